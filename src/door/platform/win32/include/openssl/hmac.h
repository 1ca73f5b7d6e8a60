// HMAC as OpenSSL declares it, on Windows from CNG (SHA-256 only).
#pragma once

#include "evp.h"

unsigned char* HMAC(const EVP_MD* md, const void* key, int key_length, const unsigned char* data,
                    std::size_t size, unsigned char* digest, unsigned int* digest_length);
