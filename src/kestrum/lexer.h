// The byte-level PDF lexer. A Cursor reads objects from a borrowed byte slice (the file, or a
// decoded object or content stream) and never reads past it. It never fails: broken syntax
// yields no object (std::nullopt) or a shortened value, and the caller decides what is fatal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kestrum/object.h"

namespace kestrum {

// Arrays and dictionaries nested this deep yield no object: bounds the lexer's recursion on
// hostile input such as a file of opening brackets.
inline constexpr int kMaxDepth = 150;

// Array elements and dictionary entries one top-level read keeps, nested ones included; later
// ones are read and dropped. An element takes some 80 bytes against the two bytes of text it
// needs at the least ("0 "), so without this a few hundred bytes of doubly compressed object
// stream holding one long array claim gigabytes.
inline constexpr size_t kMaxObjectElements = size_t{1} << 20;

// A regular token longer than this that is not an object is skipped whole inside an array
// instead of byte by byte: retrying every suffix of a long garbage token would take time
// quadratic in its length.
inline constexpr size_t kMaxRetriedToken = 64;

// Character classes shared with the content-stream tokenizer; inline, as every byte of content
// is classed at least once.
namespace lexer_detail {
enum : uint8_t { kRegular = 0, kWhite = 1, kDelim = 2 };
inline constexpr std::array<uint8_t, 256> kClass = [] {
  std::array<uint8_t, 256> t{};
  for (uint8_t c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) t[c] = kWhite;
  for (char c : std::string_view("()<>[]{}/%")) t[static_cast<uint8_t>(c)] = kDelim;
  return t;
}();

// Powers of ten that are exact doubles.
inline constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Significant digits of a number whose mantissa is an exact double: divided by an exact power of
// ten it rounds as a full decimal conversion does.
inline constexpr size_t kShortDigits = 15;

// Sets `out` to Null.
[[gnu::noinline, gnu::cold]] void clear_value(Object& out);

// The common number of content, such as "-12.375", at `begin`: a sign, at most kShortDigits digits
// with or without a point, then the end or a byte that ends the token. Sets `out` to its value,
// which is what the general reader gives, and returns its length; 0, leaving `out`, for any other
// form. Inline, as content streams are mostly numbers.
inline size_t read_short_number(const uint8_t* begin, const uint8_t* end, Object& out) {
  const uint8_t* p = begin;
  if (p < end && (*p == '-' || *p == '+')) ++p;
  const uint8_t* const first = p;
  uint64_t mantissa = 0;
  unsigned d = 0;
  while (p < end && (d = *p - unsigned{'0'}) < 10) {
    mantissa = mantissa * 10 + d;
    ++p;
  }
  const uint8_t* point = nullptr;
  if (p < end && *p == '.') {
    point = p++;
    while (p < end && (d = *p - unsigned{'0'}) < 10) {
      mantissa = mantissa * 10 + d;
      ++p;
    }
  }
  const size_t count = static_cast<size_t>(p - first) - (point != nullptr ? 1 : 0);
  if (count == 0 || count > kShortDigits || (p < end && kClass[*p] == kRegular)) return 0;
  // Slots are mostly fresh, holding Null with nothing to destroy, and are built over in place;
  // the others are emptied first out of line, so that this path calls nothing.
  Object::Variant& v = out.variant();
  if (v.index() != 0) [[unlikely]]
    clear_value(out);
  const int64_t whole = static_cast<int64_t>(mantissa);  // below 10^15
  if (point != nullptr) {
    const double value = static_cast<double>(whole) / kPow10[p - point - 1];
    std::construct_at(&v, std::in_place_index<3>, *begin == '-' ? -value : value);
  } else {
    std::construct_at(&v, std::in_place_index<2>, *begin == '-' ? -whole : whole);
  }
  return static_cast<size_t>(p - begin);
}

}  // namespace lexer_detail

// 00 09 0A 0C 0D 20
inline bool is_whitespace(uint8_t c) {
  return lexer_detail::kClass[c] == lexer_detail::kWhite;
}
// ( ) < > [ ] { } / %
inline bool is_delimiter(uint8_t c) {
  return lexer_detail::kClass[c] == lexer_detail::kDelim;
}
// neither
inline bool is_regular(uint8_t c) {
  return lexer_detail::kClass[c] == lexer_detail::kRegular;
}

// Integer or Real for a numeric token, else no object; tolerates doubled signs ("--5" is -5.0)
// and lone signs or points ("-" is 0.0).
std::optional<Object> parse_number(std::span<const uint8_t> token);
inline std::optional<Object> parse_number(std::string_view token) {
  return parse_number(std::span(reinterpret_cast<const uint8_t*>(token.data()), token.size()));
}

// First occurrence of `needle` in `hay` at or after `from`, or npos.
size_t find_bytes(std::span<const uint8_t> hay, std::string_view needle, size_t from = 0);
// Last occurrence of `needle` lying entirely in `hay`, or npos.
size_t rfind_bytes(std::span<const uint8_t> hay, std::string_view needle);

inline std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> data, size_t pos = 0)
      : data_(data), pos_(pos < data.size() ? pos : data.size()) {}

  std::span<const uint8_t> data() const { return data_; }
  size_t pos() const { return pos_; }
  // Clamped to the end of the data.
  void set_pos(size_t pos) { pos_ = pos < data_.size() ? pos : data_.size(); }
  bool at_end() const { return pos_ >= data_.size(); }
  size_t remaining() const { return data_.size() - pos_; }
  // The byte at the cursor, or -1 at the end.
  int peek() const { return pos_ < data_.size() ? data_[pos_] : -1; }
  void advance(size_t n = 1) { set_pos(pos_ + (n < remaining() ? n : remaining())); }

  // Skips whitespace and comments (from % to the next CR or LF).
  void skip_ws() {
    // Most calls find a token already at the cursor, or a single space or line end before one.
    const size_t n = data_.size();
    if (pos_ < n && is_regular(data_[pos_])) return;
    if (pos_ + 1 < n && is_whitespace(data_[pos_]) && is_regular(data_[pos_ + 1])) {
      ++pos_;
      return;
    }
    skip_ws_run();
  }
  // Moves past `word` only if it is at the cursor and followed by whitespace, a delimiter or
  // the end; does not skip leading whitespace.
  bool eat_keyword(std::string_view word);
  // The run of regular bytes at the cursor, possibly empty; a view into the data.
  std::span<const uint8_t> read_regular() {
    const size_t start = pos_, n = data_.size();
    while (pos_ < n && is_regular(data_[pos_])) ++pos_;
    return data_.subspan(start, pos_ - start);
  }

  // Readers for what follows the opening "/", "(", "<" and "<<".
  std::string read_name();
  Bytes read_literal_string();
  Bytes read_hex_string();
  // The same into `out`, whose old bytes are dropped and whose room is reused.
  void read_hex_string_into(Bytes& out);
  Dict read_dict_body(int depth);

  // One object after whitespace and comments, or no object with the cursor where the
  // unreadable syntax starts (keywords such as obj, R, stream and operators are left there).
  // A read at depth 0 starts a new count against kMaxObjectElements.
  std::optional<Object> read_object_at(int depth = 0);
  // The same read at depth 0, into `out` (an operand slot reused by the content tokenizer);
  // false for no object, `out` then holding nothing of value.
  bool read_object_into(Object& out);
  // The same read for a cursor at a byte that starts a number (a digit, sign or point): what
  // read_object_into does there, without looking for the other kinds of object first.
  bool read_number_into(Object& out);
  // The same, except that an integer is not joined with a "g R" after it (the longer forms read
  // by the general reader still are): the content tokenizer joins two integers when it meets the
  // R, where looking ahead after every integer would read each following number twice.
  bool read_plain_number_into(Object& out) {
    const uint8_t* const at = data_.data() + pos_;
    if (const size_t n = lexer_detail::read_short_number(at, data_.data() + data_.size(), out)) {
      pos_ += n;
      return true;
    }
    return read_long_number_into(out);
  }
  // Makes the integer `out`, read just before the cursor, a reference when "g R" follows it.
  void read_reference_rest(Object& out);

  // Called just after the keyword `stream`; `length` is the /Length the caller found. Copies the
  // data into a new shared buffer and moves past `endstream` when it is there.
  Stream read_stream_data(Dict dict, std::optional<size_t> length);

 private:
  void skip_ws_run();
  // The readers fill `out` in place, so that nested values are never moved level by level.
  bool read_into(Object& out, int depth);
  void read_array_into(Object& out, int depth);
  bool read_token_into(Object& out);
  // read_number_into past the short forms.
  bool read_long_number_into(Object& out);

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  size_t elements_ = 0;  // kept by the current top-level read
};

}  // namespace kestrum
