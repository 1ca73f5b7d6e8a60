// Where the sysop's console meets the door: a directory of each user's own in the data
// directory, KIT_CONSOLE_DIR_PREFIX<uid>, mode 0700, with one socket per node in it,
// node<N>.sock. Names are relative to the data directory (od_data_dir_fd).
#pragma once

#include "file_status.h" // uid_t

#include <string>
#include <sys/types.h>

constexpr const char* KIT_CONSOLE_DIR_PREFIX = "trevallo-console-";

// The directory of uid's sockets, relative to the data directory.
std::string kit_console_dir_name(uid_t uid);
// A node's socket within it.
std::string kit_console_socket_name(int node);
// The socket of a node of this process's user, relative to the data directory.
std::string kit_console_socket_path(int node);
// A path relative to the data directory as a sysop reads it.
std::string kit_console_shown_path(const std::string& relative);
// Opens uid's directory (never through a link) and checks it: a directory of uid's, or
// of root's when for_door is false (the sysop's side), closed to everyone else (the door
// closes its own). The descriptor, or -1 and why (empty when there is no directory).
int kit_console_dir_open(uid_t uid, bool for_door, std::string* why);
// The address of a node's socket through the directory's descriptor, short whatever the
// data directory's path and unchanged by a rename of the directory.
std::string kit_console_address(int dir_fd, int node);
