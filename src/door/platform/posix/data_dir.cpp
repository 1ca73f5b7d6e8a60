// The data directory: where every node keeps the records, the lock and the log. It is
// opened once, at start-up, and every file in it is opened relative to that descriptor,
// so that a directory renamed or replaced under a running door changes nothing: the door
// goes on in the directory it started with.
//
// Other local users who can write the directory are input too. A file found there is
// used only when it is a regular file with one name (never a symbolic or hard link to
// something else) that belongs to the door's user, to root, or to the directory's group
// (the group every node's user is in).
#include "door.h"
#include "config.h"
#include "data_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TREVALLO_DEFAULT_DATADIR
#define TREVALLO_DEFAULT_DATADIR ""
#endif

namespace {

int dir_fd = -1;
std::string dir_problem; // why the directory could not be opened; empty when it was
gid_t dir_gid = 0;
bool dir_gid_known = false;
std::string dir_path = ".";
char reason[PATH_MAX + 128];

} // namespace

const char* kit_data_dir_wanted() {
    if (od_control.od_data_dir[0] != '\0')
        return od_control.od_data_dir;
    if (!kit_settings.data_dir.empty())
        return kit_settings.data_dir.c_str();
    if (TREVALLO_DEFAULT_DATADIR[0] != '\0')
        return TREVALLO_DEFAULT_DATADIR;
    return ".";
}

bool kit_data_dir_open(std::string* why) {
    kit_data_dir_close();
    dir_path = kit_data_dir_wanted();
    // The sysop's own path: a link in it is the sysop's choice and is followed, once.
    const int fd = ::open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        dir_problem = "data directory " + dir_path + ": " + std::strerror(errno);
        if (why != nullptr)
            *why = dir_problem;
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) == 0) {
        dir_gid = info.st_gid;
        dir_gid_known = true;
    }
    dir_fd = fd;
    return true;
}

void kit_data_dir_close() {
    if (dir_fd >= 0)
        ::close(dir_fd);
    dir_fd = -1;
    dir_gid_known = false;
    dir_problem.clear();
}

int od_data_dir_fd() {
    // Never the current directory in place of one that could not be opened.
    if (dir_fd < 0 && !dir_problem.empty())
        return -1;
    return dir_fd >= 0 ? dir_fd : AT_FDCWD;
}

const char* od_data_dir_problem() {
    return dir_problem.empty() ? nullptr : dir_problem.c_str();
}

const char* od_data_dir_path() {
    return dir_fd >= 0 ? dir_path.c_str() : ".";
}

bool od_data_dir_group(gid_t* gid) {
    if (!dir_gid_known) {
        struct stat info {};
        if (fstatat(od_data_dir_fd(), ".", &info, 0) != 0)
            return false;
        *gid = info.st_gid;
        return true;
    }
    *gid = dir_gid;
    return true;
}

const char* od_untrusted_file(const char* name, const Kit_file_info& info) {
    if (S_ISLNK(info.st_mode)) {
        std::snprintf(reason, sizeof reason, "%s is a symbolic link: not followed", name);
        return reason;
    }
    if (!S_ISREG(info.st_mode))
        return nullptr; // the callers say what else it is
    if (info.st_nlink != 1) {
        std::snprintf(reason, sizeof reason,
                      "%s has %lu names (a hard link to another file?): not used", name,
                      static_cast<unsigned long>(info.st_nlink));
        return reason;
    }
    gid_t group = 0;
    if (info.st_uid == geteuid() || info.st_uid == 0 ||
        (od_data_dir_group(&group) && info.st_gid == group))
        return nullptr;
    std::snprintf(reason, sizeof reason,
                  "%s belongs to user %lu and group %lu, neither the door's user nor the "
                  "data directory's group: not used",
                  name, static_cast<unsigned long>(info.st_uid),
                  static_cast<unsigned long>(info.st_gid));
    return reason;
}

void od_share_new_file(int fd) {
    // Whatever the umask: the nodes' users share the file through the group, and nobody
    // else may read or change it.
    (void)fchmod(fd, 0660);
    gid_t group = 0;
    struct stat info {};
    if (od_data_dir_group(&group) && fstat(fd, &info) == 0 && info.st_gid != group)
        (void)fchown(fd, static_cast<uid_t>(-1), group); // where the door's user may
}
