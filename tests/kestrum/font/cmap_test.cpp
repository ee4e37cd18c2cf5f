/*
 * Checks how CMap programs are parsed and looked up. Shown bytes are split into codes through a
 * CodeSpace, and codes are mapped to text from bfchar and bfrange sections. CIDs come from cidchar
 * and cidrange sections, with an Identity fallback, and a codespace is inferred when none is
 * declared. The tests also load ToUnicode streams through a FileResolver and parse every
 * truncation of a CMap. The helpers let each case be written as PDF source text and print a
 * missing mapping as none, so it is not confused with an empty string.
 */
#include "kestrum/font/cmap.h"

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kestrum/font/encoding.h"
#include "kestrum/lexer.h"
#include "kestrum/utf8.h"
#include "kestrum/xref.h"
#include "support/pdf_builder.h"

namespace kestrum {
namespace {

using testing_support::PdfBuilder;
using testing_support::to_bytes;

// Hands the source text to CMap::parse as raw bytes, so each case below can be written as the text
// a PDF would carry.
CMap parse(std::string_view text) {
  return CMap::parse(as_bytes(text));
}

// Quotes the text when there is a mapping, so in a failure message a missing mapping ("none")
// differs from an empty one ("\"\"").
std::string text_or_none(const std::optional<std::string>& text) {
  return text ? "\"" + *text + "\"" : "none";
}

// Returns a brace list of bytes as a byte vector, so code_value below can be called with a literal
// list.
std::vector<uint8_t> bytes(std::initializer_list<uint8_t> b) {
  return b;
}

// The cases trace the splitting rules. In the first case, 0x41 falls in the one-byte range, then
// 0x81 0x40 form 0x8140 in the two-byte range. A lone 0x81 cannot finish a two-byte code, so one
// byte is taken. In the three-byte case, 00 00 41 becomes 0x41 and the last 0x00 is left as a
// short code. In the clamped case, the count of 0 acts as 1, so both bytes match the one-byte
// range.
TEST(CodeSpace, SplitsBytesIntoCodes) {
  // A one-byte range from 0x00 to 0x80 and a two-byte range from 0x8140 to 0xFEFE, so one input
  // mixes code lengths.
  const std::vector<CodeRange> kMixed = {{0x00, 0x80, 1}, {0x8140, 0xFEFE, 2}};
  struct Case {
    std::vector<CodeRange> ranges;
    std::vector<uint8_t> input;
    std::vector<uint32_t> want;
    const char* why;
  };
  const Case kCases[] = {
      {kMixed, {0x41, 0x81, 0x40}, {0x41, 0x8140}, "one-byte ranges are tried first"},
      {kMixed, {0x81}, {0x81}, "no match: the shortest range's length"},
      {kMixed, {0xFF, 0x41}, {0xFF, 0x41}, "an unmatched byte does not swallow the next"},
      {{{0x0000, 0xFFFF, 2}}, {0x41, 0x42, 0x43}, {0x4142, 0x43}, "an odd trailing byte"},
      {{{0x0000, 0xFFFF, 2}}, {}, {}, "no bytes"},
      {{}, {0x01, 0xFF}, {0x01, 0xFF}, "no ranges: every byte is a code"},
      {{{0x8EA1A1A1, 0x8EA1FEFE, 4}, {0x00, 0x7F, 1}},
       {0x8E, 0xA1, 0xA1, 0xB0, 0x20},
       {0x8EA1A1B0, 0x20},
       "four-byte codes"},
      {{{0x000000, 0x00FFFF, 3}},
       {0x00, 0x00, 0x41, 0x00},
       {0x41, 0x00},
       "three bytes, then a short rest"},
      {{{0x8140, 0x9FFC, 2}, {0xE040, 0xFCFC, 2}, {0x00, 0x80, 1}, {0xA0, 0xDF, 1}},
       {0x82, 0xA0, 0xB1, 0xE0, 0x40},
       {0x82A0, 0xB1, 0xE040},
       "several ranges of each length in any order"},
      {{{0x20, 0x10, 1}}, {0x15, 0x20}, {0x15, 0x20}, "an inverted range matches nothing"},
      {{{0x00, 0xFF, 0}, {0x0000, 0xFFFF, 9}},
       {0x41, 0x42},
       {0x41, 0x42},
       "byte counts are clamped"},
  };
  // Each case builds a fresh CodeSpace, so no state carries over between cases, and `why` labels
  // the failure.
  for (const Case& c : kCases) {
    EXPECT_EQ(CodeSpace(c.ranges).decode(c.input), c.want) << c.why;
  }
}

TEST(CMap, UnicodeMappings) {
  struct Case {
    std::string_view cmap;
    uint32_t code;
    std::optional<std::string> want;
    const char* why;
  };
  // Worked steps: for <0041> <0043> <0061>, code 0x42 is offset 1 from 0x41, so the result is 0x61
  // + 1 = "b". From FFFE, offset 2 wraps the last unit to 0000, which is dropped as no text.
  // <00660066> plus 2 steps only the last unit, giving 0066 0068 = "fh". In the array case,
  // /nonexistentname is left out, so the list becomes [A, C]: 0x11 gets C and 0x12 gets nothing.
  const Case kCases[] = {
      {"1 beginbfrange <0041> <0043> <0061> endbfrange", 0x42, "b", "a step range"},
      {"1 beginbfrange <0041> <0043> <0061> endbfrange", 0x44, std::nullopt, "past its end"},
      {"1 beginbfrange <0000> <0002> <FFFE> endbfrange", 1, "\uFFFF", "stepping to FFFF"},
      {"1 beginbfrange <0000> <0002> <FFFE> endbfrange", 2, std::nullopt,
       "the last unit wraps to 0000, which is no text"},
      {"1 beginbfrange <01> <02> <D835DC00> endbfrange", 2, "𝐁", "stepping a surrogate pair"},
      {"1 beginbfrange <01> <05> <00660066> endbfrange", 3, "fh", "only the last unit steps"},
      {"1 beginbfrange <01> <05> <> endbfrange", 1, std::nullopt, "a range without units"},
      {"1 beginbfrange <10> <12> [<0041> /nonexistentname <0043>] endbfrange", 0x10, "A",
       "array destinations"},
      {"1 beginbfrange <10> <12> [<0041> /nonexistentname <0043>] endbfrange", 0x11, "C",
       "an element without text is left out, the later ones move up"},
      {"1 beginbfrange <10> <12> [<0041> /nonexistentname <0043>] endbfrange", 0x12, std::nullopt,
       "so the last code has none"},
      {"1 beginbfrange <10> <10> [<0041> <0042>] endbfrange", 0x11, "B",
       "an array reaches as far as its texts"},
      {"1 beginbfrange <10> <12> [/alpha /fi] endbfrange", 0x11, "\uFB01", "names in an array"},
      {"1 beginbfchar <01> <0000> endbfchar 1 beginbfrange <00> <05> <0041> endbfrange", 1,
       std::nullopt, "a bfchar without text does not fall through to the ranges"},
      {"1 beginbfchar <03> <D835DC00> endbfchar", 3, "𝐀", "a surrogate pair"},
      {"1 beginbfchar <03> <D835> endbfchar", 3, std::nullopt, "an unpaired surrogate only"},
      {"1 beginbfchar <03> <00410000FFFD> endbfchar", 3, "A", "NUL and U+FFFD are removed"},
      {"1 beginbfchar <03> <004100> endbfchar", 3, "A", "a final odd byte is a unit of its own"},
      {"1 beginbfchar <03> /alpha endbfchar", 3, "α", "a glyph name destination"},
      {"1 beginbfchar <03> <0041> endbfchar 1 beginbfchar <03> <0042> endbfchar", 3, "B",
       "a later entry replaces an earlier one"},
      {"2 beginbfchar <03> <0041> (x) endbfchar", 3, "A", "a trailing incomplete pair is ignored"},
      {"2 beginbfchar 3 <0041> <04> <0042> endbfchar", 4, "B",
       "a wrong operand skips its pair only"},
      {"2 beginbfchar 3 <0041> <04> <0042> endbfchar", 3, std::nullopt, "the skipped pair"},
      {"1 beginbfchar <03> 7 endbfchar", 3, std::nullopt, "a number is no destination"},
      {"2 beginbfrange <00> <10> <0041> <05> <06> <0061> endbfrange", 5, "F",
       "the first range in file order wins"},
      {"1 beginbfrange <00> <10> [<0041>] endbfrange 1 beginbfrange <00> <10> <0061> endbfrange", 0,
       "A", "list ranges before step ranges"},
      {"1 beginbfrange <00> <10> [<0041>] endbfrange 1 beginbfrange <00> <10> <0061> endbfrange", 1,
       "b", "past the list, the step range"},
      {"1 beginbfrange <0041> <0043> 7 endbfrange", 0x41, std::nullopt, "a number destination"},
      {"1 beginbfrange 5 <0043> <0041> endbfrange", 5, std::nullopt, "a number low code"},
      {"1 beginbfrange <0041> <0043> (x) endbfrange", 0x42, "y", "a literal string destination"},
      {"1 beginbfrange <FFFFFFFF> <FFFFFFFF> [<0041> <0042>] endbfrange", 0xFFFFFFFF, "A",
       "a list range at the top of the code space"},
  };
  // Both sides are rendered through text_or_none, so an expected none and an expected empty string
  // stay distinct.
  for (const Case& c : kCases) {
    EXPECT_EQ(text_or_none(parse(c.cmap).unicode(c.code)), text_or_none(c.want))
        << c.cmap << " code " << c.code << ": " << c.why;
  }
}

// The expected codes are traced here. 'f' is mapped at codes 5 and 9, and the smaller one is
// returned. 'j' is the second element of the list at 0x10, so its code is 0x11. 'C' is 0x41 + 2 in
// the step range, so its code is 0x20 + 2 = 0x22. 'B' would be 0x21, but the later bfchar maps
// 0x21 to "x", so 'B' has no code.
TEST(CMap, CodeOfACharacter) {
  CMap cmap = parse(
      "begincmap 2 beginbfchar <05> <0066> <09> <0066> endbfchar "
      "2 beginbfrange <10> <12> [<0069> <006A> <006B>] <20> <2F> <0041> endbfrange "
      "1 beginbfchar <21> <0078> endbfchar endcmap");
  EXPECT_EQ(cmap.code_of(u'f'), 5u) << "the smallest of two codes";
  EXPECT_EQ(cmap.code_of(u'j'), 0x11u) << "from a list range";
  EXPECT_EQ(cmap.code_of(u'C'), 0x22u) << "from a step range";
  EXPECT_EQ(cmap.code_of(u'B'), std::nullopt) << "0x21 is x by its own entry";
  EXPECT_EQ(cmap.code_of(u'z'), std::nullopt);
}

TEST(CMap, Cids) {
  struct Case {
    std::string_view cmap;
    uint32_t code;
    uint32_t want;
    const char* why;
  };
  // Worked: the range <0000> <00FF> 100 maps 0x10 to 100 + 16 = 116. 4294967297 is 2^32 + 1, so
  // only its low 32 bits, 1, remain. 4294967295 plus offset 2 wraps past 2^32 to 1.
  const Case kCases[] = {
      {"", 5, 0, "nothing mapped: CID 0"},
      {"/Identity-H usecmap", 5, 5, "identity fallback"},
      {"/IdentityFoo usecmap", 5, 5, "any name starting with Identity"},
      {"/UniJIS-UCS2-H usecmap", 5, 0, "other CMaps are not loaded"},
      {"(Identity-H) usecmap", 5, 0, "a string is no name"},
      {"1 begincidrange <0000> <00FF> 100 endcidrange", 0x10, 116, "a CID range"},
      {"1 begincidrange <0000> <00FF> 100 endcidrange", 0x100, 0, "outside it"},
      {"2 begincidrange <0000> <00FF> 100 <0010> <0020> 500 endcidrange", 0x10, 116,
       "the first range in file order"},
      {"1 begincidrange <0000> <00FF> 100 endcidrange 1 begincidchar <0010> 7 endcidchar", 0x10, 7,
       "a cidchar wins over ranges"},
      {"1 begincidchar <0010> 4294967297 endcidchar", 0x10, 1, "the low 32 bits"},
      {"1 begincidchar <0010> 7.5 endcidchar", 0x10, 0, "a real is the wrong kind"},
      {"1 begincidrange <00> <FF> 4294967295 endcidrange", 2, 1, "CIDs wrap at 32 bits"},
      {"/Identity-H usecmap 1 begincidchar <0010> 7 endcidchar", 0x11, 0x11,
       "identity for the unmapped codes"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(parse(c.cmap).cid(c.code), c.want) << c.cmap << ": " << c.why;
  }
}

TEST(CMap, Codespaces) {
  struct Case {
    std::string_view cmap;
    std::vector<CodeRange> want;
    const char* why;
  };
  // Without a codespacerange section, the codespace is inferred from bfchar codes and step-range
  // high codes. If all are below 256, it is one byte from 0x00 to 0xFF; otherwise it is two bytes
  // from 0x0000 to 0xFFFF. A five-byte string is cut to four bytes and 0xFFFFFFFF, and an empty
  // low string reads as 0.
  const Case kCases[] = {
      {"2 begincodespacerange <00> <80> <8140> <FEFE> endcodespacerange",
       {{0x00, 0x80, 1}, {0x8140, 0xFEFE, 2}},
       "declared ranges"},
      {"1 begincodespacerange <> <FF> endcodespacerange", {{0, 0xFF, 1}}, "an empty low string"},
      {"1 begincodespacerange <0000000000> <FFFFFFFFFF> endcodespacerange",
       {{0, 0xFFFFFFFF, 4}},
       "at most four bytes"},
      {"1 begincodespacerange <00> 5 endcodespacerange",
       {{0x00, 0xFF, 1}},
       "an ill-typed pair: the default"},
      {"1 beginbfchar <20> <0041> endbfchar", {{0x00, 0xFF, 1}}, "codes below 256: one byte"},
      {"1 beginbfchar <0120> <0041> endbfchar", {{0x0000, 0xFFFF, 2}}, "a code above 255"},
      {"1 beginbfrange <0001> <0101> <0041> endbfrange",
       {{0x0000, 0xFFFF, 2}},
       "a step range ending above 255"},
      {"1 beginbfrange <01> <0101> [<0041>] endbfrange",
       {{0x00, 0xFF, 1}},
       "list ranges do not count"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(parse(c.cmap).codespace().ranges(), c.want) << c.why;
  }
  // The identity CMap splits input into two-byte codes over the whole range and returns each code
  // as its own CID.
  EXPECT_EQ(CMap::identity().codespace().ranges(), (std::vector<CodeRange>{{0, 0xFFFF, 2}}));
  EXPECT_EQ(CMap::identity().cid(0x1234), 0x1234u);
}

// The shape producers write, with the dictionaries and resource calls the parser ignores.
TEST(CMap, ReadsAProducersToUnicodeMap) {
  CMap cmap = parse(R"(/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def
/CMapName /Adobe-Identity-UCS def
/CMapType 2 def
1 begincodespacerange
<0000> <FFFF>
endcodespacerange
2 beginbfchar
<0003> <0020>
<0011> <002E>
endbfchar
1 beginbfrange
<0024> <0026> <0041>
endbfrange
endcmap
CMapName currentdict /CMap defineresource pop
end
end
)");
  EXPECT_TRUE(cmap.has_unicode());
  // With the declared two-byte codespace, these bytes decode to 0x24, 0x03, 0x26 and 0x11. These
  // give "A", a space, "C" (0x41 + 2) and ".". A "~" would mark an unmapped code.
  const uint8_t kShown[] = {0x00, 0x24, 0x00, 0x03, 0x00, 0x26, 0x00, 0x11};
  std::string text;
  for (uint32_t code : cmap.codespace().decode(kShown)) text += cmap.unicode(code).value_or("~");
  EXPECT_EQ(text, "A C.");
  // A codespace alone gives no Unicode mappings, so has_unicode reports false.
  EXPECT_FALSE(parse("1 begincodespacerange <00> <FF> endcodespacerange").has_unicode());
}

TEST(CMap, TargetsAndNonEmpty) {
  // A string target is read as UTF-16BE: the unit 0x0041 gives "A". A name target goes through the
  // glyph list.
  EXPECT_EQ(unicode_target(Object::string(std::string_view("\x00\x41", 2))), "A");
  EXPECT_EQ(unicode_target(Object::name("alpha")), "α");
  EXPECT_EQ(unicode_target(Object::name("nonexistentname")), std::nullopt);
  EXPECT_EQ(unicode_target(Object::integer(65)), std::nullopt);
  // An empty string target gives the empty text, not none, while non_empty below turns empty or
  // all-removed text into none.
  EXPECT_EQ(unicode_target(Object::string("")), "");
  // non_empty drops NUL and U+FFFD characters and keeps the rest in order. It returns none when
  // nothing is left.
  EXPECT_EQ(non_empty(std::string("a\0b", 3)), "ab");
  EXPECT_EQ(non_empty("\uFFFD"), std::nullopt);
  EXPECT_EQ(non_empty(std::string(1, '\0')), std::nullopt);
  EXPECT_EQ(non_empty(""), std::nullopt);
  EXPECT_EQ(non_empty("é\uFFFDè"), "éè");
  // code_value reads bytes big-endian and stops after four, so 12 34 56 78 9A gives 0x12345678; no
  // bytes give 0.
  EXPECT_EQ(code_value(bytes({})), 0u);
  EXPECT_EQ(code_value(bytes({0x12, 0x34, 0x56, 0x78, 0x9A})), 0x12345678u);
}

TEST(CMap, LoadsToUnicodeStreams) {
  // Object 3 is a compressed ToUnicode stream and object 4 holds only a codespace. Object 5 claims
  // FlateDecode over data that is not deflate data.
  std::string pdf = PdfBuilder()
                        .object(1, "<< /Type /Catalog /Pages 2 0 R >>")
                        .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
                        .flate_stream(3, "", "1 beginbfchar <01> <0041> endbfchar")
                        .stream(4, "", "1 begincodespacerange <00> <FF> endcodespacerange")
                        .stream(5, "/Filter /FlateDecode", "not deflate")
                        .trailer("/Root 1 0 R")
                        .build();
  auto file = PdfFile::load(to_bytes(pdf));
  ASSERT_TRUE(file);
  FileResolver resolver(**file);
  // The last two entries are a direct name and a reference to an object the file does not contain.
  // Each of them, like the null pointer, must give no CMap.
  const Object kRefs[] = {Object::ref(3), Object::ref(4), Object::ref(5),
                          Object::name("Identity-H"), Object::ref(77)};
  std::optional<CMap> loaded = load_to_unicode(&kRefs[0], resolver);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->unicode(1), "A");
  EXPECT_FALSE(load_to_unicode(&kRefs[1], resolver)) << "only a codespace: dropped";
  EXPECT_FALSE(load_to_unicode(&kRefs[2], resolver)) << "undecodable";
  EXPECT_FALSE(load_to_unicode(&kRefs[3], resolver)) << "a name";
  EXPECT_FALSE(load_to_unicode(&kRefs[4], resolver)) << "a missing object";
  EXPECT_FALSE(load_to_unicode(nullptr, resolver));
}

// Lookups stay exact when there are many overlapping ranges to index.
TEST(CMap, ManyRangesKeepFileOrder) {
  std::string text = "2000 beginbfrange\n";
  for (int i = 0; i < 2000; ++i) {
    // Range i covers codes i..i+9 and maps them from U+4E00 + 10 * i.
    text += fmt::format("<{:04X}> <{:04X}> <{:04X}>\n", i, i + 9, 0x4E00 + 10 * i);
  }
  text += "endbfrange\n";
  CMap cmap = parse(text);
  for (uint32_t code : {0u, 5u, 9u, 10u, 1500u, 2008u}) {
    // The first range holding `code` is the lowest i with i <= code <= i + 9.
    uint32_t first = code >= 9 ? code - 9 : 0;
    std::string want;
    append_utf8(want, 0x4E00 + 10 * first + (code - first));
    EXPECT_EQ(cmap.unicode(code), want) << code;
  }
  // The last range, i = 1999, covers codes 1999 to 2008, so 2009 is unmapped.
  EXPECT_EQ(cmap.unicode(2009), std::nullopt);
}

// Cut anywhere, a CMap still parses into something that answers every lookup, and keeps every
// section that ended before the cut.
TEST(CMap, EveryTruncationKeepsItsCompleteSections) {
  const std::string kText =
      "/CIDInit /ProcSet findresource begin begincmap /Identity-H usecmap\n"
      "2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange\n"
      "1 begincidrange <8000> <80FF> 1000 endcidrange 1 begincidchar <41> 7 endcidchar\n"
      "1 beginbfchar <41> <D835DC00> endbfchar\n"
      "2 beginbfrange <8000> <8010> <0061> <8011> <8020> [<0041> /alpha] endbfrange endcmap end";
  // These bytes decode to 0x41 (one-byte range), 0x8011 and 0x8005 (two-byte range) and 0xFF. 0xFF
  // fits neither declared range and stays a one-byte code.
  const uint8_t kShown[] = {0x41, 0x80, 0x11, 0x80, 0x05, 0xFF};
  CMap whole = parse(kText);
  // 0x8012 is the second element of the list that starts at 0x8011, so it takes /alpha.
  EXPECT_EQ(whole.unicode(0x8012), "α");
  // Code 0x8005 lies 5 past the cidrange start 0x8000, whose first CID is 1000, giving 1005.
  EXPECT_EQ(whole.cid(0x8005), 1005u);
  const std::vector<uint32_t> kCodes = whole.codespace().decode(kShown);
  ASSERT_EQ(kCodes, (std::vector<uint32_t>{0x41, 0x8011, 0x8005, 0xFF}));
  // n runs from the empty prefix up to the whole text, so every cut point is tried once.
  for (size_t n = 0; n <= kText.size(); ++n) {
    SCOPED_TRACE(n);
    std::string_view cut = std::string_view(kText).substr(0, n);
    CMap cmap = parse(cut);
    // Lookups run on whatever the partial parse yields; their results are discarded because they
    // must only complete.
    for (uint32_t code : cmap.codespace().decode(kShown)) {
      (void)cmap.cid(code);
      (void)cmap.unicode(code);
    }
    auto ended = [&](std::string_view keyword) {
      size_t at = cut.find(keyword);
      // A keyword cut short is not yet one: it must be followed by a delimiter or the end.
      return at != std::string_view::npos && at + keyword.size() < cut.size();
    };
    if (ended("endcodespacerange")) {
      EXPECT_EQ(cmap.codespace().decode(kShown), kCodes);
    }
    if (ended("endcidrange")) {
      EXPECT_EQ(cmap.cid(0x8005), 1005u);
    }
    if (ended("endcidchar")) {
      EXPECT_EQ(cmap.cid(0x41), 7u);
    }
    if (ended("endbfchar")) {
      // The bfchar target D835 DC00 is a surrogate pair for U+1D400.
      EXPECT_EQ(cmap.unicode(0x41), "\U0001D400");
    }
    if (ended("endbfrange")) {
      // 0x8005 is offset 5 in the step range from 0x0061, giving "f".
      EXPECT_EQ(cmap.unicode(0x8005), "f");
      EXPECT_EQ(cmap.unicode(0x8012), "α");
    }
  }
}

}  // namespace
}  // namespace kestrum
