// Unicode helpers for text stages: UTF-8 walked as scalar values, character properties from
// ICU, whitespace splitting and full lowercase mapping. All functions are pure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivane {

// next_scalar at a byte of 0x80 or more.
char32_t next_scalar_multibyte(std::string_view s, size_t& pos);

// The scalar value starting at byte `pos` of `s`, advancing `pos` past it. A malformed or
// truncated sequence reads as U+FFFD and advances by one byte. Requires pos < s.size(). Inline
// for the ASCII bytes that make up most text.
inline char32_t next_scalar(std::string_view s, size_t& pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  return next_scalar_multibyte(s, pos);
}

// The scalar value ending at byte `end` of `s`, moving `end` to its first byte. Requires end > 0.
char32_t prev_scalar(std::string_view s, size_t& end);

// The first scalar value of `s`, read as next_scalar reads it; nothing when `s` is empty.
std::optional<char32_t> first_scalar(std::string_view s);

// Appends the UTF-8 encoding of `c` (a surrogate or out-of-range value becomes U+FFFD).
void append_utf8(std::string& out, char32_t c);

// `bytes` as valid UTF-8: each maximal invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Number of scalar values in `s`.
size_t scalar_count(std::string_view s);

namespace unicode_detail {

enum : uint8_t { kWhiteSpace = 1, kAlphabetic = 2, kUppercase = 4, kNumeric = 8 };

// The properties below for ASCII, which the line builder and the stages after it ask about every
// character of a page: a table read inline costs a fraction of ICU's lookup. The Unicode
// properties of ASCII never change; a test holds the table to ICU's answers.
inline constexpr std::array<uint8_t, 128> kAsciiProperties = [] {
  std::array<uint8_t, 128> t{};
  for (char32_t c = 0x09; c <= 0x0D; ++c) t[c] |= kWhiteSpace;
  t[' '] |= kWhiteSpace;
  for (char32_t c = 'A'; c <= 'Z'; ++c) t[c] |= kAlphabetic | kUppercase;
  for (char32_t c = 'a'; c <= 'z'; ++c) t[c] |= kAlphabetic;
  for (char32_t c = '0'; c <= '9'; ++c) t[c] |= kNumeric;
  return t;
}();

bool white_space_beyond_ascii(char32_t c);
bool alphabetic_beyond_ascii(char32_t c);
bool uppercase_beyond_ascii(char32_t c);
bool numeric_beyond_ascii(char32_t c);

}  // namespace unicode_detail

// The White_Space property.
inline bool is_white_space(char32_t c) {
  if (c < 128) return unicode_detail::kAsciiProperties[c] & unicode_detail::kWhiteSpace;
  return unicode_detail::white_space_beyond_ascii(c);
}
// The Alphabetic property.
inline bool is_alphabetic(char32_t c) {
  if (c < 128) return unicode_detail::kAsciiProperties[c] & unicode_detail::kAlphabetic;
  return unicode_detail::alphabetic_beyond_ascii(c);
}
// The Uppercase property.
inline bool is_uppercase(char32_t c) {
  if (c < 128) return unicode_detail::kAsciiProperties[c] & unicode_detail::kUppercase;
  return unicode_detail::uppercase_beyond_ascii(c);
}
// General categories Nd, Nl and No.
inline bool is_numeric(char32_t c) {
  if (c < 128) return unicode_detail::kAsciiProperties[c] & unicode_detail::kNumeric;
  return unicode_detail::numeric_beyond_ascii(c);
}

// `s` with its full lowercase mapping applied (no language-specific rules).
std::string to_lower(std::string_view s);

// `s` in Normalization Form C: a letter followed by combining marks becomes the precomposed
// character where Unicode has one. Malformed UTF-8 reads as U+FFFD.
std::string nfc(std::string_view s);

// `s` in Normalization Form D: precomposed characters become the letter and its combining marks.
std::string nfd(std::string_view s);

// `s` without White_Space characters at either end, at its start, or at its end.
std::string_view trim_white_space(std::string_view s);
std::string_view trim_white_space_start(std::string_view s);
std::string_view trim_white_space_end(std::string_view s);

// The non-empty White_Space-separated tokens of `s`, as views into it.
std::vector<std::string_view> split_white_space(std::string_view s);

// The number of tokens split_white_space would return.
size_t count_words(std::string_view s);

// Whether count_words(s) > n, reading `s` only until it knows: a long paragraph asked whether
// it is short stops after its first few words.
bool more_words_than(std::string_view s, size_t n);

}  // namespace scrivane
