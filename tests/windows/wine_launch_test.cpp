// The Windows door, launched under Wine by a small Windows BBS (bbs_standin.exe) the way
// Windows BBSes start a native DOOR32.SYS door: the BBS accepts the caller's telnet
// connection on a loopback port, writes DOOR32.SYS with the socket's handle and starts
// the door with the socket inheritable. The test is the caller: it connects, reads what
// the door sends through an independent terminal emulator, and types.
//
// The Wine prefix is the one in WINEPREFIX (scripts/test.sh makes one in a temporary
// directory and boots it once), else one made here.
#include "records.h"
#include "vterm_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generous: Wine starts a process in a second or two here, but a loaded machine may take
// far longer, and a slow start must not fail the test.
constexpr int START_TIMEOUT_MS = 120'000;
constexpr int SCREEN_TIMEOUT_MS = 60'000;
constexpr int EXIT_TIMEOUT_MS = 120'000;
// What the door sends for one key arrives at once; a screen that has taken nothing for
// this long is the screen the caller reads.
constexpr int QUIET_MS = 700;

std::string wine_path(const fs::path& path) {
    std::string out = "Z:";
    for (char c : path.string())
        out.push_back(c == '/' ? '\\' : c);
    return out;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A player record as the Linux door writes it, and a month's table of them.
std::string record(const char* name, int32_t high_score) {
    File_st r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.high_score = r.current_score = high_score;
    r.today_games = r.total_games = 1;
    r.last_date = {2026, 20, 12};
    r.last_time_in_door = {5, 21, 0, 0};
    uint8_t bytes[FILE_RECORD_SIZE];
    record_to_bytes(r, bytes);
    return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
}

std::string table(std::initializer_list<std::pair<const char*, int32_t>> entries) {
    std::string out;
    for (const auto& [name, score] : entries)
        out += record(name, score);
    return out + std::string(FILE_RECORD_SIZE * (HIGH_SCORERS - entries.size()), '\0');
}

// A scratch directory with the door's data directory and a node directory whose name has
// spaces in it, as "C:\BBS\node 1\" does.
struct Scratch {
    Scratch() {
        char name[] = "/tmp/trevallo-wine-XXXXXX";
        root = mkdtemp(name);
        fs::create_directories(data());
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path data() const { return root / "door data"; }
    fs::path node(int n) const {
        fs::path dir = root / ("node " + std::to_string(n));
        fs::create_directories(dir);
        return dir;
    }
    std::string log() const { return read_file(data() / "trevallo.log"); }
    fs::path root;
};

// One call: the BBS stand-in under Wine, or the Linux door on a socket of its own, and the
// caller's end of the connection.
class Call {
  public:
    ~Call() {
        if (socket_ >= 0)
            close(socket_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }

    // Which Windows door the stand-in starts: the 64-bit one unless told.
    void use_door(const std::string& door) { door_ = door; }
    // The caller's socket stays the BBS's own: the drop file names another process's handle.
    void keep_socket_from_the_door() { inherited_ = false; }

    // The Windows door, started by the stand-in; handle_override names another handle in
    // DOOR32.SYS than the caller's socket.
    bool start_windows(const Scratch& scratch, int node, const std::string& user,
                       const std::vector<std::string>& door_args = {},
                       const std::string& handle_override = "") {
        std::vector<std::string> args = {"/usr/lib/wine/wine64", TREVALLO_WINDOWS_STANDIN};
        if (!inherited_)
            args.push_back("--not-inherited");
        if (!handle_override.empty()) {
            args.push_back("--handle");
            args.push_back(handle_override);
        }
        const std::string node_dir = wine_path(scratch.node(node));
        args.insert(args.end(), {node_dir, user, "1", door_});
        // -D with a trailing separator, as "-D%P" expands on Windows BBSes.
        args.push_back("-D" + node_dir + "\\");
        args.insert(args.end(), door_args.begin(), door_args.end());
        if (!spawn(args, scratch.data()))
            return false;
        std::string line;
        if (!read_line(&line, START_TIMEOUT_MS) || line.rfind("PORT ", 0) != 0)
            return false;
        return connect_to(std::stoi(line.substr(5)));
    }

    // The Linux door on the caller's socket, as a Linux BBS hands over the caller's own
    // telnet connection: the same drop file, the same data.
    bool start_linux(const Scratch& scratch, int node, const std::string& user) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
            return false;
        constexpr int DOOR_FD = 5;
        const fs::path node_dir = scratch.node(node);
        std::ofstream(node_dir / "DOOR32.SYS", std::ios::binary)
            << "2\r\n"
            << DOOR_FD << "\r\n38400\r\nMystic BBS v1.12\r\n1\r\n"
            << user << "\r\n"
            << user << "\r\n100\r\n60\r\n1\r\n1\r\n";
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(pair[1], DOOR_FD);
            if (chdir(scratch.data().c_str()) != 0)
                _exit(99);
            const int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            const std::string dir = "-D" + node_dir.string();
            execl(TREVALLO_BINARY, TREVALLO_BINARY, dir.c_str(), static_cast<char*>(nullptr));
            _exit(98);
        }
        close(pair[1]);
        socket_ = pair[0];
        pid_ = pid;
        linux_ = true;
        return pid > 0;
    }

    void type(const std::string& keys) {
        ASSERT_EQ(send(socket_, keys.data(), keys.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(keys.size()));
    }

    // Reads until the caller's screen shows text and has then stood still.
    bool wait_for(const std::string& text) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(SCREEN_TIMEOUT_MS);
        while (Clock::now() < deadline) {
            read_some(200);
            if (screen_.dump().find(text) != std::string::npos) {
                settle();
                return true;
            }
            if (closed_)
                return false;
        }
        return false;
    }

    // Reads until nothing has come for QUIET_MS.
    void settle() {
        const auto deadline = Clock::now() + std::chrono::milliseconds(SCREEN_TIMEOUT_MS);
        while (Clock::now() < deadline && read_some(QUIET_MS)) {
        }
    }

    void hang_up() {
        shutdown(socket_, SHUT_RDWR);
        close(socket_);
        socket_ = -1;
    }

    // The door's errorlevel: as the stand-in reports it, or the Linux door's exit status.
    // What the door sent on its way out is read too.
    int wait_exit() {
        int errorlevel = -1;
        if (!linux_) {
            std::string line;
            while (read_line(&line, EXIT_TIMEOUT_MS)) {
                if (line.rfind("ERRORLEVEL ", 0) == 0) {
                    errorlevel = reap() >= 0 ? std::stoi(line.substr(11)) : -1;
                    break;
                }
            }
        } else {
            errorlevel = reap();
        }
        settle();
        return errorlevel;
    }

    const DecodedScreen& screen() const { return screen_; }
    const std::string& received() const { return received_; }

  private:
    bool spawn(const std::vector<std::string>& args, const fs::path& cwd) {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0)
            return false;
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(pipe_fds[1], 1);
            close(pipe_fds[0]);
            if (chdir(cwd.c_str()) != 0)
                _exit(99);
            setenv("WINEDEBUG", "-all", 1);
            std::vector<char*> argv;
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(98);
        }
        close(pipe_fds[1]);
        out_ = pipe_fds[0];
        pid_ = pid;
        return pid > 0;
    }

    bool read_line(std::string* line, int timeout_ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            if (const std::size_t end = out_text_.find('\n'); end != std::string::npos) {
                *line = out_text_.substr(0, end);
                if (!line->empty() && line->back() == '\r')
                    line->pop_back();
                out_text_.erase(0, end + 1);
                return true;
            }
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count());
            if (left <= 0)
                return false;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            out_text_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    bool connect_to(int port) {
        socket_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    // True when something came within timeout_ms.
    bool read_some(int timeout_ms) {
        if (socket_ < 0 || closed_)
            return false;
        pollfd p{socket_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        const std::string bytes(buffer, static_cast<std::size_t>(n));
        received_ += bytes;
        screen_.feed(bytes);
        return true;
    }

    int reap() {
        const auto deadline = Clock::now() + std::chrono::milliseconds(EXIT_TIMEOUT_MS);
        while (Clock::now() < deadline) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    int socket_ = -1;
    int out_ = -1;
    pid_t pid_ = -1;
    bool linux_ = false;
    bool closed_ = false;
    std::string door_ = TREVALLO_WINDOWS_DOOR;
    bool inherited_ = true;
    std::string out_text_;
    std::string received_;
    DecodedScreen screen_{false};
};

// The names of the records in a player file, 61 bytes each.
std::vector<std::string> player_names(const fs::path& data) {
    const std::string bytes = read_file(data / "players.dat");
    std::vector<std::string> names;
    for (std::size_t at = 0; at + 61 <= bytes.size(); at += 61)
        names.emplace_back(bytes.c_str() + at);
    return names;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Every cell of two screens, as the caller sees them.
void expect_same_cells(const DecodedScreen& windows, const DecodedScreen& linux_door,
                       const char* what) {
    int differing = 0;
    for (int line = 1; line <= DecodedScreen::LINES; ++line)
        for (int column = 1; column <= DecodedScreen::COLUMNS; ++column)
            if (!(windows.cell(line, column) == linux_door.cell(line, column)))
                ++differing;
    EXPECT_EQ(differing, 0) << what << ": the Windows door shows\n"
                            << windows.dump() << "\nthe Linux door shows\n"
                            << linux_door.dump();
}

// The caller plays to the board, opens the help window and quits; the record is kept.
TEST(WindowsDoor, PlaysToTheBoardHelpAndQuits) {
    Scratch scratch;
    Call call;
    ASSERT_TRUE(call.start_windows(scratch, 1, "Ann Caller")) << scratch.log();
    ASSERT_TRUE(call.wait_for("Bet high, guess right")) << call.screen().dump() << scratch.log();
    call.type(" ");
    ASSERT_TRUE(call.wait_for("Enter Bet")) << call.screen().dump() << scratch.log();
    call.type("?\r");
    ASSERT_TRUE(call.wait_for("Swaps current card")) << call.screen().dump();
    call.type(" ");
    call.settle();
    call.type("Q\r");
    EXPECT_EQ(call.wait_exit(), 0) << scratch.log();
    EXPECT_TRUE(contains(call.received(), "Returning to")) << call.screen().dump();
    // Telnet's IAC never goes out: the door sends no command of its own.
    EXPECT_EQ(call.received().find('\xff'), std::string::npos);
    const std::string log = scratch.log();
    EXPECT_TRUE(contains(log, "Start: Ann Caller, node 1, telnet socket ")) << log;
    EXPECT_TRUE(contains(log, "Exit: the door ended, errorlevel 0")) << log;
    EXPECT_EQ(player_names(scratch.data()), std::vector<std::string>{"Ann Caller"}) << log;
    // The log names the drop file with one separator after the node directory.
    EXPECT_TRUE(contains(log, wine_path(scratch.node(1)) + "\\DOOR32.SYS: ")) << log;
}

// The 32-bit door, started by the 64-bit BBS as a 32-bit door is on 64-bit Windows: the
// caller plays to the board and quits; the record is kept. Wine runs 32-bit programs
// only with its 32-bit half (wine32 for i386) installed.
TEST(WindowsDoor, The32BitDoorPlaysToTheBoardAndQuits) {
    if (!fs::exists(TREVALLO_WINDOWS_DOOR32))
        GTEST_SKIP() << "no 32-bit Windows build at " << TREVALLO_WINDOWS_DOOR32;
    if (!fs::exists("/usr/lib/i386-linux-gnu/wine"))
        GTEST_SKIP() << "Wine's 32-bit half (wine32:i386) is not installed";
    Scratch scratch;
    Call call;
    call.use_door(TREVALLO_WINDOWS_DOOR32);
    ASSERT_TRUE(call.start_windows(scratch, 1, "Ann Caller")) << scratch.log();
    ASSERT_TRUE(call.wait_for("Bet high, guess right")) << call.screen().dump() << scratch.log();
    call.type(" ");
    ASSERT_TRUE(call.wait_for("Enter Bet")) << call.screen().dump() << scratch.log();
    call.type("Q\r");
    EXPECT_EQ(call.wait_exit(), 0) << scratch.log();
    EXPECT_TRUE(contains(call.received(), "Returning to")) << call.screen().dump();
    EXPECT_TRUE(contains(scratch.log(), "Exit: the door ended, errorlevel 0")) << scratch.log();
    EXPECT_EQ(player_names(scratch.data()), std::vector<std::string>{"Ann Caller"});
}

// A caller who hangs up in a game: the door sees it at once, ends with errorlevel 1 and
// saves the record.
TEST(WindowsDoor, HangUpInAGameEndsTheDoorAndKeepsTheRecord) {
    Scratch scratch;
    Call call;
    ASSERT_TRUE(call.start_windows(scratch, 1, "Hang Upper")) << scratch.log();
    ASSERT_TRUE(call.wait_for("Bet high, guess right")) << scratch.log();
    call.type(" ");
    ASSERT_TRUE(call.wait_for("Enter Bet")) << scratch.log();
    call.type("10\r");
    call.settle();
    const auto hung_up = Clock::now();
    call.hang_up();
    EXPECT_EQ(call.wait_exit(), 1) << scratch.log();
    // Seen at once, not at a timeout: well within the write timeout of 30 seconds.
    EXPECT_LT(Clock::now() - hung_up, std::chrono::seconds(25));
    EXPECT_TRUE(contains(scratch.log(), "carrier lost")) << scratch.log();
    EXPECT_EQ(player_names(scratch.data()), std::vector<std::string>{"Hang Upper"});
}

// Two nodes at once in one data directory: both records are kept.
TEST(WindowsDoor, TwoDoorsAtOnceSharePlayersDat) {
    Scratch scratch;
    Call first;
    Call second;
    ASSERT_TRUE(first.start_windows(scratch, 1, "First Caller")) << scratch.log();
    ASSERT_TRUE(second.start_windows(scratch, 2, "Second Caller")) << scratch.log();
    ASSERT_TRUE(first.wait_for("Bet high, guess right")) << scratch.log();
    ASSERT_TRUE(second.wait_for("Bet high, guess right")) << scratch.log();
    first.type(" ");
    second.type(" ");
    ASSERT_TRUE(first.wait_for("Enter Bet")) << scratch.log();
    ASSERT_TRUE(second.wait_for("Enter Bet")) << scratch.log();
    first.type("Q\r");
    second.type("Q\r");
    EXPECT_EQ(first.wait_exit(), 0) << scratch.log();
    EXPECT_EQ(second.wait_exit(), 0) << scratch.log();
    std::vector<std::string> names = player_names(scratch.data());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"First Caller", "Second Caller"})) << scratch.log();
    EXPECT_EQ(fs::file_size(scratch.data() / "hiscor.dat"), 610u);
}

// The same seed and keys give the same screens, cell for cell, on both doors.
TEST(WindowsDoor, ScreensDecodeAsTheLinuxDoorsDo) {
    setenv("TREVALLO_SEED", "4242", 1);
    Scratch windows_scratch;
    Scratch linux_scratch;
    Call windows;
    Call linux_door;
    ASSERT_TRUE(windows.start_windows(windows_scratch, 1, "Same Caller"));
    ASSERT_TRUE(linux_door.start_linux(linux_scratch, 1, "Same Caller"));
    unsetenv("TREVALLO_SEED");
    const struct Step {
        const char* keys;
        const char* shows;
    } steps[] = {{"", "Bet high, guess right"}, {" ", "Enter Bet"},
                 {"?\r", "Swaps current card"}, {" ", "Enter Bet"},
                 {"50\r", "igher or"},          {"H", "Enter Bet"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shows);
        windows.type(step.keys);
        linux_door.type(step.keys);
        ASSERT_TRUE(windows.wait_for(step.shows)) << windows.screen().dump();
        ASSERT_TRUE(linux_door.wait_for(step.shows)) << linux_door.screen().dump();
        expect_same_cells(windows.screen(), linux_door.screen(), step.shows);
    }
    windows.type("Q\r");
    linux_door.type("Q\r");
    EXPECT_EQ(windows.wait_exit(), 0) << windows_scratch.log();
    EXPECT_EQ(linux_door.wait_exit(), 0) << linux_scratch.log();
}

// The handle on the command line, as Mystic passes "%0": it names the caller's socket
// even where DOOR32.SYS names another.
TEST(WindowsDoor, TheCommandLinesHandleIsTheCallersSocket) {
    Scratch scratch;
    Call call;
    ASSERT_TRUE(call.start_windows(scratch, 1, "Command Liner", {"-H%H"}, "4000000"));
    ASSERT_TRUE(call.wait_for("Bet high, guess right")) << scratch.log();
    call.type(" ");
    ASSERT_TRUE(call.wait_for("Enter Bet")) << scratch.log();
    call.type("Q\r");
    EXPECT_EQ(call.wait_exit(), 0) << scratch.log();
    EXPECT_EQ(player_names(scratch.data()), std::vector<std::string>{"Command Liner"});
}

// Handles that are no caller's socket: a clear line in the log and errorlevel 1, at once.
TEST(WindowsDoor, AHandleThatIsNoSocketEndsWithErrorlevelOne) {
    for (const char* handle : {"4000000", "12", "0"}) {
        SCOPED_TRACE(handle);
        Scratch scratch;
        Call call;
        ASSERT_TRUE(call.start_windows(scratch, 1, "Bad Handle", {}, handle));
        EXPECT_EQ(call.wait_exit(), 1) << scratch.log();
        EXPECT_TRUE(contains(scratch.log(), "Cannot open the caller's line")) << scratch.log();
        EXPECT_FALSE(fs::exists(scratch.data() / "players.dat"));
    }
}

// A drop file that names the BBS's own socket, which the door was never given: a handle
// of another process. The door does not take it, or anything else under its number, for
// the caller's line: errorlevel 1 and the reason in the log, at once.
TEST(WindowsDoor, AHandleOfAnotherProcessEndsWithErrorlevelOne) {
    Scratch scratch;
    Call call;
    call.keep_socket_from_the_door();
    ASSERT_TRUE(call.start_windows(scratch, 1, "Other Handle")) << scratch.log();
    const auto started = Clock::now();
    EXPECT_EQ(call.wait_exit(), 1) << scratch.log();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(60));
    EXPECT_TRUE(contains(scratch.log(), "Cannot open the caller's line")) << scratch.log();
    EXPECT_TRUE(contains(scratch.log(), "is not a socket")) << scratch.log();
    EXPECT_FALSE(fs::exists(scratch.data() / "players.dat"));
    // Nothing of the door's screens reached the caller on the BBS's socket.
    EXPECT_FALSE(contains(call.received(), "Bet high")) << call.received();
}

// Makes a folder read-only for every user, root too (the immutable attribute: Wine, run
// as root here, would otherwise write anywhere), and writable again at the end.
class ReadOnlyFolder {
  public:
    explicit ReadOnlyFolder(const fs::path& dir) : dir_(dir) {
        const std::string command = "chattr +i '" + dir_.string() + "' 2>/dev/null";
        made_ = geteuid() == 0 && std::system(command.c_str()) == 0;
    }
    ~ReadOnlyFolder() {
        if (made_)
            (void)std::system(("chattr -i '" + dir_.string() + "'").c_str());
    }
    bool made() const { return made_; }

  private:
    fs::path dir_;
    bool made_ = false;
};

// A data folder the door may not write in (its files are still there): the caller is
// sent back with errorlevel 1 and the reason in the log, and the records stay as they were.
TEST(WindowsDoor, AReadOnlyDataFolderEndsWithErrorlevelOneAndKeepsTheRecords) {
    Scratch scratch;
    {
        Call call;
        ASSERT_TRUE(call.start_windows(scratch, 1, "Ann Caller")) << scratch.log();
        ASSERT_TRUE(call.wait_for("Bet high, guess right")) << scratch.log();
        call.type(" ");
        ASSERT_TRUE(call.wait_for("Enter Bet")) << scratch.log();
        call.type("Q\r");
        ASSERT_EQ(call.wait_exit(), 0) << scratch.log();
    }
    const std::string players = read_file(scratch.data() / "players.dat");
    const std::string scores = read_file(scratch.data() / "hiscor.dat");
    ReadOnlyFolder read_only(scratch.data());
    if (!read_only.made())
        GTEST_SKIP() << "needs root and a file system with the immutable attribute (chattr +i)";
    Call call;
    ASSERT_TRUE(call.start_windows(scratch, 1, "Bob Caller")) << scratch.log();
    EXPECT_EQ(call.wait_exit(), 1) << scratch.log();
    const std::string log = scratch.log();
    EXPECT_TRUE(contains(log, "can't be used")) << log;
    EXPECT_TRUE(contains(log, "Permission denied; the caller is sent back")) << log;
    EXPECT_TRUE(contains(log, "errorlevel 1, caller Bob Caller")) << log;
    EXPECT_EQ(read_file(scratch.data() / "players.dat"), players);
    EXPECT_EQ(read_file(scratch.data() / "hiscor.dat"), scores);
    EXPECT_EQ(player_names(scratch.data()), std::vector<std::string>{"Ann Caller"});
}

// The Windows door run from a console, as the sysop runs its commands or a scheduled task
// runs --maint: its exit status and what it wrote on standard output and standard error.
struct Console_run {
    int status;
    std::string out;
    std::string err;
};

Console_run run_door(const fs::path& cwd, const std::vector<std::string>& args) {
    const fs::path out = cwd.parent_path() / "console.out";
    const fs::path err = cwd.parent_path() / "console.err";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0)
            _exit(99);
        setenv("WINEDEBUG", "-all", 1);
        std::freopen("/dev/null", "r", stdin);
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(98);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Console_run result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out),
                       read_file(err)};
    fs::remove(out);
    fs::remove(err);
    return result;
}

Console_run run_windows_door(const fs::path& cwd, const std::vector<std::string>& door_args) {
    std::vector<std::string> args = {"/usr/lib/wine/wine64", TREVALLO_WINDOWS_DOOR};
    args.insert(args.end(), door_args.begin(), door_args.end());
    return run_door(cwd, args);
}

std::vector<std::string> file_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A command line the door cannot follow ends it before anything is opened: errorlevel 1,
// the reason on standard error, nothing written in the data folder.
TEST(WindowsDoor, ACommandLineItCantFollowEndsWithOneAndWritesNothing) {
    Scratch scratch;
    const struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {{{"-Hx"}, "-H: \"x\" is not a handle number"},
                 {{"-H"}, "option -H needs a value"},
                 {{"-Q"}, "unknown option -Q"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Console_run r = run_windows_door(scratch.data(), c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, std::string("trevallo: ") + c.says)) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(file_names(scratch.data()).empty());
    }
}

// The sysop's commands on the files the nodes share, written by the Linux door's record
// writer and then by a Windows call: both players are listed, the bulletins are the
// Linux door's, byte for byte, and the nightly event keeps the records.
TEST(WindowsDoor, TheSysopsCommandsReadTheRecordsTheNodesWrite) {
    Scratch scratch;
    write_file(scratch.data() / "players.dat", record("Frank Boyd", 900));
    write_file(scratch.data() / "hiscor.dat", table({{"Frank Boyd", 900}, {"Rita Quill", 700}}));
    write_file(scratch.data() / "hiscor.lst", table({{"Old Winner", 5000}}));
    Call call;
    ASSERT_TRUE(call.start_windows(scratch, 1, "Listed Caller")) << scratch.log();
    ASSERT_TRUE(call.wait_for("Bet high, guess right")) << scratch.log();
    call.type(" ");
    ASSERT_TRUE(call.wait_for("Enter Bet")) << scratch.log();
    call.type("Q\r");
    ASSERT_EQ(call.wait_exit(), 0) << scratch.log();

    const Console_run players = run_windows_door(scratch.data(), {"--players"});
    EXPECT_EQ(players.status, 0) << players.err;
    EXPECT_TRUE(contains(players.out, "Frank Boyd")) << players.out;
    EXPECT_TRUE(contains(players.out, "Listed Caller")) << players.out;
    EXPECT_TRUE(contains(players.out, "2 players this month")) << players.out;

    const Console_run bulletin =
        run_windows_door(scratch.data(), {"--bulletin", "text", "fame.txt"});
    EXPECT_EQ(bulletin.status, 0) << bulletin.err;
    const Console_run linux_bulletin =
        run_door(scratch.data(), {TREVALLO_BINARY, "--bulletin", "html"});
    const Console_run windows_bulletin = run_windows_door(scratch.data(), {"--bulletin", "html"});
    EXPECT_EQ(windows_bulletin.status, 0) << windows_bulletin.err;
    for (const char* name : {"Frank Boyd", "Rita Quill", "Old Winner"})
        EXPECT_TRUE(contains(windows_bulletin.out, name)) << name << windows_bulletin.out;
    EXPECT_EQ(windows_bulletin.out, linux_bulletin.out);
    EXPECT_EQ(read_file(scratch.data() / "fame.txt"),
              run_door(scratch.data(), {TREVALLO_BINARY, "--bulletin", "text"}).out);

    const std::string before = read_file(scratch.data() / "players.dat");
    const Console_run maint = run_windows_door(scratch.data(), {"--maint"});
    EXPECT_EQ(maint.status, 0) << maint.err;
    EXPECT_EQ(read_file(scratch.data() / "players.dat"), before);
    EXPECT_EQ(player_names(scratch.data()),
              (std::vector<std::string>{"Frank Boyd", "Listed Caller"}));
}

// A Windows program under Wine whose standard output the test reads line by line; killed
// at the end of the test if it is still running.
class Program {
  public:
    explicit Program(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            setenv("WINEDEBUG", "-all", 1);
            std::freopen("/dev/null", "r", stdin);
            std::vector<char*> argv;
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(98);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    // Reads until a line of output is text, or the time is up.
    bool wait_line(const std::string& text, int timeout_ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!contains("\n" + out, "\n" + text + "\n")) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0 || !read_some(static_cast<int>(left)))
                return false;
        }
        return true;
    }
    // What has come so far, after reading what waits.
    const std::string& output() {
        while (read_some(0)) {
        }
        return out;
    }

  private:
    bool read_some(int timeout_ms) {
        pollfd p{out_, POLLIN, 0};
        if (out_ < 0 || poll(&p, 1, timeout_ms) <= 0)
            return false;
        char buffer[512];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] != '\r')
                out.push_back(buffer[i]);
        return true;
    }
    pid_t pid_ = -1;
    int out_ = -1;
    std::string out;
};

// The text a terminal shows from bytes, in the order it draws it: Wine's console writes
// changed stretches of a line with cursor moves for unchanged blanks and ends lines where
// they wrap, so moves forward are blanks and the rest of each sequence, CR and LF go.
std::string plain(const std::string& raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\r' || c == '\n')
            continue;
        if (c != '\x1b') {
            out.push_back(c);
            continue;
        }
        if (i + 1 < raw.size() && raw[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < raw.size() && (raw[end] < 0x40 || raw[end] > 0x7e))
                ++end;
            if (end < raw.size() && raw[end] == 'C') {
                const int n = std::atoi(raw.substr(i + 2, end - i - 2).c_str());
                out.append(static_cast<std::size_t>(std::clamp(n, 1, 80)), ' ');
            }
            i = end;
        } else {
            ++i; // ESC and one byte: the cursor saved or put back
        }
    }
    return out;
}

// trevallo.exe --sysop N in a console of its own, as the sysop runs it: under Wine on a
// terminal of 80 by 26, whose bytes are decoded as the sysop's terminal shows them.
class SysopConsole {
  public:
    SysopConsole(const fs::path& cwd, int node) {
        winsize size{};
        size.ws_row = 26;
        size.ws_col = 80;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            if (chdir(cwd.c_str()) != 0)
                _exit(99);
            setenv("WINEDEBUG", "-all", 1);
            const std::string n = std::to_string(node);
            execl("/usr/lib/wine/wine64", "/usr/lib/wine/wine64", TREVALLO_WINDOWS_DOOR, "--sysop",
                  n.c_str(), static_cast<char*>(nullptr));
            _exit(98);
        }
    }
    ~SysopConsole() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            close(master_);
    }
    // Reads until what the terminal received, or its screen, holds text.
    bool wait_for(const std::string& text, int timeout_ms = SCREEN_TIMEOUT_MS) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!contains(plain(raw_), text) && !contains(screen_.dump(), text)) {
            if (Clock::now() >= deadline || (!read_some(200) && gone_))
                return false;
        }
        return true;
    }
    // Reads until nothing has come for a while: the console has drawn what it had.
    void settle() {
        const auto deadline = Clock::now() + std::chrono::milliseconds(SCREEN_TIMEOUT_MS);
        while (Clock::now() < deadline && read_some(QUIET_MS * 2)) {
        }
    }
    void type(const std::string& keys) {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Its exit status, once it has ended.
    int wait_exit() {
        const auto deadline = Clock::now() + std::chrono::milliseconds(EXIT_TIMEOUT_MS);
        while (Clock::now() < deadline) {
            read_some(50);
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                while (read_some(100)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return -1;
    }
    const DecodedScreen& screen() const { return screen_; }
    const std::string& raw() const { return raw_; }

  private:
    bool read_some(int timeout_ms) {
        pollfd p{master_, POLLIN, 0};
        if (master_ < 0 || poll(&p, 1, timeout_ms) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            gone_ = true;
            return false;
        }
        const std::string bytes(buffer, static_cast<std::size_t>(n));
        raw_ += bytes;
        screen_.feed(bytes);
        return true;
    }
    pid_t pid_ = -1;
    int master_ = -1;
    bool gone_ = false;
    std::string raw_;
    DecodedScreen screen_{DecodedScreen::Terminal::LIBVTERM_UTF8};
};

// The node's pipe, as the door's log names it.
std::string console_pipe(const std::string& log) {
    const std::string says = "Sysop console for node 1 on ";
    const std::size_t at = log.find(says);
    if (at == std::string::npos)
        return "";
    const std::size_t from = at + says.size();
    return log.substr(from, log.find('\n', from) - from);
}

// Node 1's minutes left in the list of nodes, -1 when it is not listed.
int minutes_left(const std::string& list) {
    const std::string row = "   1  Rita Sysop";
    const std::size_t at = list.find(row);
    if (at == std::string::npos)
        return -1;
    return std::atoi(list.c_str() + at + row.size() + 26);
}

// The sysop's console on Windows: the list of nodes names the caller; trevallo --sysop 1
// shows the caller's screen in the sysop's console, gives a minute more and hangs up,
// and the door ends as the sysop's hang-up ends it, the record kept.
TEST(WindowsDoor, SysopsConsoleWatchesTheCallerGivesTimeAndHangsUp) {
    Scratch scratch;
    Call call;
    ASSERT_TRUE(call.start_windows(scratch, 1, "Rita Sysop")) << scratch.log();
    ASSERT_TRUE(call.wait_for("Bet high, guess right")) << scratch.log();
    EXPECT_TRUE(contains(console_pipe(scratch.log()), "\\\\.\\pipe\\trevallo-console-"))
        << scratch.log();
    const Console_run list = run_windows_door(scratch.data(), {"--sysop"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_GE(minutes_left(list.out), 59) << list.out;
    EXPECT_LE(minutes_left(list.out), 60) << list.out;

    SysopConsole console(scratch.data(), 1);
    // The caller's screen, drawn with code page 437's glyphs, and the console's keys.
    ASSERT_TRUE(console.wait_for("guess right and climb the pyramid"))
        << console.raw() << scratch.log();
    EXPECT_TRUE(console.wait_for("Alt-H hang up")) << console.raw();
    EXPECT_TRUE(console.wait_for("Time left:")) << console.raw();
    EXPECT_TRUE(contains(console.raw(), "\xe2\x96\x88")) << console.raw();
    EXPECT_TRUE(contains(scratch.log(), "Sysop console attached to node 1")) << scratch.log();
    console.settle();
    // Up, five times: five minutes more, as the door reports them to the list of nodes (a
    // minute of the call may pass meanwhile).
    const int before = minutes_left(run_windows_door(scratch.data(), {"--sysop"}).out);
    ASSERT_GT(before, 0);
    for (int i = 0; i < 5; ++i)
        console.type("\x1b[A");
    console.settle();
    const Console_run later = run_windows_door(scratch.data(), {"--sysop"});
    EXPECT_GE(minutes_left(later.out), before + 4) << later.out;
    EXPECT_TRUE(contains(later.out, "(console attached)")) << later.out;
    // Alt-H: the sysop hangs up on the caller.
    console.type("\x1b"
                 "h");
    EXPECT_EQ(call.wait_exit(), 2) << scratch.log();
    EXPECT_TRUE(contains(scratch.log(), "Exit: the sysop hung up, errorlevel 2")) << scratch.log();
    EXPECT_EQ(player_names(scratch.data()), std::vector<std::string>{"Rita Sysop"});
    EXPECT_TRUE(console.wait_for("The door on node 1 has ended (errorlevel 2)")) << console.raw();
    EXPECT_EQ(console.wait_exit(), 0) << console.raw();
}

// Another user's process that makes the node's pipe before the door does: the door
// offers no console (and says so) but plays on, and trevallo --sysop refuses the pipe
// before it sends a byte: the sysop's keys never reach the impostor.
TEST(WindowsDoor, PipeMadeFirstByAnotherUserNeverGetsTheSysopsKeys) {
    Scratch scratch;
    std::string name;
    {
        Call call;
        ASSERT_TRUE(call.start_windows(scratch, 1, "Ann Caller")) << scratch.log();
        ASSERT_TRUE(call.wait_for("Bet high, guess right")) << scratch.log();
        call.type(" ");
        ASSERT_TRUE(call.wait_for("Enter Bet")) << scratch.log();
        call.type("Q\r");
        ASSERT_EQ(call.wait_exit(), 0) << scratch.log();
        name = console_pipe(scratch.log());
        ASSERT_FALSE(name.empty()) << scratch.log();
    }
    Program impostor({"/usr/lib/wine/wine64", TREVALLO_WINDOWS_IMPOSTOR, name});
    ASSERT_TRUE(impostor.wait_line("READY", START_TIMEOUT_MS)) << impostor.output();

    Call call;
    ASSERT_TRUE(call.start_windows(scratch, 1, "Ann Caller")) << scratch.log();
    ASSERT_TRUE(call.wait_for("Bet high, guess right")) << scratch.log();
    EXPECT_TRUE(contains(scratch.log(),
                         "Sysop console for node 1 not offered: another process holds " + name))
        << scratch.log();
    const Console_run attach = run_windows_door(scratch.data(), {"--sysop", "1"});
    EXPECT_EQ(attach.status, 1);
    EXPECT_TRUE(contains(attach.err, "is owned by S-1-5-32-544, not by this user")) << attach.err;
    EXPECT_TRUE(contains(attach.err, "not a door to trust")) << attach.err;
    ASSERT_TRUE(impostor.wait_line("BYTES 0", SCREEN_TIMEOUT_MS)) << impostor.output();
    const Console_run list = run_windows_door(scratch.data(), {"--sysop"});
    EXPECT_TRUE(contains(list.out, "No node is running the door")) << list.out;
    EXPECT_TRUE(contains(list.err, "node 1:")) << list.err;
    // Whatever connected to the impostor's pipe sent it nothing.
    const std::string seen = impostor.output();
    for (std::size_t at = seen.find("BYTES "); at != std::string::npos;
         at = seen.find("BYTES ", at + 1))
        EXPECT_EQ(seen.compare(at, 8, "BYTES 0\n"), 0) << seen;
    // Nothing of it held the caller up.
    call.type(" ");
    ASSERT_TRUE(call.wait_for("Enter Bet")) << scratch.log();
    call.type("Q\r");
    EXPECT_EQ(call.wait_exit(), 0) << scratch.log();
}

} // namespace
