// A socket inherited from the BBS. The BBS has negotiated with the client before it
// started the door, so the door sends no telnet command of its own: on the BBS's relay
// a command would reach the caller as visible bytes, and on the caller's own connection
// the options are already what the BBS made them. On the caller's own connection the
// door strips telnet commands from input (without answering them; the protocol itself is
// in telnet.cpp) and doubles 0xFF on output; on a relay bytes pass as they are.
#include "transports.h"

#include "line_io.h"
#include "telnet.h"
#include "terminal_restore.h"

#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class SocketTransport final : public KitTransport {
  public:
    SocketTransport(int fd, KitSocketLine kind) : fd_(fd), telnet_(kind == KitSocketLine::telnet) {}
    ~SocketTransport() override { ::close(fd_); }

    void start() { kit_line_guard_install(); }

    const char* name() const override { return telnet_ ? "telnet" : "relay"; }

    bool write(const uint8_t* data, std::size_t size) override {
        if (!telnet_)
            return kit_line_send(fd_, true, data, size, &gone_);
        out_.clear();
        KitTelnetParser::escape(data, size, out_);
        return kit_line_send(fd_, true, out_.data(), out_.size(), &gone_);
    }

    bool wait_input(int64_t timeout_ms) override { return gone_ || kit_line_wait(fd_, timeout_ms); }

    bool read_keys(std::vector<KitKey>& keys) override {
        return kit_line_take(fd_, true, &gone_, [&](const uint8_t* data, std::size_t size) {
            data_.clear();
            if (telnet_) {
                // The parser's answers to the peer are dropped: the BBS has negotiated.
                answers_.clear();
                parser_.feed(data, size, data_, answers_);
            } else {
                take_relayed(data, size);
            }
            for (uint8_t byte : data_)
                keys.push_back(KitKey{byte, KIT_KEY_NONE, false});
            return true;
        });
    }

    bool carrier() override { return !gone_; }

    void hangup() override {
        shutdown(fd_, SHUT_RDWR);
        gone_ = true;
    }

  private:
    // Enter comes as CR, CR LF or CR NUL depending on the client: one CR.
    void take_relayed(const uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const bool after_cr = after_cr_;
            after_cr_ = data[i] == '\r';
            if (!(after_cr && (data[i] == '\n' || data[i] == 0)))
                data_.push_back(data[i]);
        }
    }

    int fd_;
    bool telnet_;
    bool after_cr_ = false;
    bool gone_ = false;
    KitTelnetParser parser_;
    std::vector<uint8_t> out_;
    std::vector<uint8_t> data_;
    std::vector<uint8_t> answers_;
};

} // namespace

bool kit_is_socket(int fd) {
    struct stat info {};
    return fd >= 0 && fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

KitTransport* kit_open_socket(int fd, KitSocketLine kind, std::string* error) {
    if (!kit_is_socket(fd)) {
        if (error != nullptr)
            *error = "socket line: descriptor " + std::to_string(fd) + " is not an open socket";
        return nullptr;
    }
    auto* line = new SocketTransport(fd, kind);
    line->start();
    return line;
}

KitTransport* kit_open_telnet(int fd, std::string* error) {
    return kit_open_socket(fd, KitSocketLine::telnet, error);
}
