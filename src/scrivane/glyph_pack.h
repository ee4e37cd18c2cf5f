// A page's glyphs held compactly between the stages that read them. A long document's glyphs
// are most of its memory while its document-wide steps run; packed, a glyph takes about an
// eighth of its size, and each stage unpacks one page at a time. Packing is exact: every field
// comes back with the bits it had (NaNs and signed zeros included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "scrivane/ir.h"

namespace scrivane {

class PackedGlyphs {
 public:
  PackedGlyphs() = default;
  explicit PackedGlyphs(std::span<const Glyph> glyphs);

  // Replaces `out` with the glyphs packed.
  void unpack(std::vector<Glyph>& out) const;

  size_t size() const { return count_; }
  size_t bytes() const { return bytes_.capacity(); }

 private:
  std::vector<uint8_t> bytes_;
  size_t count_ = 0;
};

}  // namespace scrivane
