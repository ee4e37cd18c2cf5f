// A whole file through region rendering: Document::from_bytes, then a region of each of the
// first pages interpreted and painted at a small resolution (paths, glyph outlines, raw, masked,
// indexed and JPEG images), and the first rendering encoded as PNG. Every rendering must hold
// its stated size in straight alpha, and a rendering must always encode.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kestrum/document.h"
#include "kestrum/page.h"
#include "kestrum/render.h"

namespace {

// Pages rendered per input: the first ones are enough to reach every painter, and each page
// costs an interpretation.
constexpr size_t kPages = 3;
// The region is at most this many points on a side, at kDpi: a page can claim a pixmap of
// 20000 × 20000 pixels, which would spend the fuzzer's time and memory on filling it.
constexpr float kRegionSide = 400;
constexpr float kDpi = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto document = kestrum::Document::from_bytes(kestrum::Bytes(data, data + size));
  if (!document) return 0;
  bool encoded = false;
  for (size_t i = 0; i < std::min(document->page_count(), kPages); ++i) {
    auto page = kestrum::interpret_page(*document, i);
    if (!page) continue;
    // Starting a little outside the page, so that clipping the region is exercised too.
    const kestrum::Rect region{-2, -2, kRegionSide, kRegionSide};
    auto image = kestrum::render_region(*page, *document, region, kDpi, {});
    if (!image) continue;
    if (image->width == 0 || image->height == 0 ||
        image->pixels.size() != size_t{image->width} * image->height * 4) {
      __builtin_trap();
    }
    for (size_t p = 0; p < image->pixels.size(); p += 4) {
      if (image->pixels[p + 3] != 255) __builtin_trap();  // over the opaque white background
    }
    if (!encoded) {
      if (!kestrum::to_png(*image)) __builtin_trap();
      encoded = true;
    }
  }
  return 0;
}
