// Fuzzes the local keyboard decoder: bytes with the gaps between them taken from the
// input, so lone ESCs, sequences cut short by the timeout and ones that arrive whole
// are all exercised. Checks that every key is either a byte or a known extended key,
// and that the decoder always comes back to rest once its timeout has passed.
#include "keys.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    KitKeyDecoder decoder;
    std::vector<KitKey> keys;
    int64_t now = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        // Even bytes are gaps in milliseconds (0 to 127), odd bytes the keys.
        now += data[i] & 0x7F;
        decoder.tick(now, keys);
        decoder.feed(data[i + 1], now, keys);
    }
    now += KIT_ESC_TIMEOUT_MS + 1;
    decoder.tick(now, keys);
    if (decoder.pending())
        std::abort();
    for (const KitKey& key : keys) {
        if (key.extended != KIT_KEY_NONE && key.extended > KIT_KEY_F10 &&
            (key.extended < KIT_KEY_ALT + 'a' || key.extended > KIT_KEY_ALT + 'z') &&
            (key.extended < KIT_KEY_ALT + '0' || key.extended > KIT_KEY_ALT + '9'))
            std::abort();
    }
    return 0;
}
