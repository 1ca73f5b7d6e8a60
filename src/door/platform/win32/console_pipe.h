// Where the sysop's console meets the door on Windows: a named pipe per node,
//   \\.\pipe\trevallo-console-<user's SID>-<data directory's key>-node<N>
// named for the door's user and for its data directory (the key is a hash of the
// directory's final path, so that two installations on one machine never meet), and
// open to that user only. Pipe names are the machine's, not a folder's: any local user
// may make one under any name first. So the door makes its pipe as the name's first
// instance or not at all, and the sysop's side talks to a pipe only once the pipe is
// owned by this user and, where Windows names the process serving it, that process runs
// as this user too.
#pragma once

#include "win32.h"

#include <string>
#include <vector>

// The prefix of every pipe of this user's doors of this data directory, up to the node
// number: "\\.\pipe\trevallo-console-S-1-5-...-0123456789abcdef-node". Empty when the
// user's SID cannot be read.
std::wstring kit_console_pipe_prefix();
// A node's pipe; empty as above.
std::wstring kit_console_pipe_name(int node);
// A node's pipe as the log and the sysop read it.
std::string kit_console_pipe_shown(int node);
// The door's pipe's security: owned by this user, open to this user only. Freed with
// LocalFree; nullptr when it cannot be made.
PSECURITY_DESCRIPTOR kit_console_pipe_security();
// True when the pipe behind handle is owned by this user; else *why says whose it is.
bool kit_console_pipe_owner_is_mine(HANDLE pipe, std::string* why);
// True when process pid runs as this user; else *why says why it cannot be trusted.
bool kit_console_process_is_mine(DWORD pid, std::string* why);
