// HMAC-SHA256 from Nettle: a small library, cheap to load, which a door that signs a few
// league files a month needs no more of.
#include "platform_crypto.h"

#include <nettle/hmac.h>
#include <nettle/memops.h>

bool kit_hmac_sha256(const void* key, std::size_t key_size, const void* data, std::size_t size,
                     unsigned char (&digest)[KIT_SHA256_SIZE]) {
    hmac_sha256_ctx context;
    hmac_sha256_set_key(&context, key_size, static_cast<const uint8_t*>(key));
    hmac_sha256_update(&context, size, static_cast<const uint8_t*>(data));
    hmac_sha256_digest(&context, KIT_SHA256_SIZE, digest);
    return true;
}

bool kit_same_secret(const void* a, const void* b, std::size_t size) {
    return memeql_sec(a, b, size) != 0;
}
