// Sending and receiving in a data directory, with the mailer's inbound and fileboxes (or
// a BSO outbound) beside it: every fault a real network brings is rejected with a line in
// the log and leaves the table as it was; good files are applied whatever their order.
#include "league.h"

#include "records_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string KEY = "the league's shared key, long enough";
const int DECEMBER = league_month(2026, 12);

League_file_st part(int board, int64_t seq, std::vector<League_player_st> players,
                    int month = DECEMBER) {
    League_file_st file;
    file.tag = "TEST";
    file.from = Ftn_address{21, 1, 100 + board, 0};
    file.board = board;
    file.board_name = "Board " + std::to_string(board);
    file.month = month;
    file.seq = seq;
    file.players = std::move(players);
    return file;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_all(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The log has no control byte but its line ends.
void expect_clean_log(const std::string& log) {
    for (char c : log)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << log;
}

class League_boards : public DoorDirectory {
  protected:
    void SetUp() override {
        DoorDirectory::SetUp();
        session.clock.wall = {2026, 12, 22, 10, 30, 0, 0};
        fs::create_directories("inbound");
        fs::create_directories("box2");
        fs::create_directories("box3");
        be_coordinator();
    }
    void TearDown() override {
        league_settings_reset();
        DoorDirectory::TearDown();
    }

    static void common() {
        league_settings_reset();
        League.tag = "TEST";
        League.key = KEY;
        League.inbound = "inbound";
        League.have_coordinator = true;
        League.coordinator = Ftn_address{21, 1, 101, 0};
        League.have_address = true;
    }
    static void be_coordinator() {
        common();
        League.address = League.coordinator;
        League.number = 1;
        League.members = {{2, Ftn_address{21, 1, 102, 0}, "box2"},
                          {3, Ftn_address{21, 1, 103, 0}, "box3"}};
    }
    static void be_member() {
        common();
        League.address = Ftn_address{21, 1, 102, 0};
        League.number = 2;
        League.outbound = "box1";
        fs::create_directories("box1");
    }

    static void arrive(const std::string& name, const std::string& text) {
        write_all(fs::path("inbound") / name, text);
    }
    static std::string table_text() { return read_all(LEAGUE_TABLE_FILE); }
};

// The fault table: one inbound holding a good part, its second copy under binkd's name,
// and every way a file can be wrong. Only the good part changes the table; each other
// file goes to league/rejected with a line in the log that says why and shows none of
// the file's control bytes; the mailer's own files stay where they are.
TEST_F(League_boards, EveryFaultIsRejectedWithALogLineAndTheTableUnchanged) {
    const std::string good = encode_league_file(part(2, 7, {{"Alice", 900, 3}}), KEY);
    League_file_st other_league = part(2, 8, {{"Mallory", 99999, 1}});
    other_league.tag = "OTHER";
    League_file_st table = part(2, 9, {});
    table.is_table = true;
    League_file_st impostor = part(3, 10, {{"Mallory", 99999, 1}});
    impostor.from = Ftn_address{21, 1, 102, 0};
    const std::string signed_garbage = [] {
        const std::string body = "TREVALLO LEAGUE 1\nleague TEST\nkind part\nfrom 21:1/102\n"
                                 "board 2\nname Two\nmonth 2026-12\nseq 11\np 5 1 Eve\x1b[2J\n";
        return body + "hmac " + league_hmac_hex(KEY, body) + "\n";
    }();
    struct Case {
        std::string name;
        std::string text;
        const char* reason; // nullptr: applied
    };
    const std::vector<Case> cases = {
        {"test-b002-0007.tlg", good, nullptr},
        {"test-b002-0007.tlg.1", good, nullptr},
        {"test-b002-0001.tlg",
         encode_league_file(part(2, 1, {{"Mallory", 99999, 1}}), "somebody else's key here"),
         "key"},
        {"test-b009-0002.tlg", encode_league_file(part(9, 2, {{"Mallory", 99999, 1}}), KEY),
         "not a member"},
        {"test-b003-0003.tlg", encode_league_file(impostor, KEY), "but that board is"},
        {"test-b002-0004.tlg", std::string(LEAGUE_MAX_FILE + 1, 'x'), "larger"},
        {"te\x1b[2Jst-b002-5.tlg", good, "not a league file's name"},
        {"test-b002-0006.tlg", good.substr(0, good.size() / 2), "cut short"},
        {"test-b002-0012.tlg",
         encode_league_file(part(2, 12, {{"Mallory", 99999, 1}}, DECEMBER - 1), KEY), "too late"},
        {"test-b002-0013.tlg",
         encode_league_file(part(2, 13, {{"Mallory", 99999, 1}}, DECEMBER + 1), KEY), "not begun"},
        {"test-b002-0008.tlg", encode_league_file(other_league, KEY), "of the league OTHER"},
        {"test-t002-0009.tlg", encode_league_file(table, KEY), "league table"},
        {"test-b002-0011.tlg", signed_garbage, "control bytes"},
    };
    for (const Case& c : cases)
        arrive(c.name, c.text);
    ASSERT_EQ(symlink("/etc/passwd", "inbound/test-b002-0014.tlg"), 0);
    ASSERT_EQ(mkfifo("inbound/test-b002-0015.tlg", 0600), 0); // must not hold the door
    arrive("00010002.pkt", "the mailer's packet");
    arrive(".test-b002-0016.tlg.tmp", "being written");

    EXPECT_EQ(league_receive(), 0);

    EXPECT_EQ(names_in("inbound"),
              (std::vector<std::string>{".test-b002-0016.tlg.tmp", "00010002.pkt"}));
    EXPECT_EQ(names_in("league/processed"),
              (std::vector<std::string>{"test-b002-0007.tlg", "test-b002-0007.tlg.1"}));
    EXPECT_EQ(names_in("league/rejected").size(), cases.size() - 2 + 2);
    EXPECT_TRUE(fs::exists("league/rejected/te__2Jst-b002-5.tlg"));
    EXPECT_TRUE(fs::is_symlink("league/rejected/test-b002-0014.tlg"));

    League_table_st expected;
    merge_league_part(&expected, part(2, 7, {{"Alice", 900, 3}}));
    EXPECT_EQ(table_text(), encode_stored_league_table(expected));

    const std::string log = log_text();
    expect_clean_log(log);
    for (const Case& c : cases) {
        if (c.reason == nullptr)
            continue;
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.reason << "\n" << log;
    }
    EXPECT_NE(log.find("test-b002-0014.tlg rejected: a link"), std::string::npos) << log;
    EXPECT_NE(log.find("test-b002-0015.tlg rejected: not a regular file"), std::string::npos);
    EXPECT_NE(log.find("te?[2Jst-b002-5.tlg rejected"), std::string::npos) << log;
    EXPECT_NE(log.find("test-b002-0007.tlg.1 applied: the part of board 2 (Board 2) for "
                       "2026-12, seq 7, 1 players, nothing new"),
              std::string::npos)
        << log;

    // The table went back to both members, and a member reads it.
    for (const char* box : {"box2", "box3"}) {
        const std::vector<std::string> sent = names_in(box);
        ASSERT_EQ(sent.size(), 1u) << box;
        EXPECT_TRUE(league_file_name_ok(sent[0]));
        League_file_st back;
        std::string why;
        ASSERT_TRUE(decode_league_file(read_all(fs::path(box) / sent[0]), KEY, &back, &why));
        EXPECT_TRUE(back.is_table);
        ASSERT_EQ(back.entries.size(), 1u);
        EXPECT_EQ(back.entries[0].name, "Alice");
    }
}

// Last month's parts are taken until the cut-off day, then set aside.
TEST_F(League_boards, LastMonthsPartsAreTakenUntilTheCutOff) {
    League.cutoff_days = 3;
    for (int day : {3, 4}) {
        session.clock.wall.day = day;
        const int64_t seq = day;
        arrive("test-b002-000" + std::to_string(day) + ".tlg",
               encode_league_file(part(2, seq, {{"Late", 100 + day, 1}}, DECEMBER - 1), KEY));
        EXPECT_EQ(league_receive(), 0);
    }
    League_table_st table;
    load_league_table(&table);
    const std::vector<League_entry_st> last = league_top(table, DECEMBER - 1, 3);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].score, 103);
    EXPECT_EQ(names_in("league/rejected"), (std::vector<std::string>{"test-b002-0004.tlg"}));
}

// Four parts of two boards arriving in each of their 24 orders, all at once or one run
// each, give the one table.
TEST_F(League_boards, PartsInAnyOrderGiveTheSameTable) {
    const std::vector<std::string> files = {
        encode_league_file(part(2, 1, {{"Ann", 100, 1}}), KEY),
        encode_league_file(part(2, 2, {{"Ann", 400, 2}, {"Abe", 20, 1}}), KEY),
        encode_league_file(part(3, 1, {{"Ben", 300, 1}}), KEY),
        encode_league_file(part(3, 2, {{"Ben", 300, 2}, {"Ann", 50, 1}}), KEY),
    };
    std::string expected;
    std::vector<int> order = {0, 1, 2, 3};
    int runs = 0;
    do {
        for (bool one_by_one : {false, true}) {
            fs::remove_all("league");
            for (std::size_t k = 0; k < order.size(); ++k) {
                // Names sort in the order of arrival.
                arrive("test-b002-" + std::to_string(k) + ".tlg",
                       files[static_cast<std::size_t>(order[k])]);
                if (one_by_one) {
                    ASSERT_EQ(league_receive(), 0);
                }
            }
            ASSERT_EQ(league_receive(), 0);
            if (expected.empty())
                expected = table_text();
            ASSERT_EQ(table_text(), expected) << "run " << runs;
            ++runs;
        }
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_NE(expected.find("e 2026-12 2 400 2 Ann"), std::string::npos) << expected;
    EXPECT_NE(expected.find("e 2026-12 3 50 1 Ann"), std::string::npos);
    EXPECT_EQ(runs, 48);
}

// A member whose filebox is not there gets the newest table once it is, not every table
// written meanwhile.
TEST_F(League_boards, TablesWaitingForAMemberAreReplacedByTheNewest) {
    fs::remove("box2");
    for (int seq = 1; seq <= 3; ++seq) {
        arrive("test-b003-000" + std::to_string(seq) + ".tlg",
               encode_league_file(part(3, seq, {{"Ben", 100 * seq, seq}}), KEY));
        session.clock.advance(1000);
        EXPECT_EQ(league_receive(), 0);
    }
    const std::vector<std::string> waiting = names_in("league/out");
    ASSERT_EQ(waiting.size(), 1u);
    fs::create_directories("box2");
    EXPECT_EQ(league_receive(), 0);
    EXPECT_TRUE(names_in("league/out").empty());
    EXPECT_EQ(names_in("box2"), waiting);
    EXPECT_EQ(names_in("box3").size(), 3u); // handed over as they came
    League_file_st table;
    std::string why;
    ASSERT_TRUE(decode_league_file(read_all(fs::path("box2") / waiting[0]), KEY, &table, &why));
    ASSERT_EQ(table.entries.size(), 1u);
    EXPECT_EQ(table.entries[0].score, 300);
}

// A member takes tables from the coordinator only, and keeps the best it has seen.
TEST_F(League_boards, AMemberTakesTablesFromTheCoordinatorOnly) {
    be_member();
    League_file_st table = part(1, 50, {});
    table.is_table = true;
    table.from = League.coordinator;
    table.boards = {{1, 50, League.coordinator, "Coord"}, {3, 4, {21, 1, 103, 0}, "Three"}};
    table.entries = {{DECEMBER, 3, "Ben", 300, 2},
                     {DECEMBER - 1, 1, "Old", 70, 1},
                     {DECEMBER - 5, 1, "Ancient", 9, 1}};
    League_file_st older = table;
    older.seq = 49;
    older.entries = {{DECEMBER, 3, "Ben", 200, 1}};
    League_file_st forged = table;
    forged.from = Ftn_address{21, 1, 103, 0};
    forged.entries = {{DECEMBER, 3, "Mallory", 99999, 1}};
    arrive("test-t002-0050.tlg", encode_league_file(table, KEY));
    arrive("test-t002-0049.tlg", encode_league_file(older, KEY));
    arrive("test-t002-0051.tlg", encode_league_file(forged, KEY));
    arrive("test-b003-0001.tlg", encode_league_file(part(3, 1, {{"Mallory", 9, 1}}), KEY));
    EXPECT_EQ(league_receive(), 0);

    League_table_st stored;
    load_league_table(&stored);
    const std::vector<League_entry_st> top = league_top(stored, DECEMBER, 10);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].name, "Ben");
    EXPECT_EQ(top[0].score, 300);
    EXPECT_EQ(league_board_name(stored, 3), "Three");
    EXPECT_EQ(league_top(stored, DECEMBER - 1, 3).size(), 1u);
    EXPECT_TRUE(league_top(stored, DECEMBER - 5, 3).empty());
    const std::string log = log_text();
    EXPECT_NE(log.find("not from the coordinator"), std::string::npos) << log;
    EXPECT_NE(log.find("this board is not the league's coordinator"), std::string::npos);
    EXPECT_TRUE(names_in("box1").empty()); // a member sends no table
}

// A member's part: the month's players of players.dat, best first, with the names as
// the door shows them, under a new name every time; a filebox that is not there yet
// gets the file on the next run.
TEST_F(League_boards, SendWritesTheMonthsPartAndHandsItOverWhenTheFileboxIsThere) {
    be_member();
    fs::remove("box1");
    auto record = [](const char* name, int32_t score, int16_t games, int month, int day) {
        File_st r{};
        std::strncpy(r.name, name, sizeof r.name - 1);
        r.high_score = score;
        r.total_games = games;
        r.last_date = {2026, static_cast<int8_t>(day), static_cast<int8_t>(month)};
        return record_bytes(r);
    };
    write_file(PLAYER_FILE, record("Alice", 900, 3, 12, 20) +
                                record("Bob\x1b[2J", 1200, 5, 12, 21) +
                                record("X", 5000, 1, 12, 21) + record("Nov", 10, 1, 11, 30) +
                                record("Never", 0, 0, 0, 0));
    EXPECT_EQ(league_send(), 0);
    EXPECT_TRUE(names_in("box1").empty());
    EXPECT_EQ(names_in("league/out").size(), 2u); // this month's and last month's
    EXPECT_NE(log_text().find("waits"), std::string::npos);

    fs::create_directories("box1");
    session.clock.advance(1000);
    EXPECT_EQ(league_send(), 0);
    EXPECT_TRUE(names_in("league/out").empty());
    const std::vector<std::string> sent = names_in("box1");
    ASSERT_EQ(sent.size(), 4u);
    std::vector<League_file_st> decoded;
    for (const std::string& name : sent) {
        EXPECT_TRUE(league_file_name_ok(name)) << name;
        League_file_st file;
        std::string why;
        ASSERT_TRUE(decode_league_file(read_all(fs::path("box1") / name), KEY, &file, &why));
        decoded.push_back(file);
    }
    const League_file_st& december = decoded.back();
    EXPECT_EQ(december.month, DECEMBER);
    EXPECT_EQ(december.board, 2);
    ASSERT_EQ(december.players.size(), 2u);
    EXPECT_EQ(december.players[0].name, "Bob?[2J");
    EXPECT_EQ(december.players[0].score, 1200);
    EXPECT_EQ(december.players[0].games, 5);
    EXPECT_EQ(december.players[1].name, "Alice");
    EXPECT_EQ(decoded[decoded.size() - 2].month, DECEMBER - 1);
    for (std::size_t i = 1; i < decoded.size(); ++i)
        EXPECT_GT(decoded[i].seq, decoded[i - 1].seq);
    EXPECT_FALSE(fs::exists(LEAGUE_TABLE_FILE)); // a member's table is the coordinator's
}

// A BSO outbound: the file is sent from league/sent through a "^path" line in the node's
// flow file; while the mailer holds the node's .bsy nothing is touched and the file waits.
TEST_F(League_boards, ABsoOutboundGetsAFlowLineOnlyWhileTheNodeIsFree) {
    be_member();
    League.outbound_kind = LEAGUE_BSO;
    League.outbound = "outbound";
    League.coordinator = Ftn_address{2, 5, 6, 7}; // another zone, a point
    fs::create_directories("outbound.002/00050006.pnt");
    write_all("outbound.002/00050006.pnt/00000007.bsy", "the mailer");
    EXPECT_EQ(league_send(), 0);
    EXPECT_FALSE(fs::exists("outbound.002/00050006.pnt/00000007.flo"));
    EXPECT_EQ(names_in("league/out").size(), 1u);
    EXPECT_NE(log_text().find("is busy"), std::string::npos);

    fs::remove("outbound.002/00050006.pnt/00000007.bsy");
    session.clock.advance(1000);
    EXPECT_EQ(league_send(), 0);
    EXPECT_TRUE(names_in("league/out").empty());
    EXPECT_FALSE(fs::exists("outbound.002/00050006.pnt/00000007.bsy"));
    const std::string flow = read_all("outbound.002/00050006.pnt/00000007.flo");
    const std::vector<std::string> sent = names_in("league/sent");
    ASSERT_EQ(sent.size(), 2u);
    const std::string dir = fs::canonical("league/sent").string();
    EXPECT_EQ(flow, "^" + dir + "/" + sent[0] + "\n^" + dir + "/" + sent[1] + "\n");
}

} // namespace
