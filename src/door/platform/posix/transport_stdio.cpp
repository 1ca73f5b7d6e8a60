// The caller on standard input and output, as a BBS runs a native door: raw CP437 bytes
// both ways. BBSes hand the door a pseudo-terminal in cooked mode (echo, line editing,
// CR to LF, LF to CR LF); left so, every key would echo twice and arrive only after
// Enter, so a terminal is switched to raw mode here and put back on the way out.
#include "transports.h"

#include "line_io.h"
#include "terminal_restore.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

bool make_raw(int fd, const termios& saved) {
    termios raw = saved;
    cfmakeraw(&raw);
    raw.c_oflag &= ~ONLCR; // off with OPOST already; cleared so no later OPOST revives it
    raw.c_iflag &= ~(IXOFF | IXANY);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &raw) == 0;
}

class StdioTransport final : public KitTransport {
  public:
    StdioTransport(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}
    ~StdioTransport() override { restore(); }

    bool open(std::string* error) {
        kit_line_guard_install();
        // Both before either changes: they may share one open terminal. The same
        // descriptor twice gives the same slot.
        in_slot_ = kit_restore_save(in_fd_);
        out_slot_ = kit_restore_save(out_fd_);
        if (in_slot_ < 0 || out_slot_ < 0) {
            if (error != nullptr)
                *error = std::string("stdio line: standard input or output is not open: ") +
                         std::strerror(errno);
            release();
            return false;
        }
        if (!enter_raw()) {
            if (error != nullptr)
                *error = std::string("stdio line: cannot set raw mode: ") + std::strerror(errno);
            release();
            return false;
        }
        return true;
    }

    const char* name() const override { return "stdio"; }

    bool write(const uint8_t* data, std::size_t size) override {
        return kit_line_send(out_fd_, false, data, size, &gone_);
    }

    bool wait_input(int64_t timeout_ms) override {
        return gone_ || kit_line_wait(in_fd_, timeout_ms);
    }

    bool read_keys(std::vector<KitKey>& keys) override {
        return kit_line_take(in_fd_, false, &gone_, [&](const uint8_t* data, std::size_t size) {
            for (std::size_t i = 0; i < size; ++i) {
                const uint8_t byte = data[i];
                // Enter comes as CR, CR LF or CR NUL depending on the client: one CR.
                const bool after_cr = after_cr_;
                after_cr_ = byte == '\r';
                if (after_cr && (byte == '\n' || byte == 0))
                    continue;
                keys.push_back(KitKey{byte, KIT_KEY_NONE, false});
            }
            return true;
        });
    }

    bool carrier() override { return !gone_; }

    // The door cannot drop a BBS's line; it can only stop using it.
    void hangup() override { gone_ = true; }

    void restore() override {
        raw_ = false;
        release();
    }

    void suspend() override {
        if (!raw_)
            return;
        raw_ = false;
        kit_restore_apply(out_slot_, false);
        kit_restore_apply(in_slot_, false);
    }

    void resume() override {
        if (raw_ || in_slot_ < 0)
            return;
        enter_raw();
    }

  private:
    bool enter_raw() {
        for (int slot : {in_slot_, out_slot_}) {
            const termios* saved = kit_restore_saved_termios(slot);
            if (saved != nullptr && !make_raw(slot == in_slot_ ? in_fd_ : out_fd_, *saved))
                return false;
        }
        kit_line_nonblocking(in_fd_);
        kit_line_nonblocking(out_fd_);
        raw_ = true;
        return true;
    }

    void release() {
        kit_restore_release(out_slot_);
        kit_restore_release(in_slot_);
        out_slot_ = in_slot_ = -1;
    }

    int in_fd_;
    int out_fd_;
    int in_slot_ = -1;
    int out_slot_ = -1;
    bool raw_ = false;
    bool gone_ = false;
    bool after_cr_ = false;
};

} // namespace

KitTransport* kit_open_stdio_fds(int in_fd, int out_fd, std::string* error) {
    auto* line = new StdioTransport(in_fd, out_fd);
    if (!line->open(error)) {
        delete line;
        return nullptr;
    }
    return line;
}

KitTransport* kit_open_stdio(std::string* error) {
    return kit_open_stdio_fds(STDIN_FILENO, STDOUT_FILENO, error);
}
