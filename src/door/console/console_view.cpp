// What the attached sysop's console is shown: the whole screen once, then the runs of
// cells that changed, the cursor and the status line; and its keys as the kit's.
#include "console_view.h"

#include "cp437.h"
#include "terminal.h"

#include <algorithm>
#include <cstdio>

namespace {

// Unchanged cells between two changed ones that are sent with them rather than
// starting a new run.
constexpr int RUN_GAP = 3;

// What the attached console has been sent.
ScreenModelCell shown[ScreenModel::LINES][ScreenModel::COLUMNS];
// The cursor and status last queued for the attached console. With the cells above they are the
// base that kit_console_send_changes compares against, and there is one set of them, for one
// console.
int shown_line = 0;
int shown_column = 0;
std::string shown_status;

std::string info_payload(int node, int64_t started_unix, bool attached) {
    KitConsoleInfo info;
    info.node = node;
    info.minutes_left = kit_limits_minutes_left();
    info.started = started_unix;
    info.attached = attached;
    info.caller = od_control.user_name;
    return kit_console_info_payload(info);
}

// The buffer holds one screen row and the terminating zero.
std::string status_text() {
    char text[ScreenModel::COLUMNS + 1];
    kit_status_text(text, sizeof text);
    return text;
}

// Queues the full picture and records it as shown, which gives later change runs their starting
// point. For 2000 cells the payload is 2 + 2 * 2000 = 4002 bytes, under the 8192 that
// kit_console_append would cut it to.
void send_screen(std::string& queue) {
    const ScreenModel& screen = kit_screen();
    std::string payload;
    payload.push_back(static_cast<char>(screen.cursor_line()));
    payload.push_back(static_cast<char>(screen.cursor_column()));
    for (int line = 1; line <= ScreenModel::LINES; ++line) {
        for (int column = 1; column <= ScreenModel::COLUMNS; ++column) {
            const ScreenModelCell cell = screen.cell(line, column);
            shown[line - 1][column - 1] = cell;
            payload.push_back(static_cast<char>(cell.ch));
            payload.push_back(static_cast<char>(cell.colour));
        }
    }
    kit_console_append(queue, KIT_CONSOLE_SCREEN, payload);
    shown_line = screen.cursor_line();
    shown_column = screen.cursor_column();
    shown_status = status_text();
    kit_console_append(queue, KIT_CONSOLE_STATUS, shown_status);
}

bool same(ScreenModelCell a, ScreenModelCell b) {
    return a.ch == b.ch && a.colour == b.colour;
}

void refuse(std::string& queue, const std::string& why) {
    kit_console_append(queue, KIT_CONSOLE_REFUSED, why);
}

// A cell's byte as the console may show it: the few bytes that would act on the sysop's
// terminal instead of showing a glyph are shown as blanks.
uint8_t shown_byte(uint8_t ch) {
    return ch == '\r' || ch == '\n' || ch == '\b' || ch == '\a' || ch == '\f' || ch == 0x1B ? ' '
                                                                                            : ch;
}

void paint(int line, int column, uint8_t ch, uint8_t colour) {
    ScreenModel& screen = kit_screen();
    // Into the model only: each flush sends the terminal what changed.
    screen.set_cell(line, column, ScreenModelCell{shown_byte(ch), colour});
}

void place_cursor(int line, int column) {
    kit_move_cursor(std::clamp(line, 1, ScreenModel::LINES),
                    std::clamp(column, 1, ScreenModel::COLUMNS));
}

} // namespace

// Queues the answer and tells the caller whether to keep the connection. The version is checked
// first, since the purpose byte has a known meaning only within this version.
KitConsoleHello kit_console_answer_hello(std::string& queue, const KitConsoleRequest& request,
                                         int node, int64_t started_unix, bool one_attached) {
    if (request.version != KIT_CONSOLE_VERSION) {
        char why[120];
        std::snprintf(why, sizeof why,
                      "This door speaks console protocol version %d, not version %d.",
                      KIT_CONSOLE_VERSION, request.version);
        refuse(queue, why);
        return KitConsoleHello::closing;
    }
    // Answered before the one_attached test, so a node can be listed while a console watches it.
    // The record of what is shown is left alone.
    if (request.purpose == KIT_CONSOLE_QUERY) {
        kit_console_append(queue, KIT_CONSOLE_INFO, info_payload(node, started_unix, one_attached));
        return KitConsoleHello::closing;
    }
    if (request.purpose != KIT_CONSOLE_ATTACH) {
        refuse(queue, "Unknown request.");
        return KitConsoleHello::closing;
    }
    // Must come before send_screen, which would overwrite the record belonging to the console
    // already attached and make it miss changes.
    if (one_attached) {
        char why[120];
        std::snprintf(why, sizeof why, "Node %d already has a sysop console attached.", node);
        refuse(queue, why);
        return KitConsoleHello::closing;
    }
    // Attached is true here, although one_attached is false, because this console is the one being
    // attached.
    kit_console_append(queue, KIT_CONSOLE_INFO, info_payload(node, started_unix, true));
    send_screen(queue);
    return KitConsoleHello::attached;
}

// Needs an earlier send_screen for the same console; otherwise the comparison is with cells it was
// not sent. Queues nothing when cells, cursor and status are all unchanged.
void kit_console_send_changes(std::string& queue) {
    const ScreenModel& screen = kit_screen();
    for (int line = 1; line <= ScreenModel::LINES; ++line) {
        ScreenModelCell* row = shown[line - 1];
        int column = 1;
        while (column <= ScreenModel::COLUMNS) {
            if (same(row[column - 1], screen.cell(line, column))) {
                ++column;
                continue;
            }
            // A run of changed cells, taking in short stretches of unchanged ones.
            const int first = column;
            int last = column;
            // last moves on only at a changed cell, so a run ends on one. With changes at columns
            // 10 and 14 the distance is 4, within RUN_GAP + 1, and one run covers 10 to 14. With
            // 10 and 15 the loop ends first and 15 starts its own run.
            for (int next = column + 1; next <= ScreenModel::COLUMNS && next - last <= RUN_GAP + 1;
                 ++next)
                if (!same(row[next - 1], screen.cell(line, next)))
                    last = next;
            std::string payload;
            payload.push_back(static_cast<char>(line));
            payload.push_back(static_cast<char>(first));
            for (int at = first; at <= last; ++at) {
                const ScreenModelCell cell = screen.cell(line, at);
                // Recorded as shown once it is queued, not once it is read. Queued bytes that were
                // dropped would leave the console with a wrong cell until that cell changed again.
                row[at - 1] = cell;
                payload.push_back(static_cast<char>(cell.ch));
                payload.push_back(static_cast<char>(cell.colour));
            }
            kit_console_append(queue, KIT_CONSOLE_CELLS, payload);
            column = last + 1;
        }
    }
    // Follows the cells, so the console places its cursor after painting them.
    if (screen.cursor_line() != shown_line || screen.cursor_column() != shown_column) {
        shown_line = screen.cursor_line();
        shown_column = screen.cursor_column();
        kit_console_append(
            queue, KIT_CONSOLE_CURSOR,
            std::string{static_cast<char>(shown_line), static_cast<char>(shown_column)});
    }
    const std::string status = status_text();
    if (status != shown_status) {
        shown_status = status;
        kit_console_append(queue, KIT_CONSOLE_STATUS, status);
    }
}

// Turns typed bytes and sysop functions into kit keys appended to keys. Requests of kind hello or
// none add nothing; queue is written to just for the shell notice.
void kit_console_take_request(std::string& queue, const KitConsoleRequest& request,
                              std::vector<KitKey>& keys) {
    if (request.kind == KitConsoleRequest::Kind::keys) {
        // Read as unsigned char so that code page 437 bytes from 128 up keep their value and do
        // not turn negative.
        for (unsigned char ch : request.keys)
            keys.push_back(KitKey{ch, KIT_KEY_NONE, true});
        return;
    }
    if (request.kind != KitConsoleRequest::Kind::function)
        return;
    uint16_t key = KIT_KEY_NONE;
    switch (request.function) {
    case KIT_CONSOLE_CHAT:
        key = KIT_SYSOP_CHAT;
        break;
    case KIT_CONSOLE_HANGUP:
        key = KIT_SYSOP_HANGUP;
        break;
    case KIT_CONSOLE_RETURN:
        key = KIT_SYSOP_RETURN;
        break;
    case KIT_CONSOLE_MORE_TIME:
        key = KIT_SYSOP_MORE_TIME;
        break;
    case KIT_CONSOLE_LESS_TIME:
        key = KIT_SYSOP_LESS_TIME;
        break;
    case KIT_CONSOLE_SHELL:
        // The shell needs the door's own terminal; a sysop's console is another process's.
        kit_console_append(queue, KIT_CONSOLE_NOTICE,
                           "The shell is only on the door's local console.");
        return;
    // A function byte this door does not know is dropped without a notice, and the connection goes
    // on.
    default:
        return;
    }
    // The character is 0 and the function is carried by the extended code, the reverse of a typed
    // byte.
    keys.push_back(KitKey{0, key, true});
}

// The payload has no terminating zero, so the length comes from the message, held to
// KIT_CONSOLE_MAX_TEXT whatever the door sent.
std::string kit_console_text_of(const KitConsoleParser::Message& message) {
    return std::string(reinterpret_cast<const char*>(message.payload),
                       std::min(message.size, KIT_CONSOLE_MAX_TEXT));
}

// Gives UTF-8 from code page 437 bytes, with one "?" for each control byte, so a line feed or
// escape in the door's text does not reach the terminal as such.
std::string kit_console_printable(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative and pass the test below
        // 0x20; the cast prevents that.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += '?';
            continue;
        }
        char glyph[4];
        out.append(glyph, kit_cp437_to_utf8(byte, glyph));
    }
    return out;
}

// Applies one message from the door to the console's screen and status line. Returns false when
// the door has ended or refused the connection, with *farewell set; malformed and unknown messages
// return true and change nothing.
bool kit_console_apply(const KitConsoleParser::Message& m, KitTransport& console,
                       std::string* status, std::string* farewell, int64_t* notice_until) {
    const uint8_t* p = m.payload;
    switch (m.type) {
    case KIT_CONSOLE_SCREEN:
        // Tested before the clear, so a short message leaves the picture as it was. Bytes beyond
        // the last cell are ignored.
        if (m.size < 2 + 2 * ScreenModel::LINES * ScreenModel::COLUMNS)
            return true;
        kit_clear_screen();
        for (int line = 1; line <= ScreenModel::LINES; ++line)
            for (int column = 1; column <= ScreenModel::COLUMNS; ++column) {
                const std::size_t at = 2 + 2 * static_cast<std::size_t>(
                                                   (line - 1) * ScreenModel::COLUMNS + column - 1);
                // Blanks in colour 7 are skipped, relying on the clear above having left them so.
                if (p[at] != ' ' || p[at + 1] != 7)
                    paint(line, column, p[at], p[at + 1]);
            }
        place_cursor(p[0], p[1]);
        break;
    case KIT_CONSOLE_CELLS:
        // A column past the right edge needs no test here: the loop below then paints nothing.
        if (m.size < 2 || p[0] < 1 || p[0] > ScreenModel::LINES || p[1] < 1)
            return true;
        // Asks for a whole pair, so an odd last byte is ignored, and stops at the right edge
        // instead of running on to the next line.
        for (std::size_t i = 2, column = p[1]; i + 1 < m.size && column <= ScreenModel::COLUMNS;
             i += 2, ++column)
            paint(p[0], static_cast<int>(column), p[i], p[i + 1]);
        break;
    case KIT_CONSOLE_CURSOR:
        if (m.size >= 2)
            place_cursor(p[0], p[1]);
        break;
    case KIT_CONSOLE_STATUS:
        *status = kit_console_text_of(m);
        // While a notice is up the new text is just kept in *status. This function does not set
        // *notice_until back to 0, so the caller has to do that and draw the kept text.
        if (*notice_until == 0)
            console.status_line(status->c_str());
        break;
    case KIT_CONSOLE_NOTICE: {
        std::string line(1, ' ');
        line.append(kit_console_text_of(m));
        console.status_line(line.c_str());
        *notice_until = kit_clock().monotonic_ms() + KIT_CONSOLE_NOTICE_MS;
        break;
    }
    case KIT_CONSOLE_BYE:
    case KIT_CONSOLE_REFUSED:
        *farewell = kit_console_printable(kit_console_text_of(m));
        return false;
    // INFO ends up here too, as do types this console does not know; the connection is kept.
    default:
        break;
    }
    return true;
}

// Turns the sysop's keys into messages for the door in the order they were pressed. The keys a, b,
// chat, c become KEYS "ab", FUNCTION "C", KEYS "c". False means the sysop asked to detach.
bool kit_console_key_messages(const std::vector<KitKey>& keys,
                              std::vector<std::pair<uint8_t, std::string>>& messages) {
    std::string typed;
    for (const KitKey& key : keys) {
        char function = 0;
        switch (key.extended) {
        case KIT_KEY_NONE:
            typed.push_back(static_cast<char>(key.ch));
            continue;
        // Messages from earlier keys stay in messages, but bytes still gathered in typed are not
        // added, and later keys are not looked at.
        case KIT_CONSOLE_DETACH_KEY:
            return false;
        case KIT_SYSOP_CHAT:
            function = KIT_CONSOLE_CHAT;
            break;
        case KIT_SYSOP_HANGUP:
            function = KIT_CONSOLE_HANGUP;
            break;
        case KIT_SYSOP_RETURN:
            function = KIT_CONSOLE_RETURN;
            break;
        case KIT_SYSOP_MORE_TIME:
            function = KIT_CONSOLE_MORE_TIME;
            break;
        case KIT_SYSOP_LESS_TIME:
            function = KIT_CONSOLE_LESS_TIME;
            break;
        case KIT_SYSOP_SHELL:
            function = KIT_CONSOLE_SHELL;
            break;
        // An extended key without a sysop function is skipped and does not split the run of typed
        // bytes.
        default:
            continue;
        }
        // Sent ahead of the function, so that text typed before a function key reaches the door
        // before it.
        if (!typed.empty())
            messages.emplace_back(KIT_CONSOLE_KEYS, typed);
        typed.clear();
        messages.emplace_back(KIT_CONSOLE_FUNCTION, std::string(1, function));
    }
    if (!typed.empty())
        messages.emplace_back(KIT_CONSOLE_KEYS, typed);
    return true;
}
