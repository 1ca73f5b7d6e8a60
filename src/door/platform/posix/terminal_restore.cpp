// The terminal settings the door found, and the handlers that put them back when the
// door ends in a way that skips the transports' own restore (exit() from anywhere, a
// crash). Signal handlers run with the rest of the program in any state, so everything
// here is plain static data and async-signal-safe calls.
#include "terminal_restore.h"
#include "signals.h"

#include "kit.h"
#include "log_signal_safe.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct SavedTerminal {
    volatile sig_atomic_t active;
    int fd;
    bool has_termios;
    termios settings;
    int flags;
    int farewell_fd;
    char farewell[64];
    volatile sig_atomic_t farewell_length;
};

constexpr int SLOT_COUNT = 8;
SavedTerminal slots[SLOT_COUNT];

constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

void write_farewell(const SavedTerminal& slot) {
    const int length = slot.farewell_length;
    if (length <= 0 || slot.farewell_fd < 0)
        return;
    int done = 0;
    // The descriptor may be non-blocking: a full terminal takes what it can, no more.
    for (int tries = 0; done < length && tries < 8; ++tries) {
        const ssize_t n = ::write(slot.farewell_fd, slot.farewell + done,
                                  static_cast<std::size_t>(length - done));
        if (n > 0)
            done += static_cast<int>(n);
        else if (n < 0 && errno != EINTR)
            break;
    }
}

void apply(SavedTerminal& slot, bool farewell) {
    const int saved_errno = errno;
    if (farewell)
        write_farewell(slot);
    if (slot.has_termios)
        tcsetattr(slot.fd, TCSANOW, &slot.settings);
    fcntl(slot.fd, F_SETFL, slot.flags);
    errno = saved_errno;
}

void restore_at_exit() {
    kit_restore_all();
}

void crash_handler(int signal_number) {
    kit_restore_all();
    // Every crash signal has a fixed name, so no formatting happens here.
    char unused[32];
    char text[64] = "The door crashed: ";
    const char* name = kit_signal_name(signal_number, unused, sizeof unused);
    std::size_t length = strnlen(text, sizeof text);
    for (const char* p = name; *p != '\0' && length + 1 < sizeof text; ++p)
        text[length++] = *p;
    text[length] = '\0';
    kit_log_signal_safe(text);
    // SA_RESETHAND has put the default action back: the signal now ends the process
    // (with a core dump where the system keeps them).
    raise(signal_number);
}

} // namespace

int kit_restore_save(int fd) {
    if (fd < 0)
        return -1;
    for (int i = 0; i < SLOT_COUNT; ++i) {
        if (slots[i].active && slots[i].fd == fd)
            return i;
    }
    for (int i = 0; i < SLOT_COUNT; ++i) {
        SavedTerminal& slot = slots[i];
        if (slot.active)
            continue;
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0)
            return -1;
        slot.fd = fd;
        slot.flags = flags;
        slot.has_termios = isatty(fd) && tcgetattr(fd, &slot.settings) == 0;
        slot.farewell_fd = -1;
        slot.farewell_length = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.active = 1;
        return i;
    }
    return -1;
}

const termios* kit_restore_saved_termios(int slot) {
    if (slot < 0 || slot >= SLOT_COUNT || !slots[slot].active || !slots[slot].has_termios)
        return nullptr;
    return &slots[slot].settings;
}

void kit_restore_set_farewell(int slot, int out_fd, const char* text) {
    if (slot < 0 || slot >= SLOT_COUNT)
        return;
    SavedTerminal& saved = slots[slot];
    saved.farewell_length = 0; // a handler running now sees no half-written text
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const std::size_t length = text == nullptr ? 0 : strnlen(text, sizeof saved.farewell - 1);
    std::memcpy(saved.farewell, text == nullptr ? "" : text, length);
    saved.farewell_fd = out_fd;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    saved.farewell_length = static_cast<sig_atomic_t>(length);
}

void kit_restore_apply(int slot, bool farewell) {
    if (slot < 0 || slot >= SLOT_COUNT || !slots[slot].active)
        return;
    apply(slots[slot], farewell);
}

void kit_restore_release(int slot) {
    if (slot < 0 || slot >= SLOT_COUNT || !slots[slot].active)
        return;
    slots[slot].active = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    apply(slots[slot], false);
}

void kit_restore_all() {
    for (SavedTerminal& slot : slots) {
        if (!slot.active)
            continue;
        slot.active = 0;
        apply(slot, true);
    }
}

void kit_line_guard_install() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    signal(SIGPIPE, SIG_IGN);
    std::atexit(restore_at_exit);
    // A stack of its own for the crash handler: a stack overflow is a SIGSEGV too, and
    // there would be no room left on the door's own stack to put the terminal back. One
    // that is in place already (a sanitizer's) is used as it is.
    static char crash_stack[64 * 1024];
    stack_t current{};
    bool on_own_stack = sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
    if (!on_own_stack) {
        stack_t alternate{};
        alternate.ss_sp = crash_stack;
        alternate.ss_size = sizeof crash_stack;
        on_own_stack = sigaltstack(&alternate, nullptr) == 0;
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = crash_handler;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER lets the re-raised signal through while the handler still runs.
    action.sa_flags = SA_RESETHAND | SA_NODEFER | (on_own_stack ? SA_ONSTACK : 0);
    for (int signal_number : CRASH_SIGNALS)
        sigaction(signal_number, &action, nullptr);
}
