// What ends a call on Windows: the console's control events. Ctrl-C and Ctrl-Break (from
// the sysop's keyboard, or a BBS's GenerateConsoleCtrlEvent) end the call as SIGTERM does
// on Linux; closing the console window, logging off and shutting down end it as a
// hang-up. Windows calls the handler on a thread of its own: it only raises the flags and
// wakes the line's wait, and the heartbeat ends the call through the ordinary exit, so the
// records are saved and the console put back. For the events after which Windows ends the
// process once the handler returns (close, logoff, shutdown), the handler waits for that
// exit, within the few seconds Windows allows.
#include "signals.h"

#include "wake.h"

#include <algorithm>
#include <cstdio>

volatile sig_atomic_t kit_signal_number = 0;

namespace {

// The numbers the log's signal names stand for: the console events, offset so that they
// cannot be taken for a C signal.
constexpr int EVENT_BASE = 1000;
// Windows gives a handler of the close event 5 seconds, of logoff and shutdown a little
// more; the exit has these to finish the records.
constexpr DWORD CLOSE_GRACE_MS = 4500;

bool installed = false;

BOOL WINAPI on_console_event(DWORD event) {
    kit_signal_number = EVENT_BASE + static_cast<int>(event);
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        kit_signal_terminate = 1;
        kit_win32_wake();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        kit_signal_hangup = 1;
        kit_win32_wake();
        // The process ends when this returns: give the exit its time. ExitProcess from
        // the main thread ends this thread with it.
        Sleep(CLOSE_GRACE_MS);
        return TRUE;
    default:
        return FALSE;
    }
}

HANDLE wake_event = nullptr;

} // namespace

HANDLE kit_win32_wake_event() {
    if (wake_event == nullptr)
        wake_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return wake_event;
}

void kit_win32_wake() {
    if (HANDLE event = kit_win32_wake_event(); event != nullptr)
        SetEvent(event);
}

namespace {
KitWin32WaitHandles wait_source = nullptr;
} // namespace

void kit_win32_set_wait_handles(KitWin32WaitHandles source) {
    wait_source = source;
}

DWORD kit_win32_wait_handles(HANDLE* out, DWORD max) {
    return wait_source != nullptr ? std::min(wait_source(out, max), max) : 0;
}

DWORD kit_win32_wait_input(HANDLE first, int64_t timeout_ms) {
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    DWORD count = 0;
    if (first != nullptr)
        handles[count++] = first;
    if (HANDLE wake = kit_win32_wake_event(); wake != nullptr)
        handles[count++] = wake;
    count += kit_win32_wait_handles(handles + count, MAXIMUM_WAIT_OBJECTS - count);
    const DWORD wait = static_cast<DWORD>(std::clamp<int64_t>(timeout_ms, 0, 60'000));
    if (count == 0) {
        Sleep(wait);
        return WAIT_TIMEOUT;
    }
    const DWORD woke = WaitForMultipleObjects(count, handles, FALSE, wait);
    if (woke >= WAIT_OBJECT_0 && woke < WAIT_OBJECT_0 + count)
        return first != nullptr && woke == WAIT_OBJECT_0 ? WAIT_OBJECT_0 : WAIT_OBJECT_0 + 1;
    return WAIT_TIMEOUT;
}

void kit_signals_install() {
    (void)kit_win32_wake_event();
    if (!installed && SetConsoleCtrlHandler(on_console_event, TRUE))
        installed = true;
}

void kit_signals_restore() {
    if (installed)
        SetConsoleCtrlHandler(on_console_event, FALSE);
    installed = false;
}

const char* kit_signal_name(int signal, char* buffer, int size) {
    switch (signal - EVENT_BASE) {
    case CTRL_C_EVENT:
        return "Ctrl-C";
    case CTRL_BREAK_EVENT:
        return "Ctrl-Break";
    case CTRL_CLOSE_EVENT:
        return "console window closed";
    case CTRL_LOGOFF_EVENT:
        return "logoff";
    case CTRL_SHUTDOWN_EVENT:
        return "shutdown";
    default:
        std::snprintf(buffer, static_cast<std::size_t>(size), "console event %d", signal);
        return buffer;
    }
}
