// Starting the kit, od_init: the configuration file, the BBS drop file, the caller's
// line, the time limits and the signals, in that order, and a line in the log that says
// who called and how.
#include "config.h"
#include "console_endpoint.h"
#include "data_dir.h"
#include "dropfile.h"
#include "exits.h"
#include "log.h"
#include "signals.h"
#include "status_line.h"
#include "stderr_note.h"
#include "time_limits.h"
#include "transports.h"
#include "platform_files.h"
#include "platform_process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What a local call gets: there is no drop file to say otherwise.
constexpr int LOCAL_MINUTES = 60;
// The rate a serial port is opened at when neither LockedBPS nor the drop file gives one.
constexpr uint32_t DEFAULT_SERIAL_BAUD = 38400;

std::string program_directory() {
    const std::string dir = kit_program_path();
    const std::size_t slash = dir.rfind('/');
    return slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// The door cannot start: the reason in the log and on standard error (when that is not
// the caller's line), and out.
[[noreturn]] void start_failure(const std::string& reason) {
    kit_log_release();
    od_log_write(reason.c_str());
    // Named as the sysop typed the command, as every Linux program names itself there.
    kit_stderr_note((std::string(kit_program_name()) + ": " + reason).c_str());
    char line[64];
    std::snprintf(line, sizeof line, "Exit: could not start, errorlevel %d", KIT_EXIT_START_FAILED);
    od_log_write(line);
    kit_signals_restore();
    kit_terminate(KIT_EXIT_START_FAILED);
    std::_Exit(KIT_EXIT_START_FAILED);
}

void log_configuration_notes() {
    for (const std::string& note : kit_settings.notes)
        od_log_write(("Configuration: " + note).c_str());
    kit_settings.notes.clear();
}

void start_local() {
    od_control.user_ansi = true;
    od_control.user_avatar = false;
    od_control.baud = 0;
    int minutes = LOCAL_MINUTES;
    if (kit_settings.maximum_door_time > 0 && kit_settings.maximum_door_time < minutes)
        minutes = kit_settings.maximum_door_time;
    od_control.user_timelimit = static_cast<int16_t>(minutes);
    od_control.socket_handle = -1;
}

void read_drop_file() {
    std::string error;
    KitDropInfo drop_info;
    if (!kit_find_drop_file(kit_drop_search_dirs(), kit_settings.node, &drop_info, &error)) {
        start_failure("No usable drop file: " + error);
    }
    // Kept for the exit, which writes the time left back into it.
    kit_keep_drop_info(drop_info);
    od_log_write(("Drop file " + drop_info.path + ": " + drop_info.choice).c_str());
    kit_apply_drop_info(drop_info);
    if (drop_info.handle >= 0 && od_control.socket_handle < 0) {
        char note[160];
        std::snprintf(note, sizeof note,
                      "The drop file's handle %d is %s: the caller is on standard input and "
                      "output",
                      drop_info.handle,
                      kit_is_socket(drop_info.handle)
                          ? "the caller's socket, which WWIV itself reads in a STDIO chain"
                          : "not a socket");
        od_log_write(note);
    }
    // Synchronet writes "local" for every stdio entry and WWIV for every chain: a drop file
    // never makes the BBS's line the sysop's console, with its keys and shell.
    if (drop_info.local)
        od_log_write("The drop file says the call is local: taken as a caller's line all the "
                     "same (the local console only with -L or LOCAL)");
}

// The call's time: the drop file's seconds where it gives them (to the second), else its
// minutes, either held to MaximumDoorTime.
int64_t call_time_ms() {
    int64_t ms = int64_t{od_control.user_timelimit} * 60'000;
    if (const KitDropInfo* drop = kit_drop_info(); drop != nullptr && drop->seconds_left_ms >= 0) {
        ms = drop->seconds_left_ms;
        if (kit_settings.maximum_door_time > 0)
            ms = std::min<int64_t>(ms, int64_t{kit_settings.maximum_door_time} * 60'000);
    }
    return ms;
}

// Standard input that is a character device but no terminal (/dev/null, as BBSes leave it
// for socket entries) cannot carry a caller.
bool stdin_is_no_line() {
    Kit_file_info st{};
    return kit_file_status(STDIN_FILENO, &st) == 0 && S_ISCHR(st.st_mode) &&
           isatty(STDIN_FILENO) == 0;
}

// Which line the caller is on, opened; the description goes into the start line.
KitTransport* open_line(bool local, bool serial_named, std::string* how) {
    std::string error;
    KitTransport* line = nullptr;
    if (local) {
        *how = "local console";
        line = kit_open_console(&error);
    } else if (od_control.socket_handle >= 0) {
        // Synchronet hands over its own relay, which carries no telnet; other BBSes the
        // caller's own connection.
        const KitDropInfo* drop = kit_drop_info();
        const bool relay = drop != nullptr && drop->writer == DropWriter::synchronet;
        *how =
            (relay ? "relay socket " : "telnet socket ") + std::to_string(od_control.socket_handle);
        line = kit_open_socket(od_control.socket_handle,
                               relay ? KitSocketLine::relay : KitSocketLine::telnet, &error);
    } else if (serial_named) {
        uint32_t baud = kit_settings.locked_bps != 0 ? kit_settings.locked_bps : od_control.baud;
        if (baud == 0)
            baud = DEFAULT_SERIAL_BAUD;
        *how = "serial COM" + std::to_string(od_control.port + 1) + " at " + std::to_string(baud);
        line = kit_open_serial(od_control.port, baud, &error);
    } else if (stdin_is_no_line()) {
        *how = "standard input and output";
        error = "standard input is not a terminal, pipe or socket, and the drop file names no "
                "open socket";
    } else {
        *how = "standard input and output";
        line = kit_open_stdio(&error);
    }
    if (line == nullptr)
        start_failure("Cannot open the caller's line (" + *how + "): " + error);
    if (od_control.od_utf8_line && !local) {
        // AVATAR's parameters are bytes that UTF-8 would change: ANSI it is.
        if (od_control.user_avatar) {
            od_control.user_avatar = false;
            od_control.user_ansi = true;
            od_log_write("A UTF-8 line carries ANSI, not AVATAR: ANSI is used");
        }
        *how += ", UTF-8";
        line = kit_open_utf8_line(line);
    }
    return line;
}

} // namespace

// Reads od_control.od_config_filename: as named, else beside the program. A missing
// file is no error; every setting keeps its default.
namespace {
// A command run without a caller uses the defaults without a word when there is no
// configuration file: it must leave no log behind for that alone.
bool quiet_when_missing = false;
} // namespace

void od_config_reader() {
    const char* name = od_control.od_config_filename;
    if (name == nullptr || *name == '\0') {
        od_log_write("No configuration file named: defaults used");
        return;
    }
    std::string path = name;
    if (!exists(path) && path.find('/') == std::string::npos) {
        const std::string beside = program_directory() + path;
        if (exists(beside))
            path = beside;
    }
    if (!exists(path)) {
        if (!quiet_when_missing)
            od_log_write(
                ("Configuration file " + std::string(name) + " not found: defaults used").c_str());
        return;
    }
    kit_read_config(path.c_str());
}

bool od_init_without_caller() {
    kit_ensure_std_fds();
    kit_log_hold();
    kit_settings_reset();
    kit_forget_drop_info();
    quiet_when_missing = true;
    if (od_control.od_config_file != nullptr)
        od_control.od_config_file();
    quiet_when_missing = false;
    if (od_control.od_node < 0)
        od_control.od_node = 0;
    // The log is in the data directory: without it, nothing is written anywhere.
    std::string why;
    if (!kit_data_dir_open(&why)) {
        kit_stderr_note((std::string(kit_program_name()) + ": " + why).c_str());
        return false;
    }
    kit_log_release();
    log_configuration_notes();
    return true;
}

void od_init() {
    // Before anything is opened, so that no file takes the place of a standard descriptor.
    kit_ensure_std_fds();
    kit_keep_inherited_fds();
    kit_signals_install();
    kit_log_hold();
    kit_settings_reset();
    kit_forget_drop_info();

    if (od_control.od_mps != nullptr)
        od_control.od_mps();
    if (od_control.od_config_file != nullptr)
        od_control.od_config_file();

    // A serial port the sysop named (-P, PORT, FossilPort) stays the one used, whatever
    // port the drop file reports: on this system drop files name COM1 for telnet callers.
    const bool serial_named = od_control.port >= 0;
    const int16_t named_port = od_control.port;
    // Only the sysop makes a call local, never a drop file.
    const bool local = od_control.od_force_local;
    if (local) {
        start_local();
    } else {
        read_drop_file();
        if (serial_named)
            od_control.port = named_port;
    }
    // Now the data directory is known: opened once, and everything in it is opened
    // relative to it. One that can't be opened is said in the log's stead (standard
    // error, syslog), and the game refuses the caller before the title.
    std::string data_dir_problem;
    const bool data_dir_opened = kit_data_dir_open(&data_dir_problem);
    // Now the log's place and the node that every line carries are known. The log is
    // opened before the caller's line is taken, so that a log that can't be opened is
    // still reported on standard error.
    kit_log_release();
    kit_log_open();
    if (!data_dir_opened)
        od_log_write(data_dir_problem.c_str());
    log_configuration_notes();
    if (od_control.od_com_address != 0 || od_control.od_com_irq != 0) {
        char note[120];
        std::snprintf(note, sizeof note,
                      "Serial address 0x%X and IRQ %u have no effect on this system",
                      static_cast<unsigned>(od_control.od_com_address),
                      static_cast<unsigned>(od_control.od_com_irq));
        od_log_write(note);
    }

    std::string how = "the line given to the kit";
    bool opened_here = false;
    if (kit_transport() == nullptr) {
        kit_adopt_transport(open_line(local, serial_named && !local, &how));
        opened_here = true;
    }
    kit_terminal_start();
    const int64_t call_ms = call_time_ms();
    kit_limits_start_ms(call_ms);

    if (!kit_settings.personality.empty() && !od_set_personality(kit_settings.personality.c_str()))
        od_log_write(
            ("Unknown personality " + kit_settings.personality + ": default used").c_str());

    char note[64] = "";
    if (od_control.od_start_note != nullptr)
        od_control.od_start_note(note, sizeof note);
    const KitDropInfo* drop = kit_drop_info();
    char line[PATH_MAX + 256];
    // The note before the drop file's path, which may be long enough to be cut.
    std::snprintf(line, sizeof line, "Start: %s, node %d, %s, %s%s%s%s%s",
                  od_control.od_force_local         ? "local mode"
                  : od_control.user_name[0] != '\0' ? od_control.user_name
                                                    : "(no name)",
                  od_control.od_node, how.c_str(), kit_duration_text(call_ms).c_str(),
                  note[0] != '\0' ? ", " : "", note, drop != nullptr ? ", drop file " : "",
                  drop != nullptr ? drop->path.c_str() : "");
    od_log_write(line);
    // Without a local console the sysop watches and acts through the node's socket.
    if (opened_here && how != "local console")
        kit_console_open(od_control.od_node);
    kit_status_update();
}
