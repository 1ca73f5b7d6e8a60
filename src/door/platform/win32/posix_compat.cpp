// The Win32 bodies of the POSIX calls declared in posix_compat.h.
#include "win32.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <direct.h>
#include <dirent.h>
#include <string>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

// Carries POSIX-style file calls over to Win32 and the C runtime, reporting failures as -1 or null
// with errno set. Calls that take a directory and a name first join them into one path in
// kit_at_path, then hand that path to a path-based call. Directory descriptors are indexes into a
// table that openat fills and that the joins and fdopendir read. Status calls take the runtime's
// whole-second answer and then refine its time from the file's handle. Locks and renames turn
// Win32 errors into the errno values a POSIX caller tests for.
#define stat kit_stat_compat

namespace {

void fill(struct kit_stat_compat* out, const struct _stat64& in) {
    out->st_mode = in.st_mode;
    out->st_size = in.st_size;
    out->st_mtime = in.st_mtime;
    // Whole seconds only; precise_time fills in the fraction afterwards for regular files.
    out->st_mtim = kit_timespec_compat{in.st_mtime, 0};
    out->st_dev = in.st_dev;
    out->st_ino = in.st_ino;
    out->st_uid = 0;
    out->st_gid = 0;
    out->st_nlink = in.st_nlink;
}

// Refines the times fill has already set, so it must run after it. When the handle is invalid or
// its time cannot be read, the whole-second values stand and the status still succeeds.
void precise_time(HANDLE handle, struct kit_stat_compat* out) {
    FILETIME written{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileTime(handle, nullptr, nullptr, &written))
        return;
    const uint64_t ticks =
        (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    constexpr uint64_t EPOCH_TICKS = 116444736000000000ULL; // 1601 to 1970 in 100 ns
    // The subtraction below is unsigned and would wrap for a time before 1970.
    if (ticks < EPOCH_TICKS)
        return;
    // For example, 10000005 ticks past the epoch give 1 second and 500 nanoseconds.
    out->st_mtim.tv_sec = static_cast<int64_t>((ticks - EPOCH_TICKS) / 10000000ULL);
    out->st_mtim.tv_nsec = static_cast<long>(((ticks - EPOCH_TICKS) % 10000000ULL) * 100);
    out->st_mtime = static_cast<time_t>(out->st_mtim.tv_sec);
}

} // namespace

int kit_stat_path(const char* path, struct kit_stat_compat* out) {
    struct _stat64 in {};
    if (_stat64(path, &in) != 0)
        return -1;
    fill(out, in);
    if ((in.st_mode & _S_IFMT) == _S_IFREG) {
        // Asks for attributes only and shares everything, so that a file others are reading,
        // writing or deleting can still give its time.
        const HANDLE file = CreateFileA(path, FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        precise_time(file, out);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    return 0;
}

int kit_fstat_fd(int fd, struct kit_stat_compat* out) {
    struct _stat64 in {};
    if (_fstat64(fd, &in) != 0)
        return -1;
    fill(out, in);
    if ((in.st_mode & _S_IFMT) == _S_IFREG)
        precise_time(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), out);
    return 0;
}

ssize_t readlink(const char* path, char* buffer, size_t size) {
    // The one link answered is the program's own path; other names fail as not being links.
    if (std::strcmp(path, "/proc/self/exe") != 0 || size == 0) {
        errno = EINVAL;
        return -1;
    }
    const DWORD n = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(size));
    // A result equal to size means the path was cut: a path of 20 characters needs a buffer of 21,
    // for the closing NUL. The NUL is not counted in the returned length.
    if (n == 0 || n >= size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (DWORD i = 0; i < n; ++i)
        if (buffer[i] == '\\')
            buffer[i] = '/';
    return static_cast<ssize_t>(n);
}

int fcntl(int fd, int command, ...) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    // The descriptor and status flags are accepted without effect, and reading them gives 0.
    switch (command) {
    case F_GETFD:
    case F_GETFL:
    case F_SETFD:
    case F_SETFL:
        return 0;
    case F_OFD_SETLK: {
        va_list args;
        va_start(args, command);
        const struct flock* lock = va_arg(args, const struct flock*);
        va_end(args);
        // Offset 0 with the greatest length covers the whole file. The caller's l_start and l_len
        // are not read, and the unlock must name the same range as the lock did.
        OVERLAPPED whole{};
        if (lock->l_type == F_UNLCK) {
            if (UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole))
                return 0;
            errno = EINVAL;
            return -1;
        }
        const DWORD flags =
            LOCKFILE_FAIL_IMMEDIATELY | (lock->l_type == F_WRLCK ? LOCKFILE_EXCLUSIVE_LOCK : 0);
        // Never waits: a lock held through another handle comes back at once as EAGAIN.
        if (LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &whole))
            return 0;
        const DWORD error = GetLastError();
        errno = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EAGAIN : EIO;
        return -1;
    }
    default:
        errno = EINVAL;
        return -1;
    }
}

int kit_rename_compat(const char* from, const char* to) {
    // Up to 30 seconds in steps of 10 ms: far beyond any read of a data file.
    for (int attempt = 0; attempt < 3000; ++attempt) {
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return 0;
        // Read before any other call can replace it. Only the three errors another process's open
        // handle can cause lead to a new attempt.
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            errno = ENOENT;
            return -1;
        }
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
            error != ERROR_LOCK_VIOLATION) {
            errno = EIO;
            return -1;
        }
        // Access denied is also what a read-only folder or file says, and that does not
        // pass: after half a second it is taken as the answer.
        if (error == ERROR_ACCESS_DENIED && attempt >= 50) {
            errno = EACCES;
            return -1;
        }
        Sleep(10);
    }
    errno = EBUSY;
    return -1;
}

namespace {

// Every file the door opens is bytes: no CR LF translation and no end at ^Z, which text
// mode, the C runtime's default, would apply to the records and drop files. Set before
// main, ahead of any open.
int binary_files() {
    *__p__fmode() = _O_BINARY;
    // The standard streams are already open by now, so the default mode set above does not reach
    // them.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
    return 0;
}
[[maybe_unused]] const int files_are_binary = binary_files();

} // namespace

namespace {

// Far above the numbers the C runtime gives its own files, so the two kinds cannot be confused:
// slot 3 is 0x40000003.
constexpr int DIR_DESCRIPTOR_BASE = 0x40000000;
constexpr int DIR_DESCRIPTORS = 16;
std::string dir_paths[DIR_DESCRIPTORS];
int dir_count = 0;

// Setting bit 0x20 folds the drive letter to lower case, so 'C' (0x43) is tested as 'c' (0x63). An
// empty name is not rooted, and its second character is never read.
bool is_rooted(const char* name) {
    return name[0] == '/' || name[0] == '\\' ||
           (((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':');
}

// A path that does not exist is no reparse point, so openat can go on to create it or report it
// missing.
bool is_reparse_point(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

} // namespace

// Paths are compared character by character, so another spelling of the same directory takes a
// slot of its own. Slots are never freed or reused, which keeps every descriptor handed out valid.
int kit_dir_descriptor(const char* path) {
    for (int i = 0; i < dir_count; ++i)
        if (dir_paths[i] == path)
            return DIR_DESCRIPTOR_BASE + i;
    if (dir_count == DIR_DESCRIPTORS)
        return -1;
    dir_paths[dir_count] = path;
    return DIR_DESCRIPTOR_BASE + dir_count++;
}

bool kit_is_dir_descriptor(int fd) {
    return fd >= DIR_DESCRIPTOR_BASE && fd < DIR_DESCRIPTOR_BASE + dir_count;
}

bool kit_at_path(int dir_fd, const char* name, char* out, size_t size) {
    std::string path;
    if (is_rooted(name) || dir_fd == AT_FDCWD) {
        path = name;
    } else if (kit_is_dir_descriptor(dir_fd)) {
        path = dir_paths[dir_fd - DIR_DESCRIPTOR_BASE];
        if (!path.empty() && path.back() != '\\' && path.back() != '/')
            path += '\\';
        path += name;
    } else {
        errno = EBADF;
        return false;
    }
    // size must also hold the NUL: C:\bbs with a.dat makes 12 characters and needs 13 bytes.
    // Nothing is written to out on failure.
    if (path.size() >= size) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

int openat(int dir_fd, const char* name, int flags, ...) {
    int mode = 0;
    // The caller passes a mode only with O_CREAT; reading the argument without it would be
    // undefined.
    if ((flags & O_CREAT) != 0) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, int);
        va_end(args);
    }
    char path[MAX_PATH * 2];
    if (!kit_at_path(dir_fd, name, path, sizeof path))
        return -1;
    // Tested ahead of the directory branch, so that neither a file nor a directory is opened
    // through a link.
    if (is_reparse_point(path)) {
        errno = ELOOP;
        return -1;
    }
    if ((flags & O_DIRECTORY) != 0) {
        // A directory: its descriptor stands for its full path.
        char full[MAX_PATH * 2];
        // The full path keeps the descriptor's meaning if the current directory changes later.
        // When the buffer is too small the call returns the size it needs, hence the test of
        // length against the buffer.
        const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
        const DWORD attributes =
            length > 0 && length < sizeof full ? GetFileAttributesA(full) : INVALID_FILE_ATTRIBUTES;
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            errno = ENOENT;
            return -1;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            errno = ENOTDIR;
            return -1;
        }
        const int fd = kit_dir_descriptor(full);
        if (fd < 0)
            errno = EMFILE;
        return fd;
    }
    // A non-zero mode becomes plain read and write: 0600 and 0644 give the same file.
    return _open(path, (flags & ~O_DIRECTORY) | _O_BINARY, mode != 0 ? (_S_IREAD | _S_IWRITE) : 0);
}

int fstatat(int dir_fd, const char* name, struct kit_stat_compat* out, int) {
    char path[MAX_PATH * 2];
    if (!kit_at_path(dir_fd, name, path, sizeof path))
        return -1;
    return kit_stat_path(path, out);
}

int unlinkat(int dir_fd, const char* name, int flags) {
    char path[MAX_PATH * 2];
    if (!kit_at_path(dir_fd, name, path, sizeof path))
        return -1;
    // The C runtime removes files and directories by separate calls, so the flag has to pick one.
    return (flags & AT_REMOVEDIR) != 0 ? _rmdir(path) : _unlink(path);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    char from_path[MAX_PATH * 2];
    char to_path[MAX_PATH * 2];
    if (!kit_at_path(from_dir, from, from_path, sizeof from_path) ||
        !kit_at_path(to_dir, to, to_path, sizeof to_path))
        return -1;
    return kit_rename_compat(from_path, to_path);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    if ((flags & RENAME_NOREPLACE) == 0)
        return renameat(from_dir, from, to_dir, to);
    char from_path[MAX_PATH * 2];
    char to_path[MAX_PATH * 2];
    if (!kit_at_path(from_dir, from, from_path, sizeof from_path) ||
        !kit_at_path(to_dir, to, to_path, sizeof to_path))
        return -1;
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists, so the test and the
    // move are one step. Unlike kit_rename_compat it tries once: a file held open by another
    // process gives EACCES at once.
    if (MoveFileExA(from_path, to_path, MOVEFILE_WRITE_THROUGH))
        return 0;
    const DWORD error = GetLastError();
    errno = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST
            : error == ERROR_FILE_NOT_FOUND                             ? ENOENT
                                                                        : EACCES;
    return -1;
}

int mkdirat(int dir_fd, const char* name, unsigned) {
    char path[MAX_PATH * 2];
    if (!kit_at_path(dir_fd, name, path, sizeof path))
        return -1;
    return _mkdir(path);
}

// The listing is opened afresh from the stored path, so closing it leaves the directory's
// descriptor usable.
DIR* fdopendir(int fd) {
    if (!kit_is_dir_descriptor(fd)) {
        errno = ENOTDIR;
        return nullptr;
    }
    return opendir(dir_paths[fd - DIR_DESCRIPTOR_BASE].c_str());
}

// Locks the same range as fcntl above, so locks taken by either call through different handles
// exclude each other. Without LOCK_NB, LockFileEx waits on a handle opened for synchronous use
// until the lock is free.
int flock(int fd, int operation) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED whole{};
    // LOCK_UN is looked at first and wins over the other bits. The comma expression sets errno and
    // yields -1.
    if ((operation & LOCK_UN) != 0)
        return UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole) ? 0 : (errno = EINVAL, -1);
    DWORD flags = (operation & LOCK_EX) != 0 ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    if ((operation & LOCK_NB) != 0)
        flags |= LOCKFILE_FAIL_IMMEDIATELY;
    if (LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &whole))
        return 0;
    errno = GetLastError() == ERROR_LOCK_VIOLATION ? EWOULDBLOCK : EIO;
    return -1;
}
