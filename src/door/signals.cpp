// The signals that end a call: SIGHUP (the BBS saw the caller hang up) and SIGTERM or
// SIGINT (the BBS or the sysop wants the node back). A handler only raises a flag; the
// heartbeat notices it within one turn and ends the call through the ordinary exit, so
// the records are saved as on any other exit.
#include "session.h"

#include <csignal>

namespace {

struct Handled {
    int signal;
    struct sigaction before;
    bool installed;
};

Handled handled[] = {{SIGHUP, {}, false}, {SIGTERM, {}, false}, {SIGINT, {}, false}};

void on_signal(int signal) {
    if (signal == SIGHUP)
        kit_signal_hangup = 1;
    else
        kit_signal_terminate = 1;
}

} // namespace

void kit_signals_install() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait for input returns at once, and the heartbeat sees the flag.
    action.sa_flags = 0;
    for (Handled& h : handled) {
        if (h.installed)
            continue;
        if (sigaction(h.signal, &action, &h.before) == 0)
            h.installed = true;
    }
}

void kit_signals_restore() {
    for (Handled& h : handled) {
        if (h.installed)
            sigaction(h.signal, &h.before, nullptr);
        h.installed = false;
    }
}
