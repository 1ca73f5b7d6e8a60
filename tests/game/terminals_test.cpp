// Every screen of the game the same, cell for cell, on an ANSI and on an AVATAR
// terminal: the same scripted game is decoded by both, at every prompt.
#include "door.h"
#include "game_fixture.h"
#include "globals.h"
#include "graph.h"
#include "screen_watch.h"
#include "trevallo.h"

#include <gtest/gtest.h>

namespace {

// The whole screen, cells and cursor, each time `marker` was shown.
std::vector<std::vector<ScreenCell>> screens_when(GameTable& table, const std::string& marker) {
    // One terminal is fed the byte stream piece by piece, so colours, cursor and cell contents
    // carry over from one prompt to the next as they would for a caller.
    std::vector<std::vector<ScreenCell>> out;
    const std::string bytes = table.sent();
    DecodedScreen replay(table.avatar);
    std::size_t fed = 0;
    for (const ShownText& shown : when_shown(table.avatar, bytes, table.write_ends(), marker)) {
        replay.feed(bytes.substr(fed, shown.end - fed));
        fed = shown.end;
        std::vector<ScreenCell> cells;
        for (int line = 1; line <= 25; ++line)
            for (int column = 1; column <= 80; ++column)
                cells.push_back(replay.cell(line, column));
        // The cursor position is packed into one more cell after the 25 * 80 screen cells, at
        // index 2000, so that one vector comparison covers both.
        cells.push_back(ScreenCell{static_cast<uint8_t>(replay.cursor_line()),
                                   static_cast<uint8_t>(replay.cursor_column())});
        out.push_back(cells);
    }
    // What was sent after the last prompt gives one final picture, so the result has at least one
    // entry even if the marker was not found.
    replay.feed(bytes.substr(fed));
    std::vector<ScreenCell> last;
    for (int line = 1; line <= 25; ++line)
        for (int column = 1; column <= 80; ++column)
            last.push_back(replay.cell(line, column));
    out.push_back(last);
    return out;
}

std::vector<std::vector<ScreenCell>> play_on(bool avatar, const std::function<void()>& setup,
                                             const std::string& keys) {
    GameTable table(avatar);
    setup();
    // The cards are stacked before the run, so both terminals get the same deal and any difference
    // comes from the drawing.
    table.stack_game_and_bonus(cards("2S 3H 4C 5D 6S 7H 8C 9D 10S JH QC KD"),
                               cards("9S 9H 9C 9D 9S 9H 9C 9D"));
    table.type(keys);
    EXPECT_FALSE(table
                     .run([] {
                         display_starting_screen();
                         // This takes the first key of the script, the "\r" that both tests begin
                         // with, before the game starts reading.
                         od_get_key(true);
                         play_trevallo();
                     })
                     .has_value());
    return screens_when(table, " > ");
}

void expect_same_on_both(const std::function<void()>& setup, const std::string& keys) {
    auto ansi = play_on(false, setup, keys);
    auto avatar = play_on(true, setup, keys);
    ASSERT_EQ(ansi.size(), avatar.size());
    // Guards against a comparison that passes because hardly anything was shown: with the final
    // picture counted, at least five prompts must have come up.
    ASSERT_GT(ansi.size(), 5u);
    for (std::size_t i = 0; i < ansi.size(); ++i) {
        ASSERT_EQ(ansi[i].size(), avatar[i].size());
        for (std::size_t k = 0; k < ansi[i].size(); ++k) {
            // Index 2000 is the cursor's cell, which has no line and column of its own to report.
            if (k == 2000) {
                EXPECT_EQ(ansi[i][k], avatar[i][k]) << "cursor at prompt " << i;
                continue;
            }
            ASSERT_EQ(ansi[i][k], avatar[i][k])
                << "prompt " << i << ", line " << k / 80 + 1 << ", column " << k % 80 + 1;
        }
    }
}

TEST(BothTerminals, TitleGameWarningsChangeRedrawAndPlayAgain) {
    expect_same_on_both(
        [] {
            Min_correct = 9;
            Player.current_score = 794;
        },
        "\r"
        "1\rH"
        "C\rC\r"
        "1\rH"
        "R\r"
        "1\rL"
        "1\rH"
        "C\r5\rH"
        "1\rH"
        "1\rH"
        "10\rA\rH"
        "Y"
        "Q\r");
}

TEST(BothTerminals, TheWayIntoTheBonusRound) {
    expect_same_on_both([] {}, "\r"
                               "1\rH"
                               "1\rH"
                               "1\rH"
                               "1\rH"
                               "1\rH"
                               "1\rH"
                               "1\rH"
                               "H\rH"
                               "QN");
}

} // namespace
