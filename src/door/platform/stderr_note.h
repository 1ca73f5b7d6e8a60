// Messages for the sysop on standard error, never onto the caller's line.
#pragma once

// True when standard error is (or may be) the caller's line: the same file as standard
// input, output or the caller's socket, or the controlling terminal of a remote call.
bool kit_stderr_is_caller_line();
// A message for the sysop on standard error, with control bytes shown as '?', and only
// when standard error is not the caller's line. One line; the newline is added.
void kit_stderr_note(const char* text);
