// The built door with a FIFO or a directory in a data file's or the lock file's place,
// run on a cooked pseudo-terminal with a DOOR.SYS as a BBS runs it, never blocks and
// logs the refusal. Where a save could not be made (the player file, this month's table,
// the lock) the caller is told at once that the game is unavailable, before a card is
// dealt, and the door ends with errorlevel 1; with only last month's table unusable it
// reaches the title, ends on SIGTERM within the sysop's guide's bound, and leaves the caller's
// terminal as it found it.
#include "life_fixture.h"
#include "log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#ifndef TREVALLO_BINARY
#error "TREVALLO_BINARY must name the built door"
#endif

using namespace life;

namespace {

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct OddPlace {
    const char* file;
    bool fifo;
};

class OddFileDoor : public ::testing::TestWithParam<OddPlace> {
  protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        char pattern[] = "/tmp/trevallo-odd-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0)
            close(fd_);
        std::error_code ignored;
        if (!HasFailure())
            fs::remove_all(dir_, ignored);
        else
            std::fprintf(stderr, "kept %s\n", dir_.c_str());
    }

    // Reads what the door sends for up to wait_ms; false once the line has closed.
    bool drain(int wait_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, wait_ms) <= 0)
            return true;
        char buffer[4096];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        out_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    bool wait_for(const std::string& text, int timeout_ms) {
        const int64_t until = now_ms() + timeout_ms;
        while (out_.find(text) == std::string::npos && now_ms() < until)
            if (!drain(50))
                break;
        return out_.find(text) != std::string::npos;
    }
    // The errorlevel, or -1 when the door had not ended within timeout_ms.
    int wait_exit(int timeout_ms) {
        const int64_t until = now_ms() + timeout_ms;
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (now_ms() >= until)
                return -1;
            drain(20);
        }
    }

    fs::path dir_;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string out_;
};

TEST_P(OddFileDoor, NeverBlocksAndRefusesTheCallerWhereASaveWouldFail) {
    const OddPlace& place = GetParam();
    write_text(dir_ / "DOOR.SYS", door_sys("Frank Boyd", 30, "GR"));
    const fs::path odd = dir_ / place.file;
    if (place.fifo)
        ASSERT_EQ(mkfifo(odd.c_str(), 0666), 0);
    else
        ASSERT_TRUE(fs::create_directory(odd));

    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    // The settings the door must leave behind, read before it starts: once it runs it may
    // have made the line raw already.
    int child_end = -1;
    ASSERT_EQ(openpty(&fd_, &child_end, nullptr, nullptr, &size), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(child_end, &before), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
        close(fd_);
        if (login_tty(child_end) != 0 || chdir(dir_.c_str()) != 0)
            _exit(126);
        setenv("TERM", "xterm", 1);
        execl(TREVALLO_BINARY, TREVALLO_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(child_end);

    const bool saves_need_it = std::string(place.file) != "hiscor.lst";
    if (saves_need_it) {
        ASSERT_TRUE(wait_for("unavailable tonight", 8000)) << place.file << "\n" << out_;
        EXPECT_EQ(wait_exit(5000), 1) << place.file;
        EXPECT_EQ(out_.find("Press"), std::string::npos) << place.file << ": the title came\n"
                                                         << out_;
    } else {
        // Before the fix a FIFO held the door in open() before the title, deaf to signals.
        ASSERT_TRUE(wait_for("Press", 8000)) << place.file << ": no title\n" << out_;
        const int64_t signalled = now_ms();
        kill(pid_, SIGTERM);
        const int errorlevel = wait_exit(5000);
        const int64_t took = now_ms() - signalled;
        EXPECT_EQ(errorlevel, 1) << place.file;
        EXPECT_LT(took, 3000) << place.file;
    }

    termios after{};
    ASSERT_EQ(tcgetattr(fd_, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << place.file;
    EXPECT_EQ(after.c_iflag, before.c_iflag) << place.file;
    EXPECT_EQ(after.c_oflag, before.c_oflag) << place.file;

    const std::string log = read_text(dir_ / KIT_DEFAULT_LOG_NAME);
    const std::string refusal = std::string(place.file) +
                                (place.fifo ? " is a FIFO" : " is a directory") +
                                ", not a regular file";
    EXPECT_NE(log.find(refusal), std::string::npos) << log;
    EXPECT_NE(log.find("errorlevel 1"), std::string::npos) << log;
    // Still what it was: nothing of the sysop's was replaced.
    struct stat info {};
    ASSERT_EQ(lstat(odd.c_str(), &info), 0);
    EXPECT_TRUE(place.fifo ? S_ISFIFO(info.st_mode) : S_ISDIR(info.st_mode)) << place.file;
}

INSTANTIATE_TEST_SUITE_P(
    Records, OddFileDoor,
    ::testing::Values(OddPlace{"players.dat", true}, OddPlace{"players.dat", false},
                      OddPlace{"hiscor.dat", true}, OddPlace{"hiscor.dat", false},
                      OddPlace{"hiscor.lst", true}, OddPlace{"hiscor.lst", false},
                      OddPlace{"trevallo.lck", true}, OddPlace{"trevallo.lck", false}),
    [](const ::testing::TestParamInfo<OddPlace>& info) {
        std::string name = info.param.file;
        for (char& ch : name)
            if (ch == '.')
                ch = '_';
        return name + (info.param.fifo ? "_fifo" : "_directory");
    });

} // namespace
