// Messages for the sysop before the kit has the caller's line (a log that cannot be
// opened, a door that cannot start). Standard error is where a BBS collects a door's
// complaints (Synchronet logs it line by line), but some BBSes give the door one
// pseudo-terminal for all three standard descriptors, and then standard error is the
// caller's screen: nothing goes there. What does go out has its control bytes shown as
// '?', as names are, since a path or a value from a file may carry an escape sequence.
#include "door.h"
#include "stderr_note.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev)
        return true;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// /dev/tty: whatever the controlling terminal is, which for a door is the caller's.
bool is_controlling_tty(const struct stat& info) {
    return S_ISCHR(info.st_mode) && major(info.st_rdev) == 5 && minor(info.st_rdev) == 0;
}

} // namespace

bool kit_stderr_is_caller_line() {
    struct stat err {};
    if (fstat(STDERR_FILENO, &err) != 0)
        return true; // closed or unknown: nowhere to write anyway
    // In local mode the terminal is the sysop's own.
    if (od_control.od_force_local)
        return false;
    const int line_fds[] = {STDIN_FILENO, STDOUT_FILENO, od_control.socket_handle};
    for (int fd : line_fds) {
        struct stat line {};
        if (fd < 0 || fd == STDERR_FILENO || fstat(fd, &line) != 0)
            continue;
        if (same_file(err, line))
            return true;
        if (is_controlling_tty(err) && S_ISCHR(line.st_mode) && isatty(fd))
            return true;
    }
    return false;
}

void kit_stderr_note(const char* text) {
    if (text == nullptr || kit_stderr_is_caller_line())
        return;
    std::string line;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        line.push_back(byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte));
    }
    line.push_back('\n');
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a full or broken pipe: the log has the message too
        done += static_cast<std::size_t>(n);
    }
}
