/*
 * Tests the core page types and their JSON. min_of and max_of must match the C library's fminf and
 * fmaxf bit for bit over every pair of special values. unite must apply the same rule to each of a
 * box's four edges. FontTable hands out dense ids, and PageRaw keeps multi-character glyph texts
 * in a side list that glyphs refer to by index. A page and a whole document are then written as
 * JSON, in compact and pretty layouts.
 */
#include "scrivane/ir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace scrivane {
namespace {

// The default layout writes no whitespace at all, as the expected string of the empty page shows.
std::string compact(const PageRaw& page) {
  JsonWriter out;
  write_json(out, page);
  return out.take();
}

// Boxes are united with inline minima and maxima: they must give the library's answers bit for
// bit, signed zeros and NaN operands included, or boxes (and every output) would shift. The
// library is called through pointers: the compiler takes its fmin and fmax for commutative and
// may swap their operands, which changes the sign of a zero.
float (*volatile library_fmin)(float, float) = fminf;
float (*volatile library_fmax)(float, float) = fmaxf;

TEST(MinMax, AgreeWithTheLibraryBitForBit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The values include signed zeros, the subnormals ±1e-40 (below float's smallest normal value),
  // both infinities and NaN. Each value is paired with every other in both orders.
  const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.5f, 1e-40f, -1e-40f, inf, -inf, nan};
  for (float a : values) {
    for (float b : values) {
      if (std::isnan(a) && std::isnan(b)) continue;  // either NaN may come back
      SCOPED_TRACE(testing::Message()
                   << a << " " << std::signbit(a) << ", " << b << " " << std::signbit(b));
      // Bit patterns are compared so that +0 and -0 count as different, and so that a NaN result
      // can match a NaN, which == would never accept.
      EXPECT_EQ(std::bit_cast<uint32_t>(min_of(a, b)), std::bit_cast<uint32_t>(library_fmin(a, b)));
      EXPECT_EQ(std::bit_cast<uint32_t>(max_of(a, b)), std::bit_cast<uint32_t>(library_fmax(a, b)));
    }
  }
  // When both operands are NaN, only the NaN-ness of the result is required.
  EXPECT_TRUE(std::isnan(min_of(nan, nan)));
  EXPECT_TRUE(std::isnan(max_of(nan, nan)));
}

// unite takes its four edges at once; each must be the one min_of or max_of gives, bit for bit,
// in whichever edge the zero, infinity or NaN comes.
TEST(MinMax, UniteTakesEachEdgeAsMinAndMaxDo) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.5f, 1e-40f, inf, -inf, nan};
  auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  // Edges 0 and 1 (x0, y0) take the minimum, and edges 2 and 3 (x1, y1) take the maximum, as
  // `want` shows.
  for (int edge = 0; edge < 4; ++edge) {
    for (float a : values) {
      for (float b : values) {
        if (std::isnan(a) && std::isnan(b)) continue;
        // Both boxes start equal, so every edge but the one under test must come out unchanged.
        Rect ra{1, 2, 3, 4}, rb{1, 2, 3, 4};
        (&ra.x0)[edge] = a;
        (&rb.x0)[edge] = b;
        const Rect got = unite(ra, rb);
        const float want = edge < 2 ? min_of(a, b) : max_of(a, b);
        SCOPED_TRACE(testing::Message() << "edge " << edge << ": " << a << " " << std::signbit(a)
                                        << ", " << b << " " << std::signbit(b));
        EXPECT_EQ(bits((&got.x0)[edge]), bits(want));
        // The other edges hold plain values from 1 to 4, so == is enough for them.
        for (int other = 0; other < 4; ++other) {
          if (other != edge) {
            EXPECT_EQ((&got.x0)[other], (&ra.x0)[other]);
          }
        }
      }
    }
  }
}

// A name already seen returns its first id, so the list holds each name once. An id with no name
// reads as an empty string.
TEST(FontTable, InternGivesDenseIdsInFirstUseOrder) {
  FontTable fonts;
  EXPECT_EQ(fonts.intern("CMR10"), 0u);
  EXPECT_EQ(fonts.intern("CMBX10"), 1u);
  EXPECT_EQ(fonts.intern("CMR10"), 0u);
  EXPECT_EQ(fonts.names, (std::vector<std::string>{"CMR10", "CMBX10"}));
  EXPECT_EQ(fonts.name(1), "CMBX10");
  EXPECT_EQ(fonts.name(7), "");
}

TEST(PageRaw, AddExpansionStoresOnlyMultiCharacterTexts) {
  PageRaw page;
  // A text of one Unicode scalar is stored in the glyph itself as a character, and no expansion
  // entry is made.
  EXPECT_EQ(page.add_expansion("a"), GlyphText::character(U'a'));
  // These four UTF-8 bytes decode to the single scalar U+1D6FC.
  EXPECT_EQ(page.add_expansion("\xF0\x9D\x9B\xBC"), GlyphText::character(U'\U0001D6FC'))
      << "a character beyond the BMP is still one scalar value";
  EXPECT_TRUE(page.expansions.empty());
  // Any other text is appended on each call, and the entry's index is its position in the list.
  EXPECT_EQ(page.add_expansion("ffi"), GlyphText::expanded(0));
  EXPECT_EQ(page.add_expansion("ffi"), GlyphText::expanded(1)) << "entries are never shared";
  // An empty text is not one character either, so it also gets an entry of its own.
  EXPECT_EQ(page.add_expansion(""), GlyphText::expanded(2));
  EXPECT_EQ(page.expansions, (std::vector<std::string>{"ffi", "ffi", ""}));

  Glyph g;
  g.text = GlyphText::expanded(1);
  EXPECT_EQ(page.text_of(g), "ffi");
  g.text = GlyphText::expanded(9);
  EXPECT_EQ(page.text_of(g), "") << "an index past the list reads as empty";
  g.text = GlyphText::character(U'\u00e9');
  // A character is encoded back to UTF-8 when it is read, so é comes out as two bytes.
  EXPECT_EQ(page.text_of(g), "\xC3\xA9");
}

// Fields come out in a fixed order. Floats always carry a decimal point (612.0), while the index
// and rotation are written as integers.
TEST(PageRawJson, EmptyPageCompact) {
  PageRaw page;
  page.width = 612;
  page.height = 792;
  EXPECT_EQ(compact(page),
            R"({"index":0,"width":612.0,"height":792.0,"rotation":0,"glyphs":[],"paths":[],)"
            R"("images":[],"expansions":[]})");
}

TEST(PageRawJson, GlyphsPathsAndImages) {
  PageRaw page;
  page.index = 3;
  page.width = 100;
  page.height = std::numeric_limits<float>::quiet_NaN();
  page.rotation = 90;
  Glyph a;
  a.text = GlyphText::character(U'"');
  a.bbox = {1, 2, 3.5f, 4};
  a.origin = {1, 4};
  a.font = 2;
  a.size = 10;
  a.flags = kFlagBold | kFlagItalic;
  // The JSON expects this colour as 4278190080, the same value as the path's 0xFF000000u.
  a.color = pack_rgba(0, 0, 0, 1);
  page.glyphs.push_back(a);
  Glyph fi = a;
  fi.text = page.add_expansion("fi");
  // Red 1, green 0.5 and blue -1 give 0xFF8000, and an alpha of 0 leaves the top byte empty.
  fi.color = pack_rgba(1, 0.5f, -1, 0);
  page.glyphs.push_back(fi);
  page.paths.push_back({{0, 1, 100, 3}, PathKind::HorizontalRule, 2, 0xFF000000u, true, false});
  page.images.push_back({{0, 0, 50, 60}, 4, 640, 480});

  std::string json = compact(page);
  EXPECT_NE(json.find(R"("height":null)"), std::string::npos) << "NaN is written as null";
  // The quote character is escaped. angle and generated are written with their defaults even
  // though they are never set here.
  EXPECT_NE(json.find(R"({"text":{"Char":"\""},"bbox":{"x0":1.0,"y0":2.0,"x1":3.5,"y1":4.0},)"
                      R"("origin":{"x":1.0,"y":4.0},"font":2,"size":10.0,"angle":0.0,)"
                      R"("flags":257,"color":4278190080,"generated":false})"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("text":{"Expanded":0})"), std::string::npos);
  EXPECT_NE(json.find(R"("color":16744448,"generated":false)"), std::string::npos)
      << "a transparent fill packs below 16777216";
  EXPECT_NE(json.find(R"("paths":[{"bbox":{"x0":0.0,"y0":1.0,"x1":100.0,"y1":3.0},)"
                      R"("kind":"HorizontalRule","thickness":2.0,"color":4278190080,)"
                      R"("filled":true,"stroked":false}])"),
            std::string::npos);
  EXPECT_NE(json.find(R"("images":[{"bbox":{"x0":0.0,"y0":0.0,"x1":50.0,"y1":60.0},)"
                      R"("object_index":4,"pixel_width":640,"pixel_height":480}])"),
            std::string::npos);
  EXPECT_NE(json.find(R"("expansions":["fi"])"), std::string::npos);
}

// The pretty layout indents by two spaces and puts ": " after each key, while empty arrays stay as
// [] on one line.
TEST(PageRawJson, DocRawPretty) {
  DocRaw doc;
  doc.fonts.intern("F1");
  doc.pages.emplace_back();
  JsonWriter out(JsonLayout::Pretty);
  write_json(out, doc);
  // The page created with emplace_back keeps its defaults, so its width and height are written as
  // 0.0.
  EXPECT_EQ(out.text(),
            "{\n  \"fonts\": {\n    \"names\": [\n      \"F1\"\n    ]\n  },\n  \"pages\": [\n"
            "    {\n      \"index\": 0,\n      \"width\": 0.0,\n      \"height\": 0.0,\n"
            "      \"rotation\": 0,\n      \"glyphs\": [],\n      \"paths\": [],\n"
            "      \"images\": [],\n      \"expansions\": []\n    }\n  ]\n}");
}

}  // namespace
}  // namespace scrivane
