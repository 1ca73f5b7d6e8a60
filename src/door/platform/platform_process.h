// The door's own process on the operating system: its name, the descriptors it starts
// with, and the sysop's shell. src/door/platform/posix and src/door/platform/win32 each
// implement them for their system.
#pragma once

// The program's short name, for the lines it writes on standard error ("trevallo").
const char* kit_program_name();

// Runs shell for the sysop on the door's own terminal and waits until it ends, with the
// door ignoring ^C and ^\ meanwhile (they are for the shell's commands). False when no
// process could be started.
bool kit_run_shell(const char* shell);

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is closed, so
// that no file the door opens later takes one of their places.
void kit_ensure_std_fds();
// Marks every descriptor above standard error close-on-exec, so that the BBS's
// descriptors the door inherited reach nothing it starts (the sysop's shell).
void kit_keep_inherited_fds();
