// A file's status on Windows, with the POSIX member names the shared code reads: the
// last write to the hundred nanoseconds (st_mtim; Windows keeps them, so two drop files
// written within a second of each other are told apart as on Linux), the number of names
// (a hard link is refused as on Linux). Windows files carry no Unix owner: st_uid and
// st_gid are 0, and the folder's access lists guard the data instead.
#pragma once

#include <cstdint>
#include <ctime>
#include <sys/stat.h>
#include <sys/types.h>

struct Kit_file_time {
    int64_t tv_sec;
    long tv_nsec;
};

struct Kit_file_info {
    unsigned int st_mode;
    int64_t st_size;
    time_t st_mtime;
    Kit_file_time st_mtim;
    uint64_t st_dev;
    uint64_t st_ino;
    unsigned int st_uid;
    unsigned int st_gid;
    unsigned int st_nlink;
};

// Neither sockets nor links are entries a door meets in a Windows folder (links are
// refused when opened, as reparse points).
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

// The owners' types of the status above (always 0 on Windows).
using uid_t = unsigned int;
using gid_t = unsigned int;
