// The Windows door's wake-up: an event that the console control handler sets, so that a
// wait for the caller's line ends at once when Windows asks the door to end (Ctrl-C,
// Ctrl-Break, the console window closed, logoff, shutdown), as a signal interrupts a
// wait on Linux.
#pragma once

#include "win32.h"

// The event every wait for input also waits on; made on first use, never closed.
HANDLE kit_win32_wake_event();
// Sets the event (from the control handler's thread).
void kit_win32_wake();
