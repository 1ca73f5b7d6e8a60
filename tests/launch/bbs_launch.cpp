// The BBSes' launches, as measured (fixtures/bbs/PROFILES.md beside the repository) and,
// for Mystic, as its documentation describes them (BBS-NOTES.md).
#include "bbs_launch.h"

#include <grp.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#ifndef TREVALLO_BINARY
#error "TREVALLO_BINARY must name the built door"
#endif
#ifndef TREVALLO_BBS_FIXTURES
#error "TREVALLO_BBS_FIXTURES must name the measured BBSes' drop files"
#endif

namespace launch {

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again. The searched text must not be empty.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The cooked pseudo-terminal Synchronet and WWIV hand over, flag for flag as measured:
// brkint istrip icrnl ixon ixany imaxbel, opost onlcr tab3, isig icanon iexten echo
// echoe echoctl echoke, speed 0.
termios cooked(bool scrambled) {
    // Starts from zeroes, so a control character not set below is 0, which Linux takes as switched
    // off.
    termios t{};
    t.c_iflag = BRKINT | ISTRIP | ICRNL | IXON | IXANY | IMAXBEL;
    t.c_oflag = OPOST | ONLCR | TAB3;
    t.c_cflag = CS8 | CREAD;
    t.c_lflag = ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOCTL | ECHOKE;
    t.c_cc[VINTR] = 3;
    t.c_cc[VQUIT] = 28;
    t.c_cc[VERASE] = 127;
    t.c_cc[VKILL] = 21;
    t.c_cc[VEOF] = 4;
    t.c_cc[VSTART] = 17;
    t.c_cc[VSTOP] = 19;
    t.c_cc[VSUSP] = 26;
    t.c_cc[VREPRINT] = 18;
    t.c_cc[VWERASE] = 23;
    // These two count only once canonical mode is off: a read then waits for one byte, with no
    // timer.
    t.c_cc[VLNEXT] = 22;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (scrambled) {
        // WWIV's pty, as measured: intr is ^D, start is ^C.
        t.c_cc[VINTR] = 4;
        t.c_cc[VSTART] = 3;
    }
    cfsetispeed(&t, B0);
    cfsetospeed(&t, B0);
    return t;
}

// After this the descriptor stands at its target number and survives exec: dup2 clears
// close-on-exec on the copy. When both numbers are equal, dup2 would change nothing and the close
// would lose the descriptor, so the flag is cleared by hand.
void move_fd(int from, int to) {
    if (from == to) {
        fcntl(to, F_SETFD, 0);
        return;
    }
    dup2(from, to);
    close(from);
}

// The {node} marks are filled in by the child just before exec, when the node directory is known.
const std::vector<std::pair<std::string, std::string>> synchronet_env(bool binary) {
    std::vector<std::pair<std::string, std::string>> env = {
        {"SBBSNODE", "{node}/"},
        {"SBBSCTRL", "/sbbs/ctrl/"},
        {"SBBSDATA", "/sbbs/data/"},
        {"SBBSEXEC", "/sbbs/exec/"},
        {"SBBSNNUM", "1"},
        {"DSZLOG", "{node}/PROTOCOL.LOG"},
        {"DAY", " 22"},
        {"WEEKDAY", "Tue"},
        {"MONTHNAME", "Dec"},
        {"MONTH", "12"},
        {"YEAR", "2026"},
        {"LANG", "C.UTF-8"},
    };
    if (!binary)
        env.push_back({"TERM", "pc3"});
    return env;
}

// Base of the Synchronet profiles. The flag picks which drop file is new (age 0) and therefore the
// chosen one: with DOOR32.SYS chosen, DOOR.SYS is 600 seconds old; with DOOR.SYS chosen,
// DOOR32.SYS is 40 seconds old.
Profile synchronet(const std::string& label, const std::string& door32_kind, bool door32) {
    Profile p;
    p.label = label;
    p.err = Stderr::pipe;
    p.env = synchronet_env(false);
    p.dir_argument = "-D{node}/";
    p.empty_argument = true;
    p.hang_up = HangUp::sighup_then_term;
    p.expected_name = "Zed Quill";
    p.chosen = door32 ? "DOOR32.SYS" : "DOOR.SYS";
    const std::string bbs = "synchronet-3.22a";
    // The entry's own type is written now; the other stays from an earlier run.
    p.files = {
        {"DOOR32.SYS", fixture(bbs, "DOOR32.SYS." + door32_kind), door32 ? 0 : 40},
        {"DOOR.SYS", fixture(bbs, "DOOR.SYS"), door32 ? 600 : 0},
    };
    return p;
}

std::vector<std::pair<std::string, std::string>> wwiv_env() {
    return {{"BBS", "5.9.0development"},
            {"DSZLOG", "{node}/dsz.log"},
            {"WWIV_INSTANCE", "1"},
            {"LANG", "C.UTF-8"}};
}

// Base of both WWIV profiles, which add the line, the place of standard error and the way of
// hanging up.
Profile wwiv(const std::string& label) {
    Profile p;
    p.label = label;
    p.env = wwiv_env();
    p.through_bash = true;
    p.wwiv_leaks = true;
    p.socket_fd = 4; // door32.sys line 2
    p.dir_argument = "-D{node}/";
    p.expected_name = "WIZARD";
    p.chosen = "chain.txt";
    const std::string bbs = "wwiv-5.9.0";
    // The six files get the same age, so their times give no hint which one is the chosen one.
    for (const char* name :
         {"chain.txt", "door32.sys", "door.sys", "dorinfo1.def", "pcboard.sys", "callinfo.bbs"})
        p.files.push_back({name, fixture(bbs, name), 0});
    return p;
}

// kill() with a pid of -1 or 0 signals every process there is, or the whole group: a
// pid that is not known is never signalled.
void signal_pid(pid_t pid, int number) {
    if (pid > 1)
        kill(pid, number);
}

// Reads the first child the kernel lists for the main thread. If the process is gone or has no
// child, the value stays -1, which signal_pid ignores.
pid_t first_child(pid_t pid) {
    if (pid <= 1)
        return -1;
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child = -1;
    in >> child;
    return child;
}

// The door under bash -c: bash's child, unless bash ran it in its own place.
pid_t door_of(pid_t bbs, bool through_bash) {
    if (!through_bash || bbs <= 1)
        return bbs;
    // The arguments in cmdline are separated by NUL, so reading up to the first NUL gives the
    // program's name. Anything but bash there means that the door took over the process, and its
    // pid is the one we started.
    std::ifstream in("/proc/" + std::to_string(bbs) + "/cmdline", std::ios::binary);
    std::string first;
    std::getline(in, first, '\0');
    if (first != "/bin/bash")
        return bbs;
    const pid_t child = first_child(bbs);
    // While bash has not started the door yet, its own pid is the best answer.
    return child > 1 ? child : bbs;
}

} // namespace

// The steady clock does not jump when the system time is set, so differences between two calls are
// true durations.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string fixture(const std::string& bbs, const std::string& name) {
    const fs::path path = fs::path(TREVALLO_BBS_FIXTURES) / bbs / name;
    // Records a failure but returns, so a profile can still be built and the test's report names
    // the missing file.
    if (!fs::exists(path)) {
        ADD_FAILURE() << "missing fixture " << path
                      << " (the measured drop files are in tests/fixtures/bbs)";
        return "";
    }
    return read_file(path);
}

Profile synchronet_stdio_door_sys() {
    return synchronet("Synchronet stdio DOOR.SYS", "stdio", false);
}

Profile synchronet_stdio_door32() {
    return synchronet("Synchronet stdio DOOR32.SYS", "stdio", true);
}

Profile synchronet_binary() {
    Profile p = synchronet("Synchronet stdio binary", "stdio", false);
    p.line = Line::pty_raw;
    p.err = Stderr::null;
    // Replaces the whole environment from the base profile, because the binary launch differs by
    // having no TERM.
    p.env = synchronet_env(true);
    return p;
}

// The drop file must be DOOR32.SYS here, as its second line tells the door the socket number that
// start() puts the socket on.
Profile synchronet_socket() {
    Profile p = synchronet("Synchronet socket", "socket", true);
    p.line = Line::relay_socket;
    p.socket_fd = 17; // DOOR32.SYS line 2
    p.hang_up = HangUp::close_socket;
    return p;
}

Profile enigma_door_sys() {
    Profile p;
    p.label = "ENiGMA DOOR.SYS";
    p.err = Stderr::pty;
    p.env = {{"LANG", "C.UTF-8"}, {"TERM", "xterm"}};
    p.files = {{"DOOR.SYS", fixture("enigma-0.5.0", "DOOR.SYS"), 0}};
    p.dir_argument = "-D{node}"; // {dropFileDir}: no trailing slash
    p.hang_up = HangUp::sighup_once;
    p.expected_name = "ZedAlias";
    p.chosen = "DOOR.SYS";
    return p;
}

// Differs from the DOOR.SYS entry in the drop file alone; environment, argument and hang-up are
// shared.
Profile enigma_door32() {
    Profile p = enigma_door_sys();
    p.label = "ENiGMA door32.sys";
    p.files = {{"door32.sys", fixture("enigma-0.5.0", "door32.sys"), 0}};
    p.chosen = "door32.sys";
    return p;
}

Profile wwiv_stdio() {
    Profile p = wwiv("WWIV STDIO chain");
    p.line = Line::pty_cooked;
    p.scrambled_controls = true;
    p.err = Stderr::pty;
    // The door talks over the terminal, yet also inherits a socket as descriptor 4. The test keeps
    // the other end, and caller_socket_bytes() shows whether anything was written there by
    // mistake.
    p.caller_socket_in_stdio = true;
    p.hang_up = HangUp::close_pty;
    return p;
}

Profile wwiv_socket() {
    Profile p = wwiv("WWIV DOOR32 socket chain");
    p.line = Line::caller_socket;
    // Standard output shares this log, so nothing the door prints goes to the caller's socket.
    p.err = Stderr::log_file;
    p.hang_up = HangUp::close_socket;
    return p;
}

// Mystic on Linux: the door on Mystic's terminal, cooked; four drop files written at
// once with LF line ends; the socket's number in door32.sys is not open in the door.
Profile mystic() {
    Profile p;
    p.label = "Mystic";
    p.err = Stderr::pty;
    p.env = {{"LANG", "C.UTF-8"}, {"TERM", "ansi"}};
    p.dir_argument = "-D{node}/";
    p.hang_up = HangUp::close_pty;
    p.expected_name = "Moss";
    p.chosen = "door32.sys";
    std::string door_sys;
    const std::vector<std::string> lines = {"COM1:",
                                            "38400",
                                            "8",
                                            "1",
                                            "38400",
                                            "Y",
                                            "Y",
                                            "Y",
                                            "Y",
                                            "Mira Stone",
                                            "Harbour Town",
                                            "555-555-0100",
                                            "555-555-0100",
                                            "secret",
                                            "20",
                                            "12",
                                            "12/21/26",
                                            "5400",
                                            "90",
                                            "GR",
                                            "24",
                                            "N",
                                            "",
                                            "0",
                                            "12/31/99",
                                            "3",
                                            "Z",
                                            "0",
                                            "0",
                                            "0",
                                            "0",
                                            "01/01/80",
                                            "/mystic/data/",
                                            "/mystic/files/",
                                            "Sysop",
                                            "Moss",
                                            "00:00",
                                            "Y",
                                            "N",
                                            "Y",
                                            "7",
                                            "0",
                                            "12/21/26",
                                            "10:00",
                                            "09:00",
                                            "0",
                                            "0",
                                            "0",
                                            "0",
                                            "",
                                            "0",
                                            "0"};
    for (const std::string& line : lines)
        door_sys += line + "\n";
    std::string chain;
    const std::vector<std::string> chain_lines = {"3",
                                                  "Moss",
                                                  "Mira Stone",
                                                  "",
                                                  "30",
                                                  "F",
                                                  "0",
                                                  "12/21/26",
                                                  "80",
                                                  "24",
                                                  "20",
                                                  "0",
                                                  "0",
                                                  "1",
                                                  "1",
                                                  "5400.00",
                                                  "/mystic/text/",
                                                  "/mystic/data/",
                                                  "mystic.log",
                                                  "38400",
                                                  "1",
                                                  "Mystic Test BBS",
                                                  "Sysop",
                                                  "36000",
                                                  "0",
                                                  "0",
                                                  "0",
                                                  "0",
                                                  "0",
                                                  "8N1",
                                                  "38400",
                                                  "0"};
    for (const std::string& line : chain_lines)
        chain += line + "\n";
    // Written with equal age, so the door cannot tell by time which file to take.
    p.files = {
        {"door32.sys", "2\n9\n38400\nMystic BBS v1.12 A48\n3\nMira Stone\nMoss\n20\n90\n1\n1\n", 0},
        {"DOOR.SYS", door_sys, 0},
        {"CHAIN.TXT", chain, 0},
        {"DORINFO1.DEF",
         "Mystic Test BBS\nSysop\n\nCOM1\n38400 BAUD,N,8,1\n0\nMoss\n\nHarbour Town\n1\n20\n90\n",
         0},
    };
    return p;
}

// The work is in start() because the fatal assertions of GoogleTest need a function returning
// void. If one fails there, the object exists but has no running door.
BbsRun::BbsRun(const Profile& profile, const fs::path& data_dir, const fs::path& node_dir)
    : profile_(profile) {
    start(profile, data_dir, node_dir);
}

// Cleans up after a test that ended early; wait_exit() sets the pid to -1 once the process is
// reaped. The door is looked up before bash is killed, since a dead bash no longer lists its
// child.
BbsRun::~BbsRun() {
    if (pid_ > 0) {
        const pid_t door = door_of(pid_, profile_.through_bash);
        if (door != pid_)
            signal_pid(door, SIGKILL);
        signal_pid(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : held_)
        close(fd);
    for (int fd : {line_fd_, stderr_fd_, stdio_socket_peer_})
        if (fd >= 0)
            close(fd);
}

// Writes the drop files, builds the command line, opens what the BBS hands over, then forks. The
// child arranges its descriptors and environment and becomes the door, while the parent keeps the
// caller's ends.
void BbsRun::start(const Profile& profile, const fs::path& data_dir, const fs::path& node_dir) {
    // A door left behind by a BBS that ended (bash under WWIV) becomes ours to reap.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Writing to a door that has gone then returns an error, which type() reports, instead of
    // ending the test program. An ignored signal stays ignored across exec, so the door starts
    // that way too.
    std::signal(SIGPIPE, SIG_IGN);
    fs::create_directories(node_dir);
    fs::create_directories(data_dir);
    // One moment serves for all the files, so two of equal age get exactly the same time.
    const auto now = fs::file_time_type::clock::now();
    for (const DropFile& file : profile.files) {
        const fs::path path = node_dir / file.name;
        // A file name may hold a directory, such as temp/DOOR.SYS.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << file.bytes;
        // The stream above is a temporary, closed at the end of its statement, so no late write
        // can change the time set here.
        fs::last_write_time(path, now - std::chrono::seconds(file.age_seconds));
    }
    // The shell a caller must never reach: it leaves a mark if it ever runs.
    std::ofstream(data_dir / "shell.sh")
        << "#!/bin/sh\necho ran > \"" << (data_dir / "SHELL-RAN").string() << "\"\n";
    fs::permissions(data_dir / "shell.sh", fs::perms::owner_all);
    const std::string node = node_dir.string();
    const auto expand = [&](const std::string& text) {
        return replace_all(replace_all(text, "{node}", node), "{data}", data_dir.string());
    };

    std::vector<std::string> argv_text;
    const std::string door_command =
        std::string(TREVALLO_BINARY) + " " + expand(profile.dir_argument);
    // Under bash the door's command is one string and starts in the data directory; the additional
    // arguments and the empty one belong to the direct launch.
    if (profile.through_bash) {
        argv_text = {"/bin/bash", "-c", "cd " + data_dir.string() + " && " + door_command};
    } else {
        argv_text = {TREVALLO_BINARY, expand(profile.dir_argument)};
        for (const std::string& argument : profile.more_arguments)
            argv_text.push_back(argument);
        if (profile.empty_argument)
            argv_text.emplace_back();
    }

    // What the BBS leaks into the door, and the sockets it hands over.
    int line_socket[2] = {-1, -1};
    if (profile.line == Line::relay_socket || profile.line == Line::caller_socket ||
        profile.caller_socket_in_stdio) {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line_socket), 0);
    }
    int listener = -1, in_use = -1, old_master = -1;
    if (profile.wwiv_leaks) {
        // No port is set, so the kernel picks a free one and runs side by side do not collide.
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 4), 0);
        in_use = open((node_dir.parent_path() / "inuse.1").c_str(), O_RDWR | O_CREAT, 0644);
        int old_slave = -1;
        ASSERT_EQ(openpty(&old_master, &old_slave, nullptr, nullptr, nullptr), 0);
        close(old_slave);
        // The parent keeps its copies open until the destructor. The numbers in leaked_ are those
        // in the door and must match the ones the child moves them to below.
        held_ = {listener, in_use, old_master};
        leaked_ = {3, 5, 6};
    }
    if (profile.socket_fd >= 0)
        leaked_.push_back(profile.socket_fd);
    int err_pipe[2] = {-1, -1};
    if (profile.err == Stderr::pipe) {
        ASSERT_EQ(pipe(err_pipe), 0);
    }

    const bool on_pty = profile.line == Line::pty_cooked || profile.line == Line::pty_raw;
    termios settings = cooked(profile.scrambled_controls);
    // Raw mode takes away echo, line editing, signal characters and the translation of line ends,
    // so bytes pass unchanged.
    if (profile.line == Line::pty_raw)
        cfmakeraw(&settings);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (on_pty) {
        // Gives the child a session of its own with the pseudo-terminal as controlling terminal
        // and as descriptors 0 to 2. Without a terminal, setsid() below leaves the child with no
        // controlling terminal at all.
        pid_ = forkpty(&line_fd_, nullptr, &settings, &size);
    } else {
        pid_ = fork();
        if (pid_ == 0)
            setsid();
    }
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
        // Under bash the start is one directory higher, since the command itself changes to the
        // data directory. The child reports its own failures by exit status: 126 here, 124 for the
        // change of user, 127 for exec.
        if (chdir(profile.through_bash ? data_dir.parent_path().c_str() : data_dir.c_str()) != 0)
            _exit(126);
        // The descriptors, where this BBS puts them. Everything is moved high first, so
        // that no dup2 lands on a descriptor still to be moved.
        std::vector<std::pair<int, int>> moves; // from, to
        // Copies to the lowest free number from 100 up and passes on -1 for a descriptor that this
        // profile does not use.
        const auto high = [](int fd) { return fd < 0 ? -1 : fcntl(fd, F_DUPFD, 100); };
        const int sock = high(line_socket[1]);
        const int lst = high(listener), use = high(in_use), old = high(old_master);
        const int err_w = high(err_pipe[1]);
        // This also drops the child's copy of the caller's end of the socket. If the door held
        // that itself, closing it in the parent would not reach the door as a hang-up.
        for (int fd = 3; fd < 100; ++fd)
            close(fd);
        const int null_in = open("/dev/null", O_RDONLY);
        const int null_out = open("/dev/null", O_WRONLY);
        const int null_in_h = high(null_in), null_out_h = high(null_out);
        close(null_in);
        close(null_out);
        if (!on_pty) {
            // Moves a further copy, because move_fd() closes its source, and the null output may
            // be needed for both standard output and standard error.
            move_fd(fcntl(null_in_h, F_DUPFD, 100), 0);
            if (profile.err == Stderr::log_file) {
                // The name is relative, so the log lands in the directory entered above.
                const int log = open("wwivd.log", O_WRONLY | O_CREAT | O_APPEND, 0644);
                move_fd(fcntl(log, F_DUPFD, 100), 1);
                dup2(1, 2);
            } else {
                move_fd(fcntl(null_out_h, F_DUPFD, 100), 1);
            }
        }
        if (profile.err == Stderr::pipe)
            move_fd(err_w, 2);
        else if (profile.err == Stderr::null)
            move_fd(fcntl(null_out_h, F_DUPFD, 100), 2);
        // Descriptor 4 is left free between these for the caller's socket.
        if (lst >= 0) {
            move_fd(lst, 3);
            move_fd(use, 5);
            move_fd(old, 6);
        }
        if (sock >= 0)
            move_fd(sock, profile.socket_fd);
        close(null_in_h);
        close(null_out_h);

        // Nothing from the test's own environment reaches the door. The profile's values come last
        // and replace a default of the same name.
        clearenv();
        setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
        setenv("HOME", data_dir.c_str(), 1);
        // A sysop shell, were one ever started, leaves its mark.
        setenv("SHELL", (data_dir / "shell.sh").c_str(), 1);
        for (const auto& [name, value] : profile.env)
            setenv(name.c_str(), expand(value).c_str(), 1);
        // The order matters: groups and group id can be changed only while the process still has
        // its rights, so the user id goes last. One number serves as user and group, and 0 leaves
        // both as they are.
        if (profile.run_as != 0 && (setgroups(0, nullptr) != 0 || setgid(profile.run_as) != 0 ||
                                    setuid(profile.run_as) != 0))
            _exit(124);
        std::vector<char*> argv;
        // The pointers refer to strings in argv_text, which is not changed any more before exec.
        for (std::string& a : argv_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Leaves without the exit handlers and buffered output that the child copied from the test
        // program.
        _exit(127);
    }
    // The parent must let go of the door's ends, or its own copies would keep them open and a read
    // would not see the end when the door exits.
    if (line_socket[1] >= 0)
        close(line_socket[1]);
    if (err_pipe[1] >= 0)
        close(err_pipe[1]);
    stderr_fd_ = err_pipe[0];
    // Lets stderr_text() return what is there while the door still runs, instead of waiting for
    // more.
    if (stderr_fd_ >= 0)
        fcntl(stderr_fd_, F_SETFL, O_NONBLOCK);
    if (!on_pty)
        line_fd_ = line_socket[0];
    else
        stdio_socket_peer_ = line_socket[0];
}

// False means that the line is closed or at its end; true means that it is still open, even if
// nothing came in time. On Linux, reading a pseudo-terminal whose other side is closed fails,
// which counts as the end too.
bool BbsRun::drain(int wait_ms) {
    if (line_fd_ < 0)
        return false;
    pollfd p{line_fd_, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0)
        return true;
    char buffer[4096];
    const ssize_t n = ::read(line_fd_, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    out_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// Looks only at output behind the last match, so waiting twice for the same prompt needs it to be
// shown twice. On a timeout seen_ stays put, and a later call can still find other text there.
bool BbsRun::wait_for(const std::string& text, int timeout_ms) {
    const int64_t until = now_ms() + timeout_ms;
    while (out_.find(text, seen_) == std::string::npos) {
        if (now_ms() >= until || !drain(50))
            break;
    }
    const std::size_t at = out_.find(text, seen_);
    if (at == std::string::npos)
        return false;
    seen_ = at + text.size();
    return true;
}

// After a hang-up that closed the line this does nothing and records no failure.
void BbsRun::type(const std::string& bytes) {
    if (line_fd_ >= 0 && ::write(line_fd_, bytes.data(), bytes.size()) < 0)
        ADD_FAILURE() << "the caller's bytes did not reach the door";
}

// Takes the full time even when the line has closed; the sleep then keeps the loop from spinning.
void BbsRun::settle(int ms) {
    const int64_t until = now_ms() + ms;
    while (now_ms() < until)
        if (!drain(20))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void BbsRun::hang_up() {
    // Noted before the hang-up itself, as wait_exit() measures both the door's time to leave and
    // the SIGTERM delay from here.
    hung_up_at_ = now_ms();
    switch (profile_.hang_up) {
    case HangUp::sighup_then_term:
    case HangUp::sighup_once:
        signal_pid(door_of(pid_, profile_.through_bash), SIGHUP);
        break;
    case HangUp::close_pty:
    case HangUp::close_socket:
        // Closing the master side makes the kernel send SIGHUP to the terminal's session; for a
        // socket the door sees the end of input. The -1 tells drain() and type() that the line is
        // gone.
        close(line_fd_);
        line_fd_ = -1;
        break;
    }
}

// Asks without reaping, so wait_exit() can still fetch the status. The zeroed si_pid stays 0 while
// the process has not ended. Under bash this watches bash, not the door.
bool BbsRun::running() {
    if (pid_ <= 0)
        return false;
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// Returns the exit status, 128 plus the signal number for a process ended by a signal (SIGTERM,
// 15, gives 143), or -1 when the time ran out. The time reported counts from the hang-up if there
// was one, but the timeout counts from this call.
int BbsRun::wait_exit(int timeout_ms, int64_t* took_ms) {
    const int64_t from = hung_up_at_ >= 0 ? hung_up_at_ : now_ms();
    const int64_t until = now_ms() + timeout_ms;
    // Looked up while bash may still be there, because its list of children goes with it.
    const pid_t door = door_of(pid_, profile_.through_bash);
    int result = -1;
    bool bbs_done = false;
    for (;;) {
        int status = 0;
        if (!bbs_done && waitpid(pid_, &status, WNOHANG) == pid_) {
            bbs_done = true;
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // bash waited for the door and hands on its errorlevel; a bash ended by the
            // hang-up signal leaves the door to us.
            if (door == pid_ || door <= 0 || WIFEXITED(status))
                break;
        }
        // With bash gone, the door has become a child of this process through the subreaper
        // setting in start(), so its status can be fetched here and replaces that of bash.
        if (bbs_done && waitpid(door, &status, WNOHANG) == door) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // The door has gone without a status for us, so the one from bash stands.
        if (bbs_done && (door <= 1 || kill(door, 0) != 0))
            break;
        const int64_t now = now_ms();
        // Synchronet's grace: SIGTERM 5 s after SIGHUP, SIGKILL 5 s after that.
        if (profile_.hang_up == HangUp::sighup_then_term && hung_up_at_ >= 0 && !term_sent_ &&
            now - hung_up_at_ >= 5'000) {
            signal_pid(door, SIGTERM);
            term_sent_ = true;
        }
        // SIGKILL is sent here alone, when the caller's timeout is over, so a test of the grace
        // period has to allow enough time.
        if (now >= until) {
            signal_pid(door, SIGKILL);
            signal_pid(pid_, SIGKILL);
            if (!bbs_done)
                waitpid(pid_, nullptr, 0);
            waitpid(door, nullptr, WNOHANG);
            pid_ = -1;
            return -1;
        }
        // Reading goes on during the wait, as a door blocked on a full line could not exit.
        if (!drain(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // From here the number may be reused by another process, so the destructor must not signal it.
    pid_ = -1;
    // Collects what the door wrote just before it ended. drain() also returns true when nothing is
    // waiting, so the second poll is what ends the loop on a quiet line.
    while (drain(0) && line_fd_ >= 0) {
        pollfd p{line_fd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            break;
    }
    if (took_ms != nullptr)
        *took_ms = now_ms() - from;
    return result;
}

// Does not wait: it returns the bytes that have arrived since the last call, or an empty string if
// this profile has no such socket.
std::string BbsRun::caller_socket_bytes() {
    std::string got;
    if (stdio_socket_peer_ < 0)
        return got;
    char buffer[1024];
    for (;;) {
        const ssize_t n = recv(stdio_socket_peer_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// Has something to read only for profiles with standard error on a pipe, and each call gives just
// the new text.
std::string BbsRun::stderr_text() {
    std::string got;
    if (stderr_fd_ < 0)
        return got;
    char buffer[1024];
    for (;;) {
        const ssize_t n = read(stderr_fd_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// The kernel lists the flags in octal: 02000002 on x86-64 is read and write plus close-on-exec.
// False also comes back when the descriptor is not open or the door has ended.
bool BbsRun::close_on_exec(int fd) const {
    const pid_t door = door_of(pid_, profile_.through_bash);
    std::ifstream in("/proc/" + std::to_string(door) + "/fdinfo/" + std::to_string(fd));
    std::string key;
    while (in >> key) {
        if (key == "flags:") {
            std::string octal;
            in >> octal;
            return (std::stol(octal, nullptr, 8) & O_CLOEXEC) != 0;
        }
    }
    return false;
}

std::vector<std::string> player_names(const fs::path& data_dir) {
    constexpr std::size_t RECORD = 61;
    constexpr std::size_t NAME = 41;
    const std::string bytes = read_file(data_dir / "players.dat");
    std::vector<std::string> names;
    // A cut-off record at the end is left out: 130 bytes give two names, from 0 and 61, and the
    // last 8 bytes are ignored.
    for (std::size_t at = 0; at + RECORD <= bytes.size(); at += RECORD) {
        const std::string field = bytes.substr(at, NAME);
        // The name ends at the first NUL; a field without one gives its full 41 characters.
        names.push_back(field.substr(0, field.find('\0')));
    }
    return names;
}

} // namespace launch
