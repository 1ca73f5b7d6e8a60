// The exit hook as the caller sees it: the farewell with and without the adoption banner,
// the return message, and the records saved on the way out.
#include "life_fixture.h"
#include "files.h"
#include "graph.h"
#include "init.h"
#include "records.h"
#include "utils.h"
#include "vterm_screen.h"
#include "exits.h"
#include "time_limits.h"

#include <string>

using namespace life;

namespace {

class FarewellTest : public LifeTest {
  protected:
    DecodedScreen& screen() {
        kit_flush();
        screen_.feed(line().take());
        return screen_;
    }
    DecodedScreen screen_{false};
};

TEST_F(FarewellTest, ReturnMessageNamesTheBbsWhenTheNameIsLongEnough) {
    struct Case {
        const char* system_name;
        const char* shown;
    };
    const Case cases[] = {
        {"", "Returning to BBS..."},
        {"AB", "Returning to BBS..."},
        {"ABC", "Returning to ABC..."},
        {"The Lighthouse", "Returning to The Lighthouse..."},
        // Shown as it is: a colour code or an escape in the name steers nothing.
        {"`bright red`X", "Returning to `bright red`X..."},
        {"Evil\x1b[2J", "Returning to Evil?[2J..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system_name);
        DecodedScreen& fresh = screen();
        std::snprintf(od_control.system_name, sizeof od_control.system_name, "%s", c.system_name);
        od_emulate(12);
        const int64_t before = clock().now_ms;
        send_return_message();
        EXPECT_EQ(clock().now_ms - before, 500);
        screen();
        EXPECT_EQ(fresh.trimmed(1), c.shown);
        EXPECT_EQ(fresh.cell(1, 1).colour, 15);
        EXPECT_EQ(fresh.cell(1, 14).colour, 15);
    }
}

TEST_F(FarewellTest, WithoutTheBannerAClearedScreenAndTheReturnMessage) {
    std::strcpy(od_control.system_name, "The Lighthouse");
    std::strcpy(Player.name, "Frank Boyd");
    std::strcpy(od_control.user_name, "Frank Boyd");
    od_printf("the game's board");
    const int64_t before = clock().now_ms;
    exit_function();
    EXPECT_EQ(clock().now_ms - before, 500);
    DecodedScreen& s = screen();
    EXPECT_EQ(s.trimmed(1), "Returning to The Lighthouse...") << s.dump();
    for (int l = 2; l <= 25; ++l)
        EXPECT_EQ(s.trimmed(l), "") << l;
    // The caller's record was saved.
    EXPECT_TRUE(dir->has("players.dat"));
}

TEST_F(FarewellTest, WithTheBannerTheAdopterAndTheLogoStayFiveSeconds) {
    std::strcpy(Adopted_by_name, "The Lighthouse BBS");
    Display_adopted_message = 1;
    std::strcpy(od_control.system_name, "The Lighthouse");
    std::strcpy(Player.name, "Frank Boyd");
    std::strcpy(od_control.user_name, "Frank Boyd");
    const int64_t before = clock().now_ms;
    cls();
    display_adopted_screen();
    set_both(14, 0);
    xy(1, 10);
    print_centered(Adopted_by_name, 78);
    DecodedScreen& s = screen();

    // The title in block letters on lines 1 to 3, seven blanks in, one blank between
    // letters, red, bright white and blue; ADOPTED BY on lines 5 to 7, ten blanks in.
    const int colours[] = {4, 15, 1};
    for (int l = 1; l <= 3; ++l) {
        EXPECT_EQ(s.text(l, 1, 7), "       ") << l;
        EXPECT_NE(s.cell(l, 10).ch, ' ') << l; // T's stem
        EXPECT_EQ(s.cell(l, 8 + 5).ch, ' ') << l;
        EXPECT_NE(s.cell(l + 4, 11).ch, ' ') << l; // the A's left side
        EXPECT_EQ(s.text(l + 4, 1, 10), "          ") << l;
        for (int c = 8; c <= 80; ++c) {
            const uint8_t ch = s.cell(l, c).ch;
            EXPECT_TRUE(ch == ' ' || ch == 219 || ch == 220 || ch == 222 || ch == 223) << c;
            if (ch != ' ') {
                EXPECT_EQ(s.cell(l, c).colour, colours[l - 1]) << l << "," << c;
            }
        }
        for (int c = 11; c <= 80; ++c)
            if (s.cell(l + 4, c).ch != ' ') {
                EXPECT_EQ(s.cell(l + 4, c).colour, colours[l - 1]) << l + 4 << "," << c;
            }
    }
    EXPECT_EQ(s.cell(1, 8).ch, 223);  // T: the bar's upper half
    EXPECT_EQ(s.cell(1, 10).ch, 219); // ... and the stem
    EXPECT_EQ(s.trimmed(4), "");
    // Eight letters: the last ends in column 54; ten places for ADOPTED BY end in 69 or less.
    EXPECT_NE(s.trimmed(2).size(), 0u);
    EXPECT_LE(s.trimmed(2).size(), 54u);
    EXPECT_LE(s.trimmed(6).size(), 69u);
    // The adopter, centred in 78 columns on line 10, yellow.
    EXPECT_EQ(s.trimmed(10), std::string(30, ' ') + "The Lighthouse BBS");
    EXPECT_EQ(s.cell(10, 31).colour, 14);

    // The whole farewell: the banner stays five seconds before the return message.
    exit_function();
    EXPECT_EQ(clock().now_ms - before, 5000 + 500);
    DecodedScreen& whole = screen();
    // The logo on lines 14 to 17 from column 50, the return message after it.
    EXPECT_EQ(whole.cell(14, 50).ch, 0xDA) << whole.dump();
    EXPECT_NE(whole.trimmed(17), "");
    EXPECT_NE(whole.dump().find("Returning to The Lighthouse..."), std::string::npos)
        << whole.dump();
}

TEST_F(FarewellTest, ACarrierDropDuringPlaySavesTheRecordOnTheWayOut) {
    std::strcpy(od_control.user_name, "Frank Boyd");
    std::strcpy(Player.name, "Frank Boyd");
    od_control.od_before_exit = exit_function;
    kit_limits_start(30);
    line().connected = false;
    EXPECT_EQ(exit_level([] { od_get_key(true); }), 1);
    EXPECT_TRUE(dir->has("players.dat"));
    EXPECT_NE(dir->read("players.dat").find("Frank Boyd"), std::string::npos);
}

TEST_F(FarewellTest, ALineLostAfterAGameEndedRecordsItButNotAGameLeftHalfWay) {
    // The bonus round waits for a key with the game ended but not yet recorded; the main
    // game waits with a game under way. The line goes in both.
    struct Case {
        const char* what;
        uint8_t game_completed;
        int16_t games;
        int32_t score;
        bool table_saved;
    };
    const Case cases[] = {
        {"game ended, waiting in the bonus round", 1, 1, 750, true},
        {"game half played", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit_session_reset();
        std::filesystem::remove(dir->file("players.dat"));
        std::filesystem::remove(dir->file("hiscor.dat"));
        std::memset(&Player, 0, sizeof Player);
        std::memset(High_scorer, 0, sizeof High_scorer);
        Player_has_high_score = 0;
        std::strcpy(od_control.user_name, "Frank Boyd");
        std::strcpy(Player.name, "Frank Boyd");
        od_control.od_before_exit = exit_function;
        kit_set_transport(&line());
        line().connected = true;
        kit_limits_start(30);
        Current_score = 750;
        Game_completed = c.game_completed;
        line().connected = false;
        EXPECT_EQ(exit_level([] { od_get_key(true); }), 1);

        const std::string bytes = dir->read("players.dat");
        ASSERT_EQ(bytes.size(), FILE_RECORD_SIZE);
        File_st saved{};
        record_from_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), &saved);
        EXPECT_STREQ(saved.name, "Frank Boyd");
        EXPECT_EQ(saved.total_games, c.games);
        EXPECT_EQ(saved.high_score, c.score);
        EXPECT_EQ(dir->has("hiscor.dat"), c.table_saved);
    }
}

TEST_F(FarewellTest, AnInternalFailureDuringAGameShowsTheFarewellSavesAndEndsWithOne) {
    std::strcpy(od_control.system_name, "The Lighthouse");
    std::strcpy(od_control.user_name, "Frank Boyd");
    std::strcpy(Player.name, "Frank Boyd");
    od_control.od_before_exit = exit_function;
    EXPECT_EQ(exit_level([] { abort_program("get_card_xy() : encountered bad position"); }), 1);
    EXPECT_EQ(screen().trimmed(1), "Returning to The Lighthouse...");
    EXPECT_NE(dir->read("players.dat").find("Frank Boyd"), std::string::npos);
    const auto lines = dir->log_lines();
    ASSERT_EQ(lines.size(), 2u) << dir->log();
    EXPECT_EQ(lines[0], "get_card_xy() : encountered bad position");
    EXPECT_EQ(lines[1], "Exit: the door ended after an error, errorlevel 1, caller Frank Boyd");
}

// Lines dropped all at once (an outage) make every node save at the same moment: the
// save's retries must wait out the other nodes as they do on a live line, not pass at
// once because the line is gone.
TEST_F(FarewellTest, OnADeadLineTheSaveStillWaitsForAnotherNodesLock) {
    std::strcpy(od_control.user_name, "Frank Boyd");
    std::strcpy(Player.name, "Frank Boyd");
    od_control.od_before_exit = exit_function;
    kit_limits_start(30);
    Data_open_status status;
    const int other_node = lock_data_files(true, &status);
    ASSERT_GE(other_node, 0);
    line().connected = false;
    const int64_t before = clock().now_ms;
    EXPECT_EQ(exit_level([] { od_get_key(true); }), 1);
    unlock_data_files(other_node);
    EXPECT_GE(clock().now_ms - before, DATA_LOCK_DEADLINE_MS);
}

TEST_F(FarewellTest, UnwritablePlayerFileEndsWithOneAndOneLogLine) {
    std::strcpy(od_control.user_name, "Frank Boyd");
    std::strcpy(Player.name, "Frank Boyd");
    od_control.od_before_exit = exit_function;
    // A directory where the player file should be: it cannot be opened for writing.
    std::filesystem::create_directory(dir->file("players.dat"));
    EXPECT_EQ(exit_level([] { od_exit(0, false); }), 1);
    const auto lines = dir->log_lines();
    int messages = 0;
    for (const std::string& l : lines)
        messages += l.rfind("save_player_info() : can't ", 0) == 0;
    EXPECT_EQ(messages, 1) << dir->log();
    EXPECT_NE(lines.back().find("errorlevel 1"), std::string::npos);
}

} // namespace
