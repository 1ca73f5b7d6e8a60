// Colour codes in od_printf, the length limit, and what od_printf and od_disp_str refuse
// to send as text, all as the caller sees them.
#include "test_line.h"
#include "vterm_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test makes one of these per encoder: the session sends, the screen decodes, and both get
// the same avatar flag so that the decoder speaks the language the session sends.
struct Caller {
    explicit Caller(bool avatar) : session(avatar), screen(avatar) {
        // The form feed starts the door from a cleared screen, and the sync after it feeds those
        // bytes to the decoder, so a later take() holds just what the test itself sent.
        od_emulate('\f');
        sync();
    }
    // The flush has to come first: take() hands over what has reached the line, and text still
    // waiting in the kit would be missing from the screen.
    void sync() {
        kit_flush();
        screen.feed(session.line.take());
    }
    TestSession session;
    DecodedScreen screen;
};

struct CodeCase {
    const char* text; // printed at 1,1; the cell of its 'x' is checked
    uint8_t colour;
    // Counted from 1 and without the codes, which take no room: in "`red`a`blue`b`bright white`x"
    // the a and b fill columns 1 and 2, so x is in column 3.
    int x_column;
};

class ColourCodes : public ::testing::TestWithParam<std::tuple<CodeCase, bool>> {};

TEST_P(ColourCodes, GiveTheColourAndAreNotShown) {
    const auto& [c, avatar] = GetParam();
    Caller caller(avatar);
    // 0x1E has a bright foreground and a background, so a leftover of either would show: `dark
    // blue` must give 1, not 0x11 or 9.
    od_set_attrib(0x1E); // whatever was there before does not matter to a code
    od_printf("%s", c.text);
    caller.sync();
    EXPECT_EQ(caller.screen.cell(1, c.x_column).ch, 'x') << caller.screen.trimmed(1);
    EXPECT_EQ(caller.screen.cell(1, c.x_column).colour, c.colour) << c.text;
}

// A colour is foreground plus 16 times background. The first colour named is the foreground and
// the second the background, so `dark black dark white` is 0 + 7 * 16 = 112; a third name is
// ignored, as in 4 + 16. An empty or unknown code gives 7. Combine runs the 18 cases with both
// encoders.
INSTANTIATE_TEST_SUITE_P(
    Table, ColourCodes,
    ::testing::Combine(
        ::testing::Values(
            CodeCase{"`bright white`x", 15, 1}, CodeCase{"`dark red black`x", 4, 1},
            CodeCase{"`dark black dark white`x", 112, 1}, CodeCase{"`bright black`x", 8, 1},
            CodeCase{"`bright blue`x", 9, 1}, CodeCase{"`bright red`x", 12, 1},
            CodeCase{"`dark blue`x", 1, 1}, CodeCase{"`white`x", 7, 1}, CodeCase{"`red`x", 4, 1},
            CodeCase{"`BRIGHT White`x", 15, 1}, CodeCase{"`  bright   red  `x", 12, 1},
            CodeCase{"`bright black dark black`x", 8, 1},
            CodeCase{"`dark black dark white` x", 112, 2}, CodeCase{"`red``bright white`x", 15, 1},
            CodeCase{"`red`a`blue`b`bright white`x", 15, 3}, CodeCase{"`sparkly unicorn`x", 7, 1},
            CodeCase{"``x", 7, 1}, CodeCase{"`red blue green`x", 4 + 16, 1}),
        ::testing::Bool()));

TEST(ColourCodesText, UnclosedCodeIsShownAsText) {
    for (bool avatar : {false, true}) {
        Caller caller(avatar);
        od_set_attrib(0x0A);
        od_printf("a`red");
        caller.sync();
        EXPECT_EQ(caller.screen.trimmed(1), "a`red");
        // Column 5 is the final d; it keeps the colour set before, so the unfinished code neither
        // vanished nor took effect.
        EXPECT_EQ(caller.screen.cell(1, 5).colour, 0x0A);
    }
}

TEST(ColourCodesText, BackquoteFromAnArgumentOpensACode) {
    Caller caller(false);
    // Codes are looked for in the finished text, after the arguments are put in. Text that must
    // keep its backquotes goes through od_disp_str instead.
    od_printf("%s!", "`bright red`x");
    caller.sync();
    EXPECT_EQ(caller.screen.trimmed(1), "x!");
    EXPECT_EQ(caller.screen.cell(1, 1).colour, 12);
}

TEST(ColourCodesText, CodeAtTheEndHoldsForLaterOutput) {
    for (bool avatar : {false, true}) {
        Caller caller(avatar);
        // This call has nothing to show, so the colour must be remembered until the next call
        // prints the x.
        od_printf("`bright red`");
        od_printf("x");
        caller.sync();
        EXPECT_EQ(caller.screen.cell(1, 1), (ScreenCell{'x', 12}));
    }
}

TEST(ColourCodesText, BackToBackCodesSendOnlyTheLastColour) {
    Caller caller(false);
    // Sending colour 7 beforehand fixes the starting point: going from 7 to 15 only adds bold, so
    // the whole change is one short sequence, and red and blue never reach the line.
    od_set_attrib(7);
    caller.sync();
    od_printf("`red``blue``bright white`x");
    kit_flush();
    EXPECT_EQ(caller.session.line.take(), "\x1b[1mx");
}

TEST(PrintfLimit, LongTextIsCutAt511Characters) {
    for (bool avatar : {false, true}) {
        Caller caller(avatar);
        std::string text(600, 'z');
        // Index 510 holds the 511th character, the last one kept, and index 511 the first one cut.
        // The return value counts what remains after the cut, not the 600 asked for.
        text[510] = 'A';
        text[511] = 'B';
        EXPECT_EQ(od_printf("%s", text.c_str()), 511);
        caller.sync();
        // 511 characters fill six lines and 31 columns of the seventh.
        EXPECT_EQ(caller.screen.cell(7, 31).ch, 'A');
        EXPECT_EQ(caller.screen.cell(7, 32).ch, ' ');
        EXPECT_EQ(caller.screen.cursor_line(), 7);
        EXPECT_EQ(caller.screen.cursor_column(), 32);
    }
}

TEST(PrintfText, TerminalControlsNeverGoOutAsText) {
    for (bool avatar : {false, true}) {
        Caller caller(avatar);
        // The literal is split because a hex escape takes in every hex digit after it: "\x07b"
        // would be one escape, not a bell and a b.
        od_printf("a\x07"
                  "b\x16"
                  "c\x19"
                  "d\x1b[2Je\x03\x06");
        kit_flush();
        std::string bytes = caller.session.line.take();
        // The byte search makes sense for ANSI only, since AVATAR uses 0x16 and 0x19 for its own
        // commands. For AVATAR the decoded line below is the proof.
        if (!avatar) {
            EXPECT_EQ(bytes.find('\x07'), std::string::npos);
            EXPECT_EQ(bytes.find('\x16'), std::string::npos);
            EXPECT_EQ(bytes.find('\x19'), std::string::npos);
            EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos);
        }
        caller.screen.feed(bytes);
        // The bell, 0x16, 0x19 and ESC are dropped without a placeholder, while 0x03 and 0x06 stay
        // as characters.
        EXPECT_EQ(caller.screen.trimmed(1), "abcd[2Je\x03\x06");
    }
}

TEST(DispStr, ShowsTextAsItIsWithControlsAsQuestionMarks) {
    for (bool avatar : {false, true}) {
        Caller caller(avatar);
        od_set_cursor(3, 5);
        od_disp_str("Jo\r\n\x1b[2J`red`%d\x03\x7f\xc4\x16\x19");
        caller.sync();
        // Each refused byte becomes one '?', so the columns still add up: CR, LF and ESC give the
        // first three. Unlike od_printf, this call also refuses 0x03, and it leaves `red` and %d
        // as they are. The four leading blanks come from starting in column 5.
        EXPECT_EQ(caller.screen.trimmed(3), "    Jo???[2J`red`%d??\xc4??");
        EXPECT_EQ(caller.screen.cell(3, 5).colour, 7);
        EXPECT_EQ(caller.screen.trimmed(4), "");
    }
}

} // namespace
