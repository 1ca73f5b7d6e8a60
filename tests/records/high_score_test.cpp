// Recording a finished game, this month's table in memory and on disk.
#include "files.h"
#include "init.h"
#include "records_fixture.h"
#include "trevallo.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using HighScores = DoorDirectory;

// A table record cut down to the two fields the tests compare. The defaulted equality lets whole
// tables be compared as vectors, order included.
struct Entry {
    std::string name;
    int32_t score;
    bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints a failed comparison as names and
// scores instead of raw bytes, so it has to stay in the namespace of Entry.
std::ostream& operator<<(std::ostream& out, const Entry& entry) {
    return out << entry.name << ' ' << entry.score;
}

// Replaces the table in memory. A list shorter than the table leaves blank records at the end, and
// entries beyond HIGH_SCORERS are dropped.
void set_table(const std::vector<Entry>& entries) {
    // Every record is blanked first, so that neither a name nor a counter from an earlier table
    // survives behind a shorter list.
    for (File_st& entry : High_scorer)
        entry = File_st{};
    for (std::size_t i = 0; i < entries.size() && i < HIGH_SCORERS; ++i) {
        // strncpy pads a short name with zeros but adds no terminator to one of 40 bytes or more,
        // so names given here must stay shorter than that.
        std::strncpy(High_scorer[i].name, entries[i].name.c_str(), 40);
        High_scorer[i].high_score = entries[i].score;
        High_scorer[i].current_score = entries[i].score;
    }
}

// Takes only the name and high_score of each record. A difference in current_score or the game
// counters does not show in a comparison of this result; bytes_of_table is the stricter view.
std::vector<Entry> table() {
    std::vector<Entry> out;
    for (const File_st& entry : High_scorer)
        out.push_back({entry.name, entry.high_score});
    return out;
}

// The same view as table(), taken from the bytes of a file, so that memory and disk can be checked
// against one expected list.
std::vector<Entry> table_in(const std::string& bytes) {
    std::vector<Entry> out;
    // A record takes 61 bytes, so 610 bytes give indexes 0 to 9 and an empty string gives no
    // entries. A torn tail would also get an index (223 bytes reach index 3), so callers pass
    // whole records.
    for (std::size_t i = 0; i * 61 < bytes.size(); ++i) {
        const File_st entry = record_of(bytes, i);
        out.push_back({entry.name, entry.high_score});
    }
    return out;
}

// Serialises the table in memory record by record for a byte comparison with the saved file, which
// covers the fields that Entry leaves out. The tests take it before saving, so it shows what was
// held at that moment.
std::string bytes_of_table() {
    std::string out;
    for (const File_st& entry : High_scorer)
        out += record_bytes(entry);
    return out;
}

// A full table in strictly falling order without ties. Its lowest score, 100, is the bar a
// newcomer has to beat, and the expected positions below are counted from these values.
const std::vector<Entry> ten = {{"A", 500}, {"B", 400}, {"C", 350}, {"D", 300}, {"E", 250},
                                {"F", 200}, {"G", 150}, {"H", 120}, {"I", 110}, {"J", 100}};

// Runs one finished game through update_stats. Only the name is replaced in Player: its scores and
// counters carry over, so successive calls act as several games by one caller in one run.
void play_game(const char* caller, int32_t score) {
    std::memset(Player.name, 0, sizeof Player.name);
    std::strncpy(Player.name, caller, 40);
    Current_score = score;
    // update_stats records nothing unless this is set, and it leaves it set afterwards, so the
    // helper clears it below to keep a later direct call from counting the game again.
    Game_completed = 1;
    update_stats();
    Game_completed = 0;
}

// ---------------------------------------------------------------- recording a game

TEST_F(HighScores, GameRecordedInTheCallersRecord) {
    Player.high_score = 300;
    Player.today_games = 2;
    Player.total_games = 7;
    Player.current_score = 55;
    set_table(ten);
    // 250 is under the stored 300, so only current_score (55 to 250) and the two counters (2 to 3,
    // 7 to 8) move.
    play_game("Zoe", 250);
    EXPECT_EQ(Player.high_score, 300); // not better: kept
    EXPECT_EQ(Player.current_score, 250);
    EXPECT_EQ(Player.today_games, 3);
    EXPECT_EQ(Player.total_games, 8);
    // One point above the stored best is enough to replace it.
    play_game("Zoe", 301);
    EXPECT_EQ(Player.high_score, 301);
}

TEST_F(HighScores, NothingRecordedWithoutAFinishedGame) {
    set_table(ten);
    Player.total_games = 4;
    // This score would top the table and the caller's own best, so if the flag were ignored, each
    // check below would fail.
    Current_score = 9999;
    Game_completed = 0;
    update_stats();
    EXPECT_EQ(Player.total_games, 4);
    EXPECT_EQ(Player.high_score, 0);
    EXPECT_EQ(Player_has_high_score, 0);
    EXPECT_EQ(table(), ten);
}

TEST_F(HighScores, DamagedCountersNeitherWrapNorStop) {
    struct Case {
        int16_t before;
        int16_t after;
    };
    // The counters are 16 bits wide: 32767 is their highest value and stays there instead of
    // wrapping to -32768. Negative counts are not reset but go on upwards by one, as -5 to -4.
    for (const Case c :
         {Case{32767, 32767}, Case{32766, 32767}, Case{-5, -4}, Case{-32768, -32767}}) {
        Player.today_games = c.before;
        Player.total_games = c.before;
        play_game("Zoe", 1);
        EXPECT_EQ(Player.today_games, c.after) << c.before;
        EXPECT_EQ(Player.total_games, c.after) << c.before;
    }
}

TEST_F(HighScores, GameStillRecordedWhenTheDoorEndsInTheBonusRound) {
    // The exit hook's call: the game has ended, the bonus round was running.
    set_table(ten);
    Current_score = 420;
    Game_completed = 1;
    // Called directly because play_game clears Game_completed itself, which would hide what the
    // next line checks. The score of 420 belongs between A with 500 and B with 400, hence the
    // raised flag at the end.
    update_stats();
    EXPECT_EQ(Game_completed, 1); // cleared by the main game, not here
    EXPECT_EQ(Player.total_games, 1);
    EXPECT_EQ(Player.current_score, 420);
    EXPECT_EQ(Player_has_high_score, 1);
}

struct QualifyCase {
    const char* what;
    std::vector<Entry> start;
    int32_t score;
    // Kept apart from the expected table because a game can qualify and change nothing: 150 beats
    // the last entry's 100, but the caller's own entry already holds 300.
    bool qualifies;
    std::vector<Entry> after;
};

// Joins the directory fixture to the parameter interface. Each case runs on a fresh fixture
// object, so no flag or counter has to be undone between cases.
class Qualify : public HighScores, public ::testing::WithParamInterface<QualifyCase> {};

// The caller is Zoe in each case. Comparing the whole table checks the order and who dropped out,
// as well as the new score.
TEST_P(Qualify, EntersOrRaisesTheTableAsItShould) {
    const QualifyCase& c = GetParam();
    set_table(c.start);
    play_game("Zoe", c.score);
    EXPECT_EQ(Player_has_high_score, c.qualifies ? 1 : 0);
    EXPECT_EQ(table(), c.after);
}

// Takes the table by value, so the shared list stays unchanged and calls can be nested to replace
// several entries. The index is not checked and must be below the size of the list.
std::vector<Entry> with(std::vector<Entry> entries, std::size_t index, Entry entry) {
    entries[index] = entry;
    return entries;
}

// The last entry must be beaten outright: against 100, a game of 100 fails and 101 takes the place
// of J. A caller already listed, in whatever letter case, gets no second entry: ZOE goes from 300
// to 450, moves above B, and J stays. With ties, 300 replaces J and sorting swaps B and C. The
// expected lists pin that exact order, so another sorting method, even a stable one, would fail
// here.
INSTANTIATE_TEST_SUITE_P(
    HighScores, Qualify,
    ::testing::Values(
        QualifyCase{"equal to entry 9 does not qualify", ten, 100, false, ten},
        QualifyCase{"one more does",
                    ten,
                    101,
                    true,
                    {{"A", 500},
                     {"B", 400},
                     {"C", 350},
                     {"D", 300},
                     {"E", 250},
                     {"F", 200},
                     {"G", 150},
                     {"H", 120},
                     {"I", 110},
                     {"Zoe", 101}}},
        QualifyCase{"first game of the month goes to the top", std::vector<Entry>(10, Entry{"", 0}),
                    5, true, with(std::vector<Entry>(10, Entry{"", 0}), 0, {"Zoe", 5})},
        QualifyCase{"a game of 0 on an empty table does not qualify",
                    std::vector<Entry>(10, Entry{"", 0}), 0, false,
                    std::vector<Entry>(10, Entry{"", 0})},
        QualifyCase{"in the table already, no higher than entry 9", with(ten, 3, {"ZOE", 300}), 100,
                    false, with(ten, 3, {"ZOE", 300})},
        QualifyCase{"in the table already, above entry 9 but below its own entry",
                    with(ten, 3, {"ZOE", 300}), 150, true, with(ten, 3, {"ZOE", 300})},
        QualifyCase{"in the table already and better: raised and moved up",
                    with(ten, 3, {"ZOE", 300}),
                    450,
                    true,
                    {{"A", 500},
                     {"ZOE", 450},
                     {"B", 400},
                     {"C", 350},
                     {"E", 250},
                     {"F", 200},
                     {"G", 150},
                     {"H", 120},
                     {"I", 110},
                     {"J", 100}}},
        QualifyCase{"a negative score never qualifies over an empty entry",
                    std::vector<Entry>(10, Entry{"", 0}), -40, false,
                    std::vector<Entry>(10, Entry{"", 0})},
        QualifyCase{"ties: B and C change places and the newcomer follows both",
                    {{"A", 500},
                     {"B", 300},
                     {"C", 300},
                     {"D", 200},
                     {"E", 200},
                     {"F", 150},
                     {"G", 120},
                     {"H", 110},
                     {"I", 105},
                     {"J", 100}},
                    300,
                    true,
                    {{"A", 500},
                     {"C", 300},
                     {"B", 300},
                     {"Zoe", 300},
                     {"D", 200},
                     {"E", 200},
                     {"F", 150},
                     {"G", 120},
                     {"H", 110},
                     {"I", 105}}}),
    [](const ::testing::TestParamInfo<QualifyCase>& info) { return std::to_string(info.index); });

TEST_F(HighScores, PlacedEntryIsTheWholeRecordWithTheGameAsItsScore) {
    set_table(ten);
    // Kept in the caller's record but not copied as the table score: the entry must show the 205
    // of this game.
    Player.high_score = 9000; // an older, better game of the month
    Player.total_games = 3;
    play_game("Zoe", 205);
    // 205 falls between E with 250 and F with 200, which is index 5. Its total_games is 4, not 3,
    // because the game is counted before the record is copied into the table.
    const File_st& entry = High_scorer[5];
    EXPECT_STREQ(entry.name, "Zoe");
    EXPECT_EQ(entry.high_score, 205);
    EXPECT_EQ(entry.current_score, 205);
    EXPECT_EQ(entry.total_games, 4);
}

TEST_F(HighScores, OnlyTheFirstMatchingEntryIsRaised) {
    // Two entries match the caller when letter case is ignored. The game of 260 lifts the first
    // from 200 to index 4, above E with 250, and the other keeps its 110.
    set_table(with(with(ten, 5, {"zoe", 200}), 8, {"Zoe", 110}));
    play_game("ZOE", 260);
    int raised = 0;
    for (const File_st& entry : High_scorer)
        if (names_match(entry.name, "zoe"))
            raised += entry.high_score == 260;
    // Counting the raised entries catches both failures: 0 if no match was found, 2 if the search
    // went on after the first.
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(High_scorer[4].high_score, 260);
    // The entry keeps the spelling it had in the table, although the caller played as ZOE.
    EXPECT_STREQ(High_scorer[4].name, "zoe");
}

// ---------------------------------------------------------------- on disk

TEST_F(HighScores, ShortFilesLoadAsFarAsWholeRecordsGo) {
    const std::string three = table_bytes({{"A", 30}, {"B", 20}, {"C", 10}});
    // Three whole records make 183 bytes, and the fourth is cut after 40 of its 61. The torn one
    // must be left out entirely, not loaded with a partly filled name or score.
    write_file("hiscor.dat", three + record_bytes("Torn", 5).substr(0, 40));
    write_file("hiscor.lst", table_bytes({{"Won", 90}, {"Second", 80}}));
    High_scorer[5].high_score = 77; // left over: cleared by the load
    get_high_score_info();
    EXPECT_EQ(table(), (std::vector<Entry>{{"A", 30},
                                           {"B", 20},
                                           {"C", 10},
                                           {"", 0},
                                           {"", 0},
                                           {"", 0},
                                           {"", 0},
                                           {"", 0},
                                           {"", 0},
                                           {"", 0}}));
    EXPECT_STREQ(Last_month_high_scorer[0].name, "Won");
    EXPECT_STREQ(Last_month_high_scorer[1].name, "Second");
    // The list of last month is short too: the place without a record has to come out blank.
    EXPECT_EQ(Last_month_high_scorer[2].name[0], '\0');
    // The file as it was: nothing is written at start-up.
    EXPECT_EQ(file_size("hiscor.dat"), 3 * 61 + 40);
}

TEST_F(HighScores, LastMonthReadsOnlyItsFirstThree) {
    // One record more than is used, so reading by file length instead of by the fixed three would
    // go too far.
    write_file("hiscor.lst", table_bytes({{"1", 9}, {"2", 8}, {"3", 7}, {"4", 6}}));
    get_high_score_info();
    EXPECT_STREQ(Last_month_high_scorer[2].name, "3");
}

TEST_F(HighScores, QualifiedOnceStillWritesTheTableAtExit) {
    write_file("hiscor.dat", table_bytes({{"A", 500},
                                          {"B", 400},
                                          {"C", 350},
                                          {"D", 300},
                                          {"E", 250},
                                          {"F", 200},
                                          {"G", 150},
                                          {"H", 120},
                                          {"I", 110},
                                          {"J", 100}}));
    // Load, sort, play, save is the order the disk tests follow for a run. Sorting comes before
    // the first game because entry is decided against the lowest score in the table.
    get_high_score_info();
    sort_high_scorers();
    play_game("Zoe", 180); // qualifies
    play_game("Zoe", 20);  // worse: nothing changes, the flag stays
    ASSERT_EQ(Player_has_high_score, 1);
    // Taken before the save, so that the file is compared with what the games left in memory and
    // not with anything the save might change there.
    const std::string expected = bytes_of_table();
    save_high_score_info();
    EXPECT_EQ(read_file("hiscor.dat"), expected);
    // 180 ranks below F with 200 and above G with 150, so it stands at index 6, and J has dropped
    // out.
    EXPECT_EQ(table_in(read_file("hiscor.dat"))[6], (Entry{"Zoe", 180}));
    // No file of this name may be left beside the table after a successful save.
    EXPECT_FALSE(exists("hiscor.dat.new"));
}

TEST_F(HighScores, UnchangedOnDiskTheTableIsWrittenExactlyAsHeld) {
    // Ties reordered by several sorts during the run stay as this node has them.
    write_file("hiscor.dat", table_bytes({{"A", 500},
                                          {"B", 300},
                                          {"C", 300},
                                          {"D", 200},
                                          {"E", 200},
                                          {"F", 150},
                                          {"G", 120},
                                          {"H", 110},
                                          {"I", 105},
                                          {"J", 100}}));
    get_high_score_info();
    sort_high_scorers();
    play_game("Zoe", 300);
    play_game("Zoe", 250);
    play_game("Zoe", 120);
    const std::string expected = bytes_of_table();
    save_high_score_info();
    // Compared as bytes, so tied records must also lie in the same order on disk as in memory.
    // Merging the caller in afresh could swap them.
    EXPECT_EQ(read_file("hiscor.dat"), expected);
}

TEST_F(HighScores, AnotherNodesSaveInBetweenIsKept) {
    write_file("hiscor.dat", table_bytes({{"A", 500},
                                          {"B", 400},
                                          {"C", 350},
                                          {"D", 300},
                                          {"E", 250},
                                          {"F", 200},
                                          {"G", 150},
                                          {"H", 120},
                                          {"I", 110},
                                          {"J", 100}}));
    get_high_score_info();
    sort_high_scorers();
    // In memory Zoe now stands between D and E and J is gone, but this table knows nothing of Yan.
    play_game("Zoe", 260);
    // Meanwhile another node's caller Yan entered with 600, pushing J out.
    write_file("hiscor.dat", table_bytes({{"Yan", 600},
                                          {"A", 500},
                                          {"B", 400},
                                          {"C", 350},
                                          {"D", 300},
                                          {"E", 250},
                                          {"F", 200},
                                          {"G", 150},
                                          {"H", 120},
                                          {"I", 110}}));
    save_high_score_info();
    EXPECT_EQ(table_in(read_file("hiscor.dat")), (std::vector<Entry>{{"Yan", 600},
                                                                     {"A", 500},
                                                                     {"B", 400},
                                                                     {"C", 350},
                                                                     {"D", 300},
                                                                     {"Zoe", 260},
                                                                     {"E", 250},
                                                                     {"F", 200},
                                                                     {"G", 150},
                                                                     {"H", 120}}));
}

TEST_F(HighScores, MergeRaisesTheCallersEntryOnDiskAndNeverLowersIt) {
    // In the first case the game of 450 beats the 300 on disk and replaces it. In the second the
    // disk already holds 480, which must survive.
    struct Case {
        int32_t disk_score; // the caller's entry as the other node left it
        int32_t game;
        int32_t expected;
    };
    for (const Case c : {Case{300, 450, 450}, Case{480, 450, 480}}) {
        // Both cases run inside one test and so on one fixture. Without this, the flag and the
        // caller's scores from the first would carry into the second.
        clear_records();
        write_file("hiscor.dat", table_bytes({{"A", 500}, {"Zoe", 300}, {"J", 100}}));
        get_high_score_info();
        sort_high_scorers();
        play_game("Zoe", c.game);
        // The other node's version differs in three ways: the spelling of the name, perhaps the
        // score, and K as a new entry. The merge has to match the name regardless of case and keep
        // K.
        write_file("hiscor.dat",
                   table_bytes({{"A", 500}, {"zoe", c.disk_score}, {"K", 200}, {"J", 100}}));
        save_high_score_info();
        const std::vector<Entry> saved = table_in(read_file("hiscor.dat"));
        int found = 0;
        for (const Entry& entry : saved) {
            if (names_match(entry.name.c_str(), "zoe")) {
                ++found;
                EXPECT_EQ(entry.score, c.expected) << c.game;
            }
        }
        // Exactly one entry: the caller was matched and neither added a second time nor lost.
        EXPECT_EQ(found, 1);
        // Both 450 and 480 rank above 200 and below 500, so K is third in either case.
        EXPECT_EQ(saved[2], (Entry{"K", 200}));
    }
}

TEST_F(HighScores, MergeDoesNotLetALowerScoreIntoAFullerTable) {
    // Ten blank records of 61 bytes, so the game of 50 goes to the top in memory and sets the flag
    // that leads to a save.
    write_file("hiscor.dat", std::string(610, '\0'));
    get_high_score_info();
    play_game("Zoe", 50);
    write_file("hiscor.dat", table_bytes({{"A", 500},
                                          {"B", 400},
                                          {"C", 350},
                                          {"D", 300},
                                          {"E", 250},
                                          {"F", 200},
                                          {"G", 150},
                                          {"H", 120},
                                          {"I", 110},
                                          {"J", 100}}));
    // The flag was earned against an empty table, so the score has to be judged again against the
    // file: 50 does not beat J with 100, and nothing may change.
    save_high_score_info();
    EXPECT_EQ(table_in(read_file("hiscor.dat")), ten);
}

TEST_F(HighScores, TableBegunByAnotherNodeJustBeforeTheLockIsReadNotEmptied) {
    // No table at the first look; another node begins one before this node has the lock.
    run_before_next_write_lock_for_tests([] {
        write_file("hiscor.dat", table_bytes({{"Yan", 600}}) + std::string(9 * 61, '\0'));
    });
    get_high_score_info();
    // The load must look again once it holds the lock. Creating the empty table on the strength of
    // the first look would wipe out Yan.
    EXPECT_EQ(read_file("hiscor.dat"), table_bytes({{"Yan", 600}}) + std::string(9 * 61, '\0'));
    EXPECT_EQ(table()[0], (Entry{"Yan", 600}));
}

TEST_F(HighScores, SaveWithTheFileMissingCreatesItWholeAndLocked) {
    get_high_score_info();
    std::remove("hiscor.dat");
    play_game("Zoe", 5);
    save_high_score_info();
    const std::string saved = read_file("hiscor.dat");
    // One entry still makes a file of ten records, 10 times 61 bytes. The assertion stops the test
    // before a shorter file is indexed.
    ASSERT_EQ(saved.size(), 610u);
    EXPECT_EQ(table_in(saved)[0], (Entry{"Zoe", 5}));
}

TEST_F(HighScores, SaveThatCannotGetTheLockEndsTheDoorWithItsMessage) {
    const std::string stored = table_bytes({{"A", 1}}) + std::string(9 * 61, '\0');
    write_file("hiscor.dat", stored);
    get_high_score_info();
    play_game("Zoe", 5);
    Data_open_status status;
    // Holds the data lock as another node would, for the whole of the save, so that the save runs
    // into its deadline.
    const int other_node = lock_data_files(true, &status);
    ASSERT_GE(other_node, 0);
    const int64_t before = session.clock.monotonic_ms();
    try {
        save_high_score_info();
        // Reached only if the save returns normally. Ending the door shows up here as a KitExit
        // exception, so a plain return means the caller was not told.
        ADD_FAILURE() << "the save was reported as done";
    } catch (const KitExit& exit) {
        EXPECT_EQ(exit.errorlevel, 1);
    }
    // The wait, then two seconds for the caller to read that the game was not saved.
    EXPECT_EQ(session.clock.monotonic_ms() - before, DATA_LOCK_DEADLINE_MS + 2000);
    unlock_data_files(other_node);
    // Giving up must leave the file byte for byte as it was, with no part of the new table in it.
    EXPECT_EQ(read_file("hiscor.dat"), stored);
    EXPECT_NE(log_text().find("save_high_score_info() : can't open data file"), std::string::npos);
}

TEST_F(HighScores, TableHeldAtStartUpIsNeitherEmptiedNorOverwrittenLater) {
    const std::string stored = table_bytes({{"A", 500},
                                            {"B", 400},
                                            {"C", 350},
                                            {"D", 300},
                                            {"E", 250},
                                            {"F", 200},
                                            {"G", 150},
                                            {"H", 120},
                                            {"I", 110},
                                            {"J", 100}});
    write_file("hiscor.dat", stored);
    Data_open_status status;
    const int other_node = lock_data_files(true, &status);
    ASSERT_GE(other_node, 0);
    const int64_t before = session.clock.monotonic_ms();
    get_high_score_info();
    // The load waits the full deadline and then returns instead of ending the door, without the
    // two extra seconds of a failed save. The comparison is exact, so anything else that moves
    // this clock in between would fail it.
    EXPECT_EQ(session.clock.monotonic_ms() - before, DATA_LOCK_DEADLINE_MS);
    unlock_data_files(other_node);
    EXPECT_EQ(read_file("hiscor.dat"), stored);
    EXPECT_NE(log_text().find("get_high_score_info() : can't open hiscor.dat"), std::string::npos);
    // Playing on an empty table, the caller qualifies with little; at exit only the
    // caller's entry is brought into the file's table, and there it does not qualify.
    play_game("Zoe", 50);
    ASSERT_EQ(Player_has_high_score, 1);
    save_high_score_info();
    EXPECT_EQ(table_in(read_file("hiscor.dat")), ten);
}

TEST_F(HighScores, GarbageTableLoadsWithoutOverrunAndSavesWhole) {
    // Ten records in which no name has a terminator, and each score, read as a signed 32-bit
    // number, is -1.
    std::string garbage(610, '\xFF');
    write_file("hiscor.dat", garbage);
    get_high_score_info();
    for (const File_st& entry : High_scorer) {
        // The count is bounded by the size of the field, so this check cannot run past it. Names
        // are held to 40 bytes even when the file supplies no end.
        EXPECT_EQ(strnlen(entry.name, sizeof entry.name), 40u);
        EXPECT_EQ(entry.high_score, 0); // a score no game can make
    }
    // With the damaged scores loaded as 0, a game of 5 is enough to enter, and after the save it
    // stands first in a file that is again ten whole records.
    play_game("Zoe", 5);
    ASSERT_EQ(Player_has_high_score, 1);
    save_high_score_info();
    EXPECT_EQ(file_size("hiscor.dat"), 610);
    EXPECT_EQ(table_in(read_file("hiscor.dat"))[0], (Entry{"Zoe", 5}));
}

} // namespace
