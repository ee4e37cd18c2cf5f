#include "scrivane/glyph_pack.h"

#include <array>
#include <bit>
#include <cstring>

namespace scrivane {

namespace {

// A glyph is stored as a byte of these flags (and a second one when a rare change comes), then
// what they announce, its text (a base-128 number) and the x positions that change from glyph to
// glyph. Within a line the style and the baseline repeat, a letter mostly starts where the pen of
// the one before stopped, a letter met again on the line has the same box height, a letter met
// again mostly has the width it had, and the x positions are told from one another.
constexpr uint8_t kRare = 1;             // a byte of the rare flags below follows
constexpr uint8_t kSeenWidth = 2;        // the x distances are those of the last same letter
constexpr uint8_t kSeenOlderWidth = 32;  // ...or those it had before the last other ones
constexpr uint8_t kNewTop = 4;           // bbox.y0 differs from the glyph before
constexpr uint8_t kNewBottom = 8;        // bbox.y1 differs from the glyph before
constexpr uint8_t kNewBaseline = 16;     // origin.y differs from the glyph before
constexpr uint8_t kAtPen = 64;           // origin.x is where the glyph before left the pen
constexpr uint8_t kSeenBox = 128;        // bbox.y0 and y1 are those of the last same letter
// The rare flags: a few glyphs a line at most.
constexpr uint8_t kNewStyle = 1;    // font, size, angle, flags, colour and space width follow
constexpr uint8_t kExpanded = 2;    // the text is an index into the page's expansions
constexpr uint8_t kPenOffLine = 4;  // pen_end.y differs from origin.y

// Letters whose last box on the run (same style and baseline) is remembered: ASCII.
constexpr uint32_t kRemembered = 128;

// The last box heights of each remembered letter; an entry counts only within its run.
struct SeenBoxes {
  struct Entry {
    uint32_t run = 0;
    float y0 = 0, y1 = 0;
  };
  Entry entries[kRemembered];
  uint32_t run = 0;

  const Entry* find(const GlyphText& text) const {
    if (text.kind != GlyphTextKind::Char || text.value >= kRemembered) return nullptr;
    const Entry& e = entries[text.value];
    return e.run == run ? &e : nullptr;
  }
  void remember(const GlyphText& text, float y0, float y1) {
    if (text.kind == GlyphTextKind::Char && text.value < kRemembered)
      entries[text.value] = {run, y0, y1};
  }
};

// Floats of one binade are spaced evenly, so a letter of one width placed anywhere within it
// has the same distances between the bits of its x positions; a line crosses a few binades.
constexpr uint32_t kBinades = 4;

// The last x distances (as bits: box start from origin, box end from box start, pen from box
// end) of each remembered letter by the binade of its origin, whatever its style, and those it
// had before: a letter set in two styles by turns (roman and italic, text and subscript) keeps
// both, and one of a third width only misses once.
struct SeenWidths {
  struct Entry {
    uint32_t x0 = 0, x1 = 0, pen = 0;
    bool operator==(const Entry&) const = default;
  };
  // The last distances first, then the ones before them.
  using Ways = std::array<Entry, 2>;
  Ways entries[kRemembered][kBinades];

  static Entry of(const Glyph& g);
  Ways* slot(const GlyphText& text, float origin_x);
  // Makes `e` the last distances of `ways`, the last ones before it.
  static void use(Ways& ways, const Entry& e) {
    ways[1] = ways[0];
    ways[0] = e;
  }
};

uint32_t bits(float f) {
  return std::bit_cast<uint32_t>(f);
}

SeenWidths::Entry SeenWidths::of(const Glyph& g) {
  return {bits(g.bbox.x0) - bits(g.origin.x), bits(g.bbox.x1) - bits(g.bbox.x0),
          bits(g.pen_end.x) - bits(g.bbox.x1)};
}

SeenWidths::Ways* SeenWidths::slot(const GlyphText& text, float origin_x) {
  if (text.kind != GlyphTextKind::Char || text.value >= kRemembered) return nullptr;
  return &entries[text.value][(bits(origin_x) >> 23) % kBinades];
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}
void put_float(std::vector<uint8_t>& out, float f) {
  put32(out, bits(f));
}
void put_varint(std::vector<uint8_t>& out, uint32_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

// A float stored as the distance of its bits from those of a float near it: floats of one sign
// and close in value have close bit patterns, so a glyph's box edges and pen, told from its
// origin, take two or three bytes instead of four. The distance wraps around, so any pair comes
// back exactly; zigzag keeps a small distance back small.
void put_near(std::vector<uint8_t>& out, float f, float near) {
  const uint32_t d = bits(f) - bits(near);
  put_varint(out, (d << 1) ^ (0u - (d >> 31)));
}

uint32_t get32(const uint8_t*& p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  p += 4;
  return v;
}
float get_float(const uint8_t*& p) {
  return std::bit_cast<float>(get32(p));
}
uint16_t get16(const uint8_t*& p) {
  auto v = static_cast<uint16_t>(p[0] | p[1] << 8);
  p += 2;
  return v;
}
uint32_t get_varint(const uint8_t*& p) {
  uint32_t v = 0;
  for (int shift = 0;; shift += 7) {
    uint8_t b = *p++;
    v |= static_cast<uint32_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) return v;
  }
}
float get_near(const uint8_t*& p, float near) {
  const uint32_t z = get_varint(p);
  return std::bit_cast<float>(bits(near) + ((z >> 1) ^ (0u - (z & 1))));
}

bool same_style(const Glyph& a, const Glyph& b) {
  return a.font == b.font && bits(a.size) == bits(b.size) && bits(a.angle) == bits(b.angle) &&
         a.flags == b.flags && a.color == b.color && bits(a.space_width) == bits(b.space_width);
}

}  // namespace

PackedGlyphs::PackedGlyphs(std::span<const Glyph> glyphs) : count_(glyphs.size()) {
  // Running text packs to about this many bytes a glyph; one reservation covers most pages.
  constexpr size_t kTypicalBytes = 20;
  bytes_.reserve(glyphs.size() * kTypicalBytes);
  SeenBoxes seen;
  SeenWidths widths;
  const Glyph* last = nullptr;
  for (const Glyph& g : glyphs) {
    uint8_t flags = 0;
    uint8_t rare = 0;
    if (last == nullptr || !same_style(*last, g)) rare |= kNewStyle;
    if (g.text.kind == GlyphTextKind::Expanded) rare |= kExpanded;
    if (bits(g.pen_end.y) != bits(g.origin.y)) rare |= kPenOffLine;
    if (rare != 0) flags |= kRare;
    if (last == nullptr || bits(g.origin.y) != bits(last->origin.y)) flags |= kNewBaseline;
    if (last != nullptr && bits(g.origin.x) == bits(last->pen_end.x)) flags |= kAtPen;
    if ((rare & kNewStyle) || (flags & kNewBaseline)) ++seen.run;
    const SeenBoxes::Entry* box = seen.find(g.text);
    if (box != nullptr && bits(box->y0) == bits(g.bbox.y0) && bits(box->y1) == bits(g.bbox.y1)) {
      flags |= kSeenBox;
    } else {
      if (last == nullptr || bits(g.bbox.y0) != bits(last->bbox.y0)) flags |= kNewTop;
      if (last == nullptr || bits(g.bbox.y1) != bits(last->bbox.y1)) flags |= kNewBottom;
      seen.remember(g.text, g.bbox.y0, g.bbox.y1);
    }
    const SeenWidths::Entry width = SeenWidths::of(g);
    if (SeenWidths::Ways* ways = widths.slot(g.text, g.origin.x)) {
      if ((*ways)[0] == width) {
        flags |= kSeenWidth;
      } else {
        if ((*ways)[1] == width) flags |= kSeenOlderWidth;
        SeenWidths::use(*ways, width);
      }
    }
    bytes_.push_back(flags);
    if (flags & kRare) bytes_.push_back(rare);
    if (rare & kNewStyle) {
      put32(bytes_, g.font);
      put_float(bytes_, g.size);
      put_float(bytes_, g.angle);
      put32(bytes_, g.color);
      put_float(bytes_, g.space_width);
      bytes_.push_back(static_cast<uint8_t>(g.flags));
      bytes_.push_back(static_cast<uint8_t>(g.flags >> 8));
    }
    if (flags & kNewBaseline) put_float(bytes_, g.origin.y);
    put_varint(bytes_, g.text.value);
    if (flags & kNewTop) put_float(bytes_, g.bbox.y0);
    if (flags & kNewBottom) put_float(bytes_, g.bbox.y1);
    if (rare & kPenOffLine) put_near(bytes_, g.pen_end.y, g.origin.y);
    if (!(flags & kAtPen)) put_near(bytes_, g.origin.x, last != nullptr ? last->pen_end.x : 0.0f);
    if (!(flags & (kSeenWidth | kSeenOlderWidth))) {
      put_near(bytes_, g.bbox.x0, g.origin.x);
      put_near(bytes_, g.bbox.x1, g.bbox.x0);
      put_near(bytes_, g.pen_end.x, g.bbox.x1);
    }
    last = &g;
  }
  bytes_.shrink_to_fit();
}

void PackedGlyphs::unpack(std::vector<Glyph>& out) const {
  out.clear();
  out.reserve(count_);
  const uint8_t* p = bytes_.data();
  SeenBoxes seen;
  SeenWidths widths;
  Glyph g;
  for (size_t i = 0; i < count_; ++i) {
    const uint8_t flags = *p++;
    const uint8_t rare = (flags & kRare) ? *p++ : 0;
    if (rare & kNewStyle) {
      g.font = get32(p);
      g.size = get_float(p);
      g.angle = get_float(p);
      g.color = get32(p);
      g.space_width = get_float(p);
      g.flags = get16(p);
    }
    if (flags & kNewBaseline) g.origin.y = get_float(p);
    if ((rare & kNewStyle) || (flags & kNewBaseline)) ++seen.run;
    g.text.kind = (rare & kExpanded) ? GlyphTextKind::Expanded : GlyphTextKind::Char;
    g.text.value = get_varint(p);
    if (flags & kSeenBox) {
      const SeenBoxes::Entry* box = seen.find(g.text);
      g.bbox.y0 = box->y0;
      g.bbox.y1 = box->y1;
    } else {
      if (flags & kNewTop) g.bbox.y0 = get_float(p);
      if (flags & kNewBottom) g.bbox.y1 = get_float(p);
      seen.remember(g.text, g.bbox.y0, g.bbox.y1);
    }
    const float pen_y = (rare & kPenOffLine) ? get_near(p, g.origin.y) : g.origin.y;
    // `g` still holds the glyph before (the first one is told from zero): its pen is where this
    // one starts, or is near where it does.
    g.origin.x = (flags & kAtPen) ? g.pen_end.x : get_near(p, i > 0 ? g.pen_end.x : 0.0f);
    g.pen_end.y = pen_y;
    SeenWidths::Ways* ways = widths.slot(g.text, g.origin.x);
    if (flags & (kSeenWidth | kSeenOlderWidth)) {
      const SeenWidths::Entry seen = (*ways)[(flags & kSeenWidth) ? 0 : 1];
      g.bbox.x0 = std::bit_cast<float>(bits(g.origin.x) + seen.x0);
      g.bbox.x1 = std::bit_cast<float>(bits(g.bbox.x0) + seen.x1);
      g.pen_end.x = std::bit_cast<float>(bits(g.bbox.x1) + seen.pen);
      if (flags & kSeenOlderWidth) SeenWidths::use(*ways, seen);
    } else {
      g.bbox.x0 = get_near(p, g.origin.x);
      g.bbox.x1 = get_near(p, g.bbox.x0);
      g.pen_end.x = get_near(p, g.bbox.x1);
      if (ways != nullptr) SeenWidths::use(*ways, SeenWidths::of(g));
    }
    out.push_back(g);
  }
}

}  // namespace scrivane
