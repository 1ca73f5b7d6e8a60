// The minutes on the prompt line follow the call's time as it changes, at once: the
// sysop's Up and Down show while the caller sits at the prompt, the text typed so far
// and the cursor stay where they were, and a figure of another width waits for the next
// prompt (it would move what the caller typed).
#include "door.h"
#include "game_fixture.h"
#include "globals.h"
#include "graph.h"
#include "time_limits.h"
#include "trevallo.h"

#include <gtest/gtest.h>

namespace {

const char* const RISING = "2S 3H 4C 5D 6S 7H 8C 9D 10S JH QC KD";

// The prompt line and the cursor as the caller saw them when the k-th key was taken.
struct Seen {
    std::string line;
    int cursor_line;
    int cursor_column;
};

Seen seen_at_key(GameTable& table, std::size_t k, bool avatar) {
    DecodedScreen replay(avatar);
    replay.feed(table.sent().substr(0, table.timed.key_offsets.at(k)));
    return Seen{replay.trimmed(22), replay.cursor_line(), replay.cursor_column()};
}

class PromptTime : public ::testing::TestWithParam<bool> {};

TEST_P(PromptTime, TheSysopsMinutesShowAtOnce) {
    GameTable table(GetParam());
    od_control.od_time_changed = update_prompt_time;
    table.stack_next_shuffle(cards(RISING));
    const KitKey up{0, KIT_SYSOP_MORE_TIME, true};
    const KitKey down{0, KIT_SYSOP_LESS_TIME, true};
    table.type("5");                         // key 0
    table.session.line.script.push_back(up); // key 1
    table.type("0");                         // key 2: the screen after Up
    for (int i = 0; i < 40; ++i)             // keys 3 to 42: 101 minutes
        table.session.line.script.push_back(up);
    table.type("\r"); // key 43: three digits, not shown in place
    table.session.line.script.push_back(down);
    table.type("HQ\r");
    const std::optional<int> exit = table.run([] {
        kit_limits_start(60);
        play_trevallo();
    });
    EXPECT_FALSE(exit.has_value());
    od_control.od_time_changed = nullptr;

    const Seen before = seen_at_key(table, 1, GetParam());
    const Seen after_up = seen_at_key(table, 2, GetParam());
    EXPECT_EQ(before.line, " Time 60 : Score 200 : Enter Bet > 5");
    EXPECT_EQ(after_up.line, " Time 61 : Score 200 : Enter Bet > 5");
    EXPECT_EQ(after_up.cursor_line, before.cursor_line);
    EXPECT_EQ(after_up.cursor_column, before.cursor_column);
    // 99 minutes still fit in place; 100 and 101 wait for the next prompt, which shows
    // them, and there 100 fits in place again.
    EXPECT_EQ(seen_at_key(table, 41, GetParam()).line, " Time 99 : Score 200 : Enter Bet > 50");
    EXPECT_EQ(seen_at_key(table, 43, GetParam()).line, " Time 99 : Score 200 : Enter Bet > 50");
    EXPECT_EQ(seen_at_key(table, 44, GetParam()).line.substr(0, 10), " Time 101 ");
    EXPECT_EQ(seen_at_key(table, 45, GetParam()).line.substr(0, 10), " Time 100 ");
    // The bet typed around the sysop's keys is the bet played.
    EXPECT_EQ(Current_score, 250);
}

INSTANTIATE_TEST_SUITE_P(Terminals, PromptTime, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "avatar" : "ansi"; });

} // namespace
