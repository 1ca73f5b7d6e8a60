// The caller's line as the kit's parts use it: the output buffer, which the encoder fills
// and the transport drains, and the keys the line brought, decoded and typed ahead.
#include "line_queue.h"

#include "keys.h"

#include <deque>

namespace {

KitTransport* current_transport = nullptr;
std::vector<uint8_t> out_buffer;
std::deque<KitKey> typed_keys;
bool line_lost = false;

// Output is handed to the transport once this much has gathered, so that a long screen
// starts moving down the line before it is complete.
constexpr std::size_t FLUSH_THRESHOLD = 2048;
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

bool kit_line_lost() {
    return line_lost;
}

void kit_mark_line_lost() {
    line_lost = true;
}

bool kit_caller_key_pending(int64_t* deadline_ms) {
    if (!caller_keys.pending())
        return false;
    *deadline_ms = caller_keys.deadline_ms();
    return true;
}

void kit_type_ahead(const KitKey& key) {
    if (typed_keys.size() < TYPE_AHEAD_MAX) {
        typed_keys.push_back(key);
    } else if (!type_ahead_overflowed) {
        type_ahead_overflowed = true;
        od_log_write("Keys typed ahead beyond 4096 are dropped");
    }
}

bool kit_next_typed_key(KitKey* key) {
    if (typed_keys.empty())
        return false;
    *key = typed_keys.front();
    typed_keys.pop_front();
    return true;
}
