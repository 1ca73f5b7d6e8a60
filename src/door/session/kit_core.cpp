// The kit's heartbeat: the output buffer, the queue of typed-ahead keys, and the one
// loop that every wait and pause goes through, so that carrier loss, signals, time
// limits and the sysop's keys are noticed wherever the game happens to wait.
#include "kit.h"

#include "console_endpoint.h"
#include "exits.h"
#include "keys.h"
#include "signals.h"
#include "sysop_keys.h"
#include "time_limits.h"

#include <algorithm>
#include <cstdio>
#include <deque>

namespace {

KitTransport* current_transport = nullptr;
std::vector<uint8_t> out_buffer;
std::deque<KitKey> typed_keys;
bool line_lost = false;

// Output is handed to the transport once this much has gathered, so that a long screen
// starts moving down the line before it is complete.
constexpr std::size_t FLUSH_THRESHOLD = 2048;
// How long one turn of a waiting loop may sleep before limits are checked again.
constexpr int64_t SERVICE_SLICE_MS = 250;
// Keys typed ahead that are kept, like a BBS's input buffer: a caller who types (or
// pastes, or floods) faster than the game reads loses what comes beyond this, and the
// door's memory stays the same whatever arrives on the line.
constexpr std::size_t TYPE_AHEAD_MAX = 4096;
bool type_ahead_overflowed = false;
// The caller's bytes become keys here, whatever line brought them: arrows, Home, End and
// function keys are taken whole, so none of their bytes can be a key of the game.
KitKeyDecoder caller_keys{KitKeySource::caller_line};

} // namespace

KitTransport* kit_transport() {
    return current_transport;
}

void kit_set_transport(KitTransport* transport) {
    current_transport = transport;
    out_buffer.clear();
    typed_keys.clear();
    caller_keys.reset();
    line_lost = false;
    type_ahead_overflowed = false;
}

namespace {

bool write_out() {
    if (out_buffer.empty())
        return !line_lost;
    if (current_transport == nullptr || line_lost) {
        out_buffer.clear();
        return false;
    }
    if (!current_transport->write(out_buffer.data(), out_buffer.size()))
        line_lost = true;
    out_buffer.clear();
    return !line_lost;
}

} // namespace

void kit_out(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    out_buffer.insert(out_buffer.end(), bytes, bytes + size);
    if (out_buffer.size() >= FLUSH_THRESHOLD)
        write_out();
}

void kit_out_byte(uint8_t byte) {
    kit_out(&byte, 1);
}

bool kit_flush() {
    // The screen model goes out as the cheapest difference from what the caller shows.
    kit_terminal_sync();
    return write_out();
}

bool kit_key_waiting() {
    return !typed_keys.empty();
}

void kit_clear_keys() {
    typed_keys.clear();
    caller_keys.reset();
}

void kit_decode_line_keys(const std::vector<KitKey>& from_line, std::vector<KitKey>& keys) {
    const int64_t now = kit_clock().monotonic_ms();
    for (const KitKey& key : from_line) {
        if (key.local || key.extended != KIT_KEY_NONE)
            keys.push_back(key);
        else
            caller_keys.feed(key.ch, now, keys);
    }
    caller_keys.tick(now, keys);
}

void kit_service(int64_t wait_ms) {
    kit_flush();
    if (current_transport == nullptr)
        return;
    // A dead line has nothing to wait for: pauses on the way out pass at once.
    if (!line_lost) {
        // A sequence begun is waited for no longer than its timeout.
        int64_t wait = std::max<int64_t>(wait_ms, 0);
        if (caller_keys.pending())
            wait = std::clamp<int64_t>(caller_keys.deadline_ms() - kit_clock().monotonic_ms(), 0,
                                       wait);
        std::vector<KitKey> from_line;
        if (current_transport->wait_input(wait) || wait == 0) {
            if (!current_transport->read_keys(from_line))
                line_lost = true;
        }
        std::vector<KitKey> keys;
        kit_decode_line_keys(from_line, keys);
        for (const KitKey& key : keys) {
            if (key.local && kit_sysop_key(key))
                continue;
            kit_note_activity();
            if (typed_keys.size() < TYPE_AHEAD_MAX) {
                typed_keys.push_back(key);
            } else if (!type_ahead_overflowed) {
                type_ahead_overflowed = true;
                od_log_write("Keys typed ahead beyond 4096 are dropped");
            }
        }
        if (!line_lost && !current_transport->carrier())
            line_lost = true;
    }
    // The sysop's console, when one is attached: only its sysop functions act here (its
    // typed keys are for the chat, which a console that has gone could never end).
    std::vector<KitKey> console_keys;
    kit_console_service(console_keys);
    for (const KitKey& key : console_keys)
        if (key.extended != KIT_KEY_NONE &&
            (key.extended != KIT_SYSOP_CHAT || kit_console_attached()))
            kit_sysop_key(key);
    if (kit_exiting())
        return;
    if (line_lost || kit_signal_hangup || kit_signal_terminate) {
        if (kit_signal_terminate || kit_signal_hangup) {
            char name[32];
            char line[64];
            std::snprintf(line, sizeof line, "%s signal %s",
                          kit_signal_terminate ? "Terminated by" : "Carrier lost: hang-up",
                          kit_signal_name(kit_signal_number, name, sizeof name));
            od_log_write(line);
        } else {
            od_log_write("Carrier lost");
        }
        od_exit(1, false);
    }
    // The limits say when the call's time is up; ending it is the exits' business.
    switch (kit_check_limits()) {
    case KitTimeNotice::time_up:
        kit_set_exit_reason("time used up");
        od_exit(KIT_EXIT_TIME, false);
    case KitTimeNotice::inactivity_timeout:
        kit_set_exit_reason("inactivity");
        od_exit(KIT_EXIT_INACTIVITY, false);
    default:
        break;
    }
}

void kit_pause(int64_t ms) {
    KitClock& clock = kit_clock();
    const int64_t deadline = clock.monotonic_ms() + ms;
    for (;;) {
        const int64_t left = deadline - clock.monotonic_ms();
        if (left <= 0)
            break;
        // Without a line (a tool using the game's code on its own), or once the line is
        // gone, there is nothing to serve, but the time must still pass: the exit's saves
        // wait out other nodes' locks with these pauses.
        if (current_transport == nullptr || line_lost) {
            kit_flush();
            clock.sleep_ms(left);
            if (current_transport != nullptr && !kit_exiting())
                kit_service(0);
            break;
        }
        kit_service(std::min(left, SERVICE_SLICE_MS));
    }
    kit_flush();
}

void delay(uint32_t milliseconds) {
    kit_pause(milliseconds);
}

char od_get_key(bool wait) {
    for (;;) {
        while (!typed_keys.empty()) {
            KitKey key = typed_keys.front();
            typed_keys.pop_front();
            // Arrows and function keys mean nothing to the game.
            if (key.extended == KIT_KEY_NONE)
                return static_cast<char>(key.ch);
        }
        if (!wait) {
            kit_service(0);
            if (typed_keys.empty())
                return 0;
            continue;
        }
        // On a dead line during the exit there is no key to come: give Enter, so that
        // whatever the exit hook waits for ends.
        if (line_lost && kit_exiting())
            return '\r';
        kit_service(SERVICE_SLICE_MS);
    }
}
