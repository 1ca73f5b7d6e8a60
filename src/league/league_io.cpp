// The league's files on disk.
#include "league_io.h"

#include "league.h"

#include "door.h"
#include "offline.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The coordinator's stored table holds every player of every board for two months.
constexpr std::size_t MAX_OWN_FILE = 16u << 20;

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// The league's folder lies in the data directory, and relative paths of the
// configuration are taken from it.
int league_base_directory() {
    return od_data_dir_fd();
}

std::string league_directory_path(int dir_fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir_fd);
    char path[PATH_MAX];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0 || path[0] != '/')
        return {};
    return std::string(path, static_cast<std::size_t>(n));
}

int league_open_directory(const char* path, bool create, bool own) {
    if (path == nullptr || *path == '\0')
        return -1;
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (own ? O_NOFOLLOW : 0);
    // The league's own folders lie inside league/, made first.
    if (own && create && std::strcmp(path, LEAGUE_DIRECTORY) != 0) {
        const int parent = league_open_directory(LEAGUE_DIRECTORY, true, true);
        if (parent < 0)
            return -1;
        ::close(parent);
    }
    int fd = ::openat(league_base_directory(), path, flags);
    if (fd < 0 && errno == ENOENT && create) {
        const bool made = ::mkdirat(league_base_directory(), path, 0770) == 0;
        if (!made && errno != EEXIST)
            return -1;
        fd = ::openat(league_base_directory(), path, flags);
        // The nodes' users share it through the group, whatever the umask.
        if (made && fd >= 0)
            (void)::fchmod(fd, 0770);
    }
    return fd;
}

bool league_write_file_at(int dir_fd, const std::string& name, const std::string& text) {
    const std::string temp = "." + name + ".tmp";
    // A stale temporary of an earlier run that was stopped, or anything another user put
    // there: never written through, only replaced.
    ::unlinkat(dir_fd, temp.c_str(), 0);
    const int fd = ::openat(dir_fd, temp.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0660);
    if (fd < 0)
        return false;
    od_share_new_file(fd);
    bool ok = write_all(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) == 0;
    if (!ok) {
        ::unlinkat(dir_fd, temp.c_str(), 0);
        return false;
    }
    ::fsync(dir_fd);
    return true;
}

bool league_read_own_file(const char* path, std::string* text) {
    text->clear();
    const int fd = ::openat(league_base_directory(), path,
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<unsigned long long>(info.st_size) > MAX_OWN_FILE) {
        ::close(fd);
        return false;
    }
    // Another local user's file in the door's folder is not the door's.
    if (const char* why = od_untrusted_file(path, info); why != nullptr) {
        od_log_write((std::string("League: ") + why).c_str());
        ::close(fd);
        return false;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text->append(buffer, static_cast<std::size_t>(n));
        if (text->size() > MAX_OWN_FILE)
            break;
    }
    ::close(fd);
    return text->size() <= MAX_OWN_FILE;
}

bool league_read_key_file(const char* path, std::string* key) {
    key->clear();
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info {};
    char buffer[1025];
    ssize_t n = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= 1024)
        n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n < 0 || n > 1024)
        return false;
    if ((info.st_mode & S_IROTH) != 0)
        od_log_write((std::string("League: the key file ") + path +
                      " can be read by every local user: make it mode 0600 or 0640")
                         .c_str());
    key->assign(buffer, static_cast<std::size_t>(n));
    while (!key->empty() && (key->back() == '\n' || key->back() == '\r' || key->back() == ' ' ||
                             key->back() == '\t'))
        key->pop_back();
    return true;
}

bool league_write_own_file(const char* directory, const char* name, const std::string& text) {
    const int dir_fd = league_open_directory(directory, true, true);
    if (dir_fd < 0)
        return false;
    const bool ok = league_write_file_at(dir_fd, name, text);
    ::close(dir_fd);
    return ok;
}

int league_lock() {
    const int dir_fd = league_open_directory(LEAGUE_DIRECTORY, true, true);
    if (dir_fd < 0)
        return -1;
    const int fd =
        ::openat(dir_fd, "lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0660);
    ::close(dir_fd);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        od_untrusted_file("league/lock", info) != nullptr) {
        ::close(fd);
        return -1;
    }
    if (info.st_size == 0)
        od_share_new_file(fd);
    // The mailer may run --league-receive for several files at once: each waits its turn.
    for (int tries = 0; tries < 60 * 20; ++tries) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return fd;
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        od_pause_without_caller(50);
    }
    ::close(fd);
    return -1;
}

void league_unlock(int handle) {
    if (handle >= 0)
        ::close(handle);
}
