// Whole games against the built door, as callers play them: one at the local console (a
// pseudo-terminal, -L), one on a telnet socket that a BBS hands over in DOOR32.SYS. A
// scripted player reads the screen through an independent terminal emulator and answers
// each prompt as it comes; the seed is fixed, so each game is the same every time. Each run
// has a time limit and a directory of its own.
#include "door_play.h"

#include <gtest/gtest.h>

namespace {

using namespace door_play;

// ---------------------------------------------------------------- the games

// A few bets at the local console, then 'Q' at the bet entry: the door ends with
// errorlevel 0 and keeps the caller's record, without a game, since none was finished.
std::vector<std::string> play_local_and_quit(const char* seed) {
    TempDir dir;
    Door door;
    Utf8Screen screen;
    start_local(door, dir, seed);
    Game game;
    game.name = "E2E Local";
    game.quit_before_guess = 3;
    game.bet = [](int guess) { return guess == 1 ? std::string("H\r") : std::string("25\r"); };
    play(door, screen, game);
    EXPECT_EQ(door.wait_exit(std::chrono::seconds(20)), 0) << screen.all();
    EXPECT_EQ(game.guesses, 3);
    EXPECT_FALSE(game.asked_again);

    const std::string players = read_file(dir.file("players.dat"));
    EXPECT_EQ(players.size(), 61u);
    if (players.size() == 61) {
        const Record r = record_at(players, 0);
        EXPECT_EQ(r.name, "E2E Local");
        EXPECT_EQ(r.total_games, 0);
        EXPECT_EQ(r.today_games, 0);
    }
    return game.seen;
}

TEST(PlayE2E, LocalConsoleAFewBetsThenQuit) {
    const std::vector<std::string> first = play_local_and_quit("4242");
    // Name, title key, three bets, three guesses and the quitting bet entry.
    ASSERT_EQ(first.size(), 9u) << ::testing::PrintToString(first);
    EXPECT_EQ(first[2], "Score 200 : Enter Bet > | 25\r");
    EXPECT_EQ(first[8].substr(first[8].size() - 2), "Q\r");
    // The same seed and the same keys give the same game, prompt for prompt.
    const std::vector<std::string> second = play_local_and_quit("4242");
    EXPECT_EQ(first, second);
}

// A whole game at the local console, half the money on every card, to "Play Again"
// and 'N': the finished game is in the caller's record.
TEST(PlayE2E, LocalConsoleAWholeGameIsRecorded) {
    TempDir dir;
    Door door;
    Utf8Screen screen;
    start_local(door, dir, "4242");
    Game game;
    game.name = "E2E Local";
    game.bet = [](int) { return std::string("H\r"); };
    play(door, screen, game);
    EXPECT_EQ(door.wait_exit(std::chrono::seconds(20)), 0) << screen.all();
    EXPECT_TRUE(game.asked_again) << ::testing::PrintToString(game.seen);
    // Half of the money is never all of it, so the game runs to its eighth card.
    EXPECT_EQ(game.guesses, 8);

    const std::string players = read_file(dir.file("players.dat"));
    ASSERT_EQ(players.size(), 61u);
    const Record r = record_at(players, 0);
    EXPECT_EQ(r.name, "E2E Local");
    EXPECT_EQ(r.total_games, 1);
    EXPECT_EQ(r.today_games, 1);
    EXPECT_EQ(r.current_score, game.final_score);
    EXPECT_EQ(r.high_score, game.final_score);
}

// A whole game on a telnet socket: a bet of 1 on every card but the last (half of the
// money there), each guess by the card showing, the bonus round if the game earns it,
// then 'N' at "Play Again (Y/N) ?". The door must end with errorlevel 0.
Game play_telnet(const TempDir& dir, bool avatar) {
    Door door;
    TelnetScreen screen(avatar);
    signal(SIGPIPE, SIG_IGN);
    start_telnet(door, dir, "11", avatar ? 2 : 1);
    Game game;
    game.bet = [](int guess) { return guess == 7 ? std::string("H\r") : std::string("1\r"); };
    play(door, screen, game);
    EXPECT_EQ(door.wait_exit(std::chrono::seconds(20)), 0)
        << screen.all() << read_file(dir.file("door.out"));
    EXPECT_TRUE(game.asked_again) << ::testing::PrintToString(game.seen);
    EXPECT_EQ(game.guesses, 8);
    game.received = door.received;
    return game;
}

// The game is recorded in players.dat and hiscor.dat.
TEST(PlayE2E, TelnetSocketAWholeGameIsRecorded) {
    TempDir dir;
    const Game game = play_telnet(dir, false);
    std::printf("telnet game: %s\n", ::testing::PrintToString(game.seen).c_str());
    // This seed deals a game that the player above wins into the bonus round, and there
    // guesses several cards right: each right guess adds its share of the score so far
    // (10, 20, 20, 30, 50 and 100%; 100 when the share comes to nothing).
    EXPECT_TRUE(game.bonus_round);
    ASSERT_GE(game.bonus_scores.size(), 3u);
    const long percentages[] = {10, 20, 20, 30, 50, 100};
    auto win = [&](std::size_t card, long score) {
        const long share = score * percentages[card] / 100;
        return share > 0 ? share : 100L;
    };
    for (std::size_t k = 1; k < game.bonus_scores.size(); ++k)
        EXPECT_EQ(game.bonus_scores[k],
                  game.bonus_scores[k - 1] + win(k - 1, game.bonus_scores[k - 1]))
            << "after bonus card " << k;
    const std::size_t last = game.bonus_scores.size() - 1;
    const long before_last = game.bonus_scores[last];
    EXPECT_TRUE(game.final_score == before_last ||
                game.final_score == before_last + win(last, before_last))
        << game.final_score;

    const std::string players = read_file(dir.file("players.dat"));
    ASSERT_EQ(players.size(), 61u);
    const Record r = record_at(players, 0);
    EXPECT_EQ(r.name, "E2E Caller");
    EXPECT_EQ(r.total_games, 1);
    EXPECT_EQ(r.today_games, 1);
    EXPECT_EQ(r.current_score, game.final_score);
    EXPECT_EQ(r.high_score, game.final_score);

    const std::string table = read_file(dir.file("hiscor.dat"));
    ASSERT_EQ(table.size(), 610u);
    EXPECT_EQ(record_at(table, 0).name, "E2E Caller");
    EXPECT_EQ(record_at(table, 0).high_score, game.final_score);
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(record_at(table, i).name, "") << "entry " << i;
}

// The same game for a caller whose terminal speaks AVATAR: the same prompts, and at each
// of them the same screen, cell for cell, as the ANSI caller saw.
TEST(PlayE2E, TelnetSocketAvatarCallerSeesTheSameScreens) {
    TempDir ansi_dir, avatar_dir;
    const Game ansi = play_telnet(ansi_dir, false);
    const Game avatar = play_telnet(avatar_dir, true);
    // The AVATAR caller got AVATAR: colour by ^V^A, no ANSI sequence at all.
    EXPECT_NE(avatar.received.find("\x16\x01"), std::string::npos);
    EXPECT_EQ(avatar.received.find("\x1b["), std::string::npos);
    EXPECT_NE(ansi.received.find("\x1b["), std::string::npos);
    ASSERT_EQ(avatar.seen, ansi.seen);
    ASSERT_EQ(avatar.screens.size(), ansi.screens.size());
    for (std::size_t i = 0; i < ansi.screens.size(); ++i) {
        ASSERT_EQ(ansi.screens[i].size(), 2000u);
        for (std::size_t c = 0; c < 2000; ++c) {
            if (!(ansi.screens[i][c] == avatar.screens[i][c])) {
                ADD_FAILURE() << "prompt " << i << " (" << ansi.seen[i] << "): line " << c / 80 + 1
                              << " column " << c % 80 + 1;
                break;
            }
        }
    }
}

} // namespace
