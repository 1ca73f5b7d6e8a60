// League files as the door writes and reads them: the signature holds against every
// change and every cut, a signed file that is not as the door writes it is refused, and
// the merge gives one table whatever the order, repetition or loss of files.
#include "league.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string KEY = "a league key of some length";
const int DECEMBER = league_month(2026, 12);

League_file_st part(int board, int64_t seq, std::vector<League_player_st> players,
                    int month = DECEMBER) {
    League_file_st file;
    file.tag = "TEST";
    file.from = Ftn_address{21, 1, 100 + board, 0};
    file.board = board;
    file.board_name = "Board of " + std::to_string(board);
    file.month = month;
    file.seq = seq;
    file.players = std::move(players);
    return file;
}

// A file of the given lines, signed with KEY: for files the key signed that are still not
// as the door writes them.
std::string signed_text(const std::string& body) {
    return body + "hmac " + league_hmac_hex(KEY, body) + "\n";
}

const std::string HEAD = "TREVALLO LEAGUE 1\nleague TEST\nkind part\nfrom 21:1/102\nboard 2\n"
                         "name Two\nmonth 2026-12\nseq 5\n";

// Other boards check the signatures with their own HMAC-SHA256: the door's must be the
// standard one, with keys shorter and longer than SHA-256's block (RFC 4231's cases 2
// and 6), on every system's cryptography.
TEST(LeagueFile, SignatureIsStandardHmacSha256) {
    EXPECT_EQ(league_hmac_hex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(league_hmac_hex(std::string(131, '\xaa'),
                              "Test Using Larger Than Block-Size Key - Hash Key First"),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(LeagueFile, RoundTripsEveryField) {
    League_file_st table;
    table.tag = "FSX";
    table.is_table = true;
    table.from = Ftn_address{21, 4, 101, 2};
    table.board = 7;
    table.board_name = "The Coordinator";
    table.month = DECEMBER;
    table.seq = 1797000001;
    table.boards = {{3, 55, Ftn_address{21, 1, 5, 0}, "Three's"}};
    table.entries = {{DECEMBER - 1, 3, "Zed Zulu", -5, 0},
                     {DECEMBER, 3, std::string("Caf\x82 \xE1"), 2147483647, 32767}};
    League_file_st back;
    std::string why;
    ASSERT_TRUE(decode_league_file(encode_league_file(table, KEY), KEY, &back, &why)) << why;
    EXPECT_EQ(back.tag, "FSX");
    EXPECT_TRUE(back.is_table);
    EXPECT_EQ(back.from, table.from);
    EXPECT_EQ(format_ftn_address(back.from), "21:4/101.2");
    EXPECT_EQ(back.board, 7);
    EXPECT_EQ(back.board_name, "The Coordinator");
    EXPECT_EQ(back.month, DECEMBER);
    EXPECT_EQ(back.seq, 1797000001);
    ASSERT_EQ(back.boards.size(), 1u);
    EXPECT_EQ(back.boards[0].name, "Three's");
    EXPECT_EQ(back.boards[0].seq, 55);
    ASSERT_EQ(back.entries.size(), 2u);
    EXPECT_EQ(back.entries[0].score, -5);
    EXPECT_EQ(back.entries[0].month, DECEMBER - 1);
    EXPECT_EQ(back.entries[1].name, table.entries[1].name);
    EXPECT_EQ(back.entries[1].score, 2147483647);

    League_file_st p = part(2, 9, {{"Alice", 900, 3}, {"Bob", 0, 1}});
    ASSERT_TRUE(decode_league_file(encode_league_file(p, KEY), KEY, &back, &why)) << why;
    EXPECT_FALSE(back.is_table);
    ASSERT_EQ(back.players.size(), 2u);
    EXPECT_EQ(back.players[0].name, "Alice");
    EXPECT_EQ(back.players[0].score, 900);
    EXPECT_EQ(back.players[0].games, 3);
}

// A name with control bytes goes out with '?' in their place: a file never carries them.
TEST(LeagueFile, ControlBytesOfANameNeverGoIntoAFile) {
    League_file_st p = part(2, 9, {{std::string("Eve\x1b[2J\x07\x7f\xff"), 5, 1}});
    p.board_name = "Bad\x1b]0;title\x07";
    const std::string text = encode_league_file(p, KEY);
    for (char c : text)
        EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F &&
                                  static_cast<unsigned char>(c) != 0xFF));
    League_file_st back;
    std::string why;
    ASSERT_TRUE(decode_league_file(text, KEY, &back, &why)) << why;
    EXPECT_EQ(back.players[0].name, "Eve?[2J???");
    EXPECT_EQ(back.board_name, "Bad?]0;title?");
}

// Every single changed byte and every cut is caught by the signature, and the reason
// given carries none of the file's bytes.
TEST(LeagueFile, EveryChangedByteAndEveryCutIsRefused) {
    const std::string text = encode_league_file(part(2, 9, {{"Alice", 900, 3}}), KEY);
    League_file_st back;
    std::string why;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string changed = text;
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        EXPECT_FALSE(decode_league_file(changed, KEY, &back, &why)) << "byte " << i;
        EXPECT_FALSE(decode_league_file(text.substr(0, i), KEY, &back, &why)) << "cut at " << i;
        for (char c : why)
            EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    }
    EXPECT_FALSE(decode_league_file(text, "another league's key", &back, &why));
    EXPECT_NE(why.find("key"), std::string::npos);
    EXPECT_FALSE(decode_league_file(text + "\n", KEY, &back, &why));
    EXPECT_FALSE(decode_league_file(text + text, KEY, &back, &why));
    EXPECT_FALSE(decode_league_file(std::string(LEAGUE_MAX_FILE + 1, 'x'), KEY, &back, &why));
    EXPECT_TRUE(decode_league_file(text, KEY, &back, &why)) << why;
}

// Signed with the league's key and still refused: what a member's broken or hostile door
// might send.
TEST(LeagueFile, SignedFilesThatAreNotAsTheDoorWritesThemAreRefused) {
    struct Case {
        std::string body;
        const char* reason;
    };
    const Case cases[] = {
        {HEAD + "p 10 1 Eve\x1b[2J\n", "control bytes"},
        {HEAD + "p 10 1 Eve\x7f\n", "control bytes"},
        {HEAD + "p 10 1 Eve\xff\n", "control bytes"},
        {HEAD + "p 10 1 Eve\r\n", "control bytes"},
        {HEAD + "p 10 1 " + std::string(41, 'n') + "\n", "player"},
        {HEAD + "p 10 1 \n", "player"},
        {HEAD + "p 2147483648 1 Big\n", "player"},
        {HEAD + "p 10 -1 Neg\n", "player"},
        {HEAD + "p 1x 1 Hex\n", "player"},
        {HEAD + "e 2026-12 2 10 1 Ent\n", "wrong kind"},
        {HEAD + "seq 6\n", "twice"},
        {HEAD + "sysop Me\n", "unknown"},
        {"TREVALLO LEAGUE 2\n" + HEAD.substr(18), "format"},
        {HEAD.substr(0, HEAD.find("month")), "missing"},
        {[] {
             std::string body = HEAD;
             for (int i = 0; i <= LEAGUE_MAX_PLAYERS; ++i)
                 body += "p 1 1 P" + std::to_string(i) + "\n";
             return body;
         }(),
         "more lines"},
    };
    League_file_st back;
    std::string why;
    ASSERT_TRUE(decode_league_file(signed_text(HEAD + "p 10 1 Fine\n"), KEY, &back, &why)) << why;
    for (const Case& c : cases) {
        EXPECT_FALSE(decode_league_file(signed_text(c.body), KEY, &back, &why)) << c.body;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why << " for " << c.body;
    }
}

TEST(LeagueFile, NamesOfLeagueFiles) {
    struct Case {
        const char* name;
        bool candidate;
        bool ok;
    };
    const Case cases[] = {
        {"test-b002-1797000001.tlg", true, true},
        {"TEST-B002-1797000001.TLG", true, true},   // a mailer that writes capitals
        {"test-t012-1797000001.tlg.1", true, true}, // binkd's name for a second copy
        {"test-b002-1797000001.tlg.12", true, true},
        {"test-b002-1797000001.tlg.x", true, false},
        {"test-b002-1797000001.tlg.", true, false},
        {"te\x1b[2Jst-b002-1.tlg", true, false},
        {"test b002-1.tlg", true, false},
        {"test-b0002-1.tlg", true, false},
        {"toolongtag-b002-1.tlg", true, false},
        {"test-x002-1.tlg", true, false},
        {".test-b002-1.tlg.tmp", false, false}, // being written beside
        {"00010002.pkt", false, false},         // the mailer's own
        {"a1b2c3d4.tic", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(league_file_name_candidate(c.name), c.candidate) << c.name;
        EXPECT_EQ(league_file_name_ok(c.name), c.ok) << c.name;
    }
}

TEST(LeagueFile, FtnAddresses) {
    struct Case {
        const char* text;
        bool ok;
        const char* shown;
    };
    const Case cases[] = {
        {"21:1/100", true, "21:1/100"},
        {"21:1/100.0", true, "21:1/100"},
        {"1:2/3.4@fidonet", true, "1:2/3.4"},
        {"21:1", false, ""},
        {"21/1:100", false, ""},
        {"0:1/1", false, ""},
        {"21:1/99999", false, ""},
        {"21:1/1 ", false, ""},
        {"21:-1/1", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        Ftn_address address;
        EXPECT_EQ(parse_ftn_address(c.text, &address), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(format_ftn_address(address), c.shown);
        }
    }
}

// Three boards, each sending its whole month so far three times, the scores growing
// (a player's best never falls within a month): every order, with repeats and with any
// one file but a board's last lost, gives the one table.
TEST(LeagueMerge, AnyOrderRepetitionOrLossGivesTheSameTable) {
    std::vector<League_file_st> files = {
        part(1, 10, {{"Ann", 100, 1}}),
        part(1, 11, {{"Ann", 300, 2}, {"Al", 50, 1}}),
        part(1, 12, {{"Ann", 300, 4}, {"Al", 80, 2}}),
        part(2, 20, {{"Ben", 200, 1}}),
        part(2, 21, {{"Ben", 250, 3}, {"Ann", 90, 1}}), // another board's Ann
        part(3, 30, {{"Cy", 500, 1}}),
        part(3, 31, {{"Cy", 500, 2}}),
        part(3, 29, {{"Cy", 10, 1}}, DECEMBER - 1), // last month's
    };
    files[6].board_name = "Board three, renamed";
    League_table_st expected;
    for (const League_file_st& f : files)
        merge_league_part(&expected, f);
    ASSERT_EQ(expected.entries.size(), 6u);
    EXPECT_EQ(league_board_name(expected, 3), "Board three, renamed");
    const std::string expected_text = encode_stored_league_table(expected);

    std::vector<int> order(files.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    long orders = 0;
    do {
        League_table_st table;
        for (int i : order)
            merge_league_part(&table, files[static_cast<std::size_t>(i)]);
        // and every file once more, backwards
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            EXPECT_FALSE(merge_league_part(&table, files[static_cast<std::size_t>(*it)]));
        ASSERT_EQ(encode_stored_league_table(table), expected_text);
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 40320);

    // A lost file that is not a board's last: the next one carries the month.
    for (std::size_t lost : {0u, 1u, 3u, 5u}) {
        League_table_st table;
        for (std::size_t i = files.size(); i-- > 0;)
            if (i != lost)
                merge_league_part(&table, files[i]);
        EXPECT_EQ(encode_stored_league_table(table), expected_text) << "lost file " << lost;
    }

    // Tables that the coordinator sent, applied on a member in any order, are the same
    // as the last of them alone.
    League_file_st early, late;
    early.boards = late.boards = {};
    for (const auto& [number, board] : expected.boards)
        late.boards.push_back(board);
    late.entries = league_top(expected, DECEMBER, LEAGUE_TABLE_ROWS);
    League_table_st partial;
    merge_league_part(&partial, files[0]);
    merge_league_part(&partial, files[3]);
    for (const auto& [number, board] : partial.boards)
        early.boards.push_back(board);
    early.entries = league_top(partial, DECEMBER, LEAGUE_TABLE_ROWS);
    League_table_st a, b, c;
    merge_league_table(&a, early);
    merge_league_table(&a, late);
    merge_league_table(&b, late);
    merge_league_table(&b, early);
    merge_league_table(&c, late);
    EXPECT_EQ(encode_stored_league_table(a), encode_stored_league_table(c));
    EXPECT_EQ(encode_stored_league_table(b), encode_stored_league_table(c));
}

TEST(LeagueMerge, TheTopOfAMonthIsOrderedByScoreThenBoardThenName) {
    League_table_st table;
    merge_league_part(&table, part(2, 1, {{"Bo", 100, 1}, {"Al", 100, 1}, {"X", 900, 1}}));
    merge_league_part(&table, part(1, 1, {{"Zed", 100, 1}, {"Top", 200, 1}}));
    const std::vector<League_entry_st> top = league_top(table, DECEMBER, 3);
    ASSERT_EQ(top.size(), 3u); // "X" has one character: an empty slot, as in the hall of fame
    EXPECT_EQ(top[0].name, "Top");
    EXPECT_EQ(top[1].name, "Zed");
    EXPECT_EQ(top[2].name, "Al");
    EXPECT_TRUE(league_top(table, DECEMBER - 1, 10).empty());
}

// The stored table is read back line for line; a line that is not as the door writes it
// (another user may have written into the folder) is left out.
TEST(LeagueMerge, TheStoredTableReadsBackAndSkipsForeignLines) {
    League_table_st table;
    merge_league_part(&table, part(1, 5, {{"Ann", 300, 2}, {"Al", -50, 1}}));
    const std::string text = encode_stored_league_table(table);
    League_table_st back;
    decode_stored_league_table(text, &back);
    EXPECT_EQ(encode_stored_league_table(back), text);
    decode_stored_league_table(text + "e 2026-12 1 5 1 Evil\x1b[2J\n" + "e 2026-13 1 5 1 Month\n" +
                                   "e 2026-12 1000 5 1 Board\n" +
                                   "b 1 99 21:1/101 A name far longer than the forty that a " +
                                   "name has\n",
                               &back);
    EXPECT_EQ(encode_stored_league_table(back), text);
    decode_stored_league_table("not a table\n" + text, &back);
    EXPECT_TRUE(back.entries.empty());
}

} // namespace
