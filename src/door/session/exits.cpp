// The call's session: the control record, and the one way out that every exit takes,
// whoever starts it (the game, an internal failure, the heartbeat, the sysop).
#include "exits.h"

#include "console_endpoint.h"
#include "data_dir.h"
#include "dropfile.h"
#include "log.h"
#include "signals.h"
#include "status_line.h"
#include "time_limits.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

// No serial port and no inherited socket until the command line, the configuration or
// the drop file names one.
static od_control_t initial_control() {
    od_control_t control{};
    control.port = -1;
    control.socket_handle = -1;
    return control;
}
od_control_t od_control = initial_control();

volatile sig_atomic_t kit_signal_hangup = 0;
volatile sig_atomic_t kit_signal_terminate = 0;

namespace {

bool exiting = false;
const char* exit_reason = nullptr;
KitTransport* owned_transport = nullptr;
KitDropInfo drop_info;
bool have_drop_info = false;

void terminate_process(int errorlevel) {
    if (kit_transport() != nullptr)
        kit_transport()->restore();
    std::exit(errorlevel);
}

// What the log says about an exit nobody gave a reason for.
const char* reason_for(int errorlevel, bool line_ok) {
    if (kit_signal_terminate)
        return "terminated by a signal";
    if (kit_signal_hangup)
        return "carrier lost (hang-up signal)";
    if (errorlevel == KIT_EXIT_CARRIER)
        return line_ok ? "the door ended after an error" : "carrier lost";
    return "the door ended";
}

// Releases the line: the terminal back as it was, a line the kit opened closed.
void release_line() {
    KitTransport* line = kit_transport();
    if (line == nullptr)
        return;
    line->restore();
    if (line == owned_transport) {
        kit_set_transport(nullptr);
        delete owned_transport;
        owned_transport = nullptr;
    }
}

} // namespace

void (*kit_terminate)(int errorlevel) = terminate_process;

bool kit_exiting() {
    return exiting;
}

void kit_set_exit_reason(const char* reason) {
    exit_reason = reason;
}

void kit_adopt_transport(KitTransport* transport) {
    owned_transport = transport;
    kit_set_transport(transport);
}

void kit_keep_drop_info(const KitDropInfo& info) {
    drop_info = info;
    have_drop_info = true;
}

const KitDropInfo* kit_drop_info() {
    return have_drop_info ? &drop_info : nullptr;
}

void kit_forget_drop_info() {
    have_drop_info = false;
    drop_info = KitDropInfo{};
    od_control.user_record_name[0] = '\0';
    od_control.user_record_name_cut = false;
}

// What becomes of the caller after the sysop ended the call, as far as the door can
// tell: only on the caller's own connection (or a serial line) can the door hang up;
// otherwise the BBS decides, and BBSes that ignore errorlevels take the caller back to
// their menu, still connected.
std::string kit_exit_outcome(int errorlevel) {
    if (errorlevel != KIT_EXIT_HANGUP && errorlevel != KIT_EXIT_RETURN)
        return "";
    const KitTransport* line = kit_transport();
    const std::string kind = line != nullptr ? line->name() : "";
    if (errorlevel == KIT_EXIT_RETURN)
        return "the caller goes back to the BBS, still connected";
    if (kind == "telnet")
        return "the door closed the caller's connection";
    if (kind.rfind("/dev/", 0) == 0)
        return "the door dropped the serial line";
    if (kind == "local console")
        return "";
    const KitDropInfo* drop = kit_drop_info();
    if (drop != nullptr && drop->writer == DropWriter::wwiv)
        return "WWIV ignores errorlevels, so the caller is back at its menu, still connected";
    return "the door cannot drop the BBS's line; a BBS that ignores errorlevels (ENiGMA, WWIV) "
           "takes the caller back to its menu, still connected";
}

void kit_session_reset() {
    exiting = false;
    kit_limits_quiet(false);
    exit_reason = nullptr;
    kit_signal_hangup = 0;
    kit_signal_terminate = 0;
    kit_signal_number = 0;
    kit_limits_stop();
    kit_personality_reset();
    kit_log_close();
    kit_log_release();
    kit_forget_drop_info();
    kit_console_close(-1);
    kit_data_dir_close();
}

void od_exit(int errorlevel, bool hangup) {
    // The hook runs once. An exit started inside it (an internal failure while the records
    // are saved) skips it and ends the door with its own errorlevel.
    if (!exiting) {
        exiting = true;
        kit_limits_quiet(true);
        if (od_control.od_before_exit != nullptr)
            od_control.od_before_exit();
    }
    const bool line_ok = kit_flush();
    // An exit before the configuration was read still leaves its lines in the log.
    kit_log_release();

    if (const KitDropInfo* drop = kit_drop_info(); drop != nullptr) {
        // What the drop file gave (to the second where it says so), less what was used:
        // MaximumDoorTime limits the call's time in the door only, so the minutes it held
        // back are still the caller's on the BBS.
        const int64_t given_ms = drop->seconds_left_ms >= 0 ? drop->seconds_left_ms
                                                            : int64_t{drop->minutes_left} * 60'000;
        const int64_t left_ms = std::max<int64_t>(given_ms - kit_limits_used_ms(), 0);
        std::string error;
        if (!kit_write_back_time_ms(*drop, left_ms, &error))
            od_log_write(("Time left not written back: " + error).c_str());
    }

    const char* reason = exit_reason != nullptr ? exit_reason : reason_for(errorlevel, line_ok);
    // The caller named again: the start line may be far above, among other nodes' lines.
    char line[200];
    std::snprintf(line, sizeof line, "Exit: %s, errorlevel %d%s%s%.*s", reason, errorlevel,
                  hangup ? ", hung up" : "", od_control.user_name[0] != '\0' ? ", caller " : "",
                  static_cast<int>(sizeof od_control.user_name), od_control.user_name);
    od_log_write(line);

    // The sysop's console sees the last screen and the end, and what the BBS does now;
    // the node's socket goes.
    kit_console_close(errorlevel, kit_exit_outcome(errorlevel).c_str());
    if (hangup && kit_transport() != nullptr)
        kit_transport()->hangup();
    release_line();
    kit_signals_restore();
    kit_terminate(errorlevel);
    std::_Exit(errorlevel);
}
