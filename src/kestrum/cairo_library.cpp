#include "kestrum/cairo_library.h"

#include <dlfcn.h>

namespace kestrum {

namespace {

// The library's versioned name: the interface these calls are made for, whatever the default
// link name points at.
constexpr const char* kCairoSoname = "libcairo.so.2";

const CairoLibrary* open_cairo() {
  // Kept open for the process: the functions stay valid for every later render.
  void* handle = dlopen(kCairoSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  static CairoLibrary library;
  bool complete = true;
#define KESTRUM_CAIRO_LOOKUP(name)                                                        \
  library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, "cairo_" #name)); \
  complete = complete && library.name != nullptr;
  KESTRUM_CAIRO_FUNCTIONS(KESTRUM_CAIRO_LOOKUP)
#undef KESTRUM_CAIRO_LOOKUP
  return complete ? &library : nullptr;
}

}  // namespace

const CairoLibrary* cairo_library() {
  static const CairoLibrary* const library = open_cairo();
  return library;
}

}  // namespace kestrum
