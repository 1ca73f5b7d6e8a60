// HMAC-SHA256 for the league's signatures from Windows's own cryptography (CNG).
#include "win32.h"

#include <bcrypt.h>
#include <cstdint>

#include "platform_crypto.h"

bool kit_hmac_sha256(const void* key, std::size_t key_size, const void* data, std::size_t size,
                     unsigned char (&digest)[KIT_SHA256_SIZE]) {
    // CNG takes 32-bit lengths; the casts below would silently cut a longer one.
    if (key_size > 0xFFFFFFFFu || size > 0xFFFFFFFFu)
        return false;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    // The HMAC flag is what makes the hash keyed with the secret given to BCryptCreateHash.
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                    BCRYPT_ALG_HANDLE_HMAC_FLAG) != 0)
        return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok =
        BCryptCreateHash(algorithm, &hash, nullptr, 0, static_cast<PUCHAR>(const_cast<void*>(key)),
                         static_cast<ULONG>(key_size), 0) == 0;
    // After a failure the remaining steps are skipped but the handles are still released, the hash
    // before its provider. digest counts only when the result is true.
    ok = ok && BCryptHashData(hash, static_cast<PUCHAR>(const_cast<void*>(data)),
                              static_cast<ULONG>(size), 0) == 0;
    ok = ok && BCryptFinishHash(hash, digest, KIT_SHA256_SIZE, 0) == 0;
    if (hash != nullptr)
        BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return ok;
}

bool kit_same_secret(const void* a, const void* b, std::size_t size) {
    const auto* x = static_cast<const volatile uint8_t*>(a);
    const auto* y = static_cast<const volatile uint8_t*>(b);
    uint8_t differ = 0;
    // Differences pile up with no early exit, so the time taken does not tell where the first one
    // is: 0x41 against 0x43 leaves 0x02 set for good.
    for (std::size_t i = 0; i < size; ++i)
        differ |= static_cast<uint8_t>(x[i] ^ y[i]);
    return differ == 0;
}
