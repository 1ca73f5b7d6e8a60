// A league across boards: each board's monthly best joined into one table over the FTN
// mail its sysop already runs. The door's part is files only: --league-send writes this
// board's part of the month into the mailer's outbound, --league-receive reads what the
// mailer left in the inbound. The coordinator merges the boards' parts and sends the
// league table back to every member.
//
// A league file is text, LF line ends, every line printable (no byte below 0x20, no
// 0x7F or 0xFF), at most LEAGUE_MAX_FILE bytes:
//   TREVALLO LEAGUE 1
//   league <tag>
//   kind part | table
//   from <FTN address of the sender>
//   board <league number of the sender>
//   name <sender's board name>
//   month <yyyy-mm>                      the month the file is about
//   seq <n>                              grows with every file a board writes
//   p <score> <games> <name>             part: one of the board's players of the month
//   b <number> <seq> <address> <name>    table: a member board
//   e <yyyy-mm> <board> <score> <games> <name>   table: one player's best of a month
//   hmac <64 hex digits>
// The last line is an HMAC-SHA256, under the league's shared key, of every byte before it.
//
// Merging keeps, per month, board and player, the highest score and the highest count of
// games; per board, the name of its highest sequence number. Both are the largest of what
// was seen, so files applied in any order, twice or with one lost (each part carries the
// whole month so far) give the same table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

inline constexpr std::size_t LEAGUE_MAX_FILE = 64 * 1024;
inline constexpr std::size_t LEAGUE_MAX_NAME = 40;
inline constexpr int LEAGUE_MAX_PLAYERS = 400; // of one board in one part, best first
inline constexpr int LEAGUE_TABLE_ROWS = 10;   // of each month in a table file
inline constexpr int LEAGUE_MAX_BOARDS = 999;
inline constexpr std::size_t LEAGUE_MIN_KEY = 16;

// ---------------------------------------------------------------- addresses

struct Ftn_address {
    int zone = 0, net = 0, node = 0, point = 0;
    bool operator==(const Ftn_address&) const = default;
};
// "zone:net/node[.point][@domain]"; the domain is not kept.
bool parse_ftn_address(const std::string& text, Ftn_address* out);
std::string format_ftn_address(const Ftn_address& address);

// ---------------------------------------------------------------- settings

enum League_outbound_kind { LEAGUE_FILEBOX, LEAGUE_BSO };

struct League_member_st {
    int number;
    Ftn_address address;
    std::string filebox; // its outbound filebox, for fileboxes
};

struct League_settings_st {
    std::string tag;     // LeagueTag, upper case
    Ftn_address address; // LeagueAddress: this board
    bool have_address = false;
    int number = 0;          // LeagueNumber: this board's number in the league
    Ftn_address coordinator; // LeagueCoordinator
    bool have_coordinator = false;
    std::string outbound; // LeagueOutbound: filebox, or the BSO outbound's root
    League_outbound_kind outbound_kind = LEAGUE_FILEBOX; // LeagueOutboundType
    std::string inbound;                                 // LeagueInbound
    std::string key;                                     // LeagueKey or LeagueKeyFile
    std::string board_name;                              // LeagueName; empty: the SystemName
    int cutoff_days = 7; // LeagueCutoff: last month's parts accepted until this day
    std::vector<League_member_st> members; // LeagueMember, on the coordinator
    bool any_keyword = false;              // some League keyword was given
};

extern League_settings_st League;

// Handles a League keyword of the configuration file; false for any other keyword.
bool league_keyword(const char* keyword, const char* value);
void league_settings_reset();
// Every keyword the league needs is set and sound; why not, when not.
bool league_ready(std::string* why = nullptr);
bool league_is_coordinator();

// ---------------------------------------------------------------- files

struct League_player_st {
    std::string name;
    int32_t score;
    int32_t games;
};

struct League_board_st {
    int number;
    int64_t seq;
    Ftn_address address;
    std::string name;
};

struct League_entry_st {
    int month; // year * 12 + month - 1
    int board;
    std::string name;
    int32_t score;
    int32_t games;
};

struct League_file_st {
    std::string tag;
    bool is_table = false;
    Ftn_address from;
    int board = 0;
    std::string board_name;
    int month = 0;
    int64_t seq = 0;
    std::vector<League_player_st> players; // part
    std::vector<League_board_st> boards;   // table
    std::vector<League_entry_st> entries;  // table
};

int league_month(int year, int month); // year * 12 + month - 1
std::string format_league_month(int month);

// The signature line's hex digits for text: HMAC-SHA256 under key.
std::string league_hmac_hex(const std::string& key, const std::string& text);
// The file's text with its signature line.
std::string encode_league_file(const League_file_st& file, const std::string& key);
// Checks the signature, then reads the file. False with why (fit for the log: no byte
// of the file in it) when it is cut short, garbled or signed with another key.
bool decode_league_file(const std::string& text, const std::string& key, League_file_st* out,
                        std::string* why);
// Whether a name in the inbound is one a league file may have, with the .1, .2 ... a
// mailer adds to a name that is already there.
bool league_file_name_ok(const std::string& name);
// Whether a name in the inbound is meant as a league file at all (others are the
// mailer's and left alone).
bool league_file_name_candidate(const std::string& name);
// A name, a board's name or a file's name as it may go into the log or onto a screen:
// control bytes as '?'.
std::string league_printable(const std::string& text, std::size_t limit = 80);

// ---------------------------------------------------------------- the table

struct League_table_st {
    // (month, board, player name) -> best score, most games
    std::map<std::tuple<int, int, std::string>, std::pair<int32_t, int32_t>> entries;
    std::map<int, League_board_st> boards;
};

// Both return whether the table changed.
bool merge_league_part(League_table_st* table, const League_file_st& part);
bool merge_league_table(League_table_st* table, const League_file_st& file);
// Forgets months before first_month.
void prune_league_table(League_table_st* table, int first_month);
// A month's best, highest score first (then board number, then name), at most count.
std::vector<League_entry_st> league_top(const League_table_st& table, int month, int count);
std::string league_board_name(const League_table_st& table, int board);

// The stored table, LEAGUE_TABLE_FILE in the data directory.
inline constexpr const char* LEAGUE_DIRECTORY = "league";
inline constexpr const char* LEAGUE_TABLE_FILE = "league/table.txt";
bool load_league_table(League_table_st* table);
bool save_league_table(const League_table_st& table);
std::string encode_stored_league_table(const League_table_st& table);
void decode_stored_league_table(const std::string& text, League_table_st* table);

// ---------------------------------------------------------------- commands

// --league-send and --league-receive: the exit status.
int league_send();
int league_receive();
