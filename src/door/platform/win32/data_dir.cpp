// The data directory on Windows: where every node keeps the records, the lock and the
// log. Its full path is taken once, at start-up, and every file in it is opened by that
// path, so that a change of the current directory changes nothing. Windows guards the
// folder with its access lists; a file found there is still used only when it is a
// regular file with one name (no hard link to something else), and never through a
// symbolic link or junction (the *at calls refuse those).
#include "door.h"
#include "config.h"
#include "data_dir.h"

#include "dir_descriptor.h"
#include "platform_files.h"
#include "win32.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#ifndef TREVALLO_DEFAULT_DATADIR
#define TREVALLO_DEFAULT_DATADIR ""
#endif

namespace {

int dir_fd = -1;
std::string dir_problem; // why the directory could not be opened; empty when it was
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
    char full[MAX_PATH * 2];
    const DWORD length = GetFullPathNameA(dir_path.c_str(), sizeof full, full, nullptr);
    const DWORD attributes =
        length > 0 && length < sizeof full ? GetFileAttributesA(full) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        dir_problem = "data directory " + dir_path + ": " +
                      (attributes == INVALID_FILE_ATTRIBUTES ? "No such file or directory"
                                                             : "Not a directory");
        if (why != nullptr)
            *why = dir_problem;
        return false;
    }
    dir_fd = kit_dir_descriptor(full);
    return dir_fd >= 0;
}

void kit_data_dir_close() {
    dir_fd = -1;
    dir_problem.clear();
}

int od_data_dir_fd() {
    // Never the current directory in place of one that could not be opened.
    if (dir_fd < 0 && !dir_problem.empty())
        return -1;
    return dir_fd >= 0 ? dir_fd : KIT_CURRENT_DIR;
}

const char* od_data_dir_problem() {
    return dir_problem.empty() ? nullptr : dir_problem.c_str();
}

const char* od_data_dir_path() {
    return dir_fd >= 0 ? dir_path.c_str() : ".";
}

bool od_data_dir_group(gid_t* gid) {
    *gid = 0;
    return true;
}

const char* od_untrusted_file(const char* name, const Kit_file_info& info) {
    if (!S_ISREG(info.st_mode))
        return nullptr; // the callers say what else it is
    if (info.st_nlink > 1) {
        std::snprintf(reason, sizeof reason,
                      "%s has %lu names (a hard link to another file?): not used", name,
                      static_cast<unsigned long>(info.st_nlink));
        return reason;
    }
    return nullptr;
}

void od_share_new_file(int) {}
