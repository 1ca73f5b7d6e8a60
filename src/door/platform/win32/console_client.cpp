// The sysop's console on Windows: trevallo --sysop lists the nodes running the door in
// the current directory (the doors' data directory, or -W); trevallo --sysop N attaches
// to node N in the console window it runs in. What the sysop sees and can do is the
// Linux console's: the caller's screen through the kit's own local console (its modes
// put back on every way out, CP437 shown as its glyphs, the status line on line 26) and
// the ANSI encoder, the sysop's keys read with the local console's decoder.
//
// The door's pipe is used only once it is known to be the door's user's own (console_pipe.h),
// before a byte is sent or shown; and it is opened for identification only, so that
// whatever serves it can never act as the sysop.
#include "console_endpoint.h"
#include "console_protocol.h"
#include "console_view.h"
#include "data_dir.h"
#include "signals.h"
#include "stderr_note.h"
#include "terminal.h"
#include "transports.h"

#include "config.h"
#include "cp437.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

// The Win32 headers after the kit's: their macros would clash with its names.
#include "console_pipe.h"
#include "wake.h"

namespace {

constexpr const char* PROGRAM = "trevallo";
// How long a door has to answer HELLO.
constexpr int64_t ANSWER_MS = 2'000;
// How long a busy door's pipe is waited for, and how long one message may take to go.
constexpr DWORD CONNECT_MS = 2'000;
constexpr DWORD SEND_MS = 5'000;
constexpr int64_t SLICE_MS = 250;
constexpr int HIGHEST_NODE = 32767;
constexpr const char* KEYS_HINT =
    " Alt-D detach  Alt-C chat  Alt-H hang up  Alt-R back to BBS  Up/Down time";

// Opens a node's pipe, and only a door of this user's: the pipe's owner and, where
// Windows names it, the process serving it must be this user. INVALID_HANDLE_VALUE when
// there is no door (why empty) or the pipe is refused (why says so).
HANDLE connect_to(int node, std::string* why) {
    why->clear();
    const std::wstring name = kit_console_pipe_name(node);
    if (name.empty()) {
        *why = "this process's user cannot be read";
        return INVALID_HANDLE_VALUE;
    }
    const std::string shown = kit_console_pipe_shown(node);
    const ULONGLONG until = GetTickCount64() + CONNECT_MS;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (;;) {
        // Identification only: the server may learn who connects, never act as them.
        pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                           nullptr);
        if (pipe != INVALID_HANDLE_VALUE)
            break;
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return INVALID_HANDLE_VALUE;
        const ULONGLONG now = GetTickCount64();
        if (error == ERROR_PIPE_BUSY && now < until) {
            WaitNamedPipeW(name.c_str(), static_cast<DWORD>(until - now));
            continue;
        }
        *why = shown + (error == ERROR_ACCESS_DENIED ? std::string(": this user may not open it")
                        : error == ERROR_PIPE_BUSY   ? std::string(": the door is busy")
                                                     : ": error " + std::to_string(error));
        return INVALID_HANDLE_VALUE;
    }
    std::string problem;
    ULONG server = 0;
    if (!kit_console_pipe_owner_is_mine(pipe, &problem) ||
        (GetNamedPipeServerProcessId(pipe, &server) && server != 0 &&
         !kit_console_process_is_mine(server, &problem))) {
        *why = shown + ": " + problem + ": not a door to trust";
        CloseHandle(pipe);
        return INVALID_HANDLE_VALUE;
    }
    return pipe;
}

// The door's pipe: one read under way at a time, whose event the console's waits also
// end on, and writes that wait a bounded time.
class Pipe {
  public:
    explicit Pipe(HANDLE pipe) : pipe_(pipe) {
        read_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        write_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~Pipe() {
        if (reading_) {
            CancelIoEx(pipe_, &read_);
            DWORD ignored = 0;
            GetOverlappedResult(pipe_, &read_, &ignored, TRUE);
        }
        CloseHandle(pipe_);
        if (read_.hEvent != nullptr)
            CloseHandle(read_.hEvent);
        if (write_.hEvent != nullptr)
            CloseHandle(write_.hEvent);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    enum class Got { message, nothing, gone };

    // Waits up to timeout_ms for the door's next complete message.
    Got next(KitConsoleParser::Message* message, int64_t timeout_ms) {
        const ULONGLONG until =
            GetTickCount64() + static_cast<ULONGLONG>(std::max<int64_t>(timeout_ms, 0));
        for (;;) {
            while (at_ < size_) {
                bool complete = false;
                at_ += parser_.take(buffer_ + at_, size_ - at_, message, &complete);
                if (parser_.broken())
                    return Got::gone;
                if (complete)
                    return Got::message;
            }
            if (read_.hEvent == nullptr)
                return Got::gone;
            if (!reading_) {
                HANDLE event = read_.hEvent;
                read_ = OVERLAPPED{};
                read_.hEvent = event;
                if (!ReadFile(pipe_, buffer_, sizeof buffer_, nullptr, &read_) &&
                    GetLastError() != ERROR_IO_PENDING)
                    return Got::gone;
                reading_ = true;
            }
            DWORD got = 0;
            if (GetOverlappedResult(pipe_, &read_, &got, FALSE)) {
                reading_ = false;
                at_ = 0;
                size_ = got;
                continue;
            }
            if (GetLastError() != ERROR_IO_INCOMPLETE) {
                reading_ = false;
                return Got::gone;
            }
            const ULONGLONG now = GetTickCount64();
            if (now >= until)
                return Got::nothing;
            WaitForSingleObject(read_.hEvent, static_cast<DWORD>(until - now));
        }
    }

    bool send(uint8_t type, const std::string& payload) {
        std::string out;
        kit_console_append(out, type, payload.data(), payload.size(), KIT_CONSOLE_MAX_FROM_CONSOLE);
        if (write_.hEvent == nullptr)
            return false;
        HANDLE event = write_.hEvent;
        write_ = OVERLAPPED{};
        write_.hEvent = event;
        DWORD sent = 0;
        if (!WriteFile(pipe_, out.data(), static_cast<DWORD>(out.size()), nullptr, &write_) &&
            GetLastError() != ERROR_IO_PENDING)
            return false;
        if (WaitForSingleObject(write_.hEvent, SEND_MS) != WAIT_OBJECT_0)
            CancelIoEx(pipe_, &write_);
        return GetOverlappedResult(pipe_, &write_, &sent, TRUE) && sent == out.size();
    }

    bool hello(KitConsolePurpose purpose) {
        return send(KIT_CONSOLE_HELLO, std::string{static_cast<char>(KIT_CONSOLE_VERSION),
                                                   static_cast<char>(purpose)});
    }

    // The read's event while one is under way: the console's waits end on it.
    HANDLE read_event() const { return reading_ ? read_.hEvent : nullptr; }

  private:
    HANDLE pipe_;
    OVERLAPPED read_{};
    OVERLAPPED write_{};
    bool reading_ = false;
    KitConsoleParser parser_{KIT_CONSOLE_MAX_FROM_DOOR};
    uint8_t buffer_[4096] = {};
    std::size_t at_ = 0;
    std::size_t size_ = 0;
};

std::string since(int64_t started) {
    const std::time_t when = static_cast<std::time_t>(started);
    std::tm local{};
    if (localtime_s(&local, &when) != 0)
        return "?";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// The nodes whose pipes of this user's doors of this data directory exist: from the
// system's list of pipes, or, where that list cannot be read, by asking for each node's.
std::vector<int> running_nodes() {
    std::vector<int> nodes;
    const std::wstring prefix = kit_console_pipe_prefix();
    if (prefix.empty())
        return nodes;
    const std::wstring root = L"\\\\.\\pipe\\";
    const std::wstring tail = prefix.substr(root.size());
    WIN32_FIND_DATAW found{};
    HANDLE list = FindFirstFileW((root + L"*").c_str(), &found);
    if (list != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name.size() <= tail.size() || name.compare(0, tail.size(), tail) != 0 ||
                name.size() - tail.size() > 5 ||
                name.find_first_not_of(L"0123456789", tail.size()) != std::wstring::npos)
                continue;
            const int node = std::stoi(name.substr(tail.size()));
            if (node <= HIGHEST_NODE)
                nodes.push_back(node);
        } while (FindNextFileW(list, &found));
        FindClose(list);
    } else {
        for (int node = 0; node <= HIGHEST_NODE; ++node) {
            const std::wstring name = prefix + std::to_wstring(node);
            if (WaitNamedPipeW(name.c_str(), 1) || GetLastError() == ERROR_SEM_TIMEOUT)
                nodes.push_back(node);
        }
    }
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return nodes;
}

int list_nodes() {
    int shown = 0;
    for (int node : running_nodes()) {
        std::string why;
        const HANDLE handle = connect_to(node, &why);
        if (handle == INVALID_HANDLE_VALUE) {
            if (!why.empty())
                std::fprintf(stderr, "%s: node %d: %s: refused\n", PROGRAM, node,
                             kit_console_printable(why).c_str());
            continue;
        }
        Pipe pipe(handle);
        KitConsoleParser::Message message{};
        KitConsoleInfo info;
        if (pipe.hello(KIT_CONSOLE_QUERY) && pipe.next(&message, ANSWER_MS) == Pipe::Got::message &&
            message.type == KIT_CONSOLE_INFO &&
            kit_console_parse_info(message.payload, message.size, &info)) {
            if (shown++ == 0)
                std::printf("Node  Caller                               Left  Since\n");
            std::printf("%4d  %-35.35s %4d  %s%s\n", info.node,
                        kit_console_printable(info.caller).c_str(), info.minutes_left,
                        since(info.started).c_str(), info.attached ? "  (console attached)" : "");
        }
    }
    if (shown == 0)
        std::printf("No node is running the door in this directory.\n");
    std::fflush(stdout);
    return 0;
}

Pipe* attached_pipe = nullptr;

DWORD wait_on_pipe(HANDLE* out, DWORD max) {
    if (attached_pipe == nullptr || max == 0)
        return 0;
    HANDLE event = attached_pipe->read_event();
    if (event == nullptr)
        return 0;
    out[0] = event;
    return 1;
}

// Sends the sysop's keys; false when the sysop detaches.
bool send_keys(Pipe& pipe, const std::vector<KitKey>& keys) {
    std::vector<std::pair<uint8_t, std::string>> messages;
    const bool staying = kit_console_key_messages(keys, messages);
    for (const auto& m : messages)
        pipe.send(m.first, m.second);
    return staying;
}

int attach(int node) {
    std::string why;
    const HANDLE handle = connect_to(node, &why);
    if (handle == INVALID_HANDLE_VALUE) {
        if (!why.empty())
            std::fprintf(stderr, "%s: node %d: %s: refused.\n", PROGRAM, node,
                         kit_console_printable(why).c_str());
        else
            std::fprintf(stderr,
                         "%s: no door of this user's is running on node %d in this directory "
                         "(%s).\n",
                         PROGRAM, node, kit_console_pipe_shown(node).c_str());
        return 1;
    }
    Pipe pipe(handle);
    KitConsoleParser::Message message{};
    if (!pipe.hello(KIT_CONSOLE_ATTACH) || pipe.next(&message, ANSWER_MS) != Pipe::Got::message ||
        (message.type != KIT_CONSOLE_INFO && message.type != KIT_CONSOLE_REFUSED)) {
        std::fprintf(stderr, "%s: the door on node %d did not answer.\n", PROGRAM, node);
        return 1;
    }
    if (message.type == KIT_CONSOLE_REFUSED) {
        std::fprintf(stderr, "%s: %s\n", PROGRAM,
                     kit_console_printable(kit_console_text_of(message)).c_str());
        return 1;
    }

    // This process is the sysop's, not the door's: it writes nothing to the door's log.
    kit_settings.disable_logging = true;
    od_control.user_ansi = true;
    od_control.user_avatar = false;
    // The handlers first: a Ctrl-C just after the console's modes change must still put
    // them back.
    kit_signals_install();
    std::string error;
    KitTransport* console = kit_open_console(&error);
    if (console == nullptr) {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, error.c_str());
        return 1;
    }
    kit_set_transport(console);
    kit_terminal_start();
    attached_pipe = &pipe;
    kit_win32_set_wait_handles(wait_on_pipe);

    std::string status;
    std::string farewell = "Detached from node " + std::to_string(node) + ".";
    int64_t notice_until = kit_clock().monotonic_ms() + KIT_CONSOLE_NOTICE_MS;
    console->status_line(KEYS_HINT);
    for (bool going = true; going;) {
        if (kit_signal_terminate || kit_signal_hangup)
            break;
        std::vector<KitKey> keys;
        console->wait_input(SLICE_MS);
        if (!console->read_keys(keys))
            break;
        if (!send_keys(pipe, keys))
            break;
        // The sysop has started typing: the hint (or a notice) makes way for the status line.
        if (!keys.empty() && notice_until != 0)
            notice_until = 1;
        for (;;) {
            const Pipe::Got got = pipe.next(&message, 0);
            if (got == Pipe::Got::nothing)
                break;
            if (got == Pipe::Got::gone) {
                farewell = "The connection to node " + std::to_string(node) +
                           " has closed (the door ended, or this console fell too far behind).";
                going = false;
                break;
            }
            if (!kit_console_apply(message, *console, &status, &farewell, &notice_until)) {
                going = false;
                break;
            }
        }
        if (notice_until != 0 && kit_clock().monotonic_ms() >= notice_until) {
            notice_until = 0;
            console->status_line(status.c_str());
        }
        kit_flush();
    }

    kit_win32_set_wait_handles(nullptr);
    attached_pipe = nullptr;
    console->restore();
    kit_set_transport(nullptr);
    delete console;
    kit_signals_restore();
    std::printf("%s\n", farewell.c_str());
    std::fflush(stdout);
    return 0;
}

} // namespace

int od_sysop_console(int argc, char* argv[]) {
    if (argc < 2 || argv[1] == nullptr || std::strcmp(argv[1], "--sysop") != 0)
        return -1;
    // -W<dir> names the doors' data directory, as for the door; the rest is the node.
    std::vector<char*> rest;
    for (int i = 2; i < argc; ++i) {
        if (argv[i] != nullptr && argv[i][0] == '-' && (argv[i][1] == 'W' || argv[i][1] == 'w')) {
            std::snprintf(od_control.od_data_dir, sizeof od_control.od_data_dir, "%s", argv[i] + 2);
            continue;
        }
        rest.push_back(argv[i]);
    }
    std::string problem;
    if (!kit_data_dir_open(&problem)) {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, kit_console_printable(problem).c_str());
        return 1;
    }
    if (rest.empty())
        return list_nodes();
    char* end = nullptr;
    errno = 0;
    const long node = rest.size() == 1 ? std::strtol(rest[0], &end, 10) : -1;
    if (rest.size() != 1 || errno != 0 || end == rest[0] || *end != '\0' || node < 0 ||
        node > HIGHEST_NODE) {
        std::fprintf(stderr,
                     "%s: --sysop takes one node number, 0 to 32767, and -W with a directory\n"
                     "Try '%s --help' for more information.\n",
                     PROGRAM, PROGRAM);
        return 1;
    }
    return attach(static_cast<int>(node));
}
