/*
 * Tests for page rendering. Each test builds a one-page PDF in memory with a box font, interprets
 * page 0, renders it or a region of it to an RGBA pixmap and checks single pixels against expected
 * colours. Fixture describes the page, load turns it into a Document and Page, render calls
 * render_region, and at reads one pixel back. Later tests call image_pixels, to_png, pixmap_size
 * and build_path directly, without going through a rendered page.
 */
#include "kestrum/render.h"

#include <png.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kestrum/document.h"
#include "kestrum/page.h"
#include "support/encoders.h"
#include "support/font_builder.h"
#include "support/pdf_builder.h"

namespace kestrum {
namespace {

using testing_support::PdfBuilder;
using testing_support::solid_jpeg;
using testing_support::to_bytes;
using testing_support::TrueTypeBuilder;

using Pixel = std::array<int, 4>;

// Channels are red, green, blue, alpha in 0..255. The -1 values that at() returns out of range
// never equal any of these.
constexpr Pixel kWhite = {255, 255, 255, 255};
constexpr Pixel kBlack = {0, 0, 0, 255};
constexpr Pixel kClear = {0, 0, 0, 0};

// Every glyph of this font is a square one em wide standing on the baseline, so text set at
// 10 points paints 10 × 10 point blocks.
std::string box_font() {
  // The same square is added twice so that glyph 1, which the cmap gives to 'a', exists beside
  // glyph 0.
  const testing_support::TtGlyph square{{{{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}}}, 1000};
  return TrueTypeBuilder().glyph(square).glyph(square).cmap({1, 0, {{'a', 1}}}).build();
}

// The defaults describe a 40 × 20 point page whose resources name font F1. `content` becomes the
// page's content stream, object 4.
struct Fixture {
  std::string content;
  std::string resources = "/Font << /F1 5 0 R >>";
  std::string media_box = "0 0 40 20";
  // Spliced as raw text into the page dictionary, e.g. "/Rotate 90".
  std::string page_entries = "";
  // Objects numbered from 10; the image XObject conventionally is 10.
  std::vector<std::pair<uint32_t, std::string>> objects = {};
  // Each entry is the object number, the extra dictionary entries and the raw stream data.
  std::vector<std::tuple<uint32_t, std::string, std::string>> streams = {};
};

// The document is kept beside the page because render_region and image_pixels take both.
struct Loaded {
  Document document;
  Page page;
};

// Objects 1 to 6 are fixed: catalog, page tree, page, content, font and font program. The font
// maps only character 97 ('a') to a width of 1000. The fixture's extra objects and streams follow
// them.
std::optional<Loaded> load(const Fixture& f) {
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [{}] {} /Resources << {} >> "
                             "/Contents 4 0 R >>",
                             f.media_box, f.page_entries, f.resources))
      .stream(4, "", f.content)
      .object(5,
              "<< /Type /Font /Subtype /TrueType /BaseFont /Box /FirstChar 97 /LastChar 97 "
              "/Widths [1000] /FontDescriptor << /Flags 4 /FontFile2 6 0 R >> >>")
      .stream(6, "", box_font())
      .trailer("/Root 1 0 R");
  for (const auto& [n, body] : f.objects) b.object(n, body);
  for (const auto& [n, dict, data] : f.streams) b.stream(n, dict, data);
  Result<Document> document = Document::from_bytes(to_bytes(b.build()));
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
  // void. A failure is recorded and nullopt is returned instead.
  EXPECT_TRUE(document) << document.error().message();
  if (!document) return std::nullopt;
  Result<Page> page = interpret_page(*document, 0);
  EXPECT_TRUE(page) << page.error().message();
  if (!page) return std::nullopt;
  return Loaded{std::move(*document), std::move(*page)};
}

// At the default 72 dpi one point is one pixel. With no region the whole page is drawn, so the
// empty fixture gives 40 × 20 pixels. On any failure an empty Rendered comes back, and every at()
// on it yields the -1 pixel.
Rendered render(const Fixture& f, float dpi = 72, RenderOptions options = {},
                std::optional<Rect> region = std::nullopt) {
  std::optional<Loaded> loaded = load(f);
  if (!loaded) return {};
  Result<Rendered> image = render_region(loaded->page, loaded->document, region, dpi, options);
  EXPECT_TRUE(image) << image.error().message();
  return image ? std::move(*image) : Rendered{};
}

// Pixels are stored row-major with 4 bytes each. y is widened to size_t before the multiply so a
// large width times height cannot wrap in 32 bits.
Pixel at(const Rendered& image, uint32_t x, uint32_t y) {
  if (x >= image.width || y >= image.height) return {-1, -1, -1, -1};
  const uint8_t* p = &image.pixels[(size_t{y} * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// A page showing the image XObject 10 with `content`.
Fixture image_page(std::string_view media_box, std::string_view dict, std::string data,
                   std::string content) {
  // Replacing `resources` drops F1, so these pages draw only the image. The `cm` in `content` sets
  // the size the image is drawn at.
  Fixture f;
  f.media_box = media_box;
  f.content = std::move(content);
  f.resources = "/XObject << /Im 10 0 R >>";
  f.streams.emplace_back(10, fmt::format("/Type /XObject /Subtype /Image {}", dict),
                         std::move(data));
  return f;
}

// Compares each channel within `tolerance`, which absorbs rounding in blends and JPEG's lossy
// decoding.
void expect_near(const Pixel& got, const Pixel& want, int tolerance, const char* why) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << why << ", channel " << i;
}

TEST(RenderRegion, BackgroundIsOpaqueWhiteOrTransparent) {
  Fixture empty{.content = ""};
  Rendered on = render(empty);
  ASSERT_EQ(on.width, 40u);
  ASSERT_EQ(on.height, 20u);
  EXPECT_EQ(at(on, 0, 0), kWhite);
  EXPECT_EQ(at(on, 39, 19), kWhite);
  Rendered off = render(empty, 72, {.background = false});
  EXPECT_EQ(at(off, 0, 0), kClear);
  EXPECT_EQ(at(off, 39, 19), kClear);
}

// Pixel (5, 10) covers page x 5..6 and y 9..10, inside the text block. Pixel (15, 10) lies outside
// the block but inside the white box. In `shown`, "0 g" restores black fill after the white box.
TEST(RenderRegion, PaintsInSequenceOrderWhateverTheKind) {
  // A block of text at x 0..10, y 5..15 (page space), then perhaps a white rectangle over it.
  constexpr std::string_view kText = "BT /F1 10 Tf 0 5 Td (a) Tj ET";
  constexpr std::string_view kWhiteBox = "1 g 0 0 20 20 re f";
  Rendered hidden = render({.content = fmt::format("{} {}", kText, kWhiteBox)});
  EXPECT_EQ(at(hidden, 5, 10), kWhite) << "the rectangle drawn after the text hides it";
  Rendered shown = render({.content = fmt::format("{} 0 g {}", kWhiteBox, kText)});
  EXPECT_EQ(at(shown, 5, 10), kBlack) << "text drawn after the rectangle shows";
  EXPECT_EQ(at(shown, 15, 10), kWhite);
}

TEST(RenderRegion, InvisibleTextModesAreNotPainted) {
  struct Case {
    int mode;
    bool painted;
  };
  // Modes 0 to 2 are expected to paint the square, while modes 3 and 7 leave it white.
  for (const Case& c :
       {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, false}, Case{7, false}}) {
    Rendered image =
        render({.content = fmt::format("BT /F1 10 Tf {} Tr 0 5 Td (a) Tj ET", c.mode)});
    EXPECT_EQ(at(image, 5, 10), c.painted ? kBlack : kWhite) << "render mode " << c.mode;
  }
}

TEST(RenderRegion, OptionsLeaveOutKinds) {
  // The text covers page x 0..10 and the rectangle x 20..30, both at y 5..15. Pixel columns 5 and
  // 25 sample one each.
  Fixture f{.content = "BT /F1 10 Tf 0 5 Td (a) Tj ET 20 5 10 10 re f"};
  Rendered no_text = render(f, 72, {.glyphs = false});
  EXPECT_EQ(at(no_text, 5, 10), kWhite);
  EXPECT_EQ(at(no_text, 25, 10), kBlack);
  Rendered no_paths = render(f, 72, {.paths = false});
  EXPECT_EQ(at(no_paths, 5, 10), kBlack);
  EXPECT_EQ(at(no_paths, 25, 10), kWhite);
}

TEST(RenderRegion, FillRulesAndStrokes) {
  // Two nested squares: the inner one is a hole under even-odd and filled under non-zero.
  constexpr std::string_view kNested = "0 0 20 20 re 5 5 10 10 re";
  // Pixel (10, 10) sits at page (10.5, 9.5), inside the inner square. Pixel (2, 10) is in the ring
  // between the two squares.
  EXPECT_EQ(at(render({.content = fmt::format("{} f", kNested)}), 10, 10), kBlack);
  EXPECT_EQ(at(render({.content = fmt::format("{} f*", kNested)}), 10, 10), kWhite);
  EXPECT_EQ(at(render({.content = fmt::format("{} f*", kNested)}), 2, 10), kBlack);
  // A 2-point red stroke along y = 10 (page space) with butt caps: nothing past its ends.
  Rendered stroke = render({.content = "1 0 0 RG 2 w 10 10 m 30 10 l S"});
  // The 2-point stroke spans page y 9..11. On a 20-point-tall page that is pixel rows 9 (y 10..11)
  // and 10 (y 9..10). Row 12 covers y 7..8, and pixel (9, 9) covers x 9..10, just before the start
  // point.
  EXPECT_EQ(at(stroke, 20, 9), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(at(stroke, 20, 10), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(at(stroke, 20, 12), kWhite);
  EXPECT_EQ(at(stroke, 9, 9), kWhite) << "butt caps end at the end points";
  // Fill and stroke colours with their alphas, NaN-free.
  Rendered half = render({.content = "/G gs 0 0 1 rg 0 0 10 10 re f",
                          .resources = "/ExtGState << /G << /ca 0.5 >> >>"});
  // Pixel (5, 15) covers page y 4..5, inside the square. Blending blue at 0.5 over white gives 0.5
  // × 255 ≈ 128 in red and green, and 255 in blue.
  expect_near(at(half, 5, 15), Pixel{128, 128, 255, 255}, 1, "half-transparent blue on white");
}

TEST(RenderRegion, ZeroWidthLineIsAHairline) {
  // Along the middle of pixel row 10 (page y 9.5).
  Rendered image = render({.content = "0 w 0 10.5 m 40 10.5 l S"});
  const Pixel line = at(image, 20, 9);
  EXPECT_LT(line[0], 255) << "the hairline shows";
  // Red above 200 means the coverage stays under about 55/255, so the hairline is not widened to a
  // full pixel.
  EXPECT_GT(line[0], 200) << "at about a tenth of a pixel's coverage";
  EXPECT_EQ(at(image, 20, 8), kWhite);
  EXPECT_EQ(at(image, 20, 10), kWhite);
}

TEST(RenderRegion, HalfCoveredPixelHasHalfAlphaAndStraightColour) {
  // The rectangle covers x 0..0.5, half of column 0, so alpha is about 128. Black stays 0 either
  // way.
  Rendered image = render({.content = "0 0 0.5 20 re f"}, 72, {.background = false});
  const Pixel edge = at(image, 0, 5);
  EXPECT_NEAR(edge[3], 128, 2);
  EXPECT_EQ(edge[0], 0);
  Rendered grey = render({.content = "0.5 g 0 0 0.5 20 re f"}, 72, {.background = false});
  // Straight colour keeps grey at about 128. A premultiplied value would read about 64.
  EXPECT_NEAR(at(grey, 0, 5)[0], 128, 2) << "colour divided back out of premultiplied alpha";
}

TEST(RenderRegion, RawSamples) {
  struct Case {
    std::string dict;
    std::string data;
    Pixel left, right;
    const char* why;
  };
  // Worked cases, left sample then right. 0x40 is bits 0,1. 0x8f gives nibble 8 × 17 = 136, then
  // 15 × 17 = 255. 0x1234 keeps 0x12 = 18. CMYK 00 00 00 ff is full black ink, and ff 00 00 00 is
  // cyan. Indexed index 1 picks the palette's second entry, 00ff00.
  const Case kCases[] = {
      {"/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1", "\x40", kBlack, kWhite,
       "1 bit: 0 is black, 1 is white"},
      {"/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 4",
       "\x8f",
       {136, 136, 136, 255},
       kWhite,
       "4 bits: 8 gives 136"},
      {"/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 16",
       std::string("\x12\x34\xff\xff", 4),
       {0x12, 0x12, 0x12, 255},
       kWhite,
       "16 bits: the high byte"},
      {"/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
       std::string("\xff\x00\x00\x00\x80\xff", 6),
       {255, 0, 0, 255},
       {0, 128, 255, 255},
       "RGB"},
      {"/Width 2 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
       std::string("\x00\x00\x00\xff\xff\x00\x00\x00", 8),
       kBlack,
       {0, 255, 255, 255},
       "CMYK"},
      {"/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
       "\x40",
       {64, 64, 64, 255},
       kBlack,
       "a byte past the data reads 0"},
      {"/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <ff000000ff00>] "
       "/BitsPerComponent 8",
       std::string("\x01\x00", 2),
       {0, 255, 0, 255},
       {255, 0, 0, 255},
       "palette indices"},
  };
  for (const Case& c : kCases) {
    // A 2 × 1 point page with the image stretched to 2 × 1 points puts each sample on exactly one
    // pixel.
    Rendered image = render(image_page("0 0 2 1", c.dict, c.data, "q 2 0 0 1 0 0 cm /Im Do Q"));
    EXPECT_EQ(at(image, 0, 0), c.left) << c.why;
    EXPECT_EQ(at(image, 1, 0), c.right) << c.why;
  }
}

TEST(RenderRegion, ImageMaskPaintsTheFillColourWhereItsBitsAreZero) {
  // Mask bits 0,1 from 0x40 paint the blue fill at x 0 and leave x 1 untouched. With the
  // background off, untouched means fully clear.
  Fixture f = image_page("0 0 2 1", "/Width 2 /Height 1 /ImageMask true", "\x40",
                         "0 0 1 rg q 2 0 0 1 0 0 cm /Im Do Q");
  Rendered image = render(f, 72, {.background = false});
  EXPECT_EQ(at(image, 0, 0), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(at(image, 1, 0), kClear);
}

TEST(RenderRegion, SoftMaskGivesTheImageItsAlpha) {
  Fixture f = image_page("0 0 2 1",
                         "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                         "/SMask 11 0 R",
                         std::string("\x00\x00", 2), "q 2 0 0 1 0 0 cm /Im Do Q");
  // A single 0x80 mask sample stretched across both image pixels gives each of them alpha 128.
  f.streams.emplace_back(11,
                         "/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                         "/ColorSpace /DeviceGray /BitsPerComponent 8",
                         "\x80");
  Rendered image = render(f, 72, {.background = false});
  expect_near(at(image, 0, 0), Pixel{0, 0, 0, 128}, 1, "one mask pixel covers the image");
  expect_near(at(image, 1, 0), Pixel{0, 0, 0, 128}, 1, "one mask pixel covers the image");
}

TEST(RenderRegion, JpegOfAnotherSizeIsCroppedOrPaddedNotScaled) {
  // The dictionary declares 20 × 20 but the JPEG holds 10 × 10. Drawn at 20 × 20 points, only
  // pixels 0..9 in each direction are red, and the rest stay clear.
  Fixture f = image_page("0 0 20 20",
                         "/Width 20 /Height 20 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8 /Filter /DCTDecode",
                         solid_jpeg(10, 10, {255, 0, 0}), "q 20 0 0 20 0 0 cm /Im Do Q");
  Rendered image = render(f, 72, {.background = false});
  expect_near(at(image, 3, 3), Pixel{255, 0, 0, 255}, 4, "the JPEG fills the top-left quarter");
  EXPECT_EQ(at(image, 15, 3), kClear);
  EXPECT_EQ(at(image, 3, 15), kClear);
  EXPECT_EQ(at(image, 15, 15), kClear);
}

TEST(RenderRegion, JpegColourSpaces) {
  struct Case {
    std::vector<uint8_t> color;
    std::string_view space;
    Pixel want;
    const char* why;
  };
  // Reading the four stored bytes as inverted inks, (255, 0, 255, 255) is magenta ink alone and
  // (255, 255, 255, 0) is full black ink.
  const Case kCases[] = {
      {{0, 128, 255}, "DeviceRGB", {0, 128, 255, 255}, "YCbCr"},
      {{90}, "DeviceGray", {90, 90, 90, 255}, "grey"},
      {{255, 0, 255, 255}, "DeviceCMYK", {255, 0, 255, 255}, "Adobe CMYK: inverted inks"},
      {{255, 255, 255, 0}, "DeviceCMYK", kBlack, "Adobe CMYK: full black ink"},
  };
  for (const Case& c : kCases) {
    Fixture f = image_page("0 0 8 8",
                           fmt::format("/Width 8 /Height 8 /ColorSpace /{} /BitsPerComponent 8 "
                                       "/Filter /DCTDecode",
                                       c.space),
                           solid_jpeg(8, 8, c.color), "q 8 0 0 8 0 0 cm /Im Do Q");
    expect_near(at(render(f), 4, 4), c.want, 4, c.why);
  }
}

TEST(RenderRegion, UnpaintableImagesAreLeftOut) {
  std::string huge_jpeg = solid_jpeg(8, 8, {0, 0, 0});
  // The frame header's height and width fields follow its marker, length and precision.
  const size_t sof = huge_jpeg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  // The 2-byte marker, 2-byte length and 1-byte precision put the two big-endian 16-bit fields at
  // offsets 5 and 7. 0xea60 is 60000, and 60000² is 3.6 billion.
  huge_jpeg.replace(sof + 5, 4, std::string("\xea\x60\xea\x60", 4));  // 60000 × 60000
  struct Case {
    std::string dict;
    std::string data;
    const char* why;
  };
  const Case kCases[] = {
      {"/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode",
       "not a codestream", "JPX is not supported"},
      {"/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
       "not a JPEG", "a JPEG that does not decode"},
      {"/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
       huge_jpeg, "a JPEG declaring 3.6 billion pixels is refused before decoding"},
      {"/Width 0 /Height 8 /ColorSpace /DeviceGray", "", "no pixels"},
  };
  // Each refusal must still let the page render, since render() expects success, and must leave
  // the white background at the centre.
  for (const Case& c : kCases) {
    Rendered image = render(image_page("0 0 8 8", c.dict, c.data, "q 8 0 0 8 0 0 cm /Im Do Q"));
    EXPECT_EQ(at(image, 4, 4), kWhite) << c.why;
  }
}

TEST(RenderRegion, ImagesWiderThanTheRasteriserTakesAreSampled) {
  // 100000 samples in one row, left half black and right half white: sampled every 4th pixel.
  std::string row(6250, '\0');
  row.append(6250, '\xff');
  Rendered image = render(image_page("0 0 100 1",
                                     "/Width 100000 /Height 1 /ColorSpace "
                                     "/DeviceGray /BitsPerComponent 1",
                                     row, "q 100 0 0 1 0 0 cm /Im Do Q"));
  EXPECT_EQ(at(image, 10, 0), kBlack);
  EXPECT_EQ(at(image, 90, 0), kWhite);
}

TEST(RenderRegion, RegionIsClippedToThePageAndScaled) {
  Fixture f{.content = "1 0 0 rg 10 5 10 10 re f", .media_box = "0 0 200 100"};
  struct Case {
    Rect region;
    float dpi;
    uint32_t width, height;
    const char* why;
  };
  // 100 × 50 points × 144/72 = 200 × 100. 0.1 pixel rounds up to one. −50..500 is cut to the
  // page's 200 × 100. 150..250 × 50..150 is cut to 150..200 × 50..100, which is 50 × 50.
  const Case kCases[] = {
      {{0, 0, 100, 50}, 144, 200, 100, "100 × 50 points at 144 dpi"},
      {{0, 0, 0.1f, 10}, 72, 1, 10, "a tenth of a point still gets a pixel"},
      {{-50, -50, 500, 500}, 72, 200, 100, "cut to the page"},
      {{150, 50, 250, 150}, 72, 50, 50, "cut at the far corner"},
  };
  for (const Case& c : kCases) {
    Rendered image = render(f, c.dpi, {}, c.region);
    EXPECT_EQ(image.width, c.width) << c.why;
    EXPECT_EQ(image.height, c.height) << c.why;
  }
  // The region's top-left corner is the pixmap's origin: the square's page-space top-left
  // corner (10, 85) lands on (2, 3).
  Rendered offset = render(f, 72, {}, Rect{8, 82, 30, 100});
  // The square spans 10..20 across and 85..95 down from the top. Minus the region's origin (8, 82)
  // that gives pixels 2..11 across and 3..12 down, so (1, 2) and (12, 13) fall just outside.
  EXPECT_EQ(at(offset, 1, 2), kWhite);
  EXPECT_EQ(at(offset, 2, 3), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(at(offset, 11, 12), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(at(offset, 12, 13), kWhite);
}

TEST(RenderRegion, RotatedPageIsRenderedAsDisplayed) {
  // A quarter turn: the page shows 20 wide and 40 tall, and user-space x runs down the page.
  Fixture f{.content = "0 0 5 20 re f", .page_entries = "/Rotate 90"};
  // The rectangle spans user x 0..5, which becomes pixel rows 0..5 down the displayed page. Row 2
  // is inside it and row 7 is past it.
  Rendered image = render(f);
  ASSERT_EQ(image.width, 20u);
  ASSERT_EQ(image.height, 40u);
  EXPECT_EQ(at(image, 10, 2), kBlack);
  EXPECT_EQ(at(image, 10, 7), kWhite);
}

TEST(RenderRegion, PixmapSidesAreClamped) {
  // 612 points at 3000 dpi would be about 25500 pixels across, so both sides hit the cap.
  const PixmapSize letter = pixmap_size(612, 792, 3000.0f / 72);
  EXPECT_EQ(letter.width, kMaxPixmapSide);
  EXPECT_EQ(letter.height, kMaxPixmapSide);
  // A side of 0.001 pixels still gets one pixel. 1e30 overflows the integer range before clamping.
  const PixmapSize tiny = pixmap_size(0.001f, 1e30f, 1);
  EXPECT_EQ(tiny.width, 1u);
  EXPECT_EQ(tiny.height, kMaxPixmapSide) << "saturated, then clamped";
  const PixmapSize exact = pixmap_size(100, 50, 2);
  EXPECT_EQ(exact.width, 200u);
  EXPECT_EQ(exact.height, 100u);
}

TEST(RenderRegion, Failures) {
  std::optional<Loaded> loaded = load({.content = ""});
  ASSERT_TRUE(loaded);
  struct Case {
    float dpi;
    std::optional<Rect> region;
    std::string_view message;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // dpi must be finite and above zero, and the message prints its value. A region with zero width
  // (x 10..10) counts as not overlapping the page.
  const Case kCases[] = {
      {0, std::nullopt, "render error: bad dpi 0"},
      {-72, std::nullopt, "render error: bad dpi -72"},
      {std::nanf(""), std::nullopt, "render error: bad dpi nan"},
      {inf, std::nullopt, "render error: bad dpi inf"},
      {72, Rect{-100, 0, -10, 20}, "render error: region does not overlap the page"},
      {72, Rect{10, 5, 10, 15}, "render error: region does not overlap the page"},
  };
  for (const Case& c : kCases) {
    Result<Rendered> image = render_region(loaded->page, loaded->document, c.region, c.dpi, {});
    ASSERT_FALSE(image) << c.message;
    EXPECT_EQ(image.error().message(), c.message);
    // Every failure here is of kind Error::Render, not just a message with that prefix.
    EXPECT_TRUE(image.error().get<Error::Render>() != nullptr);
  }
}

TEST(ImagePixels, TheImageAsStoredWhateverItsPlacement) {
  // A 3 × 2 RGB image drawn 300 × 200 points large: its own 3 × 2 pixels, top row first.
  const std::string rgb(
      "\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF"
      "\x00\x00\x00\xFF\xFF\xFF\x80\x80\x80",
      18);
  // Drawn 300 × 200 points large at (50, 50), yet image_pixels must return the stored 3 × 2 grid.
  // The second row's last two samples are ffffff and 808080.
  Fixture f =
      image_page("0 0 400 300", "/Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                 rgb, "q 300 0 0 200 50 50 cm /Im Do Q");
  std::optional<Loaded> loaded = load(f);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->page.images.size(), 1u);
  std::optional<Rendered> image = image_pixels(loaded->document, loaded->page.images[0]);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 3u);
  EXPECT_EQ(image->height, 2u);
  EXPECT_EQ(at(*image, 0, 0), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(at(*image, 2, 0), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(at(*image, 1, 1), kWhite);
  EXPECT_EQ(at(*image, 2, 1), (Pixel{128, 128, 128, 255}));

  // With a soft mask the pixels keep its alpha; a JPX image cannot be had.
  Fixture masked = image_page("0 0 2 1",
                              "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                              "/SMask 11 0 R",
                              std::string("\x00\x00", 2), "q 2 0 0 1 0 0 cm /Im Do Q");
  masked.streams.emplace_back(11,
                              "/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                              "/ColorSpace /DeviceGray /BitsPerComponent 8",
                              "\x80");
  loaded = load(masked);
  ASSERT_TRUE(loaded);
  image = image_pixels(loaded->document, loaded->page.images.at(0));
  ASSERT_TRUE(image);
  // Exact here, not near: the 0x80 mask sample is passed through without a blend.
  EXPECT_EQ(at(*image, 1, 0), (Pixel{0, 0, 0, 128}));
  Fixture jpx = image_page("0 0 2 1", "/Width 2 /Height 1 /Filter /JPXDecode", "junk",
                           "q 2 0 0 1 0 0 cm /Im Do Q");
  loaded = load(jpx);
  ASSERT_TRUE(loaded);
  // A JPX-filtered image yields an empty optional rather than pixels.
  EXPECT_FALSE(image_pixels(loaded->document, loaded->page.images.at(0)));
}

TEST(ToPng, DecodesToTheSamePixels) {
  // The half-covered red edge and the diagonal blue stroke give partly transparent pixels. Exact
  // equality after decoding therefore checks that straight alpha survives PNG losslessly.
  Rendered image = render({.content = "1 0 0 rg 0 0 0.5 20 re f 0 0 1 RG 20 0 m 40 20 l S"}, 72,
                          {.background = false});
  Result<std::vector<uint8_t>> png = to_png(image);
  ASSERT_TRUE(png) << png.error().message();
  png_image decoded{};
  decoded.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&decoded, png->data(), png->size()));
  EXPECT_EQ(decoded.width, image.width);
  EXPECT_EQ(decoded.height, image.height);
  // PNG_FORMAT_RGBA matches the byte layout of Rendered. A row stride of 0 lets libpng use the
  // packed width.
  decoded.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(decoded));
  ASSERT_TRUE(png_image_finish_read(&decoded, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(pixels, image.pixels);

  // A 2 × 2 image needs 16 bytes, and only 4 are given, so encoding must fail.
  Rendered wrong{.width = 2, .height = 2, .pixels = std::vector<uint8_t>(4)};
  Result<std::vector<uint8_t>> failed = to_png(wrong);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("render error: png encode: "));
}

TEST(BuildPath, KeepsTheRasteriserRules) {
  using C = PathCmd;
  struct Case {
    std::vector<PathCmd> in;
    std::optional<std::vector<PathCmd>> want;
    const char* why;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // With x doubled by the matrix, the third case maps move (1,1) to (2,1), line (2,2) to (4,2),
  // and line (3,3) to (6,3). A second move_to(2,1) is reinserted before that last line.
  const Case kCases[] = {
      {{C::line_to(1, 1), C::move_to(0, 0), C::line_to(1, 0)},
       {{C::move_to(0, 0), C::line_to(2, 0)}},
       "segments before the first MoveTo are dropped; x doubled"},
      {{C::move_to(0, 0), C::move_to(1, 1), C::line_to(2, 2)},
       {{C::move_to(2, 1), C::line_to(4, 2)}},
       "a MoveTo replaces the one before"},
      {{C::move_to(1, 1), C::line_to(2, 2), C::close(), C::close(), C::line_to(3, 3)},
       {{C::move_to(2, 1), C::line_to(4, 2), C::close(), C::move_to(2, 1), C::line_to(6, 3)}},
       "one Close; a line after it starts at the contour's MoveTo"},
      {{C::move_to(0, 0)}, std::nullopt, "a lone MoveTo is no path"},
      {{C::move_to(0, 0), C::line_to(inf, 0)}, std::nullopt, "not finite"},
      {{C::move_to(inf, 0), C::move_to(0, 0), C::line_to(1, 0)},
       {{C::move_to(0, 0), C::line_to(2, 0)}},
       "a replaced MoveTo leaves no trace"},
  };
  for (const Case& c : kCases) {
    // Matrix::scale(2, 1) doubles x only, so each expected coordinate shows the transform was
    // applied.
    std::optional<DevicePath> path = build_path(c.in, Matrix::scale(2, 1));
    ASSERT_EQ(path.has_value(), c.want.has_value()) << c.why;
    if (path) {
      EXPECT_EQ(path->commands, *c.want) << c.why;
    }
  }
}

}  // namespace
}  // namespace kestrum
