// The caller's line: the ways a door can reach its caller, each behind KitTransport.
// Every factory returns a transport that the caller of the factory owns (delete it after
// restore()), or nullptr with a one-line reason in *error (error may be nullptr).
// Opening any transport makes the process ignore SIGPIPE, so that a write to a line that
// has gone is reported as carrier loss instead of killing the door, and installs the
// handlers that put the terminal back on a crash.
#pragma once

#include "kit.h"

#include <cstdint>
#include <string>

// The local console (standard input and output, a terminal): raw mode, CP437 shown as
// UTF-8, SGR colours passed through, keys decoded (arrows, function keys, Alt+letter),
// the screen in the top-left 80x25, the status line on line 26 when there is room.
KitTransport* kit_open_console(std::string* error);
// The same on given descriptors (in_fd must be a terminal): for tests on a pty.
KitTransport* kit_open_console_fds(int in_fd, int out_fd, std::string* error);

// The caller on standard input and output as raw CP437 bytes (a BBS's pseudo-terminal
// or pipes). A terminal is switched to raw mode and put back on restore().
KitTransport* kit_open_stdio(std::string* error);
// The same on given descriptors: for tests.
KitTransport* kit_open_stdio_fds(int in_fd, int out_fd, std::string* error);

// How a socket that the BBS hands over (DOOR32.SYS line 2) carries the caller. Every
// BBS has negotiated telnet with the caller before it starts a door, so the door sends
// no telnet command of its own on either kind, and answers none.
enum class KitSocketLine {
    // The BBS's own relay (Synchronet's socket entries): no telnet on it at all; the BBS
    // strips it from input and doubles 0xFF itself. Bytes pass as they are.
    relay,
    // The caller's own telnet connection (WWIV's socket chains, and BBSes that cannot be
    // told): telnet commands are stripped from input and 0xFF doubled on output.
    telnet,
};
// The transport owns fd and closes it when deleted.
KitTransport* kit_open_socket(int fd, KitSocketLine kind, std::string* error);
// kit_open_socket with KitSocketLine::telnet.
KitTransport* kit_open_telnet(int fd, std::string* error);

// Serial port n (0 = COM1, /dev/ttyS0) at the given rate, raw, carrier from DCD.
KitTransport* kit_open_serial(int port, uint32_t baud, std::string* error);

// The caller's terminal takes UTF-8 (ENiGMA's entries with encoding utf8): wraps line,
// which it then owns, so that the encoder's code page 437 glyphs go out as UTF-8. For ANSI
// only: AVATAR's parameter bytes would be taken for glyphs.
KitTransport* kit_open_utf8_line(KitTransport* line);

// True when fd is open and is a socket (DOOR32.SYS handles are not to be trusted).
bool kit_is_socket(int fd);

// How long one write may take in all before the line counts as gone (default 30
// seconds), on the kit's clock and in real time, whichever runs out first. 0 puts the
// default back. For tests and slow lines.
void kit_set_line_write_timeout(int64_t ms);
