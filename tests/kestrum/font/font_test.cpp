/*
 * Checks that fonts load and decode as expected, both from hand-written font dictionaries and from
 * a corpus of real PDF files. The table tests pass each case's dictionary text to load_font,
 * together with a PdfBuilder whose numbered objects back any "N 0 R" inside it. They then compare
 * the Font's flags, widths, program, glyph names or decoded CodeItems with the case, and label any
 * failure with the case's why string. The corpus test parses whole documents, loads every page's
 * fonts through Font::load and reads page one with shown_text.
 */
#include "kestrum/font/font.h"

#include <cmath>
#include <map>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "kestrum/content.h"
#include "kestrum/document.h"
#include "kestrum/lexer.h"
#include "kestrum/xref.h"
#include "support/font_loader.h"
#include "support/paths.h"
#include "support/pdf_builder.h"

namespace kestrum {
namespace {

using testing_support::load_font;
using testing_support::PdfBuilder;

// Joins every item's text and writes "~" where an item has none, so the position of a silent code
// shows. For example, codes 97, 98 and 32 with only the first two named give "ab~". An item whose
// text is present but empty adds nothing.
std::string texts(const std::vector<CodeItem>& items) {
  std::string out;
  for (const CodeItem& item : items) out += item.text.value_or("~");
  return out;
}

// Each case expects the whole flag set, not a single bit. Across the table, the sans serif bit
// comes with every result that has neither the serif bit nor the symbolic bit. Name hints are read
// after the six-letter subset tag, never from the tag itself.
TEST(FontFlags, FromDescriptorAndName) {
  struct Case {
    // An empty view means the loop writes no /FontDescriptor entry at all.
    std::string_view descriptor;  // "" for none
    std::string_view base_name;
    uint16_t want;
    const char* why;
  };
  // /Flags 36 is 32 plus 4, so nonsymbolic and symbolic are set together, and 6 is serif (2) plus
  // symbolic (4). Paired cases bracket each threshold: an italic angle of magnitude 0.5 stays
  // upright while 0.6 counts as slanted in either sign, StemV 119 is not bold while 140 is, and a
  // weight of 599.9 is not bold while 600 is.
  const Case kCases[] = {
      {"", "Helvetica", kFontSansSerif, "nothing but a plain name"},
      {"/Flags 32", "X", kFontSansSerif, "nonsymbolic"},
      {"/Flags 4", "X", kFontSymbolic, "symbolic, no sans serif bit"},
      {"/Flags 36", "X", kFontSansSerif, "symbolic and nonsymbolic: nonsymbolic wins"},
      {"/Flags 6", "X", kFontSerif | kFontSymbolic, "serif and symbolic"},
      {"/Flags 2.9", "X", kFontSerif, "a real is truncated"},
      {"/Flags /Serif", "X", kFontSansSerif, "a non-number counts as 0"},
      {"", "ABCDEF+Times-Bold", kFontSerif | kFontBold, "serif and bold by name"},
      {"", "Georgia-BoldItalic", kFontSerif | kFontBold | kFontItalic, "georgia"},
      {"", "MinionPro-Regular", kFontSerif, "minion"},
      {"", "Palatino-Book", kFontSerif, "book"},
      {"/Flags 1", "X", kFontFixedPitch | kFontSansSerif, "fixed pitch flag"},
      {"", "Courier", kFontFixedPitch | kFontSansSerif, "courier"},
      {"", "DejaVuSansMono-Oblique", kFontFixedPitch | kFontItalic | kFontSansSerif,
       "mono oblique"},
      {"/Flags 64", "X", kFontItalic | kFontSansSerif, "italic flag"},
      {"/ItalicAngle -12", "X", kFontItalic | kFontSansSerif, "slanted without the italic flag"},
      {"/ItalicAngle -0.5", "X", kFontSansSerif, "half a degree is upright"},
      {"/ItalicAngle 0.6", "X", kFontItalic | kFontSansSerif, "either direction"},
      {"/StemV 140", "X", kFontBold | kFontSansSerif, "heavy stems"},
      {"/StemV 119", "X", kFontSansSerif, "below the bold stem width"},
      {"/FontWeight 600", "X", kFontBold | kFontSansSerif, "weight 600"},
      {"/FontWeight 599.9", "X", kFontSansSerif, "just below"},
      {"/Flags 262144", "X", kFontBold | kFontSansSerif, "force bold"},
      {"", "Helvetica-Black", kFontBold | kFontSansSerif, "black"},
      {"", "ABCDEF+HEAVY", kFontBold | kFontSansSerif, "heavy, any case"},
      {"", "BOLDXY+Helvetica", kFontSansSerif, "the subset tag is not read"},
      {"/StemV 114", "BHKBBP+CMBX10", kFontBold | kFontSansSerif, "TeX bold extended by name"},
      {"", "CMB10", kFontBold | kFontSansSerif, "TeX bold of normal width"},
      {"", "SFBX1200", kFontBold | kFontSansSerif, "bold extended of the EC family"},
      {"/StemV 100", "ABCDEF+SFSX1000", kFontBold | kFontSansSerif, "sans bold extended"},
      {"", "ECXC1000", kFontBold | kFontSansSerif, "bold extended small capitals"},
      {"", "SFSS1000", kFontSansSerif, "sans of normal weight"},
      {"", "CMBRIGHT", kFontSansSerif, "a face named cmb and letters is not bold"},
      {"/StemV 69", "CMR10", kFontSansSerif, "TeX roman"},
      {"/Flags 8", "X", kFontScript | kFontSansSerif, "script flag"},
      {"", "BrushScriptMT", kFontScript | kFontSansSerif, "script name"},
      {"/Flags 65536", "X", kFontAllCaps | kFontSansSerif, "all caps"},
      {"/Flags 131072", "X", kFontSmallCaps | kFontSansSerif, "small caps"},
  };
  for (const Case& c : kCases) {
    std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /" + std::string(c.base_name);
    if (!c.descriptor.empty()) font += " /FontDescriptor << " + std::string(c.descriptor) + " >>";
    std::shared_ptr<const Font> loaded = load_font(font + " >>");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->flags, c.want) << c.why;
    // The symbolic field must match the symbolic bit of the expected flags.
    EXPECT_EQ(loaded->symbolic, (c.want & kFontSymbolic) != 0) << c.why;
  }
}

// As the cases show, a code inside FirstChar's span takes its /Widths entry. Past the span,
// built-in metrics are looked up by glyph name, with /MissingWidth and then a default of 500
// behind them. A base name with no known hint lets /MissingWidth beat the fallback metrics, but a
// glyph name the metrics know beats /MissingWidth. FirstChar is clamped and truncated: -5 becomes
// 0, so code 1 reads the second entry, 200, and 4.9 becomes 4, so code 5 reads it too.
TEST(FontWidths, SimpleFonts) {
  struct Case {
    std::string_view font;  // entries after /Type /Font
    uint32_t code;
    float want;
    const char* why;
  };
  const Case kCases[] = {
      {"/FirstChar 32 /Widths [250 333]", 33, 333, "listed"},
      {"/FirstChar 32 /Widths [250 333]", 34, 355, "past the list: the glyph's metrics"},
      {"/FirstChar 32 /Widths [250 333]", 1, 500, "no glyph name, no metrics: the default"},
      {"/BaseFont /ABCDEF+Times-Bold", 'a', 500, "Times-Bold metrics by name"},
      {"/BaseFont /Courier-Oblique", 'a', 600, "any Courier"},
      {"/BaseFont /Arial,Bold", 'A', 722, "Arial reads as Helvetica-Bold"},
      {"/BaseFont /Helvetica", 200, 500, "dieresis is not printable ASCII"},
      {"/BaseFont /Foo /FirstChar 32 /Widths [1] /FontDescriptor << /MissingWidth 250 >>", 200, 250,
       "missing width"},
      {"/BaseFont /Foo /FontDescriptor << /MissingWidth 250 >>", 'a', 250,
       "a missing width beats the metrics when the name has no hint"},
      {"/BaseFont /Helvetica /FontDescriptor << /MissingWidth 250 >> /Encoding << /Differences "
       "[200 /A] >>",
       200, 667, "a metric name beats the missing width"},
      {"/BaseFont /Helvetica /FontDescriptor << /MissingWidth 250 >>", 200, 250,
       "falls back to the missing width"},
      {"/BaseFont /Foo", 'a', 556, "metrics for any name as the last resort"},
      {"/BaseFont /Symbol", 'a', 500, "no symbol metrics"},
      {"/FirstChar -5 /Widths [100 200]", 1, 200, "a negative first code clamps to 0"},
      {"/FirstChar 99999999999 /Widths [100]", 4294967295u, 100, "a huge first code clamps"},
      {"/FirstChar 4.9 /Widths [100 200]", 5, 200, "a real first code is truncated"},
      {"/FirstChar 0 /Widths [100 /x 300]", 1, 0, "a non-number element counts as 0"},
      {"/FirstChar 0 /Widths [100 7 0 R]", 1, 640, "elements are resolved"},
      {"/FirstChar 0 /Widths 8 0 R", 1, 42, "the array itself may be a reference"},
      {"/FirstChar 0 /Widths 5", 'a', 556, "an ill-typed /Widths is no list"},
      {"/FirstChar 0 /Widths [] /BaseFont /Courier", 0, 600, "courier without a glyph name"},
  };
  // Objects 7 and 8 back the reference cases; object 8's array starts at code 0, so code 1 reads
  // 42.
  PdfBuilder objects;
  objects.object(7, "640").object(8, "[41 42]");
  for (const Case& c : kCases) {
    std::shared_ptr<const Font> font =
        load_font("<< /Type /Font /Subtype /Type1 " + std::string(c.font) + " >>", objects);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->width_for(c.code, c.code), c.want) << c.font << ": " << c.why;
  }
}

// /W mixes two forms: a start CID followed by an array gives one width per consecutive CID, and a
// first CID, last CID and one width cover a whole range. CIDs left unset take /DW. In the first
// case, 1 [500 600] sets CIDs 1 and 2, CID 3 stays 900, 10 20 300 covers 10 through 20, and 21 is
// 900 again. A range stops 65536 CIDs past its start.
TEST(FontWidths, CompositeW) {
  struct Case {
    std::string_view w;
    std::vector<std::pair<uint32_t, float>> want;  // DW is 900 in every case
    const char* why;
  };
  const Case kCases[] = {
      {"[1 [500 600] 10 20 300]",
       {{1, 500}, {2, 600}, {3, 900}, {10, 300}, {20, 300}, {21, 900}},
       "both forms"},
      {"[5 3 700]", {{3, 900}, {5, 900}}, "a range ending before it starts sets nothing"},
      {"[0 100000 250]",
       {{0, 250}, {65536, 250}, {65537, 900}},
       "a range covers 65537 CIDs at most"},
      {"[0 4294967295 250]", {{65536, 250}, {65537, 900}, {4294967295u, 900}}, "the widest range"},
      {"[4294967295 [1 2 3]]", {{4294967295u, 1}, {0, 900}}, "an array stops at the last CID"},
      {"[/x 3 [700]]", {{3, 700}}, "a non-number start is skipped"},
      {"[1 [100] 1 [200]]", {{1, 200}}, "later entries overwrite"},
      {"[1 10 100 5 [200]]", {{4, 100}, {5, 200}, {6, 100}}, "a single CID inside a range"},
      {"[1 [500 (x) 700]]", {{1, 500}, {2, 900}, {3, 700}}, "non-numbers in an array still count"},
      {"[3 (x) 800]", {{3, 800}, {4, 900}}, "a non-number end makes a one-CID range"},
      {"[7 9]", {{7, 900}, {9, 900}}, "a range without its width takes the default"},
      {"[1 2 /w]", {{1, 900}}, "a non-number width takes the default"},
      {"[2.7 [300]]", {{2, 300}}, "a real start is truncated"},
      {"[-4 [300 400]]", {{0, 300}, {1, 400}}, "a negative start clamps to 0"},
      {"[5]", {{5, 900}}, "a lone start"},
      {"[1 [7 0 R] 8 0 R 9 0 R 650]",
       {{1, 640}, {3, 650}, {4, 650}, {5, 900}},
       "references everywhere"},
  };
  // For the last case, [7 0 R] gives CID 1 the width 640, and 8 0 R 9 0 R 650 is the range 3 to 4.
  PdfBuilder objects;
  objects.object(7, "640").object(8, "3").object(9, "4");
  for (const Case& c : kCases) {
    std::shared_ptr<const Font> font = load_font(
        "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype "
        "/CIDFontType2 /DW 900 /W " +
            std::string(c.w) + " >>] >>",
        objects);
    ASSERT_TRUE(font);
    // The code argument is 0 throughout; each expected width follows the CID.
    for (auto [cid, want] : c.want) {
      EXPECT_EQ(font->width_for(0, cid), want) << c.w << " CID " << cid << ": " << c.why;
    }
  }
}

// In every encoding here, including the ill-typed number and string, bytes pair big-endian into
// codes whose CID equals the code. So 00 41 gives 0x41, 12 34 gives 0x1234, and the unpaired 07
// becomes a third code. With no /DW and no /W, every width is 1000.
TEST(FontLoad, Type0IdentityEncodings) {
  for (std::string_view encoding : {"/Identity-H", "/UniGB-UCS2-H", "5", "(x)"}) {
    std::shared_ptr<const Font> font =
        load_font("<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Foo /Encoding " +
                  std::string(encoding) + " /DescendantFonts [<< /Subtype /CIDFontType0 >>] >>");
    ASSERT_TRUE(font && font->composite);
    EXPECT_EQ(font->kind, FontKind::Type0);
    EXPECT_TRUE(font->symbolic);
    EXPECT_TRUE(font->glyph_names.empty());
    const uint8_t kBytes[] = {0x00, 0x41, 0x12, 0x34, 0x07};
    std::vector<CodeItem> items = font->decode(kBytes);
    ASSERT_EQ(items.size(), 3u) << encoding;
    EXPECT_EQ(items[0].code, 0x41u);
    EXPECT_EQ(items[0].cid, 0x41u);
    EXPECT_EQ(items[1].cid, 0x1234u);
    EXPECT_EQ(items[2].code, 0x07u) << "an odd trailing byte is a code of its own";
    for (const CodeItem& item : items) {
      EXPECT_EQ(item.width, 1000);
      EXPECT_FALSE(item.space);
      EXPECT_FALSE(item.text) << "no ToUnicode and no glyph names";
    }
  }
}

// /DescendantFonts is followed through arrays, bare dictionaries and references; object 6 leads
// through its element to object 5. Wherever /DW 700 is reached, it sets CID 1's width, and
// otherwise the width falls back to 1000.
TEST(FontLoad, Type0Descendants) {
  struct Case {
    std::string_view descendants;
    float want;  // width of CID 1
    const char* why;
  };
  const Case kCases[] = {
      {"[<< /DW 700 >>]", 700, "the first element of the array"},
      {"<< /DW 700 >>", 700, "a dictionary instead of an array"},
      {"[5 0 R]", 700, "a reference in the array"},
      {"5 0 R", 700, "a reference to the dictionary"},
      {"6 0 R", 700, "a reference to an array"},
      {"[]", 1000, "an empty array: an empty descendant"},
      {"[/Foo]", 1000, "not a dictionary"},
      {"[<< /DW /x >>]", 1000, "a non-number /DW"},
  };
  PdfBuilder objects;
  objects.object(5, "<< /DW 700 >>").object(6, "[5 0 R]");
  for (const Case& c : kCases) {
    std::shared_ptr<const Font> font = load_font(
        "<< /Subtype /Type0 /DescendantFonts " + std::string(c.descendants) + " >>", objects);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->width_for(1, 1), c.want) << c.why;
  }
}

// /FontMatrix is taken only when six numbers can be read. Non-numbers are skipped and numbers past
// the sixth are dropped, so [0.01 /x 0 0 0.01 0 0 9] yields 0.01 0 0 0.01 0 0. Five numbers or a
// non-array keep the 0.001 scale.
TEST(FontLoad, Type3) {
  struct Case {
    std::string_view matrix;
    std::array<float, 6> want;
    const char* why;
  };
  const Case kCases[] = {
      {"[0.01 0 0 0.01 0 0]", {0.01f, 0, 0, 0.01f, 0, 0}, "six numbers"},
      {"[0.01 0 0 0.01 0]", {0.001f, 0, 0, 0.001f, 0, 0}, "five numbers keep the default"},
      {"[0.01 /x 0 0 0.01 0 0 9]",
       {0.01f, 0, 0, 0.01f, 0, 0},
       "non-numbers skipped, extras dropped"},
      {"5", {0.001f, 0, 0, 0.001f, 0, 0}, "not an array"},
  };
  for (const Case& c : kCases) {
    std::shared_ptr<const Font> font = load_font(
        "<< /Type /Font /Subtype /Type3 /FontMatrix " + std::string(c.matrix) +
        " /CharProcs << /a 5 0 R >> /Resources << /ProcSet [/PDF] >> /FirstChar 97 /LastChar 98 "
        "/Widths [50 60] /Encoding << /Type /Encoding /Differences [97 /a /b] >> >>");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->font_matrix, c.want) << c.why;
    EXPECT_EQ(font->kind, FontKind::Type3);
    EXPECT_EQ(font->flags, kFontSymbolic);
    EXPECT_TRUE(font->symbolic);
    EXPECT_EQ(font->program.kind, ProgramKind::None);
    EXPECT_EQ(font->glyph_name(97), "a");
    EXPECT_EQ(font->glyph_name(65), "") << "only /Differences: no base encoding";
    EXPECT_TRUE(font->char_procs.contains("a"));
    EXPECT_TRUE(font->resources.contains("ProcSet"));
    // Code 32 has no glyph name, so its text is absent, yet it is still flagged as a space.
    const uint8_t kBytes[] = {97, 98, 32};
    std::vector<CodeItem> items = font->decode(kBytes);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(texts(items), "ab~");
    EXPECT_EQ(items[0].width, 50);  // glyph space units
    EXPECT_EQ(items[1].width, 60);
    EXPECT_TRUE(items[2].space);
  }
}

// Names of the form a65 only number their codes, and the expected text reads each number as a
// character code. So a97, a98 and a65 give "abA" whether /CharProcs is empty, draws every name, or
// has a WinAnsi base encoding under the /Differences.
TEST(FontText, Type3GlyphNamesThatOnlyNumberTheCodes) {
  struct Case {
    const char* procs;
    const char* base;
    const char* why;
  };
  const Case kCases[] = {
      {"", "", "the names alone"},
      {"/a65 1 /a97 1 /a98 1", "", "every name drawn"},
      // Ghostscript's fonts of bitmap glyphs: the base table names the codes nothing draws.
      {"/a65 1 /a97 1 /a98 1", "/BaseEncoding /WinAnsiEncoding", "over a base encoding"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    std::shared_ptr<const Font> font =
        load_font("<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /CharProcs << " +
                  std::string(c.procs) +
                  " >> /FirstChar 65 /LastChar 98 /Widths [50 50] "
                  "/Encoding << /Type /Encoding " +
                  c.base + " /Differences [65 /a65 97 /a97 /a98] >> >>");
    ASSERT_TRUE(font);
    const uint8_t kBytes[] = {97, 98, 65};
    std::string text;
    for (const CodeItem& item : font->decode(kBytes)) text += item.text.value_or("~");
    EXPECT_EQ(text, "abA");
  }
}

// WinAnsiEncoding names each byte except 0x01, which has no name and so no text. 'A' lies past
// /Widths, which covers only 32 and 33, so its width comes from metrics, while the space's 278
// comes from /Widths.
TEST(FontLoad, SimpleDecode) {
  std::shared_ptr<const Font> font = load_font(
      "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /Widths [278 278] "
      "/Encoding /WinAnsiEncoding >>");
  ASSERT_TRUE(font);
  const uint8_t kBytes[] = {'A', 32, 0x80, 0x93, 0x01};
  std::vector<CodeItem> items = font->decode(kBytes);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(texts(items), "A €“~");
  EXPECT_EQ(items[2].code, 0x80u);
  EXPECT_EQ(items[2].cid, 0x80u);
  EXPECT_TRUE(items[1].space);
  EXPECT_FALSE(items[0].space);
  EXPECT_EQ(items[0].width, 667);  // Helvetica metrics for Arial
  EXPECT_EQ(items[1].width, 278);
  // The overload that writes into a caller's vector resizes it to the item count instead of
  // appending, so seven slots become two for two bytes.
  std::vector<CodeItem> reused(7);
  font->decode(std::span(kBytes).first(2), reused);
  EXPECT_EQ(reused.size(), 2u);
}

// Each entry here has the wrong type or is a dangling reference, such as a string /BaseFont, an
// array /Encoding, a named /ToUnicode, or numbers where streams belong. Loading must still succeed
// with defaults, and decoding must still return items with finite widths.
TEST(FontLoad, DamagedDictionariesTakeDefaults) {
  const std::string_view kFonts[] = {
      "<< >>",
      "<< /Subtype 5 /BaseFont (Helvetica) /Encoding [1 2] /Widths 7 /FirstChar /x >>",
      "<< /Subtype /Type1 /FontDescriptor 5 /ToUnicode /Identity-H >>",
      "<< /Subtype /Type1 /FontDescriptor << /FontFile 5 /FontFile2 (x) /Flags (y) >> >>",
      "<< /Subtype /Type0 /DescendantFonts 99 0 R /Encoding 98 0 R >>",
      "<< /Subtype /Type0 /DescendantFonts [[1]] /ToUnicode 5 >>",
      "<< /Subtype /Type3 /CharProcs 5 /Resources [1] /Encoding /WinAnsiEncoding >>",
  };
  for (std::string_view text : kFonts) {
    std::shared_ptr<const Font> font = load_font(text);
    ASSERT_TRUE(font) << text;
    EXPECT_EQ(font->base_name, "") << text;
    EXPECT_FALSE(font->to_unicode) << text;
    EXPECT_EQ(font->program.kind, ProgramKind::None) << text;
    // The bytes pointer is set even without a program, and it points at an empty buffer.
    EXPECT_TRUE(font->program.bytes && font->program.bytes->empty()) << text;
    const uint8_t kBytes[] = {'a', 'b'};
    std::vector<CodeItem> items = font->decode(kBytes);
    EXPECT_FALSE(items.empty()) << text;
    for (const CodeItem& item : items) EXPECT_TRUE(std::isfinite(item.width)) << text;
  }
}

// Programs are sought in the order /FontFile2, /FontFile3, /FontFile, and the first stream that
// decodes wins. /FontFile3 is sfnt when its /Subtype is OpenType and CFF otherwise. A stream whose
// filter fails counts as absent and the search moves on; an unknown filter with no later candidate
// leaves no program and empty bytes. A Type 1 program is cut to /Length1, so stream 17 keeps only
// "clear".
TEST(FontLoad, Programs) {
  struct Case {
    std::string_view descriptor;
    ProgramKind want;
    std::string_view bytes;
    const char* why;
  };
  const Case kCases[] = {
      {"/FontFile2 10 0 R", ProgramKind::Sfnt, "truetype", "FontFile2 is sfnt"},
      {"/FontFile3 11 0 R", ProgramKind::Sfnt, "opentype", "FontFile3 of subtype OpenType"},
      {"/FontFile3 12 0 R", ProgramKind::Cff, "cff", "FontFile3 of any other subtype is CFF"},
      {"/FontFile 13 0 R", ProgramKind::Type1, "type1", "FontFile"},
      {"/FontFile 13 0 R /FontFile3 12 0 R /FontFile2 10 0 R", ProgramKind::Sfnt, "truetype",
       "FontFile2 first"},
      {"/FontFile 13 0 R /FontFile3 12 0 R", ProgramKind::Cff, "cff", "then FontFile3"},
      {"/FontFile2 14 0 R /FontFile 13 0 R", ProgramKind::Type1, "type1",
       "an undecodable program counts as absent"},
      {"/FontFile2 15 0 R /FontFile 13 0 R", ProgramKind::Type1, "type1", "an image filter too"},
      {"/FontFile2 [10 0 R] /FontFile3 (x) /FontFile 13 0 R", ProgramKind::Type1, "type1",
       "only streams count"},
      {"/FontFile2 16 0 R", ProgramKind::None, "", "an unknown filter"},
      {"/FontFile 17 0 R", ProgramKind::Type1, "clear",
       "a compressed Type 1 program is inflated only to the end of its clear text"},
      {"/FontFile 18 0 R", ProgramKind::Type1, "clear text, then eexec",
       "without /Length1, as far as a clear text can reach"},
  };
  // flate_stream stores its data compressed, while stream stores it as given. Object 14 claims
  // FlateDecode over plain text, so decoding it fails.
  PdfBuilder objects;
  objects.flate_stream(10, "", "truetype")
      .stream(11, "/Subtype /OpenType", "opentype")
      .stream(12, "/Subtype /Type1C", "cff")
      .stream(13, "/Length1 5", "type1")
      .stream(14, "/Filter /FlateDecode", "this is not deflate data")
      .stream(15, "/Filter /DCTDecode", "jpeg")
      .stream(16, "/Filter /Unknown", "x")
      .flate_stream(17, "/Length1 5", "clear text, then eexec")
      .flate_stream(18, "", "clear text, then eexec");
  for (const Case& c : kCases) {
    std::shared_ptr<const Font> font = load_font(
        "<< /Subtype /TrueType /FontDescriptor << " + std::string(c.descriptor) + " >> >>",
        objects);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->program.kind, c.want) << c.why;
    ASSERT_TRUE(font->program.bytes);
    EXPECT_EQ(std::string(font->program.bytes->begin(), font->program.bytes->end()), c.bytes)
        << c.why;
  }
}

// The embedded program's /Encoding array is the base, and the font's /Differences places B at 66
// over it; 67 is named by neither.
TEST(FontLoad, Type1ProgramEncoding) {
  PdfBuilder objects;
  objects.flate_stream(10, "/Length1 90",
                       "%!PS-AdobeFont-1.0: CMR10\n/Encoding 256 array\ndup 12 /fi put\ndup 65 "
                       "/Alpha put\nreadonly def\ncurrentfile eexec\n");
  std::shared_ptr<const Font> font = load_font(
      "<< /Subtype /Type1 /BaseFont /ABCDEF+CMR10 /FontDescriptor << /Flags 4 /FontFile 10 0 R >> "
      "/Encoding << /Differences [66 /B] >> >>",
      objects);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->program.kind, ProgramKind::Type1);
  const uint8_t kBytes[] = {12, 65, 66, 67};
  // Code 65 gives the Greek capital Alpha rather than the Latin A, because the program's glyph
  // name is read instead of the ASCII code.
  EXPECT_EQ(texts(font->decode(kBytes)), "\uFB01ΑB~");
}

// Each program is embedded with no /Encoding and no ToUnicode in the font dictionary, so only its
// glyph names can give text. Named symbols map to their characters. In the symbol font, a50 and
// a59 map to signs but a40 does not, and in the picture font no numbered name yields text, unlike
// the Type3 names that are read as codes.
TEST(FontText, TexFontsWithoutToUnicodeSpeakByTheirProgramsNames) {
  // pdfTeX without \pdfgentounicode: the embedded program's own encoding is all there is.
  struct Case {
    const char* font;
    const char* entries;
    std::vector<uint8_t> codes;
    const char* want;
  };
  const Case kCases[] = {
      {"CMSY7", "dup 48 /prime put\ndup 114 /nabla put\n", {48, 114}, "′∇"},
      {"MSAM10", "dup 46 /triangleleft put\ndup 38 /lessorsimilar put\n", {46, 38}, "◁≲"},
      // LaTeX's symbol font numbers its signs; its numbers are no character codes.
      {"LASY10", "dup 50 /a50 put\ndup 59 /a59 put\ndup 40 /a40 put\n", {50, 59, 40}, "□⇝~"},
      // Its picture fonts draw lines and circles from numbered pieces.
      {"LINE10", "dup 65 /a65 put\ndup 66 /a66 put\n", {65, 66}, "~~"},
  };
  for (const Case& c : kCases) {
    std::string program = std::string("%!PS-AdobeFont-1.0: ") + c.font + "\n/Encoding 256 array\n" +
                          c.entries + "readonly def\ncurrentfile eexec\n";
    PdfBuilder objects;
    objects.flate_stream(10, "", program);
    std::shared_ptr<const Font> font =
        load_font(std::string("<< /Subtype /Type1 /BaseFont /ABCDEF+") + c.font +
                      " /FontDescriptor << /Flags 4 /FontFile 10 0 R >> >>",
                  objects);
    ASSERT_TRUE(font);
    EXPECT_EQ(texts(font->decode(c.codes)), c.want) << c.font;
  }
}

// The cases show the order of precedence: a usable ToUnicode text wins, and Symbol-style
// private-use values are turned back into characters. Where the map gives nothing usable (a
// private value with no character, a lone NUL or an unmapped code), the Helvetica glyph name
// decides. A map with no mappings, or a ToUnicode given as a name, counts as absent.
TEST(FontText, ToUnicodeBeforeGlyphNames) {
  PdfBuilder objects;
  objects
      .stream(10, "",
              "3 beginbfchar <61> <F061> <62> <F0FF> <63> <0078F0B7> endbfchar "
              "1 beginbfchar <64> <0000> endbfchar")
      .stream(11, "", "1 begincodespacerange <00> <FF> endcodespacerange");
  struct Case {
    std::string_view to_unicode;
    std::string_view shown;
    std::string want;
    const char* why;
  };
  const Case kCases[] = {
      {"10 0 R", "a", "α", "Symbol private use is undone: U+F061 is alpha"},
      {"10 0 R", "b", "b", "a Symbol code without a name is private: the glyph name speaks"},
      {"10 0 R", "c", "x•", "every character of a text is undone"},
      {"10 0 R", "d", "d", "a mapping to NUL alone is no text: the glyph name speaks"},
      {"10 0 R", "e", "e", "unmapped codes fall back to glyph names"},
      {"11 0 R", "ab", "ab", "a map without mappings is dropped"},
      {"/Identity-H", "ab", "ab", "a named ToUnicode is none"},
  };
  for (const Case& c : kCases) {
    std::shared_ptr<const Font> font = load_font(
        "<< /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + std::string(c.to_unicode) + " >>",
        objects);
    ASSERT_TRUE(font);
    EXPECT_EQ(texts(font->decode(as_bytes(c.shown))), c.want) << c.why;
  }
}

TEST(FontText, PrivateUseNeverLeavesTheFont) {
  // Producers map the pieces of large delimiters and icons into the private-use area; only the
  // glyph's name can say what such a glyph is.
  PdfBuilder objects;
  objects.stream(10, "",
                 "6 beginbfchar <01> <E001> <02> <F8EC> <03> <F09B> <04> <E22F> <05> <0041E002> "
                 "<06> <DBC0DC00> endbfchar");
  // Codes 1 to 6 are mapped both by ToUnicode and by /Differences names. Code 2's expected empty
  // string means the item carries text that is empty, unlike codes 3, 4 and 6, which carry none.
  // Code 5 keeps its ordinary character rather than falling back to its name.
  std::shared_ptr<const Font> font = load_font(
      "<< /Subtype /Type1 /BaseFont /ABCDEF+Icons /ToUnicode 10 0 R /Encoding << /Differences "
      "[1 /bracketleftbig /parenleftex /github /uniE22F /uniE003 /u100000] >> >>",
      objects);
  ASSERT_TRUE(font);
  struct Case {
    uint8_t code;
    std::optional<std::string> want;
    const char* why;
  };
  const Case kCases[] = {
      {1, "[", "a delimiter piece by its name"},
      {2, "", "an extension piece is left out"},
      {3, std::nullopt, "an icon: a name without text"},
      {4, std::nullopt, "a name that only names the private character"},
      {5, "A", "private characters among others are dropped"},
      {6, std::nullopt, "the private planes too"},
  };
  for (const Case& c : kCases) {
    const uint8_t bytes[] = {c.code};
    std::vector<CodeItem> items = font->decode(bytes);
    ASSERT_EQ(items.size(), 1u);
    // Comparing the optionals directly tells an absent text apart from an empty one.
    EXPECT_EQ(items[0].text, c.want) << c.why;
  }

  // A calligraphic alphabet kept in the private-use area: its letters are the codes.
  struct Alphabet {
    const char* ranges;
    const char* want;
    const char* why;
  };
  // Each font also maps code 0x3A on its own and has no glyph names, so unmapped codes have no
  // text. When 0x41 to 0x5A run in order, 'C' and 'P' read back as themselves and 'b' has no text.
  // Splitting off Z breaks the run, and a run over a to z reads back only 'b'.
  const Alphabet kAlphabets[] = {
      {"<41> <5A> <E22D>", "CP~", "A to Z in a row"},
      {"<41> <59> <E22D> <5A> <5A> <E300>", "~~~", "Z out of the row"},
      {"<61> <7A> <E000>", "~~b", "a to z, and only those"},
  };
  for (const Alphabet& a : kAlphabets) {
    PdfBuilder alphabet;
    alphabet.stream(10, "",
                    std::string("2 beginbfrange ") + a.ranges + " endbfrange " +
                        "1 beginbfchar <3A> <E400> endbfchar");
    std::shared_ptr<const Font> calligraphic = load_font(
        "<< /Subtype /Type1 /BaseFont /ABCDEF+MathCalligraphy /FontDescriptor << /Flags 4 >> "
        "/ToUnicode 10 0 R >>",
        alphabet);
    ASSERT_TRUE(calligraphic);
    const uint8_t kBytes[] = {'C', 'P', 'b'};
    EXPECT_EQ(texts(calligraphic->decode(kBytes)), a.want) << a.why;
  }
}

// The embedded CMap mixes one-byte codes 00 to 7F with two-byte codes 8000 to FFFF. It sends 8000
// to 80FF to CIDs starting at 1000, and 41 to CID 7. So 41 80 01 90 decodes as 0x41 (CID 7),
// 0x8001 (CID 1001, which /W widens to 444), and a lone 90 whose two-byte code is cut short.
TEST(FontText, Type0WithEmbeddedCMaps) {
  PdfBuilder objects;
  objects
      .flate_stream(10, "/Type /CMap /CMapName /Custom",
                    "2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange "
                    "1 begincidrange <8000> <80FF> 1000 endcidrange "
                    "1 begincidchar <41> 7 endcidchar")
      .stream(11, "", "2 beginbfchar <41> <0041> <8001> <00E9> endbfchar")
      .stream(12, "/Filter /NoSuchFilter", "1 begincidchar <41> 7 endcidchar")
      .stream(13, "", std::string("\x00\x05\x00\x06", 4));
  std::shared_ptr<const Font> font = load_font(
      "<< /Subtype /Type0 /BaseFont /ABCDEF+Foo /Encoding 10 0 R /ToUnicode 11 0 R "
      "/DescendantFonts [<< /Subtype /CIDFontType2 /CIDToGIDMap 13 0 R /W [1001 [444]] >>] >>",
      objects);
  ASSERT_TRUE(font && font->composite);
  const uint8_t kShown[] = {0x41, 0x80, 0x01, 0x90};
  std::vector<CodeItem> items = font->decode(kShown);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].code, 0x41u);
  EXPECT_EQ(items[0].cid, 7u);
  EXPECT_EQ(items[1].code, 0x8001u);
  EXPECT_EQ(items[1].cid, 1001u);
  EXPECT_EQ(items[1].width, 444);
  EXPECT_EQ(items[2].code, 0x90u) << "a short final code";
  EXPECT_EQ(items[2].cid, 0u) << "no identity fallback in this CMap";
  EXPECT_EQ(texts(items), "Aé~");
  ASSERT_TRUE(font->composite->cid_to_gid);
  EXPECT_EQ(font->composite->cid_to_gid->size(), 4u);

  // This encoding stream's filter is unknown, so it cannot be read and Identity-H stands in. A
  // CIDToGIDMap given as the name /Identity leaves no table.
  std::shared_ptr<const Font> broken = load_font(
      "<< /Subtype /Type0 /Encoding 12 0 R /DescendantFonts [<< /CIDToGIDMap /Identity >>] >>",
      objects);
  ASSERT_TRUE(broken && broken->composite);
  EXPECT_TRUE(broken->composite->encoding.identity_fallback()) << "undecodable: Identity-H";
  EXPECT_FALSE(broken->composite->cid_to_gid);
}

// The text of page 1's show-text operators, each string decoded with the font set by Tf.
std::string shown_text(const Document& doc, const PageNode& page,
                       const std::map<std::string, std::shared_ptr<const Font>>& fonts) {
  SharedBytes content = doc.page_content(page);
  ContentParser parser(*content);
  Operation op;
  std::string text;
  const Font* font = nullptr;
  // A string shown with no font selected adds nothing, and so does a non-string operand such as a
  // TJ spacing number.
  auto show = [&](const Object& operand) {
    const Bytes* bytes = operand.as_string();
    if (font == nullptr || bytes == nullptr) return;
    for (const CodeItem& item : font->decode(*bytes)) text += item.text.value_or("");
  };
  while (parser.next(op)) {
    // A Tf name not in the map clears the font, so later strings are skipped instead of being
    // decoded with the previous font.
    if (op.op == "Tf" && !op.operands.empty() && op.operands[0].is_name()) {
      auto it = fonts.find(*op.operands[0].as_name());
      font = it != fonts.end() ? it->second.get() : nullptr;
    } else if ((op.op == "Tj" || op.op == "'" || op.op == "\"") && !op.operands.empty()) {
      // The string is the last operand, because " puts its two spacing numbers before it.
      show(op.operands.back());
    } else if (op.op == "TJ" && !op.operands.empty() && op.operands[0].is_array()) {
      for (const Object& element : *op.operands[0].as_array()) show(element);
    }
    // The space keeps the words of separate text objects from running together.
    if (op.op == "ET") text += ' ';
  }
  return text;
}

// Every font of a file must embed the listed kind of program and have a base name. A Type0 font
// must also have a composite part and a ToUnicode map, and a simple font must have 256 glyph
// names. Only page one's fonts decode the text that is searched for the words.
TEST(FontCorpus, EveryFontLoadsAndPageOneReads) {
  struct Case {
    std::string_view file;
    ProgramKind programs;                 // what every font of the file embeds
    std::vector<std::string_view> words;  // on page 1; no ligatures, no accents built of two glyphs
  };
  const Case kCases[] = {
      {"article.pdf",
       ProgramKind::Type1,
       {"Adaptive", "Control", "Kowalczyk", "Achterberg", "Abstract", "Introduction",
        "Discretisation", "[2]", "Reaction–Diffusion"}},
      {"article-objstm.pdf", ProgramKind::Type1, {"Kowalczyk", "Introduction"}},
      {"mixed.pdf", ProgramKind::Type1, {"Kowalczyk", "Introduction"}},
      {"twocolumn.pdf",
       ProgramKind::Type1,
       {"Seasonal", "Variability", "Lindqvist", "Freshwater", "Norrmark", "Abstract",
        "Introduction", "d’Hydrobiologie"}},
      {"twocolumn-linearized.pdf", ProgramKind::Type1, {"Seasonal", "Lindqvist"}},
      {"authoryear.pdf",
       ProgramKind::Type1,
       {"Loanword", "Adaptation", "Epenthesis", "Marchetti", "Wierzbicki", "Abstract", "(Brekke,"}},
      {"xelatex.pdf",
       ProgramKind::Cff,
       {"Thermal", "Conductivity", "José", "Núñez", "Zoë", "Müller", "Søren", "Ødegård",
        "Großenhain", "Ingeniería", "µm", "“interface"}},
      {"lualatex.pdf",
       ProgramKind::Cff,
       {"Spectral", "Virtanen", "Kaarlela", "Ramanujan", "Theorem", "Non-backtracking", "𝜆2(𝐺)"}},
      {"dvips.pdf",
       ProgramKind::Cff,
       {"Measuring", "Latency", "Partitioned", "Quintero", "Berglund", "Tidewater",
        "Introduction"}},
      {"sample.pdf",
       ProgramKind::Type1,
       {"Estimating", "River", "Discharge", "Altimetry", "Nwosu", "Brandt", "Ferreira",
        "Nash–Sutcli"}},
      {"short.pdf", ProgramKind::Type1, {"Leaf", "Litter", "Decomposition", "Riparian", "Holt"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    std::string bytes = testing_support::read_file(testing_support::corpus_file(c.file));
    Result<Document> doc = Document::from_bytes(Bytes(bytes.begin(), bytes.end()));
    ASSERT_TRUE(doc) << doc.error().message();
    ASSERT_GT(doc->page_count(), 0u);
    size_t loaded = 0;
    std::map<std::string, std::shared_ptr<const Font>> page_one;
    const std::vector<PageNode> pages = doc->pages();
    for (const PageNode& page : pages) {
      std::optional<Object> fonts = doc->dict_get(*page.resources, "Font");
      if (!fonts || !fonts->is_dict()) continue;
      for (const auto& [name, entry] : *fonts->as_dict()) {
        Object dict = doc->resolve(entry);
        ASSERT_TRUE(dict.is_dict()) << name;
        std::shared_ptr<const Font> font = Font::load(doc->file(), *dict.as_dict());
        // loaded counts the fonts of all pages, so fonts found only on later pages still satisfy
        // the count check.
        ++loaded;
        EXPECT_EQ(font->program.kind, c.programs) << name << " " << font->base_name;
        EXPECT_FALSE(font->base_name.empty()) << name;
        if (font->kind == FontKind::Type0) {
          EXPECT_TRUE(font->composite && font->to_unicode) << name;
        } else {
          EXPECT_EQ(font->glyph_names.size(), 256u) << name;
        }
        // page refers into pages itself, so the address comparison holds only for the first page.
        // Fonts of later pages are checked but not used for reading.
        if (&page == &pages[0]) page_one[name] = font;
      }
    }
    EXPECT_GT(loaded, 0u);
    std::string text = shown_text(*doc, pages[0], page_one);
    for (std::string_view word : c.words) {
      EXPECT_NE(text.find(word), std::string::npos)
          << "no \"" << word << "\" in: " << text.substr(0, 600);
    }
  }
}

}  // namespace
}  // namespace kestrum
