#include "scrivane/text/vocab.h"

#include <algorithm>
#include <limits>

#include "scrivane/text/spelling.h"
#include "scrivane/text/unicode.h"

namespace scrivane {

namespace {

// Below U+00AA the only alphabetic characters are the ASCII letters.
bool is_word_char(char32_t c) {
  return c == '-' || is_alphabetic(c);
}

bool all_word_chars(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    if (!is_word_char(next_scalar(s, pos))) return false;
  }
  return true;
}

bool starts_uppercase(std::string_view s) {
  std::optional<char32_t> c = first_scalar(s);
  return c && is_uppercase(*c);
}

// Digits and nothing else.
bool is_line_number(std::string_view word) {
  return !word.empty() &&
         std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Hyphenation leaves at least this many letters on each side of a break: a shorter piece
// ("x-" "axis", "e-" "mail") is one part of a compound, not of a broken word.
constexpr size_t kMinBrokenPiece = 2;

// Letters, digits and hyphens only: what can go on a word after a line-end hyphen.
bool is_word_piece(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    char32_t c = next_scalar(s, pos);
    if (c != '-' && !is_alphabetic(c) && !is_numeric(c)) return false;
  }
  return true;
}

bool has_digit(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    if (is_numeric(next_scalar(s, pos))) return true;
  }
  return false;
}

bool all_uppercase(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    char32_t c = next_scalar(s, pos);
    if (is_alphabetic(c) && !is_uppercase(c)) return false;
  }
  return true;
}

}  // namespace

bool is_countable(std::string_view word) {
  return !word.empty() && all_word_chars(word);
}

Vocabulary Vocabulary::build(const std::vector<std::vector<Line>>& pages) {
  Vocabulary vocab;
  for (const std::vector<Line>& lines : pages) {
    for (const Line& line : lines) {
      // A number standing at either end is a margin line number, not the line's first or last
      // word: the word next to it may still be the rest of a broken one.
      size_t first = 0, end = line.words.size();
      if (end > first && is_line_number(line.words[first].text)) ++first;
      if (end > first && is_line_number(line.words[end - 1].text)) --end;
      if (end - first < 3) continue;
      for (size_t i = first + 1; i + 1 < end; ++i) vocab.add(line.words[i].text);
    }
  }
  return vocab;
}

void Vocabulary::add(std::string_view word) {
  if (!is_countable(word)) return;
  uint32_t& n = counts_[to_lower(word)];
  // Saturate rather than wrap: a wrapped count would make a frequent word look unknown.
  if (n < std::numeric_limits<uint32_t>::max()) ++n;
}

void Vocabulary::use_spelling(const Spelling* spelling) {
  use_spelling([spelling] { return spelling; });
}

void Vocabulary::use_spelling(std::function<const Spelling*()> find) {
  spelling_ = std::make_shared<LazySpelling>();
  spelling_->find = std::move(find);
}

const Spelling* Vocabulary::spelling() const {
  if (!spelling_) return nullptr;
  std::call_once(spelling_->once, [this] {
    if (spelling_->find) spelling_->spelling = spelling_->find();
  });
  return spelling_->spelling;
}

uint32_t Vocabulary::count(std::string_view word) const {
  if (!is_countable(word)) return 0;
  auto it = counts_.find(to_lower(word));
  return it == counts_.end() ? 0 : it->second;
}

std::optional<std::string> Vocabulary::rejoin(std::string_view head, std::string_view tail) const {
  if (!all_word_chars(head)) return std::nullopt;
  if (!all_word_chars(tail) || scalar_count(tail) < 2) return std::nullopt;
  if (starts_uppercase(tail)) return std::nullopt;
  std::string joined;
  joined.reserve(head.size() + tail.size());
  joined.append(head).append(tail);
  if (scalar_count(joined) <= 5) return std::nullopt;
  uint64_t j = count(joined);
  uint64_t t = count(tail);
  if (j > 0 && j >= 2 * t) return joined;
  return std::nullopt;
}

std::optional<std::string> Vocabulary::mend_hyphenated(std::string_view head,
                                                       std::string_view hyphen,
                                                       std::string_view tail) const {
  if (head.empty() || tail.empty() || !is_word_piece(tail)) return std::nullopt;
  std::string compound;
  compound.reserve(head.size() + hyphen.size() + tail.size());
  compound.append(head).append(hyphen).append(tail);
  // Numbers ("COVID-19", "3-D"), capitalised parts of names ("Runge-Kutta", "non-Gaussian")
  // and single letters are joined by a hyphen of their own, never by a break.
  bool capital_tail = starts_uppercase(tail) && !all_uppercase(head);
  if (has_digit(head) || has_digit(tail) || capital_tail || scalar_count(head) < kMinBrokenPiece ||
      scalar_count(tail) < kMinBrokenPiece)
    return compound;

  std::string joined;
  joined.reserve(head.size() + tail.size());
  joined.append(head).append(tail);
  std::string hyphenated;
  hyphenated.reserve(head.size() + 1 + tail.size());
  hyphenated.append(head).append("-").append(tail);
  uint32_t as_compound = count(hyphenated);
  uint32_t as_word = count(joined);
  if (as_compound > 0 && as_compound >= as_word) return compound;
  if (as_word > 0) return joined;

  // A compound's parts are words and the two run together are not ("well-known",
  // "Wind-induced"); anything else was cut by hyphenation ("fac-tors", "Septem-ber").
  const Spelling* dictionary = spelling();
  if (dictionary &&
      (dictionary->knows(joined) || !dictionary->knows(head) || !dictionary->knows(tail)))
    return joined;
  return compound;
}

}  // namespace scrivane
