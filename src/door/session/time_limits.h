// The call's time limits: the minutes granted and the inactivity timeout, on the kit's
// clock. The limits give notices and report when the call must end; what ends it is the
// heartbeat's (kit_service), through the exits.
#pragma once

#include <cstdint>
#include <string>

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
// While quiet (the exit is under way) the limits neither check nor tell the program that
// the minutes changed; the time still counts, for what is written back.
void kit_limits_quiet(bool quiet);
// The call's time used so far in milliseconds: the time since the start, without chat
// and shell, less what the sysop gave (negative when the sysop gave more than was used).
int64_t kit_limits_used_ms();
// The last notice given, for the time-message hook and tests.
KitTimeNotice kit_last_time_notice();
// The caller did something: restarts the inactivity timer.
void kit_note_activity();
// Checks the time limit and inactivity, giving their notices. Returns time_up or
// inactivity_timeout when the call must end now (its notice given), else none.
KitTimeNotice kit_check_limits();
