// What the attached sysop's console is shown: the whole screen once, then the runs of
// cells that changed, the cursor and the status line; and its keys as the kit's.
#include "console_view.h"

#include "terminal.h"

#include <cstdio>

namespace {

// Unchanged cells between two changed ones that are sent with them rather than
// starting a new run.
constexpr int RUN_GAP = 3;

// What the attached console has been sent.
ScreenModelCell shown[ScreenModel::LINES][ScreenModel::COLUMNS];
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

std::string status_text() {
    char text[ScreenModel::COLUMNS + 1];
    kit_status_text(text, sizeof text);
    return text;
}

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

} // namespace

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
    if (request.purpose == KIT_CONSOLE_QUERY) {
        kit_console_append(queue, KIT_CONSOLE_INFO, info_payload(node, started_unix, one_attached));
        return KitConsoleHello::closing;
    }
    if (request.purpose != KIT_CONSOLE_ATTACH) {
        refuse(queue, "Unknown request.");
        return KitConsoleHello::closing;
    }
    if (one_attached) {
        char why[120];
        std::snprintf(why, sizeof why, "Node %d already has a sysop console attached.", node);
        refuse(queue, why);
        return KitConsoleHello::closing;
    }
    kit_console_append(queue, KIT_CONSOLE_INFO, info_payload(node, started_unix, true));
    send_screen(queue);
    return KitConsoleHello::attached;
}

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
            for (int next = column + 1; next <= ScreenModel::COLUMNS && next - last <= RUN_GAP + 1;
                 ++next)
                if (!same(row[next - 1], screen.cell(line, next)))
                    last = next;
            std::string payload;
            payload.push_back(static_cast<char>(line));
            payload.push_back(static_cast<char>(first));
            for (int at = first; at <= last; ++at) {
                const ScreenModelCell cell = screen.cell(line, at);
                row[at - 1] = cell;
                payload.push_back(static_cast<char>(cell.ch));
                payload.push_back(static_cast<char>(cell.colour));
            }
            kit_console_append(queue, KIT_CONSOLE_CELLS, payload);
            column = last + 1;
        }
    }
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

void kit_console_take_request(std::string& queue, const KitConsoleRequest& request,
                              std::vector<KitKey>& keys) {
    if (request.kind == KitConsoleRequest::Kind::keys) {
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
    default:
        return;
    }
    keys.push_back(KitKey{0, key, true});
}
