// The kit's configuration file: reading it and the settings it holds.
//
// The file has one setting per line. A ";" starts a comment that runs to the end of the
// line; blank lines are skipped. The first word of a line is its keyword, the rest of the
// line without leading and trailing blanks (spaces, tabs) is its value. Keywords are
// matched without regard to case, and lines are taken in file order, so the later of two
// lines for one keyword wins. The kit's own keywords set kit_settings (and the matching
// od_control member where there is one); every other line goes to
// od_control.od_config_function with the keyword in capitals, cut to 32 characters, and
// the value.
//
// What the reader accepts of a file from a DOS or Linux system alike: CR LF, LF or a lone
// CR as the line end; no newline after the last line; a ^Z (0x1A) ends the file (DOS
// editors put one at the end, and what follows it is not text); a NUL byte counts as a
// blank. A line longer than KIT_CONFIG_MAX_LINE bytes is cut there and the rest of it
// ignored (a note says so).
//
// Numbers are decimal. A number outside the range of its setting is clamped to the
// nearest end of that range; a value that is not a number leaves the setting as it was.
// Both leave a note in kit_settings.notes, which start-up writes to the log.
//
// Kit keywords and their defaults (the value each setting has before any file is read):
//   Node n                  node number, 0..32767 (also od_control.od_node); default: not
//                           set (-1), the drop file's node is used
//   BBSDir path             directory searched for the drop file after the -D directory;
//                           default empty (not searched)
//   DoorDir path            the door's own directory; default empty (the current one)
//   DataDir path            the data directory: records, lock, log and console sockets;
//                           default empty (-W, else the built-in default, else the
//                           directory the door is started in); -W wins over it
//   LogFileName name        the kit's log file; default empty: the log's own default
//   DisableLogging          no log is written (any value is ignored); default off
//   MaximumDoorTime n       minutes a call may spend in the door at most, 0..1440;
//                           0 = no limit beyond the drop file's (default 0)
//   SysopName text          the sysop's name, at most 40 characters (od_control.sysop_name);
//                           wins over the drop file's; default: the drop file's
//   SystemName text         the BBS's name, at most 40 characters (od_control.system_name);
//                           wins over the drop file's; default: the drop file's
//   LockedBPS n             speed a serial port is kept at, 0..4000000; 0 = not locked,
//                           the drop file's rate is used (default 0)
//   FossilPort n            serial port, 0 = COM1 (also od_control.port), 0..255; default:
//                           not set (-1), the drop file's port is used
//   InactivityTimeout n     seconds without a key before the call ends, 0..86400;
//                           0 = never (default 300)
//   Personality name        status-line personality to select, at most 32 characters;
//                           default empty (the kit's default personality)
//   ChatUserColour c        colour of the caller's text in the sysop's chat; default 14
//   ChatSysopColour c       colour of the sysop's text in the chat; default 15
//                           (c is a colour byte 0..255, or words such as "bright white on
//                           blue": [bright] [flashing] <foreground> [on <background>],
//                           colours black blue green cyan red magenta brown/yellow white/grey)
//   CustomFileName name     a drop file of the sysop's own layout, looked for first
//   CustomFileLine what     one per line of that file, in order: what the line holds
//                           (USERNAME, FIRSTNAME, LASTNAME, ALIAS, TIMELEFT (minutes),
//                           SECONDSLEFT, ANSI, AVATAR, BAUD, COMPORT, NODE, SYSTEMNAME,
//                           SYSOPNAME, IGNORE); at most KIT_CUSTOM_MAX_LINES lines
//   UseRealName [on|off]    show and record the caller's real name instead of the alias
//                           where the drop file carries both; no value means on; default off
// Accepted and without effect on this system: SundayPagingHours .. SaturdayPagingHours,
// PageDuration, FileListTitleColour, FileListNameColour, FileListSizeColour,
// FileListDescriptionColour, FileListOfflineColour, SwappingDisable, SwappingDir,
// SwappingNoEMS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t KIT_CONFIG_MAX_LINE = 1024;    // bytes of one line that are read
constexpr std::size_t KIT_CONFIG_MAX_KEYWORD = 32;   // keyword length handed to the game
constexpr std::size_t KIT_CONFIG_MAX_FILE = 1 << 20; // bytes of the file that are read
constexpr std::size_t KIT_CUSTOM_MAX_LINES = 64;

// What one line of a custom drop file holds.
enum class KitCustomField {
    ignore,
    user_name,    // USERNAME: the caller's full name
    first_name,   // FIRSTNAME
    last_name,    // LASTNAME
    alias,        // ALIAS
    time_left,    // TIMELEFT: minutes left
    seconds_left, // SECONDSLEFT
    ansi,         // ANSI: 1/0, Y/N, TRUE/FALSE, GR/NG
    avatar,       // AVATAR: as ANSI
    baud,         // BAUD: a number, "0" or "LOCAL" for a local call
    com_port,     // COMPORT: 1 = COM1, "COM2", 0 = local
    node,         // NODE
    system_name,  // SYSTEMNAME
    sysop_name,   // SYSOPNAME
};

struct KitSettings {
    int node = -1;                                 // Node; -1 = not set
    std::string bbs_dir;                           // BBSDir
    std::string door_dir;                          // DoorDir
    std::string data_dir;                          // DataDir; empty = not set
    std::string log_file_name;                     // LogFileName; empty = the log's default
    bool disable_logging = false;                  // DisableLogging
    int maximum_door_time = 0;                     // MaximumDoorTime, minutes; 0 = no limit
    std::string sysop_name;                        // SysopName; empty = not set
    std::string system_name;                       // SystemName; empty = not set
    uint32_t locked_bps = 0;                       // LockedBPS; 0 = not locked
    int fossil_port = -1;                          // FossilPort, 0 = COM1; -1 = not set
    int inactivity_timeout = 300;                  // InactivityTimeout, seconds; 0 = never
    std::string personality;                       // Personality; empty = default
    uint8_t chat_user_colour = 14;                 // ChatUserColour
    uint8_t chat_sysop_colour = 15;                // ChatSysopColour
    std::string custom_file_name;                  // CustomFileName; empty = none
    std::vector<KitCustomField> custom_file_lines; // CustomFileLine, in order
    bool use_real_name = false;                    // UseRealName
    // Texts about lines that were cut, clamped or not understood, for the log.
    std::vector<std::string> notes;
};

extern KitSettings kit_settings;

// Puts every setting back to its default (for tests and a fresh start).
void kit_settings_reset();

// Reads the configuration file at path. A missing file is no error: false, nothing set,
// no note. A file that exists but cannot be read: false and a note.
bool kit_read_config(const char* path);

// Handles the text of a configuration file, size bytes (NUL bytes included).
void kit_parse_config(const char* text, std::size_t size);

// A decimal number at the start of text (after blanks), as the configuration and the
// drop files give them: optional sign, digits; what follows is ignored ("38400
// BAUD,N,8,1" is 38400, "2259.58" is 2259). Saturates far beyond any field's range
// instead of overflowing. False when there are no digits. When
// rest is given, it is set to what followed the number, without outer blanks (empty when
// the number was the whole text), so that a reader can say it was ignored.
bool kit_parse_number(std::string_view text, long long* value, std::string_view* rest = nullptr);
