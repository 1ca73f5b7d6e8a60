// The door kit's interface to the game: the control record, start and exit, the log,
// personalities, and the terminal services. The game includes this header and nothing
// else of src/door.
#pragma once

#include "file_status.h"

#include <climits>
#include <cstddef>
#include <cstdint>

// Window frame characters, in the order of od_control.od_box_chars.
enum od_box_char_index : int {
    BOX_UPPERLEFT = 0,
    BOX_HORIZONTAL = 1, // top and bottom edges
    BOX_UPPERRIGHT = 2,
    BOX_VERTICAL = 3, // both sides
    BOX_LOWERLEFT = 4,
    BOX_LOWERRIGHT = 5,
};

using od_hook = void (*)();

struct od_control_t {
    // The caller, as the drop file (or the local name prompt) gives it.
    char user_name[36];      // the name the door shows and records: alias where the BBS has one
    char user_real_name[36]; // the real name, where the drop file carries one
    // The name the caller's record is kept under: user_name as the drop file gave it,
    // before it was cut to 35 characters for the screen, up to the 40 a record holds, so
    // that two callers whose names part only after the 35th character are two players.
    // Empty in local mode. user_record_name_cut: the drop file's name is longer than a
    // record holds, so no record can tell this caller from another: none is kept.
    char user_record_name[41];
    bool user_record_name_cut;
    bool user_ansi;         // caller's terminal understands ANSI X3.64
    bool user_avatar;       // caller's terminal understands AVATAR/0
    int16_t user_timelimit; // minutes left in this call

    // The line and the BBS.
    uint32_t baud;            // connection speed; 0 in local mode
    int16_t port;             // serial port counted from 0 (COM1); -1 when there is none
    uint16_t od_com_address;  // serial port base address (no effect on Linux; logged)
    uint8_t od_com_irq;       // serial interrupt line (no effect on Linux; logged)
    int16_t od_node;          // node number
    int socket_handle;        // inherited telnet socket, -1 when the caller is on stdio
    bool od_socket_arg_given; // -H named the caller's socket handle on the command line:
    int od_socket_arg;        // that handle
    bool od_force_local;      // local mode: the local console is the caller
    bool od_utf8_line;        // the caller's line takes UTF-8 (--utf8): glyphs go out in it
    char info_path[PATH_MAX]; // directory searched first for the drop file, whole
    // The data directory (records, lock, log, console sockets), whole; empty: the
    // configuration's DataDir, else the built-in default, else the start directory.
    char od_data_dir[PATH_MAX];
    char system_name[41]; // the BBS's name
    char sysop_name[41];  // the sysop's name

    // The program.
    char od_prog_name[40];          // shown in the log header and the status line
    char od_prog_version[40];       // the program's own name and version, in the log header
    od_hook od_config_file;         // od_config_reader switches configuration-file support on
    const char* od_config_filename; // configuration file to read
    void (*od_config_function)(char* keyword, char* options); // gets every non-kit keyword
    od_hook od_mps;                              // od_personality_support switches personalities on
    void (*od_default_personality)(int message); // personality used unless another is selected

    // Terminal behaviour.
    bool od_full_colour;     // send every colour change, even when it changes nothing
    bool od_full_put;        // send every cell of a restored screen, even blank ones
    uint8_t od_box_chars[6]; // window frame, indexed by od_box_char_index

    // Hooks the kit calls from inside its operations.
    od_hook od_before_exit;  // first thing of every exit, run once
    od_hook od_cbefore_chat; // around the sysop's chat
    od_hook od_cafter_chat;
    od_hook od_cbefore_shell; // around the sysop's shell
    od_hook od_cafter_shell;
    od_hook od_time_msg_func; // receives the time notices in place of showing them
    // Called from inside a wait when user_timelimit has changed (the minutes counting
    // down, or the sysop giving or taking time), so that the screen can show the new
    // figure at once. It may write to the screen; it must put the cursor and colour back.
    od_hook od_time_changed;
    // Called by od_init once the caller and the node are known, just before the log's
    // start line: the text it leaves in note (size bytes) ends that line.
    void (*od_start_note)(char* note, std::size_t size);
};

extern od_control_t od_control;

// Values for od_control members that switch kit features on.
void od_config_reader();
void od_personality_support();
void od_personality_remoteaccess(int message);

// Start and exit.
void od_init();
// For commands run from a shell or a timed event, with no caller: reads the configuration
// and opens the data directory as od_init does, and makes the log ready (it is opened at
// its first line), without a drop file and without taking any line. False, with the
// reason on standard error, when the data directory can't be used.
bool od_init_without_caller();
[[noreturn]] void od_exit(int errorlevel, bool hangup);
void od_log_write(const char* text);
bool od_set_personality(const char* name);

// Terminal output. Lines and columns count from 1; colours are IBM colour bytes.
int od_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void od_set_cursor(int line, int column);
// Where the cursor is and the colour that the next character takes.
void od_get_cursor(int* line, int* column, int* colour);
void od_clr_line();
void od_repeat(char ch, uint8_t times);
void od_set_attrib(int colour);
void od_emulate(char ch);
// Shows text exactly as it is: no formatting, no colour codes, and control bytes (C0,
// DEL) shown as '?', so that a name from a file cannot steer the caller's terminal.
void od_disp_str(const char* text);

// Terminal input. od_get_key returns 0 when wait is false and no key is there.
char od_get_key(bool wait);
void od_input_str(char* buffer, int max_length, unsigned char min_char, unsigned char max_char);

// Windows and screen snapshots. A snapshot needs OD_SCREEN_BUFFER_SIZE bytes.
constexpr std::size_t OD_SCREEN_BUFFER_SIZE = 4004;
void* od_window_create(int left, int top, int right, int bottom, const char* title,
                       uint8_t frame_colour, uint8_t title_colour, uint8_t inside_colour,
                       int reserved);
bool od_window_remove(void* window);
bool od_save_screen(void* buffer);
bool od_restore_screen(void* buffer);

// The data directory, opened once by od_init: every file of the door's is opened relative
// to this descriptor (the current directory before od_init), so that the directory renamed under a
// running door changes nothing.
int od_data_dir_fd();
const char* od_data_dir_path();
// Why the data directory could not be opened (od_data_dir_fd() is then -1); nullptr
// when it was.
const char* od_data_dir_problem();
// Why a file found in the data directory (info from fstat, or fstatat without following
// links) must not be used: a symbolic link, a file with more than one name, or one of a
// user that is neither the door's, root nor of the directory's group. nullptr when it
// may be used (or is not a regular file at all, which the caller refuses in its words).
const char* od_untrusted_file(const char* name, const Kit_file_info& info);
// A file the door has just made in the data directory: mode 0660 whatever the umask,
// and the directory's group where the door's user may give it.
void od_share_new_file(int fd);

// A pause that keeps serving the line (flushes output, notices carrier loss).
void delay(uint32_t milliseconds);

// The wall clock in local time, read once so that date and time agree (tests drive it).
struct od_date_time {
    int year;   // full year
    int month;  // 1 to 12
    int day;    // 1 to 31
    int hour;   // 0 to 23
    int minute; // 0 to 59
    int second; // 0 to 59
    int hundredths;
};
od_date_time od_now();

// The sysop's console, run in place of the door: "--sysop" lists the nodes running the
// door here, "--sysop N" attaches to node N. Returns the exit status, or -1 when the
// command line does not ask for the console.
int od_sysop_console(int argc, char* argv[]);
