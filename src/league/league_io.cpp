// The league's files on disk.
#include "league_io.h"

#include "league.h"

#include "door.h"
#include "offline.h"
#include "platform_files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The coordinator's stored table holds every player of every board for two months.
constexpr std::size_t MAX_OWN_FILE = 16u << 20;

// A write may take only part of the data, so the loop moves on by what was taken. An interrupted
// call is repeated. A result of 0 counts as failure, or the loop might never end.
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
    // The descriptor is only borrowed: the functions below open things relative to it and do not
    // close it.
    return od_data_dir_fd();
}

std::string league_directory_path(int dir_fd) {
    return kit_dir_path(dir_fd);
}

// Returns a descriptor the caller must close, or -1. own marks the league's own folders, as
// opposed to those named in the configuration, and adds the no-link flag and the making of the
// parent folder.
int league_open_directory(const char* path, bool create, bool own) {
    if (path == nullptr || *path == '\0')
        return -1;
    const unsigned flags =
        KIT_OPEN_READ | KIT_OPEN_DIRECTORY | KIT_OPEN_PRIVATE | (own ? KIT_OPEN_NO_LINK : 0u);
    // The league's own folders lie inside league/, made first.
    if (own && create && std::strcmp(path, LEAGUE_DIRECTORY) != 0) {
        // The comparison above ends the recursion: the inner call is for LEAGUE_DIRECTORY itself.
        // Its descriptor is closed at once, since the parent only has to exist.
        const int parent = league_open_directory(LEAGUE_DIRECTORY, true, true);
        if (parent < 0)
            return -1;
        kit_file_close(parent);
    }
    int fd = kit_file_open_in(league_base_directory(), path, flags);
    if (fd < 0 && errno == ENOENT && create) {
        // EEXIST means another process made the folder after the first open failed. That is as
        // good as making it here, so the open is tried again, but only the maker sets the mode.
        const bool made = kit_make_dir_in(league_base_directory(), path, 0770) == 0;
        if (!made && errno != EEXIST)
            return -1;
        fd = kit_file_open_in(league_base_directory(), path, flags);
        // The nodes' users share it through the group, whatever the umask.
        if (made && fd >= 0)
            (void)kit_file_set_mode(fd, 0770);
    }
    return fd;
}

// Readers see the old file or the complete new one, never half of it: the text goes to a temporary
// in the same directory, is synced, and then takes over the name. name must be a plain file name,
// as the temporary is built by putting a dot before it.
bool league_write_file_at(int dir_fd, const std::string& name, const std::string& text) {
    const std::string temp = "." + name + ".tmp";
    // A stale temporary of an earlier run that was stopped, or anything another user put
    // there: never written through, only replaced.
    kit_file_remove_in(dir_fd, temp.c_str());
    // Exclusive creation fails if something has taken the name again since the removal.
    const int fd = kit_file_open_in(dir_fd, temp.c_str(),
                                    KIT_OPEN_WRITE | KIT_OPEN_CREATE | KIT_OPEN_EXCLUSIVE |
                                        KIT_OPEN_NO_LINK | KIT_OPEN_PRIVATE | KIT_OPEN_NO_TTY,
                                    0660);
    if (fd < 0)
        return false;
    od_share_new_file(fd);
    bool ok = write_all(fd, text.data(), text.size()) && kit_file_sync(fd) == 0;
    // The close stands first so that it runs even after a failed write, and its own failure counts
    // too.
    ok = kit_file_close(fd) == 0 && ok;
    if (ok)
        ok = kit_file_replace(dir_fd, temp.c_str(), dir_fd, name.c_str()) == 0;
    if (!ok) {
        kit_file_remove_in(dir_fd, temp.c_str());
        return false;
    }
    // Makes the new name itself last through a crash. The result is not looked at, as the file is
    // already in place.
    kit_file_sync(dir_fd);
    return true;
}

// False covers a file that does not exist as well as one that is refused, and the two are not told
// apart.
bool league_read_own_file(const char* path, std::string* text) {
    text->clear();
    const int fd = kit_file_open_in(league_base_directory(), path,
                                    KIT_OPEN_READ | KIT_OPEN_NO_LINK | KIT_OPEN_NO_WAIT |
                                        KIT_OPEN_PRIVATE | KIT_OPEN_NO_TTY);
    if (fd < 0)
        return false;
    // The checks are made on the open descriptor, so they hold for the very file that is read
    // afterwards, even if the name is replaced meanwhile.
    Kit_file_info info{};
    if (kit_file_status(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<unsigned long long>(info.st_size) > MAX_OWN_FILE) {
        kit_file_close(fd);
        return false;
    }
    // Another local user's file in the door's folder is not the door's.
    if (const char* why = od_untrusted_file(path, info); why != nullptr) {
        od_log_write((std::string("League: ") + why).c_str());
        kit_file_close(fd);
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
        // The file may grow after its size was checked, so the limit is applied again to what was
        // really read.
        if (text->size() > MAX_OWN_FILE)
            break;
    }
    kit_file_close(fd);
    return text->size() <= MAX_OWN_FILE;
}

bool league_read_key_file(const char* path, std::string* key) {
    key->clear();
    const int fd =
        kit_file_open(path, KIT_OPEN_READ | KIT_OPEN_NO_WAIT | KIT_OPEN_PRIVATE | KIT_OPEN_NO_TTY);
    if (fd < 0)
        return false;
    Kit_file_info info{};
    // One byte more than the 1024 allowed, so a file that grew after the size check shows up as
    // 1025 bytes and is refused.
    char buffer[1025];
    // Stays -1 when the status, type or size test fails, so those cases and a failed read share
    // one exit.
    ssize_t n = -1;
    if (kit_file_status(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= 1024)
        n = ::read(fd, buffer, sizeof buffer);
    kit_file_close(fd);
    if (n < 0 || n > 1024)
        return false;
    // Only a warning: the key is still used.
    if ((info.st_mode & S_IROTH) != 0)
        od_log_write((std::string("League: the key file ") + path +
                      " can be read by every local user: make it mode 0600 or 0640")
                         .c_str());
    key->assign(buffer, static_cast<std::size_t>(n));
    // Editors end a file with a newline. Left in, it would become part of the key and the
    // signatures would not match those of other boards. An empty result still returns true.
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
    kit_file_close(dir_fd);
    return ok;
}

// Returns a handle for league_unlock, or -1. The lock file stays in place afterwards; what counts
// is the lock held on it, not that it exists.
int league_lock() {
    const int dir_fd = league_open_directory(LEAGUE_DIRECTORY, true, true);
    if (dir_fd < 0)
        return -1;
    const int fd = kit_file_open_in(dir_fd, "lock",
                                    KIT_OPEN_READ_WRITE | KIT_OPEN_CREATE | KIT_OPEN_NO_LINK |
                                        KIT_OPEN_PRIVATE | KIT_OPEN_NO_TTY,
                                    0660);
    kit_file_close(dir_fd);
    if (fd < 0)
        return -1;
    Kit_file_info info{};
    if (kit_file_status(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        od_untrusted_file("league/lock", info) != nullptr) {
        kit_file_close(fd);
        return -1;
    }
    if (info.st_size == 0)
        od_share_new_file(fd);
    // The mailer may run --league-receive for several files at once: each waits its turn.
    for (int tries = 0; tries < 60 * 20; ++tries) {
        if (kit_file_try_lock_alone(fd) == 0)
            return fd;
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        od_pause_without_caller(50);
    }
    kit_file_close(fd);
    return -1;
}

void league_unlock(int handle) {
    // Closing the descriptor is what gives the lock up. A -1 from a failed league_lock may be
    // passed in and does nothing.
    if (handle >= 0)
        kit_file_close(handle);
}
