// A telnet connection on a socket inherited from the BBS. The BBS has negotiated with the
// client already; the door still owns the stream now, so it strips telnet commands from
// input, doubles 0xFF on output, and offers the options under which the client neither
// echoes locally nor waits for whole lines. Negotiation follows the Q method of RFC 1143
// in a reduced form: an option is answered only when its state changes, so two sides
// can never bounce requests back and forth.
#include "transports.h"

#include "line_io.h"
#include "terminal_restore.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint8_t IAC = 255;
constexpr uint8_t DONT = 254;
constexpr uint8_t DO = 253;
constexpr uint8_t WONT = 252;
constexpr uint8_t WILL = 251;
constexpr uint8_t SB = 250;
constexpr uint8_t SE = 240;

constexpr uint8_t OPT_BINARY = 0;
constexpr uint8_t OPT_ECHO = 1;
constexpr uint8_t OPT_SGA = 3;

// A subnegotiation longer than this is not one: the peer is sending garbage, and the
// bytes after it are taken as data again rather than swallowed for ever.
constexpr std::size_t SUBNEGOTIATION_LIMIT = 1024;
// Answers per option before the door stops answering a peer that keeps asking.
constexpr uint8_t ANSWER_LIMIT = 16;

enum class Option : uint8_t { no, yes, want_yes };

class TelnetTransport final : public KitTransport {
  public:
    explicit TelnetTransport(int fd) : fd_(fd) {}
    ~TelnetTransport() override { ::close(fd_); }

    void start() {
        kit_line_guard_install();
        // Offered at once: the door echoes, does not need go-ahead, and talks 8 bits.
        us_[OPT_ECHO] = us_[OPT_SGA] = us_[OPT_BINARY] = Option::want_yes;
        him_[OPT_BINARY] = Option::want_yes;
        const uint8_t offer[] = {IAC, WILL, OPT_ECHO,   IAC, WILL, OPT_SGA,
                                 IAC, WILL, OPT_BINARY, IAC, DO,   OPT_BINARY};
        send_raw(offer, sizeof offer);
    }

    const char* name() const override { return "telnet"; }

    bool write(const uint8_t* data, std::size_t size) override {
        if (gone_)
            return false;
        out_.clear();
        out_.reserve(size + 16);
        for (std::size_t i = 0; i < size; ++i) {
            out_.push_back(data[i]);
            if (data[i] == IAC)
                out_.push_back(IAC);
        }
        return send_raw(out_.data(), out_.size());
    }

    bool wait_input(int64_t timeout_ms) override { return gone_ || kit_line_wait(fd_, timeout_ms); }

    bool read_keys(std::vector<KitKey>& keys) override {
        if (gone_)
            return false;
        uint8_t buffer[1024];
        for (int round = 0; round < 16 && !gone_; ++round) {
            std::size_t got = 0;
            const LineRead result = kit_line_read(fd_, true, buffer, sizeof buffer, &got);
            if (result == LineRead::gone) {
                gone_ = true;
                break;
            }
            if (result == LineRead::nothing)
                break;
            for (std::size_t i = 0; i < got; ++i)
                take(buffer[i], keys);
        }
        return !gone_;
    }

    bool carrier() override { return !gone_; }

    void hangup() override {
        shutdown(fd_, SHUT_RDWR);
        gone_ = true;
    }

  private:
    enum class State { data, after_cr, iac, option, sub, sub_iac };

    void take(uint8_t byte, std::vector<KitKey>& keys) {
        switch (state_) {
        case State::after_cr:
            state_ = State::data;
            // CR NUL and CR LF are the telnet forms of a bare CR.
            if (byte == 0 || byte == '\n')
                return;
            [[fallthrough]];
        case State::data:
            if (byte == IAC)
                state_ = State::iac;
            else {
                keys.push_back(KitKey{byte, KIT_KEY_NONE, false});
                if (byte == '\r')
                    state_ = State::after_cr;
            }
            return;
        case State::iac:
            if (byte == IAC) {
                keys.push_back(KitKey{IAC, KIT_KEY_NONE, false});
                state_ = State::data;
            } else if (byte >= WILL && byte <= DONT) {
                command_ = byte;
                state_ = State::option;
            } else if (byte == SB) {
                sub_length_ = 0;
                state_ = State::sub;
            } else {
                state_ = State::data; // NOP, GA, AYT, a stray SE...: nothing for the door
            }
            return;
        case State::option:
            state_ = State::data;
            negotiate(command_, byte);
            return;
        case State::sub:
        case State::sub_iac:
            if (++sub_length_ > SUBNEGOTIATION_LIMIT) {
                state_ = State::data;
                take(byte, keys);
                return;
            }
            if (state_ == State::sub)
                state_ = byte == IAC ? State::sub_iac : State::sub;
            else
                state_ = byte == SE ? State::data : State::sub;
            return;
        }
    }

    static bool we_offer(uint8_t option) {
        return option == OPT_ECHO || option == OPT_SGA || option == OPT_BINARY;
    }
    static bool we_accept(uint8_t option) { return option == OPT_BINARY || option == OPT_SGA; }

    void answer(uint8_t command, uint8_t option) {
        if (answers_[option] >= ANSWER_LIMIT)
            return;
        ++answers_[option];
        const uint8_t reply[] = {IAC, command, option};
        send_raw(reply, sizeof reply);
    }

    void negotiate(uint8_t command, uint8_t option) {
        Option& mine = us_[option];
        Option& his = him_[option];
        switch (command) {
        case DO: // the peer asks us to use the option
            if (mine == Option::want_yes)
                mine = Option::yes; // the answer to our offer
            else if (mine == Option::no && we_offer(option)) {
                mine = Option::yes;
                answer(WILL, option);
            } else if (mine == Option::no)
                answer(WONT, option);
            return;
        case DONT:
            if (mine == Option::yes) {
                mine = Option::no;
                answer(WONT, option);
            } else if (mine == Option::want_yes)
                mine = Option::no; // our offer refused
            return;
        case WILL: // the peer offers to use the option
            if (his == Option::want_yes)
                his = Option::yes;
            else if (his == Option::no && we_accept(option)) {
                his = Option::yes;
                answer(DO, option);
            } else if (his == Option::no)
                answer(DONT, option);
            return;
        case WONT:
            if (his == Option::yes) {
                his = Option::no;
                answer(DONT, option);
            } else if (his == Option::want_yes)
                his = Option::no;
            return;
        default:
            return;
        }
    }

    bool send_raw(const uint8_t* data, std::size_t size) {
        if (gone_)
            return false;
        if (!kit_line_write(fd_, true, data, size))
            gone_ = true;
        return !gone_;
    }

    int fd_;
    bool gone_ = false;
    State state_ = State::data;
    uint8_t command_ = 0;
    std::size_t sub_length_ = 0;
    Option us_[256] = {};
    Option him_[256] = {};
    uint8_t answers_[256] = {};
    std::vector<uint8_t> out_;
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
