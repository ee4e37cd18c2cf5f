#include "scrivane/glyph_pack.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "scrivane/backend/kestrum_backend.h"
#include "support/paths.h"

namespace scrivane {
namespace {

using testing_support::corpus_file;

// Every field as its bits: a packing that turned -0 into 0 or lost a NaN's payload would show.
std::vector<uint32_t> fields(const Glyph& g) {
  auto b = [](float f) { return std::bit_cast<uint32_t>(f); };
  return {static_cast<uint32_t>(g.text.kind),
          g.text.value,
          b(g.bbox.x0),
          b(g.bbox.y0),
          b(g.bbox.x1),
          b(g.bbox.y1),
          b(g.origin.x),
          b(g.origin.y),
          g.font,
          b(g.size),
          b(g.angle),
          g.flags,
          g.color,
          b(g.pen_end.x),
          b(g.pen_end.y),
          b(g.space_width)};
}

void expect_round_trip(const std::vector<Glyph>& glyphs) {
  PackedGlyphs packed(glyphs);
  EXPECT_EQ(packed.size(), glyphs.size());
  std::vector<Glyph> back = {Glyph{}};  // unpacking replaces what was there
  packed.unpack(back);
  ASSERT_EQ(back.size(), glyphs.size());
  for (size_t i = 0; i < glyphs.size(); ++i)
    EXPECT_EQ(fields(back[i]), fields(glyphs[i])) << "glyph " << i;
}

Glyph letter(char32_t c, float x, float baseline) {
  Glyph g;
  g.text = GlyphText::character(c);
  g.bbox = {x, baseline - 7, x + 5, baseline + 0.5f};
  g.origin = {x, baseline};
  g.pen_end = {x + 5.2f, baseline};
  g.font = 3;
  g.size = 10;
  g.flags = kFlagSerif;
  g.color = 0xff000000;
  g.space_width = 0.25f;
  return g;
}

TEST(PackedGlyphs, EveryFieldComesBackWithItsBits) {
  const float nan = std::bit_cast<float>(0x7fc01234u);  // a quiet NaN with a payload
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* why;
    std::vector<Glyph> glyphs;
  };
  std::vector<Case> cases;
  cases.push_back({"no glyph", {}});
  cases.push_back({"one line of one style", {letter('a', 10, 50), letter('b', 15, 50)}});
  {
    // Each field differs from the glyph before in turn: style, boxes, baseline, pen, text kind.
    std::vector<Glyph> g(12, letter('x', 10, 50));
    g[1].font = 4;
    g[2].size = 12.5f;
    g[3].angle = 1.5707964f;
    g[4].flags = kFlagBold | kFlagItalic | 0x8000;
    g[5].color = 0x80ff0000;
    g[6].space_width = 0;
    g[7].bbox.y0 = 40;
    g[8].bbox.y1 = 60;
    g[9].origin.y = 52;  // a raised glyph whose pen stays on the line
    g[10].pen_end.y = 48;
    g[11].text = GlyphText::expanded(7);
    cases.push_back({"a field changes from glyph to glyph", g});
  }
  {
    // Letters that start at the pen of the one before, and letters met again on their line
    // (with the same box, another box, after a change of baseline, and as expansions).
    std::vector<Glyph> g;
    for (char32_t c : std::u32string(U"abab")) {
      float x = g.empty() ? 10 : g.back().pen_end.x;
      g.push_back(letter(c, x, 50));
    }
    g[3].bbox.y0 = 41;
    g.push_back(letter('a', 40, 62));
    g.back().bbox.y0 = 41;
    g.push_back(letter('a', 45, 62));
    for (int k = 0; k < 2; ++k) {
      g.push_back(letter('x', 50, 62));
      g.back().text = GlyphText::expanded('a');
      g.back().bbox.y1 = 70.0f + k;
    }
    cases.push_back({"letters at the pen and letters met again", g});
  }
  {
    // Letters met again in their style, with the width they had and with another, on lines that
    // cross binades of x (where the same width has other distances between bits), after a change
    // of style and after a turned glyph whose pen leaves the line.
    std::vector<Glyph> g;
    for (float baseline : {50.0f, 62.0f}) {
      for (float x = 30; x < 1100; x = g.back().pen_end.x) g.push_back(letter('e', x, baseline));
    }
    g[3].bbox.x1 += 0.25f;
    g[5].font = 5;
    g[7].pen_end.y = 60;
    g.push_back(letter('e', 4100, 50));  // a binade four away: the same slot, other distances
    // A letter in two widths by turns, then a third.
    for (int k = 0; k < 6; ++k) {
      g.push_back(letter('e', g.back().pen_end.x, 74));
      if (k % 2 == 1) g.back().bbox.x1 -= 1;
    }
    g.back().pen_end.x += 2;
    cases.push_back({"letters met again with their width", g});
  }
  {
    std::vector<Glyph> g;
    for (uint32_t v : {0u, 0x7fu, 0x80u, 0x3fffu, 0x4000u, 0x10ffffu, 0xffffffffu}) {
      g.push_back(letter('a', 10, 50));
      g.back().text.value = v;
    }
    cases.push_back({"texts at the edges of their byte counts", g});
  }
  {
    Glyph odd = letter('q', -0.0f, nan);
    odd.bbox = {nan, -0.0f, inf, -inf};
    odd.size = -0.0f;
    odd.angle = nan;
    odd.pen_end = {-inf, nan};
    odd.space_width = std::numeric_limits<float>::denorm_min();
    cases.push_back(
        {"NaNs, infinities, signed zeros and denormals", {odd, odd, letter('r', 0, 0)}});
  }
  {
    // Positions are told from one another: distances across signs and the whole range wrap.
    Glyph far = letter('f', -1e30f, 50);
    far.bbox.x0 = std::numeric_limits<float>::max();
    far.bbox.x1 = -0.0f;
    far.pen_end = {std::numeric_limits<float>::denorm_min(), -1e-30f};
    Glyph back = letter('g', -std::numeric_limits<float>::max(), -50);
    back.pen_end.x = 0;
    cases.push_back({"x positions far apart and of either sign", {far, back, far}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    expect_round_trip(c.glyphs);
  }
}

// Pages as the reader makes them: real fonts, kerning, scripts, accents and rotated text.
TEST(PackedGlyphs, RealPagesComeBackUnchanged) {
  for (const char* name : {"article.pdf", "twocolumn.pdf", "bitmap.pdf", "lualatex.pdf"}) {
    SCOPED_TRACE(name);
    auto backend = KestrumBackend::open_with_password(corpus_file(name));
    ASSERT_TRUE(backend) << backend.error().text();
    FontTable fonts;
    for (size_t i = 0; i < (*backend)->page_count(); ++i) {
      auto page = (*backend)->page(i, fonts);
      ASSERT_TRUE(page) << page.error().text();
      ASSERT_FALSE(page->glyphs.empty());
      expect_round_trip(page->glyphs);
    }
  }
}

}  // namespace
}  // namespace scrivane
