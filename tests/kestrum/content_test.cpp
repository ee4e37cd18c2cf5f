/*
 * Tests the content-stream tokenizer. tokenize renders every operation that ContentParser::next
 * yields as one line of text, so each case checks a whole stream at once. The cases cover operand
 * kinds, stray delimiters, invalid UTF-8, the operand bound, inline images with their end-marker
 * rules, and the reuse of one Operation across calls. A randomized test checks that the parser
 * joins integers and R into references the way Cursor::read_object_at does when the same text is
 * read as a run of objects.
 */
#include "kestrum/content.h"

#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace kestrum {
namespace {

// Operations as "operands op", separated by " | "; inline data follows as "data=" and the data
// as a debug string.
std::string tokenize(std::string_view content) {
  ContentParser parser(as_bytes(content));
  std::string out;
  Operation op;
  // One Operation is reused for every call. next refills it each time and returns false once the
  // content holds no further operator.
  while (parser.next(op)) {
    if (!out.empty()) out += " | ";
    // Each operand is followed by a space, so "1 2 m" prints as "1 2 m" and an operator without
    // operands prints as its name alone.
    for (const Object& operand : op.operands) out += debug_string(operand) + " ";
    out += op.op;
    // Inline image data is printed as a string object, so its debug form is (text) or <hex>, which
    // is what the InlineImages cases expect.
    if (op.inline_data) out += " data=" + debug_string(Object::string(*op.inline_data));
  }
  return out;
}

// content is the input, want is the expected tokenize output, and why is printed when the two
// differ.
struct Case {
  std::string_view content;
  std::string_view want;
  const char* why;
};

TEST(ContentParser, SplitsOperatorsAndOperands) {
  // "q 1 2" yields only q, because operands that reach the end without an operator are dropped. In
  // "10 ] 20 ) 30 > 40 } l" all four numbers stay operands of l: stray closers are skipped and do
  // not end the operation. Each invalid byte in an operator becomes the three-byte replacement
  // character.
  const Case kCases[] = {
      {"q 1 0 0 1 0 0 cm Q", "q | 1 0 0 1 0 0 cm | Q", "operators with and without operands"},
      {"BT /F1 9.5 Tf ET", "BT | /F1 9.5 Tf | ET", "a name and a real"},
      {"[(A) -120 (B)] TJ (x) ' 1 2 (y) \" T*", "[(A) -120 (B)] TJ | (x) ' | 1 2 (y) \" | T*",
       "arrays, strings and the quote operators"},
      {"/Span << /MCID 3 >> BDC EMC", "/Span << /MCID 3 >> BDC | EMC", "a dictionary operand"},
      {"<48 69> Tj true false null op", "(Hi) Tj | true false null op", "hex strings, keywords"},
      {"q %1 2 cm\r\nQ", "q | Q", "comments are skipped"},
      {"1 2 m", "1 2 m", "content ending right after an operator"},
      {"q 1 2", "q", "operands followed by the end produce no operation"},
      {"1 2", "", "operands alone produce nothing"},
      {"", "", "empty content"},
      {"q ] Q", "q | Q", "a stray ] between operators"},
      {"10 ] 20 ) 30 > 40 } l", "10 20 30 40 l", "stray closers between operands are skipped"},
      {"q >> { Q", "q | Q", "stray >> and an opening brace"},
      {"1 0 R Do", "1 0 R Do", "an integer pair and R read as a reference"},
      {"q\xff\xfe Q", "q\xEF\xBF\xBD\xEF\xBF\xBD | Q", "invalid UTF-8 in an operator"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(tokenize(c.content), c.want) << c.why;
  }
}

TEST(ContentParser, OperandsKeepTheirKinds) {
  ContentParser parser(as_bytes("1 0 0 1 0 0 cm 0.5 g"));
  // The overload returning an optional is used here; an empty optional marks the end of the
  // content.
  std::optional<Operation> cm = parser.next();
  ASSERT_TRUE(cm);
  EXPECT_EQ(cm->op, "cm");
  ASSERT_EQ(cm->operands.size(), 6u);
  for (const Object& o : cm->operands) EXPECT_TRUE(o.is_integer());
  EXPECT_FALSE(cm->inline_data);
  std::optional<Operation> g = parser.next();
  ASSERT_TRUE(g);
  ASSERT_EQ(g->operands.size(), 1u);
  EXPECT_TRUE(g->operands[0].is_real());
  EXPECT_FALSE(parser.next());
  EXPECT_FALSE(parser.next());  // stays at the end
}

TEST(ContentParser, ReusedOperationStartsEmpty) {
  ContentParser parser(as_bytes("1 2 3 4 re BI /W 1 ID x EI Q"));
  Operation op;
  ASSERT_TRUE(parser.next(op));
  EXPECT_EQ(op.operands.size(), 4u);
  ASSERT_TRUE(parser.next(op));
  EXPECT_EQ(op.op, "BI");
  // BI left inline data and re left four operands in op, yet Q must have neither. next must
  // therefore clear both fields of the Operation it is handed.
  ASSERT_TRUE(parser.next(op));
  EXPECT_EQ(op.op, "Q");
  EXPECT_TRUE(op.operands.empty());
  EXPECT_FALSE(op.inline_data);
}

// Each operation's strings hold their own bytes only, whatever the operations before them held:
// string room passes from one operation to the next.
TEST(ContentParser, StringsOfSuccessiveOperationsKeepTheirOwnBytes) {
  // <4> is an odd-length hex string read as "@", <> is empty, and a dictionary sits between a
  // string and its operator. The trailing "0 0 <" never meets an operator. Shorter strings
  // following longer ones check that no earlier bytes show through.
  ContentParser parser(
      as_bytes("<41424344 4546> Tj <4> Tj <> Tj (xy) <<>> Tj [<61> 1 <62>] TJ <7A7A> 4 Tj 0 0 <"));
  const std::vector<std::vector<Object>> want = {
      {Object::string("ABCDEF")},
      {Object::string("@")},
      {Object::string("")},
      {Object::string("xy"), Object(Dict())},
      {Object(Array{Object::string("a"), Object::integer(1), Object::string("b")})},
      {Object::string("zz"), Object::integer(4)},
  };
  Operation op;
  for (const std::vector<Object>& operands : want) {
    ASSERT_TRUE(parser.next(op));
    EXPECT_EQ(op.operands, operands) << op.op;
  }
  EXPECT_FALSE(parser.next(op)) << "operands without an operator at the end";
}

TEST(ContentParser, OperandListIsBounded) {
  std::string content = "7 ";
  // The 7 comes first, ahead of kMaxOperands + 10 ones, so the result shows which end of an
  // overlong list is kept.
  for (size_t i = 0; i < kMaxOperands + 10; ++i) content += "1 ";
  content += "op 2 Q";
  ContentParser parser(as_bytes(content));
  Operation op;
  ASSERT_TRUE(parser.next(op));
  EXPECT_EQ(op.op, "op");
  // Excess operands are dropped, but the operation itself is not.
  ASSERT_EQ(op.operands.size(), kMaxOperands);
  EXPECT_EQ(op.operands.front(), Object::integer(7));  // the first ones are kept
  ASSERT_TRUE(parser.next(op));
  EXPECT_EQ(op.op, "Q");
  // The operation after the overflow starts fresh with its single operand.
  EXPECT_EQ(op.operands.size(), 1u);
}

// Content read as the lexer reads objects, one after another, each token it cannot read being
// an operator: what the tokenizer gives for content without inline images or bounds at stake.
std::string tokenize_as_objects(std::string_view content) {
  // This is the reference reading: read_object_at finds "n g R" by looking ahead, so the
  // comparison tests the parser's own token-by-token joining.
  Cursor cursor(as_bytes(content));
  std::string out, operands;
  while (true) {
    cursor.skip_ws();
    if (cursor.at_end()) return out;
    const size_t start = cursor.pos();
    if (std::optional<Object> object = cursor.read_object_at(0)) {
      operands += debug_string(*object) + " ";
      continue;
    }
    // A failed object read may have moved the cursor, so it returns to the token's start before
    // the token is taken as an operator.
    cursor.set_pos(start);
    std::span<const uint8_t> token = cursor.read_regular();
    // A byte that starts no regular token, such as a stray ) or {, is skipped, just as the
    // tokenizer skips stray closers.
    if (token.empty()) {
      cursor.advance();
      continue;
    }
    if (!out.empty()) out += " | ";
    // The operands gathered since the last operator are printed before it, in tokenize's "operands
    // op" form. Operands left over at the end are dropped, as tokenize drops them.
    out += operands + std::string(token.begin(), token.end());
    operands.clear();
  }
}

// Integers are read without looking ahead, the R joining the last two into a reference: the
// operands must be those the lexer's look-ahead gives, whatever comes between and around them.
TEST(ContentParser, ReferencesReadAsTheLexerReadsThem) {
  // The tokens include integers on both sides of 2^32 and 2^16, signed and leading-zero forms,
  // reals, R alone and glued into Rx, compound objects holding references, stray closers and
  // comments. Every integer pair and R therefore meets every kind of neighbour.
  const std::string_view kTokens[] = {"1",
                                      "0",
                                      "7",
                                      "R",
                                      "R",
                                      "-1",
                                      "-0",
                                      "+3",
                                      "4294967295",
                                      "4294967296",
                                      "65535",
                                      "65536",
                                      "1.0",
                                      ".5",
                                      "Rx",
                                      "0000000000000000001",
                                      "true",
                                      "(s)",
                                      "<41>",
                                      "/N",
                                      "[1 0 R]",
                                      "<< /A 2 0 R >>",
                                      ")",
                                      "{",
                                      "%c\n",
                                      "Do",
                                      "00000000000000000000"};
  const std::string_view kSpaces[] = {" ", "\n", "\r\n", "  ", "\t", "%x\n"};
  // With a fixed seed, every run tries the same 20000 contents, so a failure repeats.
  std::mt19937 random(11);
  for (int n = 0; n < 20000; ++n) {
    std::string content;
    // Each content is 1 to 8 tokens, each followed by a separator. A final op follows so that
    // trailing operands are not dropped.
    const int length = 1 + static_cast<int>(random() % 8);
    for (int k = 0; k < length; ++k) {
      std::string_view token = kTokens[random() % std::size(kTokens)];
      content += token;
      content += kSpaces[random() % std::size(kSpaces)];
    }
    content += "op";
    ASSERT_EQ(tokenize(content), tokenize_as_objects(content)) << content;
  }
}

// "n g R" at the operand bound: a reference whose generation would fall past it is still one; an
// operand dropped between the generation and the R parts them.
TEST(ContentParser, ReferencesAtTheOperandBound) {
  struct BoundCase {
    size_t before;  // operands before the tail
    std::string_view tail;
    std::string_view op;
    Object last;
  };
  // With kMaxOperands - 1 ones before the tail, 5 fills the list and 0 and R fall past it, yet the
  // last operand must still be a reference. With true, /N or a stray ] between 0 and R, R becomes
  // an operator of its own and the last kept operand is the integer 0.
  const BoundCase kCases[] = {
      {kMaxOperands - 3, "5 0 R op", "op", Object::ref(5, 0)},
      {kMaxOperands - 2, "5 0 R op", "op", Object::ref(5, 0)},
      {kMaxOperands - 1, "5 0 R op", "op", Object::ref(5, 0)},
      {kMaxOperands - 2, "5 0 true R op", "R", Object::integer(0)},
      {kMaxOperands - 2, "5 0 /N R op", "R", Object::integer(0)},
      {kMaxOperands - 2, "5 0 ] R op", "R", Object::integer(0)},
  };
  for (const BoundCase& c : kCases) {
    std::string content;
    for (size_t i = 0; i < c.before; ++i) content += "1 ";
    content += c.tail;
    ContentParser parser(as_bytes(content));
    Operation op;
    ASSERT_TRUE(parser.next(op));
    EXPECT_EQ(op.op, c.op) << c.before << " " << c.tail;
    ASSERT_FALSE(op.operands.empty());
    // Joining a reference at the bound must never leave the list longer than kMaxOperands.
    EXPECT_LE(op.operands.size(), kMaxOperands);
    EXPECT_EQ(op.operands.back(), c.last) << c.before << " " << c.tail;
  }
}

TEST(ContentParser, InlineImages) {
  using namespace std::string_view_literals;
  // Keys print sorted; abbreviated keys such as /W are expanded, while values such as /G stay as
  // written. Without a usable length, the data ends at an EI that has whitespace before it and
  // whitespace, a delimiter or the end after it. A length is taken exactly only when EI follows
  // that many bytes; otherwise the search decides.
  const Case kCases[] = {
      {"BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx /IM false /DP << /K 0 >> /D [0 1] /I true ID 0a0b> EI",
       "<< /BitsPerComponent 8 /ColorSpace /G /Decode [0 1] /DecodeParms << /K 0 >> /Filter /AHx "
       "/Height 1 /ImageMask false /Interpolate true /Width 2 >> BI data=(0a0b>)",
       "abbreviated keys are expanded, values are not"},
      {"1 2 BI /Width 1 /X 7 ID x EI Q", "<< /Width 1 /X 7 >> BI data=(x) | Q",
       "operands before BI are dropped; full and unknown keys stay"},
      {"BI ID a\x01"
       "EI\x02 EI Q"sv,
       "<< >> BI data=<6101454902> | Q", "EI between binary bytes is data"},
      {"BI ID abEI cd EI Q", "<< >> BI data=(abEI cd) | Q",
       "EI after a non-whitespace byte is data, even when a space follows"},
      {"BI ID a EIb EI Q", "<< >> BI data=(a EIb) | Q", "EI followed by a regular byte is data"},
      {"BI ID ab\nEI/Im1 Do", "<< >> BI data=(ab) | /Im1 Do", "EI followed by a delimiter ends it"},
      {"BI ID EI Q", "<< >> BI data=() | Q", "EI right at the data start"},
      {"BI ID  EI Q", "<< >> BI data=() | Q", "the data never ends before its start"},
      {"BI /L 4 ID \x01 EI EI Q"sv, "<< /L 4 >> BI data=<01204549> | Q",
       "/L takes exactly its bytes although they contain \" EI\""},
      {"BI /Length 4 ID \x01 EI %c\n EI Q"sv, "<< /Length 4 >> BI data=<01204549> | Q",
       "/Length as well, with a comment before EI"},
      {"BI /L 2.9 ID ab EI Q", "<< /L 2.9 >> BI data=(ab) | Q", "a real length is truncated"},
      {"BI /L 3 ID a EI bEI Q", "<< /L 3 >> BI data=(a) | bEI | Q",
       "a length not followed by EI falls back to the search"},
      {"BI /L -5 ID EI Q", "<< /L -5 >> BI data=() | Q", "a negative length counts as zero"},
      {"BI /L 99 ID ab EI Q", "<< /L 99 >> BI data=(ab) | Q",
       "a length past the end falls back to the search"},
      {"BI /W 1 ID abc EIx", "<< /Width 1 >> BI data=(abc EIx)",
       "no end marker: the data takes the rest"},
      {"BI /W 1 /H", "<< /Height null /Width 1 >> BI data=()",
       "the content ends before ID: no data"},
      {"BI /W ] /H 2 ID\rz EI", "<< /Height 2 /Width null >> BI data=(z)",
       "an unreadable value is Null, CR is the one whitespace after ID"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(tokenize(c.content), c.want) << c.why;
  }
}

}  // namespace
}  // namespace kestrum
