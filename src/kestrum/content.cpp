#include "kestrum/content.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "kestrum/checked.h"
#include "kestrum/utf8.h"

namespace kestrum {

namespace {

// Inline-image keys may be abbreviated; they are stored under the names image XObjects use.
std::string expand_image_key(std::string key) {
  struct Abbreviation {
    std::string_view written, stored;
  };
  static constexpr Abbreviation kKeys[] = {
      {"W", "Width"},        {"H", "Height"},      {"D", "Decode"},
      {"F", "Filter"},       {"I", "Interpolate"}, {"CS", "ColorSpace"},
      {"DP", "DecodeParms"}, {"IM", "ImageMask"},  {"BPC", "BitsPerComponent"},
  };
  for (const Abbreviation& a : kKeys) {
    if (key == a.written) return std::string(a.stored);
  }
  return key;
}

void assign_operator(std::string& out, std::span<const uint8_t> token) {
  for (uint8_t c : token) {
    if (c >= 0x80) {
      out = utf8_lossy(token);
      return;
    }
  }
  out.assign(reinterpret_cast<const char*>(token.data()), token.size());
}

// What the first byte of a token makes it: a number (a digit, sign or point), a keyword (any
// other regular byte: an operator, or true, false or null, which the lexer would read as no
// object after failing to parse them as a number), or another object or a stray delimiter.
enum : uint8_t { kOtherStart = 0, kNumberStart = 1, kKeywordStart = 2 };
constexpr std::array<uint8_t, 256> kTokenStart = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (lexer_detail::kClass[c] == lexer_detail::kRegular) t[c] = kKeywordStart;
  }
  for (char c : std::string_view("0123456789+-.")) t[static_cast<uint8_t>(c)] = kNumberStart;
  return t;
}();

std::optional<Object> keyword_operand(std::span<const uint8_t> token) {
  std::string_view word(reinterpret_cast<const char*>(token.data()), token.size());
  if (word == "true") return Object::boolean(true);
  if (word == "false") return Object::boolean(false);
  if (word == "null") return Object();
  return std::nullopt;
}

// The end of inline-image data found by its EI marker: the first "EI" preceded by whitespace (or
// at the data start) and followed by whitespace, a delimiter or the end. Returns the end of the
// data and the position of the marker; both are the content size when there is none.
std::pair<size_t, size_t> find_end_marker(std::span<const uint8_t> data, size_t start) {
  for (size_t at = find_bytes(data, "EI", start); at != std::string_view::npos;
       at = find_bytes(data, "EI", at + 2)) {
    bool before = at == start || is_whitespace(data[at - 1]);
    bool after = at + 2 == data.size() || !is_regular(data[at + 2]);
    if (before && after) return {at == start ? at : at - 1, at};
  }
  return {data.size(), data.size()};
}

// Joins the last two operands into the reference the lexer reads for "n g R" elsewhere when they
// are integers in a reference's range; false, leaving them, otherwise.
bool join_reference(std::vector<Object>& operands) {
  const std::optional<int64_t> n = operands[operands.size() - 2].as_integer();
  const std::optional<int64_t> g = operands.back().as_integer();
  if (!n || !g || *n < 0 || *n > int64_t{std::numeric_limits<uint32_t>::max()} || *g < 0 ||
      *g > 65535) {
    return false;
  }
  operands.pop_back();
  operands.back().variant().emplace<9>(Ref{static_cast<uint32_t>(*n), static_cast<uint16_t>(*g)});
  return true;
}

// The operands dropped with the variant's reset inlined: most are numbers, which own nothing,
// and each would otherwise cost a call that works out as much.
[[gnu::flatten]] void drop_operands(std::vector<Object>& operands) {
  operands.clear();
}

}  // namespace

std::optional<Operation> ContentParser::next() {
  Operation op;
  if (!next(op)) return std::nullopt;
  return op;
}

bool ContentParser::next(Operation& out) {
  if (strings_) {
    for (Object& operand : out.operands) {
      Bytes* bytes = operand.as_string();
      if (bytes != nullptr && bytes->capacity() > spare_.capacity()) spare_.swap(*bytes);
    }
    strings_ = false;
  }
  drop_operands(out.operands);
  out.inline_data.reset();
  // Integers are read without looking ahead for the "g R" of a reference: an R operator joins
  // the last two operands when they are integers read in a row, with nothing skipped or dropped
  // between them and the R since the operand before `joined_from`.
  size_t joined_from = 0;
  while (true) {
    cursor_.skip_ws();
    if (cursor_.at_end()) {
      out.operands.clear();  // operands without an operator do nothing
      return false;
    }
    const size_t start = cursor_.pos();
    const uint8_t c = cursor_.data()[start];
    const uint8_t kind = kTokenStart[c];
    std::span<const uint8_t> token;
    if (kind == kKeywordStart) {
      // Most tokens here are operators: only true, false and null among them are operands, so
      // the number parser is not tried on them.
      token = cursor_.read_regular();
      if (std::optional<Object> keyword = keyword_operand(token)) {
        if (out.operands.size() < kMaxOperands) {
          out.operands.push_back(std::move(*keyword));
        } else {
          joined_from = kMaxOperands;
        }
        continue;
      }
      if (token.size() == 1 && token[0] == 'R' && joined_from + 2 <= out.operands.size() &&
          join_reference(out.operands)) {
        joined_from = out.operands.size();
        continue;
      }
    } else {
      // Read straight into the operand list: no object is built and moved per operand. Most
      // operands are numbers, read without trying the other kinds first.
      if (out.operands.size() < kMaxOperands) {
        Object& slot = out.operands.emplace_back();
        if (kind == kNumberStart) {
          if (cursor_.read_plain_number_into(slot)) continue;
        } else if (c == '<' && cursor_.remaining() > 1 && cursor_.data()[start + 1] != '<') {
          cursor_.advance();
          strings_ = true;
          Bytes& bytes = slot.variant().emplace<4>(std::move(spare_));
          cursor_.read_hex_string_into(bytes);
          continue;
        } else if (cursor_.read_object_into(slot)) {
          // Not a number, or one after a brace, which parts it from the number before.
          joined_from = out.operands.size();
          strings_ = true;
          continue;
        }
        out.operands.pop_back();
      } else {
        // Past the bound the generation after a last integer would be dropped, not kept for the
        // R to join: that integer looks ahead for the rest of a reference here instead.
        Object& last = out.operands.back();
        if (joined_from < kMaxOperands && last.is_integer()) {
          joined_from = kMaxOperands;
          cursor_.read_reference_rest(last);
          if (last.is_ref()) continue;
        }
        joined_from = kMaxOperands;
        Object dropped;
        if (cursor_.read_object_into(dropped)) continue;
      }
      joined_from = out.operands.size();
      cursor_.set_pos(start);
      token = cursor_.read_regular();
      if (token.empty()) {
        cursor_.advance();  // a stray ) > ] } or a brace
        continue;
      }
    }
    assign_operator(out.op, token);
    if (token.size() == 2 && token[0] == 'B' && token[1] == 'I') read_inline_image(out);
    return true;
  }
}

void ContentParser::read_inline_image(Operation& out) {
  out.operands.clear();
  Dict params;
  bool has_data = false;
  while (true) {
    cursor_.skip_ws();
    if (cursor_.at_end()) break;
    if (cursor_.peek() == '/') {
      cursor_.advance();
      std::string key = expand_image_key(cursor_.read_name());
      std::optional<Object> value = cursor_.read_object_at(0);
      params.insert(std::move(key), value ? std::move(*value) : Object());
    } else if (cursor_.eat_keyword("ID")) {
      has_data = true;
      break;
    } else {
      cursor_.advance();
    }
  }

  Bytes data;
  if (has_data) {
    const std::span<const uint8_t> content = cursor_.data();
    if (!cursor_.at_end() && is_whitespace(static_cast<uint8_t>(cursor_.peek()))) {
      cursor_.advance();
    }
    const size_t start = cursor_.pos();
    std::optional<size_t> end;
    // A stated length is trusted when the end marker follows it; binary data may well contain
    // " EI " by chance.
    const Object* length = params.get("Length");
    if (length == nullptr) length = params.get("L");
    if (std::optional<int64_t> n = length ? length->as_int() : std::nullopt) {
      size_t count = *n < 1 ? 0 : static_cast<size_t>(*n);
      size_t stop = std::min(saturating_add(start, count), content.size());
      Cursor probe(content, stop);
      probe.skip_ws();
      if (probe.eat_keyword("EI")) {
        end = stop;
        cursor_.set_pos(stop);
      }
    }
    if (!end) {
      auto [data_end, marker] = find_end_marker(content, start);
      end = data_end;
      cursor_.set_pos(marker);
    }
    data.assign(content.begin() + start, content.begin() + *end);
    cursor_.skip_ws();
    cursor_.eat_keyword("EI");
  }
  out.operands.emplace_back(std::move(params));
  out.inline_data = std::move(data);
}

void KeptOperations::keep(uint8_t code, Operation& op) {
  const auto first = static_cast<uint32_t>(operands_.size());
  for (Object& operand : op.operands) operands_.push_back(std::move(operand));
  steps_.push_back({code, first, static_cast<uint32_t>(op.operands.size())});
}

void KeptOperations::clear() {
  steps_ = {};
  operands_ = {};
}

}  // namespace kestrum
