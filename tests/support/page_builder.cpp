/*
 * Appends hand-made glyphs, images and path items to a PageRaw record. Text runs are decoded from
 * UTF-8 one scalar at a time. Each glyph gets a box, origin and pen end from the run's baseline,
 * size and spacing. The other methods each add one item and return the builder for chaining.
 */
#include "support/page_builder.h"

#include <unicode/utf8.h>

#include <algorithm>

namespace testing_support {

using scrivane::Glyph;
using scrivane::GlyphText;
using scrivane::Rect;

PageBuilder::PageBuilder(float width, float height) {
  page_.width = width;
  page_.height = height;
}

float PageBuilder::text(const Run& run) {
  // For example, size 10 and advance 0 give 5-point glyphs; with gap 1 and skip 2, each glyph
  // starts 8 points after the one before.
  float advance = run.advance > 0 ? run.advance : 0.5f * run.size;
  float x = run.x;
  auto length = static_cast<int32_t>(run.text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    // U8_NEXT moves i past the sequence, or past the bad bytes, and sets c negative when they are
    // malformed.
    U8_NEXT(run.text.data(), i, length, c);
    if (c < 0) c = 0xFFFD;
    if (c != ' ' || run.spaces) {
      Glyph g;
      g.text = GlyphText::character(static_cast<char32_t>(c));
      g.bbox =
          Rect{x, run.baseline - 0.75f * run.size, x + advance, run.baseline + 0.25f * run.size};
      g.origin = {x, run.baseline};
      g.size = run.size;
      g.angle = run.angle;
      g.flags = run.flags;
      g.color = 0xFF000000;
      g.pen_end = {x + advance + run.gap, run.baseline};
      page_.glyphs.push_back(g);
    }
    // x moves on even for a blank left out when spaces is false, so the blank shows as a gap with
    // no glyph.
    x += advance + run.gap + run.skip;
  }
  return x;
}

PageBuilder& PageBuilder::glyph(char32_t c, Rect box, float baseline, float size, uint16_t flags) {
  Glyph g;
  g.text = GlyphText::character(c);
  g.bbox = box;
  g.origin = {box.x0, baseline};
  g.size = size;
  g.flags = flags;
  g.color = 0xFF000000;
  g.pen_end = {box.x1, baseline};
  page_.glyphs.push_back(g);
  return *this;
}

PageBuilder& PageBuilder::image(Rect box) {
  scrivane::ImageItem item;
  item.bbox = box;
  // object_index is the image's position in the list; the pixel size is always 100 by 100.
  item.object_index = page_.images.size();
  item.pixel_width = 100;
  item.pixel_height = 100;
  page_.images.push_back(item);
  return *this;
}

PageBuilder& PageBuilder::path(Rect box, scrivane::PathKind kind) {
  scrivane::PathItem item;
  item.bbox = box;
  item.kind = kind;
  // Thickness is the box's smaller side, so a thin box reads as a line of that width.
  item.thickness = std::min(box.width(), box.height());
  item.stroked = true;
  item.color = 0xFF000000;
  page_.paths.push_back(item);
  return *this;
}

}  // namespace testing_support
