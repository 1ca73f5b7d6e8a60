// HMAC-SHA256 for the league's signatures from Windows's own cryptography (CNG).
#include "win32.h"

#include <bcrypt.h>
#include <cstdint>

#include "openssl/crypto.h"
#include "openssl/hmac.h"

// Computes a message's HMAC-SHA256 in one call through CNG and compares digests, behind OpenSSL's
// function names. The digest object carries no data: its address is the token that EVP_sha256
// hands out and HMAC checks. Provider and hash handles live for a single call, so nothing is kept
// between calls.
struct evp_md_st {
    int unused;
};

namespace {
const evp_md_st sha256{0};
}

const EVP_MD* EVP_sha256() {
    return &sha256;
}

unsigned char* HMAC(const EVP_MD* md, const void* key, int key_length, const unsigned char* data,
                    std::size_t size, unsigned char* digest, unsigned int* digest_length) {
    // CNG takes both lengths as 32-bit ULONGs: a larger size would be cut short, and a negative
    // key length would turn into a huge one.
    if (md != &sha256 || key_length < 0 || size > 0xFFFFFFFFu)
        return nullptr;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                    BCRYPT_ALG_HANDLE_HMAC_FLAG) != 0)
        return nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok =
        BCryptCreateHash(algorithm, &hash, nullptr, 0, static_cast<PUCHAR>(const_cast<void*>(key)),
                         static_cast<ULONG>(key_length), 0) == 0;
    ok = ok && BCryptHashData(hash, const_cast<PUCHAR>(data), static_cast<ULONG>(size), 0) == 0;
    ok = ok && BCryptFinishHash(hash, digest, 32, 0) == 0;
    // Reached on failure too: hash is still null when its creation failed, and it is destroyed
    // before its provider is closed.
    if (hash != nullptr)
        BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!ok)
        return nullptr;
    *digest_length = 32;
    return digest;
}

int CRYPTO_memcmp(const void* a, const void* b, std::size_t size) {
    const auto* x = static_cast<const volatile uint8_t*>(a);
    const auto* y = static_cast<const volatile uint8_t*>(b);
    uint8_t differ = 0;
    // Each differing bit is kept and the loop has no early exit: 0x12 against 0x13 leaves 1, and
    // only equal buffers leave 0.
    for (std::size_t i = 0; i < size; ++i)
        differ |= static_cast<uint8_t>(x[i] ^ y[i]);
    return differ;
}
