// Loading and saving the caller's record and the high-score tables, shared by every
// node that runs the door in this directory.
//
// Every access takes the data-file lock (files.h). A save is written as a whole new
// file that replaces the old one in one rename, so that a save is either entirely on
// disk or not at all, whatever happens to the process or to the other nodes meanwhile.
// A save starts from the file as it is at that moment, under the exclusive lock, and
// brings in only what this call changed: records of other callers are copied through
// byte for byte, and changes another node saved since start-up are kept. The lock is
// held only while a file is read and written anew: the whole file is read in one go,
// changed in memory, and written back in one go.
//
// What is read is trusted only as far as the door itself could have written it: a
// stored value out of that range is brought into it, with a line in the log.
#include "records.h"

#include "door.h"
#include "files.h"
#include "trevallo.h"
#include "utils.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <ctime>
#include "platform_files.h"
#include <unistd.h>

namespace {

constexpr std::size_t TABLE_BYTES = FILE_RECORD_SIZE * HIGH_SCORERS;

// The caller's record as this call found it on disk (or began it), to tell at the
// save whether another node has saved the same name since.
uint8_t Loaded_player[FILE_RECORD_SIZE];
bool Player_loaded = false;

// This month's table as this call read it, for the same purpose.
uint8_t Loaded_table[TABLE_BYTES];
bool Table_loaded = false;

int Rollovers = 0;

void put_le16(uint8_t* out, int16_t value) {
    const auto bits = static_cast<uint16_t>(value);
    out[0] = static_cast<uint8_t>(bits & 0xFF);
    out[1] = static_cast<uint8_t>(bits >> 8);
}

void put_le32(uint8_t* out, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>((bits >> (8 * i)) & 0xFF);
}

int16_t get_le16(const uint8_t* in) {
    return static_cast<int16_t>(static_cast<uint16_t>(in[0] | (in[1] << 8)));
}

int32_t get_le32(const uint8_t* in) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<uint32_t>(in[i]) << (8 * i);
    return static_cast<int32_t>(bits);
}

// A game count: never below 0, held at the largest the field takes.
int16_t clamp16(int32_t value) {
    return static_cast<int16_t>(std::clamp<int32_t>(value, 0, INT16_MAX));
}

// The name the kit gives for the caller's record, the whole name the drop file gave
// where a record holds it (else the name shown, at most 35 characters), in a record-sized
// field with zeros after it.
static_assert(sizeof od_control.user_name <= FILE_NAME_SIZE &&
                  sizeof od_control.user_record_name <= FILE_NAME_SIZE,
              "the kit's user names must fit a record's name with its terminator");
// The record name belongs to the name shown when it begins with it (the shown one is it,
// cut for the screen).
bool record_name_given() {
    const std::size_t shown = strnlen(od_control.user_name, sizeof od_control.user_name - 1);
    return shown > 0 && od_control.user_record_name[0] != '\0' &&
           std::strncmp(od_control.user_record_name, od_control.user_name, shown) == 0;
}

void user_name_field(char* field) {
    std::memset(field, 0, FILE_NAME_SIZE);
    const char* name = record_name_given() ? od_control.user_record_name : od_control.user_name;
    const std::size_t size =
        record_name_given() ? sizeof od_control.user_record_name : sizeof od_control.user_name;
    std::memcpy(field, name, strnlen(name, size - 1));
}

// A name longer than a record holds cannot be told from another that begins with the
// same 40 characters: such a caller plays, but is neither loaded nor saved.
bool name_unrecordable() {
    return record_name_given() && od_control.user_record_name_cut;
}

void begin_new_player() {
    Player = File_st{};
    user_name_field(Player.name);
}

void remember_loaded_player() {
    record_to_bytes(Player, Loaded_player);
    Player_loaded = true;
}

bool file_exists(const char* filename) {
    Kit_file_info info{};
    return data_file_status(filename, &info);
}

// A data-file failure in the log: the function, then the file and the system's reason.
void log_data_error(const char* function) {
    char line[256];
    std::snprintf(line, sizeof line, "%s : %s", function, data_file_error());
    od_log_write(line);
}

// Ends the door after a save that could not be made: the reason on a line of its own,
// then the message the door has always given.
[[noreturn]] void save_failed(const char* function, const char* message) {
    log_data_error(function);
    od_printf("\n\r  Sorry, your game could not be saved. Please tell the sysop.\n\r");
    delay(2000);
    abort_program(message);
}

// A whole data file written anew from one block of bytes; the caller holds the
// exclusive lock and flushes the directory after letting it go.
bool write_whole_file(const char* filename, const uint8_t* bytes, std::size_t size) {
    Data_file_writer writer;
    if (!begin_data_file(&writer, filename)) {
        discard_data_file(&writer);
        return false;
    }
    if (!write_data_file(&writer, bytes, size)) {
        discard_data_file(&writer);
        return false;
    }
    return commit_data_file(&writer);
}

// The lowest score the door itself can store. Bets never exceed the money, and the
// money grows only by wins and bonuses, so with the settings' payments all zero or more
// no score is below 0. A sysop who sets a negative ROWBONUS or bonus percentage lets
// play take the money below 0, as far as the money's own floor.
int32_t lowest_score() {
    if (Row_bonus < 0)
        return INT32_MIN;
    for (int16_t percentage : Bonus_payoff_percentage)
        if (percentage < 0)
            return INT32_MIN;
    return 0;
}

void note_out_of_range(const char* function, const char* filename, long index, const char* field,
                       long long value, long long now) {
    char line[192];
    std::snprintf(line, sizeof line, "%s : %s record %ld: %s %lld out of range, read as %lld",
                  function, filename, index + 1, field, value, now);
    od_log_write(line);
}

// Brings a record read from a file into what the door can write, saying in the log
// (when function is given) what was changed. raw is the record's bytes on disk, for the
// name's terminator. True when anything changed.
bool bring_into_range(File_st* record, const uint8_t* raw, const char* function,
                      const char* filename, long index) {
    bool changed = false;
    if (std::memchr(raw, '\0', FILE_NAME_SIZE) == nullptr) {
        changed = true; // record_from_bytes has cut it already
        if (function != nullptr) {
            char line[192];
            std::snprintf(line, sizeof line,
                          "%s : %s record %ld: name without its end, cut to %d characters",
                          function, filename, index + 1, static_cast<int>(FILE_NAME_SIZE - 1));
            od_log_write(line);
        }
    }
    auto floor32 = [&](int32_t* value, int32_t lowest, const char* field) {
        if (*value >= lowest)
            return;
        if (function != nullptr)
            note_out_of_range(function, filename, index, field, *value, lowest);
        *value = lowest;
        changed = true;
    };
    // A record begins with a high score of 0 and only ever raises it.
    floor32(&record->high_score, 0, "high_score");
    floor32(&record->current_score, lowest_score(), "current_score");
    auto count = [&](int16_t* value, const char* field) {
        if (*value >= 0)
            return;
        if (function != nullptr)
            note_out_of_range(function, filename, index, field, *value, 0);
        *value = 0;
        changed = true;
    };
    count(&record->today_games, "today_games");
    count(&record->total_games, "total_games");
    // The stamps: all zero in a record not yet saved, else a time and a date as the
    // clock gives them. Anything else becomes "not yet saved".
    auto& time = record->last_time_in_door;
    if (time.ti_min > 59 || time.ti_hour > 23 || time.ti_hund > 99 || time.ti_sec > 59) {
        if (function != nullptr) {
            char line[192];
            std::snprintf(line, sizeof line,
                          "%s : %s record %ld: last_time_in_door %u:%u:%u.%u out of range, "
                          "read as 0:0:0.0",
                          function, filename, index + 1, time.ti_hour, time.ti_min, time.ti_sec,
                          time.ti_hund);
            od_log_write(line);
        }
        time = {};
        changed = true;
    }
    auto& date = record->last_date;
    const bool unset = date.da_year == 0 && date.da_day == 0 && date.da_mon == 0;
    if (!unset && (date.da_year < 1 || date.da_day < 1 || date.da_day > 31 || date.da_mon < 1 ||
                   date.da_mon > 12)) {
        if (function != nullptr) {
            char line[192];
            std::snprintf(line, sizeof line,
                          "%s : %s record %ld: last_date %d-%d-%d out of range, read as 0-0-0",
                          function, filename, index + 1, date.da_year, date.da_mon, date.da_day);
            od_log_write(line);
        }
        date = {};
        changed = true;
    }
    return changed;
}

// A record of a file, as the door uses it: read, then brought into range.
File_st usable_record(const uint8_t* bytes, const char* function, const char* filename,
                      long index) {
    File_st record;
    record_from_bytes(bytes, &record);
    bring_into_range(&record, bytes, function, filename, index);
    return record;
}

// The new month's player file, holding the caller's new record.
void create_player_file() {
    uint8_t bytes[FILE_RECORD_SIZE];
    record_to_bytes(Player, bytes);
    if (!write_whole_file(PLAYER_FILE, bytes, sizeof bytes)) {
        log_data_error("get_player_info()");
        od_log_write("get_player_info() : can't create players.dat");
    }
}

// A calendar month, comparable: year * 12 + month - 1.
int month_number(int year, int month) {
    return year * 12 + month - 1;
}

std::string month_text(int number) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d", number / 12, number % 12 + 1);
    return text;
}

int this_month() {
    const od_date_time now = od_now();
    return month_number(now.year, now.month);
}

// The month the data files were last rolled over for, as ROLLOVER_FILE keeps it
// ("2027-01" and a line end); -1 when there is no such file or it holds anything else.
int rolled_month() {
    Data_open_status status = DATA_MISSING;
    const int fd = open_regular_file(ROLLOVER_FILE, &status);
    if (fd < 0)
        return -1;
    uint8_t bytes[16] = {};
    const long got = read_data_bytes(fd, ROLLOVER_FILE, bytes, sizeof bytes - 1);
    close(fd);
    int year = 0, month = 0;
    char end = '\0';
    if (got != 8 ||
        std::sscanf(reinterpret_cast<const char*>(bytes), "%4d-%2d%c", &year, &month, &end) != 3 ||
        end != '\n' || year < 1970 || year > 9999 || month < 1 || month > 12)
        return -1;
    return month_number(year, month);
}

// Under the exclusive lock: the month the files now belong to, written all or nothing.
void keep_rolled_month(int number) {
    const std::string text = month_text(number) + "\n";
    if (!write_whole_file(ROLLOVER_FILE, reinterpret_cast<const uint8_t*>(text.data()),
                          text.size())) {
        log_data_error("get_player_info()");
        od_log_write("get_player_info() : can't keep the month the data files belong to");
    }
}

// The month the data files belong to: the one they were last rolled over for, or, before
// the door kept that, the player file's last write (a file last written in the same
// month number of an earlier year counts as this month's); -1 when neither tells.
int files_month() {
    const int rolled = rolled_month();
    if (rolled >= 0)
        return rolled;
    Kit_file_info info{};
    if (!data_file_status(PLAYER_FILE, &info))
        return -1;
    tm parts{};
    kit_local_time(info.st_mtime, &parts);
    const int written = month_number(parts.tm_year + 1900, parts.tm_mon + 1);
    const int now = this_month();
    return written % 12 == now % 12 ? now : written;
}

// A rollover is due only for a month later than the files': never because the clock
// has moved back, nor a second time when it passes the month's end again.
bool rollover_due() {
    const int files = files_month();
    return files >= 0 && this_month() > files;
}

// Under the exclusive lock. The player file goes first: if the door is killed half
// way, the tables stay where they were rather than last month's table being lost to a
// second rollover.
void roll_month_over() {
    // unlink, not remove: a directory in a data file's place is the sysop's, not ours.
    remove_data_file(PLAYER_FILE);
    std::string moved = "hiscor.dat moved to hiscor.lst";
    if (rename_data_file(HIGH_SCORE_FILE, LAST_MONTH_FILE) != 0) {
        // No table this month (or it cannot be moved): last month has no winners.
        if (errno == ENOENT)
            moved = "no hiscor.dat to keep as last month's";
        else
            moved = std::string("hiscor.dat could not be moved to hiscor.lst (") +
                    std::strerror(errno) + "), last month has no winners";
        remove_data_file(LAST_MONTH_FILE);
        remove_data_file(HIGH_SCORE_FILE);
    }
    // Last: a rollover cut short before this is made again, on files already moved.
    keep_rolled_month(this_month());
    sync_data_directory();
    ++Rollovers;
    od_log_write(("New month: " + moved + ", players.dat started anew").c_str());
}

// Once the files' month is known to be this one and is not yet kept (the first start of
// this version, or a first start ever), it is kept, so that a clock that moves back
// later cannot make the month roll over again. The lock is tried once: another node
// that holds it will do the same.
void keep_files_month_once() {
    if (rolled_month() >= 0)
        return;
    const int files = files_month();
    Data_open_status status = DATA_MISSING;
    const int lock = try_lock_data_files(true, &status);
    if (lock < 0)
        return;
    if (rolled_month() < 0)
        keep_rolled_month(files >= 0 ? std::max(files, this_month()) : this_month());
    unlock_data_files(lock);
    sync_data_directory();
}

// A clock behind the files' month: said in the log, and the game goes on with the table
// it has.
void note_clock_behind() {
    const int files = files_month();
    const int now = this_month();
    if (files > now)
        od_log_write(("The clock says " + month_text(now) + ", before " + month_text(files) +
                      ", the month the data files belong to: no new month; the game goes on "
                      "with this month's table")
                         .c_str());
}

// Reads the caller's record from an open player file, or begins a new one.
void find_player(FILE* file) {
    char user_name[FILE_NAME_SIZE];
    user_name_field(user_name);
    begin_new_player();
    uint8_t bytes[FILE_RECORD_SIZE];
    for (long index = 0; read_record_bytes(file, bytes); ++index) {
        if (names_match(reinterpret_cast<const char*>(bytes), user_name)) {
            Player = usable_record(bytes, "get_player_info()", PLAYER_FILE, index);
            return;
        }
    }
}

// Up to count whole records into table (the rest cleared), brought into range with a
// line in the log for each change (none when function is null); raw, when given,
// receives the bytes read, zeros after them.
void read_table(FILE* file, File_st* table, int count, uint8_t* raw, const char* function,
                const char* filename) {
    if (raw != nullptr)
        std::memset(raw, 0, FILE_RECORD_SIZE * static_cast<std::size_t>(count));
    int filled = 0;
    uint8_t bytes[FILE_RECORD_SIZE];
    while (filled < count && read_record_bytes(file, bytes)) {
        table[filled] = usable_record(bytes, function, filename, filled);
        if (raw != nullptr)
            std::memcpy(raw + FILE_RECORD_SIZE * static_cast<std::size_t>(filled), bytes,
                        FILE_RECORD_SIZE);
        ++filled;
    }
    for (int i = filled; i < count; ++i)
        table[i] = File_st{};
}

void table_to_bytes(const File_st* table, uint8_t* bytes) {
    for (int i = 0; i < HIGH_SCORERS; ++i)
        record_to_bytes(table[i], bytes + FILE_RECORD_SIZE * static_cast<std::size_t>(i));
}

// The caller's record to save, when the file's record for the same name is no longer
// the one this call loaded: another node serving the same name has saved in between,
// or this call could not read the file at start-up. Each field takes this call's
// change only: both nodes' games count, the better high score stays, the last game's
// score is this call's if it recorded one (or paid the carried score out), and the
// stored spelling of the name is kept. The stamps are this save's.
File_st merge_player(const uint8_t* stored_bytes) {
    // Compared as this call loaded it: brought into range (the load said so in the log).
    const File_st stored = usable_record(stored_bytes, nullptr, PLAYER_FILE, 0);
    uint8_t usable_bytes[FILE_RECORD_SIZE];
    record_to_bytes(stored, usable_bytes);
    if (Player_loaded && std::memcmp(usable_bytes, Loaded_player, FILE_RECORD_SIZE) == 0)
        return Player;
    File_st base{};
    if (Player_loaded)
        record_from_bytes(Loaded_player, &base);
    File_st merged = Player;
    std::memcpy(merged.name, stored.name, FILE_NAME_SIZE);
    merged.high_score = std::max(stored.high_score, Player.high_score);
    merged.today_games =
        clamp16(int32_t{stored.today_games} + Player.today_games - base.today_games);
    merged.total_games =
        clamp16(int32_t{stored.total_games} + Player.total_games - base.total_games);
    const bool recorded_a_game = Player.total_games != base.total_games;
    if (!recorded_a_game && Player.current_score == base.current_score)
        merged.current_score = stored.current_score;
    return merged;
}

// This month's table on disk has changed since this call read it: bring only this
// caller's entry into it, as the caller's own games would have, and order it again.
void merge_table(const uint8_t* disk) {
    File_st mine{};
    bool have_mine = false;
    for (const File_st& entry : High_scorer) {
        if (names_match(entry.name, Player.name)) {
            mine = entry;
            have_mine = true;
            break;
        }
    }
    for (int i = 0; i < HIGH_SCORERS; ++i)
        High_scorer[i] =
            usable_record(disk + FILE_RECORD_SIZE * static_cast<std::size_t>(i), nullptr, "", i);
    sort_high_scorers();
    if (!have_mine)
        return;
    for (File_st& entry : High_scorer) {
        if (names_match(entry.name, mine.name)) {
            if (mine.high_score > entry.high_score)
                entry.high_score = mine.high_score;
            sort_high_scorers();
            return;
        }
    }
    if (mine.high_score > High_scorer[HIGH_SCORERS - 1].high_score) {
        High_scorer[HIGH_SCORERS - 1] = mine;
        sort_high_scorers();
    }
}

} // namespace

void record_to_bytes(const File_st& record, uint8_t* bytes) {
    std::memcpy(bytes, record.name, FILE_NAME_SIZE);
    put_le32(bytes + 41, record.high_score);
    put_le32(bytes + 45, record.current_score);
    put_le16(bytes + 49, record.today_games);
    put_le16(bytes + 51, record.total_games);
    bytes[53] = record.last_time_in_door.ti_min;
    bytes[54] = record.last_time_in_door.ti_hour;
    bytes[55] = record.last_time_in_door.ti_hund;
    bytes[56] = record.last_time_in_door.ti_sec;
    put_le16(bytes + 57, record.last_date.da_year);
    bytes[59] = static_cast<uint8_t>(record.last_date.da_day);
    bytes[60] = static_cast<uint8_t>(record.last_date.da_mon);
}

void record_from_bytes(const uint8_t* bytes, File_st* record) {
    std::memcpy(record->name, bytes, FILE_NAME_SIZE);
    record->name[FILE_NAME_SIZE - 1] = '\0';
    record->high_score = get_le32(bytes + 41);
    record->current_score = get_le32(bytes + 45);
    record->today_games = get_le16(bytes + 49);
    record->total_games = get_le16(bytes + 51);
    record->last_time_in_door.ti_min = bytes[53];
    record->last_time_in_door.ti_hour = bytes[54];
    record->last_time_in_door.ti_hund = bytes[55];
    record->last_time_in_door.ti_sec = bytes[56];
    record->last_date.da_year = get_le16(bytes + 57);
    record->last_date.da_day = static_cast<int8_t>(bytes[59]);
    record->last_date.da_mon = static_cast<int8_t>(bytes[60]);
}

bool read_record_bytes(FILE* stream, uint8_t* bytes) {
    return std::fread(bytes, 1, FILE_RECORD_SIZE, stream) == FILE_RECORD_SIZE;
}

bool names_match(const char* a, const char* b) {
    for (std::size_t i = 0; i < FILE_NAME_SIZE; ++i) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb)
            return false;
        if (ca == '\0')
            return true;
    }
    return true;
}

int rollovers_made() {
    return Rollovers;
}

bool roll_month_over_if_due() {
    Data_open_status status = DATA_MISSING;
    const int lock = lock_data_files(true, &status);
    if (lock < 0) {
        log_data_error("roll_month_over_if_due()");
        return false;
    }
    const bool due = rollover_due();
    if (due)
        roll_month_over();
    else if (rolled_month() < 0 && files_month() >= 0)
        keep_rolled_month(std::max(files_month(), this_month()));
    unlock_data_files(lock);
    sync_data_directory();
    note_clock_behind();
    return due;
}

void get_player_info() {
    Player_loaded = false;
    if (name_unrecordable()) {
        od_log_write("get_player_info() : the caller's name is longer than the 40 characters a "
                     "record holds, so it could be another caller's record: this call is not "
                     "recorded");
        begin_new_player();
        return;
    }
    // Each look at the file is made afresh: a node that finds the month turned or the
    // file missing settles that under the exclusive lock, after looking once more; a
    // node that finds the lock busy waits its turn, and usually finds that another node
    // has settled it meanwhile. A file that cannot be used at all ends the tries at once.
    Data_lock_wait wait{};
    bool looked_again = false;
    for (;;) {
        Data_open_status status = DATA_MISSING;
        if (file_exists(PLAYER_FILE)) {
            FILE* file = try_open_data_file(PLAYER_FILE, false, &status);
            if (file != nullptr) {
                if (!rollover_due()) {
                    find_player(file);
                    close_data_file(file);
                    remember_loaded_player();
                    keep_files_month_once();
                    note_clock_behind();
                    return;
                }
                close_data_file(file);
            } else if (status == DATA_BUSY) {
                if (!wait_for_data_lock(&wait))
                    break;
                continue;
            } else if (status != DATA_MISSING) {
                break; // not a file the door can read: waiting will not change that
            }
        }

        // The month has turned, or there is no player file yet.
        const int lock = try_lock_data_files(true, &status);
        if (lock < 0) {
            if (status == DATA_BUSY && wait_for_data_lock(&wait))
                continue;
            break;
        }
        const bool due = rollover_due();
        if (!due && file_exists(PLAYER_FILE)) {
            unlock_data_files(lock); // another node got there first: read its file
            if (looked_again && !wait_for_data_lock(&wait))
                break;
            looked_again = true;
            continue;
        }
        if (due)
            roll_month_over();
        else if (rolled_month() < 0)
            keep_rolled_month(this_month()); // the first player file: this month's
        begin_new_player();
        create_player_file();
        unlock_data_files(lock);
        sync_data_directory();
        remember_loaded_player();
        note_clock_behind();
        return;
    }
    // Never empty or replace a file that is there: it holds the other callers. The save
    // at exit finds this caller's stored record and adds this call's games to it.
    log_data_error("get_player_info()");
    od_log_write("get_player_info() : can't open players.dat, going on without the stored record");
    begin_new_player();
    remember_loaded_player();
}

void save_player_info() {
    if (name_unrecordable())
        return;
    const od_date_time now = od_now();
    Player.last_time_in_door.ti_min = static_cast<uint8_t>(now.minute);
    Player.last_time_in_door.ti_hour = static_cast<uint8_t>(now.hour);
    Player.last_time_in_door.ti_hund = static_cast<uint8_t>(now.hundredths);
    Player.last_time_in_door.ti_sec = static_cast<uint8_t>(std::min(now.second, 59));
    Player.last_date.da_year = static_cast<int16_t>(now.year);
    Player.last_date.da_day = static_cast<int8_t>(now.day);
    Player.last_date.da_mon = static_cast<int8_t>(now.month);

    // Waits its turn behind the other nodes' saves: a save given up is a game lost.
    Data_open_status status;
    const int lock = lock_data_files(true, &status);
    if (lock < 0)
        save_failed("save_player_info()", "save_player_info() : can't open data file\n");
    // A file that is missing now (another node has just turned the month) is begun
    // anew with this record rather than the record being lost.
    const int old_fd = open_regular_file(PLAYER_FILE, &status);
    if (old_fd < 0 && status != DATA_MISSING) {
        unlock_data_files(lock);
        save_failed("save_player_info()", "save_player_info() : can't open data file\n");
    }
    char user_name[FILE_NAME_SIZE];
    user_name_field(user_name);
    File_st saved = Player;
    // Where the caller's record is (whole records only: a cut-off last record is left
    // out), read in large blocks.
    long long whole_bytes = 0;
    long long found_at = -1;
    bool ok = true;
    if (old_fd >= 0) {
        static uint8_t block[FILE_RECORD_SIZE * 1024];
        for (;;) {
            const long got = read_data_bytes(old_fd, PLAYER_FILE, block, sizeof block);
            if (got < 0) {
                ok = false;
                break;
            }
            const long records = got / static_cast<long>(FILE_RECORD_SIZE);
            for (long i = 0; i < records && found_at < 0; ++i) {
                const uint8_t* record = block + static_cast<std::size_t>(i) * FILE_RECORD_SIZE;
                if (names_match(reinterpret_cast<const char*>(record), user_name)) {
                    found_at = whole_bytes + i * static_cast<long long>(FILE_RECORD_SIZE);
                    saved = merge_player(record);
                }
            }
            whole_bytes += records * static_cast<long long>(FILE_RECORD_SIZE);
            if (got < static_cast<long>(sizeof block) || found_at >= 0)
                break;
        }
        // The rest of the file after the record: its size, to whole records.
        Kit_file_info info{};
        if (ok && found_at >= 0) {
            if (kit_file_status(old_fd, &info) == 0)
                whole_bytes = info.st_size / static_cast<long long>(FILE_RECORD_SIZE) *
                              static_cast<long long>(FILE_RECORD_SIZE);
            else
                ok = false;
        }
    }
    if (!ok) {
        close(old_fd);
        unlock_data_files(lock);
        save_failed("save_player_info()", "save_player_info() : can't open data file\n");
    }
    if (found_at < 0 && saved.name[0] == '\0') // the door ended before the record was loaded
        std::memcpy(saved.name, user_name, FILE_NAME_SIZE);
    uint8_t bytes[FILE_RECORD_SIZE];
    record_to_bytes(saved, bytes);

    // The new file: the records before the caller's, copied as they are, the caller's
    // record, then the records after it; or all of them and the caller's at the end.
    Data_file_writer writer;
    ok = begin_data_file(&writer, PLAYER_FILE);
    const long long before = found_at >= 0 ? found_at : whole_bytes;
    if (ok && before > 0)
        ok = copy_into_data_file(&writer, old_fd, PLAYER_FILE, 0, before);
    ok = ok && write_data_file(&writer, bytes, sizeof bytes);
    const long long after_start = before + static_cast<long long>(FILE_RECORD_SIZE);
    if (ok && found_at >= 0 && whole_bytes > after_start)
        ok = copy_into_data_file(&writer, old_fd, PLAYER_FILE, after_start,
                                 whole_bytes - after_start);
    if (old_fd >= 0)
        close(old_fd);
    ok = ok ? commit_data_file(&writer) : (discard_data_file(&writer), false);
    unlock_data_files(lock);
    if (!ok)
        save_failed("save_player_info()", "save_player_info() : can't write data file\n");
    sync_data_directory();
    Player = saved;
    remember_loaded_player();
}

void get_high_score_info() {
    Table_loaded = false;
    bool settled = false;
    bool looked_again = false;
    Data_lock_wait wait{};
    while (!settled) {
        Data_open_status status = DATA_MISSING;
        if (file_exists(HIGH_SCORE_FILE)) {
            FILE* file = try_open_data_file(HIGH_SCORE_FILE, false, &status);
            if (file != nullptr) {
                read_table(file, High_scorer, HIGH_SCORERS, Loaded_table, "get_high_score_info()",
                           HIGH_SCORE_FILE);
                close_data_file(file);
                Table_loaded = true;
                settled = true;
                continue;
            }
            if (status == DATA_BUSY) {
                if (!wait_for_data_lock(&wait))
                    break;
                continue;
            }
            if (status != DATA_MISSING)
                break;
        }
        // No table yet this month: created under the exclusive lock, after looking again,
        // so that a table another node has just begun is never emptied.
        const int lock = try_lock_data_files(true, &status);
        if (lock < 0) {
            if (status == DATA_BUSY && wait_for_data_lock(&wait))
                continue;
            break;
        }
        if (file_exists(HIGH_SCORE_FILE)) {
            unlock_data_files(lock);
            if (looked_again && !wait_for_data_lock(&wait))
                break;
            looked_again = true;
            continue;
        }
        uint8_t bytes[TABLE_BYTES];
        table_to_bytes(High_scorer, bytes);
        if (write_whole_file(HIGH_SCORE_FILE, bytes, sizeof bytes)) {
            std::memcpy(Loaded_table, bytes, sizeof bytes);
            Table_loaded = true;
        } else {
            log_data_error("get_high_score_info()");
            od_log_write("get_high_score_info() : can't create hiscor.dat");
        }
        unlock_data_files(lock);
        sync_data_directory();
        settled = true;
    }
    // Left as it is otherwise: the save brings this caller's entry into the file's table.
    if (!settled) {
        log_data_error("get_high_score_info()");
        od_log_write(
            "get_high_score_info() : can't open hiscor.dat, going on without this month's table");
    }

    Data_open_status status = DATA_MISSING;
    FILE* file =
        file_exists(LAST_MONTH_FILE) ? open_data_file(LAST_MONTH_FILE, false, &status) : nullptr;
    if (file != nullptr) {
        read_table(file, Last_month_high_scorer, LAST_MONTH_HIGH_SCORERS, nullptr,
                   "get_high_score_info()", LAST_MONTH_FILE);
        close_data_file(file);
    } else if (status != DATA_MISSING) {
        log_data_error("get_high_score_info()");
        od_log_write(
            "get_high_score_info() : can't open hiscor.lst, last month's winners not shown");
    }
}

void save_high_score_info() {
    if (name_unrecordable())
        return;
    Data_open_status status;
    const int lock = lock_data_files(true, &status);
    if (lock < 0)
        save_failed("save_high_score_info()", "save_high_score_info() : can't open data file\n");
    // As the load reads it: whole records, at most ten, zeros after them.
    uint8_t bytes[TABLE_BYTES] = {};
    const int old_fd = open_regular_file(HIGH_SCORE_FILE, &status);
    if (old_fd < 0 && status != DATA_MISSING) {
        unlock_data_files(lock);
        save_failed("save_high_score_info()", "save_high_score_info() : can't open data file\n");
    }
    if (old_fd >= 0) {
        const long got = read_data_bytes(old_fd, HIGH_SCORE_FILE, bytes, sizeof bytes);
        close(old_fd);
        if (got < 0) {
            unlock_data_files(lock);
            save_failed("save_high_score_info()",
                        "save_high_score_info() : can't open data file\n");
        }
        const std::size_t whole =
            static_cast<std::size_t>(got) / FILE_RECORD_SIZE * FILE_RECORD_SIZE;
        std::memset(bytes + whole, 0, sizeof bytes - whole);
    }
    // Unchanged since start-up: this node's table is the whole truth, as with one node.
    if (!Table_loaded || std::memcmp(bytes, Loaded_table, sizeof bytes) != 0)
        merge_table(bytes);
    table_to_bytes(High_scorer, bytes);
    const bool ok = write_whole_file(HIGH_SCORE_FILE, bytes, sizeof bytes);
    unlock_data_files(lock);
    if (!ok)
        save_failed("save_high_score_info()", "save_high_score_info() : can't write data file\n");
    sync_data_directory();
    std::memcpy(Loaded_table, bytes, sizeof bytes);
    Table_loaded = true;
}

bool roll_month_over_when_due(bool* rolled) {
    *rolled = false;
    Data_open_status status;
    const int lock = lock_data_files(true, &status);
    if (lock < 0) {
        log_data_error("roll_month_over_when_due()");
        return false;
    }
    if (rollover_due()) {
        roll_month_over();
        *rolled = true;
    }
    unlock_data_files(lock);
    sync_data_directory();
    return true;
}
