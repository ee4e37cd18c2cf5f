/*
 * Checks the UTF-8 helpers against expected results: decoding scalars forwards and backwards,
 * where malformed or truncated bytes become U+FFFD; splitting, counting and trimming on the
 * White_Space property; full lowercase mapping; NFD and NFC; and character-class predicates. The
 * ASCII predicates are compared with ICU's answers for every code point below 128. Most tests are
 * tables of cases whose `why` text is streamed into the failure message, so a failing row names
 * itself.
 */
#include "scrivane/text/unicode.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <optional>
#include <string_view>
#include <vector>

namespace scrivane {
namespace {

// Each row is decoded twice, once forwards and once backwards, and both walks must give the same
// list. Malformed bytes must therefore be split at the same points whichever way the text is read.
TEST(Unicode, NextScalarDecodesAndReplacesMalformedBytes) {
  struct Case {
    std::string_view bytes;
    std::vector<char32_t> want;
    const char* why;
  };
  const Case kCases[] = {
      {"a\u00E9\u2010\U0001D6FC", {U'a', U'\u00E9', U'\u2010', U'\U0001D6FC'}, "1 to 4 bytes"},
      {"\xC3", {0xFFFD}, "truncated at the end"},
      {"\xC0\xAF", {0xFFFD, 0xFFFD}, "overlong: each byte on its own"},
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}, "encoded surrogate"},
      {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}, "beyond U+10FFFF"},
      {"\x80x", {0xFFFD, U'x'}, "stray continuation byte"},
  };
  for (const Case& c : kCases) {
    std::vector<char32_t> got;
    // The loop has no increment of its own: next_scalar must move pos forward, by at least one
    // byte even on a malformed byte, or the loop never ends.
    for (size_t pos = 0; pos < c.bytes.size();) got.push_back(next_scalar(c.bytes, pos));
    EXPECT_EQ(got, c.want) << c.why;
    std::vector<char32_t> back;
    // prev_scalar moves end back to the start of the scalar it returns, and inserting at the front
    // restores forward order. For "\xC0\xAF" both walks must yield two replacements, not one.
    for (size_t end = c.bytes.size(); end > 0;)
      back.insert(back.begin(), prev_scalar(c.bytes, end));
    EXPECT_EQ(back, c.want) << c.why << " (walking backwards)";
  }
}

TEST(Unicode, WhiteSpaceIsTheUnicodeProperty) {
  // U+3000, U+00A0, tab, U+2028 and U+202F all have White_Space and act as separators; U+200B does
  // not, so the piece around it stays whole.
  std::string_view text = "\u3000 one\u00A0two\tthree\u2028four\u200Bfive \u202F";
  EXPECT_EQ(split_white_space(text),
            (std::vector<std::string_view>{"one", "two", "three", "four\u200Bfive"}))
      << "U+200B ZERO WIDTH SPACE is not White_Space";
  EXPECT_EQ(count_words(text), 4u);
  // Only the ends are trimmed, so inner separators such as U+00A0 and U+2028 are kept.
  EXPECT_EQ(trim_white_space(text), "one\u00A0two\tthree\u2028four\u200Bfive");
  EXPECT_EQ(trim_white_space(" \t\n"), "");
  // Empty input gives no pieces at all, not one empty piece.
  EXPECT_TRUE(split_white_space("").empty());
}

TEST(Unicode, MoreWordsThanAgreesWithTheCount) {
  const std::string_view kTexts[] = {
      "",
      " \t ",
      "one",
      " one ",
      "one two",
      "one\u00A0two\u3000three ",
      "a\u200Bb c",
      "\xE2\x80 broken \xC3",
      "  leading and trailing  blanks  ",
  };
  for (std::string_view text : kTexts) {
    const size_t count = count_words(text);
    // Trying n up to count + 1 covers the point where the answer flips. n equal to the count must
    // give false, and n one below it must give true.
    for (size_t n = 0; n <= count + 1; ++n)
      EXPECT_EQ(more_words_than(text, n), count > n) << "\"" << text << "\", n = " << n;
  }
}

TEST(Unicode, TrimsOneEndAtATime) {
  struct Case {
    std::string_view text;
    std::string_view start;  // trim_white_space_start
    std::string_view end;    // trim_white_space_end
    const char* why;
  };
  // A lone 0xA0 byte is malformed UTF-8 and must not be read as U+00A0. Likewise a truncated \xC3
  // is neither white space nor trimmed.
  const Case kCases[] = {
      {"\u00A0 a b\t\u2003", "a b\t\u2003", "\u00A0 a b", "Unicode white space at both ends"},
      {"ab", "ab", "ab", "nothing to trim"},
      {" \u3000\t\u00A0x\u2003 \u3000\n", "x\u2003 \u3000\n", " \u3000\t\u00A0x",
       "ASCII and other white space in turn"},
      {" \t", "", "", "white space only"},
      {"", "", "", "empty"},
      {" \xC3 ", "\xC3 ", " \xC3", "a truncated sequence is no white space"},
      {"\xA0 x \xA0", "\xA0 x \xA0", "\xA0 x \xA0", "a stray byte A0 is no no-break space"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(trim_white_space_start(c.text), c.start) << c.why;
    EXPECT_EQ(trim_white_space_end(c.text), c.end) << c.why;
  }
}

TEST(Unicode, FirstScalar) {
  // An empty string has no first scalar, while a truncated sequence still yields U+FFFD, so
  // nullopt means only "empty".
  EXPECT_EQ(first_scalar(""), std::nullopt);
  EXPECT_EQ(first_scalar("\u00C9cole"), U'\u00C9');
  EXPECT_EQ(first_scalar("\xE2\x80"), char32_t{0xFFFD}) << "truncated";
}

TEST(Unicode, LowercaseIsTheFullMapping) {
  EXPECT_EQ(to_lower("ABC xyz"), "abc xyz");
  EXPECT_EQ(to_lower("ÉCOLE Ωmega"), "école ωmega");
  // Full mapping can lengthen text: two input bytes become three bytes over two scalars.
  EXPECT_EQ(to_lower("\u0130"), "i\u0307") << "capital I with dot maps to two characters";
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος") << "final sigma";
}

TEST(Unicode, NormalFormsOfAsciiSingleCharactersAndMalformedBytes) {
  struct Case {
    std::string_view text;
    std::string_view want_nfd;
    std::string_view want_nfc;
    const char* why;
  };
  const Case kCases[] = {
      {"Ax+1", "Ax+1", "Ax+1", "ASCII is its own normal form"},
      {"", "", "", "empty"},
      {"\u00E9", "e\u0301", "\u00E9", "a precomposed letter decomposes"},
      {"e\u0301", "e\u0301", "\u00E9", "a letter and its mark compose"},
      {"\u03B1", "\u03B1", "\u03B1", "a character without a decomposition"},
      {"\u212B", "A\u030A", "\u00C5", "a singleton decomposes to another character"},
      {"\uAC00", "\u1100\u1161", "\uAC00", "a Hangul syllable decomposes by rule"},
      {"\xC3", "\uFFFD", "\uFFFD", "a truncated character is replaced"},
      {"\uFFFD", "\uFFFD", "\uFFFD", "the replacement character itself"},
      {"\u0301\u0323", "\u0323\u0301", "\u0323\u0301", "marks are put in order"},
  };
  // Each row checks both forms, so the same table covers NFC of decomposed input and NFD of
  // composed input. In the last row, U+0323 (combining class 220) must come before U+0301 (class
  // 230).
  for (const Case& c : kCases) {
    EXPECT_EQ(nfd(c.text), c.want_nfd) << c.why;
    EXPECT_EQ(nfc(c.text), c.want_nfc) << c.why;
  }
}

TEST(Unicode, CharacterProperties) {
  EXPECT_TRUE(is_alphabetic(U'\u00E9'));
  EXPECT_FALSE(is_alphabetic(U'3'));
  EXPECT_TRUE(is_uppercase(U'\u00C9'));
  EXPECT_FALSE(is_uppercase(U'\u00E9'));
  EXPECT_TRUE(is_numeric(U'7'));
  EXPECT_TRUE(is_numeric(U'\u00BD')) << "vulgar fraction one half is No";
  EXPECT_TRUE(is_numeric(U'\u2168')) << "roman numeral nine is Nl";
  EXPECT_FALSE(is_numeric(U'x'));
}

TEST(Unicode, AsciiPropertiesAreIcusOwn) {
  // ASCII is answered from a table of its own.
  for (char32_t c = 0; c < 128; ++c) {
    // UChar32 is a signed type used by ICU; values 0 to 127 pass through the cast unchanged.
    const auto u = static_cast<UChar32>(c);
    const int8_t type = u_charType(u);
    EXPECT_EQ(is_white_space(c), static_cast<bool>(u_isUWhiteSpace(u))) << int(c);
    EXPECT_EQ(is_alphabetic(c), static_cast<bool>(u_isUAlphabetic(u))) << int(c);
    EXPECT_EQ(is_uppercase(c), static_cast<bool>(u_isUUppercase(u))) << int(c);
    // is_numeric is compared with the union of the general categories Nd, Nl and No.
    EXPECT_EQ(is_numeric(c),
              type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER)
        << int(c);
  }
}

TEST(Unicode, LossyReplacesEachInvalidSequence) {
  struct Case {
    std::string_view in;
    std::string_view want;
    const char* why;
  };
  // Each invalid sequence becomes the three UTF-8 bytes of U+FFFD. A truncated but otherwise valid
  // prefix gives one replacement, while overlong and surrogate encodings give one per byte, just
  // as next_scalar does above.
  const Case kCases[] = {
      {"plain", "plain", "ASCII passes"},
      {"caf\xC3\xA9", "caf\xC3\xA9", "valid two-byte sequence"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       "a stray byte"},
      {"\xE2\x82", "\xEF\xBF\xBD", "a truncated three-byte sequence is one replacement"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "an encoded surrogate"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "an overlong encoding"},
  };
  for (const Case& c : kCases) EXPECT_EQ(utf8_lossy(c.in), c.want) << c.why;
}

}  // namespace
}  // namespace scrivane
