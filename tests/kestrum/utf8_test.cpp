/*
 * Checks the UTF-8 helpers: lossy decoding that swaps broken sequences for U+FFFD, the validity
 * check, UTF-16 conversion and stepping through text one scalar at a time. Each case compares a
 * helper's output with hand-encoded bytes.
 */
#include "kestrum/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kestrum/lexer.h"  // as_bytes

namespace kestrum {
namespace {

TEST(Utf8, LossyDecodingAndValidity) {
  struct Case {
    std::string_view input;
    std::string_view want;
  };
  const Case kCases[] = {
      {"abc", "abc"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated sequence: one U+FFFD
      {"\xE2\x82x", "\xEF\xBF\xBDx"},                            // broken before x
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong: each byte replaced
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(utf8_lossy(as_bytes(c.input)), c.want);
    // Input counts as valid exactly when lossy decoding leaves it unchanged, so the want column
    // also serves as the validity answer.
    EXPECT_EQ(is_valid_utf8(as_bytes(c.input)), c.input == c.want);
  }
}

TEST(Utf8, FromUtf16AndScalarByScalar) {
  const uint16_t kPair[] = {0xD835, 0xDC00, 0x0041};
  EXPECT_EQ(utf16_to_utf8(kPair), "𝐀A");
  const uint16_t kLowFirst[] = {0xDC00, 0xD835};
  // A low surrogate first, and a high surrogate with nothing after it, each become their own
  // U+FFFD.
  EXPECT_EQ(utf16_to_utf8(kLowFirst), "\uFFFD\uFFFD");
  std::string text = "aé😀";
  size_t pos = 0;
  EXPECT_EQ(next_utf8(text, pos), U'a');
  EXPECT_EQ(next_utf8(text, pos), U'é');
  EXPECT_EQ(next_utf8(text, pos), U'😀');
  EXPECT_EQ(pos, text.size());
  std::string broken = "\xE2\x82";
  pos = 0;
  EXPECT_EQ(next_utf8(broken, pos), U'\uFFFD');
  // After a truncated sequence the position moves past only the lead byte, so the next call starts
  // at the byte after it.
  EXPECT_EQ(pos, 1u);
}

}  // namespace
}  // namespace kestrum
