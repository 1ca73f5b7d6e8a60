// Real descriptors for the transport tests: a pseudo-terminal pair and bounded reads.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal as a BBS hands one over: cooked (the system's defaults: echo, line
// editing, CR to LF, LF to CR LF), of the given size.
struct Pty {
    explicit Pty(int rows = 25, int columns = 80) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
            ADD_FAILURE() << "openpty failed";
    }
    ~Pty() {
        close_master();
        if (slave >= 0)
            ::close(slave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    void close_master() {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    void resize(int rows) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = 80;
        ioctl(master, TIOCSWINSZ, &size);
    }
    termios settings() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    void send(const std::string& bytes) const {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    int master = -1;
    int slave = -1;
};

// Everything that arrives on fd: waits up to first_ms for the first bytes (a
// pseudo-terminal passes them on a moment later), then until quiet_ms pass without more;
// 2 s at most in all.
inline std::string drain(int fd, int first_ms = 250, int quiet_ms = 50) {
    std::string out;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < give_up) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, out.empty() ? first_ms : quiet_ms) <= 0 || (p.revents & POLLIN) == 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// Throws away what has arrived (for a test that starts with a clean slate).
inline void discard(int fd) {
    drain(fd, 20, 20);
}

inline bool same_termios(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}
