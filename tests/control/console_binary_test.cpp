// The sysop's console on a running door: the built door on a socket (as a BBS starts it
// with DOOR32.SYS), and consoles attached through the node's socket, some speaking the
// protocol from the test, one the door's own "--sysop" on a terminal. What the caller's
// screen shows is decoded with libvterm and held against what the console shows.
#include "console_endpoint.h"
#include "console_protocol.h"
#include "door_process.h"
#include "life_fixture.h"
#include "screen.h"
#include "vterm_screen.h"
#include "log.h"
#include "run_as.h"

#include <gtest/gtest.h>

#include <grp.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef TREVALLO_BINARY
#error "TREVALLO_BINARY must name the built door"
#endif

using namespace life;

namespace {

using door_process::DOOR_SOCKET_FD;
using door_process::now_ms;

constexpr int NODE = 3;

// Reads what arrives on fd within wait_ms; false once the other end has closed.
bool drain(int fd, std::string& out, int wait_ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0)
        return true;
    char buffer[8192];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    out.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool valid_utf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80    ? 1
                                   : lead >= 0xF0 ? 4
                                   : lead >= 0xE0 ? 3
                                   : lead >= 0xC2 ? 2
                                                  : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// The door on a socket, the test holding the caller's end.
class Door : public door_process::Door {
  public:
    explicit Door(const fs::path& dir, std::vector<std::string> args = {})
        : door_process::Door(dir, on_socket(std::move(args))) {}

  private:
    static door_process::Options on_socket(std::vector<std::string> args) {
        door_process::Options options;
        options.args = std::move(args);
        options.socket = true;
        return options;
    }
};

// A console speaking the protocol, keeping the screen it is sent.
class Console {
  public:
    // door_user: whose door it is (the socket lies in that user's directory).
    explicit Console(const fs::path& dir, uid_t door_user = geteuid()) {
        const std::string path =
            (dir / kit_console_dir_name(door_user) / kit_console_socket_name(NODE)).string();
        const int64_t until = now_ms() + 8'000;
        while (fd_ < 0 && now_ms() < until) {
            fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
            if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                close(fd_);
                fd_ = -1;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        for (auto& line : cells)
            for (auto& cell : line)
                cell = ScreenModelCell{' ', 7};
    }
    ~Console() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool connected() const { return fd_ >= 0; }
    void raw(const std::string& bytes) {
        if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0)
            ADD_FAILURE() << "send to the door failed";
    }
    void message(uint8_t type, const std::string& payload) {
        std::string out;
        kit_console_append(out, type, payload.data(), payload.size(), 0xFFFF);
        raw(out);
    }
    void hello(uint8_t purpose = KIT_CONSOLE_ATTACH, uint8_t version = KIT_CONSOLE_VERSION) {
        message(KIT_CONSOLE_HELLO,
                std::string{static_cast<char>(version), static_cast<char>(purpose)});
    }
    void function(char f) { message(KIT_CONSOLE_FUNCTION, std::string(1, f)); }
    void keys(const std::string& k) { message(KIT_CONSOLE_KEYS, k); }

    // Reads and applies messages until done() holds; false after timeout_ms or once the
    // door has closed the connection.
    template <typename Done> bool until(Done done, int timeout_ms = 8'000) {
        const int64_t end = now_ms() + timeout_ms;
        while (!done()) {
            if (now_ms() >= end || closed)
                return done();
            std::string in;
            if (!drain(fd_, in, 50))
                closed = true;
            apply(in);
        }
        return true;
    }
    bool shows(int line, const std::string& text, int timeout_ms = 8'000) {
        return until([&] { return row(line).find(text) != std::string::npos; }, timeout_ms);
    }
    std::string row(int line) const {
        std::string text;
        for (const ScreenModelCell& cell : cells[line - 1])
            text.push_back(static_cast<char>(cell.ch));
        return text;
    }
    std::string dump() const {
        std::string text;
        for (int line = 1; line <= 25; ++line)
            text += row(line) + "\n";
        return text + "status: " + status + "\n";
    }

    ScreenModelCell cells[25][80];
    std::string status;
    std::string info_caller;
    std::string refused;
    std::string bye;
    std::vector<std::string> notices;
    bool have_screen = false;
    bool closed = false;

  private:
    void apply(const std::string& in) {
        std::size_t at = 0;
        while (at < in.size()) {
            KitConsoleParser::Message m{};
            bool complete = false;
            at += parser_.take(reinterpret_cast<const uint8_t*>(in.data()) + at, in.size() - at, &m,
                               &complete);
            ASSERT_FALSE(parser_.broken());
            if (!complete)
                continue;
            const std::string text(reinterpret_cast<const char*>(m.payload), m.size);
            switch (m.type) {
            case KIT_CONSOLE_INFO: {
                KitConsoleInfo info;
                ASSERT_TRUE(kit_console_parse_info(m.payload, m.size, &info));
                info_caller = info.caller;
                break;
            }
            case KIT_CONSOLE_SCREEN:
                ASSERT_EQ(m.size, 4002u);
                for (int i = 0; i < 2000; ++i)
                    cells[i / 80][i % 80] =
                        ScreenModelCell{m.payload[2 + 2 * i], m.payload[3 + 2 * i]};
                have_screen = true;
                break;
            case KIT_CONSOLE_CELLS:
                ASSERT_GE(m.size, 4u);
                for (std::size_t i = 2, column = m.payload[1]; i + 1 < m.size; i += 2, ++column) {
                    ASSERT_LE(column, 80u);
                    cells[m.payload[0] - 1][column - 1] =
                        ScreenModelCell{m.payload[i], m.payload[i + 1]};
                }
                break;
            case KIT_CONSOLE_STATUS:
                status = text;
                break;
            case KIT_CONSOLE_NOTICE:
                notices.push_back(text);
                break;
            case KIT_CONSOLE_REFUSED:
                refused = text;
                break;
            case KIT_CONSOLE_BYE:
                bye = text;
                break;
            default:
                break;
            }
        }
    }

    int fd_ = -1;
    KitConsoleParser parser_{KIT_CONSOLE_MAX_FROM_DOOR};
};

class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        char pattern[] = "/tmp/trevallo-console-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        write("DOOR32.SYS", door32_sys(30));
    }
    void TearDown() override {
        std::error_code ignored;
        if (!HasFailure())
            fs::remove_all(dir_, ignored);
        else
            std::fprintf(stderr, "kept %s\n", dir_.c_str());
    }
    static std::string door32_sys(int minutes) {
        return "2\n" + std::to_string(DOOR_SOCKET_FD) + "\n38400\nTest BBS 1.0\n1\nRita Real\n" +
               "Rita\n100\n" + std::to_string(minutes) + "\n1\n" + std::to_string(NODE) + "\n";
    }
    void write(const std::string& name, const std::string& text) { write_text(dir_ / name, text); }
    std::string log() const { return read_text(dir_ / KIT_DEFAULT_LOG_NAME); }
    bool log_has(const std::string& text, int timeout_ms = 8'000) const {
        const int64_t until = now_ms() + timeout_ms;
        while (log().find(text) == std::string::npos) {
            if (now_ms() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Lets both ends take in what the door has sent so far.
    static void quiet(Door& door, Console& console) {
        door.wait_for("\x01never\x01", 300);
        console.until([] { return false; }, 300);
    }
    // The whole screen agrees with the caller's, cell for cell (characters and colours).
    static void same_screen(Door& door, const Console& console) {
        DecodedScreen caller(false);
        caller.feed(door.output());
        for (int line = 1; line <= 25; ++line)
            for (int column = 1; column <= 80; ++column) {
                const ScreenCell seen = caller.cell(line, column);
                const ScreenModelCell shown = console.cells[line - 1][column - 1];
                ASSERT_EQ(seen.ch, shown.ch) << line << "," << column << "\n"
                                             << caller.dump() << console.dump();
                if (seen.ch != ' ') {
                    ASSERT_EQ(seen.colour, shown.colour) << line << "," << column;
                }
            }
    }
    // Runs the door's own "--sysop" with args in the door's directory; its standard output.
    std::string sysop_command(const std::string& args) {
        const std::string command =
            "cd '" + dir_.string() + "' && '" TREVALLO_BINARY "' --sysop " + args + " 2>&1";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
                out += buffer;
            pclose(pipe);
        }
        return out;
    }

    fs::path dir_;
};

TEST_F(ConsoleTest, ConsoleShowsTheCallersCellsThenTheirChanges) {
    Door door(dir_);
    ASSERT_TRUE(door.wait_for("Press")) << door.output();
    Console console(dir_);
    ASSERT_TRUE(console.connected());
    console.hello();
    ASSERT_TRUE(console.until([&] { return console.have_screen && !console.status.empty(); }));
    EXPECT_EQ(console.info_caller, "Rita");
    // The personality's status line (the game's choice is RemoteAccess).
    EXPECT_NE(console.status.find("Rita"), std::string::npos) << console.status;
    EXPECT_NE(console.status.find("Time left:   30 min"), std::string::npos) << console.status;
    quiet(door, console);
    same_screen(door, console);

    door.send(" ");
    ASSERT_TRUE(door.wait_for("Enter Bet")) << door.output();
    ASSERT_TRUE(console.until([&] {
        for (int line = 1; line <= 25; ++line)
            if (console.row(line).find("Enter Bet") != std::string::npos)
                return true;
        return false;
    })) << console.dump();
    quiet(door, console);
    same_screen(door, console);

    // The node is listed, with its caller; a second console is refused and the first
    // stays.
    const std::string listing = sysop_command("");
    EXPECT_NE(listing.find("   3  Rita"), std::string::npos) << listing;
    EXPECT_NE(listing.find("(console attached)"), std::string::npos) << listing;
    Console second(dir_);
    second.hello();
    EXPECT_TRUE(second.until([&] { return !second.refused.empty(); })) << second.dump();
    EXPECT_EQ(second.refused, "Node 3 already has a sysop console attached.");
    EXPECT_EQ(sysop_command("3"), "trevallo: Node 3 already has a sysop console attached.\n");

    // The shell is not offered to a console.
    console.function(KIT_CONSOLE_SHELL);
    EXPECT_TRUE(console.until([&] { return !console.notices.empty(); }));
    EXPECT_EQ(console.notices[0], "The shell is only on the door's local console.");

    door.send("Q\r");
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_TRUE(console.until([&] { return !console.bye.empty(); }));
    EXPECT_EQ(console.bye, "The door on node 3 has ended (errorlevel 0).");
    EXPECT_FALSE(fs::exists(dir_ / kit_console_socket_path(NODE)));
    EXPECT_EQ(sysop_command(""), "No node is running the door in this directory.\n");
}

TEST_F(ConsoleTest, SocketIsForTheDoorsUserOnly) {
    Door door(dir_);
    ASSERT_TRUE(door.wait_for("Press")) << door.output();
    struct stat dir {};
    ASSERT_EQ(lstat((dir_ / kit_console_dir_name(geteuid())).c_str(), &dir), 0);
    EXPECT_TRUE(S_ISDIR(dir.st_mode));
    EXPECT_EQ(dir.st_mode & 0777, 0700u);
    struct stat sock {};
    ASSERT_EQ(lstat((dir_ / kit_console_socket_path(NODE)).c_str(), &sock), 0);
    EXPECT_TRUE(S_ISSOCK(sock.st_mode));
    EXPECT_EQ(sock.st_mode & 0077, 0u);
    door.send(" ");
    ASSERT_TRUE(door.wait_for("Enter Bet"));
    door.send("Q\r");
    EXPECT_EQ(door.wait_exit(), 0);
}

TEST_F(ConsoleTest, ChatReachesTheCallerAndTheGameComesBack) {
    // Inactivity would end the call during a chat of this length if it counted.
    write("trevallo.cfg", "InactivityTimeout 2\nChatSysopColour 11\nChatUserColour 13\n");
    Door door(dir_);
    ASSERT_TRUE(door.wait_for("Press")) << door.output();
    Console console(dir_);
    console.hello();
    ASSERT_TRUE(console.until([&] { return console.have_screen; }));
    console.function(KIT_CONSOLE_CHAT);
    ASSERT_TRUE(door.wait_for("ESC ends the chat")) << door.output();
    console.keys("Hello");
    ASSERT_TRUE(door.wait_for("o"));
    door.send("hi there");
    ASSERT_TRUE(console.shows(14, "hi there")) << console.dump();
    ASSERT_TRUE(console.shows(2, "Hello")) << console.dump();
    quiet(door, console);
    EXPECT_EQ(console.cells[1][0].colour, 11);
    EXPECT_EQ(console.cells[13][0].colour, 13);
    {
        DecodedScreen caller(false);
        caller.feed(door.output());
        EXPECT_EQ(caller.text(2, 1, 5), "Hello") << caller.dump();
        EXPECT_EQ(caller.cell(2, 1).colour, 11);
        EXPECT_EQ(caller.text(14, 1, 8), "hi there") << caller.dump();
        EXPECT_EQ(caller.cell(14, 1).colour, 13);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    console.keys("\x1b");
    ASSERT_TRUE(door.wait_for("Press")) << door.output();
    ASSERT_TRUE(console.until([&] {
        for (int line = 1; line <= 25; ++line)
            if (console.row(line).find("Press") != std::string::npos)
                return true;
        return false;
    })) << console.dump();
    // The game goes on after the chat: the caller's keys are the game's again.
    door.send(" ");
    ASSERT_TRUE(door.wait_for("Enter Bet")) << door.output();
    door.send("Q\r");
    EXPECT_EQ(door.wait_exit(), 0) << log();
}

// Nobody would be left to press ESC: the chat ends with the console that started it.
TEST_F(ConsoleTest, ChatEndsWhenTheConsoleGoes) {
    Door door(dir_);
    ASSERT_TRUE(door.wait_for("Press")) << door.output();
    {
        Console console(dir_);
        console.hello();
        ASSERT_TRUE(console.until([&] { return console.have_screen; }));
        console.function(KIT_CONSOLE_CHAT);
        ASSERT_TRUE(door.wait_for("ESC ends the chat")) << door.output();
    }
    ASSERT_TRUE(door.wait_for("Press")) << door.output();
    EXPECT_TRUE(log_has("Sysop console detached from node 3")) << log();
    door.send(" ");
    ASSERT_TRUE(door.wait_for("Enter Bet")) << door.output();
    door.send("Q\r");
    EXPECT_EQ(door.wait_exit(), 0) << log();
}

TEST_F(ConsoleTest, HangUpEndsWithTwoAndSavesTheRecord) {
    Door door(dir_);
    ASSERT_TRUE(door.wait_for("Press")) << door.output();
    Console console(dir_);
    console.hello();
    ASSERT_TRUE(console.until([&] { return console.have_screen; }));
    console.function(KIT_CONSOLE_HANGUP);
    EXPECT_EQ(door.wait_exit(), 2) << log();
    EXPECT_NE(read_text(dir_ / "players.dat").find("Rita"), std::string::npos);
    EXPECT_NE(log().find("Exit: the sysop hung up, errorlevel 2, hung up"), std::string::npos)
        << log();
    EXPECT_TRUE(console.until([&] { return !console.bye.empty(); }));
    // The sysop learns what became of the caller: on the caller's own connection the door
    // hangs up itself.
    EXPECT_EQ(console.bye, "The door on node 3 has ended (errorlevel 2): the door closed the "
                           "caller's connection.");
}

TEST_F(ConsoleTest, ReturnToTheBbsEndsWithFive) {
    Door door(dir_);
    ASSERT_TRUE(door.wait_for("Press")) << door.output();
    Console console(dir_);
    console.hello();
    ASSERT_TRUE(console.until([&] { return console.have_screen; }));
    console.function(KIT_CONSOLE_RETURN);
    EXPECT_EQ(door.wait_exit(), 5) << log();
    EXPECT_TRUE(console.until([&] { return !console.bye.empty(); }));
    EXPECT_NE(console.bye.find("the caller goes back to the BBS, still connected"),
              std::string::npos)
        << console.bye;
}

TEST_F(ConsoleTest, MoreTimeShowsInTheStatusLineAndIsWrittenBack) {
    Door door(dir_);
    ASSERT_TRUE(door.wait_for("Press")) << door.output();
    Console console(dir_);
    console.hello();
    ASSERT_TRUE(console.until([&] { return console.have_screen; }));
    console.function(KIT_CONSOLE_MORE_TIME);
    console.function(KIT_CONSOLE_MORE_TIME);
    console.function(KIT_CONSOLE_MORE_TIME);
    console.function(KIT_CONSOLE_LESS_TIME);
    EXPECT_TRUE(console.until([&] {
        return console.status.find("Time left:   32 min") != std::string::npos;
    })) << console.status;
    door.send(" ");
    ASSERT_TRUE(door.wait_for("Enter Bet"));
    door.send("Q\r");
    EXPECT_EQ(door.wait_exit(), 0);
    // 32 minutes less the second or so played, in whole minutes rounded down.
    const std::string drop = read_text(dir_ / "DOOR32.SYS");
    EXPECT_NE(drop.find("\n31\n"), std::string::npos) << drop;
}

// A console that stops reading while the caller's screens keep changing: it is cut off,
// and the caller plays on as if it had never been there.
TEST_F(ConsoleTest, ConsoleThatNeverReadsIsCutOff) {
    Door door(dir_);
    ASSERT_TRUE(door.wait_for("Press")) << door.output();
    Console console(dir_);
    console.hello();
    door.send(" ");
    ASSERT_TRUE(door.wait_for("Enter Bet"));
    bool cut = false;
    for (int round = 0; round < 60 && !cut; ++round) {
        // The instructions, two pages, and back to the board: whole screens each time.
        door.send("G\r");
        ASSERT_TRUE(door.wait_for("Press")) << round;
        door.send("\r");
        ASSERT_TRUE(door.wait_for("Press")) << round;
        door.send("\r");
        ASSERT_TRUE(door.wait_for("Enter Bet")) << round;
        cut =
            log().find("Sysop console on node 3 cut off: it stopped reading") != std::string::npos;
    }
    EXPECT_TRUE(cut) << log();
    door.send("Q\r");
    EXPECT_EQ(door.wait_exit(), 0) << log();
}

// Bytes no console would send: the door drops that connection, logs it, and the game is
// not touched; a proper console can attach afterwards.
TEST_F(ConsoleTest, BadInputLeavesTheDoorRunning) {
    Door door(dir_);
    ASSERT_TRUE(door.wait_for("Press")) << door.output();
    const std::string cases[] = {
        std::string("H\xff\xff", 3) + std::string(64, 'x'), // a length over the cap
        std::string("\x00\x00", 2),                         // a header cut short
        std::string("H\x00\x05\x01\x02", 5),                // a message cut short
        std::string("F\x00\x01H", 4),                       // a function before HELLO
        std::string("H\x00\x02\x09\x02", 5),                // a version this door does not speak
        std::string("\x80\x00\x00"
                    "Z\x00\x03"
                    "abcH\x00\x01\x01",
                    13),
    };
    for (const std::string& bytes : cases) {
        Console bad(dir_);
        ASSERT_TRUE(bad.connected());
        bad.raw(bytes);
        bad.until([] { return false; }, 100);
    }
    EXPECT_TRUE(log_has("sent a message too long")) << log();
    Console console(dir_);
    console.hello();
    ASSERT_TRUE(console.until([&] { return console.have_screen; })) << console.refused;
    // After HELLO, nonsense is skipped: unknown types, short functions, keys outside chat.
    console.raw(std::string("Q\x00\x02zz", 5));
    console.message(KIT_CONSOLE_FUNCTION, "");
    console.message(KIT_CONSOLE_FUNCTION, "HH");
    console.keys("Q\r");
    door.send(" ");
    ASSERT_TRUE(door.wait_for("Enter Bet")) << door.output();
    door.send("Q\r");
    EXPECT_EQ(door.wait_exit(), 0) << log();
}

// A process of another user that reaches the socket (here because the test, as root,
// opens the directory and the socket to everyone) is refused by its peer credentials.
TEST_F(ConsoleTest, ConsoleOfAnotherUserIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a console as another user";
    Door door(dir_);
    ASSERT_TRUE(door.wait_for("Press")) << door.output();
    fs::permissions(dir_, fs::perms::all);
    fs::permissions(dir_ / kit_console_dir_name(geteuid()), fs::perms::all);
    fs::permissions(dir_ / kit_console_socket_path(NODE), fs::perms::all);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipe_fds[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        Console other(dir_, 0);
        if (!other.connected())
            _exit(4);
        other.hello();
        other.until([&] { return !other.refused.empty(); });
        if (::write(pipe_fds[1], other.refused.data(), other.refused.size()) < 0)
            _exit(5);
        _exit(0);
    }
    close(pipe_fds[1]);
    std::string refused;
    while (drain(pipe_fds[0], refused, 8'000) && refused.size() < 200) {
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(refused, "Only the door's own user or root may attach.");
    EXPECT_TRUE(log_has("Sysop console of user 65534 refused on node 3")) << log();
    // The door's own user still attaches.
    Console console(dir_);
    console.hello();
    EXPECT_TRUE(console.until([&] { return console.have_screen; }));
    door.send(" ");
    ASSERT_TRUE(door.wait_for("Enter Bet"));
    door.send("Q\r");
    EXPECT_EQ(door.wait_exit(), 0);
}

// Another user of the data directory's group (a node of another BBS user's, say) who
// renames the door's socket directory away and listens in its place is refused by the
// sysop's console before it shows a byte; the door sees its directory replaced, says so,
// moves the stranger's aside and listens again, so its own console still reaches it.
TEST_F(ConsoleTest, ImpostorsDirectoryIsRefusedAndTheDoorsConsoleStillWorks) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user of the data directory's group";
    constexpr gid_t GROUP = 4242;
    constexpr uid_t IMPOSTOR = 4243;
    ASSERT_EQ(chown(dir_.c_str(), 0, GROUP), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 02770), 0);
    const std::string mine = kit_console_dir_name(geteuid());
    const std::string socket_path = (dir_ / kit_console_socket_path(NODE)).string();
    // The impostor, at each byte from the test: whatever is under the door's name goes
    // away, and a directory of the impostor's with a listening socket takes its place.
    // Close-on-exec: a door started later must not hold the impostor's pipes open, or the
    // impostor never sees the end of its orders.
    int go[2], ready[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(go[1]);
        close(ready[0]);
        const gid_t groups[] = {GROUP};
        if (setgroups(1, groups) != 0 || setgid(GROUP) != 0 || setuid(IMPOSTOR) != 0)
            _exit(3);
        char byte;
        for (int round = 0; ::read(go[0], &byte, 1) == 1; ++round) {
            (void)rename((dir_ / mine).c_str(),
                         (dir_ / ("stolen" + std::to_string(round))).c_str());
            if (mkdir((dir_ / mine).c_str(), 0700) != 0)
                _exit(4);
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                listen(fd, 4) != 0 || ::write(ready[1], "r", 1) != 1)
                _exit(5);
        }
        _exit(0);
    }
    close(go[0]);
    close(ready[1]);
    auto impostor_takes_over = [&] {
        char byte = 0;
        return ::write(go[1], "g", 1) == 1 && ::read(ready[0], &byte, 1) == 1;
    };

    // Made before the first door runs: the sysop's console will not speak to it.
    if (!impostor_takes_over()) {
        int status = 0;
        waitpid(child, &status, 0);
        FAIL() << "the impostor could not set up: " << status;
    }
    const std::string attached = sysop_command("3");
    EXPECT_NE(attached.find("belongs to user 4243"), std::string::npos) << attached;
    EXPECT_NE(attached.find("refused"), std::string::npos) << attached;
    EXPECT_NE(sysop_command("").find("refused"), std::string::npos);

    // The door moves it aside and listens in a directory of its own.
    Door door(dir_);
    ASSERT_TRUE(door.wait_for("Press")) << door.output();
    EXPECT_TRUE(log_has("moved aside to " + mine + ".not-the-doors.")) << log();
    {
        Console console(dir_);
        console.hello();
        EXPECT_TRUE(console.until([&] { return console.have_screen; }));
    }

    // Renamed away under the running door: said in the log, and the door listens again.
    ASSERT_TRUE(impostor_takes_over());
    EXPECT_TRUE(log_has("the directory of " + kit_console_socket_path(NODE) + " was replaced"))
        << log();
    EXPECT_TRUE(log_has("belongs to user 4243, not to user 0; moved aside")) << log();
    // That line is there from the first move too: a console that connects before the door
    // has moved this one aside reaches the impostor's socket. The door's second listening
    // line says it listens again.
    const std::string listening = "on " + kit_console_socket_path(NODE) + "\n";
    auto listened = [&] {
        const std::string text = log();
        int count = 0;
        for (std::size_t at = text.find(listening); at != std::string::npos;
             at = text.find(listening, at + 1))
            ++count;
        return count;
    };
    for (const int64_t until = now_ms() + 8'000; listened() < 2 && now_ms() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(listened(), 2) << log();
    {
        Console console(dir_);
        console.hello();
        EXPECT_TRUE(console.until([&] { return console.have_screen; }));
    }
    close(go[1]);
    close(ready[0]);
    waitpid(child, nullptr, 0);
    struct stat st {};
    ASSERT_EQ(lstat((dir_ / mine).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    door.send(" ");
    ASSERT_TRUE(door.wait_for("Enter Bet"));
    door.send("Q\r");
    EXPECT_EQ(door.wait_exit(), 0);
}

// `trevallo --sysop` as another user, who may not look at this door: told whose doors run
// here, with errorlevel 1, not a plain "no node" that reads as all being well.
TEST_F(ConsoleTest, SysopCommandOfAnotherUserSaysItMayNotLook) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the command as another user";
    if (std::system("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "setpriv is not installed";
    if (!runnable_as(65534, TREVALLO_BINARY))
        GTEST_SKIP() << "another user cannot reach " << TREVALLO_BINARY;
    Door door(dir_);
    ASSERT_TRUE(door.wait_for("Press")) << door.output();
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    for (const char* args : {"", "3"}) {
        SCOPED_TRACE(args);
        const std::string command = "cd '" + dir_.string() +
                                    "' && setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                                    TREVALLO_BINARY "' --sysop " + args + " 2>&1; echo \"rc=$?\"";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
                out += buffer;
            pclose(pipe);
        }
        EXPECT_NE(
            out.find(
                "trevallo: doors of user 0 keep their consoles in trevallo-console-0: run --sysop "
                "as that user."),
            std::string::npos)
            << out;
        EXPECT_NE(out.find("rc=1"), std::string::npos) << out;
    }
    door.send(" ");
    ASSERT_TRUE(door.wait_for("Enter Bet"));
    door.send("Q\r");
    EXPECT_EQ(door.wait_exit(), 0);
}

// A socket left by a door that was killed is replaced; anything else at the path is left
// alone, and the door plays without a console.
TEST_F(ConsoleTest, StaleSocketIsReplacedAndOtherFilesLeftAlone) {
    fs::create_directory(dir_ / kit_console_dir_name(geteuid()));
    fs::permissions(dir_ / kit_console_dir_name(geteuid()), fs::perms::owner_all);
    const fs::path path = dir_ / kit_console_socket_path(NODE);
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd); // bound, never listened: nobody answers, as after a killed door
    }
    {
        Door door(dir_);
        ASSERT_TRUE(door.wait_for("Press")) << door.output();
        Console console(dir_);
        console.hello();
        EXPECT_TRUE(console.until([&] { return console.have_screen; }));
        door.send(" ");
        ASSERT_TRUE(door.wait_for("Enter Bet"));
        door.send("Q\r");
        EXPECT_EQ(door.wait_exit(), 0);
    }
    write_text(path, "not a socket");
    {
        Door door(dir_);
        ASSERT_TRUE(door.wait_for("Press")) << door.output();
        EXPECT_TRUE(log_has("is not a socket of the door's user, left alone")) << log();
        door.send(" ");
        ASSERT_TRUE(door.wait_for("Enter Bet"));
        door.send("Q\r");
        EXPECT_EQ(door.wait_exit(), 0);
    }
    EXPECT_EQ(read_text(path), "not a socket");
    fs::remove(path);
    fs::create_symlink(dir_ / "elsewhere.sock", path);
    {
        Door door(dir_);
        ASSERT_TRUE(door.wait_for("Press")) << door.output();
        door.send(" ");
        ASSERT_TRUE(door.wait_for("Enter Bet"));
        door.send("Q\r");
        EXPECT_EQ(door.wait_exit(), 0);
    }
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere.sock"));
}

// The door's own console on a terminal: the caller's screen as UTF-8 glyphs, the status
// line on line 26, and Alt-D to detach with the terminal put back.
TEST_F(ConsoleTest, SysopCommandAttachesOnATerminalAndDetaches) {
    Door door(dir_);
    ASSERT_TRUE(door.wait_for("Press")) << door.output();
    winsize size{};
    size.ws_row = 26;
    size.ws_col = 80;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir_.c_str()) != 0)
            _exit(126);
        execl(TREVALLO_BINARY, TREVALLO_BINARY, "--sysop", "3", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string out;
    auto wait_out = [&](const std::string& text) {
        const int64_t until = now_ms() + 8'000;
        while (out.find(text) == std::string::npos && now_ms() < until)
            if (!drain(master, out, 50))
                break;
        return out.find(text) != std::string::npos;
    };
    // The console's keys first, on the status line's place, until the sysop types.
    EXPECT_TRUE(wait_out("Alt-D detach")) << out;
    EXPECT_TRUE(wait_out("Press")) << out;
    // Code page 437's drawing characters reach the sysop's terminal as UTF-8, and no byte
    // of the caller's CP437 stream comes through raw.
    EXPECT_NE(out.find("\xe2\x96"), std::string::npos) << out;
    EXPECT_TRUE(valid_utf8(out));
    EXPECT_TRUE(log_has("Sysop console attached to node 3")) << log();
    // Up: one minute more, from the console's keyboard.
    ASSERT_EQ(::write(master, "\x1b[A", 3), 3);
    EXPECT_TRUE(wait_out("Time left:   31 min")) << out;
    ASSERT_EQ(::write(master,
                      "\x1b"
                      "d",
                      2),
              2);
    EXPECT_TRUE(wait_out("Detached from node 3.")) << out;
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Colours reset and the cursor shown again before the terminal went back.
    EXPECT_NE(out.find("\x1b[0m"), std::string::npos);
    EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
    close(master);
    EXPECT_TRUE(log_has("Sysop console detached from node 3")) << log();
    door.send(" ");
    ASSERT_TRUE(door.wait_for("Enter Bet"));
    door.send("Q\r");
    EXPECT_EQ(door.wait_exit(), 0);
}

} // namespace
