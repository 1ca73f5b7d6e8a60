// Fuzzes the key decoders, the local keyboard's and the caller's line's: bytes with the
// gaps between them taken from the input, so lone ESCs, sequences cut short by the
// timeout and ones that arrive whole are all exercised. Checks that every key is either a
// byte or a known extended key, that a caller's key is never taken for the local
// keyboard's, and that each decoder always comes back to rest once its timeout has passed.
#include "keys.h"

#include <cstdlib>
#include <vector>

namespace {

void check(const uint8_t* data, std::size_t size, KitKeySource source) {
    const bool caller = source == KitKeySource::caller_line;
    KitKeyDecoder decoder(source);
    std::vector<KitKey> keys;
    int64_t now = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        // Even bytes are gaps in milliseconds (0 to 127, doubled on the caller's line),
        // odd bytes the keys.
        now += (data[i] & 0x7F) * (caller ? 2 : 1);
        decoder.tick(now, keys);
        decoder.feed(data[i + 1], now, keys);
    }
    now += KIT_REMOTE_ESC_TIMEOUT_MS + 1;
    decoder.tick(now, keys);
    if (decoder.pending())
        std::abort();
    for (const KitKey& key : keys) {
        if (key.local == caller)
            std::abort();
        if (key.extended == KIT_KEY_NONE || key.extended <= KIT_KEY_F12)
            continue;
        const bool alt_letter =
            key.extended >= KIT_KEY_ALT + 'a' && key.extended <= KIT_KEY_ALT + 'z';
        const bool alt_other =
            caller && key.extended > KIT_KEY_ALT + ' ' && key.extended < KIT_KEY_ALT + 0x7F;
        if (!alt_letter && !alt_other)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    check(data, size, KitKeySource::local_keyboard);
    check(data, size, KitKeySource::caller_line);
    return 0;
}
