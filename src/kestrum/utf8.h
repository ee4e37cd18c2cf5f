// UTF-8 for the whole reader: text it hands on is always well-formed UTF-8 of scalar values.
// Pure functions over bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrum {

// Appends `c`; values past U+10FFFF and surrogates are written as U+FFFD.
void append_utf8(std::string& out, char32_t c);
// UTF-16 code units as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::span<const uint16_t> units);
// The scalar value at `pos` of valid UTF-8, advancing `pos`; U+FFFD for a broken sequence,
// advancing by one byte. Requires pos < text.size().
char32_t next_utf8(std::string_view text, size_t& pos);

// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool is_valid_utf8(std::span<const uint8_t> bytes);
inline bool is_valid_utf8(std::string_view text) {
  return is_valid_utf8(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}
// UTF-8 decoding in which every invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::span<const uint8_t> bytes);

}  // namespace kestrum
