// The cipher library, opened when an encrypted file is first read. Few files are encrypted;
// linked, the library's thousands of relocations would be applied at every process start, a
// tenth of a one-page conversion.
#pragma once

#include <openssl/evp.h>

namespace kestrum {

// The functions decryption calls, each under its name without the library's prefix.
#define KESTRUM_CRYPTO_FUNCTIONS(X) \
  X(aes_128_cbc)                    \
  X(aes_256_cbc)                    \
  X(CIPHER_CTX_free)                \
  X(CIPHER_CTX_new)                 \
  X(CIPHER_CTX_set_padding)         \
  X(CipherFinal_ex)                 \
  X(CipherInit_ex)                  \
  X(CipherUpdate)                   \
  X(DigestFinal_ex)                 \
  X(DigestInit_ex)                  \
  X(DigestUpdate)                   \
  X(MD_CTX_free)                    \
  X(MD_CTX_new)                     \
  X(md5)                            \
  X(sha256)                         \
  X(sha384)                         \
  X(sha512)

struct CryptoLibrary {
#define KESTRUM_CRYPTO_POINTER(name) decltype(&::EVP_##name) name = nullptr;
  KESTRUM_CRYPTO_FUNCTIONS(KESTRUM_CRYPTO_POINTER)
#undef KESTRUM_CRYPTO_POINTER
};

// The library with every function found, opened once for the process; nothing when it is not
// installed or lacks one of them.
const CryptoLibrary* crypto_library();

}  // namespace kestrum
