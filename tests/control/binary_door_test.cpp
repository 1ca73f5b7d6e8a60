// The built door, run as BBSes run it: in local mode on a terminal, on standard input
// and output from a cooked pseudo-terminal with a DOOR.SYS (as Synchronet, WWIV and
// ENiGMA do), and on an inherited socket named in DOOR32.SYS. Each run has its own
// directory and a bound on its time; the errorlevel, the log and the data files are
// checked as the sysop would find them.
#include "life_fixture.h"
#include "log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef TREVALLO_BINARY
#error "TREVALLO_BINARY must name the built door"
#endif

using namespace life;

namespace {

enum class Mode { local, stdio, socket };

const char* mode_name(Mode mode) {
    switch (mode) {
    case Mode::local:
        return "local";
    case Mode::stdio:
        return "stdio";
    case Mode::socket:
        return "socket";
    }
    return "?";
}

// The descriptor number the socket gets in the door, as DOOR32.SYS line 2 says.
constexpr int DOOR_SOCKET_FD = 5;
constexpr int RUN_LIMIT_MS = 20'000;

std::string door32_sys(int minutes, int emulation) {
    return "2\n" + std::to_string(DOOR_SOCKET_FD) + "\n38400\nTest BBS 1.0\n1\nRita Real\n" +
           "Rita\n100\n" + std::to_string(minutes) + "\n" + std::to_string(emulation) + "\n1\n";
}

// One run of the door, with our end of its line.
class DoorRun {
  public:
    DoorRun(Mode mode, const fs::path& dir, std::vector<std::string> args,
            bool closed_std_fds = false)
        : dir_(dir), closed_std_fds_(closed_std_fds) {
        std::vector<std::string> argv_text = {TREVALLO_BINARY};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        if (mode == Mode::socket)
            start_socket(argv_text);
        else
            start_pty(argv_text);
    }
    ~DoorRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0)
            close(fd_);
    }
    DoorRun(const DoorRun&) = delete;
    DoorRun& operator=(const DoorRun&) = delete;

    // Reads until text has arrived; false after timeout_ms.
    bool wait_for(const std::string& text, int timeout_ms = 8'000) {
        const auto until = now() + timeout_ms;
        while (out_.find(text, seen_) == std::string::npos) {
            if (now() >= until || !drain(50))
                return out_.find(text, seen_) != std::string::npos;
        }
        seen_ = out_.find(text, seen_) + text.size();
        return true;
    }
    void send(const std::string& bytes) {
        if (fd_ >= 0 && ::write(fd_, bytes.data(), bytes.size()) < 0)
            ADD_FAILURE() << "write to the door failed";
    }
    // The caller goes: our end of the line is closed.
    void hang_up() {
        close(fd_);
        fd_ = -1;
    }
    // The door's errorlevel, or -1 when it had to be killed after timeout_ms.
    int wait_exit(int timeout_ms = RUN_LIMIT_MS) {
        const auto until = now() + timeout_ms;
        for (;;) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                drain(0);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (now() >= until) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return -1;
            }
            if (!drain(20))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    const std::string& output() const { return out_; }
    pid_t pid() const { return pid_; }
    void signal(int number) {
        if (pid_ > 0)
            kill(pid_, number);
    }

  private:
    static int64_t now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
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
        if (n <= 0)
            return false;
        out_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    [[noreturn]] static void exec_door(const std::vector<std::string>& argv_text) {
        std::vector<char*> argv;
        for (const std::string& a : argv_text)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        setenv("TERM", "xterm", 1);
        unsetenv("TREVALLO_SEED");
        execv(argv[0], argv.data());
        _exit(127);
    }

    void start_pty(const std::vector<std::string>& argv_text) {
        // A BBS's pseudo-terminal: cooked, as forkpty makes it; 26 lines, so that a local
        // console has room for its status line.
        winsize size{};
        size.ws_row = 26;
        size.ws_col = 80;
        pid_ = forkpty(&fd_, nullptr, nullptr, &size);
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            if (chdir(dir_.c_str()) != 0)
                _exit(126);
            exec_door(argv_text);
        }
    }

    void start_socket(const std::vector<std::string>& argv_text) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            if (chdir(dir_.c_str()) != 0)
                _exit(126);
            // The BBS's socket at the number DOOR32.SYS names; standard input is not the
            // caller, and what the door writes to standard output and error is kept.
            close(pair[0]);
            if (pair[1] != DOOR_SOCKET_FD) {
                dup2(pair[1], DOOR_SOCKET_FD);
                close(pair[1]);
            }
            const int null_fd = open("/dev/null", O_RDONLY);
            dup2(null_fd, 0);
            const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            setsid();
            if (closed_std_fds_)
                for (int fd = 0; fd <= 2; ++fd)
                    close(fd);
            exec_door(argv_text);
        }
        close(pair[1]);
        fd_ = pair[0];
    }

    fs::path dir_;
    bool closed_std_fds_;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string out_;
    std::size_t seen_ = 0;
};

class BinaryTest : public ::testing::TestWithParam<Mode> {
  protected:
    void SetUp() override {
        // A door that has ended closes its end: writing to it must fail, not kill the test.
        std::signal(SIGPIPE, SIG_IGN);
        char pattern[] = "/tmp/trevallo-door-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        if (!HasFailure())
            fs::remove_all(dir_, ignored);
        else
            std::fprintf(stderr, "kept %s\n", dir_.c_str());
    }

    Mode mode() const { return GetParam(); }
    // The caller as the exit line names them, and the node every line carries.
    std::string caller() const {
        return mode() == Mode::local ? "Tester" : mode() == Mode::stdio ? "Frank Boyd" : "Rita";
    }
    int node() const { return mode() == Mode::local ? 0 : mode() == Mode::stdio ? 2 : 1; }
    std::string exit_line(const std::string& reason) const {
        return "Exit: " + reason + ", caller " + caller();
    }
    void write(const std::string& name, const std::string& text) { write_text(dir_ / name, text); }
    bool has(const std::string& name) const { return fs::exists(dir_ / name); }
    std::string log() const { return read_text(dir_ / KIT_DEFAULT_LOG_NAME); }
    std::string last_log_line() const {
        const std::string text = log();
        const std::size_t end = text.find_last_not_of('\n');
        if (end == std::string::npos)
            return "";
        const std::size_t start = text.rfind('\n', end);
        return log_text(text.substr(start + 1, end - start));
    }

    // The drop file for a caller with minutes left and graphics or none.
    void drop_file(int minutes, bool graphics) {
        if (mode() == Mode::stdio)
            write("DOOR.SYS", door_sys("Frank Boyd", minutes, graphics ? "GR" : "NG", "Pa55word"));
        else if (mode() == Mode::socket)
            write("DOOR32.SYS", door32_sys(minutes, graphics ? 1 : 0));
    }
    std::unique_ptr<DoorRun> start(std::vector<std::string> args = {}) {
        if (mode() == Mode::local)
            args.insert(args.begin(), "-L");
        return std::make_unique<DoorRun>(mode(), dir_, args);
    }
    // From the start to the title screen: the name in local mode, then the title.
    void to_title(DoorRun& door) {
        if (mode() == Mode::local) {
            ASSERT_TRUE(door.wait_for("Please enter name : ")) << door.output();
            door.send("Tester\r");
        }
        ASSERT_TRUE(door.wait_for("Press")) << door.output();
    }
    void quit_from_title(DoorRun& door) {
        door.send(" ");
        ASSERT_TRUE(door.wait_for("Enter Bet")) << door.output();
        door.send("Q\r");
    }

    fs::path dir_;
};

TEST_P(BinaryTest, QuittingEndsWithZeroAndSavesTheCaller) {
    drop_file(30, true);
    auto door = start();
    to_title(*door);
    quit_from_title(*door);
    EXPECT_EQ(door->wait_exit(), 0) << door->output();
    EXPECT_NE(door->output().find("Returning to"), std::string::npos) << door->output();
    EXPECT_EQ(last_log_line(), exit_line("the door ended, errorlevel 0")) << log();
    EXPECT_TRUE(has("players.dat"));
    EXPECT_NE(read_text(dir_ / "players.dat").find(caller()), std::string::npos);
    EXPECT_NE(log().find("Start: "), std::string::npos);
    // Nodes share the log: every line of the run says which node it is from.
    std::istringstream lines(log());
    std::string line;
    int stamped = 0;
    while (std::getline(lines, line)) {
        if (log_text(line).empty())
            continue;
        ++stamped;
        const std::string tag = "[node " + std::to_string(node()) + "] ";
        EXPECT_EQ(line.substr(20, tag.size()), tag) << line;
    }
    EXPECT_GE(stamped, 2) << log();
    // The password is never shown to anyone or logged.
    EXPECT_EQ(log().find("Pa55word"), std::string::npos);
    EXPECT_EQ(door->output().find("Pa55word"), std::string::npos);
}

TEST_P(BinaryTest, StatusLineOnlyOnTheLocalConsole) {
    drop_file(30, true);
    auto door = start();
    to_title(*door);
    const bool shown = door->output().find("Time left:") != std::string::npos;
    EXPECT_EQ(shown, mode() == Mode::local) << door->output();
    quit_from_title(*door);
    EXPECT_EQ(door->wait_exit(), 0);
}

TEST_P(BinaryTest, RefusalWithoutGraphicsEndsWithZeroAndTouchesNoFile) {
    if (mode() == Mode::local)
        GTEST_SKIP() << "the local console always has ANSI";
    drop_file(30, false);
    auto door = start();
    EXPECT_TRUE(door->wait_for("Sorry, you must have either ANSI or AVATAR graphics to play"))
        << door->output();
    EXPECT_EQ(door->wait_exit(), 0);
    for (const char* file : {"players.dat", "hiscor.dat", "hiscor.lst"})
        EXPECT_FALSE(has(file)) << file;
    EXPECT_EQ(last_log_line(), exit_line("the door ended, errorlevel 0")) << log();
    EXPECT_NE(log().find("Refused: the drop file says the caller's terminal has neither ANSI nor "
                         "AVATAR graphics"),
              std::string::npos)
        << log();
}

TEST_P(BinaryTest, DroppedLineEndsWithOneAndTheRecordIsSaved) {
    drop_file(30, true);
    auto door = start();
    to_title(*door);
    door->hang_up();
    EXPECT_EQ(door->wait_exit(), 1);
    EXPECT_NE(last_log_line().find("errorlevel 1"), std::string::npos) << log();
    EXPECT_NE(log().find("carrier lost"), std::string::npos) << log();
    EXPECT_TRUE(has("players.dat"));
}

TEST_P(BinaryTest, TimeUsedUpEndsWithThree) {
    if (mode() == Mode::local) {
        // Local calls have their minutes from the kit: the sysop takes the last one away.
        write("trevallo.cfg", "MaximumDoorTime 1\n");
        auto door = start();
        ASSERT_TRUE(door->wait_for("Please enter name : ")) << door->output();
        door->send("\x1b[B");
        EXPECT_EQ(door->wait_exit(), 3) << door->output();
    } else {
        drop_file(0, true);
        auto door = start();
        EXPECT_EQ(door->wait_exit(), 3) << door->output();
    }
    // The local caller had not typed a name yet: there is none to name.
    EXPECT_EQ(last_log_line(), mode() == Mode::local ? "Exit: time used up, errorlevel 3"
                                                     : exit_line("time used up, errorlevel 3"))
        << log();
}

TEST_P(BinaryTest, InactivityEndsWithFour) {
    write("trevallo.cfg", "InactivityTimeout 2\n");
    drop_file(30, true);
    auto door = start();
    to_title(*door);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(door->wait_exit(), 4) << door->output();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(last_log_line(), exit_line("inactivity, errorlevel 4")) << log();
}

// What a BBS sends when the caller has hung up (SIGHUP) or it wants the node back
// (SIGTERM): the call ends as on carrier loss, with the records saved.
TEST_P(BinaryTest, HangUpSignalEndsWithOne) {
    drop_file(30, true);
    auto door = start();
    to_title(*door);
    door->signal(SIGHUP);
    EXPECT_EQ(door->wait_exit(), 1);
    EXPECT_EQ(last_log_line(), exit_line("carrier lost (hang-up signal), errorlevel 1")) << log();
    EXPECT_TRUE(has("players.dat"));
}

TEST_P(BinaryTest, TerminateSignalEndsWithOne) {
    drop_file(30, true);
    auto door = start();
    to_title(*door);
    door->signal(SIGTERM);
    EXPECT_EQ(door->wait_exit(), 1);
    EXPECT_EQ(last_log_line(), exit_line("terminated by a signal, errorlevel 1")) << log();
    EXPECT_TRUE(has("players.dat"));
}

TEST_P(BinaryTest, InternalFailureAtExitEndsWithOneAndOneLogLine) {
    drop_file(30, true);
    auto door = start();
    to_title(*door);
    // A directory put where the player file belongs once the call has started: the
    // record cannot be written at exit, and the caller is told.
    fs::remove(dir_ / "players.dat");
    fs::create_directory(dir_ / "players.dat");
    quit_from_title(*door);
    EXPECT_EQ(door->wait_exit(), 1) << door->output();
    EXPECT_NE(door->output().find("your game could not be saved"), std::string::npos)
        << door->output();
    const std::string text = log();
    std::size_t count = 0;
    for (std::size_t at = text.find("save_player_info() : can't"); at != std::string::npos;
         at = text.find("save_player_info() : can't", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << text;
    EXPECT_NE(last_log_line().find("errorlevel 1"), std::string::npos) << text;
}

TEST_P(BinaryTest, NoDropFileEndsWithOneAndSaysWhy) {
    if (mode() == Mode::local)
        GTEST_SKIP() << "local mode reads no drop file";
    auto door = start();
    EXPECT_EQ(door->wait_exit(), 1);
    EXPECT_NE(log().find("No usable drop file"), std::string::npos) << log();
}

// The sysop's shell from the local console: the door hands the terminal over, and takes
// it back with the screen as it was when the shell returns.
TEST_P(BinaryTest, SysopShellRunsAndTheDoorGoesOn) {
    if (mode() != Mode::local)
        GTEST_SKIP() << "only the local console has sysop keys";
    write("shell.sh", "#!/bin/sh\necho shell ran > shell-ran.txt\n");
    fs::permissions(dir_ / "shell.sh", fs::perms::owner_all);
    setenv("SHELL", (dir_ / "shell.sh").c_str(), 1);
    auto door = start();
    to_title(*door);
    door->send("\x1bj"); // Alt-J
    ASSERT_TRUE(door->wait_for("Type EXIT to return to the door.")) << door->output();
    // Back from the shell, the title screen is drawn again.
    ASSERT_TRUE(door->wait_for("Press")) << door->output();
    EXPECT_TRUE(has("shell-ran.txt"));
    quit_from_title(*door);
    EXPECT_EQ(door->wait_exit(), 0) << door->output();
    unsetenv("SHELL");
}

// A BBS that hands over only the socket, with standard input, output and error closed:
// nothing the door opens (configuration, log, data files) may take their places, or the
// next write to "standard error" would land in the log or a data file.
TEST_P(BinaryTest, ClosedStandardDescriptorsAreFilledWithDevNull) {
    if (mode() != Mode::socket)
        GTEST_SKIP() << "only a socket run can do without standard descriptors";
    write("trevallo.cfg", "; read at start\n");
    drop_file(30, true);
    DoorRun door(mode(), dir_, {}, true);
    to_title(door);
    for (int fd = 0; fd <= 2; ++fd) {
        const fs::path link = "/proc/" + std::to_string(door.pid()) + "/fd/" + std::to_string(fd);
        std::error_code error;
        EXPECT_EQ(fs::read_symlink(link, error), "/dev/null") << fd << " " << error.message();
    }
    quit_from_title(door);
    EXPECT_EQ(door.wait_exit(), 0) << door.output();
    EXPECT_EQ(last_log_line(), exit_line("the door ended, errorlevel 0")) << log();
}

INSTANTIATE_TEST_SUITE_P(Modes, BinaryTest,
                         ::testing::Values(Mode::local, Mode::stdio, Mode::socket),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                             return std::string(mode_name(info.param));
                         });

} // namespace
