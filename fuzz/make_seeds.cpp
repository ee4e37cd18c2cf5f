// Writes small seed inputs for the fuzz targets: `fuzz_seeds DIR` fills DIR/<target>/ with
// the lexer's edge cases, one input per filter with typical parameters, small files of every
// cross-reference form made with the test PDF builder, content and CMap text, and a document
// with a page tree and fonts. Real files come from tests/corpus.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "filter_input.h"
#include "page_input.h"
#include "support/encoders.h"
#include "support/font_builder.h"
#include "support/pdf_builder.h"

namespace {

using namespace fuzz_input;
using testing_support::lzw_encode;
using testing_support::PdfBuilder;
using Xref = PdfBuilder::Xref;

// Set once in main from the command line before any seed is written; every file goes under it.
std::filesystem::path g_root;

// The target's directory is created on each call, and an existing file is truncated, so a second
// run replaces the seeds.
void write(std::string_view target, std::string_view name, std::string_view bytes) {
  std::filesystem::path dir = g_root / target;
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lexer edge cases for the object target: references with out-of-range numbers, stray closers,
// unpaired keys, escapes, malformed hex and names, odd numbers, keywords and streams with and
// without an end.
void object_seeds() {
  const std::pair<std::string_view, std::string_view> kSeeds[] = {
      {"refs", "12 0 R 12 0 obj -1 0 R 1 70000 R 4294967296 0 R"},
      {"array-stray", "[1 2 ) 3] [/A (b) <43> [ ] << >>]"},
      {"dict-missing-value", "<< /A 1 /B >> << /Nested << /Deeper [1 2 3] >> /K true >>"},
      {"literal-strings", "(a(b)c) (\\101\\7\\q) (line\\\r\ncont) (\\nnot closed"},
      {"hex-strings", "<4E6F7> <4e 6f 70> <zz>"},
      {"names", "/A#20B /A#2 /#E2#82#AC /\xff\xfe /"},
      {"numbers", "1e400 -.5 --5 +. - 5- 1.2.3 123456789012345678901 0.000001 +17 -0"},
      {"keywords", "null true false obj endobj stream R { 1 2 } % comment\n3"},
      {"stream", "<< /Length 5 >> stream\r\nhello\r\nendstream 4 stream\nabc endstream"},
      {"stream-no-end", "100 stream\nthe data runs to the end"},
  };
  for (const auto& [name, text] : kSeeds) write("object", name, text);
  // Deep nesting: 200 arrays opened and 10 closed, then a dictionary holding 160 more arrays and
  // an unclosed dictionary, none of it closed.
  write("object", "nesting",
        std::string(200, '[') + std::string(10, ']') + "<<" + std::string(160, '[') + "/K <<");
}

// A name not in kFilterNames maps to 0, the same byte as the first entry.
uint8_t name_index(std::string_view name) {
  for (size_t i = 0; i < std::size(kFilterNames); ++i) {
    if (kFilterNames[i] == name) return static_cast<uint8_t>(i);
  }
  return 0;
}

// The byte that selects `v` (see value_of in the fuzzer).
uint8_t value_byte(int64_t v) {
  for (size_t i = 0; i < std::size(kExtremes); ++i) {
    if (kExtremes[i] == v) return static_cast<uint8_t>(i);
  }
  return static_cast<uint8_t>(v + static_cast<int64_t>(std::size(kExtremes)));
}

// With predictor 0 only a zero flags byte is written, and colors and columns are ignored.
struct Filter {
  std::string_view name;
  int predictor = 0;  // 0: no parameters
  int colors = 1;
  int columns = 1;
};

// The first byte ORs the layout flags with the filter count minus one, so two filters under
// kUseParamArray give kUseParamArray | 1; filters must not be empty. Each filter then adds its
// name byte, a flags byte and, with a predictor, four parameter bytes; the data follows.
std::string filter_input(uint8_t layout, const std::vector<Filter>& filters,
                         std::string_view data) {
  std::string out(1, static_cast<char>(layout | (filters.size() - 1)));
  for (const Filter& f : filters) {
    out += static_cast<char>(name_index(f.name));
    if (f.predictor == 0) {
      out += '\0';
      continue;
    }
    out += static_cast<char>(kHasPredictor | kHasColors | kHasColumns);
    out += static_cast<char>(value_byte(f.predictor));
    out += static_cast<char>(value_byte(f.colors));
    // Columns go high byte first: 6 is 0x00 0x06, 300 is 0x01 0x2C.
    out += static_cast<char>(f.columns >> 8);
    out += static_cast<char>(f.columns & 0xFF);
  }
  out += data;
  return out;
}

// Rows of `columns` bytes, each with a PNG filter type cycling through 0 to 4.
std::string png_rows(size_t rows, size_t columns) {
  std::string out;
  for (size_t r = 0; r < rows; ++r) {
    out += static_cast<char>(r % 5);
    for (size_t c = 0; c < columns; ++c) out += static_cast<char>((r * 31 + c * 7) & 0xFF);
  }
  return out;
}

void filter_seeds() {
  const std::string text = "BT /F1 12 Tf 72 712 Td (Hello, filters) Tj ET\n";
  std::string long_text;
  // Forty copies give the encoders repeats to compress.
  for (int i = 0; i < 40; ++i) long_text += text;
  write("filters", "flate",
        filter_input(0, {{"FlateDecode"}}, testing_support::deflate(long_text)));
  write("filters", "flate-raw", filter_input(0, {{"Fl"}}, testing_support::raw_deflate(text)));
  // Predictor 12 selects PNG prediction, and the 6 columns match png_rows(12, 6); the rows' own
  // tags still cycle through all five PNG types.
  write("filters", "flate-png",
        filter_input(0, {{"FlateDecode", 12, 1, 6}}, testing_support::deflate(png_rows(12, 6))));
  // Predictor 2 is TIFF prediction, here with three colours and four columns.
  write("filters", "flate-tiff",
        filter_input(0, {{"FlateDecode", 2, 3, 4}}, testing_support::deflate(long_text)));
  write("filters", "lzw", filter_input(0, {{"LZWDecode"}}, lzw_encode(long_text, true)));
  // The hex data ends in a lone digit before the end marker.
  write("filters", "ahx", filter_input(0, {{"ASCIIHexDecode"}}, "41 42 4>"));
  write("filters", "a85", filter_input(0, {{"A85"}}, "<~87cURD]i,\"Ebo80~>"));
  // z is the ASCII85 shorthand for four zero bytes, followed by a short final group.
  write("filters", "a85-z", filter_input(kUseArray, {{"ASCII85Decode"}}, "<~z!!~>"));
  // The literal is split so each \x escape stops where it should: a, b and c are hex digits and
  // would be taken into \x02. Run-length: 0x02 copies the next three bytes, 0xfd repeats x four
  // times, 0x80 ends the data.
  write("filters", "rl",
        filter_input(0, {{"RunLengthDecode"}},
                     "\x02"
                     "abc\xfd"
                     "x\x80"));
  // The deflated PNG rows, hex-encoded two lowercase digits a byte and closed with >, under
  // predictor 10 with 3 columns to match png_rows(4, 3).
  write("filters", "chain-ahx-flate",
        filter_input(kUseParamArray, {{"AHx"}, {"FlateDecode", 10, 1, 3}}, [] {
          std::string hex;
          for (unsigned char c : testing_support::deflate(png_rows(4, 3))) {
            hex += fmt::format("{:02x}", c);
          }
          return hex + ">";
        }()));
  // The DCT stage receives the inflated text, which is not JPEG.
  write("filters", "chain-flate-dct",
        filter_input(kUseShortKeys, {{"Fl"}, {"DCTDecode"}}, testing_support::deflate(text)));
  // An unknown filter name follows Crypt in the chain.
  write("filters", "crypt-unknown", filter_input(0, {{"Crypt"}, {"NoSuchDecode"}}, text));
  // 0x05 copies six bytes, abcdef, and 0xf0 repeats z seventeen times; no 0x80 end marker follows.
  write("filters", "direct",
        filter_input(kUseDirectCalls, {{"RL"}},
                     "\x05"
                     "abcdef\xf0z"));
}

// A one-page file: catalog, page tree, one page and its deflated content; each call builds a fresh
// builder that callers extend.
PdfBuilder basic(Xref form) {
  PdfBuilder b;
  b.xref(form)
      .object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>")
      .flate_stream(4, "", "BT /F1 12 Tf 72 712 Td (Hello) Tj ET")
      .trailer("/Root 1 0 R");
  return b;
}

void pdf_file_seeds() {
  const std::pair<std::string_view, Xref> kForms[] = {
      {"table", Xref::Table}, {"stream", Xref::Stream}, {"hybrid", Xref::Hybrid}};
  for (const auto& [name, form] : kForms) {
    PdfBuilder b = basic(form);
    b.packed(5, "<< /Packed true /Kids [1 0 R 2 0 R] >>", 10).packed(6, "[1 2 (three)]", 10);
    // Stream 7 takes its length from object 8: indirect length is 15 bytes, the value object 8
    // holds.
    b.stream(7, "/Length 8 0 R", "indirect length").object(8, "15");
    b.stream(9, "/Filter /AHx", "48656c6c6f>");
    write("pdf_file", name, b.build());
    PdfBuilder updated = basic(form);
    // An incremental update redefines page 3 without a media box or contents.
    updated.update().object(3, "<< /Type /Page /Parent 2 0 R >>").trailer("/Root 1 0 R");
    write("pdf_file", fmt::format("{}-update", name), updated.build());
  }
  // Damaged variants of the basic file: leading junk, a startxref offset of 3, none at all, a cut
  // tail and unusual field widths for the xref stream.
  write("pdf_file", "junk-before-header", basic(Xref::Table).junk_before_header("junk\n").build());
  write("pdf_file", "bad-startxref", basic(Xref::Table).startxref(3).build());
  write("pdf_file", "no-startxref", basic(Xref::Stream).omit_startxref().build());
  write("pdf_file", "truncated", basic(Xref::Hybrid).truncate_tail(40).build());
  write("pdf_file", "xref-widths", basic(Xref::Stream).xref_widths(0, 3, 1).build());
}

// One content stream reaching every operator family: the four text-showing forms, paths and
// painting, two inline images (raw and AHx-filtered), marked content, a stray ) inside an array
// and d0 left with only that array before it.
constexpr std::string_view kPageContent =
    "q 1 0 0 1 72 720 cm BT /F1 12 Tf 14 TL (Hello) Tj T* [(W) 120 (orld)] TJ (next) ' "
    "1 2 (quote) \" ET Q\n0.5 g 10 10 100 50 re f 0 0 m 100 100 l S\n"
    "BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI\n"
    "BI /W 1 /H 1 /L 3 /F /AHx ID 7f> EI\n/Tag << /MCID 0 >> BDC EMC [1 2 ) 3] d0";

// A ToUnicode CMap with single codes, a two-unit target, a name target and ranges whose array
// targets include a UTF-16 surrogate pair.
constexpr std::string_view kToUnicode =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
    "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
    "3 beginbfchar <0003> <0020> <0011> <00660069> <0024> /A endbfchar\n"
    "2 beginbfrange <0030> <0039> <0030> <0040> <0042> [<0041> <D835DC00> /B] endbfrange\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end";

// A CID CMap with one- and two-byte codespaces, usecmap, one cidrange and one cidchar.
constexpr std::string_view kCidCMap =
    "/CIDInit /ProcSet findresource begin begincmap /usecmap /Identity-H\n"
    "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
    "1 begincidrange <8140> <817E> 633 endcidrange 1 begincidchar <20> 1 endcidchar\n"
    "endcmap end";

void content_seeds() {
  write("content", "page", kPageContent);
  // EI is followed by x, so it is not a delimited end of the image data.
  write("content", "inline-image-no-end", "BI /W 4 /H 4 ID binary EIx data");
  write("content", "numbers-only", "1 2 3 4 5 6 7 8 9 10 -1 +2 .3 --4");
  write("cmap", "to-unicode", kToUnicode);
  write("cmap", "cid", kCidCMap);
}

// The tree lists page 3 twice, once directly and once through the nested Pages node 5, while Count
// says 3; media box and resources are inherited from the root. Page 3 joins two content streams
// and is rotated, page 4 has a crop box, F1 is a simple font with Differences, and F2 is Type0
// over a CIDFontType2 with the ToUnicode above.
void document_seeds() {
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2,
              "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] "
              "/Resources << /Font << /F1 6 0 R /F2 7 0 R >> >> >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /Contents [8 0 R 9 0 R] /Rotate 90 >>")
      .object(4, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /CropBox [10 10 300 300] >>")
      .object(5, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 >>")
      .object(6,
              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 34 "
              "/Widths [278 278 355] /Encoding << /Differences [33 /exclam /quotedbl] >> >>")
      .object(7,
              "<< /Type /Font /Subtype /Type0 /BaseFont /Sub /Encoding /Identity-H "
              "/DescendantFonts [10 0 R] /ToUnicode 11 0 R >>")
      .flate_stream(8, "", kPageContent)
      .stream(9, "", "BT /F2 10 Tf <00030011> Tj [<0024> 50 <0031>] TJ ET")
      .object(10,
              "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sub /DW 500 "
              "/W [3 [250 300] 10 20 400] /CIDToGIDMap /Identity >>")
      .flate_stream(11, "", kToUnicode)
      .trailer("/Root 1 0 R");
  // The same bytes seed both the document and the backend targets.
  for (std::string_view target : {"document", "backend"})
    write(target, "pages-and-fonts", b.build());
}

// Pages that reach every painter of region rendering: filled, stroked and even-odd paths,
// text in an embedded TrueType font in several render modes, and images of every sample layout,
// a mask, a palette, a soft mask, JPEG and an unsupported filter; the second page is rotated.
void render_seeds() {
  // A 600-unit square outline, used for glyphs 1 and 2; the cmap sends a and b to glyph 1.
  const testing_support::TtGlyph square{{{{0, 0}, {0, 700}, {600, 700}, {600, 0}}}, 600};
  const std::string font = testing_support::TrueTypeBuilder()
                               .glyph(square)
                               .glyph(square)
                               .cmap({1, 0, {{'a', 1}, {'b', 1}}})
                               .build();
  // Text is drawn in modes 0, 1 and 3 (fill, stroke, invisible); images are placed in 40-point
  // cells on rows at y 20, 70 and 120.
  const std::string content =
      "1 0 0 rg 10 10 100 50 re f 0 0 1 RG 3 w 10 100 m 200 150 l 150 10 l h S "
      "0 w 0 0 m 300 300 l S 20 200 80 80 re 40 220 40 40 re f* "
      "BT /F1 24 Tf 20 300 Td (ab) Tj 1 Tr (ab) Tj 3 Tr (ab) Tj ET "
      "q 40 0 0 40 200 20 cm /G1 Do Q q 40 0 0 40 250 20 cm /G4 Do Q "
      "q 40 0 0 40 300 20 cm /G16 Do Q q 40 0 0 40 200 70 cm /Rgb Do Q "
      "q 40 0 0 40 250 70 cm /Cmyk Do Q 0 1 0 rg q 40 0 0 40 300 70 cm /Mask Do Q "
      "q 40 0 0 40 200 120 cm /Pal Do Q q 40 0 0 40 250 120 cm /Soft Do Q "
      "q 40 0 0 40 300 120 cm /Jpeg Do Q q 40 0 0 40 350 120 cm /Jpx Do Q "
      "q 20 0 0 20 350 20 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x10\x80\xc0\xff EI Q";
  // Shared start of the 2 by 2 image dictionaries; each stream adds its own colour space and
  // depth.
  const std::string image = "/Type /XObject /Subtype /Image /Width 2 /Height 2 ";
  PdfBuilder b;
  // Pages 3 and 4 share content stream 5; page 4 adds a 90-degree rotation.
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2,
              "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 400 400] "
              "/Resources << /Font << /F1 6 0 R >> /XObject << /G1 10 0 R /G4 11 0 R "
              "/G16 12 0 R /Rgb 13 0 R /Cmyk 14 0 R /Mask 15 0 R /Pal 16 0 R /Soft 17 0 R "
              "/Jpeg 19 0 R /Jpx 20 0 R >> >> >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>")
      .object(4, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Rotate 90 >>")
      .flate_stream(5, "", content)
      .object(6,
              "<< /Type /Font /Subtype /TrueType /BaseFont /Squares /FirstChar 97 /LastChar 98 "
              "/Widths [600 600] /FontDescriptor << /Flags 4 /FontFile2 7 0 R >> >>")
      .stream(7, "", font)
      .stream(10, image + "/ColorSpace /DeviceGray /BitsPerComponent 1", "\x40\x80")
      .stream(11, image + "/ColorSpace /DeviceGray /BitsPerComponent 4", "\x8f\x3c")
      .stream(12, image + "/ColorSpace /DeviceGray /BitsPerComponent 16",
              std::string("\x12\x34\xff\xff\x00\x00\x80\x00", 8))
      .stream(13, image + "/ColorSpace /DeviceRGB /BitsPerComponent 8", "\xff\x00\x00\x00\x80")
      .stream(14, image + "/ColorSpace /DeviceCMYK /BitsPerComponent 8",
              std::string("\x00\x00\x00\xff\xff\x00\x00\x00\x20\x40\x60\x80", 12))
      .stream(15, image + "/ImageMask true", "\x40\x80")
      .stream(16, image + "/ColorSpace [/Indexed /DeviceRGB 1 <ff000000ff00>] /BitsPerComponent 1",
              "\x40\x80")
      .stream(17, image + "/ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 18 0 R",
              "\x00\x40\x80\xc0")
      .stream(18,
              "/Type /XObject /Subtype /Image /Width 1 /Height 2 /ColorSpace /DeviceGray "
              "/BitsPerComponent 8",
              "\x20\xe0")
      .stream(19,
              "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
              "/BitsPerComponent 8 /Filter /DCTDecode",
              testing_support::solid_jpeg(8, 8, {200, 40, 40}))
      .stream(20, image + "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode",
              "not a codestream")
      .trailer("/Root 1 0 R");
  // One file holds every case, for the render target.
  write("render", "every-painter", b.build());
}

// Pages drawn for the stages fuzzer: a paper's first page in two columns with a title,
// headings, a footnote and a formula; a ruled table; a list of references; numbered lines; a
// running head over several pages held as a long document holds them; a page set sideways.
void stages_seeds() {
  using scrivane::PathKind;
  // Size and face arguments of PageWriter::run, named for the pages below.
  constexpr uint8_t kBody = 0, kSmall = 3, kLarge = 7, kRoman = 0, kBold = 1, kMath = 2;
  {
    PageWriter w;
    w.run(150, 90, kLarge, kBold, "Adaptive Step Control for Stiff Solvers")
        .run(230, 120, kBody, kRoman, "Marta Kowalczyk and Daniel Achterberg")
        .run(72, 160, kBody, kBold, "Abstract")
        .run(72, 174, kBody, kRoman, "We study the step size of implicit methods and show that")
        .repeat(8, 12)
        .run(72, 300, kBody, kBold, "1 Introduction")
        .run(72, 316, kBody, kRoman, "Stiff problems arise in chemistry where rates differ")
        .repeat(20, 12)
        .run(345, 300, kBody, kRoman, "the error estimate of the embedded pair, which we")
        .repeat(10, 12)
        .run(400, 440, kBody, kMath, "f(x) = a + b")
        .run(540, 440, kBody, kRoman, "(1)")
        .run(345, 470, kBody, kRoman, "where a is the rate of the slowest reaction in the")
        .repeat(12, 12)
        .rule(PathKind::HorizontalRule, {72, 700, 200, 700.4f})
        .run(72, 712, kSmall, kRoman, "1 Supported by the grant 12-345.")
        .run(300, 760, kBody, kRoman, "1");
    write("stages", "paper", w.bytes());
  }
  {
    PageWriter w;
    // Header row Method and cells 0.125 at x 160, 240 and 320 and y 112 to 154, 80 and 14 points
    // apart.
    w.run(200, 90, kBody, kRoman, "Table 1: Errors of the methods.").grid(4, 3, 150, 100, 160, 112);
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 3; ++c) {
        w.run(160 + 80.0f * c, 112 + 14.0f * r, kBody, kRoman, r == 0 ? "Method" : "0.125");
      }
    }
    write("stages", "table", w.bytes());
  }
  {
    PageWriter w;
    w.run(72, 80, kBody, kBold, "References");
    for (int i = 0; i < 12; ++i) {
      // References 24 points apart, each continued 10 below and indented 14 points.
      const float y = 100 + 24.0f * i;
      w.run(72, y, kSmall, kRoman, "[1] J. Smith and A. Jones. Stiff solvers in practice.")
          .run(86, y + 10, kSmall, kRoman, "Journal of Numerics, 12(3):1-10, 2019.");
    }
    write("stages", "references", w.bytes());
  }
  {
    PageWriter w;
    for (int i = 0; i < 40; ++i) {
      const float y = 80 + 16.0f * i;
      w.run(40, y, kSmall, kRoman, std::to_string(i + 1))
          .run(72, y, kBody, kRoman, "the line numbers of a submitted manuscript stand left");
    }
    write("stages", "line-numbers", w.bytes());
  }
  {
    PageWriter w(3);
    for (int p = 0; p < 4; ++p) {
      // page() comes before each page but the first, so four pages are written, each with the same
      // head line and its own number at the foot.
      if (p > 0) w.page();
      w.run(200, 40, kSmall, kRoman, "Journal of Stiff Problems 12 (2019)")
          .run(72, 80, kBody, kRoman, "the text of the page runs on from page to page")
          .repeat(40, 14)
          .run(300, 760, kSmall, kRoman, std::to_string(p + 1));
    }
    write("stages", "running-heads", w.bytes());
  }
  {
    PageWriter w;
    // Ten runs step along x at one y, so the text lines stand side by side across the page.
    for (int i = 0; i < 10; ++i)
      w.run(100 + 14.0f * i, 700, kBody, kRoman, "a table set sideways on its page, turned", 4);
    write("stages", "sideways", w.bytes());
  }
}

}  // namespace

// Exactly one argument, the output root, is required; otherwise usage is printed and 2 returned.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  // g_root must be set before any seed function runs, since write builds every path from it.
  g_root = argv[1];
  object_seeds();
  filter_seeds();
  pdf_file_seeds();
  content_seeds();
  document_seeds();
  render_seeds();
  stages_seeds();
  return 0;
}
