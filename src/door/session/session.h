// Inside the door kit: the parts of the call's life that start-up, the heartbeat and the
// exit share: the log, the time limits, the signals, the status line and the line the
// kit opened itself. Nothing outside src/door includes this, except the tests.
#pragma once

#include "kit.h"

#include <cstdint>
#include <string>

// ---------------------------------------------------------------- log (log.cpp)

// The log file used when LogFileName is not set; in DoorDir when that is set, else in
// the current directory.
constexpr const char* KIT_DEFAULT_LOG_NAME = "trevallo.log";
// Longest text of one log line; a longer one is cut.
constexpr int KIT_LOG_MAX_TEXT = 480;

// Until the configuration file has been read the kit does not know where its log is (or
// whether there is one): lines written meanwhile are kept and written on release.
void kit_log_hold();
void kit_log_release();
// Opens the log now, once its place is known, so that a log that cannot be opened is
// reported before the caller's line is taken.
void kit_log_open();
// Closes the log; the next line opens it again (tests, a changed LogFileName).
void kit_log_close();
// The file the next line goes to, as it stands now.
const char* kit_log_path();

// ---------------------------------------------------------------- data directory (data_dir.cpp)

// The directory that will be used: -W, DataDir, the built-in default, or ".".
const char* kit_data_dir_wanted();
// Opens it (od_init, once the configuration is read); false and why when it can't be.
bool kit_data_dir_open(std::string* why);
void kit_data_dir_close();

// ---------------------------------------------------------------- limits (limits.cpp)

// The notices the time-message hook stands in for.
enum class KitTimeNotice {
    none,
    inactivity_warning, // the caller has not typed for a while
    inactivity_timeout, // ... and the call ends now
    time_warning,       // a few minutes are left
    time_up,            // no time is left and the call ends now
};

// Starts counting the call's time: minutes from now, and inactivity from now.
void kit_limits_start(int minutes);
// The same to the millisecond: a drop file's seconds are kept (108 seconds stay 108).
void kit_limits_start_ms(int64_t ms);
// "1 minute 48 seconds", "45 minutes", "40 seconds": a time for the log.
std::string kit_duration_text(int64_t ms);
// Stops all limits (before od_init, and in tests that want none).
void kit_limits_stop();
// Gives the caller more time, or takes some away (the sysop's keys).
void kit_limits_adjust(int minutes);
// While frozen (the sysop's chat and shell) neither the time nor inactivity counts.
void kit_limits_freeze(bool frozen);
// Minutes left, rounded up: the figure od_control.user_timelimit shows.
int kit_limits_minutes_left();
// The call's time used so far in milliseconds: the time since the start, without chat
// and shell, less what the sysop gave (negative when the sysop gave more than was used).
int64_t kit_limits_used_ms();
// The last notice given, for the time-message hook and tests.
KitTimeNotice kit_last_time_notice();

// ---------------------------------------------------------------- signals (signals.cpp)

// SIGHUP sets kit_signal_hangup; SIGTERM, SIGINT and every other signal whose default
// would end the process set kit_signal_terminate, and each sets kit_signal_number. The
// handlers do nothing else: the heartbeat ends the call at its next turn.
void kit_signals_install();
// The handlers the process had before.
void kit_signals_restore();

// ---------------------------------------------------------------- status line

// Personality function messages (od_default_personality and the table in
// personality.cpp): draw the status line for the call as it stands now.
constexpr int KIT_PERSONALITY_STATUS = 1;
// Redraws the local status line when what it shows has changed (from the heartbeat).
void kit_status_update();
// Back to the default personality and no status line drawn yet.
void kit_personality_reset();
// The status line the current personality would draw now (for tests).
void kit_status_text(char* buffer, int size);

// ---------------------------------------------------------------- sysop keys (sysop.cpp)

// The keys of the local keyboard that run the sysop's functions.
constexpr uint16_t KIT_SYSOP_CHAT = KIT_KEY_ALT + 'c';
constexpr uint16_t KIT_SYSOP_SHELL = KIT_KEY_ALT + 'j';
constexpr uint16_t KIT_SYSOP_HANGUP = KIT_KEY_ALT + 'h';
constexpr uint16_t KIT_SYSOP_RETURN = KIT_KEY_ALT + 'r';
constexpr uint16_t KIT_SYSOP_MORE_TIME = KIT_KEY_UP;
constexpr uint16_t KIT_SYSOP_LESS_TIME = KIT_KEY_DOWN;
// The sysop's chat: runs until the sysop presses ESC or the line goes.
void kit_sysop_chat();
// The sysop's shell: $SHELL, else /bin/sh, on the local console.
void kit_sysop_shell();

// ---------------------------------------------------------------- exit (session.cpp)

// Errorlevels of the kit's own exits.
constexpr int KIT_EXIT_CARRIER = 1;
constexpr int KIT_EXIT_HANGUP = 2;
constexpr int KIT_EXIT_TIME = 3;
constexpr int KIT_EXIT_INACTIVITY = 4;
constexpr int KIT_EXIT_RETURN = 5;
// Errorlevel when the door cannot start: no drop file, no line.
constexpr int KIT_EXIT_START_FAILED = 1;

// Why the next od_exit happens, for its log line (static text; the kit's own exits).
void kit_set_exit_reason(const char* reason);
// What becomes of the caller after the sysop ended the call (errorlevel 2 or 5), for the
// sysop's console; "" for other ends.
std::string kit_exit_outcome(int errorlevel);
// A line the kit opened itself: closed and deleted by the exit.
void kit_adopt_transport(KitTransport* transport);

// ---------------------------------------------------------------- stderr (stderr_note.cpp)

// True when standard error is (or may be) the caller's line: the same file as standard
// input, output or the caller's socket, or the controlling terminal of a remote call.
bool kit_stderr_is_caller_line();
// A message for the sysop on standard error, with control bytes shown as '?', and only
// when standard error is not the caller's line. One line; the newline is added.
void kit_stderr_note(const char* text);

// ---------------------------------------------------------------- start (control.cpp)

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is closed, so
// that no file the door opens later takes one of their places.
void kit_ensure_std_fds();
// Marks every descriptor above standard error close-on-exec, so that the BBS's
// descriptors the door inherited reach nothing it starts (the sysop's shell).
void kit_keep_inherited_fds();
// The drop file start-up read, or nullptr (local mode, tests).
struct KitDropInfo;
const KitDropInfo* kit_drop_info();
// Forgets the drop file (tests).
void kit_forget_drop_info();
