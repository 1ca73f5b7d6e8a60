// The call's session: the control record, signals, limits and the way out.
// (Minimal for now; the start-up and exit work fills this in.)
#include "kit.h"

#include <cstdio>
#include <cstdlib>

od_control_t od_control{};

volatile sig_atomic_t kit_signal_hangup = 0;
volatile sig_atomic_t kit_signal_terminate = 0;

namespace {
bool exiting = false;

void terminate_process(int errorlevel) {
    if (kit_transport() != nullptr)
        kit_transport()->restore();
    std::exit(errorlevel);
}
} // namespace

void (*kit_terminate)(int errorlevel) = terminate_process;

bool kit_sysop_key(const KitKey& key) {
    (void)key;
    return false;
}

void kit_check_limits() {}

void kit_note_activity() {}

bool kit_exiting() { return exiting; }

void kit_session_reset() {
    exiting = false;
    kit_signal_hangup = 0;
    kit_signal_terminate = 0;
}

void od_log_write(const char* text) { std::fprintf(stderr, "%s\n", text); }

void od_exit(int errorlevel, bool hangup) {
    if (!exiting) {
        exiting = true;
        if (od_control.od_before_exit != nullptr)
            od_control.od_before_exit();
    }
    kit_flush();
    if (hangup && kit_transport() != nullptr)
        kit_transport()->hangup();
    kit_terminate(errorlevel);
    std::_Exit(errorlevel);
}
