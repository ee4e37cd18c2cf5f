#include "scrivane/refs/chars.h"

#include <algorithm>

#include "scrivane/text/unicode.h"

namespace scrivane::refs {

Chars decode(std::string_view s) {
  // Sized for one character a byte and cut back after: a whole bibliography is decoded, and
  // writing in place costs less than growing two vectors a character at a time.
  Chars out;
  out.text.resize(s.size());
  out.offsets.resize(s.size() + 1);
  size_t n = 0;
  for (size_t pos = 0; pos < s.size(); ++n) {
    out.offsets[n] = pos;
    out.text[n] = next_scalar(s, pos);
  }
  out.offsets[n] = s.size();
  out.text.resize(n);
  out.offsets.resize(n + 1);
  return out;
}

size_t char_at_byte(const Chars& chars, size_t byte) {
  auto it = std::lower_bound(chars.offsets.begin(), chars.offsets.end(), byte);
  return static_cast<size_t>(it - chars.offsets.begin());
}

bool is_alnum(char32_t c) {
  return is_alphabetic(c) || is_digit(c);
}

unsigned year_at(std::u32string_view t, size_t j) {
  if (j + 4 > t.size()) return 0;
  unsigned value = 0;
  for (size_t k = j; k < j + 4; ++k) {
    if (!is_digit(t[k])) return 0;
    value = value * 10 + static_cast<unsigned>(t[k] - '0');
  }
  if (j > 0 && is_digit(t[j - 1])) return 0;
  if (j + 4 < t.size() && is_digit(t[j + 4])) return 0;
  return value >= kMinYear && value <= kMaxYear ? value : 0;
}

}  // namespace scrivane::refs
