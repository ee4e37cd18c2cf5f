#include "kestrum/lexer.h"

#include <locale.h>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "kestrum/utf8.h"

namespace kestrum {

namespace {

using lexer_detail::kClass;
using lexer_detail::kDelim;
using lexer_detail::kRegular;
using lexer_detail::kWhite;

constexpr std::array<int8_t, 256> kHexValues = [] {
  std::array<int8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
           : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
           : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
                                  : int8_t{-1};
  }
  return t;
}();

int hex_value(uint8_t c) {
  return kHexValues[c];
}

bool is_digit(uint8_t c) {
  return c >= '0' && c <= '9';
}

std::string_view as_chars(std::span<const uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// A conventional decimal-to-double conversion of the whole text; nullopt when the text is not
// a decimal literal or its value is not finite.
std::optional<double> parse_decimal_real(std::string_view s) {
  std::string_view body = s;
  // from_chars rejects a leading plus that decimal literals allow; "+-5" stays invalid.
  if (body.size() > 1 && body[0] == '+' && body[1] != '+' && body[1] != '-') body.remove_prefix(1);
  double v = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (ptr != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Overflow and underflow both land here; strtod in the C locale tells them apart.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    std::string text(body);
    v = strtod_l(text.c_str(), nullptr, c_locale);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

namespace {

// Sets `out` to its alternative I. Readers mostly fill fresh slots, which hold Null and have
// nothing to destroy: those are built over in place, where emplace would first dispatch on the
// old alternative to destroy it.
template <size_t I, class... Args>
void set_value(Object& out, Args&&... args) {
  Object::Variant& v = out.variant();
  if (v.index() == 0) {
    std::construct_at(&v, std::in_place_index<I>, std::forward<Args>(args)...);
  } else {
    v.template emplace<I>(std::forward<Args>(args)...);
  }
}

using lexer_detail::kPow10;
using lexer_detail::kShortDigits;

// Content streams are mostly integers and coordinates such as "-12.375", read here in one pass
// over the run of regular bytes that starts `data`, as they are scanned: the length of the run
// when it is such a number, else 0 (the full readers then take it). With at most 15 significant
// digits and 22 decimals, the mantissa and the power of ten are exact doubles, so one division
// rounds the value exactly as a full decimal conversion does, at a fraction of its cost.
size_t parse_short_number(std::span<const uint8_t> data, Object& out) {
  constexpr size_t kMaxDigits = kShortDigits;
  const size_t n = data.size();
  size_t i = 0;
  bool negative = false;
  if (n > 0 && (data[0] == '+' || data[0] == '-')) {
    negative = data[0] == '-';
    i = 1;
  }
  // The digits before and after an optional point, then the byte that ends the number, which
  // must not continue the token.
  uint64_t mantissa = 0;  // wraps past 19 digits, but those are rejected below
  const size_t first_digit = i;
  unsigned d = 0;
  while (i < n && (d = data[i] - unsigned{'0'}) < 10) {
    mantissa = mantissa * 10 + d;
    ++i;
  }
  size_t point = n, count = i - first_digit;
  if (i < n && data[i] == '.') {
    point = i++;
    const size_t first_decimal = i;
    while (i < n && (d = data[i] - unsigned{'0'}) < 10) {
      mantissa = mantissa * 10 + d;
      ++i;
    }
    count += i - first_decimal;
  }
  if (i < n && kClass[data[i]] == kRegular) return 0;
  if (count == 0) return 0;
  if (count > kMaxDigits) {
    // Leading zeros carry no precision: count from the first other digit.
    size_t significant = 0;
    for (size_t k = first_digit; k < i; ++k) {
      if (k == point) continue;
      if (significant > 0 || data[k] != '0') ++significant;
    }
    if (significant > kMaxDigits) return 0;
  }
  if (point == n) {
    const int64_t v = static_cast<int64_t>(mantissa);
    set_value<2>(out, negative ? -v : v);
    return i;
  }
  const size_t decimals = i - point - 1;
  if (decimals >= std::size(kPow10)) return 0;
  const double v = static_cast<double>(mantissa) / kPow10[decimals];
  set_value<3>(out, negative ? -v : v);
  return i;
}

// parse_number into `out`; false for no object.
bool parse_number_into(std::span<const uint8_t> token, Object& out) {
  if (!token.empty() && parse_short_number(token, out) == token.size()) return true;
  // Integers of up to 19 digits that fit in 64 bits.
  const size_t n = token.size();
  size_t i = 0;
  bool negative = false;
  if (n > 0 && (token[0] == '+' || token[0] == '-')) {
    negative = token[0] == '-';
    i = 1;
  }
  if (i < n) {
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t v = 0;
    size_t j = i;
    for (; j < n && is_digit(token[j]); ++j) {
      uint64_t d = token[j] - '0';
      if (v > (limit - d) / 10) break;  // overflow: a Real further down
      v = v * 10 + d;
    }
    if (j == n) {
      out.variant().emplace<2>(negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v));
      return true;
    }
  }
  // Every accepted form is ASCII, so a byte above 0x7F (valid UTF-8 or not) rules the token out.
  for (uint8_t c : token) {
    if (c >= 0x80) return false;
  }
  std::string_view s = as_chars(token);
  if (auto r = parse_decimal_real(s)) {
    out.variant().emplace<3>(*r);
    return true;
  }

  // Lenient pass for writers that emit doubled signs or bare signs and points.
  std::string cleaned;
  cleaned.reserve(s.size());
  bool seen_digit_or_point = false;
  for (size_t k = 0; k < s.size(); ++k) {
    char c = s[k];
    if (c == '+' || c == '-') {
      if (k == 0) {
        cleaned += c;
      } else if (seen_digit_or_point) {
        return false;
      }
    } else if (is_digit(static_cast<uint8_t>(c)) || c == '.') {
      cleaned += c;
      seen_digit_or_point = true;
    } else {
      return false;
    }
  }
  if (cleaned.empty() || cleaned == "+" || cleaned == "-" || cleaned == "." || cleaned == "+." ||
      cleaned == "-.") {
    out.variant().emplace<3>(0.0);
    return true;
  }
  if (auto r = parse_decimal_real(cleaned)) {
    out.variant().emplace<3>(*r);
    return true;
  }
  return false;
}

}  // namespace

std::optional<Object> parse_number(std::span<const uint8_t> token) {
  Object out;
  if (!parse_number_into(token, out)) return std::nullopt;
  return out;
}

size_t find_bytes(std::span<const uint8_t> hay, std::string_view needle, size_t from) {
  if (from > hay.size() || needle.size() > hay.size() - from) return std::string_view::npos;
  if (needle.empty()) return from;
  const void* hit = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  if (hit == nullptr) return std::string_view::npos;
  return static_cast<size_t>(static_cast<const uint8_t*>(hit) - hay.data());
}

size_t rfind_bytes(std::span<const uint8_t> hay, std::string_view needle) {
  return as_chars(hay).rfind(needle);
}

void Cursor::skip_ws_run() {
  const size_t n = data_.size();
  while (pos_ < n) {
    uint8_t c = data_[pos_];
    if (kClass[c] == kWhite) {
      ++pos_;
    } else if (c == '%') {
      ++pos_;
      while (pos_ < n && data_[pos_] != '\r' && data_[pos_] != '\n') ++pos_;
    } else {
      break;
    }
  }
}

bool Cursor::eat_keyword(std::string_view word) {
  if (remaining() < word.size()) return false;
  if (std::memcmp(data_.data() + pos_, word.data(), word.size()) != 0) return false;
  size_t after = pos_ + word.size();
  if (after < data_.size() && kClass[data_[after]] == kRegular) return false;
  pos_ = after;
  return true;
}

std::string Cursor::read_name() {
  std::span<const uint8_t> run = read_regular();
  bool plain = true;
  for (uint8_t c : run) {
    if (c == '#' || c >= 0x80) {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(as_chars(run));
  Bytes raw;
  raw.reserve(run.size());
  for (size_t i = 0; i < run.size(); ++i) {
    if (run[i] == '#' && i + 2 < run.size()) {
      int h = hex_value(run[i + 1]), l = hex_value(run[i + 2]);
      if (h >= 0 && l >= 0) {
        raw.push_back(static_cast<uint8_t>(h << 4 | l));
        i += 2;
        continue;
      }
    }
    raw.push_back(run[i]);
  }
  return utf8_lossy(raw);
}

Bytes Cursor::read_literal_string() {
  Bytes out;
  int depth = 1;
  const size_t n = data_.size();
  while (pos_ < n) {
    // Copy the run of ordinary bytes in one go.
    size_t run = pos_;
    while (run < n && data_[run] != '\\' && data_[run] != '(' && data_[run] != ')') ++run;
    out.insert(out.end(), data_.begin() + pos_, data_.begin() + run);
    pos_ = run;
    if (pos_ >= n) break;
    uint8_t c = data_[pos_++];
    if (c == '(') {
      ++depth;
      out.push_back(c);
    } else if (c == ')') {
      if (depth == 1) return out;
      --depth;
      out.push_back(c);
    } else {  // backslash
      if (pos_ >= n) break;
      uint8_t e = data_[pos_++];
      switch (e) {
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case '\n':
          break;
        case '\r':
          if (pos_ < n && data_[pos_] == '\n') ++pos_;
          break;
        default:
          if (e >= '0' && e <= '7') {
            unsigned v = e - '0';
            for (int k = 0; k < 2 && pos_ < n && data_[pos_] >= '0' && data_[pos_] <= '7'; ++k) {
              v = v * 8 + (data_[pos_++] - '0');
            }
            out.push_back(static_cast<uint8_t>(v & 0xFF));
          } else {
            out.push_back(e);  // \( \) \\ and unknown escapes alike give the byte itself
          }
      }
    }
  }
  return out;
}

Bytes Cursor::read_hex_string() {
  Bytes out;
  read_hex_string_into(out);
  return out;
}

void Cursor::read_hex_string_into(Bytes& out) {
  out.clear();
  int high = -1;
  const size_t n = data_.size();
  // Shown text comes mostly as short hex strings: one allocation of the right size each.
  const void* close = pos_ < n ? std::memchr(data_.data() + pos_, '>', n - pos_) : nullptr;
  const size_t digits =
      close ? static_cast<const uint8_t*>(close) - (data_.data() + pos_) : n - pos_;
  out.reserve(digits / 2 + 1);
  // Digits mostly come in unbroken pairs: a byte for each, until something else comes.
  while (pos_ + 1 < n) {
    const int h = hex_value(data_[pos_]), l = hex_value(data_[pos_ + 1]);
    if (h < 0 || l < 0) break;
    out.push_back(static_cast<uint8_t>(h << 4 | l));
    pos_ += 2;
  }
  while (pos_ < n) {
    uint8_t c = data_[pos_++];
    if (c == '>') break;
    int v = hex_value(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) out.push_back(static_cast<uint8_t>(high << 4));
}

Dict Cursor::read_dict_body(int depth) {
  Dict dict;
  while (true) {
    skip_ws();
    if (at_end()) break;
    uint8_t c = data_[pos_];
    if (c == '/') {
      ++pos_;
      std::string key = read_name();
      // A key whose value cannot be read is dropped, and so is every entry past the cap.
      Object value;
      if (read_into(value, depth + 1) && elements_ < kMaxObjectElements) {
        dict.insert(std::move(key), std::move(value));
        ++elements_;
      }
    } else if (c == '>') {
      ++pos_;
      if (peek() == '>') ++pos_;
      break;
    } else {
      ++pos_;  // stray byte between entries
    }
  }
  return dict;
}

void Cursor::read_array_into(Object& out, int depth) {
  Array& items = out.variant().emplace<6>();
  while (true) {
    skip_ws();
    if (at_end()) break;
    if (data_[pos_] == ']') {
      ++pos_;
      break;
    }
    if (elements_ >= kMaxObjectElements) {
      // Past the cap elements are still read, so that the array ends where it should, but
      // kept nowhere: nested arrays and dictionaries among them stay empty.
      Object dropped;
      if (read_into(dropped, depth + 1)) continue;
    } else {
      if (items.empty()) items.reserve(4);
      if (read_into(items.emplace_back(), depth + 1)) {
        ++elements_;
        continue;
      }
      items.pop_back();
    }
    if (at_end()) break;
    // Skip the unreadable byte and try again; a long unreadable token goes in one step.
    size_t run = 0;
    while (run <= kMaxRetriedToken && pos_ + run < data_.size() &&
           kClass[data_[pos_ + run]] == kRegular) {
      ++run;
    }
    if (run > kMaxRetriedToken) {
      read_regular();
    } else {
      ++pos_;
    }
  }
}

bool Cursor::read_token_into(Object& out) {
  size_t start = pos_;
  if (size_t length = parse_short_number(data_.subspan(pos_), out)) {
    pos_ += length;
  } else {
    std::span<const uint8_t> token = read_regular();
    std::string_view text = as_chars(token);
    if (text == "null") {
      out.variant().emplace<0>();
      return true;
    }
    if (text == "true" || text == "false") {
      out.variant().emplace<1>(text == "true");
      return true;
    }
    if (!parse_number_into(token, out)) {
      pos_ = start;
      return false;
    }
  }
  if (out.is_integer()) read_reference_rest(out);
  return true;
}

void Cursor::read_reference_rest(Object& out) {
  const int64_t n = *out.as_integer();
  if (n < 0 || n > int64_t{std::numeric_limits<uint32_t>::max()}) return;
  // Mostly another number follows, then no R: a glance over plain whitespace tells, and only a
  // comment or an R sends the read through the full look below.
  const size_t size = data_.size();
  size_t at = pos_;
  while (at < size && kClass[data_[at]] == kWhite) ++at;
  if (at >= size) return;
  if (data_[at] != '%') {
    if (!is_digit(data_[at]) && data_[at] != '+' && data_[at] != '-') return;
    while (at < size && kClass[data_[at]] == kRegular) ++at;
    while (at < size && kClass[data_[at]] == kWhite) ++at;
    if (at >= size) return;
    const bool lone_r = data_[at] == 'R' && (at + 1 == size || kClass[data_[at + 1]] != kRegular);
    if (data_[at] != '%' && !lone_r) return;
  }

  // "n g R" is a reference; anything else leaves the cursor right after n.
  size_t after = pos_;
  skip_ws();
  int c = peek();
  if (c >= 0 && (is_digit(static_cast<uint8_t>(c)) || c == '+' || c == '-')) {
    // The R is looked for before the generation is read.
    const std::span<const uint8_t> token = read_regular();
    skip_ws();
    Object gen;
    if (eat_keyword("R") && parse_number_into(token, gen) && gen.is_integer()) {
      const int64_t g = *gen.as_integer();
      if (g >= 0 && g <= 65535) {
        out.variant().emplace<9>(Ref{static_cast<uint32_t>(n), static_cast<uint16_t>(g)});
        return;
      }
    }
  }
  pos_ = after;
}

void lexer_detail::clear_value(Object& out) {
  out.variant().emplace<0>();
}

bool Cursor::read_number_into(Object& out) {
  const uint8_t* const at = data_.data() + pos_;
  if (const size_t n = lexer_detail::read_short_number(at, data_.data() + data_.size(), out)) {
    pos_ += n;
    if (out.is_integer()) read_reference_rest(out);
    return true;
  }
  return read_long_number_into(out);
}

bool Cursor::read_long_number_into(Object& out) {
  elements_ = 0;
  return read_token_into(out);
}

std::optional<Object> Cursor::read_object_at(int depth) {
  if (depth == 0) elements_ = 0;
  Object out;
  if (!read_into(out, depth)) return std::nullopt;
  return out;
}

bool Cursor::read_object_into(Object& out) {
  elements_ = 0;
  return read_into(out, 0);
}

bool Cursor::read_into(Object& out, int depth) {
  if (depth >= kMaxDepth) return false;
  while (true) {
    skip_ws();
    if (at_end()) return false;
    switch (data_[pos_]) {
      case '(':
        ++pos_;
        set_value<4>(out, read_literal_string());
        return true;
      case '/':
        ++pos_;
        set_value<5>(out, read_name());
        return true;
      case '<':
        if (pos_ + 1 < data_.size() && data_[pos_ + 1] == '<') {
          pos_ += 2;
          out.variant().emplace<7>(read_dict_body(depth));
          return true;
        }
        ++pos_;
        set_value<4>(out, read_hex_string());
        return true;
      case '[':
        ++pos_;
        read_array_into(out, depth);
        return true;
      case ')':
      case '>':
      case ']':
      case '}':
        return false;
      case '{':
        ++pos_;  // PostScript braces carry nothing for the reader
        continue;
      default:
        return read_token_into(out);
    }
  }
}

Stream Cursor::read_stream_data(Dict dict, std::optional<size_t> length) {
  const size_t n = data_.size();
  if (pos_ < n && data_[pos_] == '\r') {
    ++pos_;
    if (pos_ < n && data_[pos_] == '\n') ++pos_;
  } else if (pos_ < n && data_[pos_] == '\n') {
    ++pos_;
  }
  const size_t start = pos_;
  size_t end = n;
  bool found = false;
  if (length && *length <= n - start) {
    Cursor probe(data_, start + *length);
    probe.skip_ws();
    if (probe.eat_keyword("endstream")) {
      end = start + *length;
      pos_ = probe.pos();
      found = true;
    }
  }
  if (!found) {
    // The length is missing or wrong: the data runs up to the first endstream.
    size_t hit = n - start < 9 ? std::string_view::npos : find_bytes(data_, "endstream", start);
    if (hit == std::string_view::npos) {
      end = n;
      pos_ = n;
    } else {
      end = hit;
      if (end > start && data_[end - 1] == '\n') --end;
      if (end > start && data_[end - 1] == '\r') --end;
      pos_ = hit;
      skip_ws();
      eat_keyword("endstream");
    }
  }
  Stream stream;
  stream.dict = std::move(dict);
  stream.data = std::make_shared<const Bytes>(data_.begin() + start, data_.begin() + end);
  return stream;
}

}  // namespace kestrum
