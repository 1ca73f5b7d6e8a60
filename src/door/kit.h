// Inside the door kit: what its layers share (the clock, keys, the transport interface,
// the output buffer and the heartbeat's entry points). Any layer may include it; it
// includes only door.h. Nothing outside src/door includes this, except the tests, which
// drive the kit through a line and a clock of their own.
#pragma once

#include "door.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// ---------------------------------------------------------------- clock (clock.cpp)

struct KitDateTime {
    int year;       // full year
    int month;      // 1 to 12
    int day;        // 1 to 31
    int hour;       // 0 to 23
    int minute;     // 0 to 59
    int second;     // 0 to 59
    int hundredths; // 0 to 99
};

// All time in the kit goes through one clock, so that tests can drive it.
struct KitClock {
    virtual ~KitClock() = default;
    virtual int64_t monotonic_ms() = 0;   // for timers and pauses
    virtual KitDateTime local_time() = 0; // wall clock, local time
    virtual int64_t unix_time() = 0;      // seconds since 1970, for seeding and stamps
    // Lets ms pass with nothing to do (a pause on a line that is gone).
    virtual void sleep_ms(int64_t ms) = 0;
};

KitClock& kit_clock();
void kit_set_clock(KitClock* clock); // nullptr puts the real clock back

// ---------------------------------------------------------------- keys (keys.h)

// Keys that are not a byte (arrows, function keys, Alt): the game takes none of them; the
// sysop's functions take those of the local keyboard.
enum KitExtendedKey : uint16_t {
    KIT_KEY_NONE = 0,
    KIT_KEY_UP,
    KIT_KEY_DOWN,
    KIT_KEY_LEFT,
    KIT_KEY_RIGHT,
    KIT_KEY_HOME,
    KIT_KEY_END,
    KIT_KEY_INSERT,
    KIT_KEY_DELETE,
    KIT_KEY_PGUP,
    KIT_KEY_PGDN,
    KIT_KEY_F1,
    KIT_KEY_F2,
    KIT_KEY_F3,
    KIT_KEY_F4,
    KIT_KEY_F5,
    KIT_KEY_F6,
    KIT_KEY_F7,
    KIT_KEY_F8,
    KIT_KEY_F9,
    KIT_KEY_F10,
    KIT_KEY_F11,
    KIT_KEY_F12,
    KIT_KEY_ALT = 0x100, // KIT_KEY_ALT + lower-case letter: Alt and that letter
};

// The keys of the local keyboard (and the sysop's console) that run the sysop's
// functions.
constexpr uint16_t KIT_SYSOP_CHAT = KIT_KEY_ALT + 'c';
constexpr uint16_t KIT_SYSOP_SHELL = KIT_KEY_ALT + 'j';
constexpr uint16_t KIT_SYSOP_HANGUP = KIT_KEY_ALT + 'h';
constexpr uint16_t KIT_SYSOP_RETURN = KIT_KEY_ALT + 'r';
constexpr uint16_t KIT_SYSOP_MORE_TIME = KIT_KEY_UP;
constexpr uint16_t KIT_SYSOP_LESS_TIME = KIT_KEY_DOWN;
struct KitKey {
    uint8_t ch;        // the byte, when extended is KIT_KEY_NONE
    uint16_t extended; // KitExtendedKey
    bool local;        // typed on the local keyboard (sysop keys come only from there)
};

// ---------------------------------------------------------------- transports

// One caller's line. Transports only move bytes: the encoder has produced CP437 with
// ANSI or AVATAR sequences; a transport may translate (the local console shows UTF-8,
// telnet doubles 0xFF) but never composes screen output of its own, except the local
// status line.
struct KitTransport {
    virtual ~KitTransport() = default;
    virtual const char* name() const = 0; // for the log
    // Sends bytes. Never blocks for ever: a line that takes nothing within its write
    // timeout counts as gone. False once the line is gone.
    virtual bool write(const uint8_t* data, std::size_t size) = 0;
    // Waits up to timeout_ms for input; true when read_keys may have something.
    virtual bool wait_input(int64_t timeout_ms) = 0;
    // Appends the keys available now, without waiting. False once the line is gone.
    virtual bool read_keys(std::vector<KitKey>& keys) = 0;
    virtual bool carrier() = 0;
    virtual void hangup() {}
    // Puts the terminal back as the door found it. Safe to call more than once.
    virtual void restore() {}
    // Terminal settings back to the sysop's (cooked) for a shell, and raw again after.
    virtual void suspend() {}
    virtual void resume() {}
    // The kit's status line: shown only on a local console with room below line 25.
    virtual void status_line(const char* text) { (void)text; }
};

KitTransport* kit_transport();
void kit_set_transport(KitTransport* transport); // the kit does not take ownership

// ---------------------------------------------------------------- output and keys (line_queue.cpp)

// The encoder writes into this buffer. kit_flush, before every wait for a key and every
// pause, first has the encoder send what the screen model changed (kit_terminal_sync),
// then hands the buffer to the transport; so does a buffer that grows large.
void kit_out(const void* data, std::size_t size);
void kit_out_byte(uint8_t byte);
bool kit_flush();
// The keys a line's read_keys handed over, as the game and the chat take them: the
// caller's bytes through the caller's key decoder (arrows, Home, End and function keys
// taken whole), the local keyboard's keys (decoded by its transport) as they are; and a
// lone ESC whose time is up let out.
void kit_decode_line_keys(const std::vector<KitKey>& from_line, std::vector<KitKey>& keys);
// Keys typed ahead and not yet read.
bool kit_key_waiting();
void kit_clear_keys();

// ---------------------------------------------------------------- terminal (terminal.cpp)

// Chooses the encoder from od_control.user_avatar / user_ansi, clears the screen model
// and forgets what the terminal is known to show. Called by od_init and by tests.
void kit_terminal_start();
// Sends what makes the caller's screen show the screen model (kit_flush does, first).
void kit_terminal_sync();

// ---------------------------------------------------------------- service (kit_core.cpp)

// The kit's heartbeat: flushes output, waits up to wait_ms for input, takes keys in,
// notices carrier loss, signals, time limits and inactivity, and runs the sysop's keys.
// May end the call through od_exit.
void kit_service(int64_t wait_ms);
// A pause of ms that keeps serving the line.
void kit_pause(int64_t ms);

// ---------------------------------------------------------------- the call (session)

// What the call shows of itself, for the status line and the sysop's console.
// Minutes left, rounded up: the figure od_control.user_timelimit shows.
int kit_limits_minutes_left();
// The status line the current personality would draw now.
void kit_status_text(char* buffer, int size);
