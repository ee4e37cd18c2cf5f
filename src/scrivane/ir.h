// Page primitives: the records every stage after the backend reads. Geometry is in points,
// origin at the top-left of the page as displayed, y downward, rotation already applied.
// A PageRaw owns its lists; a glyph's FontId means something only with its DocRaw's FontTable,
// and an Expanded glyph text only with its own page's expansions.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "scrivane/json.h"

namespace scrivane {

struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  bool operator==(const Rect&) const = default;
};

// Key giving floats a total order for sorting: -0 before +0, every NaN after everything.
inline int32_t total_order_key(float f) {
  if (std::isnan(f)) return std::numeric_limits<int32_t>::max();
  auto bits = std::bit_cast<int32_t>(f);
  return bits < 0 ? bits ^ std::numeric_limits<int32_t>::max() : bits;
}
inline bool total_less(float a, float b) {
  return total_order_key(a) < total_order_key(b);
}

// std::fmin and std::fmax as the C library computes them (the other operand when one is NaN,
// the second when they compare equal), but inline: the compiler leaves both as library calls,
// and box arithmetic makes millions of them a document.
inline float min_of(float a, float b) {
  return a < b || std::isnan(b) ? a : b;
}
inline float max_of(float a, float b) {
  return a > b || std::isnan(b) ? a : b;
}

// The smallest box holding both; a NaN edge gives way to the other box's edge. Edge for edge
// min_of and max_of, all four at once where the vector unit does: boxes are united for every
// glyph of every line, more than once.
inline Rect unite(const Rect& a, const Rect& b) {
#if defined(__SSE2__)
  static_assert(sizeof(Rect) == 4 * sizeof(float));
  const __m128 va = _mm_loadu_ps(&a.x0), vb = _mm_loadu_ps(&b.x0);
  // minps and maxps give their second operand when the first is not smaller (larger), so NaN
  // in `a` and ties go to `b`, as min_of and max_of do; only a NaN in `b` is put right.
  const __m128 low = _mm_min_ps(va, vb), high = _mm_max_ps(va, vb);
  const __m128 both = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 2, 1, 0));
  const __m128 b_nan = _mm_cmpunord_ps(vb, vb);
  Rect r;
  _mm_storeu_ps(&r.x0, _mm_or_ps(_mm_and_ps(b_nan, va), _mm_andnot_ps(b_nan, both)));
  return r;
#else
  return {min_of(a.x0, b.x0), min_of(a.y0, b.y0), max_of(a.x1, b.x1), max_of(a.y1, b.y1)};
#endif
}

struct Point {
  float x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// 0xAARRGGBB.
using Rgba = uint32_t;
// Packs colour components in [0, 1] (clamped, rounded) into an Rgba.
Rgba pack_rgba(float r, float g, float b, float a);

using FontId = uint32_t;

// Glyph style flags as stored in Glyph::flags.
inline constexpr uint16_t kFlagItalic = 1;
inline constexpr uint16_t kFlagSerif = 2;
inline constexpr uint16_t kFlagSymbolic = 8;
inline constexpr uint16_t kFlagFixedPitch = 16;
inline constexpr uint16_t kFlagBold = 256;

enum class GlyphTextKind : uint8_t { Char, Expanded };

// One Unicode scalar value (Char) or an index into the page's expansions (Expanded).
struct GlyphText {
  GlyphTextKind kind = GlyphTextKind::Char;
  uint32_t value = 0;

  static GlyphText character(char32_t c) { return {GlyphTextKind::Char, c}; }
  static GlyphText expanded(uint32_t index) { return {GlyphTextKind::Expanded, index}; }
  bool operator==(const GlyphText&) const = default;
};

struct Glyph {
  GlyphText text;
  Rect bbox;
  Point origin;
  FontId font = 0;
  float size = 0;
  float angle = 0;
  uint16_t flags = 0;
  Rgba color = 0;
  // What line building needs to tell a word gap from the space between letters: where the pen
  // stopped after this glyph (after the glyphs without text that followed right after it, which
  // are not kept; character spacing far beyond tracking not counted), and the advance of a space
  // in the glyph's font as a share of its size (the font's space glyph or half its mean glyph
  // width, the smaller; 0 when unknown). Not part of the JSON form.
  Point pen_end;
  float space_width = 0;
};

enum class PathKind : uint8_t { HorizontalRule, VerticalRule, Box, Other };

struct PathItem {
  Rect bbox;
  PathKind kind = PathKind::Other;
  float thickness = 0;
  Rgba color = 0;
  bool filled = false;
  bool stroked = false;
};

struct ImageItem {
  Rect bbox;
  size_t object_index = 0;
  uint32_t pixel_width = 0;
  uint32_t pixel_height = 0;
};

struct PageRaw {
  size_t index = 0;
  float width = 0;
  float height = 0;
  int32_t rotation = 0;
  std::vector<Glyph> glyphs;
  std::vector<PathItem> paths;
  std::vector<ImageItem> images;
  std::vector<std::string> expansions;

  // One scalar value becomes Char; anything else (including "") a new expansions entry.
  GlyphText add_expansion(std::string_view text);
  // The glyph's text as UTF-8 (an out-of-range expansion index reads as empty).
  std::string_view text_of(const Glyph& glyph, std::string& scratch) const;
  std::string text_of(const Glyph& glyph) const;
};

struct FontTable {
  std::vector<std::string> names;

  // The id of `name`, added at the end when new.
  FontId intern(std::string_view name);
  // The name of `id`, or "" when the table has no such id.
  std::string_view name(FontId id) const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, FontId, Hash, std::equal_to<>> index_;
};

struct DocRaw {
  FontTable fonts;
  std::vector<PageRaw> pages;
};

// What the file says about itself (its Info dictionary and XMP packet), as the file says it:
// often absent, sometimes a template's placeholder, so the front matter checks it against the
// first page before trusting it.
struct FileMetadata {
  std::optional<std::string> title;
  std::optional<std::string> author;   // the Info dictionary's /Author as written
  std::vector<std::string> creators;   // the XMP packet's authors, one each
  std::optional<std::string> subject;  // /Subject: an abstract, a journal or nothing useful
  std::optional<std::string> description;
  std::optional<std::string> keywords;  // as one string, however separated
  std::vector<std::string> subjects;    // the XMP packet's keywords, one each
  std::optional<std::string> doi;
  std::optional<std::string> journal;
  std::optional<std::string> date;
};

// Lends page `index` to `use` for the length of the call: a long document holds its pages'
// glyphs packed between the stages that read them and unpacks a page for each loan, a longer one
// holds none and reads the page again. Stages on the pool ask for distinct pages from several
// threads at once.
using PageLender =
    std::function<void(size_t index, const std::function<void(const PageRaw&)>& use)>;

const char* path_kind_name(PathKind kind);

void write_json(JsonWriter& out, const Rect& rect);
void write_json(JsonWriter& out, const Glyph& glyph);
void write_json(JsonWriter& out, const PathItem& path);
void write_json(JsonWriter& out, const ImageItem& image);
void write_json(JsonWriter& out, const PageRaw& page);
void write_json(JsonWriter& out, const FontTable& fonts);
void write_json(JsonWriter& out, const DocRaw& doc);

}  // namespace scrivane
