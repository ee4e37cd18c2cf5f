#include "kestrum/crypto_library.h"

#include <dlfcn.h>

namespace kestrum {

namespace {

// The library's versioned name: the interface these calls are made for, whatever the default
// link name points at.
constexpr const char* kCryptoSoname = "libcrypto.so.3";

const CryptoLibrary* open_crypto() {
  // Kept open for the process: the functions stay valid for every later file.
  void* handle = dlopen(kCryptoSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  static CryptoLibrary library;
  bool complete = true;
#define KESTRUM_CRYPTO_LOOKUP(name)                                                     \
  library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, "EVP_" #name)); \
  complete = complete && library.name != nullptr;
  KESTRUM_CRYPTO_FUNCTIONS(KESTRUM_CRYPTO_LOOKUP)
#undef KESTRUM_CRYPTO_LOOKUP
  return complete ? &library : nullptr;
}

}  // namespace

const CryptoLibrary* crypto_library() {
  static const CryptoLibrary* const library = open_crypto();
  return library;
}

}  // namespace kestrum
