// The built door against what a hostile or careless night brings: a caller who floods
// the line, every signal that can end a process, FIFOs and directories where its files
// belong, and escape sequences in its configuration and environment. Each run is a
// process of its own, as a BBS starts it.
#include "door_process.h"

#include <gtest/gtest.h>

using namespace door_process;
using life::door_sys;
using life::read_text;
using life::write_text;

namespace {

class HostileDoor : public ::testing::Test {
  protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        char pattern[] = "/tmp/trevallo-hostile-XXXXXX";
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
    void write(const std::string& name, const std::string& text) { write_text(dir_ / name, text); }
    void fifo(const std::string& name) { ASSERT_EQ(mkfifo((dir_ / name).c_str(), 0644), 0); }
    std::string log() const { return read_text(dir_ / "trevallo.log"); }
    void remote_caller() { write("DOOR.SYS", door_sys("Frank Boyd", 30, "GR")); }
    std::unique_ptr<Door> start(Options options = {}) {
        return std::make_unique<Door>(dir_, options);
    }
    bool has(const std::string& name) const { return fs::exists(dir_ / name); }
    static Options with_args(std::vector<std::string> args) {
        Options options;
        options.args = std::move(args);
        return options;
    }
    static Options with_stderr_file(const std::string& name) {
        Options options;
        options.stderr_file = name;
        return options;
    }

    fs::path dir_;
};

// ---------------------------------------------------------------- a flood of keys

// AddressSanitizer keeps freed memory in quarantine, so that resident memory says nothing
// about the door's own buffers there: its build floods less, for crashes only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

enum class Line { stdio, socket, local };

class Flood : public HostileDoor, public ::testing::WithParamInterface<Line> {};

TEST_P(Flood, ResidentMemoryStaysFlat) {
    Options options;
    if (GetParam() == Line::socket) {
        options.socket = true;
        write("DOOR32.SYS", door32_sys(30));
    } else if (GetParam() == Line::local) {
        options.args = {"-L"};
    } else {
        remote_caller();
    }
    auto door = start(options);
    if (GetParam() == Line::local) {
        ASSERT_TRUE(door->wait_for("Please enter name : ")) << door->output();
        door->send("Tester\r");
    }
    ASSERT_TRUE(door->wait_for("Press")) << door->output();
    door->send(" ");
    ASSERT_TRUE(door->wait_for("Enter Bet")) << door->output();
    const long idle_kb = door->resident_kb();
    ASSERT_GT(idle_kb, 0);
    // Changing the card again and again: each time after the first is refused with a
    // message and a pause, and the door takes in what comes while it pauses, far faster
    // than the game reads it.
    const std::size_t flood_mb = SANITIZED ? 4 : 24;
    ASSERT_TRUE(door->flood(flood_mb << 20, "C\r")) << "the door stopped reading";
    const long flooded_kb = door->resident_kb();
    if (!SANITIZED) {
        EXPECT_LE(flooded_kb - idle_kb, 1024) << "idle " << idle_kb << " kB, after " << flood_mb
                                              << " MB of keys " << flooded_kb << " kB";
    }
    std::printf("resident memory: idle %ld kB, after the flood %ld kB\n", idle_kb, flooded_kb);
    door->signal(SIGTERM);
    EXPECT_EQ(door->wait_exit(), 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, Flood, ::testing::Values(Line::stdio, Line::socket, Line::local),
                         [](const ::testing::TestParamInfo<Line>& info) {
                             return std::string(info.param == Line::stdio    ? "stdio"
                                                : info.param == Line::socket ? "socket"
                                                                             : "local");
                         });

// ---------------------------------------------------------------- signals

struct SignalCase {
    const char* name;
    int number;
    bool handled; // ends the call with the records saved; else the door dies of it
};

// Every signal whose default action ends the process (SIGPIPE is ignored: a write to a
// line that has gone fails instead). The real-time signals' numbers are known at run
// time only: SIGRTMIN and SIGRTMAX stand for them all.
const SignalCase SIGNALS[] = {
    {"SIGHUP", SIGHUP, true},       {"SIGINT", SIGINT, true},    {"SIGQUIT", SIGQUIT, true},
    {"SIGTERM", SIGTERM, true},     {"SIGUSR1", SIGUSR1, true},  {"SIGUSR2", SIGUSR2, true},
    {"SIGALRM", SIGALRM, true},     {"SIGXCPU", SIGXCPU, true},  {"SIGXFSZ", SIGXFSZ, true},
    {"SIGVTALRM", SIGVTALRM, true}, {"SIGPROF", SIGPROF, true},  {"SIGPWR", SIGPWR, true},
    {"SIGSTKFLT", SIGSTKFLT, true}, {"SIGIO", SIGIO, true},      {"SIGRTMIN", 0, true},
    {"SIGRTMAX", -1, true},         {"SIGSEGV", SIGSEGV, false}, {"SIGBUS", SIGBUS, false},
    {"SIGFPE", SIGFPE, false},      {"SIGILL", SIGILL, false},   {"SIGABRT", SIGABRT, false},
    {"SIGSYS", SIGSYS, false},      {"SIGTRAP", SIGTRAP, false},
};

class Signal : public HostileDoor, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(Signal, TerminalPutBackAndALogLine) {
    const SignalCase& c = GetParam();
    const int number = c.number == 0 ? SIGRTMIN : c.number == -1 ? SIGRTMAX : c.number;
    remote_caller();
    auto door = start();
    ASSERT_TRUE(door->wait_for("Press")) << door->output();
    ASSERT_FALSE(door->settings_now().c_lflag & ECHO) << "the door should be in raw mode";
    door->signal(number);
    const int ended = door->wait_exit(5'000);
    EXPECT_TRUE(same_termios(door->settings_now(), door->settings_before()))
        << c.name << " left the terminal changed";
    const std::string text = log();
    if (c.handled) {
        EXPECT_EQ(ended, 1) << c.name;
        EXPECT_NE(text.find("Exit: " + std::string(number == SIGHUP ? "carrier lost"
                                                                    : "terminated by a signal")),
                  std::string::npos)
            << text;
        const std::string name = number == SIGRTMIN ? "SIGRTMIN+0"
                                 : number == SIGRTMAX
                                     ? "SIGRTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN)
                                     : c.name;
        EXPECT_NE(text.find("signal " + name), std::string::npos) << text;
        EXPECT_TRUE(has("players.dat")) << "the caller's record is saved";
    } else {
        EXPECT_EQ(ended, 128 + number) << c.name << ": the signal takes its default course";
        // The handler's own line carries the node, as every line of the shared log does.
        EXPECT_NE(text.find(" [node 2] The door crashed: " + std::string(c.name)),
                  std::string::npos)
            << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Each, Signal, ::testing::ValuesIn(SIGNALS),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- files that are no files

enum class Odd { fifo, directory };

class OddFile : public HostileDoor, public ::testing::WithParamInterface<Odd> {
  protected:
    void make(const std::string& name) {
        if (GetParam() == Odd::fifo)
            fifo(name);
        else
            fs::create_directory(dir_ / name);
    }
};

TEST_P(OddFile, AsTheConfigurationFileIsRefusedAndTheDoorGoesOn) {
    make("odd.cfg");
    remote_caller();
    auto door = start(with_args({"-Codd.cfg"}));
    ASSERT_TRUE(door->wait_for("Press")) << door->output();
    door->signal(SIGTERM);
    EXPECT_EQ(door->wait_exit(3'000), 1);
    EXPECT_NE(log().find("configuration file odd.cfg: not a regular file"), std::string::npos)
        << log();
}

TEST_P(OddFile, AsTheLogIsRefusedWithAWordOnStandardError) {
    make("odd.log");
    write("trevallo.cfg", "LogFileName odd.log\n");
    remote_caller();
    auto door = start(with_stderr_file("stderr.txt"));
    ASSERT_TRUE(door->wait_for("Press")) << door->output();
    door->signal(SIGTERM);
    EXPECT_EQ(door->wait_exit(3'000), 1);
    EXPECT_NE(
        read_text(dir_ / "stderr.txt").find("Cannot open the log file odd.log: not a regular file"),
        std::string::npos)
        << read_text(dir_ / "stderr.txt");
}

TEST_P(OddFile, AsTheDropFileEndsTheDoorAtOnce) {
    make("DOOR.SYS");
    auto door = start();
    EXPECT_EQ(door->wait_exit(3'000), 1);
    EXPECT_NE(log().find("DOOR.SYS: not a regular file"), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(Kinds, OddFile, ::testing::Values(Odd::fifo, Odd::directory),
                         [](const ::testing::TestParamInfo<Odd>& info) {
                             return std::string(info.param == Odd::fifo ? "fifo" : "directory");
                         });

// ---------------------------------------------------------------- escapes in what the door reads

TEST_F(HostileDoor, EscapesInTheConfigurationAndEnvironmentNeverReachTheCaller) {
    // ENiGMA's way: standard input, output and error are all the caller's pty. The log
    // cannot be opened in a DoorDir that does not exist, and says so nowhere the caller
    // sees; the seed is not a number and is ignored.
    write("trevallo.cfg", "DoorDir AB\x1b[6nCD\nSystemName Evil\x1b[2J BBS\n");
    remote_caller();
    Options options;
    options.env = {{"TREVALLO_SEED", "7\x1b[6n"}};
    auto door = start(options);
    ASSERT_TRUE(door->wait_for("Press")) << door->output();
    door->signal(SIGTERM);
    EXPECT_EQ(door->wait_exit(3'000), 1);
    EXPECT_EQ(door->output().find("\x1b[6n"), std::string::npos) << door->output();
    EXPECT_EQ(door->output().find("\x1b[2J BBS"), std::string::npos);
    EXPECT_EQ(door->output().find("Cannot open the log file"), std::string::npos);
}

TEST_F(HostileDoor, StartUpMessagesOnAStandardErrorOfItsOwnHaveNoControlBytes) {
    // Synchronet's way: standard error is a pipe the BBS logs.
    write("trevallo.cfg", "DoorDir AB\x1b[6nCD\n");
    auto door = start(with_stderr_file("stderr.txt"));
    EXPECT_EQ(door->wait_exit(3'000), 1) << "no drop file";
    const std::string err = read_text(dir_ / "stderr.txt");
    EXPECT_NE(err.find("Cannot open the log file AB?[6nCD/trevallo.log"), std::string::npos) << err;
    EXPECT_NE(err.find("No usable drop file"), std::string::npos) << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
    EXPECT_EQ(door->output().find("Cannot open"), std::string::npos) << door->output();
}

} // namespace
