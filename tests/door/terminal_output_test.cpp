// The terminal services as the caller sees them: every operation's bytes are decoded by
// libvterm (ANSI) or the tests' AVATAR decoder, and the cells, colours and cursor checked.
#include "test_line.h"
#include "vterm_screen.h"
#include "screen_expect.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every test here runs once per encoder. Session and decoder take the same parameter, because
// bytes of one encoding mean nothing to the decoder of the other.
class TerminalOutput : public ::testing::TestWithParam<bool> {
  protected:
    TestSession session{GetParam()};
    DecodedScreen screen{GetParam()};
    void SetUp() override {
        // Each test thus begins with an empty screen on both sides, and its own output is all that
        // the next sync() feeds in.
        od_emulate('\f');
        sync();
    }
    void sync() {
        kit_flush();
        screen.feed(session.line.take());
    }
};

INSTANTIATE_TEST_SUITE_P(BothEncoders, TerminalOutput, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Avatar" : "Ansi"; });

TEST_P(TerminalOutput, PrintfPlacesTextInColour) {
    od_set_cursor(22, 2);
    od_set_attrib(15);
    // The text fills columns 2 to 11: "Time " takes 2 to 6, so the 4 of 45 is in column 7, where
    // the second colour must have taken over.
    od_printf("`bright blue`Time `bright white`%d : ", 45);
    sync();
    EXPECT_EQ(screen.text(22, 2, 11), "Time 45 : ");
    EXPECT_EQ(screen.cell(22, 2).colour, 9);
    EXPECT_EQ(screen.cell(22, 7).colour, 15);
    EXPECT_EQ(screen.cursor_line(), 22);
    EXPECT_EQ(screen.cursor_column(), 12);
}

TEST_P(TerminalOutput, ClearLineBlanksToTheEndAndKeepsTheCursor) {
    od_set_cursor(5, 1);
    od_set_attrib(0x1E);
    // The line is filled to its last column first, so that a clear stopping short would leave an x
    // behind.
    od_printf("%s", std::string(80, 'x').c_str());
    od_set_cursor(5, 30);
    od_set_attrib(0x20);
    od_clr_line();
    sync();
    EXPECT_EQ(screen.text(5, 1, 29), std::string(29, 'x'));
    // Columns 30 to 80 are 80 - 30 + 1 = 51 cells; the cell under the cursor is cleared as well.
    EXPECT_EQ(screen.text(5, 30, 80), std::string(51, ' '));
    EXPECT_TRUE(shows_colour(screen.cell(5, 80), 0x20));
    EXPECT_EQ(screen.cursor_line(), 5);
    EXPECT_EQ(screen.cursor_column(), 30);
}

TEST_P(TerminalOutput, RepeatDrawsARule) {
    od_set_cursor(3, 2);
    od_set_attrib(0x0C);
    // From column 2, 78 characters end in column 79. Columns 1 and 80 are checked below to catch a
    // run that is one too long or misplaced.
    od_repeat(static_cast<char>(0xC4), 78);
    sync();
    EXPECT_EQ(screen.text(3, 2, 79), std::string(78, '\xC4'));
    EXPECT_EQ(screen.cell(3, 79).colour, 0x0C);
    EXPECT_EQ(screen.cell(3, 1).ch, ' ');
    EXPECT_EQ(screen.cell(3, 80).ch, ' ');
}

TEST_P(TerminalOutput, FormFeedClearsToLightGrey) {
    od_set_attrib(0x4F);
    od_printf("garbage");
    od_emulate('\f');
    od_printf("A");
    sync();
    EXPECT_EQ(screen.cell(1, 1), (ScreenCell{'A', 7}));
    // Column 8 lies just past the seven letters of "garbage"; the A gets colour 7 although nothing
    // set it after the form feed.
    EXPECT_EQ(screen.cell(1, 8), (ScreenCell{' ', 7}));
}

} // namespace
