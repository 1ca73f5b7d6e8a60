// Telnet (RFC 854) input and option negotiation. Negotiation follows the Q method of
// RFC 1143 in a reduced form: an option is answered only when its state changes, so two
// sides can never bounce requests back and forth; and a peer that keeps asking anyway
// gets a bounded number of answers.
#include "telnet.h"

#include <algorithm>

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

bool we_offer(uint8_t option) {
    return option == OPT_ECHO || option == OPT_SGA || option == OPT_BINARY;
}
// A peer's ECHO is refused: both sides echoing would loop every key.
bool we_accept(uint8_t option) {
    return option == OPT_BINARY || option == OPT_SGA;
}

} // namespace

KitTelnetParser::KitTelnetParser() {
    std::fill(std::begin(us_), std::end(us_), Option::no);
    std::fill(std::begin(him_), std::end(him_), Option::no);
    std::fill(std::begin(answers_), std::end(answers_), uint8_t{0});
}

void KitTelnetParser::offer(std::vector<uint8_t>& to_peer) {
    us_[OPT_ECHO] = us_[OPT_SGA] = us_[OPT_BINARY] = Option::want_yes;
    him_[OPT_BINARY] = Option::want_yes;
    const uint8_t offer[] = {IAC, WILL, OPT_ECHO,   IAC, WILL, OPT_SGA,
                             IAC, WILL, OPT_BINARY, IAC, DO,   OPT_BINARY};
    to_peer.insert(to_peer.end(), std::begin(offer), std::end(offer));
}

void KitTelnetParser::escape(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out) {
    out.reserve(out.size() + size + 16);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(data[i]);
        if (data[i] == IAC)
            out.push_back(IAC);
    }
}

void KitTelnetParser::feed(const uint8_t* data, std::size_t size, std::vector<uint8_t>& caller_data,
                           std::vector<uint8_t>& to_peer) {
    for (std::size_t i = 0; i < size; ++i)
        take(data[i], caller_data, to_peer);
}

void KitTelnetParser::take(uint8_t byte, std::vector<uint8_t>& caller_data,
                           std::vector<uint8_t>& to_peer) {
    switch (state_) {
    case State::after_cr:
        state_ = State::data;
        // CR NUL and CR LF are the telnet forms of a bare CR.
        if (byte == 0 || byte == '\n')
            return;
        [[fallthrough]];
    case State::data:
        if (byte == IAC) {
            state_ = State::iac;
        } else {
            caller_data.push_back(byte);
            if (byte == '\r')
                state_ = State::after_cr;
        }
        return;
    case State::iac:
        if (byte == IAC) {
            caller_data.push_back(IAC);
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
        negotiate(command_, byte, to_peer);
        return;
    case State::sub:
    case State::sub_iac:
        if (++sub_length_ > SUBNEGOTIATION_LIMIT) {
            state_ = State::data;
            take(byte, caller_data, to_peer);
            return;
        }
        if (state_ == State::sub)
            state_ = byte == IAC ? State::sub_iac : State::sub;
        else
            state_ = byte == SE ? State::data : State::sub; // IAC IAC is data inside SB
        return;
    }
}

void KitTelnetParser::answer(uint8_t command, uint8_t option, std::vector<uint8_t>& to_peer) {
    if (answers_[option] >= ANSWER_LIMIT)
        return;
    ++answers_[option];
    to_peer.insert(to_peer.end(), {IAC, command, option});
}

void KitTelnetParser::negotiate(uint8_t command, uint8_t option, std::vector<uint8_t>& to_peer) {
    Option& mine = us_[option];
    Option& his = him_[option];
    switch (command) {
    case DO: // the peer asks the door to use the option
        if (mine == Option::want_yes) {
            mine = Option::yes; // the answer to the door's offer
        } else if (mine == Option::no && we_offer(option)) {
            mine = Option::yes;
            answer(WILL, option, to_peer);
        } else if (mine == Option::no) {
            answer(WONT, option, to_peer);
        }
        return;
    case DONT:
        if (mine == Option::yes) {
            mine = Option::no;
            answer(WONT, option, to_peer);
        } else if (mine == Option::want_yes) {
            mine = Option::no; // the offer refused
        }
        return;
    case WILL: // the peer offers to use the option
        if (his == Option::want_yes) {
            his = Option::yes;
        } else if (his == Option::no && we_accept(option)) {
            his = Option::yes;
            answer(DO, option, to_peer);
        } else if (his == Option::no) {
            answer(DONT, option, to_peer);
        }
        return;
    case WONT:
        if (his == Option::yes) {
            his = Option::no;
            answer(DONT, option, to_peer);
        } else if (his == Option::want_yes) {
            his = Option::no;
        }
        return;
    default:
        return;
    }
}
