#include "scrivane/refs/split.h"

#include <algorithm>
#include <set>

#include "scrivane/refs/chars.h"
#include "scrivane/refs/names.h"
#include "scrivane/refs/parse.h"
#include "scrivane/refs/title.h"
#include "scrivane/text/unicode.h"

namespace scrivane::refs {
namespace {

// Labels are at most three digits: "[1]" to "[999]", "1." to "999.".
constexpr size_t kMaxLabelDigits = 3;
// A label may skip this many numbers that the text lost (a label read into a figure).
constexpr size_t kMaxLabelSkip = 2;
// A compact key ("[DGK+19]") is at most this long; an author-year key ("[Carr and Konishi,
// 1990]") at most the longer.
constexpr size_t kMaxCompactKeyChars = 12;
constexpr size_t kMaxKeyChars = 60;
// Author-year boundaries that cut the text into entries longer than this (median) are false.
constexpr size_t kMaxMedianEntryChars = 400;
// An entry's opening (label, names, year) lies within this many characters of its start (the
// names of a large collaboration run long)...
constexpr size_t kEntryHeadChars = 2000;
// ...and a group named as its author has at most this many words.
constexpr size_t kMaxGroupNameWords = 8;
// Printed page numbers and line numbers have at most this many digits.
constexpr size_t kMaxFolioDigits = 4;
// A word this long before a full stop is no abbreviation ("Vol.", "pp.", "eds.").
constexpr size_t kMinClosingWordChars = 4;
// No name particle ("van", "de") is longer than this.
constexpr size_t kMaxParticleChars = 3;
// The Latin blocks end here; below it a letter that is not upper case is lower case.
constexpr char32_t kLatinEnd = 0x250;

// Whether the text before position i, blanks aside, ends an entry: its start, or a full stop,
// closing parenthesis or bracket.
bool after_entry_end(std::u32string_view t, size_t i) {
  size_t j = i;
  while (j > 0 && is_white_space(t[j - 1])) --j;
  return j == 0 || t[j - 1] == '.' || t[j - 1] == ')' || t[j - 1] == ']';
}

// The first letter of a key, folded for comparing: lower case, accents dropped.
char32_t key_letter(std::u32string_view key) {
  for (char32_t c : key) {
    if (!is_alphabetic(c)) continue;
    std::string one;
    append_utf8(one, c);
    std::string base = nfd(one);
    size_t pos = 0;
    return simple_lower(base.empty() ? c : next_scalar(base, pos));
  }
  return 0;
}

// Where the key label that starts at i ends (past its "]"), with its text in `key`.
std::optional<size_t> key_end(std::u32string_view t, size_t i, std::u32string_view* key) {
  if (i >= t.size() || t[i] != '[') return std::nullopt;
  size_t close = i + 1;
  while (close < t.size() && close - i <= kMaxKeyChars && t[close] != ']' && t[close] != '[')
    ++close;
  if (close >= t.size() || t[close] != ']' || close == i + 1) return std::nullopt;
  std::u32string_view inner = t.substr(i + 1, close - i - 1);
  if (!is_alphabetic(inner.front())) return std::nullopt;
  bool blank =
      std::any_of(inner.begin(), inner.end(), [](char32_t c) { return is_white_space(c); });
  bool digit = std::any_of(inner.begin(), inner.end(), is_digit);
  // "[BR87a]", "[DGK+19]", "[bin17]": letters and the year's last digits, no blank; "[BRC+]":
  // the authors' letters of an entry without a year.
  bool compact = !blank && inner.size() <= kMaxCompactKeyChars &&
                 ((digit && !std::all_of(inner.begin() + 1, inner.end(), is_digit)) ||
                  (inner.back() == '+' && is_uppercase(inner.front())));
  // Author-year keys start with a capital.
  if (!compact && !is_uppercase(inner.front())) return std::nullopt;
  // "[Abeles, 1982]", "[Davis et al., 2021a]": names and a year.
  size_t end = inner.size();
  if (end > 0 && inner[end - 1] >= 'a' && inner[end - 1] <= 'z') --end;
  bool author_year = end >= 5 && year_at(inner, end - 4) != 0 && !is_alnum(inner[end - 5]);
  if (!compact && !author_year) return std::nullopt;
  *key = inner;
  return close + 1;
}

std::vector<size_t> key_positions(std::u32string_view t) {
  std::vector<size_t> out;
  std::set<std::u32string, std::less<>> seen;
  char32_t last = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '[' || (i > 0 && !is_white_space(t[i - 1]))) continue;
    std::u32string_view key;
    std::optional<size_t> end = key_end(t, i, &key);
    if (!end) continue;
    char32_t letter = key_letter(key);
    if (letter < last || seen.contains(key)) continue;
    seen.emplace(key);
    last = letter;
    out.push_back(i);
    i = *end - 1;
  }
  return out;
}

// Cuts `text` at the given character positions; text before the first one is dropped.
std::vector<std::string> cut_at(std::string_view text, const Chars& chars,
                                const std::vector<size_t>& positions) {
  std::vector<std::string> out;
  out.reserve(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    size_t from = chars.offsets[positions[i]];
    size_t to = i + 1 < positions.size() ? chars.offsets[positions[i + 1]] : text.size();
    std::string_view entry = trim_white_space(text.substr(from, to - from));
    if (!entry.empty()) out.emplace_back(entry);
  }
  return out;
}

// The dash that stands for the authors of the entry before ("—. 2012b", "——, 2011", "---.").
std::optional<size_t> repeat_dash_end(std::u32string_view t, size_t at) {
  size_t e = at;
  while (e < t.size() && (t[e] == 0x2014 || t[e] == 0x2013 || t[e] == '-' || t[e] == '_')) ++e;
  bool long_dash = e > at && (t[at] == 0x2014 || e - at >= 2);
  if (!long_dash || e >= t.size() || (t[e] != '.' && t[e] != ',')) return std::nullopt;
  return e + 1;
}

// Names that open an author-year entry at k, read from there: surname-first names with initials
// ("Smith, J.", "van der Berg, A.", "Cano Rodríguez, J. L."), or names of any shape with the year
// right after them ("Adhikari S., 2014", "Planck Collaboration 2016", "Kabir Ahuja. 2024."), or a
// repeating dash and a year.
bool author_opening(std::u32string_view t, size_t k) {
  if (std::optional<size_t> dash = repeat_dash_end(t, k))
    return *dash + 5 <= t.size() && t[*dash] == ' ' && year_at(t, *dash + 1) != 0;
  if (!is_alphabetic(t[k])) return false;
  std::optional<ListedAuthors> dotted = read_author_list(t, k, NameShapes::Dotted);
  if (dotted && dotted->names.front().shape == NameShape::SurnameFirst) {
    // "Springer, Ch. 10, 193–207": a publisher and a chapter's number carried over, no names.
    size_t after = dotted->end;
    if (after < t.size() && t[after] == ' ') ++after;
    return after >= t.size() || !is_digit(t[after]) || year_at(t, after) != 0;
  }
  std::optional<ListedAuthors> any = read_author_list(t, k, NameShapes::All);
  if (!any) return false;
  // "MIT Press, 2016": capitals without full stops before a word read as initials and a surname,
  // but they name a publisher more often than an author that a year follows.
  const ListedName& first = any->names.front();
  if (first.shape == NameShape::InitialsFirst && first.start + 1 < t.size() &&
      t[first.start + 1] != '.' && t[first.start + 2] != '.')
    return false;
  // "Springer-Verlag, Berlin, 2018", "Springer Berlin Heidelberg, 2013": a publisher, a place
  // and a year read as names given in full and a year after a comma, where full names take the
  // year after a full stop or in parentheses.
  bool full_names = first.shape == NameShape::GivenFirst || first.full_given;
  if (full_names && !any->et_al && any->end < t.size() && t[any->end] == ',') return false;
  // "(????)" stands for a year the entry lacks.
  return year_after_names(t, any->end).has_value();
}

// Whether names that open an entry where the labels are not printed start at k: two or more, or
// one that a comma or colon ends, or one given first and a full stop ("Max M. Weber. The
// Protestant Ethic"), or one and a full stop before a word that is no abbreviation ("F. J.
// Hickernell. The trio identity"; "J. Chem. Phys." goes on with one).
bool names_open(std::u32string_view t, size_t k, NameShapes shapes = NameShapes::All) {
  std::optional<ListedAuthors> list = read_author_list(t, k, shapes);
  if (!list) return false;
  char32_t after = list->end < t.size() ? t[list->end] : U'\0';
  NameShape shape = list->names.front().shape;
  bool given_first = (shape == NameShape::GivenFirst || shape == NameShape::Group) && after == '.';
  bool titled = false;
  if (after == '.' && list->end + 2 < t.size() && t[list->end + 1] == ' ') {
    size_t w = list->end + 2;
    size_t e = w;
    while (e < t.size() && is_alphabetic(t[e])) ++e;
    titled = e > w && (e >= t.size() || t[e] != '.');
  }
  // "Springer-Verlag, Berlin, 2018": a publisher and a place read as a surname and a given name.
  bool initials = !list->names.front().full_given && shape != NameShape::GivenFirst;
  return list->names.size() >= 2 || (initials && (after == ',' || after == ':')) || given_first ||
         titled;
}

}  // namespace

std::optional<size_t> label_end(std::u32string_view chars, size_t i, LabelForm form,
                                size_t* value) {
  if (form == LabelForm::Key) return std::nullopt;
  size_t n = chars.size();
  size_t j = i;
  if (form == LabelForm::Bracketed || form == LabelForm::Parenthesised) {
    if (j >= n || chars[j] != (form == LabelForm::Bracketed ? U'[' : U'(')) return std::nullopt;
    ++j;
  }
  size_t d = j;
  size_t v = 0;
  while (d < n && d - j < kMaxLabelDigits && is_digit(chars[d])) v = v * 10 + (chars[d++] - '0');
  if (d == j) return std::nullopt;
  bool shaped = false;
  switch (form) {
    case LabelForm::Bracketed:
      shaped = d < n && chars[d] == ']';
      break;
    case LabelForm::Numbered:
      shaped = d + 1 < n && chars[d] == '.' && is_white_space(chars[d + 1]);
      break;
    case LabelForm::Parenthesised:
      shaped = d + 1 < n && chars[d] == ')' && is_white_space(chars[d + 1]);
      break;
    case LabelForm::Bare:
      shaped =
          d + 1 < n && chars[d] == ' ' && is_uppercase(chars[d + 1]) && after_entry_end(chars, i);
      break;
    case LabelForm::Key:
      break;
  }
  if (!shaped) return std::nullopt;
  *value = v;
  return d;
}

std::vector<size_t> label_positions(std::u32string_view chars, LabelForm form) {
  if (form == LabelForm::Key) return key_positions(chars);
  std::vector<size_t> out;
  size_t expected = 1;
  size_t n = chars.size();
  size_t i = 0;
  while (i < n) {
    if (i == 0 || is_white_space(chars[i - 1])) {
      size_t value = 0;
      std::optional<size_t> end = label_end(chars, i, form, &value);
      bool next = end && value == expected;
      // A label lost from the text (read into a figure, or dropped at a page's foot) leaves a
      // gap; the one after it still opens an entry where an entry has just ended.
      bool skipped = end && !out.empty() && value > expected && value <= expected + kMaxLabelSkip &&
                     after_entry_end(chars, i);
      if (next || skipped) {
        out.push_back(i);
        expected = value + 1;
        i = *end;
        continue;
      }
    }
    ++i;
  }
  return out;
}

std::vector<size_t> best_label_positions(std::u32string_view chars, LabelForm* form) {
  std::vector<size_t> best = label_positions(chars, LabelForm::Bracketed);
  LabelForm best_form = LabelForm::Bracketed;
  for (LabelForm other_form :
       {LabelForm::Numbered, LabelForm::Parenthesised, LabelForm::Bare, LabelForm::Key}) {
    std::vector<size_t> other = label_positions(chars, other_form);
    if (other.size() > best.size()) {
      best = std::move(other);
      best_form = other_form;
    }
  }
  if (form) *form = best_form;
  return best;
}

bool opens_author_entry(std::u32string_view t, size_t k) {
  // Every such entry begins with a letter (a particle or the surname's capital) or a dash;
  // testing that first keeps the walk back over whitespace linear in the text.
  if (!(is_alphabetic(t[k]) || is_hyphen_like(t[k]) || t[k] == '_') || !is_white_space(t[k - 1]))
    return false;
  size_t j = k;
  while (j > 0 && is_white_space(t[j - 1])) --j;
  if (j == 0) return false;
  // An entry ends with a full stop, or in styles without one with the page, volume or year it
  // closes on ("ApJ, 913, 41 Smith, J.").
  if (t[j - 1] == '.') {
    size_t stop = j - 1;
    // "J. Smith": the full stop of a lone initial does not end an entry.
    if (stop >= 1 && is_uppercase(t[stop - 1]) && (stop < 2 || !is_alnum(t[stop - 2])))
      return false;
    // ". . . Zhou, B.": an ellipsis stands for names left out of a list.
    if (stop >= 1 && (t[stop - 1] == ' ' || t[stop - 1] == '.')) return false;
  } else if (!is_digit(t[j - 1]) && t[j - 1] != ')') {
    return false;
  }
  if (author_opening(t, k)) return true;
  // "... Springer-Verlag, New York, 1995. A. O’Hagan. Bayes-hermite quadrature.": an entry that
  // closes on its year, and names with initials after it, where the year follows no names.
  return j >= 5 && t[j - 1] == '.' && year_at(t, j - 5) != 0 &&
         names_open(t, k, NameShapes::Dotted);
}

bool opens_with_author(std::u32string_view t) {
  return !t.empty() && author_opening(t, 0);
}

bool opens_entry(std::string_view text) {
  std::string_view trimmed = trim_white_space_start(text);
  std::u32string head;
  for (size_t pos = 0; pos < trimmed.size() && head.size() < kEntryHeadChars;)
    head.push_back(next_scalar(trimmed, pos));
  if (head.empty()) return false;
  head.push_back(' ');
  size_t value = 0;
  std::u32string_view key;
  for (LabelForm form :
       {LabelForm::Bracketed, LabelForm::Numbered, LabelForm::Parenthesised, LabelForm::Bare})
    if (label_end(head, 0, form, &value)) return true;
  if (key_end(head, 0, &key)) return true;
  head.pop_back();
  if (opens_with_author(head)) return true;
  // A group or body named as the author, and the year: "Bureau of Meteorology (2013).",
  // "Illumina (2012).", "County of Hawai‘i, Office of the Mayor (2020)".
  size_t words = 0;
  for (size_t i = 0; i < head.size(); ++i) {
    if (i == 0 || head[i - 1] == ' ') {
      if (++words > kMaxGroupNameWords) return false;
      bool joining = head.substr(i, 3) == U"of " || head.substr(i, 4) == U"and " ||
                     head.substr(i, 4) == U"the ";
      if (!joining && !is_uppercase(head[i])) {
        if (i < 2) return false;
        // "ADL. 2018.", "Illumina (2012).": the year after the name's full stop or in
        // parentheses; "J Mar Sci 2015:848923" is a journal and its article.
        // "Springer-Verlag, Berlin, 2018." is a publisher, a place and a year carried over.
        size_t end = head[i - 2] == '.' ? i - 2 : i - 1;
        std::optional<YearAfterNames> year = year_after_names(head, end);
        return year && year->value != 0 && (end == i - 2 || head[year->start] == '(');
      }
    }
    if (head[i] == ' ' && i + 1 < head.size() && head[i + 1] == '(') {
      std::optional<YearAfterNames> year = year_after_names(head, i);
      return year && year->value != 0;
    }
  }
  return false;
}

bool opens_with_names(std::string_view text) {
  Chars chars = decode(text.substr(0, std::min(text.size(), kEntryHeadChars)));
  return names_open(chars.text, 0);
}

bool dated_early(std::string_view text) {
  Chars chars = decode(text.substr(0, std::min(text.size(), kEntryHeadChars)));
  for (size_t j = 1; j + 5 <= chars.size(); ++j)
    if (chars.text[j - 1] == '(' && year_at(chars.text, j) != 0) return true;
  return false;
}

std::vector<size_t> author_year_boundaries(std::u32string_view t) {
  std::vector<size_t> out{0};
  for (size_t k = 1; k < t.size(); ++k) {
    if (opens_author_entry(t, k)) out.push_back(k);
  }
  return out;
}

std::vector<std::string> split_entries(std::string_view text, const std::vector<size_t>& openings,
                                       std::optional<LabelForm>* form) {
  Chars chars = decode(text);
  LabelForm best = LabelForm::Bracketed;
  std::vector<size_t> labels = best_label_positions(chars.text, &best);
  if (form) *form = std::nullopt;
  if (labels.size() >= 2) {
    if (form) *form = best;
    return cut_at(text, chars, labels);
  }

  std::vector<size_t> bounds = author_year_boundaries(chars.text);
  for (size_t byte : openings) bounds.push_back(char_at_byte(chars, byte));
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  if (bounds.size() >= 3) {
    std::vector<size_t> lengths;
    lengths.reserve(bounds.size());
    for (size_t i = 0; i < bounds.size(); ++i)
      lengths.push_back((i + 1 < bounds.size() ? bounds[i + 1] : chars.size()) - bounds[i]);
    std::sort(lengths.begin(), lengths.end());
    if (lengths[lengths.size() / 2] <= kMaxMedianEntryChars) return cut_at(text, chars, bounds);
  }

  std::vector<std::string> out;
  if (std::string_view whole = trim_white_space(text); !whole.empty()) out.emplace_back(whole);
  return out;
}

bool continues_entry(std::string_view text) {
  std::string_view t = trim_white_space_start(text);
  std::optional<char32_t> first = first_scalar(t);
  if (!first || is_hyphen_like(*first)) return false;
  if (is_alphabetic(*first)) {
    if (is_uppercase(*first) || *first >= kLatinEnd) return false;
    // "van den Bosch F. C.", "de Souza, R.": a surname's particle opens an entry in lower case.
    std::u32string word;
    for (size_t pos = 0; pos < t.size() && word.size() <= kMaxParticleChars;) {
      char32_t c = next_scalar(t, pos);
      if (!is_alphabetic(c)) break;
      word.push_back(c);
    }
    return !is_particle(word);
  }
  size_t end = 0;
  while (end < t.size()) {
    size_t next = end;
    if (is_white_space(next_scalar(t, next))) break;
    end = next;
  }
  std::string_view word = t.substr(0, end);
  for (size_t pos = 0; pos < word.size();) {
    if (is_alphabetic(next_scalar(word, pos))) return false;
  }
  if (std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  std::u32string head;
  for (size_t pos = 0; pos < t.size() && head.size() < kMaxLabelDigits + 3;)
    head.push_back(next_scalar(t, pos));
  head.push_back(' ');
  size_t value = 0;
  for (LabelForm form : {LabelForm::Bracketed, LabelForm::Numbered, LabelForm::Parenthesised})
    if (label_end(head, 0, form, &value)) return false;
  return true;
}

bool only_numbers(std::string_view text) {
  std::vector<std::string_view> words = split_white_space(text);
  return !words.empty() && std::all_of(words.begin(), words.end(), [](std::string_view w) {
    return w.size() <= kMaxFolioDigits &&
           std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
  });
}

namespace {

// Whether `before` ends like an entry: a full stop after a number, a parenthesis or a word of
// four letters or more, not after an abbreviation such as "Vol." or "pp.".
bool closes_entry(std::string_view before) {
  if (before.size() < 2 || before.back() != '.') return false;
  size_t end = before.size() - 1;
  char32_t last = prev_scalar(before, end);
  if (is_digit(last) || last == ')') return true;
  size_t letters = 0;
  while (is_alphabetic(last) && letters < kMinClosingWordChars) {
    ++letters;
    if (end == 0) break;
    last = prev_scalar(before, end);
  }
  return letters >= kMinClosingWordChars;
}

}  // namespace

std::string without_folios(std::string_view text, size_t page) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  size_t copied = 0;
  while (pos < text.size()) {
    size_t start = pos;
    char32_t c = next_scalar(text, pos);
    if (!is_digit(c) || start == 0) continue;
    size_t end = start;
    size_t value = 0;
    while (end < text.size() && end - start < kMaxFolioDigits + 1 &&
           is_digit(static_cast<unsigned char>(text[end])))
      value = value * 10 + static_cast<size_t>(text[end++] - '0');
    pos = end;
    if (end - start > kMaxFolioDigits || (value != page + 1 && value != page + 2)) continue;
    std::string_view before = trim_white_space_end(text.substr(0, start));
    if (before.size() == start || !closes_entry(before)) continue;
    std::string_view after = trim_white_space_start(text.substr(end));
    if (!after.empty()) {
      std::optional<char32_t> next = first_scalar(after);
      if (after.size() == text.size() - end || !next ||
          !(is_uppercase(*next) || *next == '[' || *next == '('))
        continue;
    }
    out.append(text.substr(copied, before.size() - copied));
    copied = text.size() - after.size();
    if (!after.empty()) out.push_back(' ');
  }
  out.append(text.substr(std::min(copied, text.size())));
  return out;
}

}  // namespace scrivane::refs
