// The sysop's console protocol: framing and the few payloads both sides decode.
#include "console_protocol.h"

#include <algorithm>

namespace {

// Fourteen bytes: version, node, minutes left, start and the attached flag. The caller's name
// begins at offset 14.
constexpr std::size_t INFO_FIXED_SIZE = 1 + 2 + 2 + 8 + 1;

// Clamps first, so a negative value goes out as 0 and not as a large number. 300 is sent as 0x01
// 0x2C.
void put16(std::string& out, int value) {
    const auto v = static_cast<uint16_t>(std::clamp(value, 0, 0xFFFF));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xFF));
}

} // namespace

// Clears broken_ too; until then take() uses nothing more. The payload cap stays as constructed.
void KitConsoleParser::reset() {
    have_ = 0;
    want_ = 0;
    payload_.clear();
    broken_ = false;
}

// Stops after one message even when data holds more, so the caller calls again with the bytes past
// the returned count. A partial header or payload is kept in the members between calls.
std::size_t KitConsoleParser::take(const uint8_t* data, std::size_t size, Message* message,
                                   bool* complete) {
    *complete = false;
    std::size_t used = 0;
    while (!broken_ && used < size) {
        if (have_ < KIT_CONSOLE_HEADER_SIZE) {
            header_[have_++] = data[used++];
            if (have_ < KIT_CONSOLE_HEADER_SIZE)
                continue;
            want_ = static_cast<std::size_t>(header_[1]) << 8 | header_[2];
            // Checked before any payload byte is stored, so payload_ cannot grow past the cap.
            if (want_ > max_payload_) {
                broken_ = true;
                break;
            }
            payload_.clear();
        } else {
            const std::size_t n = std::min(size - used, want_ - payload_.size());
            payload_.append(reinterpret_cast<const char*>(data + used), n);
            used += n;
        }
        // Tested after the header branch as well: a message with length 0 is complete at its third
        // byte, without waiting for another.
        if (have_ == KIT_CONSOLE_HEADER_SIZE && payload_.size() == want_) {
            have_ = 0;
            *message = Message{header_[0], reinterpret_cast<const uint8_t*>(payload_.data()),
                               payload_.size()};
            *complete = true;
            break;
        }
    }
    return used;
}

void kit_console_append(std::string& out, uint8_t type, const void* payload, std::size_t size,
                        std::size_t max_payload) {
    // Cut before the length is written, so the length field and the bytes that follow agree.
    // 0xFFFF is the most that two bytes can state.
    size = std::min({size, max_payload, std::size_t{0xFFFF}});
    out.push_back(static_cast<char>(type));
    put16(out, static_cast<int>(size));
    out.append(static_cast<const char*>(payload), size);
}

// A HELLO under two bytes, or a FUNCTION that is not exactly one, leaves the kind at none.
KitConsoleRequest kit_console_request(const KitConsoleParser::Message& message) {
    KitConsoleRequest request;
    switch (message.type) {
    case KIT_CONSOLE_HELLO:
        // Later versions may say more after the two bytes this one knows.
        if (message.size >= 2) {
            request.kind = KitConsoleRequest::Kind::hello;
            request.version = message.payload[0];
            request.purpose = message.payload[1];
        }
        break;
    case KIT_CONSOLE_FUNCTION:
        if (message.size == 1) {
            request.kind = KitConsoleRequest::Kind::function;
            request.function = message.payload[0];
        }
        break;
    case KIT_CONSOLE_KEYS:
        request.kind = KitConsoleRequest::Kind::keys;
        request.keys.assign(reinterpret_cast<const char*>(message.payload), message.size);
        break;
    default:
        break;
    }
    return request;
}

std::string kit_console_info_payload(const KitConsoleInfo& info) {
    std::string out;
    out.push_back(static_cast<char>(info.version));
    put16(out, info.node);
    put16(out, info.minutes_left);
    // Unsigned, so that the shifts take the bit pattern as it is; the parser's cast back restores
    // a negative time.
    const auto started = static_cast<uint64_t>(info.started);
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((started >> shift) & 0xFF));
    out.push_back(info.attached ? 1 : 0);
    out.append(info.caller, 0, KIT_CONSOLE_MAX_TEXT);
    return out;
}

bool kit_console_parse_info(const uint8_t* payload, std::size_t size, KitConsoleInfo* info) {
    // Exactly 14 bytes is valid and gives an empty caller name.
    if (size < INFO_FIXED_SIZE)
        return false;
    info->version = payload[0];
    info->node = payload[1] << 8 | payload[2];
    info->minutes_left = payload[3] << 8 | payload[4];
    uint64_t started = 0;
    for (int i = 0; i < 8; ++i)
        started = started << 8 | payload[5 + i];
    info->started = static_cast<int64_t>(started);
    info->attached = payload[13] != 0;
    const std::size_t text = std::min(size - INFO_FIXED_SIZE, KIT_CONSOLE_MAX_TEXT);
    info->caller.assign(reinterpret_cast<const char*>(payload + INFO_FIXED_SIZE), text);
    return true;
}
