/*
 * Runs each test inside its own temporary directory and gives it helpers to plant files, age them
 * and read back what the door wrote. SetUp moves the process into that directory, so the bare file
 * names passed to the helpers resolve there, and TearDown moves back out before deleting it. The
 * records are global variables shared by the whole process, which is why they are wiped before
 * every test. The free functions at the end turn records into their stored bytes and back through
 * the same conversion calls, so tests can build or inspect files without the fixture.
 */
#include "records_fixture.h"

#include "files.h"
#include "log.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The process-wide rollover count as SetUp found it. Subtracting it leaves one test's own share: 3
// at the start and 4 now gives 1.
int rollovers_at_start = 0;
}

int DoorDirectory::rollovers_in_test() {
    return rollovers_made() - rollovers_at_start;
}

void DoorDirectory::SetUp() {
    rollovers_at_start = rollovers_made();
    previous = std::filesystem::current_path();
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
    // directory's real name is known only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "trevallo-rec-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory = pattern;
    std::filesystem::current_path(directory);
    kit_log_close();
    set_data_file_locking_for_tests(true);
    run_before_next_write_lock_for_tests(nullptr);
    clear_records();
    set_caller("Test Caller");
}

void DoorDirectory::TearDown() {
    // A hook that was set but never ran would otherwise still be waiting when later code takes a
    // write lock.
    run_before_next_write_lock_for_tests(nullptr);
    kit_log_close();
    std::filesystem::current_path(previous);
    // With an error code, remove_all reports failure without throwing, so a file that cannot be
    // deleted does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

void DoorDirectory::set_caller(const char* name) {
    // Clearing the whole field first, then copying at most one byte less than its size, keeps the
    // name terminated however long it is.
    std::memset(od_control.user_name, 0, sizeof od_control.user_name);
    std::strncpy(od_control.user_name, name, sizeof od_control.user_name - 1);
}

void DoorDirectory::clear_records() {
    Player = File_st{};
    for (File_st& entry : High_scorer)
        entry = File_st{};
    for (File_st& entry : Last_month_high_scorer)
        entry = File_st{};
    Player_has_high_score = 0;
    Game_completed = 0;
    Current_score = 0;
}

std::string DoorDirectory::read_file(const char* name) {
    // A file that cannot be opened yields an empty string, the same as an empty file; exists() or
    // file_size() tells the two apart.
    std::ifstream in(name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void DoorDirectory::write_file(const char* name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool DoorDirectory::exists(const char* name) {
    return std::filesystem::exists(name);
}

long DoorDirectory::file_size(const char* name) {
    struct stat info {};
    return stat(name, &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

void DoorDirectory::set_mtime(const char* name, int year, int month, int day) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = 12;
    // A negative value makes mktime work out whether summer time applies on that date, so noon
    // stays noon local time.
    parts.tm_isdst = -1;
    const time_t when = mktime(&parts);
    // The first entry is the access time, the second the modification time.
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name, times, 0), 0);
    // The player file's last write tells the files' month only where the door has not
    // kept that month itself (files of an earlier version): as these tests set it.
    if (std::string(name) == PLAYER_FILE)
        unlink(ROLLOVER_FILE);
}

void DoorDirectory::set_mtime_keeping_month(const char* name, int months_from_now) {
    const std::tm now = today();
    std::tm parts{};
    parts.tm_year = now.tm_year;
    parts.tm_mon = now.tm_mon + months_from_now; // mktime carries into the years
    // The 1st exists in every month. Keeping today's day could skip one: 31 January plus one month
    // would be normalised into March.
    parts.tm_mday = 1;
    parts.tm_hour = 12;
    parts.tm_isdst = -1;
    const time_t when = mktime(&parts);
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name, times, 0), 0);
}

std::tm DoorDirectory::today() {
    const KitDateTime now = kit_clock().local_time();
    std::tm parts{};
    parts.tm_year = now.year - 1900;
    parts.tm_mon = now.month - 1;
    parts.tm_mday = now.day;
    return parts;
}

std::string DoorDirectory::log_text() {
    // The log is closed before its file is read back.
    kit_log_close();
    return read_file(kit_log_path());
}

std::string record_bytes(const char* name, int32_t high_score, int32_t current_score,
                         int16_t today_games, int16_t total_games) {
    File_st record{};
    std::strncpy(record.name, name, sizeof record.name - 1);
    record.high_score = high_score;
    record.current_score = current_score;
    record.today_games = today_games;
    record.total_games = total_games;
    return record_bytes(record);
}

std::string record_bytes(const File_st& record) {
    uint8_t bytes[FILE_RECORD_SIZE];
    record_to_bytes(record, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

File_st record_of(const std::string& bytes, std::size_t index) {
    File_st record{};
    // The index counts from 0, so index 1 needs two whole records. Shorter input gives back a
    // blank record, which looks the same as a stored blank one.
    if (bytes.size() >= (index + 1) * FILE_RECORD_SIZE)
        record_from_bytes(reinterpret_cast<const uint8_t*>(bytes.data()) + index * FILE_RECORD_SIZE,
                          &record);
    return record;
}

std::string table_bytes(std::initializer_list<std::pair<const char*, int32_t>> entries) {
    std::string out;
    // The one score fills both the high and the current score; the game counts stay 0.
    for (const auto& [name, score] : entries)
        out += record_bytes(name, score, score);
    return out;
}
