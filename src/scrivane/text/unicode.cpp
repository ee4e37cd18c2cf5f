/*
 * Walks UTF-8 as Unicode scalar values and answers character questions about them, taking ASCII on
 * inline fast paths and handing other characters to ICU. Decoding steps forward (next_scalar,
 * whose multibyte half is here) or back (prev_scalar), reading each malformed byte as U+FFFD,
 * while utf8_lossy copies valid sequences and replaces each broken one. Lowercasing and the normal
 * forms convert through ICU strings only when a byte beyond ASCII is present; the normal forms
 * return the input unchanged when ICU reports failure. Trimming and tokenising build on
 * next_scalar, prev_scalar and is_white_space.
 */
#include "scrivane/text/unicode.h"

#include <algorithm>
#include <array>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace scrivane {

char32_t next_scalar_multibyte(std::string_view s, size_t& pos) {
  auto b0 = static_cast<unsigned char>(s[pos]);
  // The accepted ranges of the second byte keep out overlongs, surrogates and values past
  // U+10FFFF, so whatever decodes here is a scalar value.
  size_t len = 0;
  // Only the second byte is held to lo..hi: E0 9F BF would give U+07FF in three bytes and ED A0 80
  // would give U+D800, and both are refused.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t c = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    // Lead bytes C0, C1, F5 to FF and lone continuation bytes fall to the last branch. For C3 A9,
    // c starts at 3 and becomes (3 << 6) | 0x29 = U+00E9.
    len = 2, c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // A sequence cut short by the end of `s` consumes only its lead byte, so each byte after it is
  // read again on its own, a continuation byte as U+FFFD.
  if (s.size() - pos < len) {
    ++pos;
    return 0xFFFD;
  }
  for (size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[pos + k]);
    // Only the lead byte is consumed, so the offending byte starts the next read.
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  pos += len;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  // Every value is thus encodable, and the output is valid UTF-8 for any input.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Unlike next_scalar, a valid prefix cut short becomes one U+FFFD: E2 82 followed by 'A' gives
// U+FFFD then 'A', since good stops at 2.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0));
      ++i;
      continue;
    }
    // The accepted ranges of the second byte keep out overlongs and surrogates.
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF)
      len = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    }
    size_t good = 1;
    while (len > 0 && good < len && i + good < bytes.size()) {
      auto b = static_cast<unsigned char>(bytes[i + good]);
      // The second byte is held to the lead's range, later bytes only to the 10xxxxxx form.
      if (good == 1 ? (b < lo || b > hi) : (b >> 6) != 2) break;
      ++good;
    }
    // A byte that is no lead byte has len 0 and is replaced on its own, with good at 1.
    if (len > 0 && good == len) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += good;
    }
  }
  return out;
}

// For "é" (C3 A9) with end 2, start backs to 0 and decoding from 0 reaches 2, so end becomes 0 and
// U+00E9 is returned.
char32_t prev_scalar(std::string_view s, size_t& end) {
  // Step back over at most three continuation bytes to a lead byte that decodes up to `end`;
  // anything else is a stray byte read on its own.
  size_t start = end - 1;
  for (size_t back = 1; back <= 3 && start > 0; ++back) {
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
    --start;
  }
  size_t pos = start;
  char32_t c = next_scalar(s, pos);
  if (pos == end) {
    end = start;
    return c;
  }
  // The backed-up start did not decode to exactly `end`, so the last byte is read alone; a stray
  // continuation byte gives U+FFFD.
  --end;
  pos = end;
  return next_scalar(s, pos);
}

std::optional<char32_t> first_scalar(std::string_view s) {
  if (s.empty()) return std::nullopt;
  size_t pos = 0;
  return next_scalar(s, pos);
}

size_t scalar_count(std::string_view s) {
  size_t n = 0;
  // next_scalar advances at least one byte per call, so the loop ends, and a malformed byte counts
  // as one scalar.
  for (size_t pos = 0; pos < s.size(); ++n) next_scalar(s, pos);
  return n;
}

namespace {

bool icu_numeric(char32_t c) {
  int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

namespace unicode_detail {

// Reached from the header's property tests only for characters from U+0080 on; ASCII is answered
// there from kAsciiProperties.
bool white_space_beyond_ascii(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}
bool alphabetic_beyond_ascii(char32_t c) {
  return u_isUAlphabetic(static_cast<UChar32>(c));
}
bool uppercase_beyond_ascii(char32_t c) {
  return u_isUUppercase(static_cast<UChar32>(c));
}
bool numeric_beyond_ascii(char32_t c) {
  return icu_numeric(c);
}

}  // namespace unicode_detail

namespace {

bool all_ascii(std::string_view s) {
  return std::ranges::all_of(s, [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

}  // namespace

// The ASCII path adds 32 to A to Z only. The ICU path may change the byte length: U+0130 (2 bytes)
// maps to i with U+0307 (3 bytes).
std::string to_lower(std::string_view s) {
  std::string out;
  if (all_ascii(s)) {
    out.reserve(s.size());
    for (char ch : s) out.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch);
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), s.size()));
  u.toLower(icu::Locale::getRoot());
  u.toUTF8String(out);
  return out;
}

namespace {

// `status` comes from fetching the normalizer; a failure there, a null normalizer or a failure
// while normalising returns `s` unchanged.
std::string normalized(const icu::Normalizer2* normalizer, UErrorCode status, std::string_view s) {
  if (U_FAILURE(status) || normalizer == nullptr) return std::string(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), s.size()));
  icu::UnicodeString normal = normalizer->normalize(u, status);
  if (U_FAILURE(status)) return std::string(s);
  std::string out;
  normal.toUTF8String(out);
  return out;
}

}  // namespace

std::string nfc(std::string_view s) {
  // ASCII is in every normal form, and is told without building strings.
  if (all_ascii(s)) return std::string(s);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  return normalized(normalizer, status, s);
}

std::string nfd(std::string_view s) {
  if (all_ascii(s)) return std::string(s);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
  // One character without a decomposition is its own: formulas ask this of most of their
  // symbols. (U+FFFD may stand for malformed bytes, which the conversion replaces.)
  size_t end = 0;
  // `s` is not empty here, since the empty string is all ASCII, so next_scalar's precondition
  // holds.
  const char32_t c = next_scalar(s, end);
  icu::UnicodeString decomposition;
  // A lone U+03B1 has no decomposition and is returned as it is; a lone U+00E9 has one and is
  // normalised.
  if (U_SUCCESS(status) && normalizer != nullptr && end == s.size() && c != 0xFFFD &&
      !normalizer->getDecomposition(static_cast<UChar32>(c), decomposition))
    return std::string(s);
  return normalized(normalizer, status, s);
}

std::string_view trim_white_space_start(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    // ASCII, most of what is trimmed and what stops the trimming, is read without decoding.
    if (const auto b = static_cast<unsigned char>(s[begin]); b < 0x80) {
      if (!(unicode_detail::kAsciiProperties[b] & unicode_detail::kWhiteSpace)) break;
      ++begin;
      continue;
    }
    size_t next = begin;
    // A malformed byte reads as U+FFFD, which is not White_Space, so it stops the trimming.
    if (!is_white_space(next_scalar(s, next))) break;
    begin = next;
  }
  return s.substr(begin);
}

std::string_view trim_white_space_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    if (const auto b = static_cast<unsigned char>(s[end - 1]); b < 0x80) {
      if (!(unicode_detail::kAsciiProperties[b] & unicode_detail::kWhiteSpace)) break;
      --end;
      continue;
    }
    size_t prev = end;
    // A trailing U+00A0 (C2 A0) is White_Space: prev_scalar moves `end` back two bytes at once.
    if (!is_white_space(prev_scalar(s, prev))) break;
    end = prev;
  }
  return s.substr(0, end);
}

std::string_view trim_white_space(std::string_view s) {
  return trim_white_space_end(trim_white_space_start(s));
}

namespace {

// Calls `f` with each non-empty token of `s` between White_Space characters.
template <typename F>
void for_each_token(std::string_view s, F&& f) {
  size_t pos = 0;
  size_t start = 0;
  while (pos < s.size()) {
    // `start` opens the current token. Runs of white space leave here == start and give no empty
    // token, so "a  b" yields "a" and "b".
    size_t here = pos;
    if (is_white_space(next_scalar(s, pos))) {
      if (here > start) f(s.substr(start, here - start));
      start = pos;
    }
  }
  if (s.size() > start) f(s.substr(start));
}

}  // namespace

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> out;
  for_each_token(s, [&](std::string_view token) { out.push_back(token); });
  return out;
}

size_t count_words(std::string_view s) {
  size_t n = 0;
  for_each_token(s, [&](std::string_view) { ++n; });
  return n;
}

bool more_words_than(std::string_view s, size_t n) {
  size_t words = 0;
  bool in_word = false;
  for (size_t pos = 0; pos < s.size();) {
    bool space = is_white_space(next_scalar(s, pos));
    // A word is counted where a non-space follows a space or the start. For "one two three" with n
    // 1, the count reaches 2 at "two" and "three" is never read.
    if (!space && !in_word && ++words > n) return true;
    in_word = !space;
  }
  return false;
}

}  // namespace scrivane
