// Where the sysop's console meets the door: a directory of the door's user's own in the
// data directory, trevallo-console-<uid>, mode 0700, holding one socket per node. The
// data directory is shared by every node's user, so anyone of them could rename or make
// an entry there; the directory and the socket are therefore used only after checking,
// without following a link, that they are what they should be and whose they are, and
// the socket's address goes through the directory's open descriptor, so that a rename
// between the check and the use changes nothing.
#include "console_place.h"

#include "door.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string kit_console_dir_name(uid_t uid) {
    return KIT_CONSOLE_DIR_PREFIX + std::to_string(static_cast<unsigned long>(uid));
}

std::string kit_console_socket_name(int node) {
    return "node" + std::to_string(node) + ".sock";
}

std::string kit_console_socket_path(int node) {
    return kit_console_dir_name(geteuid()) + "/" + kit_console_socket_name(node);
}

std::string kit_console_shown_path(const std::string& relative) {
    const std::string dir = od_data_dir_path();
    if (dir == ".")
        return relative;
    return dir.back() == '/' ? dir + relative : dir + "/" + relative;
}

int kit_console_dir_open(uid_t uid, bool for_door, std::string* why) {
    const std::string name = kit_console_dir_name(uid);
    const int fd =
        openat(od_data_dir_fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            why->clear(); // no door of this user's has run here
            return -1;
        }
        *why = kit_console_shown_path(name) + (error == ELOOP || error == ENOTDIR
                                                   ? std::string(": not a directory (a link?)")
                                                   : ": " + std::string(std::strerror(error)));
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        *why = kit_console_shown_path(name) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    // The door's own, or (for a sysop's console) root's: nobody else's.
    const bool owner_ok = info.st_uid == uid || (!for_door && info.st_uid == 0);
    if (!owner_ok) {
        *why = kit_console_shown_path(name) + " belongs to user " +
               std::to_string(static_cast<unsigned long>(info.st_uid)) + ", not to user " +
               std::to_string(static_cast<unsigned long>(uid));
        close(fd);
        return -1;
    }
    // The door's own is exactly 0700 (no set-group-ID bit from a shared parent either).
    if ((info.st_mode & 077) != 0 || (for_door && (info.st_mode & 07777) != 0700)) {
        if (!for_door || fchmod(fd, 0700) != 0) {
            *why = kit_console_shown_path(name) + " is open to other users";
            close(fd);
            return -1;
        }
    }
    return fd;
}

std::string kit_console_address(int dir_fd, int node) {
    return "/proc/self/fd/" + std::to_string(dir_fd) + "/" + kit_console_socket_name(node);
}
