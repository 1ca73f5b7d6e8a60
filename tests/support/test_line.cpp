/*
 * Puts the session's own clock and line into the kit before the terminal starts, so start-up
 * output lands in memory.
 */
#include "test_line.h"
#include "exits.h"

#include <cstring>

namespace {
void throw_exit(int errorlevel) {
    throw KitExit(errorlevel);
}
} // namespace

TestSession::TestSession(bool avatar) {
    kit_set_clock(&clock);
    kit_set_transport(&line);
    kit_terminate = throw_exit;
    kit_session_reset();
    od_control.user_ansi = !avatar;
    od_control.user_avatar = avatar;
    od_control.od_full_colour = true;
    od_control.od_full_put = true;
    kit_terminal_start();
}

TestSession::~TestSession() {
    // Flush first, while the line is still attached.
    kit_flush();
    kit_set_transport(nullptr);
    kit_set_clock(nullptr);
}
