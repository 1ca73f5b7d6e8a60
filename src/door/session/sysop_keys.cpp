// The sysop's keys on the local console: chat with the caller, a shell, hanging up,
// sending the caller back to the BBS, and more or less time. They come only from the
// local keyboard (KitKey.local) or, in the remote modes, where the door has no local
// console, from the sysop's console on the node's socket (console_endpoint.cpp), which
// has them all but the shell; in local mode the sysop is the caller and has them all.
#include "sysop_keys.h"

#include "config.h"
#include "console_endpoint.h"
#include "encoder.h"
#include "exits.h"
#include "signals.h"
#include "status_line.h"
#include "platform_process.h"
#include "terminal.h"
#include "time_limits.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

// The chat screen: the sysop types in the upper half, the caller in the lower half.
constexpr int CHAT_TITLE_LINE = 1;
constexpr int SYSOP_TOP = 2;
constexpr int SYSOP_BOTTOM = 12;
constexpr int DIVIDER_LINE = 13;
constexpr int CALLER_TOP = 14;
constexpr int CALLER_BOTTOM = 24;
constexpr int CHAT_COLUMNS = 79;            // the last column stays free, so no line ever wraps
constexpr uint8_t CHAT_FRAME_COLOUR = 0x1F; // bright white on blue
constexpr int64_t CHAT_SLICE_MS = 250;
constexpr uint8_t KEY_ESC = 27;
constexpr uint8_t KEY_BACKSPACE = 8;
constexpr uint8_t KEY_DEL = 127;

// The kit keeps the screen itself when the program has no hooks for it.
uint8_t kept_screen[OD_SCREEN_BUFFER_SIZE];

void before(od_hook hook) {
    if (hook != nullptr)
        hook();
    else
        od_save_screen(kept_screen);
}

void after(od_hook hook) {
    if (hook != nullptr)
        hook();
    else
        od_restore_screen(kept_screen);
}

// One half of the chat screen, with its own cursor.
struct ChatPane {
    int top;
    int bottom;
    uint8_t colour;
    int line;
    int column = 1;

    void clear() {
        od_set_attrib(colour);
        for (int l = top; l <= bottom; ++l) {
            od_set_cursor(l, 1);
            od_clr_line();
        }
        line = top;
        column = 1;
    }
    void new_line() {
        column = 1;
        if (++line > bottom)
            clear();
    }
    void put(uint8_t ch) {
        od_set_attrib(colour);
        if (ch == '\r' || ch == '\n') {
            new_line();
        } else if (ch == KEY_BACKSPACE || ch == KEY_DEL) {
            if (column > 1) {
                --column;
                od_set_cursor(line, column);
                od_disp_str(" ");
            }
        } else if (ch >= 0x20) {
            if (column > CHAT_COLUMNS)
                new_line();
            od_set_cursor(line, column);
            const char text[2] = {static_cast<char>(ch), '\0'};
            od_disp_str(text);
            ++column;
        }
        od_set_cursor(line, column);
    }
};

void draw_chat_screen(ChatPane& sysop, ChatPane& caller) {
    od_emulate(12);
    od_set_attrib(CHAT_FRAME_COLOUR);
    od_set_cursor(CHAT_TITLE_LINE, 1);
    od_clr_line();
    od_disp_str(" Chat with the sysop                                        ESC ends the chat");
    od_set_cursor(DIVIDER_LINE, 1);
    od_repeat(static_cast<char>(196), 80);
    sysop.clear();
    caller.clear();
}

// Ends when the sysop presses ESC, or when the line or a signal ends the call (the
// heartbeat then ends it as soon as the chat is gone). A chat from the sysop's console
// also ends when that console goes, as nobody is left to end it.
void chat_loop(ChatPane& sysop, ChatPane& caller) {
    KitTransport* line = kit_transport();
    const bool from_console = kit_console_attached();
    ChatPane* last = nullptr;
    for (;;) {
        if (!kit_flush() || kit_signal_hangup || kit_signal_terminate || !line->carrier())
            return;
        std::vector<KitKey> from_line;
        if (line->wait_input(CHAT_SLICE_MS) && !line->read_keys(from_line))
            return;
        std::vector<KitKey> keys;
        kit_decode_line_keys(from_line, keys);
        kit_console_service(keys);
        if (from_console && !kit_console_attached())
            return;
        for (const KitKey& key : keys) {
            if (key.extended != KIT_KEY_NONE)
                continue;
            if (key.local && key.ch == KEY_ESC)
                return;
            ChatPane& pane = key.local ? sysop : caller;
            if (&pane != last)
                od_set_cursor(pane.line, pane.column);
            last = &pane;
            pane.put(key.ch);
        }
    }
}

} // namespace

void kit_sysop_chat() {
    if (kit_transport() == nullptr)
        return;
    kit_limits_freeze(true);
    before(od_control.od_cbefore_chat);
    ChatPane sysop{SYSOP_TOP, SYSOP_BOTTOM, kit_settings.chat_sysop_colour, SYSOP_TOP};
    ChatPane caller{CALLER_TOP, CALLER_BOTTOM, kit_settings.chat_user_colour, CALLER_TOP};
    draw_chat_screen(sysop, caller);
    od_set_cursor(sysop.line, sysop.column);
    chat_loop(sysop, caller);
    after(od_control.od_cafter_chat);
    kit_flush();
    kit_limits_freeze(false);
    kit_note_activity();
}

void kit_sysop_shell() {
    KitTransport* line = kit_transport();
    if (line == nullptr)
        return;
    kit_limits_freeze(true);
    before(od_control.od_cbefore_shell);
    od_emulate(12);
    od_disp_str("Type EXIT to return to the door.");
    kit_flush();
    line->suspend();

    const char* shell = std::getenv("SHELL");
    if (shell == nullptr || *shell == '\0')
        shell = "/bin/sh";
    if (!kit_run_shell(shell))
        od_log_write("Sysop shell: cannot start a process");

    line->resume();
    // The shell drew what it liked: nothing the terminal showed before is known now.
    if (Encoder* encoder = kit_encoder())
        encoder->forget();
    after(od_control.od_cafter_shell);
    kit_flush();
    kit_limits_freeze(false);
    kit_note_activity();
}

bool kit_sysop_key(const KitKey& key) {
    if (!key.local)
        return false;
    switch (key.extended) {
    case KIT_SYSOP_CHAT:
    case KIT_SYSOP_SHELL:
    case KIT_SYSOP_HANGUP:
    case KIT_SYSOP_RETURN:
    case KIT_SYSOP_MORE_TIME:
    case KIT_SYSOP_LESS_TIME:
        break;
    default:
        return false;
    }
    // Once the exit has begun the records are being saved: no key may start another.
    if (kit_exiting())
        return true;
    switch (key.extended) {
    case KIT_SYSOP_CHAT:
        kit_sysop_chat();
        break;
    case KIT_SYSOP_SHELL:
        kit_sysop_shell();
        break;
    case KIT_SYSOP_HANGUP:
        kit_set_exit_reason("the sysop hung up");
        od_exit(KIT_EXIT_HANGUP, true);
    case KIT_SYSOP_RETURN:
        kit_set_exit_reason("the sysop sent the caller back to the BBS");
        od_exit(KIT_EXIT_RETURN, false);
    case KIT_SYSOP_MORE_TIME:
        kit_limits_adjust(1);
        break;
    case KIT_SYSOP_LESS_TIME:
        kit_limits_adjust(-1);
        break;
    }
    kit_status_update();
    return true;
}
