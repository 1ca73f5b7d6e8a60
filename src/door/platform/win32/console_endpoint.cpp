// The door's side of the sysop's console on Windows: the node's named pipe
// (console_pipe.h), the connections on it, and what goes to the attached console. The
// protocol and what the sysop sees are the Linux door's: the caller's screen from the
// screen model, its changes, the status line, and the sysop's functions back into the
// heartbeat.
//
// Everything here runs inside the kit's heartbeat and never waits: the pipe is
// overlapped, each connection has one read and at most one write under way, and the
// door's wait for the caller's line also ends on their events
// (kit_win32_set_wait_handles), so a console is served as soon as it speaks and costs an
// idle door no extra wake-ups.
#include "console_endpoint.h"

#include "console_protocol.h"
#include "console_view.h"
#include "data_dir.h"
#include "signals.h"
#include "stderr_note.h"
#include "terminal.h"

// The Win32 headers after the kit's: their macros would clash with its names.
#include "console_pipe.h"
#include "wake.h"

#include <cstdio>
#include <cstring>

namespace {

// Connections that have not said HELLO yet, plus the attached console: the pipe's
// instances.
constexpr int SLOTS = 5;
// The pipe's buffer each way: with the queue, the most a console can fall behind before
// it is cut off.
constexpr DWORD PIPE_BUFFER = 32 * 1024;
constexpr DWORD READ_CHUNK = 1024;
constexpr int READ_ROUNDS = 16;
constexpr std::size_t WRITE_CHUNK = 8192;
// How long the farewell may take to reach the console when the door ends.
constexpr DWORD FAREWELL_MS = 1'000;

// One overlapped operation on a pipe: its event and whether it is under way.
struct Operation {
    OVERLAPPED overlapped{};
    bool pending = false;

    bool begin() {
        if (overlapped.hEvent == nullptr)
            overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (overlapped.hEvent == nullptr)
            return false;
        HANDLE event = overlapped.hEvent;
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event;
        return true;
    }
    void close() {
        if (overlapped.hEvent != nullptr)
            CloseHandle(overlapped.hEvent);
        overlapped = OVERLAPPED{};
        pending = false;
    }
};

struct Connection {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    Operation read;
    uint8_t read_buffer[READ_CHUNK] = {};
    Operation write;
    std::string in_flight; // what the write under way sends
    KitConsoleParser parser{KIT_CONSOLE_MAX_FROM_CONSOLE};
    std::string queue;
    int64_t accepted_ms = 0; // when the connection came: it has a while to say HELLO
    int64_t progress_ms = 0; // the last time the console took bytes, or had none waiting
    bool closing = false;    // say what is queued, then close
};

// The instance waiting for the next console.
HANDLE listener = INVALID_HANDLE_VALUE;
Operation connecting;
std::wstring pipe_name;
std::string shown_name; // as the log shows it
PSECURITY_DESCRIPTOR security = nullptr;
int node_number = 0;
int64_t started_unix = 0;
bool open_now = false;
Connection slots[SLOTS];
int attached = -1; // the slot of the attached console
bool in_service = false;

int64_t now_ms() {
    return kit_clock().monotonic_ms();
}

void log_line(const char* format, int number, const char* text = "") {
    char line[400];
    std::snprintf(line, sizeof line, format, number, text);
    od_log_write(line);
}

void enqueue(Connection& c, uint8_t type, const std::string& payload) {
    kit_console_append(c.queue, type, payload);
}

// Ends what is under way on a pipe before its buffers and events go.
void cancel(HANDLE pipe, Operation& op) {
    if (op.pending) {
        CancelIoEx(pipe, &op.overlapped);
        DWORD ignored = 0;
        GetOverlappedResult(pipe, &op.overlapped, &ignored, TRUE);
    }
    op.close();
}

void drop(int slot) {
    Connection& c = slots[slot];
    if (c.pipe != INVALID_HANDLE_VALUE) {
        cancel(c.pipe, c.read);
        cancel(c.pipe, c.write);
        CloseHandle(c.pipe);
    }
    c.read.close();
    c.write.close();
    c = Connection{};
    if (slot == attached)
        attached = -1;
}

// Moves the queue along: the write under way, if done, and the next one. False when the
// console has gone.
bool send_queue(Connection& c) {
    for (int round = 0; round < 4; ++round) {
        if (c.write.pending) {
            DWORD sent = 0;
            if (!GetOverlappedResult(c.pipe, &c.write.overlapped, &sent, FALSE))
                return GetLastError() == ERROR_IO_INCOMPLETE;
            c.write.pending = false;
            c.in_flight.clear();
            c.progress_ms = now_ms();
        }
        if (c.queue.empty()) {
            c.progress_ms = now_ms();
            return true;
        }
        c.in_flight = c.queue.substr(0, WRITE_CHUNK);
        c.queue.erase(0, c.in_flight.size());
        if (!c.write.begin())
            return false;
        if (!WriteFile(c.pipe, c.in_flight.data(), static_cast<DWORD>(c.in_flight.size()), nullptr,
                       &c.write.overlapped) &&
            GetLastError() != ERROR_IO_PENDING)
            return false;
        c.write.pending = true;
    }
    return true;
}

std::size_t waiting_bytes(const Connection& c) {
    return c.queue.size() + c.in_flight.size();
}

void hello(int slot, const KitConsoleRequest& request) {
    Connection& c = slots[slot];
    if (kit_console_answer_hello(c.queue, request, node_number, started_unix, attached >= 0) ==
        KitConsoleHello::closing) {
        c.closing = true;
        return;
    }
    attached = slot;
    log_line("Sysop console attached to node %d", node_number);
}

// Starts the next read on a connection. False when the console has gone.
bool begin_read(Connection& c) {
    if (!c.read.begin())
        return false;
    if (!ReadFile(c.pipe, c.read_buffer, READ_CHUNK, nullptr, &c.read.overlapped) &&
        GetLastError() != ERROR_IO_PENDING)
        return false;
    c.read.pending = true;
    return true;
}

// Takes what the connection in slot has sent. False when it has gone or broken the
// protocol.
bool read_slot(int slot, std::vector<KitKey>& keys) {
    Connection& c = slots[slot];
    for (int round = 0; round < READ_ROUNDS; ++round) {
        DWORD got = 0;
        if (!GetOverlappedResult(c.pipe, &c.read.overlapped, &got, FALSE))
            return GetLastError() == ERROR_IO_INCOMPLETE;
        c.read.pending = false;
        std::size_t at = 0;
        while (at < got) {
            KitConsoleParser::Message message{};
            bool complete = false;
            at += c.parser.take(c.read_buffer + at, got - at, &message, &complete);
            if (c.parser.broken()) {
                log_line("Sysop console on node %d sent a message too long: connection closed",
                         node_number);
                return false;
            }
            if (!complete || c.closing)
                continue;
            const KitConsoleRequest request = kit_console_request(message);
            if (slot == attached)
                kit_console_take_request(c.queue, request, keys);
            else if (request.kind == KitConsoleRequest::Kind::hello)
                hello(slot, request);
        }
        if (!begin_read(c))
            return false;
    }
    return true;
}

int handles_held() {
    int held = listener != INVALID_HANDLE_VALUE ? 1 : 0;
    for (const Connection& c : slots)
        held += c.pipe != INVALID_HANDLE_VALUE ? 1 : 0;
    return held;
}

// A new instance of the node's pipe, waiting for a console. The first one is made as the
// name's first instance: should any other process hold the name, nothing is made, so a
// console never reaches a pipe some impostor made first. False (with a log line when
// should_log) when there is none.
bool listen_again(bool should_log) {
    if (listener != INVALID_HANDLE_VALUE)
        return true;
    const bool first = handles_held() == 0;
    if (first) {
        // Windows refuses a first instance where the name is taken; said here, too, with
        // the reason, and for systems that do not keep to that flag.
        if (WaitNamedPipeW(pipe_name.c_str(), 1) || GetLastError() == ERROR_SEM_TIMEOUT) {
            if (should_log)
                log_line("Sysop console for node %d not offered: another process holds %s",
                         node_number, shown_name.c_str());
            return false;
        }
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security, FALSE};
    const HANDLE pipe = CreateNamedPipeW(
        pipe_name.c_str(),
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, SLOTS,
        PIPE_BUFFER, PIPE_BUFFER, 0, &attributes);
    if (pipe == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (should_log) {
            char why[64];
            std::snprintf(why, sizeof why, " (error %lu)", static_cast<unsigned long>(error));
            log_line(error == ERROR_ACCESS_DENIED
                         ? "Sysop console for node %d not offered: another process holds %s"
                         : "Sysop console for node %d not offered: cannot make %s",
                     node_number, (shown_name + (error == ERROR_ACCESS_DENIED ? "" : why)).c_str());
        }
        return false;
    }
    if (!connecting.begin()) {
        CloseHandle(pipe);
        return false;
    }
    listener = pipe;
    if (ConnectNamedPipe(pipe, &connecting.overlapped)) {
        connecting.pending = false; // connected at once
        SetEvent(connecting.overlapped.hEvent);
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
        connecting.pending = true;
    } else if (error == ERROR_PIPE_CONNECTED) {
        connecting.pending = false;
        SetEvent(connecting.overlapped.hEvent);
    } else {
        cancel(listener, connecting);
        CloseHandle(listener);
        listener = INVALID_HANDLE_VALUE;
        return false;
    }
    return true;
}

void close_listener() {
    if (listener == INVALID_HANDLE_VALUE)
        return;
    cancel(listener, connecting);
    CloseHandle(listener);
    listener = INVALID_HANDLE_VALUE;
}

// A console has connected to the listening instance: it takes a slot, and another
// instance waits for the next one.
void accept_new() {
    if (listener == INVALID_HANDLE_VALUE)
        return;
    if (connecting.pending) {
        DWORD ignored = 0;
        if (!GetOverlappedResult(listener, &connecting.overlapped, &ignored, FALSE)) {
            if (GetLastError() == ERROR_IO_INCOMPLETE)
                return;
            close_listener(); // the console went at once
            return;
        }
        connecting.pending = false;
    } else if (WaitForSingleObject(connecting.overlapped.hEvent, 0) != WAIT_OBJECT_0) {
        return;
    }
    const HANDLE pipe = listener;
    connecting.close();
    listener = INVALID_HANDLE_VALUE;
    // Where Windows names the console's process, it must run as the door's user (the
    // pipe's access list already lets nobody else open it).
    ULONG client = 0;
    std::string why;
    if (GetNamedPipeClientProcessId(pipe, &client) && client != 0 &&
        !kit_console_process_is_mine(client, &why)) {
        std::string refused;
        kit_console_append(refused, KIT_CONSOLE_REFUSED,
                           std::string("Only the door's own user may attach."));
        DWORD written = 0;
        OVERLAPPED once{};
        once.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (once.hEvent != nullptr) {
            if (WriteFile(pipe, refused.data(), static_cast<DWORD>(refused.size()), nullptr,
                          &once) ||
                GetLastError() == ERROR_IO_PENDING) {
                if (WaitForSingleObject(once.hEvent, 100) != WAIT_OBJECT_0)
                    CancelIoEx(pipe, &once);
                GetOverlappedResult(pipe, &once, &written, TRUE);
            }
            CloseHandle(once.hEvent);
        }
        CloseHandle(pipe);
        log_line("Sysop console refused on node %d: %s", node_number, why.c_str());
        return;
    }
    int free_slot = -1;
    for (int i = 0; i < SLOTS && free_slot < 0; ++i)
        if (slots[i].pipe == INVALID_HANDLE_VALUE)
            free_slot = i;
    if (free_slot < 0) {
        CloseHandle(pipe);
    } else {
        Connection& c = slots[free_slot];
        c.pipe = pipe;
        c.accepted_ms = c.progress_ms = now_ms();
        if (!begin_read(c))
            drop(free_slot);
    }
}

// While no instance waits: one is made once a slot is free, and at most once a second
// (a name taken by another process in the meantime is not tried at every heartbeat).
constexpr int64_t LISTEN_RETRY_MS = 1'000;
int64_t listen_retry_ms = 0;

void listen_when_free() {
    if (listener != INVALID_HANDLE_VALUE || now_ms() < listen_retry_ms)
        return;
    for (const Connection& c : slots)
        if (c.pipe == INVALID_HANDLE_VALUE) {
            if (!listen_again(false))
                listen_retry_ms = now_ms() + LISTEN_RETRY_MS;
            return;
        }
}

// The events the door's waits also end on: a console connecting, a read or a write done.
DWORD wait_handles(HANDLE* out, DWORD max) {
    DWORD count = 0;
    auto add = [&](const Operation& op) {
        if (op.pending && count < max)
            out[count++] = op.overlapped.hEvent;
    };
    if (listener != INVALID_HANDLE_VALUE) {
        if (connecting.pending)
            add(connecting);
        else if (count < max && connecting.overlapped.hEvent != nullptr)
            out[count++] = connecting.overlapped.hEvent; // connected, not yet taken
    }
    for (const Connection& c : slots) {
        if (c.pipe == INVALID_HANDLE_VALUE)
            continue;
        add(c.read);
        add(c.write);
    }
    return count;
}

void cut_off(int slot, const char* why) {
    log_line("Sysop console on node %d cut off: %s", node_number, why);
    drop(slot);
}

} // namespace

bool kit_console_peer_allowed(uid_t peer_uid, uid_t door_uid) {
    return peer_uid == door_uid;
}

bool kit_console_attached() {
    return attached >= 0;
}

bool kit_console_open(int node) {
    if (open_now)
        return true;
    node_number = node;
    pipe_name = kit_console_pipe_name(node);
    shown_name = kit_console_pipe_shown(node);
    if (pipe_name.empty()) {
        log_line("Sysop console for node %d not offered: this process's user cannot be read", node);
        return false;
    }
    security = kit_console_pipe_security();
    if (security == nullptr) {
        log_line("Sysop console for node %d not offered: the pipe's access list cannot be made",
                 node);
        return false;
    }
    if (!listen_again(true)) {
        LocalFree(security);
        security = nullptr;
        return false;
    }
    open_now = true;
    listen_retry_ms = 0;
    started_unix = kit_clock().unix_time();
    kit_win32_set_wait_handles(wait_handles);
    log_line("Sysop console for node %d on %s", node, shown_name.c_str());
    return true;
}

void kit_console_close(int errorlevel, const char* outcome) {
    if (!open_now)
        return;
    if (attached >= 0 && errorlevel >= 0 && !in_service) {
        Connection& c = slots[attached];
        kit_console_send_changes(c.queue);
        char bye[KIT_CONSOLE_MAX_TEXT + 1];
        std::snprintf(bye, sizeof bye, "The door on node %d has ended (errorlevel %d)%s%s.",
                      node_number, errorlevel, outcome != nullptr && *outcome != '\0' ? ": " : "",
                      outcome != nullptr ? outcome : "");
        enqueue(c, KIT_CONSOLE_BYE, bye);
        // The farewell is given its moment to reach the console; what is written to the
        // pipe is the console's to read after the door has closed its end.
        const ULONGLONG until = GetTickCount64() + FAREWELL_MS;
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            if (!send_queue(c) || waiting_bytes(c) == 0 || now >= until)
                break;
            if (c.write.pending)
                WaitForSingleObject(c.write.overlapped.hEvent, static_cast<DWORD>(until - now));
        }
    }
    for (int i = 0; i < SLOTS; ++i)
        drop(i);
    close_listener();
    kit_win32_set_wait_handles(nullptr);
    if (security != nullptr)
        LocalFree(security);
    security = nullptr;
    open_now = false;
}

void kit_console_service(std::vector<KitKey>& keys) {
    if (!open_now || in_service)
        return;
    in_service = true;
    accept_new();
    listen_when_free();
    const int64_t now = now_ms();
    for (int i = 0; i < SLOTS; ++i) {
        if (slots[i].pipe == INVALID_HANDLE_VALUE)
            continue;
        const bool was_attached = i == attached;
        if (!read_slot(i, keys)) {
            if (was_attached)
                log_line("Sysop console detached from node %d", node_number);
            drop(i);
            continue;
        }
        if (i != attached && now - slots[i].accepted_ms > KIT_CONSOLE_HELLO_MS)
            drop(i); // said nothing, or will not take its answer
    }
    if (attached >= 0)
        kit_console_send_changes(slots[attached].queue);
    for (int i = 0; i < SLOTS; ++i) {
        Connection& c = slots[i];
        if (c.pipe == INVALID_HANDLE_VALUE)
            continue;
        if (!send_queue(c)) {
            if (i == attached)
                log_line("Sysop console detached from node %d", node_number);
            drop(i);
        } else if (c.closing && waiting_bytes(c) == 0) {
            drop(i);
        } else if (i == attached && waiting_bytes(c) > KIT_CONSOLE_QUEUE_LIMIT) {
            cut_off(i, "it stopped reading");
        } else if (i == attached && waiting_bytes(c) > 0 &&
                   now_ms() - c.progress_ms > KIT_CONSOLE_STALL_MS) {
            cut_off(i, "it stopped reading");
        }
    }
    listen_when_free();
    in_service = false;
}
