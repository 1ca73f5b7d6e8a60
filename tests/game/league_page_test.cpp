// The hall of fame's league page as the caller sees it: after the board's own page, on a
// board in a league only; the league's ten best of this month with their boards and last
// month's three winners, each cell in its place and colour, in ANSI and AVATAR.
#include "scripted_caller.h"

#include "graph.h"
#include "league.h"
#include "log.h"
#include "trevallo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const int DECEMBER = league_month(2026, 12);

void draw_game_screen() {
    cls();
    draw_opening_screen();
    display_prompt_at("Higher or Lower", 2, 22);
}

// A data directory of its own, with a league table in it.
struct LeagueDirectory {
    LeagueDirectory() {
        previous = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "trevallo-league-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        fs::current_path(directory);
        league_settings_reset();
    }
    ~LeagueDirectory() {
        league_settings_reset();
        fs::current_path(previous);
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
    static void join() {
        League.tag = "TEST";
        League.key = "the league's shared key, long enough";
        League.have_address = League.have_coordinator = true;
        League.address = Ftn_address{21, 1, 102, 0};
        League.coordinator = Ftn_address{21, 1, 101, 0};
        League.number = 2;
        League.inbound = "inbound";
        League.outbound = "outbound";
    }
    fs::path previous, directory;
};

League_file_st part(int board, const std::string& board_name, std::vector<League_player_st> players,
                    int month = DECEMBER) {
    League_file_st file;
    file.tag = "TEST";
    file.from = Ftn_address{21, 1, 100 + board, 0};
    file.board = board;
    file.board_name = board_name;
    file.month = month;
    file.seq = 1;
    file.players = std::move(players);
    return file;
}

// Both pages: the screen at the first key (the board's own) and at the second.
std::pair<std::unique_ptr<DecodedScreen>, std::unique_ptr<DecodedScreen>>
show_both_pages(ScreenTest& test) {
    draw_game_screen();
    test.caller.type("  ");
    EXPECT_EQ(run_door([] { display_hall_of_fame(); }), -1);
    return {test.screen_at_key(0), test.screen_at_key(1)};
}

void expect_heading(const DecodedScreen& s, int line, const std::string& title) {
    const int column = 1 + (80 - static_cast<int>(title.size())) / 2;
    EXPECT_EQ(s.trimmed(line), std::string(static_cast<std::size_t>(column - 1), ' ') + title)
        << s.dump();
    EXPECT_EQ(s.cell(line, column).colour, 15);
    EXPECT_EQ(s.trimmed(line + 1), std::string(18, ' ') + std::string(43, '\xC4'));
    EXPECT_EQ(s.cell(line + 1, 19), (ScreenCell{196, 7}));
}

// The name from column 6 in bright red, dots in light grey to column 46, the board from
// column 48 in bright white, and the score from column 69 in bright blue.
void expect_entry(const DecodedScreen& s, int line, const std::string& name,
                  const std::string& board, long score) {
    SCOPED_TRACE("line " + std::to_string(line) + "\n" + s.dump());
    const int name_end = 5 + static_cast<int>(name.size());
    EXPECT_EQ(s.text(line, 1, 5), "     ");
    EXPECT_EQ(s.text(line, 6, name_end), name);
    for (int column = 6; column <= name_end; ++column)
        EXPECT_EQ(s.cell(line, column).colour, 12) << "column " << column;
    EXPECT_EQ(s.cell(line, name_end + 1).ch, ' ');
    for (int column = name_end + 2; column <= 46; ++column)
        EXPECT_EQ(s.cell(line, column), (ScreenCell{'.', 7})) << "column " << column;
    EXPECT_EQ(s.cell(line, 47).ch, ' ');
    EXPECT_EQ(s.text(line, 48, 47 + static_cast<int>(board.size())), board);
    for (int column = 48; column < 48 + static_cast<int>(board.size()); ++column)
        EXPECT_EQ(s.cell(line, column).colour, 15) << "column " << column;
    for (int column = 48 + static_cast<int>(board.size()); column <= 68; ++column)
        EXPECT_EQ(s.cell(line, column).ch, ' ') << "column " << column;
    const std::string digits = std::to_string(score);
    EXPECT_EQ(s.trimmed(line).substr(68), digits);
    for (int column = 69; column < 69 + static_cast<int>(digits.size()); ++column)
        EXPECT_EQ(s.cell(line, column).colour, 9) << "column " << column;
}

class LeaguePage : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Terminals, LeaguePage, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Avatar" : "Ansi"; });

TEST_P(LeaguePage, TheLeaguesTopTenAndLastMonthsWinnersWithTheirBoards) {
    LeagueDirectory dir;
    LeagueDirectory::join();
    League_table_st table;
    std::vector<League_player_st> many;
    for (int i = 0; i < 11; ++i)
        many.push_back({"Player " + std::to_string(i + 1), 100000 - 1000 * i, 1});
    merge_league_part(&table, part(3, "A board whose name is long", many));
    merge_league_part(&table, part(2, "Here", {{std::string(40, 'N'), 99500, 2}}));
    merge_league_part(&table, part(4, "Low", {{"Lowest", -2147483647 - 1, 1}}));
    merge_league_part(
        &table,
        part(2, "Here",
             {{"Winner One", 98765, 9}, {"Runner Up", 5000, 1}, {"Third", 0, 1}, {"Fourth", -1, 1}},
             DECEMBER - 1));
    ASSERT_TRUE(save_league_table(table));

    ScreenTest test(GetParam());
    auto [own, league] = show_both_pages(test);
    const DecodedScreen& s = *league;
    // The banner as on the board's own page.
    for (int line = 1; line <= 3; ++line)
        EXPECT_EQ(s.text(line, 1, 80), own->text(line, 1, 80));
    expect_heading(s, 5, "League: Last Month's Winners");
    expect_entry(s, 7, "Winner One", "Here", 98765);
    expect_entry(s, 8, "Runner Up", "Here", 5000);
    expect_entry(s, 9, "Third", "Here", 0);
    EXPECT_EQ(s.trimmed(10), "");
    expect_heading(s, 11, "League: Top 10 Scores");
    expect_entry(s, 13, "Player 1", "A board whose name i", 100000);
    expect_entry(s, 14, std::string(40, 'N'), "Here", 99500);
    for (int i = 1; i < 9; ++i)
        expect_entry(s, 14 + i, "Player " + std::to_string(i + 1), "A board whose name i",
                     100000 - 1000 * i);
    for (int line = 23; line <= 25; ++line)
        EXPECT_EQ(s.trimmed(line), "") << "line " << line;
    EXPECT_EQ(test.caller.asked.size(), 2u);
    // What the page costs the caller's line: ten entries and three winners.
    const std::size_t bytes = test.caller.asked[1].sent_before - test.caller.asked[0].sent_before;
    std::printf("league page (%s): %zu bytes, %.1f s at 2400 bps\n", GetParam() ? "AVATAR" : "ANSI",
                bytes, static_cast<double>(bytes) / 240.0);
}

TEST_P(LeaguePage, NamesFromOtherBoardsAreShownWithoutTheirControlBytes) {
    LeagueDirectory dir;
    LeagueDirectory::join();
    League_table_st table;
    merge_league_part(&table, part(4, "Evil\x1b[2J", {{"Esc\x1b[2JAway", 7, 1}}));
    ASSERT_TRUE(save_league_table(table));
    ScreenTest test(GetParam());
    auto pages = show_both_pages(test);
    expect_heading(*pages.second, 5, "League: Top 10 Scores");
    expect_entry(*pages.second, 7, "Esc?[2JAway", "Evil?[2J", 7);
    EXPECT_EQ(test.caller.sent.find('\x1b' + std::string("[2JAway")), std::string::npos);
}

// Without League keywords the hall of fame is one page, byte for byte; with them, its
// first page is the same bytes, and the league page follows.
TEST_P(LeaguePage, ABoardInNoLeagueShowsTheHallOfFameAsItWas) {
    LeagueDirectory dir;
    auto run = [](bool in_league) {
        if (in_league)
            LeagueDirectory::join();
        else
            league_settings_reset();
        ScreenTest test(GetParam());
        std::strcpy(High_scorer[0].name, "Some Caller");
        High_scorer[0].high_score = 1234;
        draw_game_screen();
        test.caller.type("  ");
        EXPECT_EQ(run_door([] { display_hall_of_fame(); }), -1);
        kit_flush();
        return std::make_pair(test.caller.sent, test.caller.asked);
    };
    const auto [plain, plain_keys] = run(false);
    const auto [league, league_keys] = run(true);
    ASSERT_EQ(plain_keys.size(), 1u); // one page: the second key is never asked for
    ASSERT_EQ(league_keys.size(), 2u);
    EXPECT_EQ(league.substr(0, league_keys[0].sent_before),
              plain.substr(0, plain_keys[0].sent_before));
    EXPECT_FALSE(fs::exists("league")); // the page reads the table, never writes it
}

// League keywords that are not all there: no League page, and the log says which is
// missing (once a run).
TEST(LeaguePageRefused, IncompleteKeywordsShowOnePageAndSayWhyInTheLog) {
    LeagueDirectory dir;
    ASSERT_TRUE(league_keyword("LEAGUETAG", "TEST"));
    ScreenTest test(false);
    draw_game_screen();
    test.caller.type("  ");
    EXPECT_EQ(run_door([] { display_hall_of_fame(); }), -1);
    EXPECT_EQ(test.caller.asked.size(), 1u);
    kit_log_close();
    std::ifstream in(kit_log_path());
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("League: no League page: LeagueAddress is not set"), std::string::npos)
        << log.str();
}

} // namespace
