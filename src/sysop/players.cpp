// The sysop's look at the records and changes to them: the list of this month's players,
// the removal of one player, a month started over. Readers take the shared lock, changes
// the exclusive one, as the nodes do; each changed file is written anew beside the old
// one and renamed into place, and every file of a change is written in full before the
// first of them replaces its old one, so a failure changes nothing.
#include "sysop.h"

#include "cp437.h"
#include "door.h"
#include "files.h"
#include "records.h"
#include "trevallo.h"
#include "platform_files.h"
#include "platform_process.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A whole data file's bytes, under a lock the caller holds: false when it is there but
// can't be read (error says why); a missing file reads as empty.
bool read_whole(const char* filename, std::vector<uint8_t>* bytes, bool* present,
                std::string* error) {
    bytes->clear();
    *present = false;
    Data_open_status status;
    const int fd = open_regular_file(filename, &status);
    if (fd < 0) {
        if (status == DATA_MISSING)
            return true;
        *error = data_file_error();
        return false;
    }
    *present = true;
    Kit_file_info info{};
    if (kit_file_status(fd, &info) != 0) {
        *error = std::string(filename) + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    bytes->resize(static_cast<std::size_t>(info.st_size));
    const long got = read_data_bytes(fd, filename, bytes->data(), bytes->size());
    close(fd);
    if (got < 0) {
        *error = data_file_error();
        return false;
    }
    // Whole records only, as the door reads them.
    bytes->resize(static_cast<std::size_t>(got) / FILE_RECORD_SIZE * FILE_RECORD_SIZE);
    return true;
}

std::vector<File_st> records_of(const std::vector<uint8_t>& bytes) {
    std::vector<File_st> records(bytes.size() / FILE_RECORD_SIZE);
    for (std::size_t i = 0; i < records.size(); ++i)
        record_from_bytes(bytes.data() + i * FILE_RECORD_SIZE, &records[i]);
    return records;
}

// For the sysop's terminal: UTF-8, control bytes as '?'.
std::string printable(const char* name) {
    std::string out;
    for (const char* p = name; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte < 0x20 || byte == 0x7F) {
            out += '?';
            continue;
        }
        char glyph[4];
        out.append(glyph, kit_cp437_to_utf8(byte, glyph));
    }
    return out;
}

// UTF-8 text padded to a number of characters on the screen.
std::string padded(const std::string& utf8, std::size_t width) {
    std::size_t shown = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++shown;
    return shown < width ? utf8 + std::string(width - shown, ' ') : utf8;
}

void say_failure(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", kit_program_name(), what.c_str());
    od_log_write(what.c_str());
}

// Each file written anew, all or nothing: every new file is complete on disk before the
// first rename.
struct New_file {
    const char* name;
    std::vector<uint8_t> bytes;
};

bool replace_files(std::vector<New_file>& files, std::string* error) {
    // A rename fails over anything but a file (a directory in a data file's place): found
    // out before the first rename, not after it.
    for (const New_file& file : files) {
        Kit_file_info info{};
        if (kit_file_status_in(KIT_CURRENT_DIR, file.name, &info) == 0 && !S_ISREG(info.st_mode)) {
            *error = std::string(file.name) + " is not a regular file";
            return false;
        }
    }
    std::vector<Data_file_writer> writers(files.size());
    bool ok = true;
    std::size_t begun = 0;
    for (; begun < files.size() && ok; ++begun) {
        ok = begin_data_file(&writers[begun], files[begun].name) &&
             (files[begun].bytes.empty() ||
              write_data_file(&writers[begun], files[begun].bytes.data(),
                              files[begun].bytes.size()));
    }
    if (!ok) {
        *error = data_file_error();
        for (std::size_t i = 0; i < begun; ++i)
            discard_data_file(&writers[i]);
        return false;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!commit_data_file(&writers[i])) {
            *error = data_file_error();
            for (std::size_t j = i + 1; j < files.size(); ++j)
                discard_data_file(&writers[j]);
            return false;
        }
    }
    return true;
}

// A table file without the records of one name: the rest move up, zeros fill the end, and
// the file keeps its length. The count removed.
int without_name(std::vector<uint8_t>* bytes, const char* name) {
    std::vector<uint8_t> kept;
    int removed = 0;
    for (std::size_t at = 0; at + FILE_RECORD_SIZE <= bytes->size(); at += FILE_RECORD_SIZE) {
        const uint8_t* record = bytes->data() + at;
        if (names_match(reinterpret_cast<const char*>(record), name))
            ++removed;
        else
            kept.insert(kept.end(), record, record + FILE_RECORD_SIZE);
    }
    kept.resize(bytes->size(), 0);
    bytes->swap(kept);
    return removed;
}

} // namespace

int list_players(std::FILE* out) {
    Data_open_status status;
    const int lock = lock_data_files(false, &status);
    if (lock < 0) {
        say_failure(std::string("--players: ") + data_file_error());
        return 1;
    }
    std::vector<uint8_t> bytes;
    bool present = false;
    std::string error;
    const bool ok = read_whole(PLAYER_FILE, &bytes, &present, &error);
    unlock_data_files(lock);
    if (!ok) {
        say_failure("--players: " + error);
        return 1;
    }
    const std::vector<File_st> players = records_of(bytes);
    std::fprintf(out, "%s  %6s  %11s  %s\n", padded("Name", 40).c_str(), "Games", "Best",
                 "Last played");
    for (const File_st& player : players) {
        char when[32] = "-";
        const auto& date = player.last_date;
        const auto& time = player.last_time_in_door;
        if (date.da_year > 0 && date.da_mon >= 1 && date.da_mon <= 12 && date.da_day >= 1 &&
            date.da_day <= 31)
            std::snprintf(when, sizeof when, "%04d-%02d-%02d %02u:%02u", date.da_year, date.da_mon,
                          date.da_day, static_cast<unsigned>(time.ti_hour % 100),
                          static_cast<unsigned>(time.ti_min % 100));
        std::fprintf(out, "%s  %6d  %11ld  %s\n", padded(printable(player.name), 40).c_str(),
                     static_cast<int>(player.total_games), static_cast<long>(player.high_score),
                     when);
    }
    std::fprintf(out, "%zu player%s this month\n", players.size(), players.size() == 1 ? "" : "s");
    return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
}

int remove_player(const char* name) {
    if (std::strlen(name) >= FILE_NAME_SIZE) {
        say_failure(std::string("--remove-player: no player named ") + name +
                    " (names have at most 40 characters)");
        return 1;
    }
    char wanted[FILE_NAME_SIZE] = {};
    std::memcpy(wanted, name, std::strlen(name));

    Data_open_status status;
    const int lock = lock_data_files(true, &status);
    if (lock < 0) {
        say_failure(std::string("--remove-player: ") + data_file_error());
        return 1;
    }
    std::vector<New_file> files;
    int counts[3] = {};
    std::string error;
    bool ok = true;
    const char* names[3] = {PLAYER_FILE, HIGH_SCORE_FILE, LAST_MONTH_FILE};
    for (int i = 0; i < 3 && ok; ++i) {
        std::vector<uint8_t> bytes;
        bool present = false;
        ok = read_whole(names[i], &bytes, &present, &error);
        if (!ok || !present)
            continue;
        if (i == 0) {
            // The player file keeps its order and closes up; the tables keep their length.
            std::vector<uint8_t> kept;
            for (std::size_t at = 0; at + FILE_RECORD_SIZE <= bytes.size();
                 at += FILE_RECORD_SIZE) {
                if (names_match(reinterpret_cast<const char*>(bytes.data() + at), wanted))
                    ++counts[0];
                else
                    kept.insert(kept.end(), bytes.begin() + static_cast<long>(at),
                                bytes.begin() + static_cast<long>(at + FILE_RECORD_SIZE));
            }
            bytes.swap(kept);
        } else {
            counts[i] = without_name(&bytes, wanted);
        }
        if (counts[i] > 0)
            files.push_back({names[i], std::move(bytes)});
    }
    if (ok && files.empty()) {
        unlock_data_files(lock);
        std::fprintf(stderr, "%s: --remove-player: no player named %s this month or last\n",
                     kit_program_name(), printable(wanted).c_str());
        return 1;
    }
    ok = ok && replace_files(files, &error);
    unlock_data_files(lock);
    if (!ok) {
        say_failure("--remove-player " + printable(wanted) + ": nothing changed: " + error);
        return 1;
    }
    sync_data_directory();
    char line[256];
    std::snprintf(line, sizeof line,
                  "Sysop: removed the player %s: %d record%s from players.dat, %d from hiscor.dat, "
                  "%d from hiscor.lst",
                  printable(wanted).c_str(), counts[0], counts[0] == 1 ? "" : "s", counts[1],
                  counts[2]);
    od_log_write(line);
    std::printf("%s\n", line + 7);
    return 0;
}

int reset_month() {
    Data_open_status status;
    const int lock = lock_data_files(true, &status);
    if (lock < 0) {
        say_failure(std::string("--reset-month: ") + data_file_error());
        return 1;
    }
    std::vector<uint8_t> players;
    bool present = false;
    std::string error;
    bool ok = read_whole(PLAYER_FILE, &players, &present, &error);
    std::vector<New_file> files;
    files.push_back({PLAYER_FILE, {}});
    files.push_back({HIGH_SCORE_FILE, std::vector<uint8_t>(FILE_RECORD_SIZE * HIGH_SCORERS, 0)});
    ok = ok && replace_files(files, &error);
    unlock_data_files(lock);
    if (!ok) {
        say_failure("--reset-month: nothing changed: " + error);
        return 1;
    }
    sync_data_directory();
    char line[160];
    std::snprintf(line, sizeof line,
                  "Sysop: this month started over: players.dat emptied (%zu player%s), "
                  "hiscor.dat emptied, hiscor.lst kept",
                  players.size() / FILE_RECORD_SIZE, players.size() == FILE_RECORD_SIZE ? "" : "s");
    od_log_write(line);
    std::printf("%s\n", line + 7);
    return 0;
}
