#include "kestrum/utf8.h"

namespace kestrum {

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf16_to_utf8(std::span<const uint16_t> units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      append_utf8(out, unit);  // a lone surrogate becomes U+FFFD
    }
  }
  return out;
}

char32_t next_utf8(std::string_view text, size_t& pos) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = byte(pos);
  size_t length = lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xE  ? 3
                  : (lead >> 3) == 0x1E ? 4
                                        : 0;
  if (length == 0 || pos + length > text.size()) {
    ++pos;
    return 0xFFFD;
  }
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(pos + k) & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    c = c << 6 | (byte(pos + k) & 0x3F);
  }
  pos += length;
  return c;
}

namespace {

// A well-formed sequence led by a non-ASCII byte: its length, and the range its second byte must
// fall in, which rules out overlong forms, surrogates and code points past U+10FFFF. Length 0 for
// a byte that never leads a sequence.
struct Sequence {
  size_t length = 0;
  uint8_t lo = 0x80, hi = 0xBF;
};

Sequence sequence_led_by(uint8_t lead) {
  Sequence s;
  if (lead >= 0xC2 && lead <= 0xDF) {
    s.length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    s.length = 3;
    if (lead == 0xE0) s.lo = 0xA0;
    if (lead == 0xED) s.hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    s.length = 4;
    if (lead == 0xF0) s.lo = 0x90;
    if (lead == 0xF4) s.hi = 0x8F;
  }
  return s;
}

// Bytes of `seq`, starting at `i`, that form its valid prefix: `seq.length` when it is whole.
size_t valid_prefix(std::span<const uint8_t> bytes, size_t i, Sequence seq) {
  size_t k = 1;
  while (k < seq.length && i + k < bytes.size()) {
    uint8_t b = bytes[i + k];
    if (b < (k == 1 ? seq.lo : 0x80) || b > (k == 1 ? seq.hi : 0xBF)) break;
    ++k;
  }
  return k;
}

}  // namespace

bool is_valid_utf8(std::span<const uint8_t> bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    Sequence seq = sequence_led_by(bytes[i]);
    if (seq.length == 0 || valid_prefix(bytes, i, seq) != seq.length) return false;
    i += seq.length;
  }
  return true;
}

std::string utf8_lossy(std::span<const uint8_t> bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t c = bytes[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    Sequence seq = sequence_led_by(c);
    if (seq.length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // The maximal valid prefix of a broken sequence becomes a single replacement character.
    size_t k = valid_prefix(bytes, i, seq);
    if (k == seq.length) {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), k);
    } else {
      out += kReplacement;
    }
    i += k;
  }
  return out;
}

}  // namespace kestrum
