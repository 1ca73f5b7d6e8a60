// A telnet connection on a socket inherited from the BBS. The BBS has negotiated with the
// client already; the door still owns the stream now, so it strips telnet commands from
// input, doubles 0xFF on output, and offers the options under which the client neither
// echoes locally nor waits for whole lines (the protocol itself is in telnet.cpp).
#include "transports.h"

#include "line_io.h"
#include "telnet.h"
#include "terminal_restore.h"

#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TelnetTransport final : public KitTransport {
  public:
    explicit TelnetTransport(int fd) : fd_(fd) {}
    ~TelnetTransport() override { ::close(fd_); }

    void start() {
        kit_line_guard_install();
        std::vector<uint8_t> offer;
        parser_.offer(offer);
        send_raw(offer);
    }

    const char* name() const override { return "telnet"; }

    bool write(const uint8_t* data, std::size_t size) override {
        out_.clear();
        KitTelnetParser::escape(data, size, out_);
        return send_raw(out_);
    }

    bool wait_input(int64_t timeout_ms) override { return gone_ || kit_line_wait(fd_, timeout_ms); }

    bool read_keys(std::vector<KitKey>& keys) override {
        return kit_line_take(fd_, true, &gone_, [&](const uint8_t* data, std::size_t size) {
            data_.clear();
            answers_.clear();
            parser_.feed(data, size, data_, answers_);
            for (uint8_t byte : data_)
                keys.push_back(KitKey{byte, KIT_KEY_NONE, false});
            return answers_.empty() || send_raw(answers_);
        });
    }

    bool carrier() override { return !gone_; }

    void hangup() override {
        shutdown(fd_, SHUT_RDWR);
        gone_ = true;
    }

  private:
    bool send_raw(const std::vector<uint8_t>& bytes) {
        return kit_line_send(fd_, true, bytes.data(), bytes.size(), &gone_);
    }

    int fd_;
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

KitTransport* kit_open_telnet(int fd, std::string* error) {
    if (!kit_is_socket(fd)) {
        if (error != nullptr)
            *error = "telnet line: descriptor " + std::to_string(fd) + " is not an open socket";
        return nullptr;
    }
    auto* line = new TelnetTransport(fd);
    // A caller who has gone already shows as carrier loss, the same as one who goes later.
    line->start();
    return line;
}
