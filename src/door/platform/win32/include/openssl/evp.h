// The part of OpenSSL's libcrypto the league's signatures use, on Windows from its own
// cryptography (CNG): Debian has no OpenSSL for mingw-w64.
#pragma once

#include <cstddef>

#define EVP_MAX_MD_SIZE 64

struct evp_md_st;
typedef struct evp_md_st EVP_MD;

const EVP_MD* EVP_sha256();
