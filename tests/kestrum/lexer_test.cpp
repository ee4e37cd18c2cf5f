/*
 * Tests the PDF object lexer: Cursor reads objects, keywords and stream data, and parse_number
 * turns a token into an integer or a real. Small constructors build the expected objects, and
 * table cases pin down how malformed input is recovered. Two randomized tests compare the fast
 * paths, short decimals and read_number_into, bit for bit against the full conversion and the
 * general reader. The remaining tests check the limits on nesting depth, on element count and on
 * skipping long garbage, so that hostile input neither overflows the stack nor takes quadratic
 * time.
 */
#include "kestrum/lexer.h"

#include <bit>
#include <charconv>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace kestrum {
namespace {

// Reads one object from the start of text. If end is given, it receives the cursor position
// afterwards, whether or not an object was read.
std::optional<Object> read(std::string_view text, size_t* end = nullptr) {
  Cursor c(as_bytes(text));
  std::optional<Object> o = c.read_object_at(0);
  if (end != nullptr) *end = c.pos();
  return o;
}

Object integer(int64_t v) {
  return Object::integer(v);
}
Object real(double v) {
  return Object::real(v);
}
Object str(std::string_view s) {
  return Object::string(s);
}
Object name(std::string n) {
  return Object::name(std::move(n));
}
Object array(std::initializer_list<Object> items) {
  return Object(Array(items));
}
Object dict(std::initializer_list<std::pair<std::string, Object>> entries) {
  Dict d;
  for (const auto& [k, v] : entries) d.insert(k, v);
  return Object(std::move(d));
}

// A reference needs a non-negative number within 32 bits and an integer generation from 0 to
// 65535. Otherwise only the first integer is read, so "4294967296 0 R" gives the integer
// 4294967296.
TEST(Lexer, ReadsObjects) {
  struct Case {
    std::string_view input;
    Object want;
    const char* why;
  };
  const Case kCases[] = {
      {"12 0 R", Object::ref(12, 0), "two integers and R are a reference"},
      {"4294967295 65535 R", Object::ref(4294967295u, 65535), "largest number and generation"},
      {"-1 0 R", integer(-1), "negative numbers cannot be referenced"},
      {"1 70000 R", integer(1), "generation above 65535"},
      {"4294967296 0 R", integer(4294967296), "number beyond 32 bits"},
      {"1 0.0 R", integer(1), "real generation"},
      {"12 0 % note\n R", Object::ref(12, 0), "comments between the parts"},
      {"12 % note\n 0 R", Object::ref(12, 0), "a comment before the generation"},
      {"12\t0\nR", Object::ref(12, 0), "any whitespace between the parts"},
      {"12 0 Rx", integer(12), "R must end there"},
      {"12 0 R/N", Object::ref(12, 0), "a delimiter may end it"},
      {"[1 2 ) 3]", array({integer(1), integer(2), integer(3)}), "stray ) is skipped"},
      {"[1 0 R 2]", array({Object::ref(1, 0), integer(2)}), "references inside arrays"},
      {"[1 2", array({integer(1), integer(2)}), "unclosed array ends at the end of data"},
      {"[abc123]", array({integer(123)}), "an unreadable token is skipped byte by byte"},
      {"<</A 1 /B>>", dict({{"A", integer(1)}}), "key without value is dropped"},
      {"<</A 1 /A 2>>", dict({{"A", integer(2)}}), "repeated key replaces"},
      {"<</A 1 x /B 2>>", dict({{"A", integer(1)}, {"B", integer(2)}}), "stray bytes skipped"},
      {"<</A [1 /B", dict({{"A", array({integer(1), name("B")})}}), "unclosed dictionary"},
      {"<</A>", dict({}), "a single > ends the dictionary"},
      {"(a(b)c)", str("a(b)c"), "balanced parentheses nest"},
      {"(\\101\\7)", str("A\x07"), "octal escapes"},
      {"(\\0533)", str("+3"), "at most three octal digits"},
      {"(\\777)", str("\xFF"), "octal value taken modulo 256"},
      {"(\\q\\(\\)\\\\)", str("q()\\"), "unknown escape gives the byte"},
      {"(\\n\\r\\t\\b\\f)", str("\n\r\t\b\f"), "named escapes"},
      {"(a\\\nb\\\r\nc\\\rd)", str("abcd"), "line continuations"},
      {"(a\r\nb)", str("a\r\nb"), "raw line ends are kept"},
      {"(abc", str("abc"), "unclosed string runs to the end"},
      {"(abc\\", str("abc"), "backslash at the end"},
      {"<4E6F7>", str("\x4E\x6F\x70"), "odd final digit padded with 0"},
      {"<4E 6F\n70>", str("\x4E\x6F\x70"), "whitespace between digits"},
      {"<4g1>", str("\x41"), "non-hex bytes ignored"},
      {"<4E6F", str("\x4E\x6F"), "unclosed hex string"},
      {"/A#20B", name("A B"), "#xx escape"},
      {"/A#2", name("A#2"), "# without two hex digits is kept"},
      {"/A#2G", name("A#2G"), "# followed by a non-hex digit"},
      {"/#E9t#C3#A9", name("\xEF\xBF\xBDt\xC3\xA9"), "invalid UTF-8 becomes U+FFFD"},
      {"/", name(""), "empty name"},
      {"/Type/Page", name("Type"), "a name ends at a delimiter"},
      {"null", Object(), "null"},
      {"true", Object::boolean(true), "true"},
      {"false", Object::boolean(false), "false"},
      {"{ 5 }", integer(5), "braces are ignored"},
      {"  % only a comment\n 7", integer(7), "leading comment"},
  };
  for (const Case& c : kCases) {
    std::optional<Object> got = read(c.input);
    // An ASSERT is used because dereferencing got below would be invalid without a value.
    ASSERT_TRUE(got.has_value()) << c.why;
    EXPECT_EQ(*got, c.want) << c.why << ": got " << *got;
  }
}

// No input here yields an object. The end position shows that only leading whitespace is consumed,
// so "  R" stops at 2 and ")" stays at 0.
TEST(Lexer, LeavesKeywordsAndStrayClosersForTheCaller) {
  struct Case {
    std::string_view input;
    size_t end;
    const char* why;
  };
  const Case kCases[] = {
      {"obj", 0, "keyword"},  {"  R", 2, "lone R after whitespace"},
      {")", 0, "stray )"},    {">>", 0, "stray >>"},
      {"]", 0, "stray ]"},    {"}", 0, "stray }"},
      {"", 0, "end of data"}, {"5-", 0, "sign after a digit"},
  };
  for (const Case& c : kCases) {
    // The sentinel 99 proves that read writes the end position even when it fails.
    size_t end = 99;
    EXPECT_FALSE(read(c.input, &end).has_value()) << c.why;
    EXPECT_EQ(end, c.end) << c.why;
  }
}

// After 12, the reader looks ahead for "0 R", finds "obj" instead, and must leave the cursor just
// after 12. Skipping the space then gives 3.
TEST(Lexer, IntegerBeforeObjLeavesCursorAfterIt) {
  Cursor c(as_bytes("12 0 obj"));
  EXPECT_EQ(c.read_object_at(0), integer(12));
  c.skip_ws();
  EXPECT_EQ(c.pos(), 3u);  // before the 0
  EXPECT_EQ(c.read_object_at(0), integer(0));
  c.skip_ws();
  EXPECT_TRUE(c.eat_keyword("obj"));
}

// An integer has at most 19 digits, and 20 digits become a real. Leading zeros do not count toward
// the significant digits. With two signs the first is kept, so "+-5" is 5, and a lone sign or
// point reads as 0.0.
TEST(Lexer, ParsesNumbers) {
  struct Case {
    std::string_view token;
    std::optional<Object> want;
    const char* why;
  };
  const Case kCases[] = {
      {"0", integer(0), "zero"},
      {"+17", integer(17), "leading plus"},
      {"-98", integer(-98), "negative"},
      {"9223372036854775807", integer(INT64_MAX), "largest integer"},
      {"-9223372036854775808", integer(INT64_MIN), "smallest integer"},
      {"12345678901234567890", real(12345678901234567890.0), "20 digits overflow into a Real"},
      {"1234567890123456789", integer(1234567890123456789), "19 digits are still an integer"},
      {"-007", integer(-7), "leading zeros"},
      {"-0", integer(0), "negative zero is the integer zero"},
      {"00000000000000000001.5", real(1.5), "leading zeros are not significant digits"},
      {"0000000000000000.00000012", real(1.2e-7), "nor are the zeros after the point before them"},
      {"1234567890123456.5", real(1234567890123456.5), "17 significant digits"},
      {"3.5", real(3.5), "decimal"},
      {".5", real(0.5), "leading point"},
      {"5.", real(5.0), "trailing point"},
      {"-.25", real(-0.25), "negative leading point"},
      {"1e3", real(1000.0), "exponent"},
      {"1e400", std::nullopt, "infinite"},
      {"1e-400", real(0.0), "underflow is a finite zero"},
      {"inf", std::nullopt, "infinity spelled out"},
      {"nan", std::nullopt, "not a number"},
      {"--5", real(-5.0), "doubled sign"},
      {"+-5", real(5.0), "the first sign is kept"},
      {"-", real(0.0), "lone sign"},
      {".", real(0.0), "lone point"},
      {"-.", real(0.0), "sign and point"},
      {"5-", std::nullopt, "sign after a digit"},
      {"1.2.3", std::nullopt, "two points"},
      {"0x10", std::nullopt, "hexadecimal is not a PDF number"},
      {"12a", std::nullopt, "trailing letter"},
      {"\xC3\xA9", std::nullopt, "non-ASCII"},
      {"\xFF"
       "1",
       std::nullopt, "invalid UTF-8"},
  };
  for (const Case& c : kCases) {
    std::optional<Object> got = parse_number(c.token);
    EXPECT_EQ(got, c.want) << c.why << ": got " << (got ? debug_string(*got) : "nothing");
  }
}

// Coordinates take a shortcut; it must give the very double a full decimal conversion gives,
// at every length it takes and just past them.
TEST(Lexer, ShortDecimalsRoundAsTheFullConversion) {
  // The fixed seed makes the 200000 cases the same on every run.
  std::mt19937_64 random(7);
  for (int n = 0; n < 200000; ++n) {
    int digits = 1 + static_cast<int>(random() % 17);
    // decimals runs from 0 to digits + 7, so the point falls inside the digits, at their end, or
    // before up to seven added zeros.
    int decimals = static_cast<int>(random() % (digits + 8));
    std::string text = random() % 2 ? "-" : "";
    std::string body;
    for (int d = 0; d < digits; ++d) body += static_cast<char>('0' + random() % 10);
    // For example, digits "123" with decimals 5 are padded to "00123", so the point is inserted at
    // 0 and the text is ".00123".
    if (decimals > digits) body.insert(0, decimals - digits, '0');
    // With decimals 0 the point goes at the end, giving for example "123.".
    body.insert(body.size() - std::min<size_t>(decimals, body.size()), ".");
    text += body;
    double want = 0;
    std::string_view full = text;
    // from_chars gives the correctly rounded double and accepts the leading minus, so it serves as
    // the reference.
    std::from_chars(full.data(), full.data() + full.size(), want);
    std::optional<Object> got = parse_number(as_bytes(text));
    ASSERT_TRUE(got && got->is_real()) << text;
    // Comparing the bits catches a difference in the last place and the sign of zero, which == on
    // doubles would not.
    ASSERT_EQ(std::bit_cast<uint64_t>(*got->as_number()), std::bit_cast<uint64_t>(want)) << text;
  }
}

// Content operands that start like a number take a quicker reader; whatever follows them, it must
// give the object and end position the general reader gives.
TEST(Lexer, ContentNumbersReadAsTheGeneralReaderReadsThem) {
  // Reads the text from offset 0 with both readers. They must agree on success, end position and
  // kind, and for reals on the exact bits.
  auto check = [](const std::string& text) {
    Cursor general(as_bytes(text));
    std::optional<Object> want = general.read_object_at(0);
    Cursor quick(as_bytes(text));
    Object got;
    // read_number_into reports success as a bool, compared here with whether the general reader
    // found an object.
    ASSERT_EQ(quick.read_number_into(got), want.has_value()) << text;
    if (!want) return;
    ASSERT_EQ(quick.pos(), general.pos()) << text;
    ASSERT_EQ(got.kind(), want->kind()) << text;
    if (got.is_real()) {
      ASSERT_EQ(std::bit_cast<uint64_t>(*got.as_number()),
                std::bit_cast<uint64_t>(*want->as_number()))
          << text;
    } else {
      ASSERT_EQ(got, *want) << text;
    }
  };
  // The tokens sit at the edges: 15 and 16 digits, 19 against 20 digits, the int64 limits, the
  // 32-bit boundary for reference numbers, and malformed forms.
  const std::string_view kTokens[] = {"0",
                                      "7",
                                      "-",
                                      "+",
                                      ".",
                                      "-.",
                                      "+.",
                                      "5.",
                                      ".5",
                                      "-0",
                                      "-0.0",
                                      "+17",
                                      "458.45",
                                      "-12.375",
                                      "123456789012345",
                                      "1234567890123456",
                                      "-12345678.9012345",
                                      "1234567.89012345",
                                      "0000000000000000001.5",
                                      "0000000000000000.00000012",
                                      "00000000000000000000",
                                      "9223372036854775807",
                                      "-9223372036854775808",
                                      "99999999999999999999",
                                      "4294967295",
                                      "4294967296",
                                      "1e5",
                                      "1E-3",
                                      "1.2.3",
                                      "5-",
                                      "--5",
                                      "+-5",
                                      "12a",
                                      "0x10",
                                      "3.5e"};
  // Each follower either ends the number at a delimiter or completes a reference, or almost does.
  // " 0 R" makes a reference, while " 70000 R", " 1.0 R" and " 0 Rx" must not.
  const std::string_view kAfter[] = {
      "",     " ",    "\n",    "/F1 ",   "[",     "(a)", "]",      "<00>",     "%c\n",  " m",
      " 0 R", " 7 R", " -0 R", "\n0\nR", " 0 Rx", " 0R", " 1.0 R", " 70000 R", " +3 R", " 2 3 R"};
  for (std::string_view token : kTokens) {
    for (std::string_view after : kAfter) check(std::string(token) + std::string(after));
  }
  // Random runs of the bytes numbers are made of, at every length the quick reader takes and
  // beyond, in the same contexts.
  std::mt19937_64 random(11);
  // Repeating the digits weights the draw toward digits over signs, points and e.
  constexpr std::string_view kBytes = "0123456789012345678901234567890123456789..-+e";
  for (int n = 0; n < 100000; ++n) {
    std::string text;
    const int length = 1 + static_cast<int>(random() % 20);
    for (int k = 0; k < length; ++k) text += kBytes[random() % kBytes.size()];
    // A leading e would not start like a number, so it becomes a digit.
    if (text[0] == 'e') text[0] = '1';
    text += kAfter[random() % std::size(kAfter)];
    check(text);
  }
}

TEST(Lexer, NestingStopsAtTheDepthLimit) {
  // Counts the arrays from the outside in; the innermost one must be empty.
  auto depth_of = [](const Object& o) {
    int depth = 0;
    const Object* cur = &o;
    while (const Array* a = cur->as_array()) {
      ++depth;
      if (a->empty()) break;
      EXPECT_EQ(a->size(), 1u);
      cur = &a->front();
    }
    return depth;
  };
  // 200 brackets is more than the limit, so the result is cut at exactly kMaxDepth levels with an
  // empty innermost array.
  std::optional<Object> o = read(std::string(200, '['));
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(depth_of(*o), kMaxDepth);

  // Far deeper input must neither overflow the stack nor take long.
  EXPECT_TRUE(read(std::string(1'000'000, '[')).has_value());
  std::string dicts;
  for (int i = 0; i < 100'000; ++i) dicts += "<</A ";
  EXPECT_TRUE(read(dicts).has_value());
}

TEST(Lexer, ElementsPastTheCapAreReadAndDropped) {
  // The first array fills the cap; what follows it, at any depth, is read but not kept.
  std::string text = "[[";
  // Fills the first inner array with exactly kMaxObjectElements zeros, so everything after it
  // exceeds the cap.
  for (size_t i = 0; i < kMaxObjectElements; ++i) text += "0 ";
  text += "] [1 2] << /K 3 >> 4] (after)";
  Cursor c(as_bytes(text));
  std::optional<Object> o = c.read_object_at(0);
  ASSERT_TRUE(o.has_value());
  const Array& outer = *o->as_array();
  ASSERT_EQ(outer.size(), 1u);
  EXPECT_EQ(outer[0].as_array()->size(), kMaxObjectElements);
  // The next top-level read starts a new count.
  EXPECT_EQ(c.read_object_at(0), str("after"));
  // Small nested objects well under the cap are kept whole.
  EXPECT_EQ(read("<< /A [1 2] /B << /C 3 >> >>"),
            dict({{"A", array({integer(1), integer(2)})}, {"B", dict({{"C", integer(3)}})}}));
}

TEST(Lexer, LongGarbageTokenInArrayIsSkippedWhole) {
  // Byte-by-byte retries over this token would take quadratic time.
  std::string input = "[1 " + std::string(500'000, 'x') + " 2]";
  EXPECT_EQ(read(input), array({integer(1), integer(2)}));
  std::string digits = "[" + std::string(300'000, '9') + "x]";
  // The run of nines followed by x forms one unreadable token and is dropped in a single skip,
  // leaving an empty array.
  EXPECT_EQ(read(digits), array({}));
}

TEST(Lexer, SkipsWhitespaceAndComments) {
  using namespace std::literals;
  // The sv literal keeps the embedded NUL, which counts as whitespace, inside the view.
  Cursor c(as_bytes(" \t\r\n\f\0% comment\r%another\nx"sv));
  c.skip_ws();
  EXPECT_EQ(c.peek(), 'x');
  Cursor d(as_bytes("%unterminated comment"sv));
  d.skip_ws();
  // A comment without a line end runs to the end of the data.
  EXPECT_TRUE(d.at_end());
}

TEST(Lexer, EatsKeywordsOnlyAtTokenBoundaries) {
  struct Case {
    std::string_view input;
    bool eaten;
  };
  const Case kCases[] = {
      {"obj", true},   {"obj ", true},  {"obj<<", true},
      {"objx", false}, {" obj", false}, {"ob", false},
  };
  // eat_keyword does not skip leading whitespace, and on a failed match the position stays at 0.
  for (const Case& c : kCases) {
    Cursor cur(as_bytes(c.input));
    EXPECT_EQ(cur.eat_keyword("obj"), c.eaten) << c.input;
    EXPECT_EQ(cur.pos(), c.eaten ? 3u : 0u) << c.input;
  }
}

// The cursor starts just after the stream keyword. A following CR LF, LF or lone CR is dropped,
// but a space is data. The expectations show the length is used when it ends at endstream;
// otherwise the data is cut at endstream, minus one line end.
TEST(Lexer, ReadsStreamData) {
  struct Case {
    std::string_view after_keyword;
    std::optional<size_t> length;
    std::string_view want;
    std::string_view rest;  // what follows once the stream is read
    const char* why;
  };
  const Case kCases[] = {
      {"\r\nABC\r\nendstream X", 3, "ABC", " X", "exact length"},
      {"\nABCDEF\r\nendstream X", 99, "ABCDEF", " X", "too long: cut at endstream, CR LF removed"},
      {"\nABCDEF\nendstream X", 3, "ABCDEF", " X", "too short: cut at endstream"},
      {"\nABCDEF\rendstream X", std::nullopt, "ABCDEF", " X", "no length, lone CR removed"},
      {"\rAB endstream", 2, "AB", "", "lone CR after the keyword"},
      {" AB\nendstream", std::nullopt, " AB", "", "a space after the keyword is data"},
      {"\nA endstream B\nendstream", 13, "A endstream B", "",
       "length wins over an early endstream"},
      {"\nABCDEFGHIJ", std::nullopt, "ABCDEFGHIJ", "", "no endstream: to the end"},
      {"\nABC", 10, "ABC", "", "fewer than 9 bytes left"},
  };
  for (const Case& c : kCases) {
    Cursor cur(as_bytes(c.after_keyword));
    // An empty dictionary is passed, and the length is optional, as in the cases without one.
    Stream s = cur.read_stream_data(Dict(), c.length);
    EXPECT_EQ(std::string(s.bytes().begin(), s.bytes().end()), c.want) << c.why;
    // The remaining bytes show that the endstream keyword itself is consumed as well.
    std::span<const uint8_t> rest = cur.data().subspan(cur.pos());
    EXPECT_EQ(std::string(rest.begin(), rest.end()), c.rest) << c.why;
  }
}

}  // namespace
}  // namespace kestrum
