/*
 * Drives the content-stream interpreter through interpret_page and checks what it records per
 * page. That covers glyphs with their text, font, matrices and state, painted paths whose segments
 * live in one shared page array, clip rectangles, fill and stroke colours, and images from
 * XObjects and inline data. Most tests build a one-page file in memory, where object 5 is a
 * fixed-pitch font with 600-unit glyphs, and read it back without system font substitutes. Others
 * exercise the document's font cache, the page's budgets for kept and nested content, and a corpus
 * of whole files whose per-page glyph counts are pinned.
 */
#include "kestrum/page.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/paths.h"
#include "support/pdf_builder.h"

namespace kestrum {
namespace {

using testing_support::PdfBuilder;
using testing_support::to_bytes;

// Courier has the same width, 600, for every glyph: a pen 10 points tall moves 6 per glyph.
constexpr std::string_view kCourier = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
// An empty list of substitute font paths, shared by every document built here, so glyph boxes come
// from nominal metrics rather than from fonts found on the machine.
const std::shared_ptr<const SystemFonts> kNoSystemFonts =
    std::make_shared<const SystemFonts>(std::vector<std::filesystem::path>{});
constexpr std::string_view kFontResources = "/Font << /F1 5 0 R >>";

// A one-page document (612 x 792) whose page shows `content` with `resources` (the text inside
// the page's /Resources << >>). Object 5 is Courier; `more` adds objects numbered from 10.
Result<Document> one_page(std::string_view content, std::string_view resources = kFontResources,
                          const std::function<void(PdfBuilder&)>& more = {}) {
  // Objects 1 to 5 are fixed: catalog, page tree, the page, its content stream and the font.
  // `more` runs after them, so a test can add the objects that its `resources` text refers to.
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                             "/Resources << {} >> /Contents 4 0 R >>",
                             resources))
      .stream(4, "", content)
      .object(5, kCourier)
      .trailer("/Root 1 0 R");
  if (more) more(b);
  // No system substitutes: glyph boxes do not depend on the fonts the machine has installed.
  return Document::from_bytes(to_bytes(b.build()), {}, kNoSystemFonts);
}

Page page_of(std::string_view content, std::string_view resources = kFontResources,
             const std::function<void(PdfBuilder&)>& more = {}) {
  // A failed open or interpretation is reported as a test failure and yields an empty Page, so the
  // caller's size assertions fail instead of the helper crashing.
  Result<Document> document = one_page(content, resources, more);
  EXPECT_TRUE(document) << document.error().message();
  if (!document) return {};
  // The built document has one page, so index 0 is the only page there is.
  Result<Page> page = interpret_page(*document, 0);
  EXPECT_TRUE(page) << page.error().message();
  return page ? std::move(*page) : Page{};
}

// Concatenates every glyph's text in record order; used for whole-string checks and in failure
// messages.
std::string text_of(const Page& page) {
  std::string out;
  for (const Glyph& glyph : page.glyphs) out += glyph.text;
  return out;
}

// Compares each corner within a thousandth of a point, enough slack for float products of
// matrices.
void expect_near(const Rect& got, const Rect& want) {
  EXPECT_NEAR(got.x0, want.x0, 1e-3);
  EXPECT_NEAR(got.y0, want.y0, 1e-3);
  EXPECT_NEAR(got.x1, want.x1, 1e-3);
  EXPECT_NEAR(got.y1, want.y1, 1e-3);
}

// Compares the six matrix entries with 1e-5 slack and prints the index of any entry that differs.
void expect_near(const Matrix& got, const Matrix& want) {
  const float g[6] = {got.a, got.b, got.c, got.d, got.e, got.f};
  const float w[6] = {want.a, want.b, want.c, want.d, want.e, want.f};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(g[i], w[i], 1e-5) << i;
}

TEST(PageText, ShowBeforeAnyFontRecordsNothingAndKeepsThePen) {
  // The first Tj comes before any Tf, so its two glyphs are dropped and the pen does not move.
  // Only "a" is recorded, at the 100 700 set by Td.
  Page page = page_of("BT 100 700 Td (xy) Tj /F1 10 Tf (a) Tj ET");
  ASSERT_EQ(page.glyphs.size(), 1u);
  EXPECT_EQ(page.glyphs[0].text, "a");
  EXPECT_EQ(page.glyphs[0].origin, (Point{100, 700}));
}

TEST(PageText, OperatorsPlaceThePen) {
  struct Placed {
    std::string_view text;
    float x, y;
  };
  struct Case {
    std::string_view content;  // between "BT /F1 10 Tf 100 700 Td" and "ET"
    std::vector<Placed> want;  // every glyph shown
    const char* why;
  };
  // At size 10 each glyph is 6 wide. 2 Tc gives 108, and 50 Tz halves 6 to 3. A TJ number n moves
  // by -n/1000 × 10: -250 gives 108.5, 1000 gives 96, and the 3 after /x gives 105.97. With 3 Tw
  // the space is at 106 and b at 115. With aw 5 and ac 1, " puts the space at 107 and b at 119.
  // -20 TD sets leading 20, so T* reaches 660. After a second BT, b sits at 0 0.
  const Case kCases[] = {
      {"(ab) Tj", {{"a", 100, 700}, {"b", 106, 700}}, "each glyph advances its width"},
      {"2 Tc (ab) Tj", {{"a", 100, 700}, {"b", 108, 700}}, "character spacing"},
      {"50 Tz (ab) Tj", {{"a", 100, 700}, {"b", 103, 700}}, "horizontal scaling"},
      {"[(a) -250 (b)] TJ",
       {{"a", 100, 700}, {"b", 108.5, 700}},
       "a TJ number of -250 moves 2.5 right; the gap is no glyph"},
      {"[(a) 1000 (b)] TJ", {{"a", 100, 700}, {"b", 96, 700}}, "a positive number moves back"},
      {"[(a) /x 3 (b)] TJ", {{"a", 100, 700}, {"b", 105.97, 700}}, "names in TJ are skipped"},
      {"3 Tw (a b) Tj",
       {{"a", 100, 700}, {" ", 106, 700}, {"b", 115, 700}},
       "word spacing applies to code 32 only"},
      {"14 TL (a) '", {{"a", 100, 686}}, "' starts a new line first"},
      {"14 TL 5 1 (a b) \"",
       {{"a", 100, 686}, {" ", 107, 686}, {"b", 119, 686}},
       "\" sets word and character spacing, then starts a line"},
      {"0 -20 TD (a) Tj T* (b) Tj", {{"a", 100, 680}, {"b", 100, 660}}, "TD sets the leading"},
      {"1 0 0 1 50 60 Tm (a) Tj", {{"a", 50, 60}}, "Tm replaces both matrices"},
      {"5 Ts (a) Tj", {{"a", 100, 705}}, "rise lifts the origin"},
      {"(a) Tj BT (b) Tj", {{"a", 100, 700}, {"b", 0, 0}}, "BT resets the text matrix"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    // Every case starts from the same pen: font size 10 and a line start of 100 700.
    Page page = page_of(fmt::format("BT /F1 10 Tf 100 700 Td {} ET", c.content));
    // A wrong count prints the text shown, which tells which glyphs were gained or lost.
    ASSERT_EQ(page.glyphs.size(), c.want.size()) << text_of(page);
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(page.glyphs[i].text, c.want[i].text) << i;
      EXPECT_NEAR(page.glyphs[i].origin.x, c.want[i].x, 1e-3) << i;
      EXPECT_NEAR(page.glyphs[i].origin.y, c.want[i].y, 1e-3) << i;
    }
  }
}

TEST(PageText, GlyphCarriesStateAndGeometry) {
  Page page = page_of(
      "2 0 0 2 10 20 cm 0 0 1 rg BT /F1 10 Tf 3 Tr 1 0 0 1 5 5 Tm (a) Tj "
      "2.7 Tr 0 1 -1 0 100 100 Tm (b) Tj ET");
  ASSERT_EQ(page.glyphs.size(), 2u);
  // The CTM doubles and moves by 10 20, and the text matrix moves by 5 5, so the origin is 5 × 2 +
  // 10 = 20, 5 × 2 + 20 = 30. The size 10 doubles to 20, so the advance is 0.6 × 20 = 12 and the
  // nominal box runs from 30 - 4 = 26 to 30 + 16 = 46.
  const Glyph& a = page.glyphs[0];
  // The text rendering matrix is [20 0 0 20 20 30].
  EXPECT_EQ(a.origin, (Point{20, 30}));
  EXPECT_FLOAT_EQ(a.size, 20);
  EXPECT_FLOAT_EQ(a.advance, 12);
  EXPECT_FLOAT_EQ(a.angle, 0);
  // Without a substitute's outline, the nominal box: 0.2 em below the baseline to 0.8 above.
  expect_near(a.bbox, Rect{20, 26, 32, 46});
  // The glyph matrix is the text rendering matrix scaled by 1/1000 into glyph space: 20 × 0.001 =
  // 0.02.
  expect_near(a.glyph_matrix, Matrix{0.02f, 0, 0, 0.02f, 20, 30});
  EXPECT_EQ(a.width, 600);
  EXPECT_EQ(a.code, 97u);
  EXPECT_EQ(a.cid, 97u);
  EXPECT_FALSE(a.is_space);
  EXPECT_EQ(a.render_mode, 3) << "invisible text is recorded";
  EXPECT_EQ(a.color, (Rgb{0, 0, 1}));
  EXPECT_EQ(a.alpha, 1);
  EXPECT_EQ(a.font_name, "F1");
  EXPECT_EQ(a.base_font, "Courier");
  EXPECT_EQ(a.flags, kFontFixedPitch | kFontSansSerif);
  ASSERT_NE(a.font, nullptr);
  EXPECT_EQ(a.raw_text(), "a");

  // The second glyph has render mode 2.7 and a quarter-turn text matrix, so it checks that the
  // mode is truncated and the angle read from the matrix.
  const Glyph& b = page.glyphs[1];
  EXPECT_EQ(b.render_mode, 2) << "a real render mode is truncated";
  EXPECT_NEAR(b.angle, std::numbers::pi / 2, 1e-6);
  EXPECT_FLOAT_EQ(b.size, 20);
  // Both glyphs come from /F1, so they must share one loaded font and one stored name, compared by
  // data pointer.
  EXPECT_EQ(b.font, a.font) << "one font object per page and reference";
  EXPECT_EQ(b.font_name.view().data(), a.font_name.view().data()) << "names are shared";
}

TEST(PageText, FontsLoadOncePerPage) {
  // /F1 and /F2 both name object 5, while /D is a font dictionary written inline in the page
  // resources. Form X has its own inline /D with another base font, so a name must resolve within
  // the resources of the content that uses it.
  Page page = page_of(
      "BT /F1 10 Tf (a) Tj /F2 10 Tf (b) Tj /D 10 Tf (c) Tj /F1 10 Tf (d) Tj /D 10 Tf (e) Tj ET "
      "/X Do",
      "/Font << /F1 5 0 R /F2 5 0 R /D << /Subtype /Type1 /BaseFont /Courier >> >> "
      "/XObject << /X 10 0 R >>",
      [](PdfBuilder& b) {
        b.stream(10, "/Subtype /Form /Resources << /Font << /D << /BaseFont /Times-Roman >> >> >>",
                 "BT /D 10 Tf (f) Tj ET");
      });
  // Five glyphs from the page and one from the form.
  ASSERT_EQ(page.glyphs.size(), 6u) << text_of(page);
  EXPECT_EQ(page.glyphs[0].font, page.glyphs[1].font) << "two names of one object";
  EXPECT_EQ(page.glyphs[0].font, page.glyphs[3].font);
  EXPECT_NE(page.glyphs[0].font, page.glyphs[2].font) << "a direct font is another font";
  EXPECT_EQ(page.glyphs[2].font, page.glyphs[4].font) << "and is loaded once";
  EXPECT_EQ(page.glyphs[5].base_font, "Times-Roman") << "the form's own direct font";
}

TEST(PageText, FontsPastTheCacheAreLetGoAndLoadedAgainAlike) {
  // Page i shows its own font object, 100 + i: more pages than the document keeps fonts for.
  const size_t count = kCachedFonts + 64;
  // Page i is object 1000 + 2i, with its content at the next number and its own font object 100 +
  // i. The base fonts alternate, and no two pages share a font object.
  PdfBuilder b;
  std::string kids;
  for (size_t i = 0; i < count; ++i) {
    const size_t page = 1000 + 2 * i;
    kids += fmt::format("{} 0 R ", page);
    b.object(page, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                               "/Resources << /Font << /F1 {} 0 R >> >> /Contents {} 0 R >>",
                               100 + i, page + 1))
        .stream(page + 1, "", "BT /F1 10 Tf 100 700 Td (Ab) Tj ET")
        .object(100 + i,
                i % 2 ? kCourier : "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>");
  }
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, count))
      .trailer("/Root 1 0 R");
  Result<Document> document = Document::from_bytes(to_bytes(b.build()), {}, kNoSystemFonts);
  ASSERT_TRUE(document) << document.error().message();

  // Reads page i, reporting a failure and yielding an empty page.
  auto read = [&](size_t i) {
    Result<Page> page = interpret_page(*document, i);
    EXPECT_TRUE(page) << page.error().message();
    return page ? std::move(*page) : Page{};
  };
  // What a glyph shows, without the font it holds.
  struct Shown {
    std::string text;
    std::string base_font;
    float width;
    uint16_t flags;
    Rect bbox;
  };
  // Copies the comparable fields of every glyph, so a reloaded font can be checked to give the
  // same results as the first load.
  auto shown = [](const Page& page) {
    std::vector<Shown> out;
    for (const Glyph& g : page.glyphs)
      out.push_back({g.text, std::string(g.base_font.view()), g.width, g.flags, g.bbox});
    return out;
  };
  // Page 0 stays alive for the whole test, which keeps its font in use.
  const Page held = read(0);
  ASSERT_EQ(held.glyphs.size(), 2u);
  std::weak_ptr<const Font> let_go;
  std::vector<Shown> first;
  {
    // Page 1 lives only in this block, so afterwards only the cache can hold its font; the weak
    // pointer tells whether the font was dropped.
    const Page page = read(1);
    let_go = page.glyphs.at(0).font;
    first = shown(page);
  }
  // Reading the remaining kCachedFonts + 62 pages asks for more distinct fonts than the cache
  // keeps, pushing page 1's font out.
  for (size_t i = 2; i < count; ++i) read(i);

  EXPECT_EQ(read(0).glyphs.at(0).font, held.glyphs[0].font) << "a font a page holds is kept";
  EXPECT_TRUE(let_go.expired()) << "the least recently asked font no page holds is let go";
  // Page 1 read again loads its font anew, and that font must give the same text, widths, flags
  // and boxes as the first load.
  const std::vector<Shown> again = shown(read(1));
  ASSERT_EQ(again.size(), first.size());
  for (size_t k = 0; k < first.size(); ++k) {
    EXPECT_EQ(again[k].text, first[k].text);
    EXPECT_EQ(again[k].base_font, first[k].base_font);
    EXPECT_EQ(again[k].width, first[k].width);
    EXPECT_EQ(again[k].flags, first[k].flags);
    expect_near(again[k].bbox, first[k].bbox);
  }
}

TEST(PageText, PenGapsRecordNoGlyph) {
  // Word gaps made by moving the pen are line building's to find; the interpreter records only
  // what the content shows, with where each glyph's pen stopped.
  Page page = page_of("BT /F1 10 Tf 100 700 Td (a) Tj 9 0 Td (b) Tj ET");
  ASSERT_EQ(page.glyphs.size(), 2u);
  EXPECT_EQ(text_of(page), "ab");
  EXPECT_FLOAT_EQ(page.glyphs[0].origin.x + page.glyphs[0].advance, 106);
  EXPECT_FLOAT_EQ(page.glyphs[1].origin.x, 109);
}

TEST(PageText, SoftHyphensLeaveTheTextButStayInTheRawText) {
  // The map sends code 41 to a lone soft hyphen and code 42 to a, soft hyphen, b. Codes 43 and 01
  // are left unmapped.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def "
      "1 begincodespacerange <00> <FF> endcodespacerange 2 beginbfchar "
      "<41> <00AD> <42> <006100AD0062> endbfchar endcmap end end";
  Page page =
      page_of("BT /F2 10 Tf (ABC\\001) Tj ET", "/Font << /F2 10 0 R >>", [&](PdfBuilder& b) {
        b.object(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /ToUnicode 11 0 R >>")
            .stream(11, "", cmap);
      });
  // text drops soft hyphens while raw_text keeps them. An unmapped code falls back to its glyph
  // name, and with no name either, text is empty and raw_text has no value.
  ASSERT_EQ(page.glyphs.size(), 4u);
  EXPECT_EQ(page.glyphs[0].text, "");
  EXPECT_EQ(page.glyphs[0].raw_text(), "\u00AD");
  EXPECT_EQ(page.glyphs[1].text, "ab");
  EXPECT_EQ(page.glyphs[1].raw_text(), "a\u00ADb");
  EXPECT_EQ(page.glyphs[2].text, "C") << "from the glyph name";
  EXPECT_EQ(page.glyphs[2].raw_text(), "C");
  EXPECT_EQ(page.glyphs[3].text, "") << "code 1 has neither a name nor a mapping";
  EXPECT_EQ(page.glyphs[3].raw_text(), std::nullopt);
}

TEST(PageText, RepeatedCodesDecodeAsTheirOwnFontSays) {
  // What a code decodes to is kept per font for the page: the same code shown again, in another
  // font and back, must give each glyph its own font's text and width.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def "
      "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar "
      "<41> <0078> endbfchar endcmap end end";
  Page page = page_of("BT /F2 10 Tf (AA) Tj /F1 10 Tf (AA) Tj /F2 10 Tf (A) Tj /T 10 Tf (A) Tj ET",
                      "/Font << /F1 5 0 R /F2 10 0 R "
                      "/T << /Subtype /Type1 /BaseFont /Times-Roman /Widths [250] /FirstChar 65 >> "
                      ">>",
                      [&](PdfBuilder& b) {
                        b.object(10,
                                 "<< /Type /Font /Subtype /Type1 /BaseFont /Courier "
                                 "/ToUnicode 11 0 R /FirstChar 65 /Widths [400] >>")
                            .stream(11, "", cmap);
                      });
  ASSERT_EQ(page.glyphs.size(), 6u);
  EXPECT_EQ(text_of(page), "xxAAxA");
  // F2 declares width 400 for code 65, F1 is the 600-wide font and T declares 250; the widths
  // follow the order in which the glyphs were shown.
  const float widths[] = {400, 400, 600, 600, 400, 250};
  for (size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(page.glyphs[i].width, widths[i]) << i;
}

TEST(PageText, Type3GlyphsAdvanceInGlyphSpaceAndRunTheirProcedures) {
  Page page =
      page_of("BT /T3 10 Tf 100 700 Td (aa) Tj ET", "/Font << /T3 10 0 R >>", [](PdfBuilder& b) {
        // A Type 3 font whose single glyph, code 97, runs a procedure filling a 100-unit square;
        // its width is 50 under a font matrix of 0.01.
        b.object(10,
                 "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] "
                 "/FontMatrix [0.01 0 0 0.01 0 0] /CharProcs << /sq 11 0 R >> "
                 "/Encoding << /Differences [97 /sq] >> /FirstChar 97 "
                 "/LastChar 97 /Widths [50] >>")
            .stream(11, "", "50 0 d0 0 0 100 100 re f");
      });
  ASSERT_EQ(page.glyphs.size(), 2u);
  // A width of 50 under a font matrix of 0.01 is half an em: 5 points at size 10.
  EXPECT_FLOAT_EQ(page.glyphs[1].origin.x, 105);
  EXPECT_FLOAT_EQ(page.glyphs[0].width, 500);
  expect_near(page.glyphs[0].glyph_matrix, Matrix{0.1f, 0, 0, 0.1f, 100, 700});
  // The nominal box is 5 wide and spans 0.2 and 0.8 of size 10 around the baseline: 698 to 708.
  expect_near(page.glyphs[0].bbox, Rect{100, 698, 105, 708});
  // Each procedure run fills its square in glyph space scaled by 0.01 × 10 = 0.1. That gives a
  // 10-point square at each glyph's origin, 100 and 105.
  ASSERT_EQ(page.paths.size(), 2u);
  expect_near(page.paths[0].bbox, Rect{100, 700, 110, 710});
  expect_near(page.paths[1].bbox, Rect{105, 700, 115, 710});
  // Each glyph is numbered before the paths its procedure draws, and those paths before the next
  // glyph.
  EXPECT_LT(page.glyphs[0].sequence, page.paths[0].sequence);
  EXPECT_LT(page.paths[0].sequence, page.glyphs[1].sequence);
}

TEST(PageText, Type3ProceduresAndFormsDrawAlikeEachTimeTheyRun) {
  // Content run again on the page is replayed from what its first run read: each run must still
  // draw under its own state, and an inline image in a procedure is drawn every time.
  Page page = page_of(
      "BT /T3 10 Tf 100 700 Td (aba) Tj 0 0 1 rg (ab) Tj ET "
      "/X Do 1 0 0 1 20 0 cm /X Do 1 0 0 1 20 0 cm /X Do",
      "/Font << /T3 10 0 R >> /XObject << /X 13 0 R >>", [](PdfBuilder& b) {
        b.object(10,
                 "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] "
                 "/FontMatrix [0.01 0 0 0.01 0 0] /CharProcs << /sq 11 0 R /im 12 0 R >> "
                 "/Encoding << /Differences [97 /sq /im] >> /FirstChar 97 "
                 "/LastChar 98 /Widths [50 50] >>")
            .stream(11, "", "50 0 d0 q 1 0 0 rg 0 0 100 100 re f Q 0 0 50 50 re f")
            .stream(12, "", "50 0 d0 100 0 0 100 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI")
            .stream(13, "/Subtype /Form /BBox [0 0 100 100]", "0 0 10 10 re f");
      });
  // im ran twice, once per b. The three sq runs give two paths each, plus three paths from the
  // form.
  ASSERT_EQ(page.glyphs.size(), 5u);
  EXPECT_EQ(page.images.size(), 2u);
  ASSERT_EQ(page.paths.size(), 9u);
  // The a glyphs sit at 100, 110 and 115, since the pen advances 5 per glyph through "aba" and on
  // into "ab".
  const float glyph_x[] = {100, 110, 115};
  for (size_t i = 0; i < 3; ++i) {
    const float x = glyph_x[i];
    expect_near(page.paths[2 * i].bbox, Rect{x, 700, x + 10, 710});
    EXPECT_EQ(page.paths[2 * i].fill, (Rgb{1, 0, 0})) << i;
    expect_near(page.paths[2 * i + 1].bbox, Rect{x, 700, x + 5, 705});
    // The red fill inside q Q must not leak. The second square takes the outer fill: black for the
    // first two runs, blue for the run after rg.
    EXPECT_EQ(page.paths[2 * i + 1].fill, (i < 2 ? Rgb{0, 0, 0} : Rgb{0, 0, 1})) << i;
  }
  const float form_x[] = {0, 20, 40};
  for (size_t i = 0; i < 3; ++i) {
    expect_near(page.paths[6 + i].bbox, Rect{form_x[i], 0, form_x[i] + 10, 10});
    // Each form rectangle reads back as a move, three lines and a close: five segments.
    EXPECT_EQ(page.segments_of(page.paths[6 + i]).size(), 5u);
  }
}

TEST(PageText, FormsPastThePagesKeptContentStillDrawEachTime) {
  // Forms of long content, more of them than the page keeps taken apart: those past the budget
  // are read again at each run and draw as the kept ones do.
  const size_t form_bytes = kMaxParsedContent - 64;
  // Each form's content is just under kMaxParsedContent bytes, and there are three more forms than
  // kMaxParsedBytes can hold parsed. Some forms must therefore be read again on each draw.
  const size_t forms = kMaxParsedBytes / form_bytes + 3;
  std::string content, xobjects;
  for (size_t i = 0; i < forms; ++i) {
    xobjects += fmt::format("/F{} {} 0 R ", i, 20 + i);
    content += fmt::format("/F{0} Do /F{0} Do ", i);
  }
  Page page = page_of(content, "/XObject << " + xobjects + ">>", [&](PdfBuilder& b) {
    for (size_t i = 0; i < forms; ++i) {
      std::string body = "0 0 10 10 re f";
      // Pads the one-rectangle body with spaces up to form_bytes.
      body.append(form_bytes - body.size(), ' ');
      b.stream(static_cast<uint32_t>(20 + i), "/Subtype /Form /BBox [0 0 100 100]", body);
    }
  });
  // Each form is drawn twice and fills one square each time.
  ASSERT_EQ(page.paths.size(), 2 * forms);
  for (const PathItem& path : page.paths) expect_near(path.bbox, Rect{0, 0, 10, 10});
}

TEST(PageText, GlyphMatricesAreTheFullProductUnderEveryTextState) {
  // The matrices a text state gives its glyphs are composed once for all of them: each glyph's
  // must still be, bit for bit, the product of its own text matrix, the CTM, the font size,
  // scaling and rise, whichever of them changed since the last glyph.
  struct Shown {
    std::string_view ops;  // before "(ab) Tj", inside BT /F1 10 Tf ... ET
    Matrix tm;             // the text matrix of "a"
    Matrix ctm;
    float size = 10, scaling = 1, rise = 0;
  };
  // kTurned rotates by the angle with cosine 0.8 and sine 0.6 and moves to 100 700; kScaled is the
  // CTM set in the seventh row.
  const Matrix kTurned{0.8f, 0.6f, -0.6f, 0.8f, 100, 700};
  const Matrix kScaled{0.3f, 0, 0, 0.3f, 7.5f, 11.25f};
  // All rows run in one text object, so state carries over. The 3.5 rise stays through rows four
  // and five, the 0.85 scaling from row four stays in row five, and the 7.3 size stays to the end.
  // Row six resets rise and scaling, row seven sets a CTM inside q, and row eight drops it with Q.
  const Shown kShown[] = {
      {"0.8 0.6 -0.6 0.8 100 700 Tm", kTurned, {}},
      {"0.8 0.6 -0.6 0.8 100 650 Tm", {0.8f, 0.6f, -0.6f, 0.8f, 100, 650}, {}},
      {"3.5 Ts 0.8 0.6 -0.6 0.8 100 700 Tm", kTurned, {}, 10, 1, 3.5f},
      {"85 Tz 0.8 0.6 -0.6 0.8 100 700 Tm", kTurned, {}, 10, 0.85f, 3.5f},
      {"/F1 7.3 Tf 0.8 0.6 -0.6 0.8 100 700 Tm", kTurned, {}, 7.3f, 0.85f, 3.5f},
      {"0 Ts 100 Tz 1 0 0 1 100 700 Tm", {1, 0, 0, 1, 100, 700}, {}, 7.3f},
      {"q 0.3 0 0 0.3 7.5 11.25 cm 1 0 0 1 100 700 Tm", {1, 0, 0, 1, 100, 700}, kScaled, 7.3f},
      {"Q 1 0 0 1 100 700 Tm", {1, 0, 0, 1, 100, 700}, {}, 7.3f},
  };
  std::string content = "BT /F1 10 Tf ";
  for (const Shown& shown : kShown) content += fmt::format("{} (ab) Tj ", shown.ops);
  Page page = page_of(content + "ET");
  ASSERT_EQ(page.glyphs.size(), 2 * std::size(kShown));
  for (size_t i = 0; i < std::size(kShown); ++i) {
    const Shown& shown = kShown[i];
    // Courier's 600 thousandths move "b" along the text matrix's x axis.
    const float tx = (600.0f / 1000 * shown.size + 0) * shown.scaling;
    const Matrix tms[2] = {shown.tm, concat(Matrix::translate(tx, 0), shown.tm)};
    for (size_t k = 0; k < 2; ++k) {
      SCOPED_TRACE(fmt::format("{} glyph {}", shown.ops, k));
      // The rendering matrix applies the size with horizontal scaling and lifts by the rise,
      // before the text matrix and then the CTM.
      const Matrix rendering{shown.size * shown.scaling, 0, 0, shown.size, 0, shown.rise};
      const Matrix trm = concat(rendering, concat(tms[k], shown.ctm));
      const Glyph& glyph = page.glyphs[2 * i + k];
      // These are exact comparisons: the recorded values must equal this composition bit for bit.
      EXPECT_EQ(glyph.glyph_matrix, concat(Matrix::scale(0.001f, 0.001f), trm));
      EXPECT_EQ(glyph.origin, (Point{trm.e, trm.f}));
      EXPECT_EQ(glyph.size, std::sqrt(trm.c * trm.c + trm.d * trm.d));
      EXPECT_EQ(glyph.angle, std::atan2(trm.b, trm.a));
    }
  }
}

TEST(PageText, TextShownByAGlyphProcedureLeavesTheOuterGlyphsMatrices) {
  // The procedure of "a" shows text of its own, in its own text state, between the two outer
  // glyphs: the second must be placed as if it had shown nothing.
  Page page = page_of("BT /T3 10 Tf 100 700 Td 2 Ts (aa) Tj ET", "/Font << /T3 10 0 R /F1 5 0 R >>",
                      [](PdfBuilder& b) {
                        b.object(10,
                                 "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] "
                                 "/FontMatrix [0.01 0 0 0.01 0 0] /CharProcs << /a 11 0 R >> "
                                 "/Encoding << /Differences [97 /a] >> /FirstChar 97 "
                                 "/LastChar 97 /Widths [50] >>")
                            .stream(11, "", "50 0 d0 BT /F1 30 Tf 5 Ts 2 0 0 2 0 0 Tm (x) Tj ET");
                      });
  // Each outer a is followed by the x its procedure shows.
  ASSERT_EQ(page.glyphs.size(), 4u);
  EXPECT_EQ(text_of(page), "axax");
  const Matrix font_matrix{0.01f, 0, 0, 0.01f, 0, 0};
  const Matrix rendering{10, 0, 0, 10, 0, 2};
  Matrix tm = Matrix::translate(100, 700);
  // Glyphs 0 and 2 are the outer ones; between them the text matrix moves by 0.5 em × 10 = 5.
  for (size_t i : {0, 2}) {
    const Matrix trm = concat(rendering, tm);
    EXPECT_EQ(page.glyphs[i].glyph_matrix, concat(font_matrix, trm)) << i;
    EXPECT_EQ(page.glyphs[i].origin, (Point{trm.e, trm.f})) << i;
    tm = concat(Matrix::translate((500.0f / 1000 * 10 + 0) * 1, 0), tm);
  }
}

TEST(PageText, CodesPastWhatTheFontKeepsDecodeOnTheirPage) {
  // A font keeps a bounded number of decoded codes for every page; a page showing more decodes
  // the rest itself, with the same widths and glyph selectors.
  constexpr uint32_t kCodes = kMaxKeptCodes + 40;
  constexpr uint32_t kWide = kMaxKeptCodes + 20;  // a code past the bound with a width of its own
  std::string hex;
  // Identity-H takes two bytes per code, so each code is written as four hex digits; kWide is
  // shown once more in its own string, for kCodes + 1 glyphs.
  for (uint32_t code = 0; code < kCodes; ++code) hex += fmt::format("{:04X}", code);
  Result<Document> document =
      one_page(fmt::format("BT /C 1 Tf <{}> Tj <{:04X}> Tj ET", hex, kWide),
               "/Font << /C 10 0 R >>", [&](PdfBuilder& b) {
                 // The CIDFont gives every CID a default width of 500 and only kWide a width of
                 // 700.
                 b.object(10,
                          "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H "
                          "/DescendantFonts [11 0 R] >>")
                     .object(11, fmt::format("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X "
                                             "/DW 500 /W [{} [700]] >>",
                                             kWide));
               });
  ASSERT_TRUE(document) << document.error().message();
  // The second read finds the font holding the codes kept from the first read, so both kept
  // decoding and per-page decoding are checked.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first page read" : "read again, the font's codes kept");
    Result<Page> page = interpret_page(*document, 0);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->glyphs.size(), kCodes + 1);
    for (uint32_t code = 0; code <= kCodes; ++code) {
      const Glyph& glyph = page->glyphs[code];
      // The last glyph is the separate kWide string.
      const uint32_t want = code < kCodes ? code : kWide;
      ASSERT_EQ(glyph.code, want) << code;
      ASSERT_EQ(glyph.cid, want) << code;
      ASSERT_FLOAT_EQ(glyph.width, want == kWide ? 700 : 500) << code;
    }
  }
}

TEST(PageText, AGlyphSinkTakesTheGlyphsThePageWouldList) {
  // Handed one glyph record after another, a sink must see every glyph the page lists, field
  // for field and in order, while the page lists none and keeps its other records.
  struct Copy final : GlyphSink {
    // Collects a copy of every glyph it is handed and counts begin calls.
    std::vector<Glyph> glyphs;
    size_t began = 0;
    void begin(const PageNode&) override { ++began; }
    void take(const Glyph& glyph) override { glyphs.push_back(glyph); }
  };
  // The 600-wide font shows four glyphs, a, b and the two bytes after them. Then come two Type 3
  // glyphs whose procedure shows an x each, then "c d" turned a quarter. That is 4 + 2 + 2 + 3 =
  // 11 glyphs, with paths drawn as well.
  Result<Document> document = one_page(
      "BT /F1 10 Tf 100 700 Td (ab\xC2\xAD) Tj /T3 12 Tf [(a) -120 (a)] TJ /F1 8 Tf 0 0 1 rg "
      "0 1 -1 0 300 300 Tm (c d) Tj ET 0 0 10 10 re f",
      "/Font << /F1 5 0 R /T3 10 0 R >>", [](PdfBuilder& b) {
        b.object(10,
                 "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] "
                 "/FontMatrix [0.01 0 0 0.01 0 0] /CharProcs << /sq 11 0 R >> "
                 "/Encoding << /Differences [97 /sq] >> /FirstChar 97 "
                 "/LastChar 97 /Widths [50] >>")
            .stream(11, "", "50 0 d0 BT /F1 3 Tf (x) Tj ET 0 0 100 100 re f");
      });
  ASSERT_TRUE(document) << document.error().message();
  // The same page is read twice, once listing glyphs and once sending them to the sink, so the two
  // can be compared field by field.
  Result<Page> listed = interpret_page(*document, 0);
  Copy sink;
  Result<Page> sent = interpret_page(*document, 0, sink);
  ASSERT_TRUE(listed && sent);
  EXPECT_EQ(sink.began, 1u);
  EXPECT_TRUE(sent->glyphs.empty());
  EXPECT_EQ(sent->paths.size(), listed->paths.size());
  ASSERT_EQ(sink.glyphs.size(), listed->glyphs.size());
  EXPECT_EQ(listed->glyphs.size(), 11u);
  for (size_t i = 0; i < sink.glyphs.size(); ++i) {
    SCOPED_TRACE(i);
    const Glyph& got = sink.glyphs[i];
    const Glyph& want = listed->glyphs[i];
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.raw_text(), want.raw_text());
    EXPECT_EQ(got.font_name, want.font_name.view());
    EXPECT_EQ(got.base_font, want.base_font.view());
    EXPECT_EQ(got.font, want.font);
    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.cid, want.cid);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.is_space, want.is_space);
    EXPECT_EQ(got.origin, want.origin);
    EXPECT_EQ(got.bbox, want.bbox);
    EXPECT_EQ(got.clip, want.clip);
    EXPECT_EQ(got.glyph_matrix, want.glyph_matrix);
    EXPECT_EQ(got.advance, want.advance);
    EXPECT_EQ(got.size, want.size);
    EXPECT_EQ(got.flags, want.flags);
    EXPECT_EQ(got.angle, want.angle);
    EXPECT_EQ(got.render_mode, want.render_mode);
    EXPECT_EQ(got.color, want.color);
    EXPECT_EQ(got.alpha, want.alpha);
    EXPECT_EQ(got.sequence, want.sequence);
  }
}

TEST(PagePaths, RectangleFillRecordsFiveSegmentsUnderTheCtm) {
  // The CTM doubles and moves by 10 10, so the rectangle 0 0 10 5 maps to 10 10 to 30 20, and the
  // 3-point line width becomes 6.
  Page page = page_of("2 0 0 2 10 10 cm 0.5 g 3 w 0 0 10 5 re f");
  ASSERT_EQ(page.paths.size(), 1u);
  const PathItem& path = page.paths[0];
  const std::vector<PathSegment> want = {
      PathSegment::move_to({10, 10}), PathSegment::line_to({30, 10}),
      PathSegment::line_to({30, 20}), PathSegment::line_to({10, 20}), PathSegment::close()};
  EXPECT_TRUE(std::ranges::equal(page.segments_of(path), want));
  EXPECT_EQ(path.bbox, (Rect{10, 10, 30, 20}));
  EXPECT_EQ(path.fill, (Rgb{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(path.stroke, std::nullopt);
  EXPECT_FLOAT_EQ(path.line_width, 6) << "scaled by the CTM";
  EXPECT_FALSE(path.even_odd);
  // The first item drawn on the page gets sequence 0.
  EXPECT_EQ(path.sequence, 0u);
}

TEST(PagePaths, EachPathReadsItsOwnSegmentsFromThePage) {
  // An unpainted path between the two records nothing; the second path's segments follow the
  // first's in the page's array.
  Page page = page_of("0 0 m 5 5 l S 9 9 m 8 8 l n 1 1 m 2 2 l 3 3 l h f");
  ASSERT_EQ(page.paths.size(), 2u);
  const std::vector<PathSegment> first = {PathSegment::move_to({0, 0}),
                                          PathSegment::line_to({5, 5})};
  const std::vector<PathSegment> second = {PathSegment::move_to({1, 1}),
                                           PathSegment::line_to({2, 2}),
                                           PathSegment::line_to({3, 3}), PathSegment::close()};
  EXPECT_TRUE(std::ranges::equal(page.segments_of(page.paths[0]), first));
  EXPECT_TRUE(std::ranges::equal(page.segments_of(page.paths[1]), second));
  EXPECT_EQ(page.segments.size(), 6u);

  // A path pointing past the segments held reads as far as they go.
  PathItem stray = page.paths[1];
  // From index 2 only four segments remain, so a count of 100 still reads four.
  stray.segment_count = 100;
  EXPECT_EQ(page.segments_of(stray).size(), 4u);
  stray.first_segment = 1000;
  EXPECT_TRUE(page.segments_of(stray).empty());
}

TEST(PagePaths, CurvesAndPaintOperators) {
  // v takes its first control point from the current point, 20 0; y takes its second from its end
  // point, 40 0.
  Page page = page_of("0 0 m 10 0 l 10 10 20 10 20 0 c 30 10 30 0 v 40 10 40 0 y h 1 G B*");
  ASSERT_EQ(page.paths.size(), 1u);
  const std::vector<PathSegment> want = {
      PathSegment::move_to({0, 0}),
      PathSegment::line_to({10, 0}),
      PathSegment::curve_to({10, 10}, {20, 10}, {20, 0}),
      PathSegment::curve_to({20, 0}, {30, 10}, {30, 0}),
      PathSegment::curve_to({40, 10}, {40, 0}, {40, 0}),
      PathSegment::close(),
  };
  EXPECT_TRUE(std::ranges::equal(page.segments_of(page.paths[0]), want));
  EXPECT_EQ(page.paths[0].bbox, (Rect{0, 0, 40, 10}));
  EXPECT_EQ(page.paths[0].stroke, (Rgb{1, 1, 1}));

  struct Case {
    std::string_view op;
    bool recorded, fill, stroke, even_odd;
    size_t segments;
  };
  // Fill, stroke and even-odd flags per paint operator. s, b and b* close the path first, adding a
  // third segment; n paints nothing and records no path.
  const Case kCases[] = {
      {"f", true, true, false, false, 2}, {"F", true, true, false, false, 2},
      {"f*", true, true, false, true, 2}, {"S", true, false, true, false, 2},
      {"s", true, false, true, false, 3}, {"B", true, true, true, false, 2},
      {"B*", true, true, true, true, 2},  {"b", true, true, true, false, 3},
      {"b*", true, true, true, true, 3},  {"n", false, false, false, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.op);
    Page page = page_of(fmt::format("0 0 m 5 5 l {}", c.op));
    ASSERT_EQ(page.paths.size(), c.recorded ? 1u : 0u);
    if (!c.recorded) continue;
    EXPECT_EQ(page.paths[0].fill.has_value(), c.fill);
    EXPECT_EQ(page.paths[0].stroke.has_value(), c.stroke);
    EXPECT_EQ(page.paths[0].even_odd, c.even_odd);
    EXPECT_EQ(page.segments_of(page.paths[0]).size(), c.segments);
  }
}

TEST(PagePaths, ClipPathsShrinkTheClipRectangle) {
  struct Case {
    std::string_view content;
    Rect clip;
    size_t paths;
    const char* why;
  };
  const Case kCases[] = {
      {"10 20 100 50 re W n", {10, 20, 110, 70}, 0, "re W n records nothing but clips"},
      {"10 20 100 0 re W n", {0, 0, 612, 792}, 0, "a clip path without height is ignored"},
      {"500 700 200 200 re W n", {500, 700, 612, 792}, 0, "intersected with the old clip"},
      {"q 10 20 100 50 re W n Q", {0, 0, 612, 792}, 0, "Q restores the clip"},
      {"10 20 100 50 re W f", {10, 20, 110, 70}, 1, "a clip path may be painted as well"},
      {"10 20 100 50 re f", {0, 0, 612, 792}, 1, "no W, no clip"},
  };
  // The interpreter is driven directly, with empty resources and a starting clip of the page box,
  // so the clip left at the end can be read from the returned state.
  Result<Document> document = one_page("");
  ASSERT_TRUE(document);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    Interpreter interpreter(*document);
    State end = interpreter.run(as_bytes(c.content), Dict(), initial_state({0, 0, 612, 792}), 0);
    EXPECT_EQ(end.clip, c.clip);
    EXPECT_EQ(interpreter.paths().size(), c.paths);
  }
}

TEST(PagePaths, FillColours) {
  // Colour spaces named in the resources: ICC profiles in object 10 (with /N 4) and object 11
  // (without /N), an indexed space, separation and DeviceN spaces over the dictionary in object
  // 12, and an array nested in an array.
  const std::string_view resources =
      "/ColorSpace << /Icc4 [/ICCBased 10 0 R] /Icc [/ICCBased 11 0 R] "
      "/Ix [/Indexed /DeviceRGB 1 <000000FFFFFF>] /Sep [/Separation /Spot /DeviceCMYK 12 0 R] "
      "/N2 [/DeviceN [/a /b] /DeviceCMYK 12 0 R] /Nested [[/CalRGB << >>]] >>";
  struct Case {
    std::string_view content;  // before "0 0 1 1 re f"
    Rgb want;
    const char* why;
  };
  // Traced through the cases, CMYK 1 0 0 0 gives RGB 0 1 1, and 0 0 0 0.5 gives a grey of 0.5.
  const Case kCases[] = {
      {"0.5 g", {0.5f, 0.5f, 0.5f}, "grey"},
      {"1 0 0 0 k", {0, 1, 1}, "cyan"},
      {"0.2 0.4 0.6 rg", {0.2f, 0.4f, 0.6f}, "rgb"},
      {"2 -1 0.5 rg", {1, 0, 0.5f}, "components are clamped"},
      {"0.3 0.5 g", {0.3f, 0.3f, 0.3f}, "extra operands are left over"},
      {"1 0 0 rg 0.1 0.2 k", {1, 0, 0}, "too few components change nothing"},
      {"/Pattern cs /P1 scn", {0, 0, 0}, "a pattern name alone leaves the fill black"},
      {"1 0 0 rg /DeviceRGB cs", {0, 0, 0}, "cs resets the colour to black"},
      {"/DeviceRGB cs 0 1 0 sc", {0, 1, 0}, "sc after cs"},
      {"/DeviceCMYK cs 0 0 0 0.5 scn", {0.5f, 0.5f, 0.5f}, "cmyk space"},
      {"/Icc4 cs 1 0 0 0 scn", {0, 1, 1}, "ICCBased with /N 4"},
      {"/Icc cs 0.3 0.2 0.1 scn", {0.3f, 0.2f, 0.1f}, "ICCBased without /N has three"},
      {"/Ix cs 0.25 scn", {0.25f, 0.25f, 0.25f}, "Indexed has one"},
      {"/Sep cs 0.7 scn", {0.7f, 0.7f, 0.7f}, "Separation has one"},
      {"0 1 0 rg /N2 cs 0.1 0.2 scn", {0, 0, 0}, "DeviceN with two names has two"},
      {"/Nested cs 0.1 0.2 0.3 scn", {0.1f, 0.2f, 0.3f}, "an array in an array"},
      {"/Missing cs 0.7 scn", {0.7f, 0.7f, 0.7f}, "an unknown space has one"},
      {"0.5 g q 1 g Q", {0.5f, 0.5f, 0.5f}, "Q restores the colour"},
      {"0.5 g Q Q", {0.5f, 0.5f, 0.5f}, "Q without q is ignored"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    Page page = page_of(fmt::format("{} 0 0 1 1 re f", c.content), resources, [](PdfBuilder& b) {
      b.stream(10, "/N 4", "").stream(11, "", "").object(12, "<< >>");
    });
    ASSERT_EQ(page.paths.size(), 1u);
    ASSERT_TRUE(page.paths[0].fill);
    EXPECT_NEAR(page.paths[0].fill->r, c.want.r, 1e-6);
    EXPECT_NEAR(page.paths[0].fill->g, c.want.g, 1e-6);
    EXPECT_NEAR(page.paths[0].fill->b, c.want.b, 1e-6);
  }

  // K sets the stroke colour in CMYK: 0 1 0 0 gives 1 0 1. The path is only stroked, so it has no
  // fill.
  Page page = page_of("0 1 0 0 K 0 0 m 1 1 l S");
  ASSERT_EQ(page.paths.size(), 1u);
  EXPECT_EQ(page.paths[0].stroke, (Rgb{1, 0, 1}));
  EXPECT_EQ(page.paths[0].fill, std::nullopt);
}

TEST(PagePaths, ExtGStateSetsWidthAlphaAndFontSize) {
  // GS1 sets line width 4, fill alpha 0.5, stroke alpha 3, and font object 5 at size 12. Applied
  // after Tf inside the text object, it replaces size 10.
  Page page = page_of(
      "/GS1 gs 0 0 1 1 re B BT /F1 10 Tf /GS1 gs (a) Tj ET",
      "/ExtGState << /GS1 << /LW 4 /ca 0.5 /CA 3 /Font [5 0 R 12] >> >> /Font << /F1 5 0 R >>");
  ASSERT_EQ(page.paths.size(), 1u);
  EXPECT_EQ(page.paths[0].line_width, 4);
  EXPECT_EQ(page.paths[0].fill_alpha, 0.5f);
  EXPECT_EQ(page.paths[0].stroke_alpha, 1) << "clamped";
  ASSERT_EQ(page.glyphs.size(), 1u);
  EXPECT_FLOAT_EQ(page.glyphs[0].size, 12);
  EXPECT_EQ(page.glyphs[0].alpha, 0.5f);
}

TEST(PageBadInput, OperatorsWithUnusableOperandsAreSkipped) {
  struct Case {
    std::string_view content;
    size_t glyphs;
    std::optional<Rect> path;  // the bbox of the one path, or no path
    const char* why;
  };
  const Rect unit{0, 0, 1, 1};
  // Each case says how many glyphs and which path must remain. An operator whose operands do not
  // fit is skipped and drawing goes on. With seven operands, cm moves by 5 5, so the unit square
  // lands at 5 5 to 6 6.
  const Case kCases[] = {
      {"1 0 0 1 /x 5 cm 0 0 1 1 re f", 0, unit, "cm with a name"},
      {"1 0 0 1 5 cm 0 0 1 1 re f", 0, unit, "cm with five numbers"},
      {"1 0 0 1 5 5 7 cm 0 0 1 1 re f", 0, Rect{5, 5, 6, 6}, "extra operands are ignored"},
      {"(s) 0 m 0 0 1 1 re f", 0, unit, "m with a string"},
      {"0 0 1 re f", 0, std::nullopt, "re with three numbers"},
      {"BT /F1 10 Tf 5 Tj ET", 0, std::nullopt, "Tj with a number"},
      {"BT /F1 10 Tf (a) TJ ET", 0, std::nullopt, "TJ with a string"},
      {"BT /Missing 10 Tf (a) Tj ET", 0, std::nullopt, "a font that is not in the resources"},
      {"BT 10 /F1 Tf (a) Tj ET", 0, std::nullopt, "Tf with its operands swapped sets no font"},
      {"BT /F1 10 Tf (a) Tj /F2 12 Tf (b) Tj ET", 1, std::nullopt,
       "a missing font drops the old one"},
      {"/Nothing Do 5 Do /GS9 gs 7 gs /X cs foo 1 2 bar", 0, std::nullopt, "nothing to use"},
      {"BT /F1 10 Tf (a) Tj 1 0 Td (b) Tj ET", 2, std::nullopt, "Td with one number"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    Page page = page_of(c.content);
    EXPECT_EQ(page.glyphs.size(), c.glyphs);
    ASSERT_EQ(page.paths.size(), c.path ? 1u : 0u);
    if (c.path) {
      EXPECT_EQ(page.paths[0].bbox, *c.path);
    }
  }
}

TEST(PageBadInput, DeepSaveStacksStayBalanced) {
  // The content is 2000 q, a green fill, one Q and a square, 1999 more Q and a square, then one
  // unmatched Q and a square. q and Q balance before the last Q, so the last two squares are back
  // at red.
  std::string content = "1 0 0 rg ";
  for (int i = 0; i < 2000; ++i) content += "q ";
  content += "0 1 0 rg Q 0 0 1 1 re f ";
  for (int i = 1; i < 2000; ++i) content += "Q ";
  content += "0 0 1 1 re f Q 0 0 1 1 re f";
  Page page = page_of(content);
  ASSERT_EQ(page.paths.size(), 3u);
  EXPECT_EQ(page.paths[0].fill, (Rgb{0, 1, 0})) << "a q beyond the bound saved nothing";
  EXPECT_EQ(page.paths[1].fill, (Rgb{1, 0, 0})) << "the matching Q is back at the start";
  EXPECT_EQ(page.paths[2].fill, (Rgb{1, 0, 0}));
}

TEST(PageImages, ImageXObjectIsPlacedByTheCtm) {
  // Six bytes: two pixels of three 8-bit components.
  const std::string_view data = "\x01\x02\x03\x04\x05\x06";
  // The cm scales the unit image square to 200 by 100 and moves it to 50 600, so the box is 50 600
  // to 250 700. The image matrix flips y, starting from the top edge at 700.
  Result<Document> document = one_page(
      "0.2 g q 200 0 0 100 50 600 cm /Im1 Do Q", "/XObject << /Im1 10 0 R >>", [&](PdfBuilder& b) {
        b.stream(10,
                 "/Type /XObject /Subtype /Image /Width 2 /Height 1 "
                 "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                 data);
      });
  ASSERT_TRUE(document);
  Result<Page> page = interpret_page(*document, 0);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->images.size(), 1u);
  const ImageItem& image = page->images[0];
  EXPECT_EQ(image.name, "Im1");
  EXPECT_EQ(image.bbox, (Rect{50, 600, 250, 700}));
  EXPECT_EQ(image.image_matrix, (Matrix{200, 0, 0, -100, 50, 700}));
  EXPECT_EQ(image.width, 2u);
  EXPECT_EQ(image.height, 1u);
  EXPECT_EQ(image.bits_per_component, 8);
  EXPECT_EQ(image.components, 3);
  EXPECT_FALSE(image.image_mask);
  EXPECT_EQ(image.color, (Rgb{0.2f, 0.2f, 0.2f}));
  ASSERT_TRUE(std::holds_alternative<Ref>(image.source)) << "not decoded while interpreting";
  EXPECT_EQ(std::get<Ref>(image.source), (Ref{10, 0}));
  Result<Decoded> decoded = image.decode(document->file());
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(std::string(decoded->bytes->begin(), decoded->bytes->end()), data);
}

TEST(PageImages, ImageParameters) {
  struct Case {
    std::string_view dict;  // the image stream's entries after /Subtype /Image
    bool recorded;
    uint32_t width;
    uint8_t bits, components;
    bool mask;
  };
  // Width 2.9 truncates to 2, and without /ColorSpace there is one component at 8 bits. An image
  // mask has one component and one bit unless given a depth, and its colour space is ignored. An
  // indexed space has one component, and ICC object 11 has /N 4. Object 12 resolves to /DeviceCMYK
  // by reference, and 99 bits per component comes back as 16.
  const Case kCases[] = {
      {"/Width 2 /Height 2 /ColorSpace /DeviceRGB", true, 2, 8, 3, false},
      {"/Width 0 /Height 2", false, 0, 0, 0, false},
      {"/Width 2 /Height -3", false, 0, 0, 0, false},
      {"/Width 2.9 /Height 1", true, 2, 8, 1, false},
      {"/Width 2 /Height 2 /ImageMask true", true, 2, 1, 1, true},
      {"/Width 2 /Height 2 /ImageMask true /BitsPerComponent 4 /ColorSpace /DeviceRGB", true, 2, 4,
       1, true},
      {"/Width 2 /Height 2 /ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>] "
       "/BitsPerComponent 1",
       true, 2, 1, 1, false},
      {"/Width 2 /Height 2 /ColorSpace [/ICCBased 11 0 R]", true, 2, 8, 4, false},
      {"/Width 2 /Height 2 /ColorSpace 12 0 R /BitsPerComponent 99", true, 2, 16, 4, false},
      {"/Width 2 /Height 2 /ColorSpace [/Pattern]", true, 2, 8, 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dict);
    Page page = page_of("/Im Do", "/XObject << /Im 10 0 R >>", [&](PdfBuilder& b) {
      b.stream(10, fmt::format("/Subtype /Image {}", c.dict), "xxxx")
          .stream(11, "/N 4", "")
          .object(12, "/DeviceCMYK");
    });
    ASSERT_EQ(page.images.size(), c.recorded ? 1u : 0u);
    if (!c.recorded) continue;
    EXPECT_EQ(page.images[0].width, c.width);
    EXPECT_EQ(page.images[0].bits_per_component, c.bits);
    EXPECT_EQ(page.images[0].components, c.components);
    EXPECT_EQ(page.images[0].image_mask, c.mask);
  }
}

TEST(PageImages, InlineImagesCarryTheirDecodedData) {
  struct Case {
    std::string_view image;  // between BI and EI
    bool recorded;
    std::string_view data;
    std::optional<std::string> filter;
    uint8_t bits, components;
  };
  // Abbreviated keys are used. /AHx data decodes to three bytes, and /CS0 is looked up in the
  // page's colour spaces, an ICC profile with four components. DCT data stays encoded, with its
  // filter name kept. An unknown filter or a zero width records nothing.
  const Case kCases[] = {
      {"/W 2 /H 2 /IM true ID ab", true, "ab", std::nullopt, 1, 1},
      {"/W 1 /H 1 /CS /RGB /BPC 8 /F /AHx ID FF0000>", true, std::string_view("\xFF\0\0", 3),
       std::nullopt, 8, 3},
      {"/W 1 /H 1 /CS /CS0 ID abcd", true, "abcd", std::nullopt, 8, 4},
      {"/W 1 /H 1 /CS /G ID a", true, "a", std::nullopt, 8, 1},
      {"/W 1 /H 1 /CS [/I /RGB 1 <000000FFFFFF>] ID a", true, "a", std::nullopt, 8, 1},
      {"/W 1 /H 1 /F /DCT ID xyz", true, "xyz", "DCT", 8, 1},
      {"/W 0 /H 1 ID a", false, "", std::nullopt, 0, 0},
      {"/W 1 /H 1 /F /Unknown ID a", false, "", std::nullopt, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.image);
    // The cm makes a 10 by 10 square at 5 5, so each recorded image's box is 5 5 to 15 15.
    Page page = page_of(fmt::format("q 10 0 0 10 5 5 cm BI {} EI Q", c.image),
                        "/ColorSpace << /CS0 [/ICCBased 10 0 R] >>",
                        [](PdfBuilder& b) { b.stream(10, "/N 4", ""); });
    ASSERT_EQ(page.images.size(), c.recorded ? 1u : 0u);
    if (!c.recorded) continue;
    const ImageItem& image = page.images[0];
    EXPECT_EQ(image.name, "inline");
    EXPECT_EQ(image.bbox, (Rect{5, 5, 15, 15}));
    EXPECT_EQ(image.bits_per_component, c.bits);
    EXPECT_EQ(image.components, c.components);
    ASSERT_TRUE(std::holds_alternative<Decoded>(image.source));
    const Decoded& decoded = std::get<Decoded>(image.source);
    EXPECT_EQ(std::string(decoded.bytes->begin(), decoded.bytes->end()), c.data);
    EXPECT_EQ(decoded.image_filter, c.filter);
  }
}

TEST(PageForms, FormMatrixMovesItsContentOnly) {
  // X1 has a form matrix moving 100 right and its own font resources; its trailing cm must not
  // outlive the form. X2 has no resources, draws with the page's /F1 and moves 300 up.
  Page page =
      page_of("q 2 0 0 2 0 0 cm /X1 Do Q /X2 Do BT /F1 10 Tf (c) Tj ET",
              "/Font << /F1 5 0 R >> /XObject << /X1 10 0 R /X2 11 0 R >>", [](PdfBuilder& b) {
                b.stream(10,
                         "/Type /XObject /Subtype /Form /BBox [0 0 1000 1000] "
                         "/Matrix [1 0 0 1 100 0] /Resources << /Font << /F9 5 0 R >> >>",
                         "BT /F9 10 Tf (a) Tj ET 1 0 0 1 50 50 cm")
                    .stream(11, "/Subtype /Form /Matrix [1 0 0 1 0 300]", "BT /F1 10 Tf (b) Tj ET");
              });
  // The form's move of 100 is applied before the CTM doubles it: 100 × 2 = 200.
  ASSERT_EQ(page.glyphs.size(), 3u) << text_of(page);
  EXPECT_EQ(page.glyphs[0].origin, (Point{200, 0})) << "the form matrix, then the CTM";
  EXPECT_EQ(page.glyphs[0].font_name, "F9");
  EXPECT_EQ(page.glyphs[1].origin, (Point{0, 300})) << "without resources, the caller's";
  EXPECT_EQ(page.glyphs[2].origin, (Point{0, 0})) << "the caller's state is untouched";
}

TEST(PageForms, RecursionIsCutShort) {
  // A form that draws itself, two forms that draw each other, and a chain of 13 forms.
  auto forms = [](PdfBuilder& b) {
    // Object 10 draws itself, and 11 and 12 draw each other. Objects 20 to 32 form a chain in
    // which each draws the next; 32 points at 33, which is never written.
    b.stream(10, "/Subtype /Form /Resources << /XObject << /Self 10 0 R >> >>",
             "0 0 1 1 re f /Self Do")
        .stream(11, "/Subtype /Form /Resources << /XObject << /B 12 0 R >> >>",
                "0 0 1 1 re f /B Do")
        .stream(12, "/Subtype /Form /Resources << /XObject << /A 11 0 R >> >>",
                "0 0 1 1 re f /A Do");
    for (uint32_t i = 20; i < 33; ++i) {
      b.stream(i, fmt::format("/Subtype /Form /Resources << /XObject << /Next {} 0 R >> >>", i + 1),
               "0 0 1 1 re f /Next Do");
    }
  };
  const std::string_view resources = "/XObject << /Self 10 0 R /A 11 0 R /Chain 20 0 R >>";
  struct Case {
    std::string_view content;
    size_t paths;
    const char* why;
  };
  // Each form fills one unit square before drawing the next, so the path count equals the number
  // of form runs; the chain stops after 12.
  const Case kCases[] = {
      {"/Self Do", 1, "a form that draws itself runs once"},
      {"/Self Do /Self Do", 2, "and may be drawn again afterwards"},
      {"/A Do", 2, "two forms that draw each other run once each"},
      {"/Chain Do", 12, "of 13 nested forms the 13th draws nothing"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(page_of(c.content, resources, forms).paths.size(), c.paths);
  }
}

TEST(PageForms, FormsThatMultiplyStopWithinTheNestedBudget) {
  // Twelve levels of forms, each drawing the next ten times: 10^11 rectangles if drawn in full.
  std::string draws;
  // Ten draws of the next level, used as the body of levels 1 to 11.
  for (int i = 0; i < 10; ++i) draws += "/N Do ";
  Page page = page_of("/L1 Do", "/XObject << /L1 11 0 R >>", [&](PdfBuilder& b) {
    // Level n is object 10 + n and draws object 11 + n; level 12 only fills a square.
    for (uint32_t level = 1; level <= 12; ++level) {
      b.stream(10 + level,
               fmt::format("/Subtype /Form /Resources << /XObject << /N {} 0 R >> >>", 11 + level),
               level == 12 ? std::string("0 0 1 1 re f") : draws);
    }
  });
  // Some squares are drawn, but no more than the nested budget divided by the charge for one run.
  EXPECT_GT(page.paths.size(), 0u);
  EXPECT_LE(page.paths.size(), kMaxNestedContent / kNestedRunCharge);
}

// Without white space: word gaps are no glyphs, so a phrase is looked for letters only.
std::string without_spaces(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

// The text of a page as the glyphs give it, ligatures spelled out as the converter does, without
// spaces.
std::string page_text(const Page& page) {
  // Ligature code points mapped to their letters, so phrases typed with plain letters match text
  // shown with ligature glyphs.
  static const std::pair<std::string_view, std::string_view> kLigatures[] = {
      {"\uFB00", "ff"},  {"\uFB01", "fi"}, {"\uFB02", "fl"}, {"\uFB03", "ffi"},
      {"\uFB04", "ffl"}, {"\uFB05", "st"}, {"\uFB06", "st"},
  };
  std::string out;
  for (const Glyph& glyph : page.glyphs) {
    std::string_view text = glyph.text;
    for (const auto& [ligature, letters] : kLigatures) {
      if (text == ligature) text = letters;
    }
    out += text;
  }
  return without_spaces(out);
}

TEST(PageCorpus, FirstPagesReadAndGlyphCountsStayPut) {
  using Phrases = std::vector<std::string_view>;
  // Phrases expected on the first page of each file, matched with spaces removed on both sides.
  const Phrases kArticle = {"Adaptive Step Control for Stiff Reaction–Diffusion Solvers",
                            "Marta Kowalczyk",
                            "Daniel Achterberg",
                            "Abstract",
                            "Introduction",
                            "reaction kinetics [2]",
                            "less well understood [3, 5]",
                            "a filtered controller that uses the last three error estimates",
                            "Discretisation"};
  const Phrases kTwoColumn = {"Seasonal Variability of Dissolved Oxygen",
                              "in Shallow Temperate Lakes",
                              "Ingrid Lindqvist",
                              "Freshwater Ecology Group, Norrmark Research Station",
                              "Abstract",
                              "Introduction",
                              "Dissolved oxygen is one of the most informative variables",
                              "Table 1: Morphometry and trophic state of the four lakes."};
  const Phrases kAuthorYear = {"Loanword Adaptation in Coastal Trade Languages:",
                               "Evidence from Vowel Epenthesis",
                               "Elena Marchetti",
                               "Tomasz Wierzbicki",
                               "Abstract",
                               "Introduction",
                               "(Brekke, 1951; Lachance and Duval, 2008)",
                               "As Smith and van der Berg (2019) observe"};
  const Phrases kXelatex = {"Thermal Conductivity of Layered Ceramic Composites",
                            "at Temperatures between 20 °C and 900 °C",
                            "José Núñez",
                            "Zoë Müller",
                            "Søren Ødegård",
                            "Escuela de Ingeniería de Materiales",
                            "Hochschule Großenhain",
                            "Abstract",
                            "between 12 µm and 480 µm",
                            "The magnitude of this “interface effect” is disputed [1, 3]."};
  const Phrases kLualatex = {"A Note on Spectral Gaps of Sparse Random Regular Graphs",
                             "Aino Virtanen",
                             "Department of Mathematics and Statistics, University of Kaarlela",
                             "Abstract",
                             "Introduction",
                             "called Ramanujan",
                             "Theorem 1.",
                             "Results of this form are known [1, 2]",
                             "Non-backtracking walks"};
  const Phrases kDvips = {"Measuring Tail Latency in Partitioned Message Queues",
                          "Rafael Quintero",
                          "Hanna Berglund",
                          "Wei Chen",
                          "Distributed Systems Laboratory, Tidewater Institute of Technology",
                          "Abstract",
                          "Introduction",
                          "replicated on several brokers [1]",
                          "Setup"};
  const Phrases kSample = {"Estimating River Discharge from Satellite Altimetry",
                           "with a Rating-Curve Prior",
                           "Amara Nwosu",
                           "Lukas Brandt",
                           "Sofia Ferreira",
                           "Abstract",
                           "Nash–Sutcliffe efficiency of 0.81",
                           "Introduction",
                           "fitted to occasional field measurements [3]",
                           "a prior on its parameters derived from channel width and slope;",
                           "Data"};
  const Phrases kShort = {"Leaf Litter Decomposition in Riparian Woodland",
                          "Maren Holt",
                          "5 May 2021",
                          "Decay rates",
                          "placed on the forest floor at six riparian",
                          "oak litter lost almost no mass during the first ninety days.",
                          "The confidential field notes are kept with the site register."};
  struct Case {
    std::string_view file;
    std::string_view password;
    std::vector<size_t> glyphs;  // per page
    const Phrases& phrases;      // on page 1
  };
  const Phrases kNone;
  // Per-page glyph counts are pinned. Each variant of a file must give the same counts as its
  // plain copy. Every copy of the short file, opened with no password or with its password, gives
  // 513. The scanned file has no glyphs, and neither does the middle page of the mixed file.
  const Case kCases[] = {
      {"article.pdf", "", {1940, 2060, 1960}, kArticle},
      {"article-objstm.pdf", "", {1940, 2060, 1960}, kArticle},
      {"twocolumn.pdf", "", {3535, 4551, 3553, 5156, 4386, 3080}, kTwoColumn},
      {"twocolumn-linearized.pdf", "", {3535, 4551, 3553, 5156, 4386, 3080}, kTwoColumn},
      {"authoryear.pdf", "", {2290, 2253, 701}, kAuthorYear},
      {"xelatex.pdf", "", {2325, 2167, 1688}, kXelatex},
      {"lualatex.pdf", "", {1785, 1744, 738}, kLualatex},
      {"dvips.pdf", "", {2123, 1606, 830}, kDvips},
      {"sample.pdf", "", {2423, 1735}, kSample},
      {"short.pdf", "", {513}, kShort},
      {"short-r2-rc4-40.pdf", "", {513}, kShort},
      {"short-r2-rc4-40-secret.pdf", "secret", {513}, kShort},
      {"short-r3-rc4-128.pdf", "", {513}, kShort},
      {"short-r3-rc4-128-secret.pdf", "secret", {513}, kShort},
      {"short-r4-aes-128.pdf", "", {513}, kShort},
      {"short-r4-aes-128-secret.pdf", "secret", {513}, kShort},
      {"short-r6-aes-256.pdf", "", {513}, kShort},
      {"short-r6-aes-256-secret.pdf", "secret", {513}, kShort},
      {"scanned.pdf", "", {0, 0, 0}, kNone},
      {"mixed.pdf", "", {1940, 0, 1960}, kArticle},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    std::string bytes = testing_support::read_file(testing_support::corpus_file(c.file));
    Result<Document> document =
        Document::from_bytes(Bytes(bytes.begin(), bytes.end()), as_bytes(c.password));
    ASSERT_TRUE(document) << document.error().message();
    std::vector<size_t> counts;
    // Every page is interpreted, but only the first is searched for phrases.
    for (size_t i = 0; i < document->page_count(); ++i) {
      Result<Page> page = interpret_page(*document, i);
      ASSERT_TRUE(page) << page.error().message();
      counts.push_back(page->glyphs.size());
      if (i == 0) {
        const std::string text = page_text(*page);
        for (std::string_view phrase : c.phrases) {
          EXPECT_NE(text.find(without_spaces(phrase)), std::string::npos)
              << phrase << " not in: " << text;
        }
      }
    }
    // Counts are compared after all pages are read, so a failure shows the whole list.
    EXPECT_EQ(counts, c.glyphs);
  }
}

TEST(PageCorpus, ScannedPagesPlaceOneFullPageImageEach) {
  // Three pages, each a single 827 by 1169 one-component image whose box matches the crop box
  // within a point. The image is held by reference, and decoding it reports the DCTDecode filter.
  std::string bytes = testing_support::read_file(testing_support::corpus_file("scanned.pdf"));
  Result<Document> document = Document::from_bytes(Bytes(bytes.begin(), bytes.end()));
  ASSERT_TRUE(document) << document.error().message();
  ASSERT_EQ(document->page_count(), 3u);
  for (size_t i = 0; i < document->page_count(); ++i) {
    Result<Page> page = interpret_page(*document, i);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->images.size(), 1u);
    const ImageItem& image = page->images[0];
    EXPECT_EQ(image.width, 827u);
    EXPECT_EQ(image.height, 1169u);
    EXPECT_EQ(image.components, 1);
    EXPECT_NEAR(image.bbox.width(), page->crop_box.width(), 1);
    EXPECT_NEAR(image.bbox.height(), page->crop_box.height(), 1);
    ASSERT_TRUE(std::holds_alternative<Ref>(image.source));
    Result<Decoded> decoded = image.decode(document->file());
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->image_filter, "DCTDecode");
  }
}

}  // namespace
}  // namespace kestrum
