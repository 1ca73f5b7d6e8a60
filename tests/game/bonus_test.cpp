// The bonus round as the caller plays it: the announcement, the round's screen, the worth
// of each card, the compounding wins, the keys, the pauses, and the internal checks.
#include "scripted_caller.h"

#include "bonus.h"
#include "cgraph.h"
#include "config.h"
#include "log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Code page 437 blocks: a full cell, its lower half and its upper half. The logos are drawn from
// these.
constexpr uint8_t FULL = 219, LOWER = 220, UPPER = 223;
constexpr uint8_t CARD_BACK = 176;
// A colour is the foreground plus 16 times the background, so this is blue on light grey, 113.
constexpr uint8_t BACK_COLOUR = 1 + 16 * 7;

// The down card, index 0, stands apart at column 7. Cards 1 to 7 follow every eight columns from
// 17 to 65, and as a card is 6 wide the last one ends at column 70.
int card_column(int index) {
    return index == 0 ? 7 : 8 * index + 9;
}

// The column where a text centred in a field of width from column 1 begins.
int centred_at(const std::string& text, int width) {
    // The division rounds down, so an odd blank goes to the right: 41 characters in a width of 80
    // leave 39 blanks, 19 of them on the left, and the text begins at column 20.
    return (width - static_cast<int>(text.size())) / 2 + 1;
}

std::string label_of(Card_st card) {
    // Room for three characters and the terminating null.
    char label[4];
    get_card_str(card, label);
    return label;
}

// Glyph and colour must both match in the whole 6 by 5 block, so a partly overwritten back counts
// as not shown.
bool shows_back(const DecodedScreen& s, int index) {
    for (int line = 10; line < 15; ++line)
        for (int column = card_column(index); column < card_column(index) + 6; ++column)
            if (s.cell(line, column) != ScreenCell{CARD_BACK, BACK_COLOUR})
                return false;
    return true;
}

// A face-up card carries its label twice: from the left edge on its first line and flush with the
// right edge on its last. A label of two characters on card 1, at column 17, is looked for at
// columns 17 to 18 and 21 to 22.
bool shows_card(const DecodedScreen& s, int index, Card_st card) {
    const std::string label = label_of(card);
    const int x = card_column(index);
    // Suits 1 and 3 are red on light grey, 116; the other suits are black on light grey, 112.
    const uint8_t colour =
        static_cast<uint8_t>((card.suit == 1 || card.suit == 3 ? 4 : 0) + 16 * 7);
    return s.text(10, x, x + static_cast<int>(label.size()) - 1) == label &&
           s.cell(10, x).colour == colour &&
           s.text(14, x + 6 - static_cast<int>(label.size()), x + 5) == label;
}

std::string worth(int percentage, long amount) {
    char text[80];
    std::snprintf(text, sizeof text, "Next Card Worth %d%% of Total or %ld Points", percentage,
                  amount);
    return text;
}

std::string congratulations(long amount) {
    return "Congratulations, You've Earned An Extra " + std::to_string(amount) + " Points";
}

// Line 16 holds exactly `text`, centred in `width`, bright white on black.
void expect_line_16(const DecodedScreen& s, const std::string& text, int width) {
    const int at = centred_at(text, width);
    EXPECT_EQ(s.trimmed(16), std::string(static_cast<std::size_t>(at - 1), ' ') + text) << s.dump();
    EXPECT_EQ(s.cell(16, at).colour, 15);
    EXPECT_EQ(s.cell(16, at + static_cast<int>(text.size()) - 1).colour, 15);
}

// The time left is fixed at 60, so this matches only while the door still shows the full 60. The
// blank that follows the > on the screen is left out because trimmed() drops it.
std::string prompt(long score, const std::string& text) {
    return " Time 60 : Score " + std::to_string(score) + " : " + text + " >";
}

// One round on a stacked row, played by a scripted caller.
struct Round {
    // The member `test` is constructed before this body runs, so the score and the stacked row are
    // set on a session that already exists. The parameter hides the member of the same name, hence
    // this->row.
    explicit Round(bool avatar, const std::string& row, int32_t score = 200) : test(avatar) {
        Current_score = score;
        this->row = cards(row);
        stack_next_shuffle(this->row);
    }
    // The keys are queued before the door starts, because the round runs to its end inside
    // run_door(). The result is -1 when the round returns normally and the errorlevel when an
    // internal check ends the door.
    int play(const std::string& keys) {
        test.caller.type(keys);
        started = test.session.clock.now_ms;
        return run_door([] { play_bonus_round(); });
    }
    ScreenTest test;
    std::vector<Card_st> row;
    int64_t started = 0;
};

class BonusRound : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Terminals, BonusRound, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Avatar" : "Ansi"; });

TEST_P(BonusRound, AnnouncementScreenThenItsPause) {
    Round round(GetParam(), "2S 3S 4S 5S 6S 7S 8S 9S");
    // One key is enough to finish: the three is in play and a four comes, so "lower" is wrong and
    // the round ends.
    round.play("L");
    // The first burst is the announcement alone, sent before the pause.
    auto s = round.test.decode(round.test.caller.bursts.at(0).end);

    struct Band {
        int first_line, lead, width; // width: the last column, leading blanks included
        std::vector<uint8_t> glyphs;
        std::vector<uint8_t> colours;
    };
    // The first and third bands are block letters in red, white and blue, one colour to a line;
    // the middle one is built of double-line box characters in bright white. A lead of 7 puts the
    // first drawn cell at column 8.
    const Band bands[] = {
        {2, 0, 77, {LOWER, FULL}, {4, 15, 1}},
        {7, 7, 70, {185, 186, 187, 188, 200, 201, 202, 203, 204, 205}, {15, 15, 15}},
        {11, 12, 67, {LOWER, FULL}, {4, 15, 1}},
    };
    for (const Band& band : bands) {
        // Both start off the screen, so the first drawn cell sets them, and a band with nothing
        // drawn fails the two checks after the loops.
        int leftmost = 81, rightmost = 0;
        for (int i = 0; i < 3; ++i) {
            const int line = band.first_line + i;
            for (int column = 1; column <= 80; ++column) {
                const ScreenCell c = s->cell(line, column);
                if (c.ch == ' ')
                    continue;
                leftmost = std::min(leftmost, column);
                rightmost = std::max(rightmost, column);
                // The glyph is checked against the band's whole set, not its exact place, so the
                // test fixes the extent, colours and character set of the lettering but not its
                // shapes.
                EXPECT_NE(std::find(band.glyphs.begin(), band.glyphs.end(), c.ch),
                          band.glyphs.end())
                    << "line " << line << " column " << column << "\n"
                    << s->dump();
                EXPECT_EQ(c.colour, band.colours[i]) << "line " << line << " column " << column;
            }
        }
        EXPECT_EQ(leftmost, band.lead + 1) << "band at line " << band.first_line;
        EXPECT_EQ(rightmost, band.width) << "band at line " << band.first_line;
    }
    for (int line : {1, 5, 6, 10, 14, 15, 16, 22})
        EXPECT_EQ(s->trimmed(line), "") << "line " << line;

    // The clock is the session's own, so the gap between the two bursts can be compared exactly.
    EXPECT_EQ(round.test.caller.bursts.at(1).time - round.test.caller.bursts.at(0).time, 4000);
}

// The pause shortens from 4000 to 3500 ms at 2500 baud, with 2499 and 2500 on either side of the
// limit. A speed of 0 counts as slow, and the largest unsigned value must count as fast, which it
// would not if it were read as a negative number.
TEST(BonusRoundPause, DependsOnTheConnectionSpeed) {
    const struct {
        uint32_t baud;
        int64_t pause;
    } cases[] = {{0, 4000},    {300, 4000},  {2400, 4000},       {2499, 4000},
                 {2500, 3500}, {9600, 3500}, {4294967295u, 3500}};
    for (const auto& c : cases) {
        Round round(false, "2S 3S 4S 5S 6S 7S 8S 9S");
        od_control.baud = c.baud;
        round.play("L");
        const auto& bursts = round.test.caller.bursts;
        // Stops here when fewer than two bursts were sent, since the next line indexes both.
        ASSERT_GE(bursts.size(), 2u);
        EXPECT_EQ(bursts[1].time - bursts[0].time, c.pause) << "baud " << c.baud;
        // The first key is read only after the round's screen is up.
        EXPECT_EQ(round.test.caller.asked.at(0).time - bursts[1].time, ScriptedCaller::THINK_MS);
    }
}

TEST_P(BonusRound, TheRoundsScreen) {
    Round round(GetParam(), "QS 7H 4C 5D 6S 7H 8C 9D");
    round.play("L");
    // The screen is taken at the moment the first key is asked for, before the L has changed
    // anything.
    auto s = round.test.screen_at_key(0);

    // The logo: five lines of 71 columns, B O N U S, eight blanks, R O U N D.
    for (int line = 2; line <= 6; ++line) {
        const uint8_t colour = line <= 3 ? 4 : line == 4 ? 15 : 1;
        for (int column = 1; column <= 80; ++column) {
            const ScreenCell c = s->cell(line, column);
            // Ink may stand in columns 6 to 34 and 43 to 71. Each letter takes five columns and a
            // blank sixth: column 11 gives (11 - 6) % 6 = 5 and so must be empty, while column 12
            // begins the next letter.
            const bool letter_column =
                column >= 6 && column <= 71 && !(column >= 35 && column <= 42) &&
                (column < 35 ? (column - 6) % 6 != 5 : (column - 43) % 6 != 5);
            if (!letter_column) {
                EXPECT_EQ(c.ch, ' ') << "line " << line << " column " << column;
            }
            if (c.ch != ' ') {
                EXPECT_TRUE(c.ch == FULL || c.ch == LOWER || c.ch == UPPER)
                    << "line " << line << " column " << column;
                EXPECT_EQ(c.colour, colour) << "line " << line << " column " << column;
            }
        }
    }
    // The first blank goes out bright white, the rest of the line red.
    EXPECT_EQ(s->cell(2, 1), (ScreenCell{' ', 15}));
    EXPECT_EQ(s->cell(2, 2), (ScreenCell{' ', 4}));
    // Every letter has ink on its first line and its last.
    for (int letter = 0; letter < 10; ++letter) {
        // The first word's letters start at columns 6, 12, 18, 24 and 30, the second word's at 43,
        // 49, 55, 61 and 67.
        const int left = letter < 5 ? 6 + 6 * letter : 43 + 6 * (letter - 5);
        for (int line : {2, 6}) {
            bool ink = false;
            for (int column = left; column < left + 5; ++column)
                ink = ink || s->cell(line, column).ch != ' ';
            EXPECT_TRUE(ink) << "letter " << letter << " line " << line;
        }
    }

    // The down card and six more face down, the first card turned up.
    EXPECT_TRUE(shows_back(*s, 0));
    EXPECT_TRUE(shows_card(*s, 1, round.row[1])) << s->dump();
    for (int i = 2; i <= 7; ++i)
        EXPECT_TRUE(shows_back(*s, i)) << "card " << i;
    EXPECT_EQ(s->trimmed(9), "");
    EXPECT_EQ(s->trimmed(15), "");

    // The blue rule and the buttons.
    EXPECT_EQ(s->cell(19, 1).ch, ' ');
    for (int column = 2; column <= 79; ++column)
        EXPECT_EQ(s->cell(19, column), (ScreenCell{UPPER, 1})) << "column " << column;
    EXPECT_EQ(s->cell(19, 80).ch, ' ');
    const std::pair<char, std::string> buttons[] = {{'C', " Change Card "}, {'H', " Higher "},
                                                    {'L', " Lower "},       {'?', " Help "},
                                                    {'Q', " Quit "},        {'R', " Redraw"}};
    int column = 2;
    for (const auto& [key, caption] : buttons) {
        EXPECT_EQ(s->cell(20, column), (ScreenCell{222, 8})) << key;
        EXPECT_EQ(s->cell(20, column + 1), (ScreenCell{' ', 112})) << key;
        EXPECT_EQ(s->cell(20, column + 2), (ScreenCell{static_cast<uint8_t>(key), 112})) << key;
        EXPECT_EQ(s->cell(20, column + 3), (ScreenCell{' ', 112})) << key;
        EXPECT_EQ(s->cell(20, column + 4), (ScreenCell{221, 15})) << key;
        // The button takes five columns: left edge, blank, key, blank, right edge. The caption
        // starts directly after it with its own leading blank.
        column += 5;
        EXPECT_EQ(s->text(20, column, column + static_cast<int>(caption.size()) - 1), caption);
        EXPECT_EQ(s->cell(20, column + 1).colour, 15) << key;
        column += static_cast<int>(caption.size());
    }
    // The last caption ends at column 78, so the row stays clear of the screen's right edge.
    EXPECT_EQ(column, 79);

    // The worth of the first card, and the prompt with the cursor after it.
    expect_line_16(*s, worth(10, 20), 80);
    EXPECT_EQ(s->trimmed(22), prompt(200, "Select"));
    EXPECT_EQ(s->cell(22, 2).colour, 9);
    EXPECT_EQ(s->cursor_line(), 22);
    // The prompt has 31 characters with > as the last. One blank follows it at column 32, and the
    // cursor waits at column 33.
    EXPECT_EQ(s->cursor_column(), static_cast<int>(prompt(200, "Select").size()) + 2);
}

// Each share is taken from the score as it stands, earlier wins included, and is rounded down: 30%
// of 1584 is 475.2, so 475 is added and the score becomes 2059; 50% of that is 1029.5, so 1029 is
// added for 3088. The faces rise through the row, which makes every H right.
TEST_P(BonusRound, SixRightGuessesCompound) {
    Round round(GetParam(), "KS 2H 3C 4D 5S 6H 7C 8D", 1000);
    ASSERT_EQ(round.play("HHHHHH"), -1);

    const int percentages[] = {10, 20, 20, 30, 50, 100};
    const long scores[] = {1000, 1100, 1320, 1584, 2059, 3088};
    const long wins[] = {100, 220, 264, 475, 1029, 3088};
    for (int k = 0; k < 6; ++k) {
        auto s = round.test.screen_at_key(k);
        expect_line_16(*s, worth(percentages[k], wins[k]), 80);
        EXPECT_EQ(s->trimmed(22), prompt(scores[k], "Select")) << "before guess " << k + 1;
        // Before guess k + 1 the cards 1 to k + 1 are face up. Comparing the two truth values
        // checks both halves of the row at once, the turned cards and those still hidden.
        for (int i = 1; i <= 7; ++i)
            EXPECT_EQ(shows_back(*s, i), i > k + 1) << "card " << i << " before guess " << k + 1;
    }
    EXPECT_EQ(Current_score, 6176);
    // The index moves on after the last card too, so a full round leaves it one past card 7.
    EXPECT_EQ(Bonus_index, 8);

    auto s = round.test.screen();
    for (int i = 1; i <= 7; ++i)
        EXPECT_TRUE(shows_card(*s, i, round.row[i])) << "card " << i;
    EXPECT_TRUE(shows_back(*s, 0));
    // No worth line after the sixth guess: the closing message stands alone.
    expect_line_16(*s, congratulations(5176), 78);
    EXPECT_EQ(round.test.caller.pause_after("Points"), 2500);
    // 6176 is 100% of the final score, the figure a further worth line would show. The search
    // covers what was sent, so a line written and then overwritten would be found as well.
    EXPECT_TRUE(round.test.caller.shown(worth(100, 6176)).empty());
}

TEST_P(BonusRound, AWrongGuessKeepsEarlierWinsAndEndsTheRound) {
    // Two then three is higher and adds 10% of 200. Three then three is equal, which counts as
    // wrong and ends the round.
    Round round(GetParam(), "KS 2H 3C 3D 5S 6H 7C 8D");
    round.play("HH");
    EXPECT_EQ(Current_score, 200 + 20);
    // The index moves past the wrong card too: card 3 was turned, and 4 is left.
    EXPECT_EQ(Bonus_index, 4);
    auto s = round.test.screen();
    // The worth of the following card was written, then overwritten by the message.
    expect_line_16(*s, congratulations(20), 78);
    // The 44 is 20% of the 220 reached after the first win. This line is gone from the final
    // screen, so it is looked for in what was sent.
    EXPECT_FALSE(round.test.caller.shown(worth(20, 44)).empty());
    EXPECT_TRUE(shows_card(*s, 3, round.row[3]));
    EXPECT_TRUE(shows_back(*s, 4));
    EXPECT_EQ(round.test.caller.pause_after("Points"), 2500);
}

TEST_P(BonusRound, AWrongFirstGuessOrAnEqualFaceWinsNothing) {
    const struct {
        const char* row;
        const char* key;
    } cases[] = {
        {"KS 9H 4C 5D 6S 7H 8C 9D", "H"}, // lower came
        {"KS 4H 9C 5D 6S 7H 8C 9D", "L"}, // higher came
        {"KS 9H 9C 5D 6S 7H 8C 9D", "H"}, // the same face is wrong either way
        {"KS 9H 9C 5D 6S 7H 8C 9D", "L"}, {"KS 9H 9C 5D 6S 7H 8C 9D", "Q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + c.key);
        Round round(GetParam(), c.row);
        round.play(c.key);
        EXPECT_EQ(Current_score, 200);
        // Each of these rounds ends with card 2 turned, and the index has already moved on to 3.
        EXPECT_EQ(Bonus_index, 3);
        auto s = round.test.screen();
        expect_line_16(*s, "Better Luck Next Time", 78);
        EXPECT_EQ(round.test.caller.pause_after("Better Luck Next Time"), 2500);
    }
}

TEST_P(BonusRound, WorthZeroStillWinsOneHundred) {
    // 10% of 5 is 0.5, shown as 0, yet the right guess adds the minimum of 100. The next worth is
    // then 20% of 105, which is 21. The second H meets a two after the three and ends the round.
    Round round(GetParam(), "KS 2H 3C 2D 5S 6H 7C 8D", 5);
    round.play("HH");
    expect_line_16(*round.test.screen_at_key(0), worth(10, 0), 80);
    expect_line_16(*round.test.screen_at_key(1), worth(20, 21), 80);
    EXPECT_EQ(round.test.screen_at_key(1)->trimmed(22), prompt(105, "Select"));
    EXPECT_EQ(Current_score, 105);
    expect_line_16(*round.test.screen(), congratulations(100), 78);
}

TEST_P(BonusRound, QuitTurnsTheNextCardAsAGuessOfLower) {
    {
        SCOPED_TRACE("right: the win is added, no closing message, no pause");
        Round round(GetParam(), "KS 9H 4C 5D 6S 7H 8C 9D");
        round.play("Q");
        EXPECT_EQ(Current_score, 220);
        EXPECT_EQ(Bonus_index, 3);
        auto s = round.test.screen();
        // The line for the following card stays on the screen, 20% of 220, because no closing
        // message replaces it.
        expect_line_16(*s, worth(20, 44), 80);
        EXPECT_TRUE(shows_card(*s, 2, round.row[2]));
        EXPECT_TRUE(shows_back(*s, 3));
        // The clock still stands where it did when the last key was asked for, so the round ended
        // without waiting.
        EXPECT_EQ(round.test.session.clock.now_ms, round.test.caller.asked.back().time);
    }
    {
        SCOPED_TRACE("right after an earlier win: both kept, still no closing message");
        // Two then three adds 20 to the 200. Q then turns a two after the three, a right "lower"
        // worth 20% of 220, which gives 264. The line left on the screen shows 20% of 264, or
        // 52.8, rounded down.
        Round round(GetParam(), "KS 2H 3C 2D 6S 7H 8C 9D");
        round.play("HQ");
        EXPECT_EQ(Current_score, 264);
        EXPECT_EQ(Bonus_index, 4);
        expect_line_16(*round.test.screen(), worth(20, 52), 80);
        EXPECT_EQ(round.test.caller.sent.find("Congratulations"), std::string::npos);
    }
    {
        SCOPED_TRACE("wrong: the closing message");
        Round round(GetParam(), "KS 4H 9C 5D 6S 7H 8C 9D");
        round.play("q");
        EXPECT_EQ(Current_score, 200);
        expect_line_16(*round.test.screen(), "Better Luck Next Time", 78);
    }
    {
        SCOPED_TRACE("on the last card: the closing message as usual");
        // The row rises up to the seven, and the last card, a six, is lower, so the Q is a right
        // guess. With no card left, the round closes like any finished one, message and pause
        // included.
        Round round(GetParam(), "KS 2H 3C 4D 5S 6H 7C 6D");
        round.play("HHHHHQ");
        EXPECT_EQ(Bonus_index, 8);
        // 200 -> 220 -> 264 -> 316 -> 410 -> 615, then 100% of 615 for the last card.
        EXPECT_EQ(Current_score, 1230);
        expect_line_16(*round.test.screen(), congratulations(1030), 78);
        EXPECT_EQ(round.test.caller.pause_after("Points"), 2500);
    }
}

TEST_P(BonusRound, TheDownCardIsCopiedIntoPlayOnce) {
    // In play a king; the down card a two, against which a three is higher.
    Round round(GetParam(), "2S KH 3C 4D 5S 6H 7C 8D");
    // The first C takes the down card and the second is refused. H is right, three over two, and L
    // is wrong, since a four follows the three.
    round.play("CCHL");
    const auto& asked = round.test.caller.asked;
    ASSERT_EQ(asked.size(), 4u);

    auto after_c = round.test.screen_at_key(1);
    EXPECT_TRUE(shows_card(*after_c, 0, round.row[0])) << after_c->dump();
    // The same card must show in both places: it is copied into play, not exchanged with the king.
    EXPECT_TRUE(shows_card(*after_c, 1, round.row[0]));
    EXPECT_TRUE(shows_back(*after_c, 2));
    // The worth is not shown again.
    expect_line_16(*after_c, worth(10, 20), 80);
    // Writing the same worth line again would leave the screen unchanged, so the bytes sent
    // between the two key requests are searched instead.
    EXPECT_EQ(round.test.caller.sent
                  .substr(asked[0].sent_before, asked[1].sent_before - asked[0].sent_before)
                  .find("Worth"),
              std::string::npos);

    // The second C: the message on the prompt line, 2000 ms, and nothing else changes.
    EXPECT_EQ(round.test.caller.pause_after("Card has already been used"), 2000);
    const auto message = round.test.caller.shown("Card has already");
    ASSERT_FALSE(message.empty());
    // Decoding only as far as the end of the message gives the screen as it stood during the
    // pause, before the prompt came back.
    auto during = round.test.decode(message.front().end);
    EXPECT_EQ(during->trimmed(22), prompt(200, "Card has already been used"));
    auto after_second_c = round.test.screen_at_key(2);
    EXPECT_EQ(after_second_c->trimmed(22), prompt(200, "Select"));
    EXPECT_EQ(first_difference(all_cells(*after_c), all_cells(*after_second_c)), "");

    // The guess was judged against the copied two.
    EXPECT_EQ(Deck[1].face, 2);
    EXPECT_EQ(Current_score, 220);
    EXPECT_EQ(Bonus_index, 4);
}

// Later in the round the down card replaces the card then in play, not the first one.
TEST_P(BonusRound, TheDownCardReplacesTheCardInPlayLaterInTheRound) {
    // A five turned up; a nine is higher (+20). In play then the nine, which the down card
    // (a two) replaces: the three that follows is higher than the two, not lower than the
    // nine.
    Round round(GetParam(), "2S 5H 9C 3D 5S 6H 7C 8D");
    // Small letters are used here, so the test also covers h, c and l.
    round.play("hcl");
    auto after_c = round.test.screen_at_key(2);
    EXPECT_TRUE(shows_card(*after_c, 0, round.row[0])) << after_c->dump();
    EXPECT_TRUE(shows_card(*after_c, 1, round.row[1]));
    EXPECT_TRUE(shows_card(*after_c, 2, round.row[0]));
    EXPECT_TRUE(shows_back(*after_c, 3));
    expect_line_16(*after_c, worth(20, 44), 80);
    // Only the entry for the card in play is replaced; the five turned up at the start keeps its
    // place in the deck.
    EXPECT_EQ(Deck[1].face, 5);
    EXPECT_EQ(Deck[2].face, 2);
    // Lower than the two is wrong: the round ends with the first win kept.
    EXPECT_EQ(Current_score, 220);
    EXPECT_EQ(Bonus_index, 4);
    expect_line_16(*round.test.screen(), congratulations(20), 78);
}

// Taking the down card must not carry over from one round to the next. If the second C were
// refused, the king would stay in play, and king against king is wrong too, so the score would
// still be 200. The search for the refusal tells the two cases apart.
TEST_P(BonusRound, EachRoundMayTakeTheDownCardAgain) {
    for (int round_number = 1; round_number <= 2; ++round_number) {
        Round round(GetParam(), "2S KH KC 4D 5S 6H 7C 8D");
        round.play("CL");
        EXPECT_EQ(round.test.caller.sent.find("Card has already been used"), std::string::npos)
            << "round " << round_number;
        EXPECT_EQ(Current_score, 200) << "2 then K: lower is wrong";
    }
}

TEST_P(BonusRound, KeysOutsideTheTableOnlyBringThePromptBack) {
    Round round(GetParam(), "KS 9H 4C 5D 6S 7H 8C 9D");
    // Digits, an unused letter in both cases, Enter, a blank and Escape precede the L. Eight
    // requests for eight keys show that none of them ended the round; the L then wins, four after
    // nine.
    round.play("1x\r 9Z\x1bL");
    const auto& asked = round.test.caller.asked;
    ASSERT_EQ(asked.size(), 8u);
    auto first = all_cells(*round.test.screen_at_key(0));
    for (std::size_t k = 1; k < 7; ++k)
        EXPECT_EQ(first_difference(first, all_cells(*round.test.screen_at_key(k))), "")
            << "after key " << k;
    EXPECT_EQ(Current_score, 220);
}

TEST_P(BonusRound, HelpFameInstructionsAndRedrawLeaveTheRoundAsItWas) {
    // Every character after the first in these strings is meant for the screen that the first one
    // opens: one for help and for F, two for G. R takes none. If the H in the first case reached
    // the round, it would be a wrong guess, four after nine, and leave the score at 200.
    for (const std::string keys : {"?H", "Fx", "fx", "gxy", "Gxy", "R", "r"}) {
        SCOPED_TRACE(keys);
        Round round(GetParam(), "KS 9H 4C 5D 6S 7H 8C 9D");
        round.play(keys + "L");
        const std::size_t back = keys.size(); // the key asked for once the round is back
        auto before = round.test.screen_at_key(0);
        auto after = round.test.screen_at_key(back);
        // The whole screen is compared, so each of these must restore the cards, worth line,
        // buttons and prompt, not just the part it covered.
        EXPECT_EQ(first_difference(all_cells(*before), all_cells(*after)), "") << after->dump();
        EXPECT_EQ(after->cursor_line(), 22);
        // No key of the help or the other screens counted as a guess.
        EXPECT_EQ(Current_score, 220);
    }
}

TEST_P(BonusRound, WinsAndTheScoreStopAtTheLargestAmount) {
    // The first win of 200,000,000 would already take the score to 2,200,000,000, beyond the
    // 2,147,483,647 that a signed 32-bit number holds, so the score stops there on the first
    // guess.
    Round round(GetParam(), "KS 2H 3C 4D 5S 6H 7C 8D", 2'000'000'000);
    round.play("HHHHHH");
    EXPECT_EQ(Current_score, 2147483647);
    // The message gives the sum of the wins, held at its own limit, not the rise in the score,
    // which was only 147,483,647.
    expect_line_16(*round.test.screen(), congratulations(2147483647), 78);
    // The worth of the last card, 100% of the largest score, is shown whole.
    EXPECT_FALSE(round.test.caller.shown(worth(100, 2147483647)).empty());
}

TEST(BonusRoundTerminals, EveryScreenIsTheSameInAnsiAndAvatar) {
    const char* row = "2S KH 3C 3D 5S 6H 7C 8D";
    // One pass through the round's keys: the down card taken and then refused, help, redraw, the F
    // and G screens, a right guess of three over two, and a wrong one, as three follows three.
    const std::string keys = "C?xCRFxgxyHL";
    std::vector<Cells> screens[2];
    for (int avatar = 0; avatar < 2; ++avatar) {
        Round round(avatar == 1, row);
        round.play(keys);
        auto& caller = round.test.caller;
        for (std::size_t k = 0; k < caller.asked.size(); ++k)
            screens[avatar].push_back(all_cells(*round.test.screen_at_key(k)));
        // The ends of the bursts add the screens that no key request sees, such as the
        // announcement and the closing message.
        for (const auto& burst : caller.bursts)
            screens[avatar].push_back(all_cells(*round.test.decode(burst.end)));
    }
    // Unequal counts would make the pairs below meaningless and could index past the end of the
    // shorter list.
    ASSERT_EQ(screens[0].size(), screens[1].size());
    for (std::size_t i = 0; i < screens[0].size(); ++i)
        EXPECT_EQ(first_difference(screens[0][i], screens[1][i]), "") << "screen " << i;
}

// ---------------------------------------------------------------- the arithmetic

TEST(BonusWinnings, RightGuessesWinAShareOfTheScoreAndAtLeastOneHundred) {
    // Direction 0 is a guess of higher and 1 of lower. A wrong guess gives 0; a right one gives
    // score times percentage over 100, but at least 100 and at most 2147483647. For a score of
    // 21474837 at 100% the product is 2147483700, just over the 32-bit limit although the win
    // itself fits, so the multiplication has to be done in a wider type.
    const struct {
        int32_t score;
        int16_t percentage;
        int16_t in_play, turned, direction;
        int32_t win;
    } cases[] = {
        {1000, 10, 5, 9, 0, 100},
        {1000, 10, 9, 5, 1, 100},
        {1000, 10, 9, 5, 0, 0}, // wrong
        {1000, 10, 5, 9, 1, 0}, // wrong
        {1000, 10, 7, 7, 0, 0}, // equal faces: wrong both ways
        {1000, 10, 7, 7, 1, 0},
        {1000, 10, 13, 14, 0, 100}, // the ace is high
        {2059, 50, 2, 3, 0, 1029},  // truncated
        {9, 10, 2, 3, 0, 100},      // worth 0, wins 100
        {0, 100, 2, 3, 0, 100},
        {1000, 0, 2, 3, 0, 100},
        {1000, -50, 2, 3, 0, 100}, // a negative percentage: the minimum
        {-1000, 10, 2, 3, 0, 100},
        {21474837, 100, 2, 3, 0, 21474837}, // the product passes 32 bits
        {2147483647, 100, 2, 3, 0, 2147483647},
        {2147483647, 32767, 2, 3, 0, 2147483647}, // held at the largest amount
        {2147483647, -32768, 2, 3, 0, 100},
        {-2147483647 - 1, 32767, 2, 3, 0, 100},
    };
    TestSession session;
    for (const auto& c : cases) {
        Current_score = c.score;
        Bonus_payoff_percentage[5] = c.percentage;
        // The card in play is the one before the index, and the card being judged is at the index.
        // The suits differ, so a comparison that took them into account would show in the
        // equal-face cases.
        Deck[4] = Card_st{c.in_play, 0};
        Deck[5] = Card_st{c.turned, 1};
        EXPECT_EQ(determine_bonus_winnings(5, c.direction), c.win)
            << c.score << " x " << c.percentage << "%, " << c.in_play << " then " << c.turned
            << (c.direction == 0 ? " higher" : " lower");
    }
    // The payoff table is global and outlives this test, so card 5 gets back its normal 30%, the
    // share of the fourth guess in a round.
    Bonus_payoff_percentage[5] = 30;
}

// The line shows the plain share: 10% of 9 appears as 0 points, though a right guess would win
// 100. Negative shares appear as they are, and a result beyond 32 bits is held at the limit on its
// side, as in the last case.
TEST(BonusWinnings, TheWorthLineShowsTheShareWithoutTheMinimum) {
    const struct {
        int32_t score;
        int16_t percentage;
        const char* text;
    } cases[] = {
        {200, 10, "Next Card Worth 10% of Total or 20 Points"},
        {9, 10, "Next Card Worth 10% of Total or 0 Points"},
        {1000, -50, "Next Card Worth -50% of Total or -500 Points"},
        {2147483647, 100, "Next Card Worth 100% of Total or 2147483647 Points"},
        {2147483647, -32768, "Next Card Worth -32768% of Total or -2147483648 Points"},
    };
    for (const auto& c : cases) {
        ScreenTest test(false);
        Current_score = c.score;
        Bonus_payoff_percentage[2] = c.percentage;
        // The function takes no argument. It reads the card from Bonus_index, which also selects
        // the percentage, so both are set before the call.
        Bonus_index = 2;
        display_next_card_amount();
        expect_line_16(*test.screen(), c.text, 80);
    }
}

// ---------------------------------------------------------------- internal checks

struct LogFile {
    LogFile() {
        // mkdtemp() replaces the X characters in place, so it needs a writable array and not a
        // string literal.
        char dir_template[] = "/tmp/bonus_test_XXXXXX";
        dir = mkdtemp(dir_template);
        path = dir + "/trevallo.log";
        kit_settings.log_file_name = path;
        // Closing a log that is still open lets the lines that follow go to the new name.
        kit_log_close();
    }
    ~LogFile() {
        // The order matters: the log is closed before its file is removed, and the file goes
        // before the directory because rmdir() removes only an empty one.
        kit_log_close();
        kit_settings.log_file_name.clear();
        std::remove(path.c_str());
        rmdir(dir.c_str());
    }
    // A log that was not created gives an empty string, so the search for a message then fails
    // like any other mismatch.
    std::string text() const {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::string dir, path;
};

// The row has places 0 to 7, so 8 and -1 are the nearest bad values. determine_bonus_winnings()
// also refuses 0, because it compares a card with the one before it and the first has none.
TEST(BonusRoundChecks, AnIndexOutOfRangeEndsTheDoorWithErrorlevelOne) {
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[] { flip_bonus_card(8); }, "flip_bonus_card() : received bad index"},
        {[] { flip_bonus_card(-1); }, "flip_bonus_card() : received bad index"},
        {[] { determine_bonus_winnings(8, 0); }, "determine_bonus_winnings() : index out of range"},
        {[] { determine_bonus_winnings(0, 1); }, "determine_bonus_winnings() : index out of range"},
        {[] {
             Bonus_index = 8;
             display_next_card_amount();
         },
         "display_next_card_amount() : Bonus_index out of range"},
    };
    for (const auto& c : cases) {
        // Declared before the session, the log is set up first and removed last, so it is still
        // there while the session is being torn down.
        LogFile log;
        ScreenTest test(false);
        // A call that simply returned would give -1 here, so the 1 shows that the check ended the
        // door.
        EXPECT_EQ(run_door(c.call), 1) << c.message;
        EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    }
}

} // namespace
