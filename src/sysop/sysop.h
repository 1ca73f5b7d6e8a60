// The sysop's commands, run from a shell or a timed event rather than by a caller: the
// hall of fame as bulletins for the BBS's menus and web pages, the list of players, the
// removal of one, a fresh month, and the nightly maintenance. They read and change the
// data files under the same lock as the nodes, so they may run while callers play.
#pragma once

#include "globals.h"

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>

enum Sysop_action {
    SYSOP_NONE, // no command: the door starts for a caller
    SYSOP_HELP,
    SYSOP_VERSION,
    SYSOP_BULLETIN,
    SYSOP_PLAYERS,
    SYSOP_REMOVE_PLAYER,
    SYSOP_RESET_MONTH,
    SYSOP_MAINTENANCE,
    SYSOP_LEAGUE_BULLETIN,
    SYSOP_LEAGUE_SEND,
    SYSOP_LEAGUE_RECEIVE,
};

struct Sysop_command {
    Sysop_action action = SYSOP_NONE;
    const char* option = "";    // as given, for messages
    const char* value = "";     // the format of --bulletin, the name of --remove-player
    const char* file = nullptr; // the file of --bulletin; null for standard output
};

// Checks the whole command line before anything starts: false with the reason in error
// when an option is unknown, lacks its value or does not go with the others.
bool parse_command_line(int argc, char* argv[], Sysop_command* command, char* error,
                        std::size_t size);

// Runs a command after reading the configuration (without a caller); the exit status.
int run_sysop_command(int argc, char* argv[], const Sysop_command& command);

// ---- Bulletins (bulletin.cpp)
enum Bulletin_format {
    BULLETIN_ANSI,
    BULLETIN_AVATAR,
    BULLETIN_TEXT,
    BULLETIN_HTML,
    BULLETIN_JSON
};
// The format of a name (ansi, avatar, text, html, json, in any case), or -1.
int bulletin_format_named(const char* name);
// This month's ten and last month's three as a bulletin, in the game's order (best
// first); month is the month the table is of, for the headings.
std::string make_bulletin(Bulletin_format format, const File_st* this_month,
                          const File_st* last_month, const std::tm& month);
// The league's table of month as a bulletin, laid out as its page in the hall of fame:
// the league's ten best of the month with their boards, and last month's three winners.
struct League_table_st;
std::string make_league_bulletin(Bulletin_format format, const League_table_st& table,
                                 const std::tm& month);
// Writes bytes to path beside it first, then renames it into place, so that a BBS showing
// the file never reads half of it; false with the reason in error.
bool write_bulletin_file(const char* path, const std::string& bytes, std::string* error);

// The BulletinFile keyword: "BulletinFile FORMAT FILE", one per bulletin that --maint
// writes; LeagueBulletinFile the same for the league's table. False (and a line in the
// log) when the value is not a format and a file.
bool add_bulletin_file(const char* value, bool league = false);
void forget_bulletin_files();

// ---- The commands (players.cpp, maint.cpp); each returns the exit status.
int write_bulletin(Bulletin_format format, const char* file, bool league = false);
int list_players(std::FILE* out);
int remove_player(const char* name);
int reset_month();
int run_maintenance();
