// The sysop's commands as the command line starts them, the bulletins they write, and
// the nightly maintenance a timed event runs: the month rolled over when it is due, then
// every bulletin the configuration's BulletinFile lines name written anew.
#include "sysop.h"

#include "door.h"
#include "files.h"
#include "init.h"
#include "league.h"
#include "offline.h"
#include "records.h"
#include "trevallo.h"
#include "platform_process.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Bulletin_file {
    Bulletin_format format;
    std::string path;
    bool league; // the league's table, not the board's own
};

std::vector<Bulletin_file> Bulletin_files;

const char* const FORMAT_NAMES[] = {"ansi", "avatar", "text", "html", "json"};

// The month the bulletin is for, on the kit's clock as the game's own dates are.
std::tm this_month() {
    const od_local_date now = od_today();
    std::tm parts{};
    parts.tm_year = now.year - 1900;
    parts.tm_mon = now.month - 1;
    parts.tm_mday = now.day;
    return parts;
}

// This month's table and last month's winners, read under the shared lock as a caller's
// start reads them, in the game's order; false (error says why) when a file is there but
// can't be read.
bool load_tables(File_st* table, File_st* winners, std::string* error) {
    Data_open_status status;
    const int lock = lock_data_files(false, &status);
    if (lock < 0) {
        *error = data_file_error();
        return false;
    }
    bool ok = true;
    const struct {
        const char* name;
        File_st* records;
        int count;
    } files[2] = {{HIGH_SCORE_FILE, table, HIGH_SCORERS},
                  {LAST_MONTH_FILE, winners, LAST_MONTH_HIGH_SCORERS}};
    for (const auto& file : files) {
        for (int i = 0; i < file.count; ++i)
            file.records[i] = File_st{};
        const int fd = open_regular_file(file.name, &status);
        if (fd < 0) {
            if (status != DATA_MISSING) {
                *error = data_file_error();
                ok = false;
            }
            continue;
        }
        std::vector<uint8_t> bytes(FILE_RECORD_SIZE * static_cast<std::size_t>(file.count));
        const long got = read_data_bytes(fd, file.name, bytes.data(), bytes.size());
        close(fd);
        if (got < 0) {
            *error = data_file_error();
            ok = false;
            continue;
        }
        for (long i = 0; i < got / static_cast<long>(FILE_RECORD_SIZE); ++i)
            record_from_bytes(bytes.data() + i * FILE_RECORD_SIZE, &file.records[i]);
    }
    unlock_data_files(lock);
    if (!ok)
        return false;
    // The game orders this month's table after loading it; the bulletin shows it so.
    std::memcpy(High_scorer, table, sizeof High_scorer);
    sort_high_scorers();
    std::memcpy(table, High_scorer, sizeof High_scorer);
    return true;
}

void say_failure(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", kit_program_name(), what.c_str());
    od_log_write(what.c_str());
}

// One bulletin to a file or, without one, to standard output.
bool produce_bulletin(Bulletin_format format, const char* file, bool league, std::string* error) {
    std::string bytes;
    if (league) {
        std::string why;
        if (!league_ready(&why)) {
            *error = "this board is in no league (" + why + ")";
            return false;
        }
        League_table_st table;
        if (!load_league_table(&table)) {
            *error = "the league's table can't be read (see the log)";
            return false;
        }
        bytes = make_league_bulletin(format, table, this_month());
    } else {
        File_st table[HIGH_SCORERS];
        File_st winners[LAST_MONTH_HIGH_SCORERS];
        if (!load_tables(table, winners, error))
            return false;
        bytes = make_bulletin(format, table, winners, this_month());
    }
    if (file == nullptr || std::strcmp(file, "-") == 0) {
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
                        std::fflush(stdout) == 0;
        if (!ok)
            *error = "standard output: can't write";
        return ok;
    }
    return write_bulletin_file(file, bytes, error);
}

} // namespace

bool add_bulletin_file(const char* value, bool league) {
    // FORMAT, blanks, then the file (which may hold blanks of its own).
    const char* p = value;
    std::string format;
    while (*p != '\0' && *p != ' ' && *p != '\t')
        format += *p++;
    while (*p == ' ' || *p == '\t')
        ++p;
    const int named = bulletin_format_named(format.c_str());
    if (named < 0 || *p == '\0') {
        char line[200];
        std::snprintf(line, sizeof line,
                      "%s %.60s: not a format (ansi, avatar, text, html, json) and a file, "
                      "ignored",
                      league ? "LEAGUEBULLETINFILE" : "BULLETINFILE", value);
        od_log_write(line);
        return false;
    }
    Bulletin_files.push_back({static_cast<Bulletin_format>(named), p, league});
    return true;
}

void forget_bulletin_files() {
    Bulletin_files.clear();
}

int write_bulletin(Bulletin_format format, const char* file, bool league) {
    std::string error;
    if (!produce_bulletin(format, file, league, &error)) {
        say_failure(std::string(league ? "--league-bulletin " : "--bulletin ") +
                    FORMAT_NAMES[format] + ": " + error);
        return 1;
    }
    return 0;
}

int run_maintenance() {
    int status = 0;
    bool rolled = false;
    if (!roll_month_over_when_due(&rolled)) {
        say_failure(std::string("--maint: the month could not be looked at: ") + data_file_error());
        status = 1;
    }
    int written = 0;
    for (const Bulletin_file& bulletin : Bulletin_files) {
        std::string error;
        // A file the configuration names is in the data directory unless it says where.
        std::string path = bulletin.path;
        if (path.front() != '/')
            path = std::string(od_data_dir_path()) + "/" + path;
        if (produce_bulletin(bulletin.format, path.c_str(), bulletin.league, &error)) {
            ++written;
        } else {
            say_failure(std::string("--maint: bulletin ") + FORMAT_NAMES[bulletin.format] + ": " +
                        error);
            status = 1;
        }
    }
    // A board in a league sends its part of the month with every event; one in none, or
    // whose League lines are incomplete (the log names what is missing), sends nothing.
    if (league_ready() && league_send() != 0)
        status = 1;
    char line[160];
    std::snprintf(line, sizeof line, "Maintenance: %s, %d of %zu bulletin%s written",
                  rolled ? "the month rolled over" : "no rollover due", written,
                  Bulletin_files.size(), Bulletin_files.size() == 1 ? "" : "s");
    od_log_write(line);
    return status;
}

int run_sysop_command(int argc, char* argv[], const Sysop_command& command) {
    // The configuration as a caller's start reads it: the log's place, the node, the
    // bulletins; no caller, no drop file, no line.
    league_settings_reset();
    initialize_globals(argc, argv);
    forget_bulletin_files();
    if (!od_init_without_caller())
        return 1;
    switch (command.action) {
    case SYSOP_BULLETIN:
        return write_bulletin(static_cast<Bulletin_format>(bulletin_format_named(command.value)),
                              command.file);
    case SYSOP_PLAYERS:
        return list_players(stdout);
    case SYSOP_REMOVE_PLAYER:
        return remove_player(command.value);
    case SYSOP_RESET_MONTH:
        return reset_month();
    case SYSOP_MAINTENANCE:
        return run_maintenance();
    case SYSOP_LEAGUE_BULLETIN:
        return write_bulletin(static_cast<Bulletin_format>(bulletin_format_named(command.value)),
                              command.file, true);
    case SYSOP_LEAGUE_SEND:
        return league_send();
    case SYSOP_LEAGUE_RECEIVE:
        return league_receive();
    default:
        return 1;
    }
}
