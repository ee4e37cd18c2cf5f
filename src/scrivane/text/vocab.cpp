#include "scrivane/text/vocab.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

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

// A hyphen joins `head` and `tail` of its own, never a break, when either holds a number
// ("COVID-19", "3-D"), the tail is a capitalised part of a name ("Runge-Kutta", "non-Gaussian")
// or either is a single letter.
bool joined_by_own_hyphen(std::string_view head, std::string_view tail) {
  bool capital_tail = starts_uppercase(tail) && !all_uppercase(head);
  return has_digit(head) || has_digit(tail) || capital_tail ||
         scalar_count(head) < kMinBrokenPiece || scalar_count(tail) < kMinBrokenPiece;
}

// Bytes of the hyphen ending `word` that may break it ("-" or U+2010; a soft hyphen is joined
// without asking), 0 for none.
size_t breaking_hyphen(std::string_view word) {
  if (word.ends_with('-')) return 1;
  if (word.ends_with("\u2010")) return 3;
  return 0;
}

// The halves of a word broken at a line end as assembly takes them: the head without the
// opening punctuation before it ("(fac-"), the tail without the closing punctuation after it
// ("tors),").
std::string_view bare_head(std::string_view word) {
  constexpr std::string_view kOpening = "([{\"'";
  bool trimmed = true;
  while (trimmed) {
    trimmed = false;
    if (!word.empty() && kOpening.contains(word.front())) {
      word.remove_prefix(1);
      trimmed = true;
    }
    for (std::string_view quote : {"\u2018", "\u201C"}) {
      if (word.starts_with(quote)) {
        word.remove_prefix(quote.size());
        trimmed = true;
      }
    }
  }
  return word;
}
std::string_view bare_tail(std::string_view word) {
  constexpr std::string_view kClosing = ".,;:!?)]}'\"";
  bool trimmed = true;
  while (trimmed && word.size() > 1) {
    trimmed = false;
    if (kClosing.contains(word.back())) {
      word.remove_suffix(1);
      trimmed = true;
    }
    for (std::string_view quote : {"\u2019", "\u201D"}) {
      if (word.size() > quote.size() && word.ends_with(quote)) {
        word.remove_suffix(quote.size());
        trimmed = true;
      }
    }
  }
  return word;
}

// Lines as built may run across a column gap: a gap this many font sizes wide ends a column's
// part of the line, where a broken word can end and its rest start on a line below.
constexpr float kColumnGap = 1.0f;
// The rest of a broken word starts its part of a line below at most this many font sizes from
// where the word's part starts (further when the word's line opens an indented paragraph).
constexpr float kColumnDrift = 4.0f;
// How many lines below a broken word its rest is looked for: the other column's lines may lie
// between, at baselines of their own.
constexpr size_t kLinesToTail = 3;

// Whether word `j` of `line` ends a column's part of it, and whether it starts one.
bool ends_part(const Line& line, size_t j) {
  return j + 1 == line.words.size() ||
         line.words[j + 1].bbox.x0 - line.words[j].bbox.x1 > kColumnGap * line.size;
}
bool starts_part(const Line& line, size_t j) {
  return j == 0 || ends_part(line, j - 1);
}

// The first word of the text of the part of `line` that starts at word `k`: past a margin line
// number, which stands before the text.
size_t text_start(const Line& line, size_t k) {
  return is_line_number(line.words[k].text) && !ends_part(line, k) ? k + 1 : k;
}

// Where the rest of word `j` of line `at`, broken at its end, likely starts: the word below that
// starts a part of its line where the word's part starts, and for a word of the line's first
// part the next line's first word too.
std::array<const Word*, 2> rests_of(std::span<const Line> lines, size_t at, size_t j) {
  std::array<const Word*, 2> rests{};
  const Line& line = lines[at];
  size_t start = j;
  while (!starts_part(line, start)) --start;
  if (start == 0 && !lines[at + 1].words.empty())
    rests[0] = &lines[at + 1].words[text_start(lines[at + 1], 0)];
  const float left = line.words[text_start(line, start)].bbox.x0;
  for (size_t i = at + 1; i < lines.size() && i <= at + kLinesToTail; ++i) {
    const Line& below = lines[i];
    float nearest = kColumnDrift * line.size;
    for (size_t k = 0; k < below.words.size(); ++k) {
      if (!starts_part(below, k)) continue;
      const Word& word = below.words[text_start(below, k)];
      if (std::abs(word.bbox.x0 - left) <= nearest) {
        nearest = std::abs(word.bbox.x0 - left);
        rests[1] = &word;
      }
    }
    if (rests[1]) break;
  }
  if (rests[1] == rests[0]) rests[1] = nullptr;
  return rests;
}

// How a word reads in ASCII alone, as lower_ascii_word finds it.
enum class AsciiWord : uint8_t { Countable, Uncountable, Beyond };

// `word` lower-cased into `out` while it is ASCII, in one pass over its bytes: most words are,
// and are told countable and lowered without decoding or converting. An ASCII character other
// than a letter or a hyphen-minus makes the word uncountable wherever it stands; a byte
// beyond ASCII leaves the word to the general reading.
AsciiWord lower_ascii_word(std::string_view word, std::string& out) {
  out.resize(word.size());
  for (size_t i = 0; i < word.size(); ++i) {
    const auto b = static_cast<unsigned char>(word[i]);
    if (b >= 0x80) return AsciiWord::Beyond;
    if (b >= 'A' && b <= 'Z') {
      out[i] = static_cast<char>(b + ('a' - 'A'));
    } else if ((b >= 'a' && b <= 'z') || b == '-') {
      out[i] = static_cast<char>(b);
    } else {
      return AsciiWord::Uncountable;
    }
  }
  return word.empty() ? AsciiWord::Uncountable : AsciiWord::Countable;
}

// The key `word` is counted under, in `key`; false for an uncountable word.
bool count_key(std::string_view word, std::string& key) {
  switch (lower_ascii_word(word, key)) {
    case AsciiWord::Countable:
      return true;
    case AsciiWord::Uncountable:
      return false;
    case AsciiWord::Beyond:
      break;
  }
  if (!all_word_chars(word)) return false;
  key = to_lower(word);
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
  std::string key;
  if (!count_key(word, key)) return;
  uint32_t& n = counts_[std::move(key)];
  // Saturate rather than wrap: a wrapped count would make a frequent word look unknown.
  if (n < std::numeric_limits<uint32_t>::max()) ++n;
}

std::vector<std::string> Vocabulary::expected_questions(
    const std::vector<std::vector<Line>>& pages) {
  std::vector<std::string> words;
  for (const std::vector<Line>& lines : pages) {
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      const Line& line = lines[i];
      for (size_t j = 0; j < line.words.size(); ++j) {
        const std::string_view text = line.words[j].text;
        const size_t hyphen = breaking_hyphen(text);
        if (hyphen == 0 || !ends_part(line, j)) continue;
        std::string_view head = bare_head(std::string_view(text).substr(0, text.size() - hyphen));
        if (head.empty()) continue;
        for (const Word* rest : rests_of(lines, i, j)) {
          if (!rest) continue;
          std::string_view tail = bare_tail(rest->text);
          if (tail.empty() || !is_word_piece(tail) || joined_by_own_hyphen(head, tail)) continue;
          words.push_back(std::string(head).append(tail));
        }
      }
    }
  }
  // A word asked again is served by its first lookup: each counts against the batch once.
  std::ranges::sort(words);
  words.erase(std::ranges::unique(words).begin(), words.end());
  return words;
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
  std::string key;
  if (!count_key(word, key)) return 0;
  auto it = counts_.find(key);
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
  if (joined_by_own_hyphen(head, tail)) return compound;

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
