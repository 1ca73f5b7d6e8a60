/*
 * Replays the sent bytes through a decoded screen one write at a time, comparing each watched line
 * with its text after the previous write.
 */
#include "screen_watch.h"

#include "vterm_screen.h"

#include <algorithm>

std::vector<ShownText> when_shown(bool avatar, const std::string& bytes,
                                  const std::vector<std::size_t>& write_ends,
                                  const std::string& marker, int line) {
    std::vector<ShownText> shown;
    DecodedScreen screen(avatar);
    // Indexed by screen line from 1, so slot 0 is spare.
    std::vector<std::string> before(DecodedScreen::LINES + 1,
                                    std::string(DecodedScreen::COLUMNS, ' '));
    std::size_t fed = 0;
    for (std::size_t w = 0; w < write_ends.size(); ++w) {
        const std::size_t end = std::min(write_ends[w], bytes.size());
        // Skips writes that add no bytes, and keeps end - fed from wrapping.
        if (end <= fed)
            continue;
        screen.feed(bytes.substr(fed, end - fed));
        fed = end;
        const int first = line == 0 ? 1 : line;
        const int last = line == 0 ? DecodedScreen::LINES : line;
        bool found = false;
        for (int l = first; l <= last; ++l) {
            const std::string after = screen.text(l);
            const std::string& was = before[static_cast<std::size_t>(l)];
            if (!found && after != was) {
                for (std::size_t at = after.find(marker); at != std::string::npos;
                     at = after.find(marker, at + 1)) {
                    // With marker "Bet:", going from "Bet: 50" to "Bet:" counts as shown again,
                    // but "Bet:" to "Bet: 5" does not.
                    const bool only_blanks =
                        after.find_first_not_of(' ', at + marker.size()) == std::string::npos;
                    if (only_blanks || was.compare(at, marker.size(), marker) != 0) {
                        shown.push_back(ShownText{w, end, l, screen.trimmed(l)});
                        found = true;
                        break;
                    }
                }
            }
            // Updated even once a match is found, or the next write would be compared with stale
            // text.
            before[static_cast<std::size_t>(l)] = after;
        }
    }
    return shown;
}
