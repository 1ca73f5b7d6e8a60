// The kit's signals (POSIX) or console control events (Windows), as the platform
// delivers them: the handlers only set these flags; the heartbeat ends the call at its
// next turn.
#pragma once

#include <csignal>

// Set by signal handlers only; acted on at the next safe point (kit_service).
extern volatile sig_atomic_t kit_signal_hangup;    // SIGHUP: the line is gone
extern volatile sig_atomic_t kit_signal_terminate; // SIGTERM and the others: end the call
extern volatile sig_atomic_t kit_signal_number;    // the last of them that came
// The signal's name for the log ("SIGXCPU", "SIGRTMIN+3"); buffer is used for the rare
// ones without a fixed name.
const char* kit_signal_name(int signal, char* buffer, int size);

// SIGHUP sets kit_signal_hangup; SIGTERM, SIGINT and every other signal whose default
// would end the process set kit_signal_terminate, and each sets kit_signal_number. The
// handlers do nothing else: the heartbeat ends the call at its next turn.
void kit_signals_install();
// The handlers the process had before.
void kit_signals_restore();
