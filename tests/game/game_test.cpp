// Whole games through the kit: a scripted caller, the test clock, and the prompt line
// as the caller saw it at each step.
#include "door.h"
#include "game_fixture.h"
#include "globals.h"
#include "trevallo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace {

const std::string ENTER_BET = ": Enter Bet > ";
const std::string HIGHER_LOWER = ": (H)igher or (L)ower > ";
const std::string PLAY_AGAIN = ": Play Again (Y/N) ? > ";
const std::string BET_WARNING = ": Must bet at least 1/2 your total on last card > ";
const std::string ONCE_PER_ROW = ": Can only change once per row > ";
const std::string BONUS_NEXT = ": Bonus Round Next > ";

// The Score figure of a prompt line as the caller saw it.
long long score_of(const std::string& line) {
    std::size_t at = line.find("Score ");
    if (at == std::string::npos)
        return -1;
    return std::stoll(line.substr(at + 6));
}

std::vector<long long> scores(const std::vector<std::string>& lines) {
    std::vector<long long> out;
    for (const std::string& line : lines)
        out.push_back(score_of(line));
    return out;
}

std::string repeat(const std::string& keys, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += keys;
    return out;
}

// Nine cards rising from the two: every guess of higher wins.
const char* const RISING = "2S 3H 4C 5D 6S 7H 8C 9D 10S JH QC KD";

struct Game : ::testing::TestWithParam<bool> {
    GameTable table{GetParam()};
    std::optional<int> play() {
        return table.run([] { play_trevallo(); });
    }
};

TEST_P(Game, EightRightGuessesBettingAllDoubleTheMoneyAndAddTheRowBonuses) {
    Min_correct = 9; // no bonus round: this is about the main game's money
    table.stack_next_shuffle(cards(RISING));
    table.type(repeat("A\rH", 8) + "N");
    ASSERT_FALSE(play().has_value());
    EXPECT_EQ(scores(table.lines_when(ENTER_BET)),
              (std::vector<long long>{200, 400, 800, 1600, 3700, 7400, 14800, 30100}));
    EXPECT_EQ(scores(table.lines_when(PLAY_AGAIN)), (std::vector<long long>{60200}));
    EXPECT_EQ(Num_correct, 8);
    EXPECT_EQ(Card_index, 8);
    // Every card is face up at the end, in the order of the stacked deck.
    const char* labels[] = {"2\x06", "3\x03", "4\x05", "5\x04", "6\x06",
                            "7\x03", "8\x05", "9\x04", "10\x06"};
    for (int position = 0; position < 9; ++position)
        EXPECT_EQ(table.card_at(position), labels[position]) << position;
    for (int position = 9; position < 12; ++position)
        EXPECT_TRUE(table.back_at(position)) << position;
    EXPECT_EQ(Player.current_score, 60200); // recorded as the next game's carry-over
    EXPECT_EQ(Game_completed, 0);
}

TEST_P(Game, EqualFacesLoseBothWays) {
    for (const char* guess : {"H", "L"}) {
        GameTable table(GetParam());
        table.stack_next_shuffle(cards("7S 7H 9C"));
        table.type(std::string("A\r") + guess + "N");
        ASSERT_FALSE(table.run([] { play_trevallo(); }).has_value());
        EXPECT_EQ(scores(table.lines_when(PLAY_AGAIN)), (std::vector<long long>{0})) << guess;
        EXPECT_EQ(Num_correct, 0) << guess;
        EXPECT_EQ(Card_index, 1) << guess; // the money is gone: the game ends at once
    }
}

TEST_P(Game, TheWholeMoneyIsAcceptedAndOneMoreRefusedSilently) {
    table.stack_next_shuffle(cards("5S 9H 2C"));
    table.type("201\r200\rH"
               "Q\r");
    ASSERT_FALSE(play().has_value());
    EXPECT_EQ(scores(table.lines_when(ENTER_BET)), (std::vector<long long>{200, 200, 400}));
    // The stake leaves the money as soon as it is accepted.
    EXPECT_EQ(scores(table.lines_when(HIGHER_LOWER)), (std::vector<long long>{0}));
    EXPECT_EQ(table.sent().find("Must bet"), std::string::npos);
}

TEST_P(Game, TypedBetsAboveTheLargestMoneyAreRefusedWithoutOverflow) {
    Current_score = Default_starting_score = INT32_MAX;
    table.stack_next_shuffle(cards("5S 9H 2C"));
    table.type("9999999999\r2147483648\r4294967296\r2147483647\rH"
               "Q\r");
    ASSERT_FALSE(play().has_value());
    EXPECT_EQ(scores(table.lines_when(ENTER_BET)),
              (std::vector<long long>{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}));
    EXPECT_EQ(scores(table.lines_when(HIGHER_LOWER)), (std::vector<long long>{0}));
    // The doubled stake would pass the largest money: it stops there.
    EXPECT_EQ(Current_score, INT32_MAX);
}

TEST_P(Game, MoneyNeverWrapsOnTheRowBonusOrTheCarriedOverScore) {
    Min_correct = 9;
    Current_score = Default_starting_score = INT32_MAX - 10;
    Player.current_score = INT32_MAX;
    table.stack_next_shuffle(cards(RISING));
    // The top row's bet must be half the money or more: all of it.
    table.type(repeat("1\rH", 7) + "A\rH"
                                   "N");
    ASSERT_FALSE(play().has_value());
    for (long long score : scores(table.lines_when(ENTER_BET))) {
        EXPECT_GT(score, 0);
        EXPECT_LE(score, INT32_MAX);
    }
    EXPECT_EQ(scores(table.lines_when(PLAY_AGAIN)), (std::vector<long long>{INT32_MAX}));
}

TEST_P(Game, TopRowNeedsHalfTheMoney) {
    // 200, seven wins of 1 and a carried-over 794 make 1001 at the top row.
    Min_correct = 9;
    Row_bonus = 0;
    Player.current_score = 794;
    table.stack_next_shuffle(cards(RISING));
    table.type(repeat("1\rH", 7) + "499\r500\rH"
                                   "N");
    ASSERT_FALSE(play().has_value());
    std::vector<long long> bets = scores(table.lines_when(ENTER_BET));
    // The prompt shown again after the warning is overtaken at once by the keys typed
    // ahead ("500\rH"): output goes out when the door waits, and it does not wait for
    // keys that are already there.
    ASSERT_EQ(bets.size(), 8u);
    EXPECT_EQ(bets[7], 1001);
    EXPECT_EQ(scores(table.lines_when(BET_WARNING)), (std::vector<long long>{1001}));
    EXPECT_EQ(table.pause_after(BET_WARNING), 2000);
    // So is the last question (the door never waits for a key that is already there).
    std::vector<long long> guesses = scores(table.lines_when(HIGHER_LOWER));
    ASSERT_EQ(guesses.size(), 7u);
    EXPECT_EQ(scores(table.lines_when(PLAY_AGAIN)), (std::vector<long long>{1501}));
    EXPECT_EQ(Player.current_score, 1501);
}

TEST_P(Game, TopRowTakesAllAndHalfWithoutTheMinimumTest) {
    for (const char* shortcut : {"A", "H"}) {
        GameTable table(GetParam());
        Min_correct = 9;
        Row_bonus = 0;
        Player.current_score = 794;
        table.stack_next_shuffle(cards(RISING));
        table.type(repeat("1\rH", 7) + shortcut +
                   "\rH"
                   "N");
        ASSERT_FALSE(table.run([] { play_trevallo(); }).has_value());
        EXPECT_EQ(table.sent().find("Must bet"), std::string::npos) << shortcut;
        std::vector<long long> guesses = scores(table.lines_when(HIGHER_LOWER));
        ASSERT_EQ(guesses.size(), 8u);
        EXPECT_EQ(guesses[7], shortcut[0] == 'A' ? 0 : 501) << shortcut;
    }
}

TEST_P(Game, HalfOfOneStakesNothingAndStillCounts) {
    Current_score = Default_starting_score = 1;
    table.stack_next_shuffle(cards("2S 3S 4S"));
    table.type("H\rH"
               "Q\r");
    ASSERT_FALSE(play().has_value());
    EXPECT_EQ(scores(table.lines_when(HIGHER_LOWER)), (std::vector<long long>{1}));
    EXPECT_EQ(scores(table.lines_when(ENTER_BET)), (std::vector<long long>{1, 1}));
    EXPECT_EQ(Num_correct, 1);
}

TEST_P(Game, TheRowBonusSavesACallerWhoLostEverything) {
    struct Case {
        const char* deck;
        int small_bets; // right guesses of 1 before the losing one
        long long money_after;
    };
    const Case cases[] = {
        {"2S 3S 4S 5S 4H 9S 10S JS QS", 3, 500}, // position 4
        {"2S 3S 4S 5S 6S 7S 8S 3H 9S", 6, 500},  // position 7
    };
    for (const Case& c : cases) {
        GameTable table(GetParam());
        table.stack_next_shuffle(cards(c.deck));
        table.type(repeat("1\rH", c.small_bets) + "A\rH"
                                                  "Q\r");
        ASSERT_FALSE(table.run([] { play_trevallo(); }).has_value());
        std::vector<long long> bets = scores(table.lines_when(ENTER_BET));
        ASSERT_EQ(bets.size(), static_cast<std::size_t>(c.small_bets + 2));
        EXPECT_EQ(bets.back(), c.money_after) << c.deck;
        EXPECT_EQ(table.sent().find(PLAY_AGAIN), std::string::npos) << c.deck;
    }
}

TEST_P(Game, ChangingTheCardOncePerRow) {
    // Positions 0 to 8, then the down cards 9, 10, 11.
    table.stack_next_shuffle(cards("2S 3S 4S 5S 6S 7S 8S 9S 10S KH QD JC"));
    table.type(repeat("1\rH", 3) + "C\rC\r1\rL"
                                   "C\rQ\r");
    ASSERT_FALSE(play().has_value());
    // The bottom row's down card is copied to position 3, and both show it.
    EXPECT_EQ(table.card_at(9), "K\x03");
    EXPECT_EQ(table.card_at(3), "K\x03");
    EXPECT_EQ(Deck[3].face, 13);
    EXPECT_EQ(Deck[9].face, 13);
    // The second change in the bottom row is refused for 2000 ms.
    EXPECT_EQ(scores(table.lines_when(ONCE_PER_ROW)), (std::vector<long long>{203}));
    EXPECT_EQ(table.pause_after(ONCE_PER_ROW), 2000);
    EXPECT_EQ(table.lines_when(ONCE_PER_ROW).size(), 1u);
    // Lower than the king was right; the middle row's own down card was still there.
    EXPECT_EQ(Num_correct, 4);
    EXPECT_EQ(table.card_at(10), "Q\x04");
    EXPECT_EQ(table.card_at(4), "Q\x04");
    EXPECT_TRUE(table.back_at(11));
    EXPECT_EQ(swapped[0], 1);
    EXPECT_EQ(swapped[1], 1);
    EXPECT_EQ(swapped[2], 0);
}

TEST_P(Game, QuitAtTheLastGuessStillPlaysTheCardAndAsksToPlayAgain) {
    Min_correct = 9;
    table.stack_next_shuffle(cards("2S 3S 4S 5S 6S 7S 8S 9S 3D"));
    table.type(repeat("1\rH", 7) + "A\rQ"
                                   "Y"
                                   "Q\r");
    ASSERT_FALSE(play().has_value());
    // 200 + 7 + 500 at position 4 + 500 at position 7 = 1207, all of it won lower.
    EXPECT_EQ(scores(table.lines_when(PLAY_AGAIN)), (std::vector<long long>{2414}));
    EXPECT_EQ(Num_correct, 0); // the new game has begun
    EXPECT_EQ(Card_index, 0);
    std::vector<long long> bets = scores(table.lines_when(ENTER_BET));
    ASSERT_EQ(bets.size(), 9u);
    EXPECT_EQ(bets.back(), 200); // the new game starts with the starting amount
    EXPECT_EQ(Player.current_score, 2414);
    // The new board: position 0 face up, the rest face down.
    EXPECT_NE(table.card_at(0), "");
    for (int position = 1; position < 12; ++position)
        EXPECT_TRUE(table.back_at(position)) << position;
}

TEST_P(Game, QuitAtTheHigherOrLowerQuestionWithCardsLeftEndsUnrecorded) {
    table.stack_next_shuffle(cards("9S 3S 4S"));
    table.type("50\rQ");
    ASSERT_FALSE(play().has_value());
    EXPECT_EQ(Current_score, 250); // played as lower, and won
    EXPECT_EQ(table.sent().find(PLAY_AGAIN), std::string::npos);
    EXPECT_EQ(Player.current_score, 0);
    EXPECT_EQ(Player.total_games, 0);
}

TEST_P(Game, LinesThatAreNoBetAreIgnoredAndQuitEndsAtOnce) {
    table.type("12a\r\r0\r5x\rQuit\r");
    ASSERT_FALSE(play().has_value());
    // Shown again after each refused line; after the empty one the screen does not
    // change, so the caller sees it four times.
    EXPECT_EQ(scores(table.lines_when(ENTER_BET)), (std::vector<long long>{200, 200, 200, 200}));
    EXPECT_EQ(table.sent().find(HIGHER_LOWER), std::string::npos);
    EXPECT_EQ(Game_completed, 0);
    EXPECT_EQ(Player.total_games, 0);
}

TEST_P(Game, QuittingAtTheTopRowLosesTheCarriedOverScore) {
    Player.current_score = 1000;
    table.stack_next_shuffle(cards(RISING));
    table.type(repeat("1\rH", 7) + "q\r");
    ASSERT_FALSE(play().has_value());
    EXPECT_EQ(Player.current_score, 0);
    EXPECT_EQ(Player.total_games, 0);
}

TEST_P(Game, PlayAgainWaitsForYesOrNo) {
    table.stack_game_and_bonus(cards("7S 7H"), cards("7C 7D"));
    table.type("A\rH"
               "x7 \ry"
               "A\rH"
               "qZn");
    ASSERT_FALSE(play().has_value());
    // One question per game, not one per ignored key.
    EXPECT_EQ(table.lines_when(PLAY_AGAIN).size(), 2u);
    EXPECT_EQ(Player.total_games, 2);
}

TEST_P(Game, KeysAtTheHigherOrLowerQuestion) {
    table.stack_next_shuffle(cards("5S 9H 2C"));
    table.type("10\rx!%h"
               "Q\r");
    ASSERT_FALSE(play().has_value());
    // Each ignored key shows the question again, which changes nothing on the screen:
    // the caller sees it once, and no byte goes out for the ignored keys.
    EXPECT_EQ(table.lines_when(HIGHER_LOWER).size(), 1u);
    EXPECT_EQ(Current_score, 210);
    EXPECT_EQ(Num_correct, 1);
}

struct BonusCall {
    const char* name;
    const char* guesses; // eight keys, after bets of 1 and, on the top row, half or all
    bool bet_all_last;
    bool local;
    bool expect_bonus;
};

struct BonusRoundCall : ::testing::TestWithParam<BonusCall> {};

TEST_P(BonusRoundCall, AfterTheLastCardWithMoneyAndEnoughRightGuesses) {
    const BonusCall& c = GetParam();
    GameTable table;
    od_control.od_force_local = c.local;
    table.stack_game_and_bonus(cards(RISING), cards("9S 9H 9C 9D 9S 9H 9C 9D"));
    std::string keys;
    for (int i = 0; i < 8; ++i)
        keys += std::string(i < 7 ? "1\r" : c.bet_all_last ? "A\r" : "H\r") + c.guesses[i];
    // In the bonus round: quit at once; then no further game.
    keys += "QN";
    table.type(keys);
    ASSERT_FALSE(table.run([] { play_trevallo(); }).has_value());
    if (c.expect_bonus) {
        EXPECT_EQ(table.lines_when(BONUS_NEXT).size(), 1u);
        EXPECT_EQ(table.pause_after(BONUS_NEXT), c.local ? 1000 : 2500);
    } else {
        EXPECT_EQ(table.sent().find("Bonus Round Next"), std::string::npos);
    }
    EXPECT_EQ(table.lines_when(PLAY_AGAIN).size(), 1u);
    EXPECT_EQ(Player.total_games, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BonusRoundCall,
    ::testing::Values(BonusCall{"FourRightRemote", "HHHHLLLL", false, false, true},
                      BonusCall{"FourRightLocal", "LLLLHHHH", false, true, true},
                      BonusCall{"ThreeRight", "HHHLLLLL", false, false, false},
                      BonusCall{"MoneyGoneOnTheLastCard", "HHHHHHHL", true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(Game, ASeedAndTheKeysReplayTheWholeGame) {
    std::string first;
    const std::string keys = "25\rH"
                             "C\r40\rL"
                             "A\rH"
                             "Y"
                             "13\rL"
                             "Q\r";
    for (int run = 0; run < 2; ++run) {
        GameTable table(GetParam());
        reset_game_globals(31337);
        table.type(keys);
        ASSERT_FALSE(table.run([] { play_trevallo(); }).has_value());
        if (run == 0)
            first = table.sent();
        else
            EXPECT_EQ(table.sent(), first);
    }
    EXPECT_GT(first.size(), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Terminals, Game, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Avatar" : "Ansi"; });

} // namespace

namespace {

TEST_P(Game, HelpHallOfFameInstructionsAndRedrawLeaveTheBoardAsItWas) {
    table.stack_next_shuffle(cards("5S 9H 2C"));
    // At the bet entry, then at the higher-or-lower question; each display is closed
    // with a key (the instructions have two pages).
    table.type("?\rx"
               "F\rx"
               "G\rxx"
               "R\r"
               "r\r"
               "10\r"
               "?x"
               "Fx"
               "Gxx"
               "R"
               "h"
               "Q\r");
    ASSERT_FALSE(play().has_value());
    std::vector<std::string> seen = table.screens_at_keys();
    ASSERT_EQ(seen.size(), 28u);
    // The first key of each bet line: '?', 'F', 'G', 'R', 'r', '1'.
    for (std::size_t key : {3u, 6u, 10u, 12u, 14u})
        EXPECT_EQ(seen[key], seen[0]) << "bet entry, key " << key;
    // The keys at the question: '?', 'F', 'G', 'R', 'h'.
    for (std::size_t key : {19u, 21u, 24u, 25u})
        EXPECT_EQ(seen[key], seen[17]) << "guess, key " << key;
    EXPECT_NE(seen[17], seen[0]);
    EXPECT_EQ(Current_score, 210);
}

TEST(PayDividends, AnIndexWithoutACardBeforeItEndsTheDoor) {
    for (int16_t index : {0, 9, -3}) {
        GameTable table;
        table.use_own_log();
        EXPECT_EQ(table.run([index] { pay_dividends(0, index); }), std::optional<int>(1)) << index;
        EXPECT_NE(table.log_text().find("pay_dividends(): received bad index"), std::string::npos);
    }
}

TEST(PayDividends, SettlesAgainstTheCardBeforeAndPaysTheRowBonuses) {
    struct Case {
        const char* before_and_after;
        int16_t direction, index;
        int32_t carried;
        int32_t money_after; // from 100 in hand and a stake of 40
        int16_t correct;
    };
    const Case cases[] = {
        {"5S 9H", 0, 2, 0, 180, 1},                               // higher, right
        {"5S 9H", 1, 2, 0, 100, 0},                               // lower, wrong
        {"9S 5H", 1, 2, 0, 180, 1},                               // lower, right
        {"9S 9H", 0, 2, 0, 100, 0},                               // equal faces: wrong
        {"9S 9H", 1, 2, 0, 100, 0},   {"AS 2H", 0, 2, 0, 100, 0}, // the ace is high
        {"5S 9H", 0, 4, 0, 680, 1},   // the middle row: the row bonus too
        {"9S 5H", 0, 4, 0, 600, 0},   // ... whatever the guess
        {"5S 9H", 0, 7, 300, 980, 1}, // the top row: carried-over score and row bonus
        {"9S 5H", 0, 7, 300, 900, 0}, {"5S 9H", 0, 8, 300, 180, 1}, // the last card: nothing more
    };
    for (const Case& c : cases) {
        GameTable table;
        std::vector<Card_st> pair = cards(c.before_and_after);
        Deck[c.index - 1] = pair[0];
        Deck[c.index] = pair[1];
        Current_score = 100;
        Current_bet = 40;
        Player.current_score = c.carried;
        ASSERT_FALSE(table.run([&c] { pay_dividends(c.direction, c.index); }).has_value());
        EXPECT_EQ(Current_score, c.money_after) << c.before_and_after << " at " << c.index;
        EXPECT_EQ(Num_correct, c.correct) << c.before_and_after << " at " << c.index;
        EXPECT_EQ(Player.current_score, c.index == 7 ? 0 : c.carried);
    }
}

TEST(SwapCard, AnIndexOffTheBoardEndsTheDoor) {
    for (int16_t index : {-1, 8, 12}) {
        GameTable table;
        table.use_own_log();
        EXPECT_EQ(table.run([index] { swap_card(index); }), std::optional<int>(1)) << index;
        EXPECT_NE(table.log_text().find("swap_card(): received bad index"), std::string::npos)
            << index;
    }
}

} // namespace

namespace {

// The order in which the places first change from what they showed before the door
// wrote anything new: the bytes are replayed one at a time through the caller's decoder.
std::vector<int> places_in_drawing_order(GameTable& table, const std::string& from,
                                         const std::string& bytes) {
    static const int places[12][2] = {{12, 13}, {20, 13}, {28, 13}, {36, 13}, {12, 7}, {20, 7},
                                      {28, 7},  {12, 1},  {20, 1},  {2, 13},  {2, 7},  {2, 1}};
    DecodedScreen replay(table.avatar);
    replay.feed(from);
    ScreenCell before[12];
    for (int p = 0; p < 12; ++p)
        before[p] = replay.cell(places[p][1], places[p][0]);
    std::vector<int> order;
    for (char byte : bytes) {
        replay.feed(std::string(1, byte));
        for (int p = 0; p < 12; ++p)
            if (replay.cell(places[p][1], places[p][0]) != before[p] &&
                std::find(order.begin(), order.end(), p) == order.end())
                order.push_back(p);
    }
    return order;
}

TEST_P(Game, ChangingTheCardTakesTheRowsDownCardAndDrawsItFirst) {
    struct Case {
        int16_t index, down, flag;
    };
    const Case cases[] = {{0, 9, 0},  {1, 9, 0},  {2, 9, 0},  {3, 9, 0},
                          {4, 10, 1}, {5, 10, 1}, {6, 10, 1}, {7, 11, 2}};
    for (const Case& c : cases) {
        GameTable table(GetParam());
        std::vector<Card_st> deck = cards("2S 3H 4C 5D 6S 7H 8C 9D 10S KH QD JC");
        std::copy(deck.begin(), deck.end(), Deck);
        ASSERT_FALSE(table
                         .run([] {
                             od_emulate(12);
                             draw_card_grid();
                         })
                         .has_value());
        const std::string board = table.sent();
        ASSERT_FALSE(table.run([&c] { swap_card(c.index); }).has_value());
        const std::string change = table.sent().substr(board.size());
        // A copy, not an exchange: the down card's entry keeps its card.
        EXPECT_EQ(Deck[c.index].face, deck[c.down].face) << c.index;
        EXPECT_EQ(Deck[c.index].suit, deck[c.down].suit) << c.index;
        EXPECT_EQ(Deck[c.down].face, deck[c.down].face) << c.index;
        for (int16_t flag = 0; flag < 3; ++flag)
            EXPECT_EQ(swapped[flag], flag == c.flag ? 1 : 0) << c.index;
        std::string label = c.down == 9 ? "K\x03" : c.down == 10 ? "Q\x04" : "J\x05";
        EXPECT_EQ(table.card_at(c.down), label) << c.index;
        EXPECT_EQ(table.card_at(c.index), label) << c.index;
        EXPECT_EQ(places_in_drawing_order(table, board, change),
                  (std::vector<int>{c.down, c.index}))
            << c.index;
        // Once per row: the same row refuses, with its message for 2000 ms.
        ASSERT_FALSE(table
                         .run([&c] {
                             swap_card(c.index);
                             od_printf(" "); // what comes after the pause
                         })
                         .has_value());
        EXPECT_EQ(table.lines_when(ONCE_PER_ROW).size(), 1u) << c.index;
        EXPECT_EQ(table.pause_after(ONCE_PER_ROW), 2000) << c.index;
    }
}

TEST_P(Game, TheBoardIsDrawnTopRowFirstAndTheFirstCardTurnedAfterIt) {
    table.type("Q\r");
    ASSERT_FALSE(play().has_value());
    EXPECT_EQ(places_in_drawing_order(table, "", table.sent()),
              (std::vector<int>{11, 7, 8, 10, 4, 5, 6, 9, 0, 1, 2, 3}));
    EXPECT_NE(table.card_at(0), "");
}

TEST_P(Game, TheCarriedOverScoreJoinsAtTheTopRowEvenAfterAWrongGuess) {
    Min_correct = 9;
    Player.current_score = 1000;
    // The guess onto position 7 is wrong (nine after the ten, guessed higher).
    table.stack_next_shuffle(cards("2S 3S 4S 5S 6S 7S 10S 9H KS"));
    table.type(repeat("1\rH", 6) + "1\rH" + "Q\r");
    ASSERT_FALSE(play().has_value());
    EXPECT_EQ(Num_correct, 6);
    // 200 + 6 + 500 at position 4, - 1 lost, + 1000 carried and 500 at position 7.
    EXPECT_EQ(scores(table.lines_when(ENTER_BET)).back(), 2205);
    EXPECT_EQ(Player.current_score, 0);
    EXPECT_EQ(table.screen().trimmed(7).substr(41), std::string(4, ' ') + "Current Score : 0");
}

TEST_P(Game, TheFirstCharacterOfTheBetLineDecides) {
    struct Case {
        const char* line;
        long long in_hand; // at the higher-or-lower question, from 200
    };
    const Case cases[] = {
        {"a", 0}, {"All", 0}, {"aXYZ", 0}, {"h", 100}, {"Half", 100}, {"h999", 100},
    };
    for (const Case& c : cases) {
        GameTable table(GetParam());
        table.stack_next_shuffle(cards("5S 9H 2C"));
        table.type(std::string(c.line) + "\rH" + "Q\r");
        ASSERT_FALSE(table.run([] { play_trevallo(); }).has_value());
        EXPECT_EQ(scores(table.lines_when(HIGHER_LOWER)), (std::vector<long long>{c.in_hand}))
            << c.line;
    }
}

} // namespace

namespace {

TEST_P(Game, QuitAtTheQuestionWithTheMoneyGoneEndsTheGameAndStillAsksToPlayAgain) {
    // 'Q' plays lower; a rising card takes the whole stake, and the ended game is
    // recorded and the question asked, whose answer replaces the quitting.
    table.stack_next_shuffle(cards("5S 9H 2C"));
    table.type("A\rQ"
               "N");
    ASSERT_FALSE(play().has_value());
    EXPECT_EQ(scores(table.lines_when(PLAY_AGAIN)), (std::vector<long long>{0}));
    EXPECT_EQ(Player.total_games, 1);
    EXPECT_EQ(Game_completed, 0);
}

} // namespace
