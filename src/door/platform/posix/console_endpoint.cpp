// The door's side of the sysop's console: the node's socket, the connections on it, and
// what goes to the attached console. Everything here runs inside the kit's heartbeat and
// never waits: sockets are non-blocking, and the door's wait for the caller's line also
// wakes for them (kit_line_set_wake_source), so a console is served as soon as it speaks
// and costs an idle door no extra wake-ups.
#include "console_endpoint.h"

#include "console_place.h"
#include "console_protocol.h"
#include "console_view.h"
#include "line_io.h"
#include "terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Connections that have not said HELLO yet, plus the attached console.
constexpr int SLOTS = 5;
// The kernel's buffer for each connection: with the queue, the most a console can fall
// behind before it is cut off.
constexpr int SOCKET_BUFFER = 32 * 1024;
constexpr std::size_t READ_CHUNK = 1024;
constexpr int READ_ROUNDS = 16;

struct Connection {
    int fd = -1;
    KitConsoleParser parser{KIT_CONSOLE_MAX_FROM_CONSOLE};
    std::string queue;
    int64_t accepted_ms = 0; // when the connection came: it has a while to say HELLO
    int64_t progress_ms = 0; // the last time the console took bytes, or had none waiting
    bool closing = false;    // say what is queued, then close
};

int listen_fd = -1;
std::string socket_path; // as the log shows it
int console_dir_fd = -1; // the door's directory of sockets, as opened and checked
dev_t console_dir_dev = 0;
ino_t console_dir_ino = 0;
int64_t next_dir_check_ms = 0;
// How often the directory under its name is checked to still be the door's.
constexpr int64_t DIR_CHECK_MS = 2'000;
dev_t socket_dev = 0;
ino_t socket_ino = 0;
int node_number = 0;
int64_t started_unix = 0;
Connection slots[SLOTS];
int attached = -1; // the slot of the attached console
bool in_service = false;

int64_t now_ms() {
    return kit_clock().monotonic_ms();
}

void log_line(const char* format, int number, const char* text = "") {
    char line[200];
    std::snprintf(line, sizeof line, format, number, text);
    od_log_write(line);
}

void enqueue(Connection& c, uint8_t type, const std::string& payload) {
    kit_console_append(c.queue, type, payload);
}

void drop(int slot) {
    Connection& c = slots[slot];
    if (c.fd >= 0)
        close(c.fd);
    c = Connection{};
    if (slot == attached)
        attached = -1;
}

// Sends what the socket takes now. False when the console has gone.
bool send_queue(Connection& c) {
    while (!c.queue.empty()) {
        const ssize_t n = send(c.fd, c.queue.data(), c.queue.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            c.queue.erase(0, static_cast<std::size_t>(n));
            c.progress_ms = now_ms();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
    c.progress_ms = now_ms();
    return true;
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

// Reads what the connection in slot has sent. False when it has gone or broken the
// protocol.
bool read_slot(int slot, std::vector<KitKey>& keys) {
    Connection& c = slots[slot];
    uint8_t buffer[READ_CHUNK];
    for (int round = 0; round < READ_ROUNDS; ++round) {
        const ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0)
            return false;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        std::size_t at = 0;
        while (at < static_cast<std::size_t>(n)) {
            KitConsoleParser::Message message{};
            bool complete = false;
            at += c.parser.take(buffer + at, static_cast<std::size_t>(n) - at, &message, &complete);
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
    }
    return true;
}

// While descriptors have run out: when the listening socket is looked at again.
constexpr int64_t LISTEN_REST_MS = 1000;
int64_t listen_rest_until_ms = 0;

// What the waits for the line saw of the listening socket: whether one has had it among
// the descriptors it waited on, and whether a connection was waiting since the last
// service. Where no wait looks (a line that waits otherwise), every service tries.
bool listen_polled = false;
bool listen_ready = false;

void accept_new() {
    if (kit_clock().monotonic_ms() < listen_rest_until_ms)
        return;
    const bool look = !listen_polled || listen_ready;
    listen_ready = false;
    if (!look)
        return;
    for (int round = 0; round < SLOTS; ++round) {
        const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors, the connection stays queued and the listening socket
            // stays readable: it is left out of the waits for a second rather than woken
            // on at once, again and again.
            if (errno == EMFILE || errno == ENFILE)
                listen_rest_until_ms = kit_clock().monotonic_ms() + LISTEN_REST_MS;
            return;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            !kit_console_peer_allowed(peer.uid, geteuid())) {
            std::string refused;
            kit_console_append(refused, KIT_CONSOLE_REFUSED,
                               std::string("Only the door's own user or root may attach."));
            (void)send(fd, refused.data(), refused.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            close(fd);
            char line[120];
            std::snprintf(line, sizeof line, "Sysop console of user %ld refused on node %d",
                          static_cast<long>(peer.uid), node_number);
            od_log_write(line);
            continue;
        }
        const int buffer = SOCKET_BUFFER;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        int free_slot = -1;
        for (int i = 0; i < SLOTS && free_slot < 0; ++i)
            if (slots[i].fd < 0)
                free_slot = i;
        if (free_slot < 0) {
            close(fd);
            continue;
        }
        slots[free_slot].fd = fd;
        slots[free_slot].accepted_ms = slots[free_slot].progress_ms = now_ms();
    }
}

void wake_fds(std::vector<pollfd>& fds) {
    if (listen_fd >= 0 && kit_clock().monotonic_ms() >= listen_rest_until_ms)
        fds.push_back(pollfd{listen_fd, POLLIN, 0});
    for (const Connection& c : slots)
        if (c.fd >= 0)
            fds.push_back(
                pollfd{c.fd, static_cast<short>(POLLIN | (c.queue.empty() ? 0 : POLLOUT)), 0});
}

void wake_report(const std::vector<pollfd>& fds) {
    for (const pollfd& p : fds) {
        if (listen_fd >= 0 && p.fd == listen_fd) {
            listen_polled = true;
            listen_ready = listen_ready || p.revents != 0;
        }
    }
}

void cut_off(int slot, const char* why) {
    log_line("Sysop console on node %d cut off: %s", node_number, why);
    drop(slot);
}

// Whether the node's socket may be bound: nothing there, or a socket of ours that nobody
// answers on (left by a door that was killed), which is then removed.
bool path_free(int node) {
    const std::string name = kit_console_socket_name(node);
    struct stat st {};
    if (fstatat(console_dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
        log_line("Sysop console for node %d not offered: %s is not a socket of the door's "
                 "user, left alone",
                 node_number, socket_path.c_str());
        return false;
    }
    // Non-blocking: a connect to a socket whose queue is full would otherwise wait for
    // good; EAGAIN then means a door is there, too busy to take it.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string through = kit_console_address(console_dir_fd, node);
    std::memcpy(address.sun_path, through.c_str(), through.size() + 1);
    const int answered = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int error = errno;
    close(probe);
    if (answered == 0 || error != ECONNREFUSED) {
        log_line("Sysop console for node %d not offered: another door answers on %s", node_number,
                 socket_path.c_str());
        return false;
    }
    return unlinkat(console_dir_fd, name.c_str(), 0) == 0 || errno == ENOENT;
}

// The door's directory for its sockets, made or checked. Something else under its name
// (another user's directory, a link, a file: made there before the first door ran, or
// put there since) is moved aside, never used, and said in the log.
bool open_console_dir(int node) {
    const uid_t me = geteuid();
    const std::string name = kit_console_dir_name(me);
    const int data_dir = od_data_dir_fd();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (mkdirat(data_dir, name.c_str(), 0700) != 0 && errno != EEXIST) {
            log_line("Sysop console for node %d not offered: cannot make %s", node,
                     kit_console_shown_path(name).c_str());
            return false;
        }
        std::string why;
        const int fd = kit_console_dir_open(me, true, &why);
        if (fd < 0 && why.empty())
            why = kit_console_shown_path(name) + ": gone as soon as made";
        if (fd >= 0) {
            struct stat st {};
            fstat(fd, &st);
            console_dir_fd = fd;
            console_dir_dev = st.st_dev;
            console_dir_ino = st.st_ino;
            return true;
        }
        const std::string aside = name + ".not-the-doors." + std::to_string(getpid()) + "." +
                                  std::to_string(kit_clock().unix_time());
        const bool moved =
            attempt == 0 && renameat(data_dir, name.c_str(), data_dir, aside.c_str()) == 0;
        const std::string line = "Sysop console for node " + std::to_string(node) +
                                 (moved ? ": " : " not offered: ") + why +
                                 (moved ? "; moved aside to " + aside : std::string());
        od_log_write(line.c_str());
        if (!moved)
            return false;
    }
    return false;
}

// Listens on the node's socket in the door's directory. False, with a line in the log,
// when the console cannot be offered.
bool listen_on_node(int node) {
    if (!open_console_dir(node))
        return false;
    socket_path = kit_console_shown_path(kit_console_socket_path(node));
    const std::string through = kit_console_address(console_dir_fd, node);
    sockaddr_un address{};
    if (through.size() >= sizeof address.sun_path || !path_free(node)) {
        close(console_dir_fd);
        console_dir_fd = -1;
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        close(console_dir_fd);
        console_dir_fd = -1;
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, through.c_str(), through.size() + 1);
    // The socket is made with the door's user's permissions only, from the start.
    const mode_t old_mask = umask(0177);
    const int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    umask(old_mask);
    struct stat st {};
    if (bound != 0 ||
        fstatat(console_dir_fd, kit_console_socket_name(node).c_str(), &st, AT_SYMLINK_NOFOLLOW) !=
            0 ||
        listen(fd, SLOTS) != 0) {
        log_line("Sysop console for node %d not offered: cannot listen on %s", node,
                 socket_path.c_str());
        close(fd);
        close(console_dir_fd);
        console_dir_fd = -1;
        return false;
    }
    listen_fd = fd;
    socket_dev = st.st_dev;
    socket_ino = st.st_ino;
    log_line("Sysop console for node %d on %s", node, socket_path.c_str());
    return true;
}

// Stops listening and removes the socket: only the one this door made, never one another
// door has put there since.
void stop_listening() {
    if (listen_fd >= 0)
        close(listen_fd);
    listen_fd = -1;
    if (console_dir_fd < 0)
        return;
    const std::string name = kit_console_socket_name(node_number);
    struct stat st {};
    if (fstatat(console_dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == socket_dev && st.st_ino == socket_ino)
        unlinkat(console_dir_fd, name.c_str(), 0);
    close(console_dir_fd);
    console_dir_fd = -1;
}

// Every few seconds: is the directory under its name still the door's? Another user of
// the data directory may have renamed it away and put one of theirs in its place, where
// the sysop would find a stranger's socket and the door's would be out of reach. Said in
// the log, and the door listens again in a directory of its own under the name.
void check_console_dir() {
    const int64_t now = now_ms();
    if (now < next_dir_check_ms)
        return;
    next_dir_check_ms = now + DIR_CHECK_MS;
    const std::string name = kit_console_dir_name(geteuid());
    struct stat st {};
    const bool same_dir = fstatat(od_data_dir_fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                          st.st_dev == console_dir_dev && st.st_ino == console_dir_ino;
    struct stat sock {};
    const bool same_socket = same_dir &&
                             fstatat(console_dir_fd, kit_console_socket_name(node_number).c_str(),
                                     &sock, AT_SYMLINK_NOFOLLOW) == 0 &&
                             sock.st_dev == socket_dev && sock.st_ino == socket_ino;
    if (same_socket)
        return;
    log_line(same_dir ? "Sysop console for node %d: its socket %s was removed or replaced"
                      : "Sysop console for node %d: the directory of %s was replaced",
             node_number, socket_path.c_str());
    stop_listening();
    listen_on_node(node_number);
}

} // namespace

bool kit_console_peer_allowed(uid_t peer_uid, uid_t door_uid) {
    return peer_uid == door_uid || peer_uid == 0;
}

bool kit_console_attached() {
    return attached >= 0;
}

bool kit_console_open(int node) {
    if (listen_fd >= 0)
        return true;
    node_number = node;
    listen_rest_until_ms = 0;
    listen_polled = listen_ready = false;
    next_dir_check_ms = now_ms() + DIR_CHECK_MS;
    if (!listen_on_node(node))
        return false;
    started_unix = kit_clock().unix_time();
    kit_line_set_wake_source(wake_fds, wake_report);
    return true;
}

void kit_console_close(int errorlevel, const char* outcome) {
    if (listen_fd < 0)
        return;
    if (attached >= 0 && errorlevel >= 0 && !in_service) {
        Connection& c = slots[attached];
        kit_console_send_changes(c.queue);
        char bye[KIT_CONSOLE_MAX_TEXT + 1];
        std::snprintf(bye, sizeof bye, "The door on node %d has ended (errorlevel %d)%s%s.",
                      node_number, errorlevel, outcome != nullptr && *outcome != '\0' ? ": " : "",
                      outcome != nullptr ? outcome : "");
        enqueue(c, KIT_CONSOLE_BYE, bye);
        send_queue(c);
    }
    for (int i = 0; i < SLOTS; ++i)
        drop(i);
    stop_listening();
    kit_line_set_wake_source(nullptr);
    socket_path.clear();
}

void kit_console_service(std::vector<KitKey>& keys) {
    if (listen_fd < 0 || in_service)
        return;
    in_service = true;
    check_console_dir();
    accept_new();
    const int64_t now = now_ms();
    for (int i = 0; i < SLOTS; ++i) {
        if (slots[i].fd < 0)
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
        if (c.fd < 0)
            continue;
        if (!send_queue(c)) {
            if (i == attached)
                log_line("Sysop console detached from node %d", node_number);
            drop(i);
        } else if (c.closing && c.queue.empty()) {
            drop(i);
        } else if (i == attached && c.queue.size() > KIT_CONSOLE_QUEUE_LIMIT) {
            cut_off(i, "it stopped reading");
        } else if (i == attached && !c.queue.empty() &&
                   now_ms() - c.progress_ms > KIT_CONSOLE_STALL_MS) {
            cut_off(i, "it stopped reading");
        }
    }
    in_service = false;
}
