// The kit's files on Windows. A directory's descriptor stands for its full path (see
// dir_descriptor.h), and a name in it is opened by the whole path. The last part of a
// name is never followed when it is a reparse point (a symbolic link or a junction), as
// O_NOFOLLOW refuses a link on Linux. Locks are LockFileEx, held by the one handle that
// took it, so that two opens in one process exclude each other as two
// nodes do, as open file description locks do on Linux. The all-or-nothing replace is
// MoveFileEx, tried again while a reader holds the file open. Every file is bytes: no
// CR LF translation and no end at ^Z.
#include "platform_files.h"

#include "dir_descriptor.h"
#include "win32.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <direct.h>
#include <dirent.h>
#include <fcntl.h>
#include <io.h>
#include <string>

const int KIT_CURRENT_DIR = -100;

namespace {

constexpr int DIR_DESCRIPTOR_BASE = 0x40000000;
constexpr int DIR_DESCRIPTORS = 16;
std::string dir_paths[DIR_DESCRIPTORS];
int dir_count = 0;

bool is_dir_descriptor(int fd) {
    return fd >= DIR_DESCRIPTOR_BASE && fd < DIR_DESCRIPTOR_BASE + dir_count;
}

bool is_rooted(const char* name) {
    return name[0] == '/' || name[0] == '\\' ||
           (((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':');
}

bool is_reparse_point(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// name in the directory dir stands for; a name with a drive or a root is itself.
bool at_path(int dir, const char* name, std::string* path) {
    if (is_rooted(name) || dir == KIT_CURRENT_DIR) {
        *path = name;
    } else if (is_dir_descriptor(dir)) {
        *path = dir_paths[dir - DIR_DESCRIPTOR_BASE];
        if (!path->empty() && path->back() != '\\' && path->back() != '/')
            *path += '\\';
        *path += name;
    } else {
        errno = EBADF;
        return false;
    }
    if (path->size() >= MAX_PATH * 2) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

HANDLE os_handle(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

void fill(Kit_file_info* out, const struct _stat64& in) {
    out->st_mode = in.st_mode;
    out->st_size = in.st_size;
    out->st_mtime = static_cast<time_t>(in.st_mtime);
    out->st_mtim = Kit_file_time{in.st_mtime, 0};
    out->st_dev = in.st_dev;
    out->st_ino = in.st_ino;
    out->st_uid = 0;
    out->st_gid = 0;
    out->st_nlink = in.st_nlink;
}

void precise_time(HANDLE handle, Kit_file_info* out) {
    FILETIME written{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileTime(handle, nullptr, nullptr, &written))
        return;
    const uint64_t ticks =
        (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    constexpr uint64_t EPOCH_TICKS = 116444736000000000ULL; // 1601 to 1970 in 100 ns
    if (ticks < EPOCH_TICKS)
        return;
    out->st_mtim.tv_sec = static_cast<int64_t>((ticks - EPOCH_TICKS) / 10000000ULL);
    out->st_mtim.tv_nsec = static_cast<long>(((ticks - EPOCH_TICKS) % 10000000ULL) * 100);
    out->st_mtime = static_cast<time_t>(out->st_mtim.tv_sec);
}

int status_of_path(const char* path, Kit_file_info* out) {
    struct _stat64 in {};
    if (_stat64(path, &in) != 0)
        return -1;
    fill(out, in);
    if ((in.st_mode & _S_IFMT) == _S_IFREG) {
        const HANDLE file = CreateFileA(path, FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        precise_time(file, out);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    return 0;
}

int replace_path(const char* from, const char* to) {
    // Up to 30 seconds in steps of 10 ms: far beyond any read of a data file.
    for (int attempt = 0; attempt < 3000; ++attempt) {
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return 0;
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

// Windows locks are mandatory: while one handle holds a lock on a range, no other may read
// it. The lock is therefore taken on one byte far beyond anything a lock file holds (at
// 2^62), so that every taker of the lock excludes the others as a lock on the whole file
// does, and a waiter can still read the count of writers at the file's start, which
// tells it the queue is moving.
int lock_whole(int fd, DWORD flags, int busy_errno) {
    const HANDLE handle = os_handle(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED far_byte{};
    far_byte.OffsetHigh = 0x40000000;
    if (LockFileEx(handle, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &far_byte))
        return 0;
    const DWORD error = GetLastError();
    errno = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? busy_errno : EIO;
    return -1;
}

// Every file the door opens is bytes: no CR LF translation and no end at ^Z, which text
// mode, the C runtime's default, would apply to the records and drop files. Set before
// main, ahead of any open, for the files the C runtime opens too (fopen, the standard
// streams).
int binary_files() {
    *__p__fmode() = _O_BINARY;
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
    return 0;
}
[[maybe_unused]] const int files_are_binary = binary_files();

} // namespace

int kit_dir_descriptor(const char* full_path) {
    for (int i = 0; i < dir_count; ++i)
        if (dir_paths[i] == full_path)
            return DIR_DESCRIPTOR_BASE + i;
    if (dir_count == DIR_DESCRIPTORS)
        return -1;
    dir_paths[dir_count] = full_path;
    return DIR_DESCRIPTOR_BASE + dir_count++;
}

int kit_file_open_in(int dir, const char* name, unsigned flags, unsigned mode) {
    std::string path;
    if (!at_path(dir, name, &path))
        return -1;
    // A reparse point is never followed, whatever the caller asked: the door has no use
    // for links on Windows.
    if (is_reparse_point(path.c_str())) {
        errno = ELOOP;
        return -1;
    }
    if ((flags & KIT_OPEN_DIRECTORY) != 0) {
        // A directory: its descriptor stands for its full path.
        char full[MAX_PATH * 2];
        const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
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
    int open_flags = _O_BINARY;
    open_flags |= (flags & 3u) == KIT_OPEN_WRITE        ? _O_WRONLY
                  : (flags & 3u) == KIT_OPEN_READ_WRITE ? _O_RDWR
                                                        : _O_RDONLY;
    if ((flags & KIT_OPEN_CREATE) != 0)
        open_flags |= _O_CREAT;
    if ((flags & KIT_OPEN_EXCLUSIVE) != 0)
        open_flags |= _O_EXCL;
    if ((flags & KIT_OPEN_APPEND) != 0)
        open_flags |= _O_APPEND;
    if ((flags & KIT_OPEN_PRIVATE) != 0)
        open_flags |= _O_NOINHERIT;
    // No FIFO or terminal waits in a Windows open: KIT_OPEN_NO_WAIT and KIT_OPEN_NO_TTY
    // need nothing. Windows's access lists stand for mode.
    return _open(path.c_str(), open_flags, mode != 0 ? (_S_IREAD | _S_IWRITE) : 0);
}

void kit_file_wait_again(int) {}

int kit_file_close(int fd) {
    if (is_dir_descriptor(fd))
        return 0; // the path stays in the table for the next open of it
    return _close(fd);
}

int kit_file_status(int fd, Kit_file_info* info) {
    if (is_dir_descriptor(fd))
        return status_of_path(dir_paths[fd - DIR_DESCRIPTOR_BASE].c_str(), info);
    struct _stat64 in {};
    if (_fstat64(fd, &in) != 0)
        return -1;
    fill(info, in);
    if ((in.st_mode & _S_IFMT) == _S_IFREG)
        precise_time(os_handle(fd), info);
    return 0;
}

int kit_file_status_in(int dir, const char* name, Kit_file_info* info) {
    std::string path;
    if (!at_path(dir, name, &path))
        return -1;
    return status_of_path(path.c_str(), info);
}

int kit_path_status(const char* path, Kit_file_info* info) {
    return status_of_path(path, info);
}

// The door is one thread, so the seek and back is harmless.
ssize_t kit_file_read_at(int fd, void* buffer, std::size_t size, int64_t offset) {
    const int64_t at = _lseeki64(fd, 0, SEEK_CUR);
    if (_lseeki64(fd, offset, SEEK_SET) < 0)
        return -1;
    const int got = _read(fd, buffer, static_cast<unsigned>(size));
    _lseeki64(fd, at, SEEK_SET);
    return got;
}

ssize_t kit_file_write_at(int fd, const void* buffer, std::size_t size, int64_t offset) {
    const int64_t at = _lseeki64(fd, 0, SEEK_CUR);
    if (_lseeki64(fd, offset, SEEK_SET) < 0)
        return -1;
    const int put = _write(fd, buffer, static_cast<unsigned>(size));
    _lseeki64(fd, at, SEEK_SET);
    return put;
}

ssize_t kit_file_copy_range(int, int64_t*, int, std::size_t) {
    errno = ENOSYS; // copied through memory instead
    return -1;
}

int kit_file_sync(int fd) {
    // A directory's entries reach the disk with MoveFileEx's write-through.
    return is_dir_descriptor(fd) ? 0 : _commit(fd);
}

int kit_file_set_mode(int, unsigned) {
    return 0;
}

int kit_file_try_lock(int fd, bool exclusive) {
    return lock_whole(fd, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, EAGAIN);
}

int kit_file_try_lock_alone(int fd) {
    return lock_whole(fd, LOCKFILE_EXCLUSIVE_LOCK, EWOULDBLOCK);
}

int kit_file_replace(int from_dir, const char* from, int to_dir, const char* to) {
    std::string from_path;
    std::string to_path;
    if (!at_path(from_dir, from, &from_path) || !at_path(to_dir, to, &to_path))
        return -1;
    return replace_path(from_path.c_str(), to_path.c_str());
}

int kit_file_move_new(int from_dir, const char* from, int to_dir, const char* to) {
    std::string from_path;
    std::string to_path;
    if (!at_path(from_dir, from, &from_path) || !at_path(to_dir, to, &to_path))
        return -1;
    if (MoveFileExA(from_path.c_str(), to_path.c_str(), MOVEFILE_WRITE_THROUGH))
        return 0;
    const DWORD error = GetLastError();
    errno = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST
            : error == ERROR_FILE_NOT_FOUND                             ? ENOENT
                                                                        : EACCES;
    return -1;
}

int kit_file_remove_in(int dir, const char* name) {
    std::string path;
    if (!at_path(dir, name, &path))
        return -1;
    return _unlink(path.c_str());
}

int kit_make_dir_in(int dir, const char* name, unsigned) {
    std::string path;
    if (!at_path(dir, name, &path))
        return -1;
    return _mkdir(path.c_str());
}

bool kit_list_dir(int dir, std::vector<std::string>* names) {
    names->clear();
    if (!is_dir_descriptor(dir)) {
        errno = ENOTDIR;
        return false;
    }
    DIR* listing = opendir(dir_paths[dir - DIR_DESCRIPTOR_BASE].c_str());
    if (listing == nullptr)
        return false;
    while (const dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        names->emplace_back(name);
    }
    closedir(listing);
    return true;
}

std::string kit_dir_path(int dir) {
    return is_dir_descriptor(dir) ? dir_paths[dir - DIR_DESCRIPTOR_BASE] : std::string();
}

std::string kit_program_path() {
    char path[MAX_PATH * 2];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return {};
    for (DWORD i = 0; i < n; ++i)
        if (path[i] == '\\')
            path[i] = '/';
    return std::string(path, n);
}

std::string kit_file_lock_holders(const Kit_file_info&) {
    return {}; // Windows does not say which process holds a lock
}

bool kit_local_time(time_t when, struct tm* out) {
    return localtime_s(out, &when) == 0;
}
