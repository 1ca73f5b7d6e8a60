// The sysop's console: trevallo --sysop lists the nodes running the door in the current
// directory (the doors' data directory); trevallo --sysop N attaches to node N on the
// terminal it runs from. The caller's screen is shown through the kit's own local console
// (raw mode put back on every way out, CP437 shown as UTF-8, the status line on line 26)
// and the ANSI encoder; the sysop's keys are read with the local console's decoder.
#include "console_endpoint.h"
#include "console_protocol.h"
#include "console_view.h"
#include "line_io.h"
#include "data_dir.h"
#include "signals.h"
#include "terminal.h"
#include "transports.h"

#include "config.h"
#include "cp437.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// How long a door has to answer HELLO.
constexpr int64_t ANSWER_MS = 2'000;
constexpr int64_t SLICE_MS = 250;
constexpr const char* KEYS_HINT =
    " Alt-D detach  Alt-C chat  Alt-H hang up  Alt-R back to BBS  Up/Down time";

// Connects to a node's socket in this user's directory of the data directory, and only
// to a door of this user's or root's: the directory and the socket are checked without
// following a link, reached through the directory's descriptor, and the door's own
// credentials checked on the connection before a byte of it is shown. -1 when there is
// no door (why empty) or the socket is refused (why says so).
int connect_to(int node, std::string* why) {
    why->clear();
    const uid_t me = geteuid();
    std::string dir_problem;
    const int dir = kit_console_dir_open(me, false, &dir_problem);
    if (dir < 0) {
        *why = dir_problem;
        return -1;
    }
    const std::string name = kit_console_socket_name(node);
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        close(dir);
        return -1;
    }
    if (!S_ISSOCK(st.st_mode) || (st.st_uid != me && st.st_uid != 0)) {
        *why = kit_console_shown_path(kit_console_socket_path(node)) +
               " is not a socket of this user's or root's";
        close(dir);
        return -1;
    }
    const std::string path = kit_console_address(dir, node);
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        close(dir);
        return -1;
    }
    // Non-blocking while connecting: a door whose queue of connections is full (one busy
    // in its exit) makes a blocking connect wait for good. It gets two seconds.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        close(dir);
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    constexpr int CONNECT_TRIES = 40;
    constexpr int CONNECT_RETRY_MS = 50;
    for (int attempt = 1;; ++attempt) {
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            break;
        if (errno != EAGAIN || attempt == CONNECT_TRIES) {
            close(fd);
            close(dir);
            return -1;
        }
        poll(nullptr, 0, CONNECT_RETRY_MS);
    }
    close(dir);
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        (peer.uid != me && peer.uid != 0)) {
        *why = "the process on " + kit_console_shown_path(kit_console_socket_path(node)) +
               " runs as user " + std::to_string(static_cast<unsigned long>(peer.uid)) +
               ", not as this user or root: not a door to trust";
        close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool send_message(int fd, uint8_t type, const std::string& payload) {
    std::string out;
    kit_console_append(out, type, payload.data(), payload.size(), KIT_CONSOLE_MAX_FROM_CONSOLE);
    return kit_line_write(fd, true, reinterpret_cast<const uint8_t*>(out.data()), out.size());
}

bool send_hello(int fd, KitConsolePurpose purpose) {
    return send_message(
        fd, KIT_CONSOLE_HELLO,
        std::string{static_cast<char>(KIT_CONSOLE_VERSION), static_cast<char>(purpose)});
}

// The door's messages, one at a time, from what has arrived.
class Reader {
  public:
    explicit Reader(int fd) : fd_(fd) {}
    enum class Got { message, nothing, gone };

    // Waits up to timeout_ms for a complete message.
    Got next(KitConsoleParser::Message* message, int64_t timeout_ms) {
        const int64_t until = kit_line_now_ms() + timeout_ms;
        for (;;) {
            while (at_ < size_) {
                bool complete = false;
                at_ += parser_.take(buffer_ + at_, size_ - at_, message, &complete);
                if (parser_.broken())
                    return Got::gone;
                if (complete)
                    return Got::message;
            }
            std::size_t got = 0;
            const LineRead read = kit_line_read(fd_, true, buffer_, sizeof buffer_, &got);
            if (read == LineRead::gone)
                return Got::gone;
            if (read == LineRead::data) {
                at_ = 0;
                size_ = got;
                continue;
            }
            const int64_t left = until - kit_line_now_ms();
            if (left <= 0)
                return Got::nothing;
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left));
        }
    }

  private:
    int fd_;
    KitConsoleParser parser_{KIT_CONSOLE_MAX_FROM_DOOR};
    uint8_t buffer_[4096];
    std::size_t at_ = 0;
    std::size_t size_ = 0;
};

std::string since(int64_t started) {
    const std::time_t when = static_cast<std::time_t>(started);
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr)
        return "?";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// Where doors of other users keep their sockets: a sysop (root, say) who finds none of
// their own is told whose doors run here, to run --sysop as that user. True when there
// are any: this user may not look at them.
bool hint_other_users() {
    const int fd = fcntl(od_data_dir_fd() >= 0 ? od_data_dir_fd() : AT_FDCWD, F_DUPFD_CLOEXEC, 0);
    DIR* dir = fd >= 0 ? fdopendir(fd) : opendir(".");
    if (dir == nullptr) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    bool any = false;
    const std::string prefix = KIT_CONSOLE_DIR_PREFIX;
    const std::string mine = kit_console_dir_name(geteuid());
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0 || name == mine ||
            name.size() == prefix.size() ||
            name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
            continue;
        std::fprintf(stderr,
                     "%s: doors of user %s keep their consoles in %s: run --sysop as that user.\n",
                     program_invocation_short_name, name.c_str() + prefix.size(),
                     kit_console_printable(name).c_str());
        any = true;
    }
    closedir(dir);
    return any;
}

int list_nodes() {
    std::vector<int> nodes;
    std::string problem;
    const int dir_fd = kit_console_dir_open(geteuid(), false, &problem);
    if (dir_fd < 0 && !problem.empty())
        std::fprintf(stderr, "%s: %s: refused\n", program_invocation_short_name,
                     kit_console_printable(problem).c_str());
    if (DIR* dir = dir_fd >= 0 ? fdopendir(dir_fd) : nullptr) {
        while (const dirent* entry = readdir(dir)) {
            int node = -1;
            char tail[8] = {};
            if (std::sscanf(entry->d_name, "node%d%7s", &node, tail) == 2 &&
                std::strcmp(tail, ".sock") == 0 && node >= 0)
                nodes.push_back(node);
        }
        closedir(dir);
    }
    std::sort(nodes.begin(), nodes.end());
    int shown = 0;
    for (int node : nodes) {
        std::string why;
        const int fd = connect_to(node, &why);
        if (fd < 0) {
            if (!why.empty())
                std::fprintf(stderr, "%s: node %d: %s: refused\n", program_invocation_short_name,
                             node, kit_console_printable(why).c_str());
            continue; // else left by a door that was killed: nobody answers
        }
        Reader reader(fd);
        KitConsoleParser::Message message{};
        KitConsoleInfo info;
        if (send_hello(fd, KIT_CONSOLE_QUERY) &&
            reader.next(&message, ANSWER_MS) == Reader::Got::message &&
            message.type == KIT_CONSOLE_INFO &&
            kit_console_parse_info(message.payload, message.size, &info)) {
            if (shown++ == 0)
                std::printf("Node  Caller                               Left  Since\n");
            std::printf("%4d  %-35.35s %4d  %s%s\n", info.node,
                        kit_console_printable(info.caller).c_str(), info.minutes_left,
                        since(info.started).c_str(), info.attached ? "  (console attached)" : "");
        }
        close(fd);
    }
    if (shown == 0) {
        std::printf("No node is running the door in this directory.\n");
        std::fflush(stdout);
        // Other users' doors run here, which this user may not look at: not a plain "none".
        if (hint_other_users())
            return 1;
    }
    return 0;
}

int socket_fd = -1;

void wake_on_socket(std::vector<pollfd>& fds) {
    if (socket_fd >= 0)
        fds.push_back(pollfd{socket_fd, POLLIN, 0});
}

// Sends the sysop's keys; false when the sysop detaches.
bool send_keys(int fd, const std::vector<KitKey>& keys) {
    std::vector<std::pair<uint8_t, std::string>> messages;
    const bool staying = kit_console_key_messages(keys, messages);
    for (const auto& m : messages)
        send_message(fd, m.first, m.second);
    return staying;
}

int attach(int node) {
    std::string why;
    const int fd = connect_to(node, &why);
    if (fd < 0) {
        if (!why.empty())
            std::fprintf(stderr, "%s: node %d: %s: refused.\n", program_invocation_short_name, node,
                         kit_console_printable(why).c_str());
        else
            std::fprintf(stderr,
                         "%s: no door of this user's is running on node %d in this directory "
                         "(%s).\n",
                         program_invocation_short_name, node,
                         kit_console_shown_path(kit_console_socket_path(node)).c_str());
        if (why.empty())
            hint_other_users();
        return 1;
    }
    Reader reader(fd);
    KitConsoleParser::Message message{};
    if (!send_hello(fd, KIT_CONSOLE_ATTACH) ||
        reader.next(&message, ANSWER_MS) != Reader::Got::message ||
        (message.type != KIT_CONSOLE_INFO && message.type != KIT_CONSOLE_REFUSED)) {
        std::fprintf(stderr, "%s: the door on node %d did not answer.\n",
                     program_invocation_short_name, node);
        close(fd);
        return 1;
    }
    if (message.type == KIT_CONSOLE_REFUSED) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name,
                     kit_console_printable(kit_console_text_of(message)).c_str());
        close(fd);
        return 1;
    }

    // This process is the sysop's, not the door's: it writes nothing to the door's log.
    kit_settings.disable_logging = true;
    od_control.user_ansi = true;
    od_control.user_avatar = false;
    // The handlers first: a Ctrl-C or a hang-up just after the terminal goes raw must
    // still put it back.
    kit_signals_install();
    std::string error;
    KitTransport* console = kit_open_console(&error);
    if (console == nullptr) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, error.c_str());
        close(fd);
        return 1;
    }
    kit_set_transport(console);
    kit_terminal_start();
    socket_fd = fd;
    kit_line_set_wake_source(wake_on_socket);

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
        if (!send_keys(fd, keys))
            break;
        // The sysop has started typing: the hint (or a notice) makes way for the status line.
        if (!keys.empty() && notice_until != 0)
            notice_until = 1;
        for (;;) {
            const Reader::Got got = reader.next(&message, 0);
            if (got == Reader::Got::nothing)
                break;
            if (got == Reader::Got::gone) {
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

    kit_line_set_wake_source(nullptr);
    socket_fd = -1;
    close(fd);
    console->restore();
    kit_set_transport(nullptr);
    delete console;
    kit_signals_restore();
    std::printf("%s\n", farewell.c_str());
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
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name,
                     kit_console_printable(problem).c_str());
        return 1;
    }
    if (rest.empty())
        return list_nodes();
    char* end = nullptr;
    errno = 0;
    const long node = rest.size() == 1 ? std::strtol(rest[0], &end, 10) : -1;
    if (rest.size() != 1 || errno != 0 || end == rest[0] || *end != '\0' || node < 0 ||
        node > 32767) {
        std::fprintf(stderr,
                     "%s: --sysop takes one node number, 0 to 32767, and -W with a directory\n"
                     "Try '%s --help' for more information.\n",
                     program_invocation_short_name, program_invocation_short_name);
        return 1;
    }
    return attach(static_cast<int>(node));
}
