/*
 * Checks how simple-font glyph names and encodings are resolved. It covers the four built-in base
 * tables and glyph-name-to-text rules: glyph list, uni and u names, suffixes, ligatures, delimiter
 * pieces and TeX math names. It also covers undoing the Symbol and delimiter private-use codes,
 * fonts that only number their glyphs, and build_encoding. build_encoding picks a base encoding
 * and applies Differences over it, following references when given a FileResolver. The helpers
 * parse a font dictionary from PDF text and call build_encoding with a DirectResolver, so most
 * cases need no file.
 */
#include "kestrum/font/encoding.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kestrum/lexer.h"
#include "kestrum/xref.h"
#include "support/pdf_builder.h"

namespace kestrum {
namespace {

using testing_support::PdfBuilder;
using testing_support::to_bytes;

// Reads the first object of the text. Text that does not parse, or that is not a dictionary, gives
// an empty Dict, which acts like a font with no entries.
Dict dict_of(std::string_view pdf_text) {
  Cursor cursor(as_bytes(pdf_text));
  std::optional<Object> object = cursor.read_object_at(0);
  return object && object->is_dict() ? *object->as_dict() : Dict();
}

// By default a case has no base font name, is non-symbolic and has no font program. It uses a
// DirectResolver, while FollowsReferences below passes a FileResolver over a built file.
GlyphNames encoding_of(std::string_view font, std::string_view base_name = "",
                       bool symbolic = false, std::string_view type1 = {}) {
  return build_encoding(dict_of(font), base_name, symbolic, as_bytes(type1), DirectResolver());
}

// Quotes present text, so "none" in a failure message means no mapping, while an empty mapping
// shows as "\"\"".
std::string text_or_none(const std::optional<std::string>& text) {
  return text ? "\"" + *text + "\"" : "none";
}

TEST(BaseEncoding, TablesDifferWhereTheEncodingsDo) {
  struct Case {
    BaseEncoding table;
    uint8_t code;
    std::optional<std::string_view> want;
  };
  const Case kCases[] = {
      {BaseEncoding::Standard, 39, "quoteright"},  // Standard keeps the curly quotes at 39, 96
      {BaseEncoding::Standard, 96, "quoteleft"},
      {BaseEncoding::WinAnsi, 39, "quotesingle"},
      {BaseEncoding::WinAnsi, 96, "grave"},
      {BaseEncoding::Standard, 251, "germandbls"},  // the letters the standard table carries
      {BaseEncoding::Standard, 232, "Lslash"},
      {BaseEncoding::Standard, 176, std::nullopt},  // high codes absent from the table
      {BaseEncoding::Standard, 245, "dotlessi"},
      {BaseEncoding::WinAnsi, 128, "Euro"},
      {BaseEncoding::WinAnsi, 255, "ydieresis"},
      {BaseEncoding::WinAnsi, 129, std::nullopt},
      {BaseEncoding::MacRoman, 202, "space"},
      {BaseEncoding::MacRoman, 255, "caron"},
      {BaseEncoding::MacRoman, 240, std::nullopt},
      {BaseEncoding::Symbol, 97, "alpha"},
      {BaseEncoding::Symbol, 45, "hyphen"},  // the ASCII codes that keep their names
      {BaseEncoding::Symbol, 34, "universal"},
      {BaseEncoding::Symbol, 65, "Alpha"},
      {BaseEncoding::Symbol, 242, "integral"},
      {BaseEncoding::Symbol, 36, "existential"},
      {BaseEncoding::Symbol, 243, std::nullopt},
      {BaseEncoding::WinAnsi, 0, std::nullopt},  // control codes never have names
      {BaseEncoding::Standard, 127, std::nullopt},
      {BaseEncoding::Symbol, 126, "similar"},
  };
  // base_encoding_name gives none for a code where the table has no entry, rather than an empty
  // name.
  for (const Case& c : kCases) {
    EXPECT_EQ(base_encoding_name(c.table, c.code), c.want)
        << "table " << static_cast<int>(c.table) << " code " << int{c.code};
  }
}

// A misspelt name in a table would silently lose that character's text.
TEST(BaseEncoding, EveryNameHasText) {
  // The expected counts are indexed by the enum's integer value. This test therefore relies on
  // Standard, WinAnsi, MacRoman and Symbol being 0 to 3 in that order.
  for (BaseEncoding table : {BaseEncoding::Standard, BaseEncoding::WinAnsi, BaseEncoding::MacRoman,
                             BaseEncoding::Symbol}) {
    int named = 0;
    for (int code = 0; code < 256; ++code) {
      auto name = base_encoding_name(table, static_cast<uint8_t>(code));
      if (!name) continue;
      ++named;
      // Each table name must resolve through glyph_name_to_unicode, which is also how a spelling
      // error in a table would show up.
      EXPECT_TRUE(glyph_name_to_unicode(*name)) << *name;
    }
    const int kNamed[] = {149, 217, 220, 152};
    EXPECT_EQ(named, kNamed[static_cast<int>(table)]) << static_cast<int>(table);
  }
}

TEST(GlyphNames, NamesToText) {
  struct Case {
    std::string_view name;
    std::optional<std::string> want;
    const char* why;
  };
  // Worked: "uni00410042" splits into the units 0041 and 0042, giving "AB". "uni004" is not a
  // multiple of four digits and ends as none. A "u" name takes four to six hex digits and must be
  // a scalar value: U+110000 and D800 are refused. A top delimiter piece gives its delimiter, and
  // bottom, extension and middle pieces give empty text. A suffix from the first full stop is
  // dropped before the rest is resolved.
  const Case kCases[] = {
      {"A", "A", "glyph list"},
      {"zeta", "ζ", "glyph list, last entry"},
      {"Euro", "€", "glyph list"},
      {"ffi", "\uFB03", "ligatures stay ligatures"},
      {"", std::nullopt, "empty"},
      {".notdef", std::nullopt, "notdef"},
      {"uni00410042", "AB", "two UTF-16 units"},
      {"uni004", std::nullopt, "not a multiple of four digits, falls through"},
      {"uniD835DC00", "𝐀", "a surrogate pair"},
      {"uniD835", "\uFFFD", "an unpaired surrogate"},
      {"uni00e9", "é", "lower-case digits"},
      {"uni00G9", std::nullopt, "not hexadecimal"},
      {"u1F600", "😀", "u with five digits"},
      {"u0041", "A", "u with four digits"},
      {"u10FFFF", "\U0010FFFF", "the last scalar value"},
      {"u110000", std::nullopt, "beyond Unicode"},
      {"uD800", std::nullopt, "a surrogate is no scalar value"},
      {"u041", std::nullopt, "too few digits"},
      {"u+0041", "A", "a plus sign before the digits"},
      {"parenlefttp", "(", "top piece of a delimiter"},
      {"parenleftbt", "", "bottom piece gives the empty text"},
      {"parenleftex", "", "extension piece"},
      {"bracelefttp", "{", "top piece through the TeX math names"},
      {"bracemid", "", "middle piece of a brace"},
      {"vertex", "", "exactly vert is a family"},
      {"arrowxyztp", std::nullopt, "family member without a character, then no full stop"},
      // TeX's fonts name glyphs the glyph list does not know: their only text in a file made
      // without ToUnicode maps.
      {"prime", "′", "CMSY's prime"},
      {"nabla", "∇", "CMSY's nabla"},
      {"lessorsimilar", "≲", "an AMS relation"},
      {"dblarrowleft", "⇇", "the AMS arrows, not the glyph list's sense of the name"},
      {"zerooldstyle", "0", "CMMI's old-style figures"},
      {"arrowtp", "↑", "the top of an extensible arrow"},
      {"unionsqdisplay", "⊔", "a size variant of a TeX name"},
      {"mapsto", std::nullopt, "the bar that \\mapsto sets before an arrow is a piece"},
      {"bracehtipdownleft", std::nullopt, "the tips of horizontal braces are pieces too"},
      {"hatwide", std::nullopt, "a wide accent belongs to no one letter"},
      {"radicalBig", "√", "size variant from the glyph list"},
      {"summationdisplay", "∑", "size variant from the TeX math names"},
      {"integraltext", "∫", "text size variant"},
      {"parenleftbigg", "(", "bigg before big"},
      {"contintegraldisplay", "∮", "TeX math base"},
      {"xBig", std::nullopt, "base too short"},
      {"coproduct", "∐", "TeX math name"},
      {"negationslash", "⁄", "TeX math name"},
      {"radicalex", "‾", "glyph list before delimiter pieces"},
      {"f.alt", "f", "suffix dropped"},
      {"a.sc", "a", "small caps"},
      {"one.oldstyle", "1", "old-style figures"},
      {".sc", std::nullopt, "nothing before the full stop"},
      {"a.b.c", "a", "the part before the first full stop"},
      {"uni0041.sc", "A", "suffix after a uni name"},
      {"parenlefttp.alt", "(", "suffix after a delimiter piece"},
      {"nosuchglyph", std::nullopt, "unknown"},
  };
  // Both sides go through text_or_none, so an expected empty text and an expected none are told
  // apart.
  for (const Case& c : kCases) {
    EXPECT_EQ(text_or_none(glyph_name_to_unicode(c.name)), text_or_none(c.want))
        << c.name << ": " << c.why;
  }
}

TEST(GlyphNames, PlainLookupIsTheGlyphListAlone) {
  // plain_lookup returns a single code point and consults only the glyph list. uni names, suffixes
  // and TeX math names all give none here.
  EXPECT_EQ(plain_lookup("A"), U'A');
  EXPECT_EQ(plain_lookup("zeta"), U'ζ');
  EXPECT_EQ(plain_lookup("AE"), U'Æ');
  EXPECT_EQ(plain_lookup("coproduct"), std::nullopt);  // TeX math names are not in it
  EXPECT_EQ(plain_lookup("uni0041"), std::nullopt);
  EXPECT_EQ(plain_lookup("a.sc"), std::nullopt);
}

TEST(GlyphNames, SymbolPrivateUseIsUndone) {
  // A code from 0xF020 to 0xF0FF is read as a Symbol code (the value minus 0xF000) and replaced by
  // that code's name text. Worked: 0xF0B7 gives Symbol code 0xB7. Codes outside that span, or
  // Symbol codes without a name such as 127, come back unchanged.
  EXPECT_EQ(undo_symbol_pua(0xF0B7), "•");  // Symbol 0xB7 bullet
  EXPECT_EQ(undo_symbol_pua(0xF061), "α");
  EXPECT_EQ(undo_symbol_pua(0xF020), " ");
  EXPECT_EQ(undo_symbol_pua(0xF0F2), "∫");
  EXPECT_EQ(undo_symbol_pua(0xF07F), "\uF07F");  // Symbol code 127 has no name
  EXPECT_EQ(undo_symbol_pua(0xF05C), "\u2234");  // Symbol code 92, "therefore"
  EXPECT_EQ(undo_symbol_pua(0xF01F), "\uF01F");  // below the range
  EXPECT_EQ(undo_symbol_pua(0xF100), "\uF100");
  EXPECT_EQ(undo_symbol_pua(U'a'), "a");
}

TEST(GlyphNames, LigaturesSpeltWithUnderscores) {
  struct Case {
    std::string_view name;
    std::optional<std::string> want;
  };
  // Each underscore-separated part is resolved and the texts are joined, after a suffix is
  // dropped: "f_i.alt" gives "fi". An empty part or a part without text makes the whole name give
  // none.
  const Case kCases[] = {
      {"f_f_i", "ffi"},          {"f_t", "ft"},          {"f_i.alt", "fi"},
      {"uni0066_uni006C", "fl"}, {"f__i", std::nullopt},  // an empty part
      {"f_zzz", std::nullopt},                            // a part without text
      {"_f", std::nullopt},
  };
  for (const Case& c : kCases) EXPECT_EQ(glyph_name_to_unicode(c.name), c.want) << c.name;
}

TEST(GlyphNames, DelimiterPiecesInPrivateUse) {
  // A code in the delimiter-piece block gives its piece's text: a top piece gives its delimiter
  // and other pieces give empty text. A code outside the block is returned unchanged.
  EXPECT_EQ(undo_piece_pua(0xF8F1), "{");  // bracelefttp
  EXPECT_EQ(undo_piece_pua(0xF8F4), "");   // braceex
  EXPECT_EQ(undo_piece_pua(0xF8EB), "(");  // parenlefttp
  EXPECT_EQ(undo_piece_pua(0xF8FE), "");   // bracerightbt
  EXPECT_EQ(undo_piece_pua(0xF8E9), "\u00A9");
  EXPECT_EQ(undo_piece_pua(0xF8E4), "\uF8E4");  // outside the block
}

TEST(CodedNames, FontsThatOnlyNumberTheirGlyphs) {
  struct Case {
    std::vector<std::string> names;
    CodedNames want;
    const char* why;
  };
  // The whole name set is judged together. Empty names and .notdef are passed over, and every
  // other name must be a known prefix with digits. The prefixes shown are a, c, cid and g. "g"
  // with two hex digits that include a letter reads as Hex, a single real name gives None, and
  // seven digits are too many.
  const Case kCases[] = {
      {{"a97", "a98", "", ".notdef"}, CodedNames::Decimal, "dvips bitmap fonts"},
      {{"c65", "cid123", "g12"}, CodedNames::Decimal, "c, cid and g with decimal digits"},
      {{"g3A", "g41"}, CodedNames::Hex, "g and two hexadecimal digits, a letter among them"},
      {{"g41", "g42"}, CodedNames::Decimal, "two decimal digits read as decimal"},
      {{"a97", "b"}, CodedNames::None, "one real name"},
      {{"a", "c"}, CodedNames::None, "letters without digits"},
      {{"a1234567"}, CodedNames::None, "too many digits"},
      {{}, CodedNames::None, "no names"},
  };
  for (const Case& c : kCases) EXPECT_EQ(coded_names(c.names), c.want) << c.why;

  struct Text {
    std::string_view name;
    CodedNames kind;
    std::optional<std::string> want;
  };
  // Worked: g3A in Hex is 0x3A, ":"; cid123 in Decimal is 123, "{". A39 goes through Standard's
  // quoteright, while 8364 is past the table and becomes U+20AC directly.
  const Text kTexts[] = {
      {"a97", CodedNames::Decimal, "a"},
      {"c65", CodedNames::Decimal, "A"},
      {"g3A", CodedNames::Hex, ":"},
      {"cid123", CodedNames::Decimal, "{"},
      {"a39", CodedNames::Decimal, "\u2019"},     // Standard's quoteright
      {"a8364", CodedNames::Decimal, "\u20AC"},   // past the table: the character itself
      {"a5", CodedNames::Decimal, std::nullopt},  // a control character
      {"x97", CodedNames::Decimal, std::nullopt},
      {"a97", CodedNames::None, std::nullopt},
      {"a50", CodedNames::Lasy, "□"},           // LaTeX's symbol font: \Box, not "2"
      {"a40", CodedNames::Lasy, std::nullopt},  // a piece of its squiggle
  };
  for (const Text& t : kTexts) EXPECT_EQ(coded_name_to_unicode(t.name, t.kind), t.want) << t.name;
}

TEST(BuildEncoding, DifferencesOverBaseEncodings) {
  GlyphNames names = encoding_of(
      "<< /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [24 /breve /caron 39 "
      "/quotesingle] >> >>");
  // The result always holds 256 slots, and a code with no name holds the empty string rather than
  // being missing.
  ASSERT_EQ(names.size(), 256u);
  EXPECT_EQ(names[24], "breve");
  EXPECT_EQ(names[25], "caron");
  EXPECT_EQ(names[39], "quotesingle");
  // Codes that Differences does not touch keep the base table's names; 26 has no WinAnsi name, so
  // it stays empty.
  EXPECT_EQ(names[128], "Euro");  // WinAnsi elsewhere
  EXPECT_EQ(names[26], "");
}

TEST(BuildEncoding, DifferencesCodes) {
  struct Case {
    std::string_view differences;
    std::vector<std::pair<int, std::string>> want;  // codes that must hold these names
    const char* why;
  };
  // Worked: in [-1 /a /b], /a lands at -1 and is dropped, and /b lands at 0. In [300 /a /b],
  // nothing is stored, so 44 and 45 keep Standard's names. A real code 65.7 counts as 65, and a
  // saturated code puts /x and /y nowhere, so 0 stays empty.
  const Case kCases[] = {
      {"[300 /a /b]", {{44, "comma"}, {45, "hyphen"}}, "codes above 255 store nothing"},
      {"[255 /a /b]", {{255, "a"}, {0, ""}}, "the code after 255 does not wrap to 0"},
      {"[-1 /a /b]", {{0, "b"}}, "a negative code counts up into range"},
      {"[65.7 /x]", {{65, "x"}}, "a real code is truncated"},
      {"[65 (s) /x 1 true /y]", {{65, "x"}, {1, "y"}}, "other elements are skipped"},
      {"[/x /y]", {{0, "x"}, {1, "y"}}, "the code starts at 0"},
      {"[9223372036854775807 /x /y]", {{0, ""}}, "the code saturates"},
  };
  for (const Case& c : kCases) {
    GlyphNames names = encoding_of("<< /Encoding << /BaseEncoding /StandardEncoding /Differences " +
                                   std::string(c.differences) + " >> >>");
    for (const auto& [code, name] : c.want) EXPECT_EQ(names[code], name) << c.why;
  }
}

TEST(BuildEncoding, BaseChoice) {
  // Type 1 clear text of a program whose own encoding puts /Alpha at 65 and /beta at 98.
  constexpr std::string_view kCustom =
      "%!PS-AdobeFont-1.0: CMR10\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
      "dup 65 /Alpha put\ndup 98 /beta put\nreadonly def\ncurrentfile eexec\x8f\x01";
  constexpr std::string_view kStandard = "/FontName /X def /Encoding StandardEncoding def eexec";
  struct Case {
    std::string_view font;
    std::string_view base_name;
    bool symbolic;
    std::string_view program;
    int code;
    std::string_view want;
    const char* why;
  };
  // By these cases, a known /Encoding name beats both the font program and the symbolic flag, and
  // MacExpert reads as Standard. Next comes the program's own encoding, then "symbol" in the base
  // name (any case, after the subset tag) selects the Symbol table. Other non-symbolic fonts fall
  // to Standard, and other symbolic fonts get no names. An unknown or ill-typed /Encoding leaves
  // this choice open.
  const Case kCases[] = {
      {"<< >>", "Helvetica", false, {}, 39, "quoteright", "non-symbolic defaults to Standard"},
      {"<< >>", "ABCDEF+Symbol", true, {}, 97, "alpha", "a name with symbol uses the Symbol table"},
      {"<< >>", "ABCDEF+SYMBOLMT", false, {}, 97, "alpha", "symbol in any case"},
      {"<< >>", "Wingdings", true, {}, 65, "", "symbolic without a name hint: no names at all"},
      {"<< /Encoding /MacExpertEncoding >>",
       "X",
       true,
       {},
       39,
       "quoteright",
       "expert reads as Standard"},
      {"<< /Encoding /MacRomanEncoding >>",
       "X",
       true,
       {},
       202,
       "space",
       "a named base wins over symbolic"},
      {"<< /Encoding /Identity-H >>",
       "X",
       false,
       {},
       65,
       "A",
       "an unknown name leaves the base open"},
      {"<< /Encoding 5 >>", "X", false, {}, 65, "A", "an ill-typed encoding leaves the base open"},
      {"<< /Encoding << /BaseEncoding /Foo >> >>", "X", true, {}, 65, "", "unknown base, symbolic"},
      {"<< >>", "CMR10", false, kCustom, 65, "Alpha", "the program's own encoding"},
      {"<< >>", "CMR10", false, kCustom, 66, "", "other codes stay empty: no base under it"},
      {"<< /Encoding << /Differences [66 /gamma] >> >>", "CMR10", false, kCustom, 66, "gamma",
       "differences apply over the program's encoding"},
      {"<< >>", "X", true, kStandard, 39, "quoteright", "the program names StandardEncoding"},
      {"<< /Encoding /WinAnsiEncoding >>", "CMR10", false, kCustom, 65, "A",
       "a named base beats the program"},
      {"<< >>", "Symbol", true, "no encoding here", 97, "alpha",
       "a program without one falls through"},
  };
  for (const Case& c : kCases) {
    GlyphNames names = encoding_of(c.font, c.base_name, c.symbolic, c.program);
    EXPECT_EQ(names[c.code], c.want) << c.why;
  }
}

TEST(BuildEncoding, FollowsReferences) {
  std::string pdf = PdfBuilder()
                        .object(1, "<< /Type /Catalog /Pages 2 0 R >>")
                        .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
                        .object(3, "<< /BaseEncoding 4 0 R /Differences 5 0 R >>")
                        .object(4, "/WinAnsiEncoding")
                        .object(5, "[32 /a 6 0 R]")
                        .object(6, "/b")
                        .trailer("/Root 1 0 R")
                        .build();
  auto file = PdfFile::load(to_bytes(pdf));
  ASSERT_TRUE(file);
  // The encoding dictionary, its base name, its Differences array and one name inside that array
  // are all indirect. /b at code 33 is reached only by resolving object 6 from within the array.
  GlyphNames names =
      build_encoding(dict_of("<< /Encoding 3 0 R >>"), "X", true, {}, FileResolver(**file));
  EXPECT_EQ(names[32], "a");
  EXPECT_EQ(names[33], "b");
  EXPECT_EQ(names[128], "Euro");
}

TEST(FontNames, HintsIgnoreSubsetTagAndCase) {
  // Everything through the last plus sign is removed, so "A+B+Courier" gives "Courier", and a
  // comma is not a tag separator.
  EXPECT_EQ(strip_subset_tag("ABCDEF+Times-Bold"), "Times-Bold");
  EXPECT_EQ(strip_subset_tag("A+B+Courier"), "Courier");
  EXPECT_EQ(strip_subset_tag("Arial,Bold"), "Arial,Bold");
  // base_name_has ignores case but looks only after the subset tag, so "BOLDXX+Times" does not
  // count as bold.
  EXPECT_TRUE(base_name_has("ABCDEF+Times-BOLD", "bold"));
  EXPECT_FALSE(base_name_has("BOLDXX+Times", "bold"));  // only the part after the tag counts
  EXPECT_FALSE(base_name_has("", "bold"));
}

}  // namespace
}  // namespace kestrum
