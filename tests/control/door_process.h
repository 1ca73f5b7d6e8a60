// The built door as a separate process on a line the test holds the other end of: a
// pseudo-terminal set up as a BBS leaves it (cooked, with Synchronet's flags), or a
// socket named in DOOR32.SYS. For tests that watch what only a whole process shows:
// its resident memory, the terminal settings it leaves behind, how it dies by a signal.
#pragma once

#include "life_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utmp.h>
#include <vector>

#ifndef TREVALLO_BINARY
#error "TREVALLO_BINARY must name the built door"
#endif

namespace door_process {

namespace fs = std::filesystem;

// The descriptor number the socket gets in the door, as DOOR32.SYS line 2 says.
constexpr int DOOR_SOCKET_FD = 5;

inline int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A pseudo-terminal as Synchronet hands a native door one: cooked, with istrip, ixon,
// ixany and tab3, which a door that only half puts the terminal back would lose.
inline termios bbs_cooked_settings(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    t.c_iflag = BRKINT | ISTRIP | ICRNL | IXON | IXANY | IMAXBEL;
    t.c_oflag = OPOST | ONLCR | TAB3;
    t.c_lflag = ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOCTL | ECHOKE;
    return t;
}

inline bool same_termios(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

struct Options {
    std::vector<std::string> args;
    bool socket = false; // the caller on a socket (DOOR32.SYS), else on the pty
    // Standard error into this file in the run's directory (a BBS that collects it, as
    // Synchronet does); empty: the pty itself, as ENiGMA gives all three.
    std::string stderr_file;
    std::vector<std::pair<std::string, std::string>> env;
    // Run as this user (when not 0) with these supplementary groups, its own group
    // first: a BBS's user of its own. The test must be root.
    uid_t uid = 0;
    std::vector<gid_t> groups;
    mode_t umask = 022;
};

class Door {
  public:
    Door(const fs::path& dir, const Options& options) {
        std::vector<std::string> argv_text = {TREVALLO_BINARY};
        argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
        int child_end = -1;
        if (options.socket) {
            int pair[2];
            EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            fd_ = pair[0];
            child_end = pair[1];
        } else {
            winsize size{};
            size.ws_row = 25;
            size.ws_col = 80;
            EXPECT_EQ(openpty(&fd_, &child_end, nullptr, nullptr, &size), 0);
            const termios cooked = bbs_cooked_settings(child_end);
            tcsetattr(child_end, TCSANOW, &cooked);
            tcgetattr(child_end, &before_);
        }
        pid_ = fork();
        EXPECT_GE(pid_, 0);
        if (pid_ == 0) {
            ::close(fd_);
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            // No core files from the crash signals.
            rlimit none{0, 0};
            setrlimit(RLIMIT_CORE, &none);
            if (options.socket) {
                dup2(child_end, DOOR_SOCKET_FD);
                if (child_end != DOOR_SOCKET_FD)
                    ::close(child_end);
                const int null_fd = ::open("/dev/null", O_RDWR);
                dup2(null_fd, 0);
                dup2(null_fd, 1);
                dup2(null_fd, 2);
                setsid();
            } else if (login_tty(child_end) != 0) {
                _exit(125);
            }
            if (!options.stderr_file.empty()) {
                const int err =
                    ::open(options.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(err, 2);
            }
            // Signals the test process ignores or blocks must reach the door as a BBS
            // would send them.
            sigset_t all;
            sigemptyset(&all);
            sigprocmask(SIG_SETMASK, &all, nullptr);
            std::signal(SIGPIPE, SIG_DFL);
            setenv("TERM", "xterm", 1);
            unsetenv("TREVALLO_SEED");
            for (const auto& [name, value] : options.env)
                setenv(name.c_str(), value.c_str(), 1);
            ::umask(options.umask);
            if (options.uid != 0) {
                const gid_t group = options.groups.empty() ? options.uid : options.groups[0];
                if (setgroups(options.groups.size(), options.groups.data()) != 0 ||
                    setgid(group) != 0 || setuid(options.uid) != 0)
                    _exit(124);
            }
            std::vector<char*> argv;
            for (const std::string& a : argv_text)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // The pty's slave stays open here too, so that its settings can still be read
        // once the door has gone, as a BBS keeps the pty it made.
        if (options.socket)
            ::close(child_end);
        else
            slave_ = child_end;
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~Door() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0)
            ::close(fd_);
        if (slave_ >= 0)
            ::close(slave_);
    }
    Door(const Door&) = delete;
    Door& operator=(const Door&) = delete;

    // Reads until text has arrived; false after timeout_ms.
    bool wait_for(const std::string& text, int timeout_ms = 8'000) {
        const int64_t until = now_ms() + timeout_ms;
        while (out_.find(text, seen_) == std::string::npos) {
            if (now_ms() >= until || !drain(50))
                return out_.find(text, seen_) != std::string::npos;
        }
        seen_ = out_.find(text, seen_) + text.size();
        return true;
    }
    void send(const std::string& bytes) {
        std::size_t done = 0;
        const int64_t until = now_ms() + 5'000;
        while (done < bytes.size() && now_ms() < until) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else
                drain(10);
        }
    }
    // Pushes total bytes of pattern, over and over, at the door as fast as it takes them,
    // reading what it sends meanwhile (so that only its input can pile up). False if it
    // stopped taking them for timeout_ms.
    bool flood(std::size_t total, const std::string& pattern, int timeout_ms = 30'000) {
        std::string chunk;
        while (chunk.size() < 64 * 1024)
            chunk += pattern;
        std::size_t sent = 0;
        int64_t last_progress = now_ms();
        char buffer[65536];
        while (sent < total) {
            pollfd p{fd_, POLLIN | POLLOUT, 0};
            if (poll(&p, 1, 100) < 0 && errno != EINTR)
                return false;
            if (p.revents & POLLIN) {
                const ssize_t n = ::read(fd_, buffer, sizeof buffer);
                if (n > 0)
                    kept_tail(buffer, static_cast<std::size_t>(n));
            }
            if (p.revents & POLLOUT) {
                const ssize_t n = ::write(fd_, chunk.data(), std::min(chunk.size(), total - sent));
                if (n > 0) {
                    sent += static_cast<std::size_t>(n);
                    last_progress = now_ms();
                }
            }
            if ((p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN))
                return false;
            if (now_ms() - last_progress > timeout_ms)
                return false;
        }
        return true;
    }
    // The door's resident memory in kB, from /proc; -1 when it has gone.
    long resident_kb() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stol(line.substr(6));
        return -1;
    }
    void signal(int number) {
        if (pid_ > 0)
            kill(pid_, number);
    }
    // How the door ended: its errorlevel, 128 + the signal that killed it, or -1 when it
    // had to be killed after timeout_ms.
    int wait_exit(int timeout_ms = 20'000) {
        const int64_t until = now_ms() + timeout_ms;
        for (;;) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                // Everything the door sent before it ended, farewell included.
                while (readable() && drain(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (now_ms() >= until) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return -1;
            }
            if (!drain(20))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The pty's settings when the door started, and now.
    const termios& settings_before() const { return before_; }
    termios settings_now() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }
    const std::string& output() const { return out_; }

  private:
    bool readable() const {
        pollfd p{fd_, POLLIN, 0};
        return fd_ >= 0 && poll(&p, 1, 0) > 0;
    }
    // Takes what the door has sent within wait_ms; false once our end has nothing more.
    bool drain(int wait_ms) {
        if (fd_ < 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, wait_ms) <= 0)
            return true;
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EAGAIN)
            return true;
        if (n <= 0)
            return false;
        out_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    // Output during a flood: only the end is kept, the test's own memory stays small.
    void kept_tail(const char* data, std::size_t size) {
        out_.append(data, size);
        if (out_.size() > (1u << 20)) {
            out_.erase(0, out_.size() - (1u << 16));
            seen_ = 0;
        }
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    int slave_ = -1;
    termios before_{};
    std::string out_;
    std::size_t seen_ = 0;
};

inline std::string door32_sys(int minutes) {
    return "2\n" + std::to_string(DOOR_SOCKET_FD) +
           "\n38400\nTest BBS 1.0\n1\nRita Real\nRita\n100\n" + std::to_string(minutes) +
           "\n1\n1\n";
}

} // namespace door_process
