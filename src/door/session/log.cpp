// The kit's log: one time-stamped line per event, appended to a file that several nodes
// may share. Each line goes out in a single write on a descriptor opened with O_APPEND,
// so lines from nodes writing at the same time never interleave.
#include "log.h"

#include "config.h"
#include "kit.h"
#include "log_signal_safe.h"
#include "platform_files.h"
#include "platform_process.h"
#include "stderr_note.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <syslog.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int log_fd = -1;
// Held from the start: the command line is read before the configuration says where
// the log is.
bool held = true;
std::vector<std::string> held_lines;
bool failure_reported = false;
std::string log_failure;
bool syslog_opened = false;
std::string open_path;
std::string shown;

// Lines kept while the log's place is not known yet; start-up writes only a few.
constexpr std::size_t MAX_HELD_LINES = 64;

std::string path_now() {
    std::string name = kit_settings.log_file_name.empty() ? std::string(KIT_DEFAULT_LOG_NAME)
                                                          : kit_settings.log_file_name;
    if (name.front() != '/' && !kit_settings.door_dir.empty()) {
        std::string dir = kit_settings.door_dir;
        if (dir.back() != '/')
            dir += '/';
        name = dir + name;
    }
    return name;
}

// The time and the node: nodes share the log, and grep -F "[node 12]" finds one node's
// lines.
void stamp(char* out, std::size_t size) {
    const KitDateTime t = kit_clock().local_time();
    std::snprintf(out, size, "%04d-%02d-%02d %02d:%02d:%02d [node %d]", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, od_control.od_node);
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A line that cannot go to the log: to standard error where that is not the caller's
// line (kit_stderr_note checks), and to syslog, where a sysop looks when a door is quiet.
void elsewhere(const std::string& text) {
    kit_stderr_note((std::string(kit_program_name()) + ": " + text).c_str());
    if (!syslog_opened) {
        openlog(kit_program_name(), LOG_PID | LOG_NDELAY, LOG_USER);
        syslog_opened = true;
    }
    syslog(LOG_ERR, "[node %d] %s", od_control.od_node, text.c_str());
}

// The log's path as a sysop reads it: a relative one is in the data directory.
std::string shown_path(const std::string& path) {
    const std::string dir = od_data_dir_path();
    if (path.front() == '/' || dir == ".")
        return path;
    return dir.back() == '/' ? dir + path : dir + "/" + path;
}

// Opens the log: made afresh 0660 when it is not there, otherwise used only as a regular
// file of the door's user, root or the data directory's group, never through a link.
int open_log_file(const std::string& path, std::string* why) {
    // O_NONBLOCK: a FIFO in the log's place would otherwise hold the door in open() until
    // some process read it; it fails at once instead (ENXIO), and a FIFO that has a
    // reader, a device or a directory is refused below.
    const unsigned flags = KIT_OPEN_WRITE | KIT_OPEN_APPEND | KIT_OPEN_PRIVATE | KIT_OPEN_NO_TTY |
                           KIT_OPEN_NO_WAIT | KIT_OPEN_NO_LINK;
    const int dir = od_data_dir_fd();
    bool made = true;
    int fd =
        kit_file_open_in(dir, path.c_str(), flags | KIT_OPEN_CREATE | KIT_OPEN_EXCLUSIVE, 0660);
    if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = kit_file_open_in(dir, path.c_str(), flags);
    }
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP || error == EEXIST) // EEXIST: a link to nowhere
            *why = "a symbolic link: not followed";
        else if (error == ENXIO || error == EISDIR)
            *why = "not a regular file";
        else if (dir < 0 && od_data_dir_problem() != nullptr)
            *why = od_data_dir_problem();
        else
            *why = std::strerror(error);
        return -1;
    }
    Kit_file_info info{};
    if (kit_file_status(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = "not a regular file";
    } else if (const char* untrusted = od_untrusted_file(path.c_str(), info)) {
        *why = untrusted;
    } else {
        if (made)
            od_share_new_file(fd);
        return fd;
    }
    ::close(fd);
    return -1;
}

bool open_log() {
    if (log_fd >= 0)
        return true;
    if (failure_reported)
        return false;
    // A closed standard descriptor would otherwise become the log, and the caller's
    // screen would go into it.
    kit_ensure_std_fds();
    open_path = path_now();
    std::string why;
    log_fd = open_log_file(open_path, &why);
    if (log_fd < 0) {
        // Said once; every line meant for the log then goes to standard error and syslog.
        log_failure = std::string("Cannot open the log file ") + shown_path(open_path) + ": " + why;
        failure_reported = true;
        elsewhere(log_failure);
        return false;
    }
    kit_log_signal_safe_target(log_fd, od_control.od_node);
    char when[48];
    stamp(when, sizeof when);
    std::string header = "---------- ";
    header += when;
    header += ' ';
    header += od_control.od_prog_name;
    if (od_control.od_prog_version[0] != '\0') {
        header += " (";
        header += od_control.od_prog_version;
        header += ')';
    }
    header += '\n';
    write_all(log_fd, header);
    return true;
}

// One line of text: control bytes (a message's own newline among them) become blanks,
// trailing blanks go, and an overlong text is cut.
std::string one_line(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0' && out.size() < KIT_LOG_MAX_TEXT; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // Bytes 0x80 to 0x9F are the C1 controls of an 8-bit terminal, and in pairs the UTF-8
        // form of them: a name from a drop file must not steer the terminal of a sysop
        // reading the log.
        out += (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) ? ' ' : static_cast<char>(c);
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

void write_line(const std::string& text) {
    if (kit_settings.disable_logging)
        return;
    if (!open_log()) {
        elsewhere(text);
        return;
    }
    char when[48];
    stamp(when, sizeof when);
    std::string line = when;
    line += ' ';
    line += text;
    line += '\n';
    write_all(log_fd, line);
}

} // namespace

void od_log_write(const char* text) {
    if (text == nullptr)
        return;
    const std::string line = one_line(text);
    if (held) {
        if (held_lines.size() < MAX_HELD_LINES)
            held_lines.push_back(line);
        return;
    }
    write_line(line);
}

void kit_log_hold() {
    held = true;
}

void kit_log_release() {
    held = false;
    std::vector<std::string> lines;
    lines.swap(held_lines);
    for (const std::string& line : lines)
        write_line(line);
}

void kit_log_open() {
    if (!held && !kit_settings.disable_logging)
        open_log();
}

void kit_log_close() {
    kit_log_signal_safe_target(-1, 0);
    if (log_fd >= 0)
        ::close(log_fd);
    log_fd = -1;
    failure_reported = false;
}

const char* kit_log_path() {
    if (log_fd < 0)
        open_path = path_now();
    shown = shown_path(open_path);
    return shown.c_str();
}
