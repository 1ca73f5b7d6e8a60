// Putting the terminal back on every way out. The settings the door found are kept in
// static storage, so that the exit handler and the crash signal handlers can put them
// back with nothing but tcsetattr, fcntl and write.
#pragma once

#include <termios.h>

// Remembers fd's terminal settings (when it is a terminal) and its file status flags,
// before the door changes either. Saving an fd that is already saved returns its slot.
// Returns the slot, or -1 when the table is full.
int kit_restore_save(int fd);
// The terminal settings saved in slot, or nullptr when its fd is no terminal.
const termios* kit_restore_saved_termios(int slot);
// What to write to out_fd before putting the settings back on an abnormal way out (the
// console's colour reset, cursor shown). At most 63 bytes; longer is cut.
void kit_restore_set_farewell(int slot, int out_fd, const char* text);
// Puts slot's settings and flags back but keeps them saved (a shell is about to run).
// Writes the farewell when asked to.
void kit_restore_apply(int slot, bool farewell);
// Puts slot's settings and flags back, without farewell, and forgets them. Idempotent.
void kit_restore_release(int slot);
// Every slot still saved: farewell, settings, flags. Async-signal-safe; idempotent.
void kit_restore_all();
// Once per process: SIGPIPE ignored (a write to a line that has gone must fail, not kill
// the door), kit_restore_all at exit, and handlers for the crash signals that restore
// the terminal and then let the signal take its default course.
void kit_line_guard_install();
