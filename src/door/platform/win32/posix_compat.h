// The handful of POSIX calls the door's shared code makes (opening files without
// following links, file status, advisory locks, the program's own path), in their Win32
// form. The Windows build includes this header ahead of every source file, so the code
// that reads drop files, the configuration and the data files is the same on both
// systems. Everything that waits on a line, a console or a process has a Win32 source of
// its own beside this header instead.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#ifdef __cplusplus

// Open flags Windows has no use for. Handles the door opens are not inherited by what it
// starts: _O_NOINHERIT is close-on-exec's Win32 form.
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
#define O_NOCTTY 0
#define O_NONBLOCK 0
#define O_NOFOLLOW 0
#define O_DIRECTORY 0x00200000

#ifndef PATH_MAX
#define PATH_MAX 260
#endif

using uid_t = unsigned int;
using gid_t = unsigned int;

// Windows has neither sockets nor links as directory entries a door can meet here.
#ifndef S_ISSOCK
#define S_ISSOCK(mode) 0
#endif
#ifndef S_ISLNK
#define S_ISLNK(mode) 0
#endif
#ifndef S_ISBLK
#define S_ISBLK(mode) 0
#endif
#ifndef S_ISFIFO
#define S_ISFIFO(mode) (((mode)&_S_IFMT) == _S_IFIFO)
#endif

// File status with the POSIX member names the shared code reads (st_mtim).
struct kit_timespec_compat {
    int64_t tv_sec;
    long tv_nsec;
};
struct kit_stat_compat {
    unsigned int st_mode;
    int64_t st_size;
    time_t st_mtime;
    kit_timespec_compat st_mtim;
    unsigned int st_dev;
    unsigned int st_ino;
    unsigned int st_uid;
    unsigned int st_gid;
    unsigned int st_nlink;
};

// Status of a path or an open descriptor, with the last write to the hundred
// nanoseconds (Windows keeps them), so that two drop files written within a second of
// each other are told apart as on Linux.
int kit_stat_path(const char* path, struct kit_stat_compat* out);
int kit_fstat_fd(int fd, struct kit_stat_compat* out);

// A function named as its struct, as POSIX has stat and struct stat.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#undef stat
#define stat kit_stat_compat
inline int kit_stat_compat(const char* path, struct kit_stat_compat* out) {
    return kit_stat_path(path, out);
}
#undef fstat
#define fstat kit_fstat_compat
inline int kit_fstat_compat(int fd, struct kit_stat_compat* out) {
    return kit_fstat_fd(fd, out);
}
#define lstat kit_stat_compat
#pragma GCC diagnostic pop

// Reading and writing at an offset. The door is one thread, so the seek is harmless.
inline ssize_t pread(int fd, void* buffer, size_t size, int64_t offset) {
    const int64_t at = _lseeki64(fd, 0, SEEK_CUR);
    if (_lseeki64(fd, offset, SEEK_SET) < 0)
        return -1;
    const int got = _read(fd, buffer, static_cast<unsigned>(size));
    _lseeki64(fd, at, SEEK_SET);
    return got;
}
inline ssize_t pwrite(int fd, const void* buffer, size_t size, int64_t offset) {
    const int64_t at = _lseeki64(fd, 0, SEEK_CUR);
    if (_lseeki64(fd, offset, SEEK_SET) < 0)
        return -1;
    const int put = _write(fd, buffer, static_cast<unsigned>(size));
    _lseeki64(fd, at, SEEK_SET);
    return put;
}

// Directories as descriptors for the *at calls: Windows opens no directory as a C
// runtime descriptor, so a directory "descriptor" here stands for its path, kept by the
// Win32 code. AT_FDCWD is the current directory.
#define AT_FDCWD (-100)
#define AT_SYMLINK_NOFOLLOW 0x100
#define AT_REMOVEDIR 0x200
// A descriptor for path (made once per path; never closed); -1 when the table is full.
int kit_dir_descriptor(const char* path);
bool kit_is_dir_descriptor(int fd);
// name in the directory dir_fd stands for; a name with a drive or a root is itself.
bool kit_at_path(int dir_fd, const char* name, char* out, size_t size);

// Opens name in dir_fd, never through a link (a reparse point: a symbolic link or a
// junction) in the last part of the name, as O_NOFOLLOW refuses one on Linux.
int openat(int dir_fd, const char* name, int flags, ...);
int fstatat(int dir_fd, const char* name, struct kit_stat_compat* out, int flags);
int unlinkat(int dir_fd, const char* name, int flags);
int renameat(int from_dir, const char* from, int to_dir, const char* to);
#define RENAME_NOREPLACE 1
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
int mkdirat(int dir_fd, const char* name, unsigned mode);
DIR* fdopendir(int fd);
// Whole-file locks on a descriptor, as LockFileEx.
#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8
int flock(int fd, int operation);

inline int fsync(int fd) {
    return kit_is_dir_descriptor(fd) ? 0 : _commit(fd);
}
inline int fchmod(int, unsigned) {
    return 0;
}
inline int fchown(int, unsigned, unsigned) {
    return 0;
}
// The ownership checks of the shared code compare with the door's user; Windows guards
// the data folder with its access lists instead, and the file status gives every file
// user 0.
inline uid_t geteuid() {
    return 0;
}
inline uid_t getuid() {
    return 0;
}
// Copying between files inside the system: never here, so the shared code copies through
// memory.
using loff_t = int64_t;
inline ssize_t copy_file_range(int, loff_t*, int, loff_t*, size_t, unsigned) {
    errno = ENOSYS;
    return -1;
}

inline tm* localtime_r(const time_t* when, tm* out) {
    return localtime_s(out, when) == 0 ? out : nullptr;
}
inline tm* gmtime_r(const time_t* when, tm* out) {
    return gmtime_s(out, when) == 0 ? out : nullptr;
}

// The program's own path, as Linux gives it in /proc/self/exe, with '/' between its
// parts (Windows takes both separators).
ssize_t readlink(const char* path, char* buffer, size_t size);

inline const char* const program_invocation_short_name = "trevallo";

inline int dirfd(DIR*) {
    return -1;
}

// Advisory locks as LockFileEx: a lock on the whole file, held by the one handle that
// took it (as an open file description lock is on Linux), so two opens in one process
// exclude each other as two nodes do. Released with the handle.
#define F_GETFD 1
#define F_SETFD 2
#define F_GETFL 3
#define F_SETFL 4
#define F_OFD_SETLK 37
#define FD_CLOEXEC 1
#define F_RDLCK 0
#define F_WRLCK 1
#define F_UNLCK 2
struct flock {
    short l_type;
    short l_whence;
    int64_t l_start;
    int64_t l_len;
    int l_pid;
};

int fcntl(int fd, int command, ...);

// Windows refuses to rename onto an existing file; MoveFileEx replaces it. While another
// process has the file open without delete sharing (a reader in the middle of a read, a
// virus scanner) the replace is refused for a moment: it is tried again until the file
// is free, for up to half a minute. The caller holds the data files' exclusive lock,
// and readers hold a file only while they read it.
int kit_rename_compat(const char* from, const char* to);
#define rename kit_rename_compat
namespace std {
using ::kit_rename_compat;
}

// The sysop's shell is started by the Win32 code of its own; these keep the shared
// source's POSIX path compiling, and refuse to start a process.
#define SIGPIPE 13
#define SIGQUIT 3
#define SIGHUP 1
#define SIGKILL 9
#define SIGUSR1 10
#define SIGUSR2 12
#define SIGALRM 14
#define SIGCHLD 17
inline pid_t fork() {
    errno = ENOSYS;
    return -1;
}
struct sigaction {
    void (*sa_handler)(int);
    int sa_mask;
    int sa_flags;
};
inline int sigemptyset(int* set) {
    *set = 0;
    return 0;
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
inline int sigaction(int, const struct sigaction*, struct sigaction*) {
    return 0;
}
#pragma GCC diagnostic pop
inline pid_t waitpid(pid_t, int*, int) {
    errno = ECHILD;
    return -1;
}

#endif // __cplusplus
