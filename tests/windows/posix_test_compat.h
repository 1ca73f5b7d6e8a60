// The few POSIX calls the shared unit tests make to set their scene (a temporary
// directory, a file's date, a symbolic link), for their Windows build.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <direct.h>
#include <io.h>
#include <sys/utime.h>

#ifdef __cplusplus

inline char* mkdtemp(char* pattern) {
    if (_mktemp_s(pattern, std::strlen(pattern) + 1) != 0 || _mkdir(pattern) != 0)
        return nullptr;
    return pattern;
}

#ifndef AT_FDCWD
#define AT_FDCWD (-100)
#endif
inline int utimensat(int, const char* name, const timespec times[2], int) {
    __utimbuf64 stamp{times[0].tv_sec, times[1].tv_sec};
    return _utime64(name, &stamp);
}

extern "C" __declspec(dllimport) unsigned char __stdcall CreateSymbolicLinkA(const char* link,
                                                                             const char* target,
                                                                             unsigned long flags);
inline int symlink(const char* target, const char* link) {
    // Unprivileged creation, as Windows 10 allows in developer mode.
    if (CreateSymbolicLinkA(link, target, 0x2) != 0)
        return 0;
    errno = EPERM;
    return -1;
}

// POSIX rename replaces what is at the new name; the C runtime's refuses to.
extern "C" __declspec(dllimport) int __stdcall MoveFileExA(const char* from, const char* to,
                                                           unsigned long flags);
inline int kit_test_rename(const char* from, const char* to) {
    if (MoveFileExA(from, to, 0x1 /* MOVEFILE_REPLACE_EXISTING */) != 0)
        return 0;
    errno = EACCES;
    return -1;
}
#define rename kit_test_rename
namespace std {
using ::kit_test_rename;
}

#endif
