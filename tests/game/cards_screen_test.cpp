// Cards on the caller's screen: faces, backs, colours, and the faults no card of the
// deck can cause.
#include "cgraph.h"
#include "door.h"
#include "game_fixture.h"
#include "screen_expect.h"
#include "globals.h"

#include <gtest/gtest.h>

namespace {

// Draws cards and card backs through the game's own routines and reads them back cell by cell from
// the table's decoded screen, once for each of the two terminals. The table is built from the test
// parameter before a test's body runs, so the body can draw at once. Labels and suit colours are
// also checked directly, without a screen. Cards outside the deck are passed inside table.run,
// because such a call ends the door, and the test then reads the exit code and the log.
struct CardDrawing : ::testing::TestWithParam<bool> {
    GameTable table{GetParam()};
};

TEST_P(CardDrawing, FacesShowTheirLabelInThreeCornersInTheSuitsColour) {
    struct Case {
        Card_st card;
        std::string lines[5];
        // Foreground plus 16 times background: red 4 on light grey 7 is 4 + 112 = 116, black on
        // light grey is 112.
        uint8_t colour;
    };
    // Faces 1 and 14 both show an A. The bottom label ends flush with the card's right edge, so
    // the three characters of a ten follow three blanks where the other labels follow four.
    const Case cases[] = {
        {{10, 1}, {"10\x03   ", "      ", "  10\x03 ", "      ", "   10\x03"}, 4 + 16 * 7},
        {{14, 0}, {"A\x06    ", "      ", "  A\x06  ", "      ", "    A\x06"}, 0 + 16 * 7},
        {{1, 2}, {"A\x05    ", "      ", "  A\x05  ", "      ", "    A\x05"}, 0 + 16 * 7},
        {{7, 3}, {"7\x04    ", "      ", "  7\x04  ", "      ", "    7\x04"}, 4 + 16 * 7},
        {{11, 1}, {"J\x03    ", "      ", "  J\x03  ", "      ", "    J\x03"}, 4 + 16 * 7},
        {{12, 2}, {"Q\x05    ", "      ", "  Q\x05  ", "      ", "    Q\x05"}, 0 + 16 * 7},
        {{13, 0}, {"K\x06    ", "      ", "  K\x06  ", "      ", "    K\x06"}, 0 + 16 * 7},
        {{2, 3}, {"2\x04    ", "      ", "  2\x04  ", "      ", "    2\x04"}, 4 + 16 * 7},
    };
    // A card is six columns wide and the step is eight, so the cards start at 1, 9, 17 and so on
    // up to 57, with two blank columns between them.
    int x = 1;
    for (const Case& c : cases) {
        draw_card(c.card, static_cast<int16_t>(x), 3);
        x += 8;
    }
    const DecodedScreen& s = table.screen();
    x = 1;
    for (const Case& c : cases) {
        for (int line = 0; line < 5; ++line) {
            EXPECT_EQ(s.text(3 + line, x, x + 5), c.lines[line])
                << c.card.face << "/" << c.card.suit;
            // The blanks of the card are checked for colour too, not just the label.
            for (int column = x; column < x + 6; ++column)
                EXPECT_TRUE(shows_colour(s.cell(3 + line, column), c.colour))
                    << c.card.face << "/" << c.card.suit << " at " << 3 + line << "," << column;
        }
        // Nothing outside the block.
        EXPECT_EQ(s.cell(2, x).ch, ' ');
        EXPECT_EQ(s.cell(8, x).ch, ' ');
        x += 8;
    }
    // The first card covers columns 1 to 6; a row one character too long would show here.
    EXPECT_EQ(s.cell(3, 7).ch, ' ');
}

TEST_P(CardDrawing, BacksAreLightShadeBlueOnLightGrey) {
    // Column first, then line, the other way round from s.cell().
    draw_card_back(40, 10);
    const DecodedScreen& s = table.screen();
    for (int line = 10; line < 15; ++line) {
        for (int column = 40; column < 46; ++column)
            EXPECT_EQ(s.cell(line, column), (ScreenCell{176, 1 + 16 * 7})) << line << "," << column;
        EXPECT_EQ(s.cell(line, 39).ch, ' ');
        EXPECT_EQ(s.cell(line, 46).ch, ' ');
    }
    EXPECT_EQ(s.cell(15, 40).ch, ' ');
    // Drawing a back must leave the tracked colours at the ones it used, 1 on 7.
    EXPECT_EQ(Current_foreground, 1);
    EXPECT_EQ(Current_background, 7);
}

TEST(CardLabel, LabelsAndColours) {
    struct Case {
        Card_st card;
        const char* label;
    };
    const Case cases[] = {{{10, 1}, "10\x03"},
                          {{14, 0}, "A\x06"},
                          {{1, 0}, "A\x06"},
                          {{9, 2}, "9\x05"},
                          {{13, 3}, "K\x04"}};
    for (const Case& c : cases) {
        // Filled with x so that the terminating zero has to come from get_card_str(). A ten needs
        // all four bytes: two digits, the suit and the zero.
        char st[4] = {'x', 'x', 'x', 'x'};
        get_card_str(c.card, st);
        EXPECT_STREQ(st, c.label);
    }
    EXPECT_EQ(get_suit_color(0), 0);
    EXPECT_EQ(get_suit_color(1), 4);
    EXPECT_EQ(get_suit_color(2), 0);
    EXPECT_EQ(get_suit_color(3), 4);
}

TEST(CardFaults, EachEndsTheDoorWithItsMessage) {
    struct Case {
        const char* what;
        std::function<void()> body;
        const char* message;
    };
    const Case cases[] = {
        {"face 0",
         [] {
             char st[4];
             get_card_str(Card_st{0, 0}, st);
         },
         "get_card_str() : card.face out of range."},
        {"face 15",
         [] {
             char st[4];
             get_card_str(Card_st{15, 1}, st);
         },
         "get_card_str() : card.face out of range."},
        {"suit 4",
         [] {
             char st[4];
             get_card_str(Card_st{5, 4}, st);
         },
         "get_card_str() : incorrect suit encountered"},
        {"suit -1 colour", [] { get_suit_color(-1); }, "get_suit_color(): incorrect suit color"},
        // The colour is asked for first, so its message is the one logged.
        {"draw bad suit",
         [] {
             draw_card(Card_st{5, 7}, 1, 1);
         },
         "get_suit_color(): incorrect suit color"},
    };
    for (const Case& c : cases) {
        // A new table for each case, because the call under test ends the door.
        GameTable table;
        table.use_own_log();
        std::optional<int> exit = table.run(c.body);
        // Must stop the test here: the next line reads the optional's value.
        ASSERT_TRUE(exit.has_value()) << c.what;
        EXPECT_EQ(*exit, 1) << c.what;
        // One line of the log: the message's own line feed ends it, no blank line follows.
        EXPECT_NE(table.log_text().find(std::string(c.message) + "\n"), std::string::npos)
            << c.what << ": " << table.log_text();
        EXPECT_EQ(table.log_text().find(std::string(c.message) + "\n\n"), std::string::npos)
            << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, CardDrawing, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Avatar" : "Ansi"; });

} // namespace
