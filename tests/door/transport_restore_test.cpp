// The terminal put back on the ways out that skip the transport's own restore: exit()
// from anywhere and a crash. Each runs in a child process on a pseudo-terminal whose
// settings the parent reads afterwards.
#include "line_fixture.h"
#include "transports.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

enum class Way { exit_call, segfault, abort_call };

// Opens a line on the pty in a child, then leaves by the given way without restore().
int run_child(Pty& pty, bool console, Way way) {
    const pid_t child = fork();
    if (child == 0) {
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        KitTransport* line = console ? kit_open_console_fds(pty.slave, pty.slave, nullptr)
                                     : kit_open_stdio_fds(pty.slave, pty.slave, nullptr);
        if (line == nullptr)
            _exit(90);
        const termios now = pty.settings();
        if (now.c_lflag & ECHO)
            _exit(91);
        switch (way) {
        case Way::exit_call:
            std::exit(3);
        case Way::segfault:
            raise(SIGSEGV);
            break;
        case Way::abort_call:
            std::abort();
        }
        _exit(92);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(TerminalRestore, EveryWayOutPutsTheTerminalBack) {
    const struct {
        bool console;
        Way way;
        int signal; // 0: exits with 3
    } cases[] = {
        {false, Way::exit_call, 0},        {false, Way::segfault, SIGSEGV},
        {false, Way::abort_call, SIGABRT}, {true, Way::exit_call, 0},
        {true, Way::segfault, SIGSEGV},
    };
    for (const auto& c : cases) {
        Pty pty;
        const termios cooked = pty.settings();
        const int status = run_child(pty, c.console, c.way);
        if (c.signal == 0) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 3);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << "the crash still ends the process: " << status;
            EXPECT_EQ(WTERMSIG(status), c.signal);
        }
        EXPECT_TRUE(same_termios(pty.settings(), cooked))
            << "console " << c.console << " way " << int(c.way);
        const std::string shown = drain(pty.master);
        if (c.console) {
            EXPECT_NE(shown.find("\x1b[0m"), std::string::npos);
            EXPECT_NE(shown.find("\x1b[?25h"), std::string::npos);
        }
    }
}

} // namespace
