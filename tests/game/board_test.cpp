// The board: card places and the opening screen as the caller sees it.
#include "door.h"
#include "game_fixture.h"
#include "screen_expect.h"
#include "globals.h"
#include "trevallo.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Board, CardPlaces) {
    struct Case {
        int16_t position, x, y;
    };
    const Case cases[] = {
        {0, 12, 13}, {1, 20, 13}, {2, 28, 13}, {3, 36, 13}, {4, 12, 7}, {5, 20, 7},
        {6, 28, 7},  {7, 12, 1},  {8, 20, 1},  {9, 2, 13},  {10, 2, 7}, {11, 2, 1},
    };
    for (const Case& c : cases) {
        // No expected coordinate is 0, so an output that get_card_xy() leaves unwritten fails the
        // comparison.
        int16_t x = 0, y = 0;
        get_card_xy(&x, &y, c.position);
        EXPECT_EQ(x, c.x) << c.position;
        EXPECT_EQ(y, c.y) << c.position;
    }
}

// Positions 12 and -1 are the nearest values outside 0 to 11. The two strings begin with valid
// positions, so the failure has to come from a later entry.
TEST(Board, BadPositionsEndTheDoor) {
    const std::function<void()> bodies[] = {
        [] {
            int16_t x, y;
            get_card_xy(&x, &y, 12);
        },
        [] {
            int16_t x, y;
            get_card_xy(&x, &y, -1);
        },
        [] { draw_card_back_at_positions("1 2 x"); },
        [] { draw_card_back_at_positions("3 40"); },
    };
    for (const auto& body : bodies) {
        GameTable table;
        table.use_own_log();
        // An empty optional means that the body returned normally, so this comparison fails for
        // that as well as for another exit code.
        EXPECT_EQ(table.run(body), std::optional<int>(1));
        EXPECT_NE(table.log_text().find("get_card_xy() : encountered bad position"),
                  std::string::npos);
    }
}

struct OpeningScreen : ::testing::TestWithParam<bool> {
    // GoogleTest sets the parameter before it constructs the fixture, so GetParam() can already be
    // used in this initializer.
    GameTable table{GetParam()};
    void SetUp() override {
        // A fatal failure in SetUp() keeps the test body from running, so the tests below read a
        // screen only after the drawing has returned normally.
        ASSERT_FALSE(table
                         .run([] {
                             od_emulate(12);
                             draw_opening_screen();
                         })
                         .has_value());
    }
};

TEST_P(OpeningScreen, EveryPlaceShowsABackAndNoFace) {
    for (int position = 0; position < 12; ++position)
        EXPECT_TRUE(table.back_at(position)) << position;
    // No suit character anywhere.
    const DecodedScreen& s = table.screen();
    for (int line = 1; line <= 25; ++line)
        for (int column = 1; column <= 80; ++column) {
            // Codes 3 to 6 are the heart, diamond, club and spade of code page 437.
            uint8_t ch = s.cell(line, column).ch;
            EXPECT_FALSE(ch >= 3 && ch <= 6) << line << "," << column;
        }
    // Backs cover exactly twelve 6 by 5 blocks.
    int shaded = 0;
    // Each comparison adds 0 or 1. With the twelve backs already found in place, a total of 360
    // leaves no shaded cell elsewhere.
    for (int line = 1; line <= 25; ++line)
        for (int column = 1; column <= 80; ++column)
            shaded += s.cell(line, column).ch == 176;
    EXPECT_EQ(shaded, 12 * 30);
}

TEST_P(OpeningScreen, BlueRuleAcrossLine19) {
    const DecodedScreen& s = table.screen();
    for (int column = 2; column <= 79; ++column)
        EXPECT_EQ(s.cell(19, column), (ScreenCell{223, 1})) << column;
    EXPECT_EQ(s.cell(19, 1).ch, ' ');
    EXPECT_EQ(s.cell(19, 80).ch, ' ');
}

TEST_P(OpeningScreen, BettingButtonsOnLine20) {
    const DecodedScreen& s = table.screen();
    // The blank after each hex escape ends it; without one, the C and A keys would be read as
    // further hex digits.
    const std::string expected = " \xDE C \xDD Change Card \xDE A \xDD All \xDE H \xDD Half "
                                 "\xDE ? \xDD Help \xDE Q \xDD Quit \xDE R \xDD Redraw";
    EXPECT_EQ(s.trimmed(20), expected);
    // Keys black on light grey, captions bright white on black.
    int column = 2;
    const char* captions[] = {" Change Card ", " All ", " Half ", " Help ", " Quit ", " Redraw"};
    const char keys[] = "CAH?QR";
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(s.cell(20, column), (ScreenCell{222, 8}));
        // 0x70 is background 7 with foreground 0. The key stands two columns after the button's
        // left edge, with a blank on either side.
        EXPECT_EQ(s.cell(20, column + 2), (ScreenCell{static_cast<uint8_t>(keys[i]), 0x70}));
        EXPECT_EQ(s.cell(20, column + 4), (ScreenCell{221, 15}));
        int caption = column + 5;
        for (std::size_t k = 0; k < std::strlen(captions[i]); ++k)
            EXPECT_TRUE(shows_colour(s.cell(20, caption + static_cast<int>(k)), 15)) << captions[i];
        // The next button begins right after this caption: the first starts at column 2, takes 5
        // columns and a caption of 13, so the second starts at column 20.
        column = caption + static_cast<int>(std::strlen(captions[i]));
    }
}

TEST_P(OpeningScreen, SideButtons) {
    const DecodedScreen& s = table.screen();
    EXPECT_EQ(s.text(14, 47, 61), "\xDE G \xDD Game Help");
    EXPECT_EQ(s.text(16, 47, 64), "\xDE F \xDD Hall of Fame");
    EXPECT_EQ(s.cell(14, 49), (ScreenCell{'G', 0x70}));
    EXPECT_EQ(s.cell(16, 53).colour, 15);
}

TEST_P(OpeningScreen, MonogramKeepsToItsLinesColoursAndCharacters) {
    const DecodedScreen& s = table.screen();
    const uint8_t colours[] = {4, 15, 1};
    for (int line = 1; line <= 3; ++line) {
        int drawn = 0;
        for (int column = 28; column <= 80; ++column) {
            ScreenCell c = s.cell(line, column);
            if (c.ch == ' ')
                continue;
            ++drawn;
            EXPECT_LE(column, 28 + 51) << line;
            if (line == 1)
                EXPECT_EQ(c.ch, 220) << column;
            else
                EXPECT_TRUE(c.ch == 219 || c.ch == 220) << line << "," << column;
            EXPECT_EQ(c.colour, colours[line - 1]) << line << "," << column;
        }
        // Without a least count, a line left blank would pass, since the checks above skip blanks.
        EXPECT_GT(drawn, 10) << line;
        // Between the top row's cards and the monogram nothing is drawn.
        EXPECT_EQ(s.text(line, 26, 27), "  ");
    }
}

TEST_P(OpeningScreen, LogoStandsAtColumn46Line9) {
    const DecodedScreen& s = table.screen();
    EXPECT_EQ(s.text(9, 46, 50), "\xDA\xC4\xC4\xC4\xBF");
    EXPECT_EQ(s.text(11, 55, 62), "Software");
}

INSTANTIATE_TEST_SUITE_P(Terminals, OpeningScreen, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Avatar" : "Ansi"; });

} // namespace
