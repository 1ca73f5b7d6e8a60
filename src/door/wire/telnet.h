// Telnet's command layer, as a pure state machine: bytes from the peer go in, the
// caller's data and the door's answers to the peer come out. No I/O, so it can be tested
// and fuzzed byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class KitTelnetParser {
  public:
    KitTelnetParser();
    // The options a door that owns the connection offers: it echoes, needs no go-ahead,
    // and talks 8 bits both ways.
    void offer(std::vector<uint8_t>& to_peer);
    // Bytes from the peer. Appends the caller's data (commands stripped, IAC IAC as 0xFF,
    // CR NUL and CR LF as CR) and any answers to the peer's requests. A command may be
    // cut anywhere between two calls.
    void feed(const uint8_t* data, std::size_t size, std::vector<uint8_t>& caller_data,
              std::vector<uint8_t>& to_peer);
    // Data for the peer with 0xFF doubled.
    static void escape(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out);

  private:
    enum class State : uint8_t { data, after_cr, iac, option, sub, sub_iac };
    enum class Option : uint8_t { no, yes, want_yes };

    void take(uint8_t byte, std::vector<uint8_t>& caller_data, std::vector<uint8_t>& to_peer);
    void negotiate(uint8_t command, uint8_t option, std::vector<uint8_t>& to_peer);
    void answer(uint8_t command, uint8_t option, std::vector<uint8_t>& to_peer);

    State state_ = State::data;
    uint8_t command_ = 0;
    std::size_t sub_length_ = 0;
    Option us_[256];  // options the door uses
    Option him_[256]; // options the peer uses
    uint8_t answers_[256];
};
