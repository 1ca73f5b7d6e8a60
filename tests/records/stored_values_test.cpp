// Stored values that the door itself could never have written are brought into range as
// they are read, with a log line naming the file and the field; values it can write
// are taken as they are.
#include "init.h"
#include "records_fixture.h"
#include "trevallo.h"

#include <climits>
#include <cstring>

namespace {

using StoredValues = DoorDirectory;

struct DamageCase {
    const char* what;
    void (*damage)(File_st&);
    const char* log; // what the log line says, after the file's name
    void (*check)(const File_st&);
};

File_st sound_record() {
    File_st record{};
    std::strcpy(record.name, "Ann");
    record.high_score = 700;
    record.current_score = 300;
    record.today_games = 4;
    record.total_games = 4;
    record.last_time_in_door = {12, 20, 50, 30};
    record.last_date = {2026, 14, 5};
    return record;
}

class Damaged : public StoredValues, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(Damaged, CallersRecordIsBroughtIntoRangeAndSavedSound) {
    const DamageCase& c = GetParam();
    File_st stored = sound_record();
    c.damage(stored);
    write_file("players.dat", record_bytes("Zed", 5) + record_bytes(stored));
    set_caller("Ann");
    get_player_info();
    c.check(Player);
    const std::string log = log_text();
    EXPECT_NE(log.find(std::string("get_player_info() : players.dat record 2: ") + c.log),
              std::string::npos)
        << c.what << "\n"
        << log;
    // A game later, the record on disk is the sound one plus that game.
    Current_score = 250;
    Game_completed = 1;
    update_stats();
    Game_completed = 0;
    save_player_info();
    const File_st saved = record_of(read_file("players.dat"), 1);
    EXPECT_GE(saved.high_score, 250) << c.what;
    EXPECT_EQ(saved.current_score, 250) << c.what;
    EXPECT_EQ(saved.total_games, Player.total_games) << c.what;
    EXPECT_GE(saved.total_games, 1) << c.what;
    EXPECT_GE(saved.today_games, 1) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    StoredValues, Damaged,
    ::testing::Values(DamageCase{"carried score at the lowest",
                                 [](File_st& r) { r.current_score = INT32_MIN; },
                                 "current_score -2147483648 out of range, read as 0",
                                 [](const File_st& p) { EXPECT_EQ(p.current_score, 0); }},
                      DamageCase{"negative high score", [](File_st& r) { r.high_score = -5; },
                                 "high_score -5 out of range, read as 0",
                                 [](const File_st& p) { EXPECT_EQ(p.high_score, 0); }},
                      DamageCase{"negative game counts",
                                 [](File_st& r) {
                                     r.today_games = -32768;
                                     r.total_games = -1;
                                 },
                                 "today_games -32768 out of range, read as 0",
                                 [](const File_st& p) {
                                     EXPECT_EQ(p.today_games, 0);
                                     EXPECT_EQ(p.total_games, 0);
                                 }},
                      DamageCase{"a time of day that is none",
                                 [](File_st& r) { r.last_time_in_door.ti_min = 60; },
                                 "last_time_in_door 20:60:30.50 out of range",
                                 [](const File_st& p) {
                                     EXPECT_EQ(p.last_time_in_door.ti_min, 0);
                                     EXPECT_EQ(p.last_time_in_door.ti_hour, 0);
                                 }},
                      DamageCase{"month 13", [](File_st& r) { r.last_date.da_mon = 13; },
                                 "last_date 2026-13-14 out of range",
                                 [](const File_st& p) {
                                     EXPECT_EQ(p.last_date.da_year, 0);
                                     EXPECT_EQ(p.last_date.da_mon, 0);
                                 }},
                      DamageCase{"day 0 of a month", [](File_st& r) { r.last_date.da_day = 0; },
                                 "last_date 2026-5-0 out of range",
                                 [](const File_st& p) { EXPECT_EQ(p.last_date.da_day, 0); }}));

TEST_F(StoredValues, CarriedScoreAtTheLowestNoLongerSinksTheNextGame) {
    // The carried score joins the money on the top row: a stored INT32_MIN once turned
    // a winning game into a score of about minus two thousand million.
    File_st stored = sound_record();
    stored.current_score = INT32_MIN;
    write_file("players.dat", record_bytes(stored));
    set_caller("Ann");
    get_player_info();
    Current_score = 3323;
    Current_bet = 0;
    Deck[7] = Card_st{5, 0};
    Deck[8] = Card_st{9, 0};
    pay_dividends(0, 8); // a right guess on the top row
    EXPECT_GE(Current_score, 3323);
}

TEST_F(StoredValues, NegativeCarriedScoreIsKeptWhenTheSettingsCanMakeOne) {
    // A sysop's negative ROWBONUS takes the money below 0 in play: such a score is the
    // door's own, and is taken as stored.
    const int32_t saved_bonus = Row_bonus;
    Row_bonus = -1000;
    File_st stored = sound_record();
    stored.current_score = -4000;
    write_file("players.dat", record_bytes(stored));
    set_caller("Ann");
    get_player_info();
    Row_bonus = saved_bonus;
    EXPECT_EQ(Player.current_score, -4000);
    EXPECT_EQ(log_text().find("out of range"), std::string::npos) << log_text();
}

TEST_F(StoredValues, SoundRecordsAndNewRecordsAreTakenAsTheyAre) {
    File_st stored = sound_record();
    stored.high_score = INT32_MAX; // money saturates there: a score the door can make
    stored.current_score = INT32_MAX;
    stored.today_games = INT16_MAX;
    stored.total_games = INT16_MAX;
    write_file("players.dat", record_bytes(stored) + record_bytes("Bob"));
    set_caller("Ann");
    get_player_info();
    EXPECT_EQ(record_bytes(Player), record_bytes(stored));
    clear_records();
    set_caller("Bob"); // a record not yet saved: zero stamps
    get_player_info();
    EXPECT_EQ(record_bytes(Player), record_bytes("Bob"));
    EXPECT_EQ(log_text().find("out of range"), std::string::npos) << log_text();
}

TEST_F(StoredValues, TablesAreBroughtIntoRangeAndNamesEnded) {
    std::string table = table_bytes({{"Good", 900}, {"Bad", -20}, {"Long", 10}});
    std::memset(table.data() + 2 * 61, 'X', 41); // the third entry's name has no end
    table += std::string(7 * 61, '\0');
    write_file("hiscor.dat", table);
    write_file("hiscor.lst", table_bytes({{"Last", -7}}));
    get_high_score_info();
    sort_high_scorers();
    EXPECT_EQ(High_scorer[0].high_score, 900);
    for (const File_st& entry : High_scorer) {
        EXPECT_GE(entry.high_score, 0);
        EXPECT_LT(strnlen(entry.name, sizeof entry.name), sizeof entry.name);
    }
    EXPECT_EQ(Last_month_high_scorer[0].high_score, 0);
    const std::string log = log_text();
    EXPECT_NE(log.find("get_high_score_info() : hiscor.dat record 2: high_score -20 out of range"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("get_high_score_info() : hiscor.dat record 3: name without its end, cut "
                       "to 40 characters"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("get_high_score_info() : hiscor.lst record 1: high_score -7"),
              std::string::npos)
        << log;
}

} // namespace
