// The keys a caller's terminal sends for arrows, Home, End, function keys and Alt, pressed
// at every prompt of a game: at the title, the bet, the higher-or-lower question, the
// help windows and the play-again question. Each must leave the game exactly as it would
// have been without it: the same bets, the same guesses, the same money and screen.
#include "caller_key_sequences.h"
#include "door.h"
#include "game_fixture.h"
#include "globals.h"
#include "graph.h"
#include "trevallo.h"

#include <gtest/gtest.h>

namespace {

const std::string ENTER_BET = ": Enter Bet > ";

// Nine cards rising from the two: every guess of higher wins.
const char* const RISING = "2S 3H 4C 5D 6S 7H 8C 9D 10S JH QC KD";

// A title key, a game of eight bets and guesses with a help window at each question and a
// look at the hall of fame, and no second game.
const std::string SCRIPT = " A\rHA\r?xHA\rH?xA\rHF A\rHA\rHA\rHA\rHA\rHA\rHN";

struct Outcome {
    std::vector<std::string> bet_lines;
    std::string screen;
    int32_t money;
    int32_t high_score;
};

Outcome play(bool avatar, const std::string& between) {
    GameTable table(avatar);
    Min_correct = 9; // no bonus round: the game's own prompts
    table.stack_next_shuffle(cards(RISING));
    std::string keys;
    for (char key : SCRIPT)
        keys += between + key;
    table.type(keys + between);
    const std::optional<int> exit = table.run([] {
        display_starting_screen();
        play_trevallo();
    });
    EXPECT_FALSE(exit.has_value()) << *exit << table.screen().dump();
    Outcome out;
    out.bet_lines = table.lines_when(ENTER_BET);
    for (int line = 1; line <= 25; ++line)
        out.screen += table.screen().trimmed(line) + "\n";
    out.money = Current_score;
    out.high_score = Player.high_score;
    return out;
}

class CallerKeys : public ::testing::TestWithParam<bool> {};

TEST_P(CallerKeys, NoSequenceActsAtAnyPrompt) {
    const Outcome plain = play(GetParam(), "");
    ASSERT_GE(plain.bet_lines.size(), 8u);
    ASSERT_GT(plain.money, 0);
    for (const CallerKeySequence& seq : caller_key_sequences()) {
        // ESC O waits for its last byte: with the next key at once it would be another
        // sequence (and is tested on its own, with the timeout, in the decoder's tests).
        if (seq.bytes == "\x1bO")
            continue;
        SCOPED_TRACE(seq.key);
        const Outcome with = play(GetParam(), seq.bytes);
        EXPECT_EQ(with.bet_lines, plain.bet_lines);
        EXPECT_EQ(with.screen, plain.screen);
        EXPECT_EQ(with.money, plain.money);
        EXPECT_EQ(with.high_score, plain.high_score);
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, CallerKeys, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "avatar" : "ansi"; });

} // namespace
