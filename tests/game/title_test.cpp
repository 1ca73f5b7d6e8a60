// The title screen as the caller sees it.
#include "door.h"
#include "game_fixture.h"
#include "screen_expect.h"
#include "graph.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The parameter picks the terminal, true for AVATAR, and the title is drawn afresh before each
// test body reads the decoded screen.
struct TitleScreen : ::testing::TestWithParam<bool> {
    GameTable table{GetParam()};
    void SetUp() override { display_starting_screen(); }
};

TEST_P(TitleScreen, TwoBandsOfShadowedLettersInTheirColours) {
    const DecodedScreen& s = table.screen();
    const std::set<uint8_t> allowed = {' ', 219, 191, 217, 192, 218, 196, 179};
    for (int first : {2, 9}) {
        // Both start outside the screen, so the first cell that is not blank sets them. A band
        // from column 10 to 70 has margins of 9 and 10, which still counts as centred.
        int left = 81, right = 0;
        for (int line = first; line < first + 6; ++line) {
            // Two lines red, two bright white, two blue, all on black.
            uint8_t colour = line - first < 2 ? 4 : line - first < 4 ? 15 : 1;
            int blocks = 0;
            for (int column = 1; column <= 80; ++column) {
                ScreenCell c = s.cell(line, column);
                EXPECT_TRUE(allowed.count(c.ch)) << line << "," << column << " " << int(c.ch);
                if (c.ch == ' ')
                    continue;
                EXPECT_EQ(c.colour, colour) << line << "," << column;
                blocks += c.ch == 219;
                left = std::min(left, column);
                right = std::max(right, column);
            }
            // Letters on the first five lines of a band, only shadow on the last.
            if (line - first < 5)
                EXPECT_GT(blocks, 10) << line;
            else
                EXPECT_EQ(blocks, 0) << line;
        }
        // Centred on the 80 columns.
        EXPECT_LE(std::abs((left - 1) - (80 - right)), 1) << "band from line " << first;
    }
    EXPECT_EQ(s.trimmed(1), "");
    EXPECT_EQ(s.trimmed(8), "");
    // Line 2 opens with one blank in bright white; the band's own red follows.
    EXPECT_EQ(s.cell(2, 1), (ScreenCell{' ', 15}));
    EXPECT_EQ(s.cell(2, 2), (ScreenCell{' ', 4}));
}

TEST_P(TitleScreen, VersionCreditsAndPressLine) {
    const DecodedScreen& s = table.screen();
    // 28 blanks and 19 characters of text put the version in columns 29 to 47, the range whose
    // colour is checked next.
    EXPECT_EQ(s.trimmed(15), std::string(28, ' ') + "Trevallo 0.004 beta");
    for (int column = 29; column <= 47; ++column)
        EXPECT_EQ(s.cell(15, column).colour, 15) << column;
    for (int line : {16, 17}) {
        std::string text = s.trimmed(line);
        EXPECT_GT(text.size(), 20u) << line;
        for (int column = 1; column <= static_cast<int>(text.size()); ++column)
            if (text[column - 1] != ' ') {
                EXPECT_EQ(s.cell(line, column).colour, 15) << line << "," << column;
            }
    }
    EXPECT_NE(s.trimmed(16).find("TW Software"), std::string::npos);
    EXPECT_EQ(s.trimmed(18), "");
    EXPECT_EQ(s.text(19, 32, 36), "Press");
    // The blanks beside the word also end the hex escapes: without the first one, the E of Enter
    // would be read as another hex digit.
    EXPECT_EQ(s.text(19, 38, 46), "\xDE Enter \xDD");
    for (int column = 1; column <= 37; ++column)
        EXPECT_TRUE(shows_colour(s.cell(19, column), 15)) << column;
    EXPECT_EQ(s.cell(19, 38), (ScreenCell{222, 8}));
    // Seven cells, the word and a blank on each side, are black on light grey, so the key looks
    // like a button between its two edges.
    for (int column = 39; column <= 45; ++column)
        EXPECT_EQ(s.cell(19, column).colour, 0x70) << column;
    EXPECT_EQ(s.cell(19, 46), (ScreenCell{221, 15}));
    // The cursor rests just behind the key's right edge in column 46.
    EXPECT_EQ(s.cursor_line(), 19);
    EXPECT_EQ(s.cursor_column(), 47);
}

// Runs each test once per terminal and names the runs Ansi and Avatar instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Terminals, TitleScreen, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Avatar" : "Ansi"; });

} // namespace
