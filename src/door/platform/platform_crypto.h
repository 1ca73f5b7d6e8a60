// HMAC-SHA256, which signs the league's files: from Nettle on POSIX systems, from the
// system's own cryptography (CNG) on Windows.
#pragma once

#include <cstddef>

constexpr std::size_t KIT_SHA256_SIZE = 32;

// The HMAC-SHA256 of data under key into digest. False when the system's cryptography
// refused (Windows: no provider, or more than 4 GB).
bool kit_hmac_sha256(const void* key, std::size_t key_size, const void* data, std::size_t size,
                     unsigned char (&digest)[KIT_SHA256_SIZE]);
// True when the two secrets of size bytes are the same, in a time that does not depend on
// where they differ.
bool kit_same_secret(const void* a, const void* b, std::size_t size);
