// One line in the kit's log from a signal handler, when nothing but async-signal-safe
// calls may be made: no allocation, no stdio, no localtime. The log tells this part
// which descriptor it has open, and the local time's offset from UTC then.
#pragma once

// The log's descriptor, or -1 when none is open, and the node its lines carry. Called by
// the log when it opens or closes its file.
void kit_log_signal_safe_target(int fd, int node);
// Appends "YYYY-MM-DD HH:MM:SS [node N] text" and a newline in one write.
// Async-signal-safe.
void kit_log_signal_safe(const char* text);
