/*
 * Exercises the Kestrum PDF backend end to end. Each test builds a small PDF in memory with
 * PdfBuilder, usually through one_page, form_page, two_pages_two_fonts or image_pages. It writes
 * the bytes to a temporary file through TempPdf, opens that file with
 * KestrumBackend::open_with_password, and checks the PageRaw, PNG bytes or errors the backend
 * returns. first_page wraps the open-and-read path for page 0 and hands back an empty PageRaw
 * after a non-fatal failure. Table-driven cases stream a `why` string into each expectation so a
 * failure names its case. Some tests continue through extract_from, adopt and build_lines to check
 * how backend output feeds the shared font table and line building.
 */
#include "scrivane/backend/kestrum_backend.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <string_view>

#include "scrivane/pipeline.h"
#include "scrivane/text/lines.h"
#include "support/paths.h"
#include "support/pdf_builder.h"

namespace scrivane {
namespace {

using testing_support::corpus_file;
using testing_support::PdfBuilder;

// A fixture file on disk, removed when the test ends.
class TempPdf {
 public:
  // Each file name joins the process id with a counter shared by every TempPdf in the process, so
  // several fixtures alive at once, or files from parallel test processes, get distinct paths.
  explicit TempPdf(const std::string& bytes) {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            fmt::format("scrivane-backend-{}-{}.pdf", ::getpid(), counter++);
    // The unnamed ofstream is flushed and closed at the end of this full expression, so the bytes
    // are on disk before any backend opens path_.
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  // Tests declare the fixture before opening the backend, so the backend is destroyed first and
  // the file outlasts every read through it.
  ~TempPdf() { std::filesystem::remove(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A font dictionary with no /Widths, so the backend must fall back on Helvetica's standard
// metrics; the 0.278 space-width case depends on that.
constexpr const char* kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// One page with `content`, a Helvetica font F1 (with `font_extra` inside its dictionary), an
// image XObject Im1 of 4x2 samples, and `page_extra` entries on the page.
std::string one_page(std::string_view content, std::string_view page_extra = "",
                     std::string_view font_extra = "") {
  PdfBuilder b;
  // The object numbers must stay in step with the references written inside the dictionaries: the
  // page (3) points at its content (4), at font F1 (5) and at image Im1 (6), and the image
  // stream's eight bytes are one 8-bit sample for each of the 4 x 2 pixels.
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                             "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> "
                             "{} >>",
                             page_extra))
      .stream(4, "", content)
      .object(5,
              fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica {} >>", font_extra))
      .stream(6,
              "/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceGray "
              "/BitsPerComponent 8",
              "01234567")
      .trailer("/Root 1 0 R");
  return b.build();
}

// Failures are recorded with EXPECT rather than ASSERT, because gtest's ASSERT macros only return
// from void functions; after a failure an empty PageRaw comes back, so the caller's size checks
// report it.
PageRaw first_page(const std::string& pdf, FontTable* fonts_out = nullptr) {
  TempPdf file(pdf);
  auto backend = KestrumBackend::open_with_password(file.path());
  EXPECT_TRUE(backend) << (backend ? "" : backend.error().text());
  if (!backend) return {};
  FontTable fonts;
  // Font ids for the page are interned into the local table, which is copied out only when the
  // caller asks for it.
  auto page = (*backend)->page(0, fonts);
  EXPECT_TRUE(page) << (page ? "" : page.error().text());
  if (fonts_out) *fonts_out = fonts;
  return page ? *page : PageRaw{};
}

TEST(KestrumBackend, RotationMapsSizeAndOrigins) {
  // Each case gives /Rotate, the expected page width and height, the glyph origin in top-down page
  // coordinates, and the reported rotation. With /Rotate 0 the origin is (100, 792 - 700) = (100,
  // 92). With 180 it is (612 - 100, 700) = (512, 700). With 270 it is (792 - 700, 612 - 100) =
  // (92, 512). Rotations of -90 and 450 reduce to 270 and 90. A rotation of 45 keeps the unrotated
  // mapping but still reports 45.
  struct Case {
    int rotate;
    float width, height;
    Point origin;
    int rotation;
  };
  // A glyph at user space (100, 700) on a 612 x 792 page.
  const Case kCases[] = {
      {0, 612, 792, {100, 92}, 0},      {90, 792, 612, {700, 100}, 90},
      {180, 612, 792, {512, 700}, 180}, {270, 792, 612, {92, 512}, 270},
      {-90, 792, 612, {92, 512}, 270},  {450, 792, 612, {700, 100}, 90},
      {45, 792, 612, {100, 92}, 45},  // unrotated mapping, sides still exchanged
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rotate);
    PageRaw page = first_page(
        one_page("BT /F1 10 Tf 100 700 Td (A) Tj ET", fmt::format("/Rotate {}", c.rotate)));
    EXPECT_EQ(page.width, c.width);
    EXPECT_EQ(page.height, c.height);
    EXPECT_EQ(page.rotation, c.rotation);
    ASSERT_EQ(page.glyphs.size(), 1u);
    EXPECT_NEAR(page.glyphs[0].origin.x, c.origin.x, 1e-3);
    EXPECT_NEAR(page.glyphs[0].origin.y, c.origin.y, 1e-3);
    // Whatever the rotation, the box corners must come out ordered, even where a quarter or half
    // turn swaps them.
    EXPECT_LE(page.glyphs[0].bbox.x0, page.glyphs[0].bbox.x1);
    EXPECT_LE(page.glyphs[0].bbox.y0, page.glyphs[0].bbox.y1);
  }
  PageRaw up = first_page(one_page("BT /F1 10 Tf 100 700 Td (A) Tj ET", "/Rotate 90"));
  // Under a quarter turn, text advancing along user-space x points straight down in top-down page
  // coordinates, so its angle is pi/2.
  EXPECT_NEAR(up.glyphs[0].angle, M_PI / 2, 1e-5) << "text along user x runs down the page";
}

TEST(KestrumBackend, GlyphTextsLigaturesAndControls) {
  // Codes 1..3 are named fi, a bell control and A: the ligature is spelt out, the control
  // glyph never reaches the page.
  FontTable fonts;
  PageRaw page = first_page(one_page("BT /F1 10 Tf 100 700 Td (\\001\\002\\003) Tj ET", "",
                                     "/Encoding << /Differences [1 /fi /uni0007 /A] >>"),
                            &fonts);
  // Two glyphs remain because the bell glyph is dropped. The fi ligature is not a single
  // character: it refers to entry 0 of page.expansions, which holds its spelt-out text.
  ASSERT_EQ(page.glyphs.size(), 2u);
  EXPECT_EQ(page.glyphs[0].text, GlyphText::expanded(0));
  EXPECT_EQ(page.expansions, (std::vector<std::string>{"fi"}));
  EXPECT_EQ(page.glyphs[1].text, GlyphText::character(U'A'));
  EXPECT_EQ(fonts.names, (std::vector<std::string>{"Helvetica"}));
  // Colours are packed with alpha in the top byte and blue in the bottom byte, as the 0 0 1 rg
  // case in PathClassification also shows.
  EXPECT_EQ(page.glyphs[1].color, 0xFF000000u) << "opaque black";
  EXPECT_EQ(page.glyphs[1].size, 10.0f);
  EXPECT_FLOAT_EQ(page.glyphs[0].pen_end.x, page.glyphs[1].origin.x)
      << "the pen of the glyph dropped between them moved on, so they stand together";
}

TEST(KestrumBackend, BitmapGlyphsOfType3FontsAsGhostscriptWritesThem) {
  // Each glyph paints a 1-bit image mask; the font numbers its glyphs a97, a98 ... over a base
  // encoding, and the page scales its user space down by ten and back up around the text.
  const std::string proc =
      "39.23 0 3 0 35 32 d1 0.01 0 0 0.01 0 0 cm q 3100 0 0 3200 300 0 cm "
      "BI /IM true /W 8 /H 2 /BPC 1 ID \xF0\x0F EI Q";
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
              "/Resources << /Font << /R7 5 0 R >> >> >>")
      .stream(4, "",
              "q 0.1 0 0 0.1 0 0 cm 0 g q 10 0 0 10 0 0 cm BT /R7 9.9626 Tf "
              "1 0 0 1 72 700 Tm (bad) Tj ET Q Q")
      .object(5,
              "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01338 0 0 0.01338 0 0] "
              "/FontBBox [0 -18 39 46] /FirstChar 97 /LastChar 100 /Widths [39.2 39.2 0 39.2] "
              "/CharProcs << /a97 6 0 R /a98 6 0 R /a100 6 0 R >> /Encoding << /BaseEncoding "
              "/WinAnsiEncoding /Differences [97 /a97 /a98 100 /a100] >> >>")
      .stream(6, "", proc)
      .trailer("/Root 1 0 R");
  // The names a97, a98 and a100 carry no standard meaning, yet the text must read "bad", the
  // letters that codes 98, 97 and 100 have in the base encoding. The two page scales of 0.1 and 10
  // cancel, so the glyph size must equal the Tf operand, 9.9626, despite the scaling inside the
  // glyph program.
  PageRaw page = first_page(b.build());
  std::string text;
  for (const Glyph& g : page.glyphs) text += page.text_of(g);
  EXPECT_EQ(text, "bad");
  ASSERT_EQ(page.glyphs.size(), 3u);
  EXPECT_NEAR(page.glyphs[0].size, 9.9626f, 1e-3f);
}

TEST(KestrumBackend, SpaceWidthFromTheFontsSpaceOrItsMeanWidth) {
  struct Case {
    std::string_view font_extra;
    float want;  // share of the size
    const char* why;
  };
  // Widths are in thousandths of the size. In case one the space is 250, giving 0.25, and the mean
  // of 250, 700 and 700 is 550, whose half (275) is above it, so no cap applies. In case two the
  // space of 500 is capped at half the mean of 500. In case three code 32 is an A, so there is no
  // space glyph, and half the mean of 600 and 400 is 250. With no /Widths at all, Helvetica's own
  // space of 278 gives 0.278.
  const Case kCases[] = {
      {"/FirstChar 32 /LastChar 34 /Widths [250 700 700]", 0.25f, "the space glyph"},
      {"/FirstChar 32 /LastChar 34 /Widths [500 500 500]", 0.25f,
       "a space wider than half the mean width is capped there"},
      {"/FirstChar 65 /LastChar 66 /Widths [600 400] /Encoding << /Differences [32 /A] >>", 0.25f,
       "no space glyph: half the mean width"},
      {"", 0.278f, "the standard metrics of Helvetica"},
  };
  for (const Case& c : kCases) {
    PageRaw page = first_page(one_page("BT /F1 10 Tf 100 700 Td (A) Tj ET", "", c.font_extra));
    ASSERT_EQ(page.glyphs.size(), 1u) << c.why;
    EXPECT_NEAR(page.glyphs[0].space_width, c.want, 1e-4) << c.why;
  }
}

TEST(KestrumBackend, AccentsDrawnOverLettersAreComposed) {
  // Helvetica's acute (Standard code 194, 333 wide) centred over an a (556 wide) drawn after
  // it, as TeX sets \'a in a font without accented letters; then a b beside them.
  PageRaw page =
      first_page(one_page("BT /F1 10 Tf 101.115 700 Td (\302) Tj -1.115 0 Td (ab) Tj ET"));
  // The acute starts at 101.115 and is 3.33 wide, so its centre is at 102.78. The -1.115 Td
  // returns the line start to 100, where the 5.56-wide a also centres at 102.78, so the two glyphs
  // merge into U+00E1, followed by b.
  std::string text;
  for (const Glyph& g : page.glyphs) text += page.text_of(g);
  EXPECT_EQ(text, "\u00E1b");
}

TEST(KestrumBackend, GlyphsWithoutTextMovePenOnlyWhereTheyFollow) {
  // A, then a control glyph (no text) drawn 50 points further on, then B: A's pen ends where
  // its own advance does (Helvetica's A is 667 wide, 6.67 at size 10).
  PageRaw page = first_page(one_page("BT /F1 10 Tf 100 700 Td (A) Tj 50 0 Td (\\002) Tj ET", "",
                                     "/Encoding << /Differences [2 /uni0007] >>"));
  // The control glyph is dropped, and A's pen end stays at 100 + 6.67 instead of stretching across
  // the 50-point move to where the dropped glyph stood.
  ASSERT_EQ(page.glyphs.size(), 1u);
  EXPECT_NEAR(page.glyphs[0].pen_end.x, 106.67f, 1e-3);
}

TEST(KestrumBackend, CharacterSpacingBeyondTrackingIsNoPartOfTheGlyph) {
  struct Case {
    float tc;
    float want;  // A's pen end; Helvetica's A is 6.67 wide at size 10
    const char* why;
  };
  // With 1 Tc the pen end takes in the extra point: 100 + 6.67 + 1 = 107.67. With 11 Tc the
  // spacing counts as a gap, so the pen end stops at the glyph's own width, 106.67.
  const Case kCases[] = {
      {1, 107.67f, "a point of tracking moves the pen on"},
      {11, 106.67f, "eleven points set a gap: the glyph ends with its width"},
  };
  for (const Case& c : kCases) {
    PageRaw page =
        first_page(one_page(fmt::format("BT /F1 10 Tf {} Tc 100 700 Td (A) Tj ET", c.tc)));
    ASSERT_EQ(page.glyphs.size(), 1u) << c.why;
    EXPECT_NEAR(page.glyphs[0].pen_end.x, c.want, 1e-3) << c.why;
  }
}

TEST(KestrumBackend, CharacterSpacingTakenBackInsideWordsIsTheWordSpace) {
  // A TrueType font named but not embedded, every letter 500 wide, at size 10 with 3 points of
  // character spacing. A distiller sets a justified line so: the kerns take the spacing back
  // between the letters of a word and leave it between words. Tracking kerned back at one pair
  // only stays tracking.
  std::string font =
      "<< /Type /Font /Subtype /TrueType /BaseFont /Cmr10 /FirstChar 65 /LastChar 122 "
      "/Encoding /WinAnsiEncoding /Widths [";
  // Codes 65 to 122 run from A to z, so every letter the cases show is 500 wide: 5 points at size
  // 10.
  for (int code = 65; code <= 122; ++code) font += "500 ";
  font += "] >>";
  struct Case {
    std::string_view shown;
    std::string_view want;
    const char* why;
  };
  // Each letter advances 5 + 3 points. A TJ kern of 300 takes back 300 / 1000 x 10 = 3 points,
  // which cancels the character spacing. Where two strings meet with no kern, as between "o" and
  // "w", the 3 points remain and separate the words. In AVAST a single 240 kern takes back 2.4
  // points at one pair only, and the unkerned pairs stay as tracking.
  const Case kCases[] = {
      {"[(t)300(w)300(o)(w)300(o)300(r)300(d)300(s)(a)300(p)300(a)300(r)300(t)]", "two words apart",
       "spacing taken back inside words is the gap between them"},
      {"[(t)300(w)300(o)]", "two", "a word taken back throughout is one word"},
      {"[(A)(V)(A)240(S)(T)]", "AVAST", "tracking with one kern stays tracking"},
  };
  for (const Case& c : kCases) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3,
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                "/Resources << /Font << /F1 5 0 R >> >> >>")
        .stream(4, "", fmt::format("BT /F1 10 Tf 3 Tc 100 700 Td {} TJ ET", c.shown))
        .object(5, font)
        .trailer("/Root 1 0 R");
    PageRaw page = first_page(b.build());
    // build_lines joins the page's glyphs into lines; each case must give exactly one line, whose
    // text shows where word spaces were inferred.
    std::vector<Line> lines = build_lines(page);
    ASSERT_EQ(lines.size(), 1u) << c.why;
    EXPECT_EQ(lines[0].text(), c.want) << c.why;
  }
}

// One page showing form X1 (with `bbox`) whose content is `form_content`, in Helvetica F1.
std::string form_page(std::string_view bbox, std::string_view form_content) {
  // The page's resources name only X1, and font F1 lives in the form's own /Resources, so the text
  // inside the form resolves its font through the form.
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
              "/Resources << /XObject << /X1 6 0 R >> >> >>")
      .stream(4, "", "/X1 Do")
      .object(5, kHelvetica)
      .stream(6,
              fmt::format("/Type /XObject /Subtype /Form /BBox {} /Resources << /Font << /F1 5 "
                          "0 R >> >>",
                          bbox),
              form_content)
      .trailer("/Root 1 0 R");
  return b.build();
}

TEST(KestrumBackend, GlyphsThatPaintNothingAreNotOnThePage) {
  // Helvetica's A and B are 6.67 wide at size 10: "AB" at x = 100 puts B at 106.67..113.34.
  struct Case {
    std::string pdf;
    std::string_view want;
    const char* why;
  };
  // In case one the clip spans x 90..140 and y 690..720: A at 100..106.67 is inside, while the 300
  // Td moves B to x 400, outside. In case two the clip ends at x 103, cutting A but missing B
  // entirely. The 600 Td puts B at x 700, past the 612-wide page. In the form case B drops to y
  // 400, below the box's 690. Under a 1e-6 scale, size 10 becomes 1e-5 points, while a 0.05 scale
  // still leaves half a point.
  const Case kCases[] = {
      {one_page("q 90 690 50 30 re W n BT /F1 10 Tf 100 700 Td (A) Tj 300 0 Td (B) Tj ET Q"), "A",
       "B lies wholly outside the clip"},
      {one_page("q 90 690 13 30 re W n BT /F1 10 Tf 100 700 Td (AB) Tj ET Q"), "A",
       "A, cut by the clip, is still partly shown"},
      {one_page("q 90 690 50 30 re W n Q BT /F1 10 Tf 100 700 Td (A) Tj 300 0 Td (B) Tj ET"), "AB",
       "Q restores the clip before the text"},
      {one_page("BT /F1 10 Tf 100 700 Td (A) Tj 600 0 Td (B) Tj ET"), "A", "B is off the page"},
      // A figure that is a page of another document carries all that page's text, cut to the
      // figure by the form's box.
      {form_page("[90 690 150 720]", "BT /F1 10 Tf 100 700 Td (A) Tj 0 -300 Td (B) Tj ET"), "A",
       "the form's box clips its content"},
      // A drawing tool's source hidden in its figure at a millionth of the size.
      {one_page("BT /F1 10 Tf 100 700 Td (A) Tj ET q 1e-6 0 0 1e-6 300 700 cm BT /F1 10 Tf (B) "
                "Tj ET Q"),
       "A", "B is drawn too small to see"},
      {one_page("q 0.05 0 0 0.05 300 700 cm BT /F1 10 Tf (A) Tj ET Q"), "A",
       "half a point is small print, still seen"},
  };
  for (const Case& c : kCases) {
    PageRaw page = first_page(c.pdf);
    std::string text;
    for (const Glyph& g : page.glyphs) text += page.text_of(g);
    EXPECT_EQ(text, c.want) << c.why;
  }
}

TEST(KestrumBackend, DrawingsAreCutToTheClipInForce) {
  // The clip is 100..300 across and 600..700 up the page: 92..192 down from the top.
  const std::string clip = "q 100 600 200 100 re W n ";
  struct Case {
    std::string content;
    std::optional<Rect> want;
    const char* why;
  };
  // In top-down coordinates the clip spans y 792 - 700 = 92 to 792 - 600 = 192. The long bar spans
  // 100..700 up the page and is cut to 92..192. The inner bar spans 620..660 up, which maps to
  // 132..172 down. Without the clip, the long bar reaches 792 - 100 = 692.
  const Case kCases[] = {
      {clip + "150 100 20 600 re f Q", Rect{150, 92, 170, 192},
       "a bar running far below its plot's frame ends at the frame"},
      {clip + "150 620 20 40 re f Q", Rect{150, 132, 170, 172}, "a bar inside is whole"},
      {clip + "400 100 20 20 re f Q", std::nullopt, "a bar wholly outside paints nothing"},
      {"q 100 600 200 100 re W n Q 150 100 20 600 re f", Rect{150, 92, 170, 692},
       "Q restores the clip before the drawing"},
  };
  for (const Case& c : kCases) {
    PageRaw page = first_page(one_page(c.content));
    // A case with no expected box demands that no path be recorded at all, since a fill wholly
    // outside the clip is dropped.
    if (!c.want) {
      EXPECT_TRUE(page.paths.empty()) << c.why;
      continue;
    }
    ASSERT_EQ(page.paths.size(), 1u) << c.why;
    const Rect& box = page.paths[0].bbox;
    EXPECT_NEAR(box.x0, c.want->x0, 0.01) << c.why;
    EXPECT_NEAR(box.y0, c.want->y0, 0.01) << c.why;
    EXPECT_NEAR(box.x1, c.want->x1, 0.01) << c.why;
    EXPECT_NEAR(box.y1, c.want->y1, 0.01) << c.why;
  }
}

TEST(KestrumBackend, SizeZeroIsEstimatedFromTheBox) {
  // With 0 Tf the text state gives no usable size, so it is estimated from the glyph box; that box
  // has no height, so the estimate falls back to 1.
  PageRaw page = first_page(one_page("BT /F1 0 Tf 100 700 Td (A) Tj ET"));
  ASSERT_EQ(page.glyphs.size(), 1u);
  EXPECT_EQ(page.glyphs[0].size, 1.0f) << "a box without height gives 1";
}

TEST(KestrumBackend, PathClassification) {
  struct Case {
    const char* content;
    std::vector<PathKind> want;
    const char* why;
  };
  // Each stroked subpath can yield its own item, as the two underlines show. A thin horizontal
  // fill (100 x 2) is a rule, while a thin tall fill (2 x 700) is a vertical one. At 10 wide the
  // tall fill is a box instead. A curve or a triangle gives Other, and n or an off-page path gives
  // nothing.
  const Case kCases[] = {
      {"1 w 100 100 m 200 100 l 100 80 m 200 80 l S",
       {PathKind::HorizontalRule, PathKind::HorizontalRule},
       "two underlines in one stroked path"},
      {"100 100 100 2 re f", {PathKind::HorizontalRule}, "a filled 100 x 2 rectangle"},
      {"100 100 m 200 100 l 200 150 l 100 150 l h S", {PathKind::Box}, "a stroked box"},
      {"100 100 100 50 re S", {PathKind::Box}, "re draws a box too"},
      {"100 100 m 150 100 150 100 200 100 c 200 150 l 100 150 l h f",
       {PathKind::Other},
       "the same box with a curve"},
      {"100 100 m 200 100 l 200 150 l 100 150 l S",
       {PathKind::Box},
       "an open box still has four corners"},
      {"100 100 m 200 100 l 150 150 l h f", {PathKind::Other}, "a triangle"},
      {"100 100 m 200 100 l 200 150 l 100 150 l h n", {}, "n paints nothing"},
      {"5 5 2 700 re f", {PathKind::VerticalRule}, "a tall thin fill"},
      {"5 5 10 700 re f", {PathKind::Box}, "too wide for a rule"},
      {"-500 -500 m -400 -500 l S", {}, "a path off the page"},
  };
  for (const Case& c : kCases) {
    PageRaw page = first_page(one_page(c.content));
    std::vector<PathKind> got;
    for (const PathItem& p : page.paths) got.push_back(p.kind);
    EXPECT_EQ(got, c.want) << c.why;
  }

  // 0 0 1 rg sets a pure blue fill, packed as 0xFF0000FF; the 2-point height of the rectangle
  // becomes the rule's thickness.
  PageRaw rule = first_page(one_page("0 0 1 rg 100 100 100 2 re f"));
  ASSERT_EQ(rule.paths.size(), 1u);
  EXPECT_EQ(rule.paths[0].thickness, 2.0f);
  EXPECT_TRUE(rule.paths[0].filled);
  EXPECT_FALSE(rule.paths[0].stroked);
  EXPECT_EQ(rule.paths[0].color, 0xFF0000FFu);

  // A 0.5-wide stroke along y = 100 reaches 0.25 above and 0.25 below the line, giving a box 0.5
  // tall.
  PageRaw hairline = first_page(one_page("0.5 w 100 100 m 200 100 l S"));
  ASSERT_EQ(hairline.paths.size(), 1u);
  EXPECT_NEAR(hairline.paths[0].bbox.height(), 0.5, 1e-4) << "half the width on each side";
  EXPECT_EQ(hairline.paths[0].kind, PathKind::HorizontalRule);

  PageRaw thin = first_page(one_page("0 w 100 100 m 200 100 l S"));
  ASSERT_EQ(thin.paths.size(), 1u);
  EXPECT_NEAR(thin.paths[0].bbox.height(), 0.1, 1e-4) << "widths below 0.1 count as 0.1";
}

TEST(KestrumBackend, ImagesOffThePageStillCount) {
  PageRaw page =
      first_page(one_page("q 10 0 0 10 -500 -500 cm /Im1 Do Q q 50 0 0 40 100 100 cm /Im1 Do Q"));
  // Only the visible draw lands in page.images, yet its object_index is 1: the off-page draw still
  // took its place in the numbering. Its box is 50 x 40 points at (100, 100) up the page, so its
  // top-down y0 is 792 - 140.
  ASSERT_EQ(page.images.size(), 1u);
  EXPECT_EQ(page.images[0].object_index, 1u);
  EXPECT_EQ(page.images[0].pixel_width, 4u);
  EXPECT_EQ(page.images[0].pixel_height, 2u);
  EXPECT_NEAR(page.images[0].bbox.x0, 100, 1e-3);
  EXPECT_NEAR(page.images[0].bbox.y0, 792 - 140, 1e-3);
  EXPECT_NEAR(page.images[0].bbox.width(), 50, 1e-3);
}

// Two pages: the first shows Helvetica then Times-Bold, the second `second` (Helvetica alone by
// default).
std::string two_pages_two_fonts(std::string_view second = "BT /F1 10 Tf 72 700 Td (d) Tj ET") {
  // Both pages name the same font objects, 7 and 8, under F1 and F2, so any difference in ids
  // comes from interning order, not from distinct fonts.
  return PdfBuilder()
      .object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
      .object(3,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
              "/Resources << /Font << /F1 7 0 R /F2 8 0 R >> >> >>")
      .object(4,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R "
              "/Resources << /Font << /F1 7 0 R /F2 8 0 R >> >> >>")
      .stream(5, "", "BT /F1 10 Tf 72 700 Td (ab) Tj /F2 12 Tf (c) Tj ET")
      .stream(6, "", std::string(second))
      .object(7, kHelvetica)
      .object(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>")
      .trailer("/Root 1 0 R")
      .build();
}

TEST(KestrumBackend, FontNamesInternOncePerDocument) {
  TempPdf file(two_pages_two_fonts());
  auto backend = KestrumBackend::open_with_password(file.path());
  ASSERT_TRUE(backend);
  // extract_from walks every page with one shared FontTable: page 0 interns Helvetica as 0 and
  // Times-Bold as 1, and page 1's Helvetica reuses id 0.
  auto doc = extract_from(**backend, file.path().string());
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ(doc->fonts.names, (std::vector<std::string>{"Helvetica", "Times-Bold"}));
  ASSERT_EQ(doc->pages.size(), 2u);
  ASSERT_EQ(doc->pages[0].glyphs.size(), 3u);
  EXPECT_EQ(doc->pages[0].glyphs[2].font, 1u);
  // The bold and serif flags are expected from a Times-Bold font whose dictionary states neither,
  // only the base name.
  EXPECT_EQ(doc->pages[0].glyphs[2].flags & kFlagBold, kFlagBold);
  EXPECT_EQ(doc->pages[0].glyphs[2].flags & kFlagSerif, kFlagSerif);
  EXPECT_EQ(doc->pages[1].glyphs[0].font, 0u) << "one id across the document";
}

TEST(KestrumBackend, PagesReadApartAndAdoptedInOrderGetTheIdsOfAWalk) {
  // Pages are read apart in any order on the pool; adopted in page order, their font ids are
  // those a page-by-page walk gives. The second page names the fonts the other way round.
  TempPdf file(two_pages_two_fonts("BT /F2 12 Tf 72 700 Td (e) Tj /F1 10 Tf (d) Tj ET"));
  auto backend = KestrumBackend::open_with_password(file.path());
  ASSERT_TRUE(backend);
  // page_apart reads a page on its own with page-local font names. The second page uses F2 first,
  // so its local order is Times-Bold, Helvetica.
  PageApart second = (*backend)->page_apart(1);
  PageApart first = (*backend)->page_apart(0);
  EXPECT_EQ(second.names.names, (std::vector<std::string>{"Times-Bold", "Helvetica"}));
  FontTable fonts;
  // adopt maps page-local font ids into the shared table. Adopting page 0 first fixes Helvetica as
  // 0 and Times-Bold as 1, whatever order the pages were read in.
  auto page0 = adopt(std::move(first), fonts);
  auto page1 = adopt(std::move(second), fonts);
  ASSERT_TRUE(page0 && page1);
  EXPECT_EQ(fonts.names, (std::vector<std::string>{"Helvetica", "Times-Bold"}));
  ASSERT_EQ(page0->glyphs.size(), 3u);
  EXPECT_EQ(page0->glyphs[2].font, 1u);
  ASSERT_EQ(page1->glyphs.size(), 2u);
  EXPECT_EQ(page1->glyphs[0].font, 1u) << "Times-Bold";
  EXPECT_EQ(page1->glyphs[1].font, 0u) << "Helvetica";
  // An out-of-range index does not raise an error here; it yields a PageApart whose raw tests
  // false.
  EXPECT_FALSE((*backend)->page_apart(2).raw) << "out of range";
}

TEST(KestrumBackend, OpenAndPageErrors) {
  auto missing = KestrumBackend::open_with_password("/nonexistent/x.pdf");
  ASSERT_FALSE(missing);
  // rfind from position 0 can only match at the very start, so this checks that the message begins
  // with the prefix and leaves the system's reason text after it free.
  EXPECT_EQ(missing.error().text().rfind("could not open the document: /nonexistent/x.pdf: ", 0),
            0u)
      << missing.error().text();
  EXPECT_EQ(missing.error().pdf_kind(), PdfErrorKind::Io);
  TempPdf junk("this is not a PDF");
  auto bad = KestrumBackend::open_with_password(junk.path());
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().get<Error::PdfOpen>(), nullptr);
  EXPECT_EQ(bad.error().pdf_kind(), PdfErrorKind::Parse);

  auto article = KestrumBackend::open_with_password(corpus_file("article.pdf"));
  ASSERT_TRUE(article);
  FontTable fonts;
  // article.pdf has no page at index 5, so page() must return the out-of-range error instead of a
  // page.
  auto page = (*article)->page(5, fonts);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().text(), "page 5 is out of range");
}

// A caller that asks for a password must be able to tell "needs a password" and "wrong
// password" from a damaged file or one it cannot decrypt at all.
TEST(KestrumBackend, OpenErrorsKeepTheReaderKind) {
  // The /Encrypt dictionary names a /Filter the reader has no handler for. An empty page tree is
  // enough, because the expected failure comes at open time.
  TempPdf other_handler(PdfBuilder()
                            .object(1, "<< /Type /Catalog /Pages 2 0 R >>")
                            .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
                            .object(3, "<< /Filter /Other /V 1 /R 2 >>")
                            .trailer("/Root 1 0 R /Encrypt 3 0 R")
                            .build());
  struct Case {
    std::filesystem::path file;
    std::optional<std::string> password;
    std::optional<PdfErrorKind> want;  // nothing: it opens
    const char* why;
  };
  const Case kCases[] = {
      {corpus_file("short-r4-aes-128-secret.pdf"), std::nullopt, PdfErrorKind::Password,
       "a user password is set and none was given"},
      {corpus_file("short-r4-aes-128-secret.pdf"), "wrong", PdfErrorKind::Password,
       "the wrong password"},
      {corpus_file("short-r6-aes-256-secret.pdf"), "secret", std::nullopt, "the right one"},
      {other_handler.path(), std::nullopt, PdfErrorKind::UnsupportedEncryption,
       "a security handler the reader does not implement"},
  };
  for (const Case& c : kCases) {
    // An empty optional means no password is given, which for an encrypted file with a user
    // password must be reported as a Password error rather than a parse failure.
    auto opened = KestrumBackend::open_with_password(c.file, c.password);
    if (!c.want) {
      EXPECT_TRUE(opened) << c.why << ": " << opened.error().text();
      continue;
    }
    ASSERT_FALSE(opened) << c.why;
    EXPECT_EQ(opened.error().pdf_kind(), c.want) << c.why << ": " << opened.error().text();
  }
}

TEST(KestrumBackend, RenderRegionGivesPngOrTheReasonItCannot) {
  TempPdf file(one_page("1 0 0 rg 100 692 50 50 re f"));
  auto backend = KestrumBackend::open_with_password(file.path());
  ASSERT_TRUE(backend);
  // The red square spans x 100..150 and y 692..742 up the page, which is 50..100 down from the
  // top. The region 90..160 by 40..110 surrounds it and measures 70 points on each side.
  auto png = (*backend)->render_region(0, Rect{90, 40, 160, 110}, 144);
  ASSERT_TRUE(png) << png.error().text();
  const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  ASSERT_GT(png->size(), 24u);
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png->begin()));
  // A PNG starts with an 8-byte signature, followed by the IHDR chunk's 4-byte length and 4-byte
  // type. The big-endian width therefore sits at byte 16 and the height at byte 20. At 144 dpi
  // each of the 70 points becomes 2 pixels: 70 x 144 / 72 = 140.
  auto be32 = [&](size_t at) {
    return (uint32_t{(*png)[at]} << 24) | ((*png)[at + 1] << 16) | ((*png)[at + 2] << 8) |
           (*png)[at + 3];
  };
  EXPECT_EQ(be32(16), 140u) << "70 points at 144 dpi";
  EXPECT_EQ(be32(20), 140u);

  auto out_of_range = (*backend)->render_region(1, Rect{0, 0, 10, 10}, 72);
  ASSERT_FALSE(out_of_range);
  EXPECT_NE(out_of_range.error().get<Error::PageOutOfRange>(), nullptr);
  // A dpi of 0 is reported as a page error of Render kind, with the bad value in its text.
  auto bad_dpi = (*backend)->render_region(0, Rect{0, 0, 10, 10}, 0);
  ASSERT_FALSE(bad_dpi);
  EXPECT_NE(bad_dpi.error().get<Error::PdfPage>(), nullptr);
  EXPECT_EQ(bad_dpi.error().pdf_kind(), PdfErrorKind::Render);
  EXPECT_NE(bad_dpi.error().text().find("bad dpi 0"), std::string::npos) << bad_dpi.error().text();
  auto outside = (*backend)->render_region(0, Rect{700, 0, 800, 10}, 72);
  ASSERT_FALSE(outside);
  // The region starts at x 700, past the 612-wide page. The reason is carried in the error's cause
  // chain, which long_form spells out in full.
  EXPECT_NE(long_form(*outside.error().as_cause()).find("region does not overlap the page"),
            std::string::npos);
}

// The width and height a PNG's header gives.
std::pair<uint32_t, uint32_t> png_size(const std::vector<uint8_t>& png) {
  // Anything shorter than 24 bytes cannot hold the IHDR width and height, so it yields {0, 0}
  // instead of reading out of bounds.
  if (png.size() < 24) return {0, 0};
  auto be32 = [&](size_t at) {
    return (uint32_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
  };
  return {be32(16), be32(20)};
}

TEST(KestrumBackend, ImageRegionGivesTheImageAsStoredOnlyWhenItIsAllThereIs) {
  // Im1 (4 x 2 samples) drawn 200 x 100 points at page-space (100, 100)-(300, 200).
  const std::string draw = "q 200 0 0 100 100 592 cm /Im1 Do Q";
  const Rect placed{100, 100, 300, 200};
  struct Case {
    std::string content;
    Rect region;
    bool native;
    const char* why;
  };
  const Case kCases[] = {
      {draw, placed, true, "the image alone, upright and unclipped"},
      {draw, {99.5f, 100, 300, 200.5f}, true, "a region off by rounding"},
      {draw, {80, 100, 300, 200}, false, "a region wider than the image"},
      {draw + " BT /F1 10 Tf 120 640 Td (label) Tj ET", placed, false, "text painted over it"},
      {"BT /F1 10 Tf 120 640 Td (label) Tj ET " + draw, placed, true, "text painted under it"},
      {"q 100 600 100 80 re W n " + draw + " Q", placed, false, "clipped to its left half"},
      {"q 200 0 0 -100 100 692 cm /Im1 Do Q", placed, false, "drawn upside down"},
  };
  for (const Case& c : kCases) {
    TempPdf file(one_page(c.content));
    auto backend = KestrumBackend::open_with_password(file.path());
    ASSERT_TRUE(backend);
    // The result has two layers: the outer one fails only on errors such as a bad page, while the
    // inner one holds the image's stored pixels only when the region shows that image alone,
    // whole, upright and uncovered. Otherwise it is empty and the caller must render the region.
    // The cm places Im1 at x 100..300 and y 592..692 up the page, which is 100..200 down from the
    // top.
    auto png = (*backend)->image_region(0, c.region);
    ASSERT_TRUE(png) << png.error().text();
    EXPECT_EQ(png->has_value(), c.native) << c.why;
    // A native result is the image as stored, so its PNG keeps the 4 x 2 sample size rather than
    // the 200 x 100 points it covers.
    if (*png) {
      EXPECT_EQ(png_size(**png), (std::pair<uint32_t, uint32_t>{4, 2})) << c.why;
    }
  }
  TempPdf file(one_page(draw));
  auto backend = KestrumBackend::open_with_password(file.path());
  ASSERT_TRUE(backend);
  // An out-of-range page is an error in the outer layer, not an empty inner result.
  auto out_of_range = (*backend)->image_region(1, placed);
  ASSERT_FALSE(out_of_range);
  EXPECT_NE(out_of_range.error().get<Error::PageOutOfRange>(), nullptr);
}

// The scanned-document refusal on whole files: more than half the pages image-only.
std::string image_pages(int image_only, int with_text) {
  // Page i is object 10 + 2i and its content is 11 + 2i, so the numbers never meet the fixed
  // objects 1 to 4. The first image_only pages draw the 1 x 1 image over the whole 600 x 800 page,
  // and the rest show one letter.
  PdfBuilder b;
  std::string kids;
  int n = image_only + with_text;
  for (int i = 0; i < n; ++i) kids += fmt::format("{} 0 R ", 10 + 2 * i);
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, n))
      .object(3, kHelvetica)
      .stream(4,
              "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
              "/BitsPerComponent 8",
              "x");
  for (int i = 0; i < n; ++i) {
    b.object(10 + 2 * i,
             fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents {} 0 R "
                         "/Resources << /Font << /F1 3 0 R >> /XObject << /Im 4 0 R >> >> >>",
                         11 + 2 * i));
    b.stream(11 + 2 * i, "",
             i < image_only ? "q 600 0 0 800 0 0 cm /Im Do Q" : "BT /F1 10 Tf 72 700 Td (x) Tj ET");
  }
  return b.trailer("/Root 1 0 R").build();
}

TEST(ExtractFrom, RefusesMostlyScannedDocuments) {
  struct Case {
    int image_only, with_text;
    bool refused;
  };
  // The document is refused only when more than half its pages lack text. Two of three is refused,
  // while one of two (exactly half) and one of three are kept. An empty document has no pages, so
  // there is nothing to refuse.
  const Case kCases[] = {{2, 1, true}, {1, 1, false}, {1, 2, false}, {0, 0, false}};
  for (const Case& c : kCases) {
    TempPdf file(image_pages(c.image_only, c.with_text));
    auto backend = KestrumBackend::open_with_password(file.path());
    ASSERT_TRUE(backend);
    auto doc = extract_from(**backend, "x.pdf");
    EXPECT_EQ(!doc, c.refused) << c.image_only << " of " << c.image_only + c.with_text;
    if (!doc) {
      EXPECT_EQ(doc.error().text(),
                fmt::format("x.pdf looks like a scanned document ({}/{} pages have no extractable "
                            "text); scrivane handles born-digital PDFs only",
                            c.image_only, c.image_only + c.with_text));
    }
  }
  auto scanned = KestrumBackend::open_with_password(corpus_file("scanned.pdf"));
  ASSERT_TRUE(scanned);
  EXPECT_FALSE(extract_from(**scanned, "scanned.pdf"));
  auto mixed = KestrumBackend::open_with_password(corpus_file("mixed.pdf"));
  ASSERT_TRUE(mixed);
  EXPECT_TRUE(extract_from(**mixed, "mixed.pdf")) << "one image-only page of three is kept";
}

// The catalog's /Lang, which picks the spelling dictionary.
TEST(KestrumBackend, LanguageFromTheCatalog) {
  struct Case {
    std::string_view lang;
    std::optional<std::string> want;
    const char* why;
  };
  const Case kCases[] = {
      {"/Lang (en-GB)", "en-GB", "a literal string"},
      {"/Lang <FEFF00640065002D00410054>", "de-AT", "UTF-16BE behind its byte-order mark"},
      {"/Lang 7 0 R", "fr", "an indirect string"},
      {"/Lang /en", std::nullopt, "a name is not a text string"},
      {"/Lang ()", std::nullopt, "an empty string"},
      {"/Lang (en US)", "en", "the tag ends at the first character a tag cannot hold"},
      {"", std::nullopt, "no /Lang"},
  };
  for (const Case& c : kCases) {
    PdfBuilder b;
    // Object 7 is written in every case but only the indirect /Lang refers to it. The page has no
    // /Contents, since only the catalog's /Lang matters here.
    b.object(1, fmt::format("<< /Type /Catalog /Pages 2 0 R {} >>", c.lang))
        .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
        .object(7, "(fr)")
        .trailer("/Root 1 0 R");
    TempPdf file(b.build());
    auto backend = KestrumBackend::open_with_password(file.path());
    ASSERT_TRUE(backend.has_value()) << c.why;
    // language() is empty for a name, an empty string or a missing key. In "(en US)" the tag is
    // cut at the space, leaving "en".
    EXPECT_EQ((*backend)->language(), c.want) << c.why;
  }
}

}  // namespace
}  // namespace scrivane
