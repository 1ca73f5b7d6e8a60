// The log's line from a crash handler. The Windows door has no signal handlers that log
// (its console events end the call through the ordinary exit, which logs as usual), so
// the log's descriptor is only remembered.
#include "log_signal_safe.h"

namespace {
int log_fd = -1;
int log_node = 0;
} // namespace

void kit_log_signal_safe_target(int fd, int node) {
    log_fd = fd;
    log_node = node;
}

void kit_log_signal_safe(const char*) {
    (void)log_fd;
    (void)log_node;
}
