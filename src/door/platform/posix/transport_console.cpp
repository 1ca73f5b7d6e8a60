// The local console: the sysop's terminal as the caller's screen and keyboard.
// Relies on a VT100/xterm-compatible terminal that shows UTF-8: CUP, SGR, DECSC/DECRC
// (ESC 7 / ESC 8), DECSTBM (scroll region), DECTCEM (cursor shown). The encoder's output
// is CP437 with ANSI sequences; sequences pass unchanged, CR, LF, BS and BEL act as
// controls, and every other byte is shown as its PC glyph in UTF-8. The door's screen
// is the top-left 80x25; on a taller terminal the scroll region keeps it in lines 1 to
// 25 and line 26 carries the status line.
#include "transports.h"

#include "cp437.h"
#include "keys.h"
#include "line_io.h"
#include "terminal_restore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLUMNS = 80;
constexpr uint8_t ESC = 0x1B;
// Longer than any sequence the encoder sends: past this a "sequence" is garbage and the
// bytes after it are shown as text again.
constexpr std::size_t SEQUENCE_LIMIT = 64;

// Passes escape sequences through and turns everything else into the glyphs the PC
// would show. Keeps its place across writes, as a flush may cut a sequence in two.
//
// It also follows the cursor's column through the encoder's moves (CR, BS, CUP, CUF,
// CUB), because the sysop's terminal may be wider than the door's 80 columns: there a
// character after column 80 would land in column 81 instead of wrapping. A CR LF before
// it makes it go on in column 1 of the next line (scrolling at line 25) as on an
// 80-column screen; on an 80-column terminal the CR LF does what the wrap would have done.
class GlyphTranslator {
  public:
    void translate(const uint8_t* data, std::size_t size, std::string& out) {
        for (std::size_t i = 0; i < size; ++i)
            put(data[i], out);
    }
    bool in_sequence() const { return state_ != State::text; }
    void reset() {
        state_ = State::text;
        column_ = 0;
    }
    // True once after an erase in display (CSI J) has passed: it takes line 26 with it.
    bool take_display_erased() {
        const bool erased = display_erased_;
        display_erased_ = false;
        return erased;
    }

  private:
    enum class State { text, escape, csi };

    void put(uint8_t byte, std::string& out) {
        if (state_ != State::text) {
            const bool printable = byte >= 0x20 && byte < 0x7F;
            if (printable && ++length_ <= SEQUENCE_LIMIT) {
                out.push_back(static_cast<char>(byte));
                if (state_ == State::escape && byte == '[') {
                    state_ = State::csi;
                    parameters_[0] = parameters_[1] = 0;
                    parameter_ = 0;
                } else if (state_ == State::escape && byte >= 0x20 && byte <= 0x2F) {
                    ; // an intermediate byte (ESC ( B): the final byte follows
                } else if (state_ == State::csi && byte >= '0' && byte <= '9') {
                    if (parameter_ < 2)
                        parameters_[parameter_] =
                            std::min(parameters_[parameter_] * 10 + (byte - '0'), PARAMETER_LIMIT);
                } else if (state_ == State::csi && byte == ';') {
                    ++parameter_;
                } else if (state_ == State::escape || byte >= 0x40) {
                    if (state_ == State::csi)
                        follow_csi(byte);
                    else
                        column_ = 0; // DECRC and its kin: the column is no longer known
                    state_ = State::text;
                }
                return;
            }
            // A byte that cannot be part of a sequence ends it; it stands on its own.
            state_ = State::text;
        }
        switch (byte) {
        case ESC:
            state_ = State::escape;
            length_ = 0;
            out.push_back(static_cast<char>(byte));
            return;
        case '\r':
            column_ = 1;
            out.push_back(static_cast<char>(byte));
            return;
        case '\b':
            // After column 80 terminals disagree on where BS goes: no longer known.
            column_ = column_ > SCREEN_COLUMNS ? 0 : std::max(column_ - 1, column_ > 0 ? 1 : 0);
            out.push_back(static_cast<char>(byte));
            return;
        case '\n':
        case '\a':
            out.push_back(static_cast<char>(byte));
            return;
        default: {
            if (column_ > SCREEN_COLUMNS) {
                out += "\r\n";
                column_ = 1;
            }
            if (column_ > 0)
                ++column_;
            char utf8[4];
            out.append(utf8, kit_cp437_to_utf8(byte, utf8));
        }
        }
    }

    // A complete CSI sequence: what it does to the column.
    void follow_csi(uint8_t final_byte) {
        const int first = std::max(parameters_[0], 1);
        switch (final_byte) {
        case 'H':
        case 'f':
            column_ = std::clamp(parameters_[1], 1, SCREEN_COLUMNS);
            return;
        case 'C':
            // Beyond column 80 the terminals differ (one stops at 80): no longer known.
            column_ = column_ > 0 && column_ + first <= SCREEN_COLUMNS ? column_ + first : 0;
            return;
        case 'D':
            column_ = column_ > 0 && column_ <= SCREEN_COLUMNS ? std::max(column_ - first, 1) : 0;
            return;
        case 'J':
            display_erased_ = true;
            return;
        case 'A':
        case 'B':
        case 'K':
        case 'm':
            return;
        default:
            column_ = 0;
            return;
        }
    }

    static constexpr int PARAMETER_LIMIT = 9999;

    State state_ = State::text;
    std::size_t length_ = 0;
    bool display_erased_ = false;
    // The cursor's column: 81 after a character in column 80, 0 when not known.
    int column_ = 0;
    int parameters_[2] = {0, 0}; // the first two parameters of a CSI sequence
    int parameter_ = 0;          // which one the digits belong to
};

int terminal_rows(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_row;
}

class ConsoleTransport final : public KitTransport {
  public:
    ConsoleTransport(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}
    ~ConsoleTransport() override { restore(); }

    bool open(std::string* error) {
        if (!isatty(in_fd_)) {
            if (error != nullptr)
                *error = "local console: standard input is not a terminal";
            return false;
        }
        kit_line_guard_install();
        // Both before either changes: they may share one open terminal.
        in_slot_ = kit_restore_save(in_fd_);
        out_slot_ = kit_restore_save(out_fd_);
        if (in_slot_ < 0 || out_slot_ < 0 || kit_restore_saved_termios(in_slot_) == nullptr) {
            if (error != nullptr)
                *error = std::string("local console: cannot read the terminal settings: ") +
                         std::strerror(errno);
            kit_restore_release(out_slot_);
            kit_restore_release(in_slot_);
            return false;
        }
        if (!enter_raw()) {
            if (error != nullptr)
                *error = std::string("local console: cannot set raw mode: ") + std::strerror(errno);
            kit_restore_release(out_slot_);
            kit_restore_release(in_slot_);
            return false;
        }
        winsize size{};
        if (ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row != 0 &&
            (size.ws_row < SCREEN_ROWS || size.ws_col < SCREEN_COLUMNS)) {
            char note[120];
            std::snprintf(note, sizeof note,
                          "Local console is %d by %d: the door's screen needs 80 by 25",
                          static_cast<int>(size.ws_col), static_cast<int>(size.ws_row));
            od_log_write(note);
        }
        return true;
    }

    const char* name() const override { return "local console"; }

    bool write(const uint8_t* data, std::size_t size) override {
        if (gone_)
            return false;
        std::string out;
        out.reserve(size + size / 2);
        translator_.translate(data, size, out);
        // A cleared screen has cleared the status line too: it is drawn again at once.
        if (translator_.take_display_erased())
            status_due_ = true;
        if (status_due_ && !translator_.in_sequence()) {
            status_due_ = false;
            out += status_bytes();
        }
        return send(out);
    }

    bool wait_input(int64_t timeout_ms) override {
        if (gone_)
            return true;
        if (decoder_.pending()) {
            const int64_t left = decoder_.deadline_ms() - kit_clock().monotonic_ms();
            if (left <= 0)
                return true;
            if (left < timeout_ms)
                timeout_ms = left;
        }
        // Held-back ESC: wake when its time is up, so that read_keys can let it out.
        return kit_line_wait(in_fd_, timeout_ms) || decoder_.pending();
    }

    bool read_keys(std::vector<KitKey>& keys) override {
        const bool there =
            kit_line_take(in_fd_, false, &gone_, [&](const uint8_t* data, std::size_t size) {
                decoder_.feed(data, size, kit_clock().monotonic_ms(), keys);
                return true;
            });
        if (there)
            decoder_.tick(kit_clock().monotonic_ms(), keys);
        return there;
    }

    bool carrier() override { return !gone_; }

    void restore() override {
        if (!raw_)
            return;
        raw_ = false;
        std::string out = "\x1b[0m";
        if (scroll_region_)
            out += "\x1b[r";
        out += "\x1b[?25h";
        out += below_screen();
        scroll_region_ = false;
        if (!gone_ && !send(out))
            gone_ = true;
        kit_restore_release(out_slot_);
        kit_restore_release(in_slot_);
        out_slot_ = in_slot_ = -1;
    }

    void suspend() override {
        if (!raw_)
            return;
        raw_ = false;
        // The shell starts where the door left the cursor (after whatever the door wrote
        // for the sysop), with the whole terminal to scroll in. DECSTBM homes the cursor,
        // hence the save and restore around it.
        std::string out;
        if (scroll_region_)
            out += "\x1b"
                   "7\x1b[r\x1b"
                   "8";
        out += "\x1b[0m\x1b[?25h";
        scroll_region_ = false;
        if (!gone_ && !send(out))
            gone_ = true;
        kit_restore_apply(out_slot_, false);
        kit_restore_apply(in_slot_, false);
    }

    void resume() override {
        if (raw_ || in_slot_ < 0)
            return;
        decoder_.reset();
        translator_.reset();
        // The shell may have scrolled the status line away.
        if (enter_raw() && !send(status_bytes()))
            gone_ = true;
    }

    void status_line(const char* text) override {
        if (text == nullptr)
            return;
        last_status_ = text;
        if (gone_ || !raw_)
            return;
        if (translator_.in_sequence()) {
            status_due_ = true; // drawn once the sequence under way is complete
            return;
        }
        const std::string out = status_bytes();
        if (!out.empty() && !send(out))
            gone_ = true;
    }

  private:
    bool send(const std::string& bytes) {
        return kit_line_send(out_fd_, false, reinterpret_cast<const uint8_t*>(bytes.data()),
                             bytes.size(), &gone_);
    }

    // The status line on line 26, or nothing when the terminal has no line 26.
    std::string status_bytes() {
        const int rows = terminal_rows(out_fd_);
        if (rows <= SCREEN_ROWS || last_status_.empty())
            return std::string();
        std::string out;
        // DECSC/DECRC keep the caller's cursor and colour; the scroll region keeps the
        // screen's own scrolling off this line.
        out += "\x1b"
               "7";
        if (!scroll_region_) {
            out += "\x1b[1;25r";
            scroll_region_ = true;
        }
        out += "\x1b[26;1H\x1b[0;30;47m";
        int column = 0;
        for (const char* p = last_status_.c_str(); *p != '\0' && column < SCREEN_COLUMNS;
             ++p, ++column) {
            char utf8[4];
            // Shown as glyphs, so nothing in the text can act as a control.
            out.append(utf8, kit_cp437_to_utf8(static_cast<uint8_t>(*p), utf8));
        }
        out.append(static_cast<std::size_t>(SCREEN_COLUMNS - column), ' ');
        out += "\x1b[0m\x1b[K\x1b"
               "8";
        set_farewell(rows);
        return out;
    }

    std::string below_screen() const {
        // Leaves the door's last screen in view and the shell's prompt under it.
        if (terminal_rows(out_fd_) > SCREEN_ROWS)
            return "\x1b[26;1H\x1b[J";
        return "\x1b[25;1H\r\n";
    }

    void set_farewell(int rows) {
        // What a crash or an exit() from anywhere writes before the settings go back.
        kit_restore_set_farewell(out_slot_, out_fd_,
                                 rows > SCREEN_ROWS ? "\x1b[0m\x1b[r\x1b[?25h\x1b[26;1H\x1b[J"
                                                    : "\x1b[0m\x1b[r\x1b[?25h\x1b[25;1H\r\n");
    }

    bool enter_raw() {
        termios raw = *kit_restore_saved_termios(in_slot_);
        raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        raw.c_oflag &= ~(OPOST | ONLCR);
        raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
        // Ctrl-C still ends the door (as the hang-up of a local call); the other signal
        // keys are off, as stopping or quitting would leave the terminal raw.
        raw.c_lflag |= ISIG;
        raw.c_cc[VQUIT] = _POSIX_VDISABLE;
        raw.c_cc[VSUSP] = _POSIX_VDISABLE;
        raw.c_cflag &= ~(CSIZE | PARENB);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(in_fd_, TCSANOW, &raw) != 0)
            return false;
        kit_line_nonblocking(in_fd_);
        kit_line_nonblocking(out_fd_);
        raw_ = true;
        const int rows = terminal_rows(out_fd_);
        set_farewell(rows);
        if (rows > SCREEN_ROWS) {
            if (!send("\x1b"
                      "7\x1b[1;25r\x1b"
                      "8"))
                return true; // the line is gone; carrier() says so
            scroll_region_ = true;
        }
        return true;
    }

    int in_fd_;
    int out_fd_;
    int in_slot_ = -1;
    int out_slot_ = -1;
    bool raw_ = false;
    bool gone_ = false;
    bool scroll_region_ = false;
    bool status_due_ = false; // the status line waits for a sequence to complete
    std::string last_status_;
    GlyphTranslator translator_;
    KitKeyDecoder decoder_;
};

} // namespace

KitTransport* kit_open_console_fds(int in_fd, int out_fd, std::string* error) {
    auto* console = new ConsoleTransport(in_fd, out_fd);
    if (!console->open(error)) {
        delete console;
        return nullptr;
    }
    return console;
}

KitTransport* kit_open_console(std::string* error) {
    return kit_open_console_fds(STDIN_FILENO, STDOUT_FILENO, error);
}
