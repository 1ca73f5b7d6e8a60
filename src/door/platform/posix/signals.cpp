// The signals that end a call. SIGHUP says the BBS saw the caller hang up; every other
// signal whose default action would end the process (SIGTERM and SIGINT from the BBS or
// the sysop, SIGQUIT, SIGXCPU from a CPU limit, SIGXFSZ, the timer and user signals, the
// real-time signals...) ends the call as SIGTERM does. Left at their default, they would
// kill the door with the caller's terminal in raw mode and the records unsaved. A handler
// only raises a flag; the heartbeat notices it within one turn and ends the call through
// the ordinary exit, so the records are saved and the terminal put back as on any other
// exit. SIGPIPE is ignored instead (a write to a line that has gone fails with EPIPE and
// counts as carrier loss), and the crash signals are terminal_restore.cpp's.
#include "signals.h"

#include "terminal_restore.h"

#include <csignal>
#include <cstdio>

volatile sig_atomic_t kit_signal_number = 0;

namespace {

constexpr int FIXED_SIGNALS[] = {SIGHUP,  SIGTERM, SIGINT,    SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,
                                 SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSTKFLT, SIGPWR,  SIGIO};

struct Handled {
    int signal;
    struct sigaction before;
    bool installed;
};

// The fixed signals and every real-time signal; SIGRTMIN and SIGRTMAX are known only at
// run time (the C library keeps a few for itself).
constexpr int MAX_HANDLED = 96;
Handled handled[MAX_HANDLED];
int handled_count = 0;

void on_signal(int signal) {
    kit_signal_number = signal;
    if (signal == SIGHUP)
        kit_signal_hangup = 1;
    else
        kit_signal_terminate = 1;
}

void add(int signal) {
    for (int i = 0; i < handled_count; ++i)
        if (handled[i].signal == signal)
            return;
    if (handled_count < MAX_HANDLED)
        handled[handled_count++] = Handled{signal, {}, false};
}

} // namespace

void kit_signals_install() {
    if (handled_count == 0) {
        for (int signal : FIXED_SIGNALS)
            add(signal);
        for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
            add(signal);
    }
    // SIGPIPE ignored and the crash handlers in place from the start, not only once a
    // line is open: a message to a closed pipe must not end the door without a word.
    kit_line_guard_install();
    struct sigaction action {};
    action.sa_handler = on_signal;
    // While one handler runs the others wait: the flags are set one at a time.
    sigfillset(&action.sa_mask);
    // No SA_RESTART: a wait for input returns at once, and the heartbeat sees the flag.
    action.sa_flags = 0;
    for (int i = 0; i < handled_count; ++i) {
        Handled& h = handled[i];
        if (h.installed)
            continue;
        if (sigaction(h.signal, &action, &h.before) == 0)
            h.installed = true;
    }
}

void kit_signals_restore() {
    for (int i = 0; i < handled_count; ++i) {
        Handled& h = handled[i];
        if (h.installed)
            sigaction(h.signal, &h.before, nullptr);
        h.installed = false;
    }
}

const char* kit_signal_name(int signal, char* buffer, int size) {
    static const struct {
        int signal;
        const char* name;
    } names[] = {{SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},
                 {SIGILL, "SIGILL"},   {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"},
                 {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},   {SIGUSR1, "SIGUSR1"},
                 {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"}, {SIGPIPE, "SIGPIPE"},
                 {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"}, {SIGSTKFLT, "SIGSTKFLT"},
                 {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}, {SIGVTALRM, "SIGVTALRM"},
                 {SIGPROF, "SIGPROF"}, {SIGIO, "SIGIO"},     {SIGPWR, "SIGPWR"},
                 {SIGSYS, "SIGSYS"}};
    for (const auto& entry : names)
        if (entry.signal == signal)
            return entry.name;
    if (signal >= SIGRTMIN && signal <= SIGRTMAX)
        std::snprintf(buffer, static_cast<std::size_t>(size), "SIGRTMIN+%d", signal - SIGRTMIN);
    else
        std::snprintf(buffer, static_cast<std::size_t>(size), "signal %d", signal);
    return buffer;
}
