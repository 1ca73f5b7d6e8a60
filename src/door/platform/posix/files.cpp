// The kit's files on POSIX systems: the *at calls on directory descriptors, never
// through a link where the caller asks so, open file description locks for the data
// files, and rename for the all-or-nothing replace.
#include "platform_files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <cstring>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Most functions here hand one system call's result straight back, so a failure is -1 with errno
// still telling why; the directory listing and the local time answer with a bool, and the path and
// lock-holder lookups with a string that is empty when nothing was found. Nothing is kept between
// calls: descriptors belong to the caller, who closes them. An open made with KIT_OPEN_NO_WAIT is
// meant to be followed by kit_file_wait_again once the descriptor should block as usual.
const int KIT_CURRENT_DIR = AT_FDCWD;

namespace {

int system_flags(unsigned flags) {
    // The low two bits are one value to compare, not separate flags; whatever is neither write nor
    // read-write opens read-only.
    int out = (flags & 3u) == KIT_OPEN_WRITE        ? O_WRONLY
              : (flags & 3u) == KIT_OPEN_READ_WRITE ? O_RDWR
                                                    : O_RDONLY;
    if ((flags & KIT_OPEN_CREATE) != 0)
        out |= O_CREAT;
    if ((flags & KIT_OPEN_EXCLUSIVE) != 0)
        out |= O_EXCL;
    if ((flags & KIT_OPEN_APPEND) != 0)
        out |= O_APPEND;
    if ((flags & KIT_OPEN_DIRECTORY) != 0)
        out |= O_DIRECTORY;
    // O_NOFOLLOW refuses a link only as the last component of the name; links in earlier
    // components are still followed.
    if ((flags & KIT_OPEN_NO_LINK) != 0)
        out |= O_NOFOLLOW;
    // Without O_NONBLOCK, opening a FIFO that has no peer could hang in the open itself.
    if ((flags & KIT_OPEN_NO_WAIT) != 0)
        out |= O_NONBLOCK;
    if ((flags & KIT_OPEN_NO_TTY) != 0)
        out |= O_NOCTTY;
    if ((flags & KIT_OPEN_PRIVATE) != 0)
        out |= O_CLOEXEC;
    return out;
}

} // namespace

int kit_file_open_in(int dir, const char* name, unsigned flags, unsigned mode) {
    // openat reads a mode only when it may create the file, and the umask still takes bits away
    // from it.
    if ((flags & KIT_OPEN_CREATE) != 0)
        return ::openat(dir, name, system_flags(flags), static_cast<mode_t>(mode));
    return ::openat(dir, name, system_flags(flags));
}

void kit_file_wait_again(int fd) {
    const int file_flags = ::fcntl(fd, F_GETFL);
    if (file_flags >= 0)
        (void)::fcntl(fd, F_SETFL, file_flags & ~O_NONBLOCK);
}

int kit_file_close(int fd) {
    return ::close(fd);
}

int kit_file_status(int fd, Kit_file_info* info) {
    return ::fstat(fd, info);
}

int kit_file_status_in(int dir, const char* name, Kit_file_info* info) {
    // A link is described itself, not its target, unlike kit_path_status, which follows it.
    return ::fstatat(dir, name, info, AT_SYMLINK_NOFOLLOW);
}

int kit_path_status(const char* path, Kit_file_info* info) {
    return ::stat(path, info);
}

ssize_t kit_file_read_at(int fd, void* buffer, std::size_t size, int64_t offset) {
    return ::pread(fd, buffer, size, static_cast<off_t>(offset));
}

ssize_t kit_file_write_at(int fd, const void* buffer, std::size_t size, int64_t offset) {
    return ::pwrite(fd, buffer, size, static_cast<off_t>(offset));
}

ssize_t kit_file_copy_range(int from_fd, int64_t* from, int to_fd, std::size_t size) {
    // copy_file_range takes a 64-bit offset whatever off_t is.
    loff_t at = static_cast<loff_t>(*from);
    // The null offset makes the copy land at to_fd's own file position, which moves on, while
    // from_fd's position stays put. Fewer bytes than asked may be copied: with *from at 4096 and
    // 1000 bytes copied, *from becomes 5096. On failure it keeps its value.
    const ssize_t copied = ::copy_file_range(from_fd, &at, to_fd, nullptr, size, 0);
    *from = static_cast<int64_t>(at);
    return copied;
}

int kit_file_sync(int fd) {
    return ::fsync(fd);
}

int kit_file_set_mode(int fd, unsigned mode) {
    return ::fchmod(fd, static_cast<mode_t>(mode));
}

int kit_file_try_lock(int fd, bool exclusive) {
    struct flock lock {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // the whole file
    lock.l_pid = 0; // must be 0 for open file description locks
    // The lock belongs to the open file description, so closing another open of the same file does
    // not drop it. F_OFD_SETLK never waits: a conflicting lock gives -1 at once. A shared lock
    // needs fd open for reading, an exclusive one for writing.
    return ::fcntl(fd, F_OFD_SETLK, &lock);
}

int kit_file_try_lock_alone(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB);
}

int kit_file_replace(int from_dir, const char* from, int to_dir, const char* to) {
    // rename cannot cross file systems, so both names must be on the same one.
    return ::renameat(from_dir, from, to_dir, to);
}

int kit_file_move_new(int from_dir, const char* from, int to_dir, const char* to) {
    // RENAME_NOREPLACE fails with EEXIST when the target exists, with no gap between the check and
    // the move.
    return ::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE);
}

int kit_file_remove_in(int dir, const char* name) {
    return ::unlinkat(dir, name, 0);
}

int kit_make_dir_in(int dir, const char* name, unsigned mode) {
    return ::mkdirat(dir, name, static_cast<mode_t>(mode));
}

bool kit_list_dir(int dir, std::vector<std::string>* names) {
    names->clear();
    // A descriptor of its own: closedir closes it, the caller's stays open.
    const int own = ::dup(dir);
    if (own < 0)
        return false;
    DIR* listing = ::fdopendir(own);
    // fdopendir takes over the descriptor only on success, so a failure leaves it to be closed
    // here.
    if (listing == nullptr) {
        ::close(own);
        return false;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        // Skips just "." and ".."; other names that begin with a dot are kept.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        names->emplace_back(name);
    }
    ::closedir(listing);
    return true;
}

std::string kit_dir_path(int dir) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
    char path[PATH_MAX];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    // A descriptor that is not a file or directory reads as something like "pipe:[123]", hence the
    // test for a leading slash. readlink adds no terminating null, so the string is built from n.
    if (n <= 0 || path[0] != '/')
        return {};
    return std::string(path, static_cast<std::size_t>(n));
}

std::string kit_program_path() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    return std::string(path, static_cast<std::size_t>(n));
}

// The system's own query (F_OFD_GETLK) and /proc/locks give no process for open file
// description locks, but each process's /proc/<pid>/fdinfo lists the locks of its own
// opens: only processes this user may look into are seen.
std::string kit_file_lock_holders(const Kit_file_info& info) {
    char wanted[64];
    // Device 8:1 and inode 1234 give " 08:01:1234 "; the spaces at both ends keep inode 1234 from
    // matching 12345.
    std::snprintf(wanted, sizeof wanted, " %02x:%02x:%llu ", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    std::string pids;
    int found = 0;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* process = readdir(proc)) {
            if (process->d_name[0] < '0' || process->d_name[0] > '9')
                continue;
            const std::string fdinfo = std::string("/proc/") + process->d_name + "/fdinfo";
            DIR* fds = opendir(fdinfo.c_str());
            if (fds == nullptr)
                continue;
            bool holds = false;
            while (const dirent* fd = readdir(fds)) {
                if (holds || fd->d_name[0] == '.')
                    continue;
                FILE* file = std::fopen((fdinfo + "/" + fd->d_name).c_str(), "re");
                if (file == nullptr)
                    continue;
                char line[256];
                while (!holds && std::fgets(line, sizeof line, file) != nullptr)
                    holds = std::strncmp(line, "lock:", 5) == 0 && std::strstr(line, wanted);
                std::fclose(file);
            }
            closedir(fds);
            // found counts every holder but only the first four are named: six holders give four
            // process numbers and then ", ...".
            if (holds && found++ < 4)
                pids += std::string(found > 1 ? ", " : "") + process->d_name;
        }
        closedir(proc);
    }
    if (found > 4)
        pids += ", ...";
    return pids;
}

bool kit_local_time(time_t when, struct tm* out) {
    return ::localtime_r(&when, out) != nullptr;
}
