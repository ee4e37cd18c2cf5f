// The character view of bibliography text that the reference parsers share: a text decoded to
// characters with the byte offset of each, and the character classes entries are read with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace scrivane::refs {

// Years as references print them.
inline constexpr unsigned kMinYear = 1800;
inline constexpr unsigned kMaxYear = 2100;

// A text as characters, with the byte offset of every character and of the end.
struct Chars {
  std::u32string text;
  std::vector<size_t> offsets;

  size_t size() const { return text.size(); }
  // The bytes of characters [from, to) of `source`, the text that was decoded.
  std::string_view bytes(std::string_view source, size_t from, size_t to) const {
    return source.substr(offsets[from], offsets[to] - offsets[from]);
  }
};

Chars decode(std::string_view s);

// The character index of byte offset `byte` (the first character that starts at or after it).
size_t char_at_byte(const Chars& chars, size_t byte);

inline bool is_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
inline bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// The hyphen-minus and the hyphens and dashes U+2010 to U+2014.
inline bool is_hyphen_like(char32_t c) {
  return c == '-' || (c >= 0x2010 && c <= 0x2014);
}
bool is_alnum(char32_t c);

// The value of the four digits at t[j] when they form a year of references (1800 to 2100)
// standing apart from other digits; 0 otherwise.
unsigned year_at(std::u32string_view t, size_t j);

}  // namespace scrivane::refs
