#include "scrivane/refs/title.h"

#include <vector>

#include "scrivane/refs/names.h"
#include "scrivane/text/unicode.h"

namespace scrivane::refs {
namespace {

constexpr size_t kMinTitleBytes = 8;
constexpr size_t kMaxTitleBytes = 299;
// A quotation opens the title only within the part of the entry where authors stand.
constexpr size_t kMaxQuoteStartBytes = 200;

bool is_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

// The bytes of the span of years "1820–1900" (or "1820-1900") that opens `text`, or 0.
size_t year_span(std::string_view text) {
  size_t pos = 0;
  auto digits = [&] {
    for (size_t k = 0; k < 4; ++k, ++pos)
      if (pos >= text.size() || !is_digit(static_cast<unsigned char>(text[pos]))) return false;
    return true;
  };
  if (!digits() || pos >= text.size()) return 0;
  char32_t dash = next_scalar(text, pos);
  if ((dash != '-' && dash != 0x2013) || !digits()) return 0;
  if (pos < text.size() && is_digit(static_cast<unsigned char>(text[pos]))) return 0;
  return pos;
}

// Whether `before` ends in a word, blanks and one comma or parenthesis aside: a span of years
// after words ("printing, 1820–1900") is part of a title, one after a volume ("Ecol. Appl. 18,
// 1810–1825") pages.
bool after_words(std::string_view before) {
  before = trim_white_space_end(before);
  if (!before.empty() && (before.back() == ',' || before.back() == '('))
    before = trim_white_space_end(before.substr(0, before.size() - 1));
  if (before.empty()) return false;
  size_t end = before.size();
  return is_alphabetic(prev_scalar(before, end));
}

// Lower-case words that open the part after a title rather than continue it ("Title, in
// Proceedings", "Title, vol. 7", "Title, preprint").
bool opens_publication(std::string_view rest) {
  static constexpr std::string_view kWords[] = {
      "in",        "vol",         "pp",         "p",           "no",        "ed",     "eds",
      "preprint",  "to",          "accepted",   "submitted",   "thesis",    "arxiv",  "doi",
      "http",      "https",       "ch",         "chap",        "sec",       "art",    "tech",
      "technical", "unpublished", "manuscript", "forthcoming", "available", "volume", "series",
      "edition",   "last",        "accessed",   "retrieved",   "url"};
  // The word folded to lower case ("arXiv" is "arxiv").
  std::string word;
  for (size_t end = 0; end < rest.size(); ++end) {
    char c = rest[end];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c < 'a' || c > 'z') break;
    word.push_back(c);
  }
  for (std::string_view w : kWords)
    if (word == w) return true;
  return false;
}

// Whether the comma at byte `at` of `rest` runs on inside a title: one followed by a lower-case
// word that no publication part opens ("Expansion, mixing and spectral gaps") or by a span of
// years ("Place names in print, 1820–1900, Acta ...").
bool comma_inside_title(std::string_view rest, size_t at) {
  std::string_view after = rest.substr(at + 2);
  if (!after.empty() && after[0] >= 'a' && after[0] <= 'z') return !opens_publication(after);
  size_t span = year_span(after);
  return span > 0 && (span == after.size() || after[span] == ',' || after[span] == '.');
}

// The title candidate in raw[from, ...): up to the first of `stops` (a "?" or "!" that ends it is
// kept), trimmed, without trailing full stops; nothing when it is no acceptable title.
std::optional<std::string> title_from(std::string_view raw, size_t from, bool stop_at_comma) {
  if (from >= raw.size()) return std::nullopt;
  std::string_view rest = raw.substr(from);
  size_t end = rest.size();
  for (std::string_view stop : {". ", "? ", "! ", ", "}) {
    if (stop == ", " && !stop_at_comma) continue;
    size_t at = rest.find(stop);
    while (stop == ", " && at != std::string_view::npos && comma_inside_title(rest, at))
      at = rest.find(stop, at + 2);
    if (at != std::string_view::npos && at + (stop[0] == '?' || stop[0] == '!') < end)
      end = at + (stop[0] == '?' || stop[0] == '!');
  }
  std::string_view title = trim_white_space(rest.substr(0, end));
  while (!title.empty() && title.back() == '.') title.remove_suffix(1);
  if (!acceptable_title(title)) return std::nullopt;
  return std::string(title);
}

// The first quotation of the entry that is an acceptable title.
std::optional<std::string> quoted_title(std::string_view raw) {
  struct Quote {
    std::string_view open;
    std::string_view close;
  };
  static constexpr Quote kQuotes[] = {{"\u201c", "\u201d"}, {"\"", "\""}, {"``", "''"}};
  for (const Quote& q : kQuotes) {
    size_t open = raw.find(q.open);
    if (open == std::string_view::npos || open > kMaxQuoteStartBytes) continue;
    size_t from = open + q.open.size();
    size_t close = raw.find(q.close, from);
    if (close == std::string_view::npos) continue;
    std::string_view title = trim_white_space(raw.substr(from, close - from));
    // IEEE puts the separator inside the quotation: “Title,”.
    while (!title.empty() && (title.back() == ',' || title.back() == '.' || title.back() == ';' ||
                              title.back() == ':'))
      title.remove_suffix(1);
    if (acceptable_title(title)) return std::string(title);
  }
  return std::nullopt;
}

}  // namespace

bool acceptable_title(std::string_view text) {
  if (text.size() < kMinTitleBytes || text.size() > kMaxTitleBytes) return false;
  // A span of years ("1820–1900") counts as one character, so that it does not outweigh the
  // words of a title.
  size_t chars = 0;
  size_t letters = 0;
  for (size_t pos = 0; pos < text.size(); ++chars) {
    size_t span = year_span(text.substr(pos));
    if (span > 0 && after_words(text.substr(0, pos))) {
      pos += span;
      continue;
    }
    if (is_alphabetic(next_scalar(text, pos))) ++letters;
  }
  return letters * 4 > chars * 3;
}

ShapedTitle shaped_title(std::string_view raw) {
  if (std::optional<std::string> quoted = quoted_title(raw)) return {true, std::move(quoted)};

  std::u32string t;
  std::vector<size_t> offsets;
  t.reserve(raw.size());
  offsets.reserve(raw.size() + 1);
  for (size_t pos = 0; pos < raw.size();) {
    offsets.push_back(pos);
    t.push_back(next_scalar(raw, pos));
  }
  offsets.push_back(raw.size());

  std::optional<AuthorList> list = read_authors(t);
  if (!list) return {};
  size_t e = list->end;
  size_t n = t.size();
  auto at = [&](size_t i) { return i < n ? t[i] : U'\0'; };
  auto byte = [&](size_t i) { return offsets[std::min(i, n)]; };

  if (at(e) == ':' && at(e + 1) == ' ') {
    std::optional<std::string> title = title_from(raw, byte(e + 2), false);
    return title ? ShapedTitle{true, title} : ShapedTitle{};
  }
  if (list->order == NameOrder::InitialsFirst) {
    if (at(e) == ',' && at(e + 1) == ' ' && is_uppercase(at(e + 2))) {
      std::optional<std::string> title = title_from(raw, byte(e + 2), true);
      if (title) return {true, title};
    }
    return {};
  }
  if (at(e) != ' ') return {};
  // "Brennan, M. 1998, A&A, 331": astronomy's entries name no title.
  if (is_digit(at(e + 1)) && is_digit(at(e + 2)) && is_digit(at(e + 3)) && is_digit(at(e + 4)) &&
      at(e + 5) == ',')
    return {true, std::nullopt};
  if (is_uppercase(at(e + 1))) {
    std::optional<std::string> title = title_from(raw, byte(e + 1), false);
    if (title) return {true, title};
  }
  return {};
}

}  // namespace scrivane::refs
