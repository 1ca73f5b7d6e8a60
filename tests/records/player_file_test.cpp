// The player file: finding the caller, saving in place or at the end, the monthly
// rollover, and files that are damaged or held by other nodes.
#include "dropfile.h"
#include "files.h"
#include "init.h"
#include "records_fixture.h"
#include "trevallo.h"

#include <cstring>

namespace {

using PlayerFile = DoorDirectory;

const std::string zeros_610(610, '\0');

TEST_F(PlayerFile, FirstStartCreatesBothFiles) {
    set_caller("Ann Smith");
    get_player_info();
    get_high_score_info();

    EXPECT_EQ(read_file("players.dat"), record_bytes("Ann Smith"));
    EXPECT_EQ(read_file("hiscor.dat"), zeros_610);
    EXPECT_FALSE(exists("hiscor.lst"));
    EXPECT_STREQ(Player.name, "Ann Smith");

    // At exit the one record is found and overwritten, stamped with today.
    Player.high_score = 300;
    save_player_info();
    const std::string after = read_file("players.dat");
    ASSERT_EQ(after.size(), 61u);
    const File_st saved = record_of(after);
    EXPECT_STREQ(saved.name, "Ann Smith");
    EXPECT_EQ(saved.high_score, 300);
    const std::tm now = today();
    EXPECT_EQ(saved.last_date.da_year, now.tm_year + 1900);
    EXPECT_EQ(saved.last_date.da_mon, now.tm_mon + 1);
    EXPECT_EQ(saved.last_date.da_day, now.tm_mday);
    EXPECT_LE(saved.last_time_in_door.ti_hund, 99);
    EXPECT_FALSE(exists("players.dat.new"));
}

TEST_F(PlayerFile, StoredInOtherLetterCaseIsFoundAndKeepsItsSpelling) {
    const std::string first = record_bytes("Zed", 5, 1, 1, 1);
    const std::string third = record_bytes("Bob", 7, 2, 2, 2);
    write_file("players.dat", first + record_bytes("JOHN doe", 900, 40, 3, 9) + third);
    set_caller("John Doe");
    get_player_info();
    EXPECT_STREQ(Player.name, "JOHN doe");
    EXPECT_EQ(Player.high_score, 900);
    EXPECT_EQ(Player.current_score, 40);
    EXPECT_EQ(Player.total_games, 9);

    Player.total_games = 10;
    save_player_info();
    const std::string after = read_file("players.dat");
    ASSERT_EQ(after.size(), 183u);
    EXPECT_EQ(after.substr(0, 61), first);
    EXPECT_EQ(after.substr(122, 61), third);
    EXPECT_STREQ(record_of(after, 1).name, "JOHN doe");
    EXPECT_EQ(record_of(after, 1).total_games, 10);
}

TEST_F(PlayerFile, NewCallerIsAppendedAtExitOnly) {
    const std::string stored = record_bytes("Zed", 5) + record_bytes("Bob", 7);
    write_file("players.dat", stored);
    set_caller("Carol");
    get_player_info();
    EXPECT_EQ(read_file("players.dat"), stored); // nothing written at start-up
    EXPECT_STREQ(Player.name, "Carol");
    EXPECT_EQ(Player.high_score, 0);

    save_player_info();
    const std::string after = read_file("players.dat");
    ASSERT_EQ(after.size(), 183u);
    EXPECT_EQ(after.substr(0, 122), stored);
    EXPECT_STREQ(record_of(after, 2).name, "Carol");
}

TEST_F(PlayerFile, FirstMatchIsTheCallersRecord) {
    // A file from elsewhere with the name twice: the first is used and updated, the
    // second left alone.
    const std::string second = record_bytes("amy", 2);
    write_file("players.dat", record_bytes("Amy", 1) + second);
    set_caller("AMY");
    get_player_info();
    EXPECT_EQ(Player.high_score, 1);
    Player.high_score = 50;
    save_player_info();
    const std::string after = read_file("players.dat");
    EXPECT_EQ(record_of(after, 0).high_score, 50);
    EXPECT_EQ(after.substr(61), second);
}

// Callers as a DOOR32.SYS names them: the name shown is cut to 35 characters, the record
// keeps the whole name where it fits.
void call_as(const std::string& alias) {
    std::string bytes = "2\n5\n38400\nBoard\n7\nSomeone Real\n" + alias + "\n50\n1\n30\n1\n";
    KitDropInfo info;
    std::string error;
    ASSERT_TRUE(kit_parse_drop_file(DropFormat::door32, bytes, &info, &error)) << error;
    kit_apply_drop_info(info);
}

TEST_F(PlayerFile, NamesThatPartAfterTheThirtyFifthCharacterAreTwoPlayers) {
    const std::string base = "Other Caller 1";
    const std::string longer = base + std::string(21, ' ') + "X"; // 36: "X" is the 36th
    const std::string forty = std::string(35, 'N') + "Tail5";     // the most a record holds
    for (const std::string& name : {base, longer, forty, std::string(35, 'N') + "Other"}) {
        SCOPED_TRACE(name);
        clear_records();
        call_as(name);
        get_player_info();
        EXPECT_EQ(Player.high_score, 0) << "took another caller's record";
        Player.high_score = static_cast<int32_t>(name.size()) * 100 + name.back();
        save_player_info();
    }
    const std::string after = read_file("players.dat");
    ASSERT_EQ(after.size(), 4u * 61) << "two callers shared a record";
    EXPECT_EQ(std::string(record_of(after, 0).name), base);
    EXPECT_EQ(std::string(record_of(after, 1).name), longer);
    EXPECT_EQ(std::string(record_of(after, 2).name), forty);
    // The name shown is still cut for the screen.
    EXPECT_EQ(std::string(od_control.user_name), std::string(35, 'N'));

    // The same callers again, in other letter case: their own records.
    call_as("OTHER CALLER 1" + std::string(21, ' ') + "x");
    clear_records();
    get_player_info();
    EXPECT_EQ(Player.high_score, 36 * 100 + 'X');
}

TEST_F(PlayerFile, NameLongerThanARecordHoldsIsNeverMergedAndSaysSo) {
    const std::string stored = record_bytes((std::string(35, 'L') + "ongXY").c_str(), 999);
    write_file("players.dat", stored);
    call_as(std::string(35, 'L') + "ongXYZ"); // 41 characters: begins like the stored 40
    clear_records();
    get_player_info();
    EXPECT_EQ(Player.high_score, 0);
    Player.high_score = 5;
    save_player_info();
    EXPECT_EQ(read_file("players.dat"), stored) << "merged into another caller's record";
    EXPECT_NE(log_text().find("longer than the 40 characters a record holds"), std::string::npos)
        << log_text();
}

// ---------------------------------------------------------------- monthly rollover

struct RolloverCase {
    const char* what;
    int years_back;  // the players.dat write: this many years before today ...
    int months_back; // ... and this many months
    bool with_table; // hiscor.dat is there
    bool with_last;  // hiscor.lst is there
    bool rolls_over;
};

class Rollover : public DoorDirectory, public ::testing::WithParamInterface<RolloverCase> {};

TEST_P(Rollover, TurnsTheMonthOnlyWhenTheMonthNumberDiffers) {
    const RolloverCase& c = GetParam();
    const std::string old_players =
        record_bytes("Old Timer", 800, 8, 8, 8) + record_bytes("Amy", 3);
    const std::string this_table =
        table_bytes({{"Old Timer", 800}, {"Amy", 3}}) + std::string(8 * 61, '\0');
    const std::string last_table = table_bytes({{"Ancient", 999}}) + std::string(9 * 61, '\0');
    write_file("players.dat", old_players);
    if (c.with_table)
        write_file("hiscor.dat", this_table);
    if (c.with_last)
        write_file("hiscor.lst", last_table);
    const std::tm now = today();
    int month = now.tm_mon + 1 - c.months_back;
    int year = now.tm_year + 1900 - c.years_back;
    while (month < 1) {
        month += 12;
        --year;
    }
    set_mtime("players.dat", year, month, 1);

    set_caller("Amy");
    get_player_info();
    get_high_score_info();

    if (c.rolls_over) {
        EXPECT_EQ(rollovers_in_test(), 1) << c.what;
        EXPECT_EQ(read_file("players.dat"), record_bytes("Amy")) << c.what;
        EXPECT_EQ(Player.high_score, 0) << c.what;
        EXPECT_EQ(read_file("hiscor.dat"), zeros_610) << c.what;
        if (c.with_table) {
            EXPECT_EQ(read_file("hiscor.lst"), this_table) << c.what;
            EXPECT_STREQ(Last_month_high_scorer[0].name, "Old Timer");
            EXPECT_STREQ(Last_month_high_scorer[1].name, "Amy");
            EXPECT_EQ(Last_month_high_scorer[2].name[0], '\0');
        } else {
            // No table this month: last month has no winners to show.
            EXPECT_FALSE(exists("hiscor.lst")) << c.what;
            EXPECT_EQ(Last_month_high_scorer[0].name[0], '\0');
        }
    } else {
        EXPECT_EQ(rollovers_in_test(), 0) << c.what;
        EXPECT_EQ(read_file("players.dat"), old_players) << c.what;
        EXPECT_EQ(Player.high_score, 3) << c.what;
        if (c.with_table) {
            EXPECT_EQ(read_file("hiscor.dat"), this_table) << c.what;
        }
        if (c.with_last) {
            EXPECT_EQ(read_file("hiscor.lst"), last_table) << c.what;
            EXPECT_STREQ(Last_month_high_scorer[0].name, "Ancient");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    PlayerFile, Rollover,
    ::testing::Values(RolloverCase{"this month", 0, 0, true, true, false},
                      RolloverCase{"same month of last year", 1, 0, true, true, false},
                      RolloverCase{"same month five years ago", 5, 0, true, false, false},
                      RolloverCase{"last month", 0, 1, true, true, true},
                      RolloverCase{"last month, no hiscor.lst", 0, 1, true, false, true},
                      RolloverCase{"last month, no hiscor.dat", 0, 1, false, true, true},
                      RolloverCase{"eleven months ago", 0, 11, true, true, true}),
    [](const ::testing::TestParamInfo<RolloverCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// "2027-01\n" for the month months_from_now away from today's.
std::string kept_month(int months_from_now) {
    const KitDateTime now = kit_clock().local_time();
    int number = now.year * 12 + now.month - 1 + months_from_now;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d\n", number / 12, number % 12 + 1);
    return text;
}

// The month the files were last rolled over for is kept: the month turns once, for a
// later month only, never because the clock moved back, and not again when the clock
// passes the month's end a second time.
TEST_F(PlayerFile, TheMonthTurnsOnceWhateverTheClockDoes) {
    const std::string players = record_bytes("Old Timer", 800, 8, 8, 8) + record_bytes("Amy", 3);
    const std::string table = table_bytes({{"Old Timer", 800}}) + std::string(9 * 61, '\0');
    const std::string last = table_bytes({{"December", 999}}) + std::string(9 * 61, '\0');
    const auto lay_out = [&](int files_month) {
        write_file("players.dat", players);
        write_file("hiscor.dat", table);
        write_file("hiscor.lst", last);
        write_file(ROLLOVER_FILE, kept_month(files_month));
    };

    // The clock stepped back into the month before the files': no rollover, a line in the
    // log, and the call plays on with the table it has.
    lay_out(+1);
    set_caller("Amy");
    get_player_info();
    get_high_score_info();
    EXPECT_EQ(rollovers_in_test(), 0);
    EXPECT_EQ(Player.high_score, 3);
    EXPECT_STREQ(High_scorer[0].name, "Old Timer");
    EXPECT_STREQ(Last_month_high_scorer[0].name, "December");
    EXPECT_NE(log_text().find("The clock says " + kept_month(0).substr(0, 7) + ", before " +
                              kept_month(+1).substr(0, 7)),
              std::string::npos)
        << log_text();
    save_player_info(); // stamps players.dat with the clock's month, behind the files'
    EXPECT_EQ(read_file(ROLLOVER_FILE), kept_month(+1));

    // The clock's month again (the files saved meanwhile at an earlier month): the
    // month the files belong to holds, nothing rolls over.
    lay_out(0);
    set_mtime_keeping_month("players.dat", -1);
    clear_records();
    get_player_info();
    EXPECT_EQ(rollovers_in_test(), 0);
    EXPECT_EQ(read_file("hiscor.lst"), last) << "last month's winners overwritten";

    // A later month: one rollover, kept at once, and none for the next caller.
    lay_out(-1);
    clear_records();
    get_player_info();
    EXPECT_EQ(rollovers_in_test(), 1);
    EXPECT_EQ(read_file("hiscor.lst"), table);
    EXPECT_EQ(read_file(ROLLOVER_FILE), kept_month(0));
    save_player_info();
    clear_records();
    set_caller("Bob");
    get_player_info();
    EXPECT_EQ(rollovers_in_test(), 1);
    EXPECT_EQ(read_file("hiscor.lst"), table);

    // The month the door keeps, for the monthly rollover made on its own: due only once.
    write_file(ROLLOVER_FILE, kept_month(-1));
    EXPECT_TRUE(roll_month_over_if_due());
    EXPECT_FALSE(roll_month_over_if_due());
    EXPECT_EQ(rollovers_in_test(), 2);
}

// Files of an earlier version, without the kept month: the player file's last write
// tells, and the month it belongs to is then kept. A kept month that cannot be read is
// no month: the same.
TEST_F(PlayerFile, WithoutAKeptMonthThePlayerFileTellsAndTheMonthIsKept) {
    for (const std::string& kept :
         {std::string(), std::string("garbage\n"), std::string("2027-13\n")}) {
        SCOPED_TRACE(kept);
        write_file("players.dat", record_bytes("Amy", 3));
        set_mtime_keeping_month("players.dat", 0);
        if (!kept.empty())
            write_file(ROLLOVER_FILE, kept);
        clear_records();
        set_caller("Amy");
        get_player_info();
        EXPECT_EQ(Player.high_score, 3);
        EXPECT_EQ(read_file(ROLLOVER_FILE), kept_month(0));
    }
    EXPECT_EQ(rollovers_in_test(), 0);
}

TEST_F(PlayerFile, SaveAfterMidnightStampsTheNewMonth) {
    // A call that began last month and saves now: the file carries this month, so the
    // next start does not turn the month again.
    write_file("players.dat", record_bytes("Night Owl", 10));
    const std::tm now = today();
    set_mtime("players.dat", now.tm_mon == 0 ? now.tm_year + 1899 : now.tm_year + 1900,
              now.tm_mon == 0 ? 12 : now.tm_mon, 28);
    Player = record_of(record_bytes("Night Owl", 10));
    set_caller("Night Owl");
    save_player_info();
    const int before = rollovers_made();
    get_player_info();
    EXPECT_EQ(rollovers_made(), before);
    EXPECT_EQ(Player.high_score, 10);
}

// The date and time a save stamps, and the month the files belong to, are the kit's
// clock's: the clock moved to a new month turns it at the next start, once.
TEST_F(PlayerFile, SavesAndTheMonthFollowTheKitsClock) {
    session.clock.wall = {2031, 7, 31, 23, 59, 58, 57};
    set_caller("Amy");
    get_player_info();
    Player.high_score = 40;
    save_player_info();
    const File_st saved = record_of(read_file("players.dat"));
    EXPECT_EQ(saved.last_date.da_year, 2031);
    EXPECT_EQ(saved.last_date.da_mon, 7);
    EXPECT_EQ(saved.last_date.da_day, 31);
    EXPECT_EQ(saved.last_time_in_door.ti_hour, 23);
    EXPECT_EQ(saved.last_time_in_door.ti_min, 59);
    EXPECT_EQ(saved.last_time_in_door.ti_sec, 58);
    EXPECT_EQ(saved.last_time_in_door.ti_hund, 57);
    EXPECT_EQ(read_file(ROLLOVER_FILE), "2031-07\n");

    session.clock.wall = {2031, 8, 1, 0, 0, 2, 0};
    clear_records();
    set_caller("Amy");
    get_player_info();
    EXPECT_EQ(rollovers_in_test(), 1);
    EXPECT_EQ(read_file(ROLLOVER_FILE), "2031-08\n");
    clear_records();
    get_player_info();
    EXPECT_EQ(rollovers_in_test(), 1);
}

// ---------------------------------------------------------------- damaged files

TEST_F(PlayerFile, TornTailLoadsWholeRecordsAndSavesWholeRecordsOnly) {
    const std::string whole = record_bytes("Ann", 1) + record_bytes("Bob", 2);
    write_file("players.dat", whole + record_bytes("Cut", 3).substr(0, 30));
    set_caller("Bob");
    get_player_info();
    EXPECT_EQ(Player.high_score, 2);
    set_caller("Cut");
    get_player_info(); // the cut record is not a record
    EXPECT_EQ(Player.high_score, 0);
    save_player_info();
    const std::string after = read_file("players.dat");
    ASSERT_EQ(after.size(), 183u);
    EXPECT_EQ(after.substr(0, 122), whole);
    EXPECT_STREQ(record_of(after, 2).name, "Cut");
}

TEST_F(PlayerFile, BinaryGarbageLoadsWhatItCanAndStaysWhole) {
    std::string garbage(61 * 40 + 17, '\0');
    uint32_t seed = 12345;
    for (char& byte : garbage) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 24);
    }
    // One readable record among the garbage.
    garbage.replace(61 * 7, 61, record_bytes("Real One", 77));
    write_file("players.dat", garbage);
    set_caller("Real One");
    get_player_info();
    EXPECT_EQ(Player.high_score, 77);
    Player.high_score = 78;
    save_player_info();
    const std::string after = read_file("players.dat");
    ASSERT_EQ(after.size(), 61u * 40);
    EXPECT_EQ(after.substr(0, 61 * 7), garbage.substr(0, 61 * 7)); // others byte for byte
    EXPECT_EQ(record_of(after, 7).high_score, 78);
    EXPECT_EQ(after.substr(61 * 8), garbage.substr(61 * 8, 61 * 32));

    // A caller whose name is not there is appended after the whole records.
    set_caller("Someone Else");
    get_player_info();
    save_player_info();
    EXPECT_EQ(file_size("players.dat"), 61 * 41);
}

TEST_F(PlayerFile, UnterminatedStoredNamesNeverMatchOrOverrun) {
    std::string odd(61, '\0');
    std::memset(odd.data(), 'A', 41);
    write_file("players.dat", odd + record_bytes("Amy", 4));
    set_caller("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"); // 35, the longest name the kit gives
    get_player_info();
    EXPECT_EQ(Player.high_score, 0);
    save_player_info();
    const std::string after = read_file("players.dat");
    ASSERT_EQ(after.size(), 183u);
    EXPECT_EQ(after.substr(0, 61), odd);
}

// ---------------------------------------------------------------- other nodes

TEST_F(PlayerFile, FileHeldByAWriterIsNeitherEmptiedNorReplaced) {
    const std::string stored = record_bytes("Ann", 1) + record_bytes("Bob", 20, 40, 6, 6);
    write_file("players.dat", stored);
    Data_open_status status;
    const int other_node = lock_data_files(true, &status);
    ASSERT_GE(other_node, 0);
    set_caller("Bob");
    const int64_t before = session.clock.monotonic_ms();
    get_player_info();
    EXPECT_EQ(session.clock.monotonic_ms() - before, DATA_LOCK_DEADLINE_MS);
    EXPECT_EQ(read_file("players.dat"), stored);
    EXPECT_EQ(Player.high_score, 0); // going on without the stored record
    EXPECT_STREQ(Player.name, "Bob");
    EXPECT_NE(log_text().find("get_player_info() : can't open players.dat"), std::string::npos);
    unlock_data_files(other_node);
}

struct UnreadAtStartCase {
    const char* what;
    int games;          // games this call recorded
    int32_t last_score; // the last one's score
    int16_t total;      // the stored record's games afterwards
    int32_t high;
    int32_t current;
};

class UnreadAtStart : public DoorDirectory,
                      public ::testing::WithParamInterface<UnreadAtStartCase> {};

TEST_P(UnreadAtStart, StoredRecordIsBroughtUpToDateAtExit) {
    // The file was held by another node all through start-up; at exit the stored record
    // is found and only this call's changes go into it.
    const UnreadAtStartCase& c = GetParam();
    write_file("players.dat", record_bytes("Ann", 1) + record_bytes("Bob", 20, 40, 6, 6));
    Data_open_status status;
    const int other_node = lock_data_files(true, &status);
    ASSERT_GE(other_node, 0);
    set_caller("BOB");
    get_player_info();
    unlock_data_files(other_node);
    for (int i = 0; i < c.games; ++i) {
        Current_score = c.last_score;
        Game_completed = 1;
        update_stats();
        Game_completed = 0;
    }
    save_player_info();
    const std::string after = read_file("players.dat");
    ASSERT_EQ(after.size(), 122u) << c.what;
    const File_st bob = record_of(after, 1);
    EXPECT_STREQ(bob.name, "Bob") << c.what;
    EXPECT_EQ(bob.total_games, c.total) << c.what;
    EXPECT_EQ(bob.today_games, c.total) << c.what;
    EXPECT_EQ(bob.high_score, c.high) << c.what;
    EXPECT_EQ(bob.current_score, c.current) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    PlayerFile, UnreadAtStart,
    ::testing::Values(UnreadAtStartCase{"no game: the carried score stays", 0, 0, 6, 20, 40},
                      UnreadAtStartCase{"a worse game", 1, 15, 7, 20, 15},
                      UnreadAtStartCase{"two better games", 2, 35, 8, 35, 35}));

TEST_F(PlayerFile, SameCallerSavedByAnotherNodeMeanwhileKeepsBothNodesGames) {
    write_file("players.dat", record_bytes("Ann", 100, 5, 4, 4));
    set_caller("Ann");
    get_player_info();
    // Another node serving Ann saves two more games, one of them a better score.
    write_file("players.dat", record_bytes("ANN", 250, 9, 6, 6));
    Player.total_games = 5;
    Player.today_games = 5;
    Player.high_score = 120;
    Player.current_score = 120;
    save_player_info();
    const File_st saved = record_of(read_file("players.dat"));
    EXPECT_STREQ(saved.name, "ANN");
    EXPECT_EQ(saved.total_games, 7);
    EXPECT_EQ(saved.today_games, 7);
    EXPECT_EQ(saved.high_score, 250);
    EXPECT_EQ(saved.current_score, 120);
}

TEST_F(PlayerFile, CreationDoesNotTruncateAFileAnotherNodeJustMade) {
    // No file at the first look; another node holds the lock, creates the file and lets
    // go while this one pauses. This node then reads that file instead of making its own.
    set_caller("Late");
    Data_open_status status;
    int other_node = lock_data_files(true, &status);
    ASSERT_GE(other_node, 0);
    PauseHookTransport line(session.clock);
    line.on_pause = [&] {
        write_file("players.dat", record_bytes("Early", 5) + record_bytes("Late", 9));
        unlock_data_files(other_node);
    };
    kit_set_transport(&line);
    const int64_t before = session.clock.monotonic_ms();
    get_player_info();
    kit_set_transport(&session.line);
    EXPECT_EQ(session.clock.monotonic_ms() - before, DATA_LOCK_POLL_MS); // one pause
    EXPECT_EQ(Player.high_score, 9);
    EXPECT_EQ(file_size("players.dat"), 122);
}

TEST_F(PlayerFile, RolloverIsCheckedAgainUnderTheLock) {
    // Two nodes see last month's file; the other one turns the month first. This one,
    // once it has the lock, finds the month turned and reads the new file: last month's
    // table is not pushed out by an empty one.
    write_file("players.dat", record_bytes("Old", 1));
    write_file("hiscor.dat", table_bytes({{"Old", 1}}));
    const std::tm now = today();
    set_mtime("players.dat", now.tm_year + 1900 - (now.tm_mon == 0 ? 1 : 0),
              now.tm_mon == 0 ? 12 : now.tm_mon, 1);
    Data_open_status status;
    int other_node = lock_data_files(false, &status); // still reading when this one looks
    ASSERT_GE(other_node, 0);
    PauseHookTransport line(session.clock);
    line.on_pause = [&] {
        unlock_data_files(other_node);
        std::rename("hiscor.dat", "hiscor.lst");
        write_file("players.dat", record_bytes("First Of Month", 2));
    };
    kit_set_transport(&line);
    set_caller("Second");
    get_player_info();
    get_high_score_info();
    kit_set_transport(&session.line);
    EXPECT_EQ(rollovers_in_test(), 0);
    EXPECT_EQ(read_file("players.dat"), record_bytes("First Of Month", 2));
    EXPECT_EQ(read_file("hiscor.lst"), table_bytes({{"Old", 1}}));
    EXPECT_STREQ(Last_month_high_scorer[0].name, "Old");
}

// Another node acting in the moment between this node's look at the files and its
// writer lock: what it did is seen under the lock, and not done a second time.
TEST_F(PlayerFile, FileBegunByAnotherNodeJustBeforeTheLockIsReadNotReplaced) {
    set_caller("Late");
    run_before_next_write_lock_for_tests(
        [] { write_file("players.dat", record_bytes("Early", 5) + record_bytes("Late", 9)); });
    const int64_t before = session.clock.monotonic_ms();
    get_player_info();
    EXPECT_EQ(session.clock.monotonic_ms() - before, 0); // looked again at once
    EXPECT_EQ(Player.high_score, 9);
    EXPECT_EQ(read_file("players.dat"), record_bytes("Early", 5) + record_bytes("Late", 9));
}

TEST_F(PlayerFile, MonthTurnedByAnotherNodeJustBeforeTheLockIsNotTurnedAgain) {
    write_file("players.dat", record_bytes("Old", 1));
    write_file("hiscor.dat", table_bytes({{"Old", 1}}));
    write_file("hiscor.lst", table_bytes({{"Older", 2}}));
    const std::tm now = today();
    set_mtime("players.dat", now.tm_year + 1900 - (now.tm_mon == 0 ? 1 : 0),
              now.tm_mon == 0 ? 12 : now.tm_mon, 1);
    run_before_next_write_lock_for_tests([] {
        std::rename("hiscor.dat", "hiscor.lst");
        std::remove("players.dat");
        write_file("players.dat", record_bytes("First Of Month", 2));
    });
    set_caller("Second");
    get_player_info();
    get_high_score_info();
    EXPECT_EQ(rollovers_in_test(), 0);
    EXPECT_EQ(read_file("players.dat"), record_bytes("First Of Month", 2));
    EXPECT_EQ(read_file("hiscor.lst"), table_bytes({{"Old", 1}}));
    EXPECT_STREQ(Last_month_high_scorer[0].name, "Old");
}

TEST_F(PlayerFile, SaveWithTheFileGoneStartsItAnew) {
    // Another node has just turned the month: the record is not lost.
    set_caller("Ann");
    get_player_info();
    std::remove("players.dat");
    Player.total_games = 3;
    save_player_info();
    const std::string after = read_file("players.dat");
    ASSERT_EQ(after.size(), 61u);
    EXPECT_EQ(record_of(after).total_games, 3);
}

TEST_F(PlayerFile, SaveThatCannotGetTheLockEndsTheDoorWithItsMessage) {
    const std::string stored = record_bytes("Ann", 1);
    write_file("players.dat", stored);
    set_caller("Ann");
    get_player_info();
    Player.high_score = 99;
    Data_open_status status;
    const int other_node = lock_data_files(false, &status); // a reader keeps it
    ASSERT_GE(other_node, 0);
    try {
        save_player_info();
        ADD_FAILURE() << "the save was reported as done";
    } catch (const KitExit& exit) {
        EXPECT_EQ(exit.errorlevel, 1);
    }
    unlock_data_files(other_node);
    EXPECT_EQ(read_file("players.dat"), stored);
    EXPECT_NE(log_text().find("save_player_info() : can't open data file"), std::string::npos);
}

struct InTheWayCase {
    const char* file;
    void (*save)();
    bool directory; // else a symbolic link to a file of someone else's
};

class LeftOverNewFile : public DoorDirectory, public ::testing::WithParamInterface<InTheWayCase> {};

TEST_P(LeftOverNewFile, NeverStopsTheSaveAndIsNeverWrittenThrough) {
    // Whatever a killed writer (or another local user) left in the new file's place,
    // the save is made, and nothing is written through it.
    const InTheWayCase& c = GetParam();
    write_file("players.dat", record_bytes("Zed", 5) + record_bytes("Ann", 1));
    write_file("hiscor.dat", table_bytes({{"Zed", 5}}) + std::string(9 * 61, '\0'));
    write_file("elsewhere", "not the door's");
    set_caller("Ann");
    get_player_info();
    get_high_score_info();
    Current_score = 900;
    Game_completed = 1;
    update_stats();
    ASSERT_EQ(Player_has_high_score, 1);
    const std::string in_the_way = std::string(c.file) + ".new";
    if (c.directory) {
        ASSERT_TRUE(std::filesystem::create_directory(in_the_way));
        write_file((in_the_way + "/inside").c_str(), "x"); // not even an empty one
    } else {
        ASSERT_EQ(symlink("elsewhere", in_the_way.c_str()), 0);
    }
    c.save();
    if (std::string(c.file) == "players.dat")
        EXPECT_EQ(record_of(read_file("players.dat").substr(61)).current_score, 900);
    else
        EXPECT_EQ(record_of(read_file("hiscor.dat")).high_score, 900);
    EXPECT_EQ(read_file("elsewhere"), "not the door's");
    EXPECT_EQ(std::filesystem::is_directory(in_the_way), c.directory);
    // The lock went with the save.
    Data_open_status status;
    const int lock = try_lock_data_files(true, &status);
    EXPECT_GE(lock, 0);
    unlock_data_files(lock);
}

INSTANTIATE_TEST_SUITE_P(PlayerFile, LeftOverNewFile,
                         ::testing::Values(InTheWayCase{"players.dat", save_player_info, true},
                                           InTheWayCase{"players.dat", save_player_info, false},
                                           InTheWayCase{"hiscor.dat", save_high_score_info, true},
                                           InTheWayCase{"hiscor.dat", save_high_score_info, false}),
                         [](const ::testing::TestParamInfo<InTheWayCase>& info) {
                             return std::string(info.param.file[0] == 'p' ? "players" : "table") +
                                    (info.param.directory ? "_directory" : "_link");
                         });

} // namespace
