// Decoding keys: the bytes a terminal sends for keys (xterm, the Linux console, VT220,
// SyncTERM and their kin) turned into KitKeys, for the local keyboard and for the
// caller's line. A pure state machine: bytes go in with the time they arrived, keys come
// out, so the timing can be tested without waiting.
#pragma once

#include "kit.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// How long after an ESC the next byte must come for the two to be one key. Terminals
// send a whole sequence in one write; a person cannot type ESC and [ that fast.
constexpr int64_t KIT_ESC_TIMEOUT_MS = 50;
// The same on a caller's line: the BBS, a relay or the network may deliver one
// sequence in two pieces a little apart, and a lone ESC need only be let out before the
// caller would notice the wait.
constexpr int64_t KIT_REMOTE_ESC_TIMEOUT_MS = 200;

// Where the bytes come from. The local keyboard is a UTF-8 terminal; its keys are local,
// and only they can be the sysop's. A caller's line carries code page 437 bytes, which
// pass as they are; every key from it is the caller's, and every sequence from it is
// taken whole, so that no part of it can be read as a key of the game.
enum class KitKeySource { local_keyboard, caller_line };

class KitKeyDecoder {
  public:
    explicit KitKeyDecoder(KitKeySource source = KitKeySource::local_keyboard)
        : remote_(source == KitKeySource::caller_line) {}

    // One byte that arrived at now_ms. Appends any keys it completes.
    void feed(uint8_t byte, int64_t now_ms, std::vector<KitKey>& keys);
    void feed(const uint8_t* data, std::size_t size, int64_t now_ms, std::vector<KitKey>& keys);
    // Time has passed with no byte: a lone ESC (or ESC O) whose timeout is over becomes a
    // key; a sequence cut short is dropped.
    void tick(int64_t now_ms, std::vector<KitKey>& keys);
    // True while bytes are held back waiting for the rest of a sequence.
    bool pending() const { return state_ != State::ground; }
    // When tick will have something to do; meaningful only while pending().
    int64_t deadline_ms() const {
        return started_ms_ + (remote_ ? KIT_REMOTE_ESC_TIMEOUT_MS : KIT_ESC_TIMEOUT_MS);
    }
    // Forgets anything held back.
    void reset();

  private:
    enum class State { ground, escape, ss3, csi, linux_fkey, utf8 };

    void emit(std::vector<KitKey>& keys, uint8_t ch, uint16_t extended = KIT_KEY_NONE);
    void finish_csi(uint8_t final_byte, std::vector<KitKey>& keys);
    void ground(uint8_t byte, int64_t now_ms, std::vector<KitKey>& keys);

    bool remote_;
    State state_ = State::ground;
    int64_t started_ms_ = 0;
    // The numeric parameters of a CSI sequence (only the first matters for keys).
    uint32_t param_ = 0;
    bool in_first_param_ = true;
    bool private_ = false; // ESC [ ? ...: a report from the terminal
    std::size_t seq_length_ = 0;
    // A UTF-8 character being put together: its code point so far and bytes still due.
    char32_t code_point_ = 0;
    int utf8_left_ = 0;
    char32_t utf8_min_ = 0;
};
