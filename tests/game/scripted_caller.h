// A caller for the screen tests of the bonus round, the help windows and the hall of
// fame: a line in memory whose caller types each key of a script only after the screen has
// stood still for a while, as a person reading it would. So a key is never swallowed by
// one of the door's pauses (all shorter than the thinking time), the screen can be taken
// as it stood when each key was asked for, and the pauses can be read off the test clock.
#pragma once

#include "game_fixture.h"
#include "screen_watch.h"
#include "test_line.h"
#include "vterm_screen.h"

#include "door.h"
#include "globals.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct ScriptedCaller final : KitTransport {
    // Longer than the longest pause of the door (4000 ms before the bonus round).
    static constexpr int64_t THINK_MS = 5000;
    // With the script used up, a door that has waited this long for a key waits for one
    // that will never come: the caller hangs up, and the kit ends the call.
    static constexpr int64_t HANG_UP_MS = 60000;

    explicit ScriptedCaller(TestClock& clock) : clock(clock), last_write(clock.now_ms) {}

    TestClock& clock;
    std::string sent;
    struct Burst {
        int64_t time;    // clock time when it was sent
        std::size_t end; // sent[0, end) had gone out by then
    };
    std::vector<Burst> bursts; // writes at the same clock time count as one burst
    struct Asked {
        uint8_t key;
        int64_t time;            // when the caller typed it
        std::size_t sent_before; // what the caller had seen by then
    };
    std::vector<Asked> asked;
    std::deque<uint8_t> script;
    // Runs just before key number k is typed, from inside the kit's wait for it, as the
    // kit runs the sysop's chat and shell hooks.
    std::function<void(std::size_t k)> before_key;
    bool connected = true;
    int64_t last_write;

    const char* name() const override { return "scripted caller"; }
    bool write(const uint8_t* data, std::size_t size) override {
        if (!connected)
            return false;
        sent.append(reinterpret_cast<const char*>(data), size);
        if (!bursts.empty() && bursts.back().time == clock.now_ms)
            bursts.back().end = sent.size();
        else
            bursts.push_back({clock.now_ms, sent.size()});
        last_write = clock.now_ms;
        return true;
    }
    bool ready() const { return !script.empty() && clock.now_ms - last_write >= THINK_MS; }
    bool wait_input(int64_t timeout_ms) override {
        if (ready())
            return true;
        if (script.empty() && clock.now_ms - last_write >= HANG_UP_MS)
            connected = false;
        clock.advance(timeout_ms);
        return ready();
    }
    bool read_keys(std::vector<KitKey>& keys) override {
        if (ready()) {
            if (before_key)
                before_key(asked.size());
            asked.push_back({script.front(), clock.now_ms, sent.size()});
            keys.push_back(KitKey{script.front(), KIT_KEY_NONE, false});
            script.pop_front();
            // The next key needs the screen to stand still again.
            last_write = clock.now_ms;
        }
        return connected;
    }
    bool carrier() override { return connected; }

    void type(const std::string& keys) {
        for (unsigned char c : keys)
            script.push_back(c);
    }

    // The end of the burst that sent the byte at offset `at`.
    std::size_t burst_end_after(std::size_t at) const {
        for (const Burst& burst : bursts)
            if (burst.end > at)
                return burst.end;
        return sent.size();
    }

    // Each time the text came into view (screen_watch.h), burst by burst.
    std::vector<ShownText> shown(const std::string& marker) const {
        std::vector<std::size_t> ends;
        for (const Burst& burst : bursts)
            ends.push_back(burst.end);
        return when_shown(od_control.user_avatar, sent, ends, marker);
    }

    // The time from the burst that last showed marker to the next burst (or to now, when
    // nothing followed): the pause the door made after showing it.
    int64_t pause_after(const std::string& marker) const {
        const std::vector<ShownText> all = shown(marker);
        if (all.empty())
            return -1;
        const std::size_t i = all.back().write;
        return (i + 1 < bursts.size() ? bursts[i + 1].time : clock.now_ms) - bursts[i].time;
    }
};

// The kit on a scripted caller with the test clock, ANSI or AVATAR, the window frame
// that start-up installs, 60 minutes left, and every game-wide variable as start-up
// leaves it (settings at their defaults, a score of 200).
struct ScreenTest {
    explicit ScreenTest(bool avatar) : session(avatar), caller(session.clock) {
        kit_set_transport(&caller);
        od_control.od_box_chars[BOX_UPPERLEFT] = 219;
        od_control.od_box_chars[BOX_HORIZONTAL] = 223;
        od_control.od_box_chars[BOX_UPPERRIGHT] = 219;
        od_control.od_box_chars[BOX_VERTICAL] = 219;
        od_control.od_box_chars[BOX_LOWERLEFT] = 223;
        od_control.od_box_chars[BOX_LOWERRIGHT] = 223;
        od_control.user_timelimit = 60;
        od_control.baud = 0;
        reset_game_globals();
    }
    ~ScreenTest() { kit_flush(); }

    TestSession session;
    ScriptedCaller caller;
    bool avatar() const { return od_control.user_avatar; }

    // The screen as the caller sees it now, or as it stood when key number k was typed.
    std::unique_ptr<DecodedScreen> screen() const {
        kit_flush();
        return decode(caller.sent.size());
    }
    std::unique_ptr<DecodedScreen> screen_at_key(std::size_t k) const {
        return decode(k < caller.asked.size() ? caller.asked[k].sent_before : 0);
    }
    std::unique_ptr<DecodedScreen> decode(std::size_t bytes) const {
        auto decoded = std::make_unique<DecodedScreen>(avatar());
        decoded->feed(caller.sent.substr(0, bytes));
        return decoded;
    }
};

using Cells = std::array<ScreenCell, 2000>;

inline Cells all_cells(const DecodedScreen& screen) {
    Cells cells{};
    for (int line = 1; line <= 25; ++line)
        for (int column = 1; column <= 80; ++column)
            cells[(line - 1) * 80 + column - 1] = screen.cell(line, column);
    return cells;
}

// The first cell that differs, as "line L column C: 'a'/c1 against 'b'/c2", or "".
inline std::string first_difference(const Cells& a, const Cells& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return "line " + std::to_string(i / 80 + 1) + " column " + std::to_string(i % 80 + 1) +
                   ": " + std::to_string(a[i].ch) + "/" + std::to_string(a[i].colour) +
                   " against " + std::to_string(b[i].ch) + "/" + std::to_string(b[i].colour);
    }
    return "";
}

// Arranges the deck so that the next shuffle leaves `wanted` at entries 0, 1, ...
inline void stack_next_shuffle(const std::vector<Card_st>& wanted) {
    const std::vector<int> permutation = next_shuffle_permutation();
    Card_st before[DECK_SIZE];
    std::memcpy(before, Deck, sizeof Deck);
    for (std::size_t i = 0; i < wanted.size() && i < permutation.size(); ++i)
        before[permutation[i]] = wanted[i];
    std::memcpy(Deck, before, sizeof Deck);
}

// Runs a piece of the door; an exit of the door comes back as its errorlevel, -1 if none.
template <typename Body> int run_door(Body body) {
    try {
        body();
    } catch (const KitExit& e) {
        kit_flush();
        return e.errorlevel;
    }
    kit_flush();
    return -1;
}
