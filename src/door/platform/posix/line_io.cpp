// Non-blocking reads and writes with poll(): the one place that decides whether a line
// is still there. Sockets use send/recv flags instead of O_NONBLOCK, because an inherited
// socket's file status flags are shared with the BBS that handed it over.
#include "line_io.h"

#include "signals.h"
#include "transports.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int64_t DEFAULT_WRITE_TIMEOUT_MS = 30'000;
int64_t write_timeout_ms = DEFAULT_WRITE_TIMEOUT_MS;
KitWakeSource wake_source = nullptr;
KitWakeReport wake_report = nullptr;
// How long one wait for a full line may last before the deadline and the signal flags
// are looked at again.
constexpr int64_t WRITE_SLICE_MS = 100;

bool is_gone_error(int error) {
    // EAGAIN and EINTR are the only errors after which the line may still be usable.
    return error != EAGAIN && error != EWOULDBLOCK && error != EINTR;
}

int poll_ms(int64_t ms) {
    return static_cast<int>(std::clamp<int64_t>(ms, 0, 60'000));
}

} // namespace

void kit_set_line_write_timeout(int64_t ms) {
    write_timeout_ms = ms > 0 ? ms : DEFAULT_WRITE_TIMEOUT_MS;
}

int64_t kit_line_now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

bool kit_line_nonblocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    return (flags & O_NONBLOCK) != 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

LineRead kit_line_read(int fd, bool socket, uint8_t* buffer, std::size_t capacity,
                       std::size_t* got) {
    *got = 0;
    for (;;) {
        const ssize_t n =
            socket ? recv(fd, buffer, capacity, MSG_DONTWAIT) : read(fd, buffer, capacity);
        if (n > 0) {
            *got = static_cast<std::size_t>(n);
            return LineRead::data;
        }
        if (n == 0)
            return LineRead::gone; // end of file: the other end has closed
        if (errno == EINTR)
            continue;
        return is_gone_error(errno) ? LineRead::gone : LineRead::nothing;
    }
}

bool kit_line_write(int fd, bool socket, const uint8_t* data, std::size_t size) {
    // The timeout runs from the start of the write, not from its last progress: a caller
    // who reads nothing lets a socket take a little now and then (window probes, a buffer
    // that grows), and restarting the count each time would hold the node far longer.
    // It is checked against both the kit's clock (which tests drive) and real time, so
    // that neither a stopped test clock nor a jumping one can make a write wait for ever.
    KitClock& clock = kit_clock();
    const int64_t kit_deadline = clock.monotonic_ms() + write_timeout_ms;
    const int64_t real_deadline = kit_line_now_ms() + write_timeout_ms;
    while (size > 0) {
        const ssize_t n =
            socket ? send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL) : write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && is_gone_error(errno))
            return false;
        if (n < 0 && errno == EINTR)
            continue;
        // The line is full. A BBS that wants the node back (or has seen the caller go)
        // must not wait for a caller who is not reading.
        if (kit_signal_terminate || kit_signal_hangup)
            return false;
        const int64_t left =
            std::min(kit_deadline - clock.monotonic_ms(), real_deadline - kit_line_now_ms());
        if (left <= 0)
            return false; // the line has not taken the data in time: treat it as gone
        pollfd p{fd, POLLOUT, 0};
        // In slices, so that a signal's flag and the kit's clock are looked at again.
        if (poll(&p, 1, poll_ms(std::min<int64_t>(left, WRITE_SLICE_MS))) > 0 &&
            (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (p.revents & POLLOUT) == 0)
            return false;
    }
    return true;
}

bool kit_line_send(int fd, bool socket, const uint8_t* data, std::size_t size, bool* gone) {
    if (*gone)
        return false;
    if (!kit_line_write(fd, socket, data, size))
        *gone = true;
    return !*gone;
}

bool kit_line_take(int fd, bool socket, bool* gone,
                   const std::function<bool(const uint8_t* data, std::size_t size)>& take) {
    uint8_t buffer[1024];
    for (int round = 0; round < 16 && !*gone; ++round) {
        std::size_t got = 0;
        const LineRead result = kit_line_read(fd, socket, buffer, sizeof buffer, &got);
        if (result == LineRead::gone)
            *gone = true;
        if (result != LineRead::data || !take(buffer, got))
            break;
    }
    return !*gone;
}

void kit_line_set_wake_source(KitWakeSource source, KitWakeReport report) {
    wake_source = source;
    wake_report = source != nullptr ? report : nullptr;
}

bool kit_line_wait(int fd, int64_t timeout_ms) {
    if (wake_source == nullptr) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, poll_ms(timeout_ms));
        return ready > 0 && p.revents != 0;
    }
    std::vector<pollfd> fds{pollfd{fd, POLLIN, 0}};
    wake_source(fds);
    const int ready = poll(fds.data(), fds.size(), poll_ms(timeout_ms));
    if (wake_report != nullptr) {
        if (ready <= 0)
            for (pollfd& p : fds)
                p.revents = 0;
        wake_report(fds);
    }
    return ready > 0;
}
