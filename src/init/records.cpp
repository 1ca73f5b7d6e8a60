// Loading and saving the caller's record and the high-score tables, shared by every
// node that runs the door in this directory.
//
// Every access takes the data-file lock (files.h). A save is written as a whole new
// file that replaces the old one in one rename, so that a save is either entirely on
// disk or not at all, whatever happens to the process or to the other nodes meanwhile.
// A save starts from the file as it is at that moment, under the exclusive lock, and
// brings in only what this call changed: records of other callers are copied through
// byte for byte, and changes another node saved since start-up are kept.
#include "records.h"

#include "door.h"
#include "files.h"
#include "trevallo.h"
#include "utils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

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

int16_t clamp16(int32_t value) {
    return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

struct Local_now {
    tm parts;
    int hundredths;
};

Local_now local_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    Local_now result{};
    localtime_r(&now.tv_sec, &result.parts);
    result.hundredths = static_cast<int>(now.tv_nsec / 10000000);
    return result;
}

// Month 1 to 12 of a file's last write, in local time, as the date stamps are.
int month_of(time_t stamp) {
    tm parts{};
    localtime_r(&stamp, &parts);
    return parts.tm_mon + 1;
}

// The caller's name as the kit gives it, in a record-sized field: at most 35
// characters, zeros after it.
static_assert(sizeof od_control.user_name <= FILE_NAME_SIZE,
              "the kit's user name must fit a record's name with its terminator");
void user_name_field(char* field) {
    std::memset(field, 0, FILE_NAME_SIZE);
    const std::size_t length = strnlen(od_control.user_name, sizeof od_control.user_name - 1);
    std::memcpy(field, od_control.user_name, length);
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
    struct stat info {};
    return stat(filename, &info) == 0;
}

// open_file_for_read, telling also why no stream came.
FILE* open_for_read(const char* filename, Data_open_status* status) {
    struct stat info {};
    if (stat(filename, &info) != 0) {
        *status = DATA_MISSING;
        return nullptr;
    }
    return open_data_file(filename, false, true, status);
}

// A whole data file written anew from one block of bytes; the caller holds the
// exclusive lock.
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

// The new month's player file, holding the caller's new record.
void create_player_file() {
    uint8_t bytes[FILE_RECORD_SIZE];
    record_to_bytes(Player, bytes);
    if (!write_whole_file(PLAYER_FILE, bytes, sizeof bytes))
        od_log_write("get_player_info() : can't create players.dat");
}

// Under the exclusive lock: the player file is there and was last written in another
// month than today's. The year is not compared.
bool rollover_due() {
    struct stat info {};
    if (stat(PLAYER_FILE, &info) != 0)
        return false;
    return month_of(info.st_mtime) != local_now().parts.tm_mon + 1;
}

// Under the exclusive lock. The player file goes first: if the door is killed half
// way, the tables stay where they were rather than last month's table being lost to a
// second rollover.
void roll_month_over() {
    std::remove(PLAYER_FILE);
    if (std::rename(HIGH_SCORE_FILE, LAST_MONTH_FILE) != 0) {
        // No table this month (or it cannot be moved): last month has no winners.
        std::remove(LAST_MONTH_FILE);
        std::remove(HIGH_SCORE_FILE);
    }
    sync_data_directory();
    ++Rollovers;
    od_log_write("New month: hiscor.dat moved to hiscor.lst, players.dat started anew");
}

// Reads the caller's record from an open player file, or begins a new one.
void find_player(FILE* file) {
    char user_name[FILE_NAME_SIZE];
    user_name_field(user_name);
    begin_new_player();
    uint8_t bytes[FILE_RECORD_SIZE];
    while (read_record_bytes(file, bytes)) {
        if (names_match(reinterpret_cast<const char*>(bytes), user_name)) {
            record_from_bytes(bytes, &Player);
            return;
        }
    }
}

// Up to count whole records into table (the rest cleared); raw, when given, receives
// the bytes read, zeros after them.
void read_table(FILE* file, File_st* table, int count, uint8_t* raw) {
    if (raw != nullptr)
        std::memset(raw, 0, FILE_RECORD_SIZE * static_cast<std::size_t>(count));
    int filled = 0;
    uint8_t bytes[FILE_RECORD_SIZE];
    while (filled < count && read_record_bytes(file, bytes)) {
        record_from_bytes(bytes, &table[filled]);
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
    if (Player_loaded && std::memcmp(stored_bytes, Loaded_player, FILE_RECORD_SIZE) == 0)
        return Player;
    File_st stored;
    record_from_bytes(stored_bytes, &stored);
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
        record_from_bytes(disk + FILE_RECORD_SIZE * static_cast<std::size_t>(i), &High_scorer[i]);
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

void get_player_info() {
    Player_loaded = false;
    // Ten tries, 300 ms apart. Each try looks at the file afresh: a node that finds the
    // month turned or the file missing settles that under the exclusive lock, after
    // looking once more; a node that cannot have the lock looks again after the pause,
    // and usually finds that another node has settled it meanwhile.
    bool pause = false;
    for (int attempt = 0; attempt < DATA_OPEN_ATTEMPTS; ++attempt) {
        if (pause)
            delay(DATA_RETRY_PAUSE_MS);
        pause = true;
        Data_open_status status = DATA_MISSING;
        if (file_exists(PLAYER_FILE)) {
            FILE* file = try_open_data_file(PLAYER_FILE, false, &status);
            if (file != nullptr) {
                struct stat info {};
                const bool month_turned = fstat(fileno(file), &info) == 0 &&
                                          month_of(info.st_mtime) != local_now().parts.tm_mon + 1;
                if (!month_turned) {
                    find_player(file);
                    close_data_file(file);
                    remember_loaded_player();
                    return;
                }
                close_data_file(file);
            } else if (status != DATA_MISSING) {
                continue; // held by a writer, or not readable: try again
            }
        }

        // The month has turned, or there is no player file yet.
        const int lock = try_lock_data_files(true, &status);
        if (lock < 0)
            continue;
        const bool due = rollover_due();
        if (!due && file_exists(PLAYER_FILE)) {
            unlock_data_files(lock); // another node got there first: read its file
            pause = false;
            continue;
        }
        if (due)
            roll_month_over();
        begin_new_player();
        create_player_file();
        unlock_data_files(lock);
        remember_loaded_player();
        return;
    }
    if (pause)
        delay(DATA_RETRY_PAUSE_MS); // after the last try too, as after every failed one
    // Never empty or replace a file that is there: it holds the other callers. The save
    // at exit finds this caller's stored record and adds this call's games to it.
    od_log_write("get_player_info() : can't open players.dat, going on without the stored record");
    begin_new_player();
    remember_loaded_player();
}

void save_player_info() {
    const Local_now now = local_now();
    Player.last_time_in_door.ti_min = static_cast<uint8_t>(now.parts.tm_min);
    Player.last_time_in_door.ti_hour = static_cast<uint8_t>(now.parts.tm_hour);
    Player.last_time_in_door.ti_hund = static_cast<uint8_t>(now.hundredths);
    Player.last_time_in_door.ti_sec = static_cast<uint8_t>(std::min(now.parts.tm_sec, 59));
    Player.last_date.da_year = static_cast<int16_t>(now.parts.tm_year + 1900);
    Player.last_date.da_day = static_cast<int8_t>(now.parts.tm_mday);
    Player.last_date.da_mon = static_cast<int8_t>(now.parts.tm_mon + 1);

    Data_open_status status;
    const int lock = lock_data_files(true, &status);
    if (lock < 0)
        abort_program("save_player_info() : can't open data file\n");
    // A file that is missing now (another node has just turned the month) is begun
    // anew with this record rather than the record being lost.
    FILE* old_file = std::fopen(PLAYER_FILE, "rbe");
    if (old_file == nullptr && errno != ENOENT) {
        unlock_data_files(lock);
        abort_program("save_player_info() : can't open data file\n");
    }

    char user_name[FILE_NAME_SIZE];
    user_name_field(user_name);
    File_st saved = Player;
    bool found = false;
    Data_file_writer writer;
    bool ok = begin_data_file(&writer, PLAYER_FILE);
    uint8_t bytes[FILE_RECORD_SIZE];
    while (ok && old_file != nullptr && read_record_bytes(old_file, bytes)) {
        if (!found && names_match(reinterpret_cast<const char*>(bytes), user_name)) {
            found = true;
            saved = merge_player(bytes);
            record_to_bytes(saved, bytes);
        }
        ok = write_data_file(&writer, bytes, sizeof bytes);
    }
    if (old_file != nullptr) {
        // A read error must not pass for the end of the file: the records after it
        // would be lost.
        if (std::ferror(old_file))
            ok = false;
        std::fclose(old_file);
    }
    if (ok && !found) {
        if (saved.name[0] == '\0') // the door ended before the record was loaded
            std::memcpy(saved.name, user_name, FILE_NAME_SIZE);
        record_to_bytes(saved, bytes);
        ok = write_data_file(&writer, bytes, sizeof bytes);
    }
    ok = ok ? commit_data_file(&writer) : (discard_data_file(&writer), false);
    unlock_data_files(lock);
    if (!ok)
        abort_program("save_player_info() : can't write data file\n");
    Player = saved;
    remember_loaded_player();
}

void get_high_score_info() {
    Table_loaded = false;
    bool settled = false;
    bool pause = false;
    for (int attempt = 0; attempt < DATA_OPEN_ATTEMPTS && !settled; ++attempt) {
        if (pause)
            delay(DATA_RETRY_PAUSE_MS);
        pause = true;
        Data_open_status status = DATA_MISSING;
        if (file_exists(HIGH_SCORE_FILE)) {
            FILE* file = try_open_data_file(HIGH_SCORE_FILE, false, &status);
            if (file != nullptr) {
                read_table(file, High_scorer, HIGH_SCORERS, Loaded_table);
                close_data_file(file);
                Table_loaded = true;
                settled = true;
                continue;
            }
            if (status != DATA_MISSING)
                continue;
        }
        // No table yet this month: created under the exclusive lock, after looking again,
        // so that a table another node has just begun is never emptied.
        const int lock = try_lock_data_files(true, &status);
        if (lock < 0)
            continue;
        if (file_exists(HIGH_SCORE_FILE)) {
            unlock_data_files(lock);
            pause = false;
            continue;
        }
        uint8_t bytes[TABLE_BYTES];
        table_to_bytes(High_scorer, bytes);
        if (write_whole_file(HIGH_SCORE_FILE, bytes, sizeof bytes)) {
            std::memcpy(Loaded_table, bytes, sizeof bytes);
            Table_loaded = true;
        } else {
            od_log_write("get_high_score_info() : can't create hiscor.dat");
        }
        unlock_data_files(lock);
        settled = true;
    }
    // Left as it is otherwise: the save brings this caller's entry into the file's table.
    if (!settled && pause)
        delay(DATA_RETRY_PAUSE_MS);
    if (!settled)
        od_log_write(
            "get_high_score_info() : can't open hiscor.dat, going on without this month's table");

    Data_open_status status;
    FILE* file = open_for_read(LAST_MONTH_FILE, &status);
    if (file != nullptr) {
        read_table(file, Last_month_high_scorer, LAST_MONTH_HIGH_SCORERS, nullptr);
        close_data_file(file);
    } else if (status != DATA_MISSING) {
        od_log_write(
            "get_high_score_info() : can't open hiscor.lst, last month's winners not shown");
    }
}

void save_high_score_info() {
    Data_open_status status;
    const int lock = lock_data_files(true, &status);
    if (lock < 0)
        abort_program("save_high_score_info() : can't open data file\n");
    uint8_t bytes[TABLE_BYTES] = {};
    FILE* old_file = std::fopen(HIGH_SCORE_FILE, "rbe");
    if (old_file == nullptr && errno != ENOENT) {
        unlock_data_files(lock);
        abort_program("save_high_score_info() : can't open data file\n");
    }
    if (old_file != nullptr) {
        File_st on_disk[HIGH_SCORERS];
        read_table(old_file, on_disk, HIGH_SCORERS, bytes);
        const bool read_failed = std::ferror(old_file) != 0;
        std::fclose(old_file);
        if (read_failed) {
            unlock_data_files(lock);
            abort_program("save_high_score_info() : can't open data file\n");
        }
    }
    // Unchanged since start-up: this node's table is the whole truth, as with one node.
    if (!Table_loaded || std::memcmp(bytes, Loaded_table, sizeof bytes) != 0)
        merge_table(bytes);
    table_to_bytes(High_scorer, bytes);
    const bool ok = write_whole_file(HIGH_SCORE_FILE, bytes, sizeof bytes);
    unlock_data_files(lock);
    if (!ok)
        abort_program("save_high_score_info() : can't write data file\n");
    std::memcpy(Loaded_table, bytes, sizeof bytes);
    Table_loaded = true;
}
