// CRYPTO_memcmp as OpenSSL declares it: a comparison whose time does not depend on where
// the bytes differ.
#pragma once

#include <cstddef>

int CRYPTO_memcmp(const void* a, const void* b, std::size_t size);
