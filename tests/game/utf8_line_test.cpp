// A UTF-8 caller under a BBS that converts what the door sends (ENiGMA): with the entry's
// encoding cp437 the BBS turns the suits, bytes 3 to 6, into controls that show nothing and
// pull the rest of the row one column left per card; with encoding utf8 and --utf8 the door
// sends every glyph as its UTF-8 character and the BBS passes it on. The board as such a
// caller sees it, decoded by libvterm.
#include "cp437.h"
#include "door.h"
#include "game_fixture.h"
#include "globals.h"
#include "trevallo.h"
#include "transports.h"

#include <gtest/gtest.h>

namespace {

const char* const RISING = "2S 3H 4C 5D 6S 7H 8C 9D 10S JH QC KD";

// The board after three right guesses, as the door sent it.
std::string board_bytes(bool utf8) {
    GameTable table;
    KitTransport* utf8_line = nullptr;
    if (utf8) {
        // The wrapper owns the line it is given: here a stand-in that forwards to the
        // table's line, which the table owns.
        struct Forward final : KitTransport {
            explicit Forward(KitTransport& to) : to(to) {}
            KitTransport& to;
            const char* name() const override { return "forward"; }
            bool write(const uint8_t* d, std::size_t n) override { return to.write(d, n); }
            bool wait_input(int64_t ms) override { return to.wait_input(ms); }
            bool read_keys(std::vector<KitKey>& k) override { return to.read_keys(k); }
            bool carrier() override { return to.carrier(); }
        };
        utf8_line = kit_open_utf8_line(new Forward(*kit_transport()));
        kit_set_transport(utf8_line);
    }
    table.stack_next_shuffle(cards(RISING));
    table.type("1\rH1\rH1\rHQ");
    table.run([] { play_trevallo(); });
    kit_flush();
    std::string sent = table.session.line.sent;
    if (utf8_line != nullptr) {
        kit_set_transport(&table.timed);
        delete utf8_line;
    }
    return sent;
}

// What ENiGMA makes of the door's code page 437 for a UTF-8 caller: its cp437 table
// decodes bytes below 32 as the controls they are.
std::string as_enigma_cp437_to_utf8(const std::string& cp437) {
    std::string out;
    bool in_sequence = false;
    for (unsigned char b : cp437) {
        if (in_sequence || b == 0x1B || b < 0x20) {
            out.push_back(static_cast<char>(b));
            in_sequence = b == 0x1B || (in_sequence && !(b >= 0x40 && b <= 0x7E && b != '['));
            continue;
        }
        char utf8[4];
        out.append(utf8, kit_cp437_to_utf8(b, utf8));
    }
    return out;
}

TEST(Utf8Line, SuitsAndColumnsAreRightForAUtf8Caller) {
    DecodedScreen direct(false);
    direct.feed(board_bytes(false));
    // The first card of the bottom row shows "2" and the spade beside it.
    ASSERT_NE(direct.text(13).find("2\x06"), std::string::npos) << direct.dump();

    DecodedScreen utf8(DecodedScreen::Terminal::LIBVTERM_UTF8);
    utf8.feed(board_bytes(true));
    for (int line = 1; line <= 25; ++line)
        EXPECT_EQ(utf8.text(line), direct.text(line)) << "line " << line << "\n" << utf8.dump();

    // Without --utf8 under ENiGMA's conversion, the suits are gone and the row shifts.
    DecodedScreen converted(DecodedScreen::Terminal::LIBVTERM_UTF8);
    converted.feed(as_enigma_cp437_to_utf8(board_bytes(false)));
    EXPECT_NE(converted.text(13), direct.text(13));
}

} // namespace
