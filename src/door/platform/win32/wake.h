// The Windows door's wake-up: an event that the console control handler sets, so that a
// wait for the caller's line ends at once when Windows asks the door to end (Ctrl-C,
// Ctrl-Break, the console window closed, logoff, shutdown), as a signal interrupts a
// wait on Linux.
#pragma once

#include "win32.h"

#include <cstdint>

// The event every wait for input also waits on; made on first use, never closed.
HANDLE kit_win32_wake_event();
// Sets the event (from the control handler's thread).
void kit_win32_wake();

// Further handles every wait for input also ends on: the sysop's console's pipes, in the
// door (a console connecting or speaking) and in trevallo --sysop (the door speaking).
// The source fills out with at most max handles and returns how many; nullptr for none.
using KitWin32WaitHandles = DWORD (*)(HANDLE* out, DWORD max);
void kit_win32_set_wait_handles(KitWin32WaitHandles source);
DWORD kit_win32_wait_handles(HANDLE* out, DWORD max);
// Waits for input: on first (the line or the console window; may be nullptr), the wake-up
// event and the handles above. WAIT_OBJECT_0 when first is signalled, WAIT_OBJECT_0 + 1
// for any other, WAIT_TIMEOUT when none was.
DWORD kit_win32_wait_input(HANDLE first, int64_t timeout_ms);
