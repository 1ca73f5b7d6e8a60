// The kit's files on the operating system: the data directory's entries, the drop files
// and the configuration, their locks and their all-or-nothing replace. The door's shared
// code makes every such call through these functions; src/door/platform/posix and
// src/door/platform/win32 each implement them for their system.
//
// Files are descriptors (ints), directories too: on Windows a directory's descriptor
// stands for its full path. KIT_CURRENT_DIR is the current directory, and a name with a
// root (or, on Windows, a drive) is taken as it is whatever directory it is given with.
// Failures return -1 (or false) with errno set, as the system calls do.
#pragma once

#include "file_status.h" // Kit_file_info and the S_IS* tests, in each system's form

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

// The current directory, as a directory descriptor.
extern const int KIT_CURRENT_DIR;

// How kit_file_open_in opens: one of the three access modes, then any of the rest.
enum : unsigned {
    KIT_OPEN_READ = 0,
    KIT_OPEN_WRITE = 1,
    KIT_OPEN_READ_WRITE = 2,
    KIT_OPEN_CREATE = 1u << 2,    // made when it is not there, with the mode given
    KIT_OPEN_EXCLUSIVE = 1u << 3, // with KIT_OPEN_CREATE: fails (EEXIST) when it is there
    KIT_OPEN_APPEND = 1u << 4,
    KIT_OPEN_DIRECTORY = 1u << 5, // a directory, for the *_in calls; fails on anything else
    KIT_OPEN_NO_LINK = 1u << 6,   // never through a link in the last part of the name (ELOOP)
    KIT_OPEN_NO_WAIT = 1u << 7,   // no wait in the open (a FIFO with no writer) nor after
    KIT_OPEN_NO_TTY = 1u << 8,    // a terminal opened is never the door's controlling one
    KIT_OPEN_PRIVATE = 1u << 9,   // not inherited by a program the door starts
};

// Opens name in the directory dir. mode is the permission of a file made (0660 and the
// like); on Windows the folder's access lists decide instead. Files are bytes on every
// system: no line-end translation.
int kit_file_open_in(int dir, const char* name, unsigned flags, unsigned mode = 0);
// The same for a path of its own (relative to the current directory).
inline int kit_file_open(const char* path, unsigned flags, unsigned mode = 0) {
    return kit_file_open_in(KIT_CURRENT_DIR, path, flags, mode);
}
// Reads and writes on fd wait again, as they do after an open without KIT_OPEN_NO_WAIT.
void kit_file_wait_again(int fd);
// Closes a file or a directory opened above.
int kit_file_close(int fd);

// The status of an open file.
int kit_file_status(int fd, Kit_file_info* info);
// The status of name in dir itself, never of what a link in its place points to.
int kit_file_status_in(int dir, const char* name, Kit_file_info* info);
// The status of path, following links (a drop file the BBS names may be one).
int kit_path_status(const char* path, Kit_file_info* info);

// Reading and writing at an offset, without moving the descriptor's own position (on
// Windows the door is one thread, so a seek and back is the same).
ssize_t kit_file_read_at(int fd, void* buffer, std::size_t size, int64_t offset);
ssize_t kit_file_write_at(int fd, const void* buffer, std::size_t size, int64_t offset);
// Copies size bytes from from_fd at *from (moved on by what was copied) to the end of
// to_fd inside the system, without the door's memory: the count copied, or -1. Where
// the system cannot (errno EXDEV, EINVAL, ENOSYS, EOPNOTSUPP, EBADF or EPERM) the
// caller copies through memory.
ssize_t kit_file_copy_range(int from_fd, int64_t* from, int to_fd, std::size_t size);

// Flushes a file, or a directory's entries, to the disk.
int kit_file_sync(int fd);
// The file's permission, whatever the umask; nothing on Windows, whose access lists
// guard the folder.
int kit_file_set_mode(int fd, unsigned mode);

// Data-file locks: one try, no wait. A lock on the whole file that belongs to this one
// open of it (two opens in one process exclude each other as two nodes do) and goes
// with its last descriptor. 0 when granted; -1 with errno EAGAIN when another holds it.
int kit_file_try_lock(int fd, bool exclusive);
// The same lock for the league's lock file, which is one the league's other commands take
// too: exclusive, one try. 0 when granted; -1 with errno EWOULDBLOCK when busy.
int kit_file_try_lock_alone(int fd);

// Renames from in from_dir onto to in to_dir in one step, replacing what is there. On
// Windows a replace refused while a reader holds the file open is tried again until the
// reader has gone (the caller holds the exclusive lock; readers hold a file only while
// they read it).
int kit_file_replace(int from_dir, const char* from, int to_dir, const char* to);
// The same, but never replacing: fails with EEXIST when to is there.
int kit_file_move_new(int from_dir, const char* from, int to_dir, const char* to);
// Removes the file name in dir (a link itself, never what it points to).
int kit_file_remove_in(int dir, const char* name);
// Makes the directory name in dir.
int kit_make_dir_in(int dir, const char* name, unsigned mode);
// The names in an open directory, "." and ".." left out; false when it cannot be read.
bool kit_list_dir(int dir, std::vector<std::string>* names);
// An open directory's own path, as the system names it; empty when it cannot say.
std::string kit_dir_path(int dir);

// The program's own file, as a path with '/' between its parts; empty when the system
// cannot say.
std::string kit_program_path();

// Which processes hold a lock on the file whose status is info, as "1234, 5678" (four
// at most, then ", ..."): only those this user may look into. Empty when the system does
// not say.
std::string kit_file_lock_holders(const Kit_file_info& info);

// The local date and time of when (a file's date, for the month it was written in).
bool kit_local_time(time_t when, struct tm* out);
