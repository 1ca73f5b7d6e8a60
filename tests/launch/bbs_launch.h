// Starting the built door exactly as a BBS does, from the measured profiles: the
// environment, the standard descriptors, the pseudo-terminal's settings, the drop files
// with their bytes, names, line ends and ages, the BBS's relay or the caller's own
// socket, the descriptors the BBS leaks into the door, and its hang-up sequence.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace launch {

namespace fs = std::filesystem;

// How the caller reaches the door.
enum class Line {
    pty_cooked,    // a pty from forkpty in the cooked mode BBSes leave it in
    pty_raw,       // the same, made raw by the BBS (Synchronet's "binary")
    relay_socket,  // the BBS's loopback relay (Synchronet's socket entry)
    caller_socket, // the caller's own telnet connection (WWIV's socket chain)
};

// What the BBS does when the caller hangs up.
enum class HangUp {
    sighup_then_term, // SIGHUP to the pid, the pty kept open; SIGTERM 5 s later (Synchronet)
    sighup_once,      // SIGHUP once, the pty kept open (ENiGMA)
    close_pty,        // the pty master closed: SIGHUP, then EIO (WWIV, Mystic)
    close_socket,     // the socket closes, no signal
};

enum class Stderr { pipe, null, pty, log_file };

struct DropFile {
    std::string name;  // as the BBS names it in the node directory ("temp/DOOR.SYS" below it)
    std::string bytes; // as the BBS wrote it
    int age_seconds;   // how long before the door's start it was written
};

struct Profile {
    std::string label;
    Line line = Line::pty_cooked;
    Stderr err = Stderr::pipe;
    bool scrambled_controls = false;     // WWIV: intr is ^D, start is ^C
    bool through_bash = false;           // WWIV: the command runs through /bin/bash -c
    bool wwiv_leaks = false;             // the daemon's listening socket, in-use file, old pty
    int socket_fd = -1;                  // where the socket sits in the door (the drop file's)
    bool caller_socket_in_stdio = false; // WWIV's STDIO chain: the caller's socket open too
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<DropFile> files;
    std::string dir_argument;                // "-D" and the node directory, as the BBS expands it
    bool empty_argument = false;             // Synchronet appends an empty argument
    std::vector<std::string> more_arguments; // after -D, as the entry gives them
    HangUp hang_up = HangUp::close_pty;
    uid_t run_as = 0;          // the BBS's own user, when not 0 (and the test is root)
    std::string expected_name; // whom the door must play and record
    std::string chosen;        // the drop file of this call, which the door must read
};

// The drop file fixtures of the BBSes measured (tests/fixtures/bbs).
std::string fixture(const std::string& bbs, const std::string& name);

// The profiles, each with its node directory's files as that BBS leaves them.
Profile synchronet_stdio_door_sys();
Profile synchronet_stdio_door32();
Profile synchronet_binary();
Profile synchronet_socket();
Profile enigma_door_sys();
Profile enigma_door32();
Profile wwiv_stdio();
Profile wwiv_socket();
Profile mystic();

// One run of the door under a profile, with the caller's end of the line.
class BbsRun {
  public:
    // data_dir: the door's data directory (its records and log); node_dir: where the
    // BBS writes its drop files (filled from the profile here).
    BbsRun(const Profile& profile, const fs::path& data_dir, const fs::path& node_dir);
    ~BbsRun();
    BbsRun(const BbsRun&) = delete;
    BbsRun& operator=(const BbsRun&) = delete;

    // Reads until text has arrived after what was waited for before; false on timeout.
    bool wait_for(const std::string& text, int timeout_ms = 10'000);
    // The caller types: through the BBS, as the BBS passes it on.
    void type(const std::string& bytes);
    // Lets the door take what it has been sent.
    void settle(int ms);
    // The BBS's hang-up sequence; returns when it has been started.
    void hang_up();
    // The door's errorlevel (128 + signal), or -1 after timeout_ms; *took_ms how long the
    // door took from the hang-up (or from this call) to end.
    int wait_exit(int timeout_ms = 20'000, int64_t* took_ms = nullptr);
    bool running();

    // Everything the door sent the caller, as the caller's side received it.
    const std::string& output() const { return out_; }
    // What reached the caller's own socket in WWIV's STDIO chain (must stay empty).
    std::string caller_socket_bytes();
    // What the door wrote to its standard error pipe.
    std::string stderr_text();
    pid_t pid() const { return pid_; }
    // True when the door's descriptor fd is open and close-on-exec.
    bool close_on_exec(int fd) const;
    // The descriptors the BBS leaked into the door.
    const std::vector<int>& leaked() const { return leaked_; }

  private:
    bool drain(int wait_ms);
    void start(const Profile& profile, const fs::path& data_dir, const fs::path& node_dir);

    Profile profile_;
    pid_t pid_ = -1;
    int line_fd_ = -1;   // the pty master or our end of the socket
    int stderr_fd_ = -1; // our end of the stderr pipe
    int stdio_socket_peer_ = -1;
    std::vector<int> held_; // our ends of what was leaked, kept open during the run
    std::vector<int> leaked_;
    std::string out_;
    std::size_t seen_ = 0;
    int64_t hung_up_at_ = -1;
    bool term_sent_ = false;
};

// The records of players.dat: the names, in file order.
std::vector<std::string> player_names(const fs::path& data_dir);

int64_t now_ms();

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A scratch BBS: the door's data directory and one node directory per run.
class Scratch {
  public:
    Scratch() {
        char pattern[] = "/tmp/trevallo-bbs-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        if (!::testing::Test::HasFailure())
            fs::remove_all(root_, ignored);
        else
            std::fprintf(stderr, "kept %s\n", root_.c_str());
    }
    fs::path data() const { return root_ / "doors" / "trevallo"; }
    fs::path node(int run) const { return root_ / "node" / std::to_string(run); }
    std::string log() const { return read_text(data() / "trevallo.log"); }

  private:
    fs::path root_;
};

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// To the board: the title, a key, the bet prompt. On the caller's own telnet connection
// the client's telnet commands come along, and must be taken out, not answered.
inline bool to_the_board(BbsRun& run, const Profile& profile) {
    if (!run.wait_for("Press"))
        return false;
    if (profile.line == Line::caller_socket)
        run.type("\xff\xfd\x01\xff\xfb\x1f\xff\xf1");
    run.type(" ");
    return run.wait_for("Enter Bet");
}

} // namespace launch
