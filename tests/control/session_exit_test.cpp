// The way out: the before-exit hook once, also when an internal failure starts a second
// exit inside it; the errorlevel; the log; hanging up only when asked; and the exits the
// kit starts itself on a dropped line and on signals.
#include "life_fixture.h"
#include "utils.h"
#include "exits.h"
#include "log.h"
#include "signals.h"

#include <algorithm>
#include <csignal>

using namespace life;

namespace {

int hook_runs = 0;
const char* hook_failure = nullptr; // when set, the hook fails as a save at exit would

void counting_hook() {
    ++hook_runs;
    if (hook_failure != nullptr)
        abort_program(hook_failure);
}

class ExitTest : public LifeTest {
  protected:
    void SetUp() override {
        LifeTest::SetUp();
        hook_runs = 0;
        hook_failure = nullptr;
        od_control.od_before_exit = counting_hook;
    }

    long count_lines_starting(const std::string& start) {
        const auto lines = dir->log_lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }
};

TEST_F(ExitTest, HookRunsOnceAndTheErrorlevelComesBack) {
    for (int level : {0, 1, 5}) {
        kit_session_reset();
        hook_runs = 0;
        EXPECT_EQ(exit_level([&] { od_exit(level, false); }), level);
        EXPECT_EQ(hook_runs, 1);
    }
    const auto lines = dir->log_lines();
    ASSERT_EQ(lines.size(), 3u) << dir->log();
    EXPECT_EQ(lines[0], "Exit: the door ended, errorlevel 0");
    EXPECT_EQ(lines[1], "Exit: the door ended after an error, errorlevel 1");
    EXPECT_FALSE(line().hung_up);
}

TEST_F(ExitTest, LogHeaderNamesTheProgramAndItsVersionOnTheFirstLine) {
    std::strcpy(od_control.od_prog_name, "Quintrel .002 Beta");
    std::strcpy(od_control.od_prog_version, "trevallo 0.0.4");
    exit_level([] { od_exit(0, false); });
    // The first line of a new log is the header: no empty line before it.
    EXPECT_EQ(
        dir->log().rfind(
            "---------- 2026-12-22 10:30:00 [node 0] Quintrel .002 Beta (trevallo 0.0.4)\n", 0),
        0u)
        << dir->log();
}

TEST_F(ExitTest, InternalFailureLogsOneLineRunsTheHookAndEndsWithOne) {
    EXPECT_EQ(exit_level([] { abort_program("get_card_xy() : encountered bad position"); }), 1);
    EXPECT_EQ(hook_runs, 1);
    const auto lines = dir->log_lines();
    ASSERT_EQ(lines.size(), 2u) << dir->log();
    EXPECT_EQ(lines[0], "get_card_xy() : encountered bad position");
    EXPECT_EQ(lines[1], "Exit: the door ended after an error, errorlevel 1");
}

TEST_F(ExitTest, FailureInsideTheHookDoesNotRunItAgain) {
    hook_failure = "save_player_info() : can't open data file\n";
    // The caller quit (0); saving fails inside the hook: the door ends with 1, once.
    EXPECT_EQ(exit_level([] { od_exit(0, false); }), 1);
    EXPECT_EQ(hook_runs, 1);
    const auto lines = dir->log_lines();
    ASSERT_EQ(lines.size(), 2u) << dir->log();
    // The message's newline does not make a second, empty line.
    EXPECT_EQ(lines[0], "save_player_info() : can't open data file");
    EXPECT_EQ(count_lines_starting("Exit:"), 1);
    EXPECT_NE(lines[1].find("errorlevel 1"), std::string::npos);
}

TEST_F(ExitTest, ControlBytesInALogLineCannotSplitIt) {
    od_log_write("one\ntwo\r\x1b[2J three");
    // C1 controls, raw (an 8-bit terminal's CSI) and in their UTF-8 form, from a name.
    od_log_write("Jo\x9b"
                 "2J \xc2\x9d"
                 "0;x\x07 Zo\xe9");
    const auto lines = dir->log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "one two  [2J three");
    EXPECT_EQ(lines[1], "Jo 2J \xc2 0;x  Zo\xe9");
}

TEST_F(ExitTest, DisableLoggingWritesNoLog) {
    kit_settings.disable_logging = true;
    exit_level([] { abort_program("swap_card(): received bad index"); });
    EXPECT_FALSE(dir->has(KIT_DEFAULT_LOG_NAME));
}

TEST_F(ExitTest, LogFileNameChoosesTheFile) {
    kit_settings.log_file_name = "node1.log";
    kit_log_close();
    od_log_write("hello");
    EXPECT_NE(dir->read("node1.log").find("] hello\n"), std::string::npos);
    EXPECT_FALSE(dir->has(KIT_DEFAULT_LOG_NAME));
}

TEST_F(ExitTest, LinesBeforeTheConfigurationIsReadWaitForIt) {
    kit_log_hold();
    od_log_write("early");
    EXPECT_FALSE(dir->has(KIT_DEFAULT_LOG_NAME));
    kit_settings.log_file_name = "chosen.log";
    kit_log_release();
    EXPECT_NE(dir->read("chosen.log").find("] early\n"), std::string::npos);
}

// The kit's own exits on a line or a process that has gone.
struct KitEnding {
    const char* name;
    void (*cause)(MemoryTransport& line);
    const char* reason;
};

const KitEnding endings[] = {
    {"line dropped", [](MemoryTransport& l) { l.connected = false; }, "Exit: carrier lost,"},
    {"SIGHUP", [](MemoryTransport&) { raise(SIGHUP); }, "Exit: carrier lost (hang-up signal),"},
    {"SIGTERM", [](MemoryTransport&) { raise(SIGTERM); }, "Exit: terminated by a signal,"},
    {"SIGINT", [](MemoryTransport&) { raise(SIGINT); }, "Exit: terminated by a signal,"},
};

TEST_F(ExitTest, LineLossAndSignalsEndWithOne) {
    for (const KitEnding& ending : endings) {
        SCOPED_TRACE(ending.name);
        kit_session_reset();
        hook_runs = 0;
        line().connected = true;
        kit_set_transport(&line());
        line().type("x");
        kit_signals_install();
        ending.cause(line());
        // A signal only raises a flag: nothing happens until the door next waits.
        EXPECT_EQ(hook_runs, 0);
        EXPECT_EQ(exit_level([] {
                      for (;;)
                          od_get_key(true);
                  }),
                  1);
        EXPECT_EQ(hook_runs, 1);
        const auto lines = dir->log_lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind(ending.reason, 0), 0u) << lines.back();
    }
}

TEST_F(ExitTest, ExitHookOutputStillGoesOutOnALiveLine) {
    od_control.od_before_exit = [] { od_printf("Bye"); };
    exit_level([] { od_exit(0, false); });
    EXPECT_NE(line().sent.find("Bye"), std::string::npos);
}

TEST_F(ExitTest, HangsUpOnlyWhenAsked) {
    exit_level([] { od_exit(0, true); });
    EXPECT_TRUE(line().hung_up);
    EXPECT_NE(dir->log().find("errorlevel 0, hung up"), std::string::npos);
}

} // namespace
