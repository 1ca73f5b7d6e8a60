// The built door, played as a caller plays it: on a pseudo-terminal (-L) or a telnet
// socket that a BBS hands over in DOOR32.SYS, with a scripted player that reads the screen
// through an independent terminal emulator and answers each prompt as it comes.
#pragma once

#include "vterm_screen.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <vterm.h>

#ifndef TREVALLO_BINARY
#error "TREVALLO_BINARY names the door under test"
#endif

namespace door_play {

using Clock = std::chrono::steady_clock;

// The whole run, pauses of the door included (the bonus round alone pauses about 10 s).
inline constexpr auto RUN_LIMIT = std::chrono::seconds(60);
// The door is waiting for the caller once it has sent nothing for this long.
inline constexpr auto QUIET = std::chrono::milliseconds(150);

struct TempDir {
    TempDir() {
        char name[] = "/tmp/trevallo_e2e_XXXXXX";
        if (mkdtemp(name) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path = name;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------- what the caller sees

// The screen as plain ASCII lines (anything else reads '#'), whatever the terminal.
struct Screen {
    virtual ~Screen() = default;
    virtual void feed(const std::string& bytes) = 0;
    virtual std::string line(int number) const = 0; // trailing blanks removed
    virtual int cursor_line() const = 0;
    // Every cell, character and colour, where the terminal gives them.
    virtual std::vector<ScreenCell> cells() const { return {}; }
    std::string all() const {
        std::string text;
        for (int i = 1; i <= 25; ++i)
            text += line(i) + "\n";
        return text;
    }
};

inline std::string trim(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// The local console sends UTF-8: libvterm reads it as it is.
struct Utf8Screen final : Screen {
    Utf8Screen() {
        vt = vterm_new(25, 80);
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~Utf8Screen() override { vterm_free(vt); }
    void feed(const std::string& bytes) override {
        vterm_input_write(vt, bytes.data(), bytes.size());
    }
    std::string line(int number) const override {
        std::string text;
        for (int column = 0; column < 80; ++column) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen, VTermPos{number - 1, column}, &cell);
            const uint32_t ch = cell.chars[0];
            text += ch == 0 ? ' ' : ch < 0x80 ? static_cast<char>(ch) : '#';
        }
        return trim(text);
    }
    int cursor_line() const override {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
        return pos.row + 1;
    }
    VTerm* vt;
    VTermScreen* screen;
};

// The caller's line carries code page 437 and ANSI inside telnet: the telnet commands come
// out here, the rest goes to the tests' terminal.
struct TelnetScreen final : Screen {
    explicit TelnetScreen(bool avatar) : decoded(avatar) {}
    void feed(const std::string& bytes) override {
        std::string data;
        for (unsigned char b : bytes) {
            switch (state) {
            case 0:
                if (b == 0xFF)
                    state = 1;
                else
                    data += static_cast<char>(b);
                break;
            case 1: // after IAC
                if (b == 0xFF) {
                    data += static_cast<char>(b);
                    state = 0;
                } else if (b >= 251 && b <= 254) { // WILL WONT DO DONT: one option byte
                    state = 2;
                } else if (b == 250) { // SB ... IAC SE
                    state = 3;
                } else {
                    state = 0;
                }
                break;
            case 2:
                state = 0;
                break;
            case 3:
                if (b == 0xFF)
                    state = 4;
                break;
            case 4:
                state = b == 240 ? 0 : 3;
                break;
            }
        }
        decoded.feed(data);
    }
    std::string line(int number) const override {
        std::string text = decoded.text(number);
        for (char& c : text)
            if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20)
                c = '#';
        return trim(text);
    }
    int cursor_line() const override { return decoded.cursor_line(); }
    std::vector<ScreenCell> cells() const override {
        std::vector<ScreenCell> all;
        for (int line = 1; line <= 25; ++line)
            for (int column = 1; column <= 80; ++column)
                all.push_back(decoded.cell(line, column));
        return all;
    }
    DecodedScreen decoded;
    int state = 0;
};

// ---------------------------------------------------------------- the door, running

struct Door {
    pid_t pid = -1;
    int fd = -1; // our end: the pseudo-terminal's master or the socket
    std::string received;
    Clock::time_point last_output = Clock::now();

    ~Door() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (fd >= 0)
            close(fd);
    }

    // Reads what has come, up to wait_ms; false once the line has closed.
    bool pump(Screen& screen, int wait_ms) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait_ms) <= 0)
            return true;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return n < 0 && errno == EINTR;
        received.append(buffer, static_cast<std::size_t>(n));
        screen.feed(std::string(buffer, static_cast<std::size_t>(n)));
        last_output = Clock::now();
        return true;
    }
    void type(const std::string& keys) {
        ASSERT_EQ(write(fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // The errorlevel, or -1 if the door did not end within the limit.
    int wait_exit(std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            int status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            char buffer[4096];
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && read(fd, buffer, sizeof buffer) <= 0)
                usleep(20000);
        }
        return -1;
    }
};

inline void exec_door(const TempDir& dir, const char* seed, const std::vector<std::string>& args) {
    if (chdir(dir.path.c_str()) != 0)
        _exit(126);
    setenv("TREVALLO_SEED", seed, 1);
    setenv("TERM", "xterm", 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("trevallo"));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(TREVALLO_BINARY, argv.data());
    _exit(127);
}

inline void start_local(Door& door, const TempDir& dir, const char* seed) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    door.pid = forkpty(&door.fd, nullptr, nullptr, &size);
    ASSERT_GE(door.pid, 0) << std::strerror(errno);
    if (door.pid == 0)
        exec_door(dir, seed, {"-L"});
}

// emulation as DOOR32.SYS has it: 1 ANSI, 2 AVATAR.
inline void start_telnet(Door& door, const TempDir& dir, const char* seed, int emulation,
                         const std::string& caller = "E2E Caller") {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    fcntl(pair[0], F_SETFD, FD_CLOEXEC);
    // The BBS's drop file: telnet, the caller's socket by its number in the door.
    std::ofstream(dir.file("door32.sys")) << "2\r\n"
                                          << pair[1] << "\r\n38400\r\nTest BBS 1.0\r\n7\r\n"
                                          << caller << "\r\n"
                                          << caller << "\r\n"
                                          << "100\r\n60\r\n"
                                          << emulation << "\r\n1\r\n";
    door.pid = fork();
    ASSERT_GE(door.pid, 0);
    if (door.pid == 0) {
        const int null = open("/dev/null", O_RDONLY);
        const int out = open(dir.file("door.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        exec_door(dir, seed, {"-D" + dir.path});
    }
    close(pair[1]);
    door.fd = pair[0];
}

// ---------------------------------------------------------------- the player

// A card's face from the label in its top-left corner ("7#", "10#", "K#"); 0 when the
// place shows no card face.
inline int face_at(const Screen& screen, int line, int column) {
    const std::string text = screen.line(line);
    if (static_cast<int>(text.size()) < column)
        return 0;
    const char c = text[column - 1];
    if (c >= '2' && c <= '9')
        return c - '0';
    switch (c) {
    case '1':
        return 10;
    case 'J':
        return 11;
    case 'Q':
        return 12;
    case 'K':
        return 13;
    case 'A':
        return 14;
    default:
        return 0;
    }
}

// Where the main game's positions 0 to 8 stand (top-left corner: column, line).
inline constexpr int BOARD[9][2] = {{12, 13}, {20, 13}, {28, 13}, {36, 13}, {12, 7},
                                    {20, 7},  {28, 7},  {12, 1},  {20, 1}};

inline bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The prompt line without its time, which may tick while a game is played.
inline std::string without_time(const std::string& prompt) {
    const std::size_t score = prompt.find("Score");
    return score == std::string::npos ? prompt : prompt.substr(score);
}

struct Game {
    std::function<std::string(int guesses)> bet;  // what to bet before guess number n
    int quit_before_guess = -1;                   // 'Q' at this bet entry; -1: play on
    const char* name = nullptr;                   // typed at the local name prompt
    std::vector<std::string> seen;                // every prompt answered, in order
    std::vector<std::vector<ScreenCell>> screens; // the screen at each of them
    std::string received;                         // every byte the door sent
    int guesses = 0;
    int bonus_guesses = 0;
    std::vector<long> bonus_scores; // the score at each prompt of the bonus round
    bool bonus_round = false;
    long final_score = -1;
    bool asked_again = false;
};

inline long score_in(const std::string& prompt) {
    const std::size_t at = prompt.find("Score ");
    return at == std::string::npos ? -1 : std::atol(prompt.c_str() + at + 6);
}

// Plays until the door ends or the limit passes; answers each prompt once the door waits.
inline void play(Door& door, Screen& screen, Game& game) {
    const auto deadline = Clock::now() + RUN_LIMIT;
    bool named = game.name == nullptr, titled = false;
    std::size_t answered_at = static_cast<std::size_t>(-1);
    while (Clock::now() < deadline) {
        if (!door.pump(screen, 30))
            return; // the door closed the line
        if (Clock::now() - door.last_output < QUIET || door.received.size() == answered_at)
            continue;
        const std::string prompt = screen.line(22);
        std::string keys;
        if (!named && screen.all().find("Please enter name") != std::string::npos) {
            keys = std::string(game.name) + "\r";
            named = true;
        } else if (!titled && screen.line(19).find("Press") != std::string::npos) {
            keys = "\r";
            titled = true;
        } else if (screen.cursor_line() != 22) {
            continue;
        } else if (ends_with(prompt, ": Enter Bet >")) {
            keys = game.guesses == game.quit_before_guess ? "Q\r" : game.bet(game.guesses);
        } else if (ends_with(prompt, ": (H)igher or (L)ower >")) {
            const int face = face_at(screen, BOARD[game.guesses][1], BOARD[game.guesses][0]);
            keys = face <= 7 ? "H" : "L";
            ++game.guesses;
        } else if (ends_with(prompt, ": Select >")) {
            game.bonus_round = true;
            game.bonus_scores.push_back(score_in(prompt));
            const int index = 1 + game.bonus_guesses;
            keys = face_at(screen, 10, 8 * index + 9) <= 7 ? "H" : "L";
            ++game.bonus_guesses;
        } else if (ends_with(prompt, ": Play Again (Y/N) ? >")) {
            game.final_score = score_in(prompt);
            game.asked_again = true;
            keys = "N";
        } else {
            continue;
        }
        game.seen.push_back(without_time(prompt) + " | " + keys);
        game.screens.push_back(screen.cells());
        door.type(keys);
        answered_at = door.received.size();
    }
    ADD_FAILURE() << "the game did not end in time; the screen:\n" << screen.all();
}

struct Record {
    std::string name;
    int32_t high_score, current_score;
    int16_t today_games, total_games;
};

inline int32_t le32(const std::string& b, std::size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
                                static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
                                static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}

inline int16_t le16(const std::string& b, std::size_t at) {
    return static_cast<int16_t>(
        static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8));
}

inline Record record_at(const std::string& bytes, std::size_t index) {
    const std::size_t at = 61 * index;
    Record r;
    r.name = std::string(bytes.c_str() + at, strnlen(bytes.c_str() + at, 41));
    r.high_score = le32(bytes, at + 41);
    r.current_score = le32(bytes, at + 45);
    r.today_games = le16(bytes, at + 49);
    r.total_games = le16(bytes, at + 51);
    return r;
}

} // namespace door_play
