#include "scrivane/refs/cite.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "scrivane/refs/names.h"
#include "scrivane/text/unicode.h"

namespace scrivane::refs {
namespace {

// A range such as "[1–400]" links every number in it; wider ones are no citation.
constexpr size_t kMaxRangeSpan = 50;
// An author-year key holds at most this many commas' worth of items ("Smith, Jones, and Lee,
// 2019").
constexpr size_t kMaxKeyItems = 4;
// The words of a cited name phrase ("van der Berg, Smith and Jones et al."), at most.
constexpr size_t kMaxPhraseWords = 10;
constexpr unsigned kMinYear = 1800;
constexpr unsigned kMaxYear = 2100;

bool is_hyphen_like(char32_t c) {
  return c == '-' || (c >= 0x2010 && c <= 0x2014);
}

// Symbols after which a bracketed pair is an interval or a list of values, not a citation.
bool is_relation(char32_t c) {
  switch (c) {
    case '=':
    case '<':
    case '>':
    case 0x00D7:  // ×
    case 0x2192:  // →
    case 0x21A6:  // ↦
    case 0x2208:  // ∈
    case 0x2209:  // ∉
    case 0x220B:  // ∋
    case 0x221D:  // ∝
    case 0x2229:  // ∩
    case 0x222A:  // ∪
    case 0x223C:  // ∼
    case 0x2243:  // ≃
    case 0x2245:  // ≅
    case 0x2248:  // ≈
    case 0x2260:  // ≠
    case 0x2261:  // ≡
    case 0x2264:  // ≤
    case 0x2265:  // ≥
    case 0x226A:  // ≪
    case 0x226B:  // ≫
    case 0x2282:  // ⊂
    case 0x2283:  // ⊃
    case 0x2286:  // ⊆
    case 0x2287:  // ⊇
    case 0x228A:  // ⊊
    case 0x228B:  // ⊋
      return true;
    default:
      return false;
  }
}

// Whether the text before byte `at` ends, blanks aside, with a relation.
bool after_relation(std::string_view text, size_t at) {
  std::string_view before = trim_white_space_end(text.substr(0, at));
  if (before.empty()) return false;
  size_t end = before.size();
  return is_relation(prev_scalar(before, end));
}

// The byte range [open, close] of the first "$...$" formula at or after `from`: a "$" and the
// next "$" not escaped by a backslash.
std::optional<std::pair<size_t, size_t>> next_formula(std::string_view text, size_t from) {
  size_t open = text.find('$', from);
  if (open == std::string_view::npos) return std::nullopt;
  for (size_t close = text.find('$', open + 1); close != std::string_view::npos;
       close = text.find('$', close + 1)) {
    if (text[close - 1] != '\\') return std::pair{open, close};
  }
  return std::nullopt;
}

// Applies `link` to the text outside inline formulas, copying the formulas as they are.
template <typename Link>
std::string outside_formulas(std::string_view text, Link&& link) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  size_t pos = 0;
  while (std::optional<std::pair<size_t, size_t>> formula = next_formula(text, pos)) {
    link(text.substr(pos, formula->first - pos), out);
    out.append(text.substr(formula->first, formula->second + 1 - formula->first));
    pos = formula->second + 1;
  }
  link(text.substr(pos), out);
  return out;
}

// ---- Numeric citations ----------------------------------------------------------------------

std::optional<size_t> number_of(std::string_view s) {
  if (s.empty() || s.size() > 4) return std::nullopt;
  size_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<size_t>(c - '0');
  }
  return v;
}

// The labels of a range "a–b" of numeric labels, every one of which is known, in order.
bool expand_range(size_t from, size_t to, const LabelSet& labels, std::vector<std::string>& out) {
  if (to <= from || to - from > kMaxRangeSpan) return false;
  size_t mark = out.size();
  for (size_t v = from; v <= to; ++v) {
    std::string label = std::to_string(v);
    if (labels.find(label) == labels.end()) {
      out.resize(mark);
      return false;
    }
    out.push_back(std::move(label));
  }
  return true;
}

// `group` with its raised digits written as digits ("¹–³" is "1–3"); the group itself when it has
// none.
std::string lowered_digits(std::string_view group) {
  std::string out;
  out.reserve(group.size());
  for (size_t pos = 0; pos < group.size();) {
    size_t start = pos;
    int d = raised_digit(next_scalar(group, pos));
    if (d >= 0) {
      out.push_back(static_cast<char>('0' + d));
    } else {
      out.append(group.substr(start, pos - start));
    }
  }
  return out;
}

// The items of a group, split at semicolons and commas, with the items that only together make
// a label joined again ("Carr and Konishi", "1990" into "Carr and Konishi, 1990").
std::vector<std::string> group_items(std::string_view group, const LabelSet& labels) {
  std::vector<std::string> out;
  size_t part_from = 0;
  while (part_from <= group.size()) {
    size_t semicolon = group.find(';', part_from);
    std::string_view part =
        group.substr(part_from, semicolon == std::string_view::npos ? std::string_view::npos
                                                                    : semicolon - part_from);
    std::vector<std::string_view> items;
    for (size_t from = 0; from <= part.size();) {
      size_t comma = part.find(',', from);
      items.push_back(trim_white_space(part.substr(
          from, comma == std::string_view::npos ? std::string_view::npos : comma - from)));
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    for (size_t i = 0; i < items.size();) {
      size_t taken = 1;
      for (size_t j = std::min(items.size(), i + kMaxKeyItems); j > i + 1; --j) {
        std::string joined(items[i]);
        for (size_t k = i + 1; k < j; ++k) joined.append(", ").append(items[k]);
        if (labels.contains(std::string_view(joined))) {
          out.push_back(std::move(joined));
          taken = j - i;
          break;
        }
      }
      if (taken == 1) out.emplace_back(items[i]);
      i += taken;
    }
    if (semicolon == std::string_view::npos) break;
    part_from = semicolon + 1;
  }
  return out;
}

// The labels a group's inner text cites, ranges expanded; nothing unless every item is a known
// label or a range of them.
std::optional<std::vector<std::string>> group_labels(std::string_view raw_group,
                                                     const LabelSet& labels) {
  std::string digits = lowered_digits(raw_group);
  std::string_view group = digits;
  if (labels.contains(trim_white_space(group)))
    return std::vector<std::string>{std::string(trim_white_space(group))};
  std::vector<std::string> out;
  for (const std::string& owned : group_items(group, labels)) {
    std::string_view item = owned;
    if (item.empty()) return std::nullopt;
    if (labels.find(item) != labels.end()) {
      out.emplace_back(item);
    } else {
      // "3–5": two numbers around one hyphen-like character, which a line break may leave
      // with a blank on either side ("3– 5").
      size_t pos = 0;
      while (pos < item.size() && item[pos] >= '0' && item[pos] <= '9') ++pos;
      std::string_view first = item.substr(0, pos);
      pos = item.size() - trim_white_space_start(item.substr(pos)).size();
      if (first.empty() || pos >= item.size()) return std::nullopt;
      char32_t c = next_scalar(item, pos);
      std::optional<size_t> a = number_of(first);
      std::optional<size_t> b = number_of(trim_white_space_start(item.substr(pos)));
      if (!is_hyphen_like(c) || !a || !b || !expand_range(*a, *b, labels, out)) return std::nullopt;
    }
  }
  return out;
}

// The anchor id of `label`: the label itself, unless `ids` gives another.
std::string_view id_of(std::string_view label, const LabelIds& ids) {
  auto it = ids.find(label);
  return it == ids.end() ? label : std::string_view(it->second);
}

void append_links(std::string& out, const std::vector<std::string>& cited, const LabelIds& ids) {
  out.push_back('[');
  for (size_t i = 0; i < cited.size(); ++i) {
    if (i > 0) out.append(", ");
    out.push_back('[');
    out.append(cited[i]);
    out.append("](#ref-");
    out.append(id_of(cited[i], ids));
    out.push_back(')');
  }
  out.push_back(']');
}

// "[3]–[5]" after the group "[3]" that ends at byte `close`: the end of "[5]" and the labels of
// the whole range.
std::optional<size_t> range_to_next_group(std::string_view text, size_t close,
                                          const std::vector<std::string>& first,
                                          const LabelSet& labels, std::vector<std::string>& out) {
  if (first.size() != 1) return std::nullopt;
  // The dash may stand apart from the brackets, as a line break after it leaves it.
  std::string_view rest = trim_white_space_start(text.substr(close + 1));
  size_t pos = text.size() - rest.size();
  if (pos >= text.size() || !is_hyphen_like(next_scalar(text, pos))) return std::nullopt;
  pos = text.size() - trim_white_space_start(text.substr(pos)).size();
  if (pos >= text.size() || text[pos] != '[') return std::nullopt;
  size_t end = text.find(']', pos + 1);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view second = trim_white_space(text.substr(pos + 1, end - pos - 1));
  std::optional<size_t> a = number_of(first.front());
  std::optional<size_t> b = number_of(second);
  if (!a || !b || labels.find(second) == labels.end()) return std::nullopt;
  std::vector<std::string> range;
  if (!expand_range(*a, *b, labels, range)) return std::nullopt;
  out = std::move(range);
  return end;
}

void link_numeric(std::string_view text, const LabelSet& labels, const LabelIds& ids,
                  std::string& out) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find('[', pos);
    size_t close = open == std::string_view::npos ? open : text.find(']', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    std::optional<std::vector<std::string>> cited;
    if (!after_relation(text, open))
      cited = group_labels(text.substr(open + 1, close - open - 1), labels);
    if (cited) {
      std::vector<std::string> range;
      if (std::optional<size_t> end = range_to_next_group(text, close, *cited, labels, range)) {
        cited = std::move(range);
        close = *end;
      }
      append_links(out, *cited, ids);
    } else {
      out.append(text.substr(open, close + 1 - open));
    }
    pos = close + 1;
  }
  // Text after the last group, including a "[" that is never closed.
  if (pos < text.size()) out.append(text.substr(pos));
}

// ---- Raised numeric citations ---------------------------------------------------------------

// Whether the text before byte `at` ends in a word a citation may follow: a word of three
// letters or more with no capital after its first ("lineages¹", "Desjardins-Proulx¹",
// "studies.⁵"), sentence punctuation after it aside. A digit ("10³"), a short word ("km²") or
// a string of mixed case carries an exponent or is no prose.
bool ends_citing_word(std::string_view text, size_t at) {
  std::string_view word = text.substr(0, at);
  size_t end = word.size();
  while (end > 0 && std::string_view(".,;:)").contains(word[end - 1])) --end;
  word = word.substr(0, end);
  size_t start = word.size();
  while (start > 0) {
    size_t prev = start;
    if (is_white_space(prev_scalar(word, prev))) break;
    start = prev;
  }
  word = word.substr(start);
  size_t letters = 0;
  bool capital_inside = false;
  char32_t before = ' ';
  for (size_t pos = 0; pos < word.size();) {
    char32_t c = next_scalar(word, pos);
    if (is_alphabetic(c)) {
      ++letters;
      capital_inside = capital_inside || (is_uppercase(c) && before != ' ' && before != '-');
    } else if (c != '-' && c != '\'' && c != 0x2019) {
      return false;
    }
    before = c;
  }
  return letters >= 3 && !capital_inside;
}

void link_raised(std::string_view text, const LabelSet& labels, const LabelSet& marks,
                 const LabelIds& ids, std::string& out) {
  size_t copied = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t start = pos;
    if (raised_digit(next_scalar(text, pos)) < 0) continue;
    // The group: raised numbers joined by commas and dashes set on the line.
    std::vector<std::pair<size_t, char32_t>> items;  // number, joiner before it
    size_t end = start, at = start;
    char32_t joiner = 0;
    while (at < text.size()) {
      size_t value = 0, digits = 0, p = at;
      while (p < text.size()) {
        size_t q = p;
        int d = raised_digit(next_scalar(text, q));
        if (d < 0 || digits == 4) break;
        value = value * 10 + static_cast<size_t>(d);
        ++digits;
        p = q;
      }
      if (digits == 0) break;
      items.emplace_back(value, joiner);
      end = p;
      if (p >= text.size()) break;
      size_t q = p;
      joiner = next_scalar(text, q);
      if (joiner != ',' && !is_hyphen_like(joiner)) break;
      at = q;
    }
    pos = end;
    if (!ends_citing_word(text, start)) continue;
    // One number that a footnote of the page carries is that footnote's mark.
    if (items.size() == 1 && marks.contains(std::to_string(items.front().first))) continue;
    std::vector<std::string> cited;
    bool known = true;
    for (size_t k = 0; k < items.size() && known; ++k) {
      auto [value, before] = items[k];
      if (is_hyphen_like(before) && k > 0) {
        cited.pop_back();
        known = expand_range(items[k - 1].first, value, labels, cited);
      } else {
        std::string label = std::to_string(value);
        known = labels.contains(label);
        cited.push_back(std::move(label));
      }
    }
    if (!known || cited.empty()) continue;
    out.append(text.substr(copied, start - copied));
    for (size_t k = 0; k < cited.size(); ++k) {
      if (k > 0) out.push_back(',');
      out.push_back('[');
      for (char c : cited[k]) {
        static constexpr std::string_view kRaised[] = {"\u2070", "\u00B9", "\u00B2", "\u00B3",
                                                       "\u2074", "\u2075", "\u2076", "\u2077",
                                                       "\u2078", "\u2079"};
        out.append(kRaised[c - '0']);
      }
      out.append("](#ref-");
      out.append(id_of(cited[k], ids));
      out.push_back(')');
    }
    copied = end;
  }
  out.append(text.substr(copied));
}

// ---- Author-year citations ------------------------------------------------------------------

// A word of a cited name phrase.
enum class Word : uint8_t { Name, Particle, Joiner, Other };

Word classify(std::u32string_view w) {
  if (w == U"and" || w == U"&" || w == U"et" || w == U"al." || w == U"al") return Word::Joiner;
  if (is_particle(w)) return Word::Particle;
  if (w.size() >= 2 && is_uppercase(w[0]) &&
      std::all_of(w.begin() + 1, w.end(), [](char32_t c) { return is_surname_char(c); }))
    return Word::Name;
  return Word::Other;
}

// Accents printed as glyphs of their own beside the letter ("Kova´cs", "Kov´acs").
bool is_spacing_accent(char32_t c) {
  return c == 0x005E || c == 0x0060 || c == 0x007E || c == 0x00A8 || c == 0x00AF || c == 0x00B4 ||
         c == 0x00B8 || (c >= 0x02C6 && c <= 0x02DD);
}

// A name as compared: lower case, accents dropped, so that "Kovács", "Kova´cs" and "Kov´acs"
// (the accent drawn before or after its letter) are one name.
std::u32string fold(std::u32string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  std::u32string out;
  out.reserve(name.size());
  for (char32_t c : name) {
    // No ASCII character is a mark or decomposes: most of a name is settled without a lookup.
    if (c < 0x80) {
      if (!is_spacing_accent(c)) out.push_back(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      continue;
    }
    if (is_spacing_accent(c) || u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK) continue;
    UChar buffer[8];
    UErrorCode err = U_ZERO_ERROR;
    int32_t length = U_SUCCESS(status)
                         ? unorm2_getDecomposition(nfd, static_cast<UChar32>(c), buffer, 8, &err)
                         : -1;
    UChar32 base = static_cast<UChar32>(c);
    if (length > 0 && U_SUCCESS(err)) U16_GET(buffer, 0, 0, length, base);
    out.push_back(simple_lower(static_cast<char32_t>(base)));
  }
  return out;
}

// Whether the folded `word` stands in the folded `raw` as a whole word.
bool names(std::u32string_view raw, std::u32string_view word) {
  if (word.empty() || raw.size() < word.size()) return false;
  for (size_t at = raw.find(word); at != std::u32string_view::npos; at = raw.find(word, at + 1)) {
    bool open = at == 0 || !is_alphabetic(raw[at - 1]);
    bool close = at + word.size() == raw.size() || !is_alphabetic(raw[at + word.size()]);
    if (open && close) return true;
  }
  return false;
}

std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) out.push_back(next_scalar(s, pos));
  return out;
}

// A cited name phrase before a year: its start (byte) and its surnames in order, each with its
// start.
struct Phrase {
  std::vector<std::pair<size_t, std::u32string>> surnames;
};

// Reads the name phrase that ends at byte `end` of `text` going back word by word
// ("Lachance and Duval", "Kovács et al.", "van der Berg"): its surnames with their starts.
Phrase phrase_before(std::string_view text, size_t end) {
  Phrase phrase;
  std::vector<std::pair<size_t, std::u32string>> words;  // nearest first
  size_t pos = end;
  bool stop = false;
  while (!stop && words.size() < kMaxPhraseWords) {
    std::string_view before = trim_white_space_end(text.substr(0, pos));
    if (before.empty()) break;
    size_t word_end = before.size();
    size_t word_start = word_end;
    while (word_start > 0) {
      size_t at = word_start;
      char32_t c = prev_scalar(before, at);
      if (is_white_space(c)) break;
      word_start = at;
    }
    std::string_view word = before.substr(word_start, word_end - word_start);
    // A phrase starts after an opening parenthesis or bracket ("(Smith"), and a comma may close
    // a name ("Smith," before the year or the next name).
    if (!word.empty() && (word.front() == '(' || word.front() == '[')) {
      word.remove_prefix(1);
      ++word_start;
      stop = true;
    }
    if (!words.empty() && !word.empty() && word.back() == ',') word.remove_suffix(1);
    if (words.empty() && !word.empty() && word.back() == ',') word.remove_suffix(1);
    std::u32string w = decode(word);
    Word kind = classify(w);
    if (kind == Word::Other) break;
    words.emplace_back(word_start, std::move(w));
    pos = word_start;
  }
  // Back in reading order: each name with the particles before it.
  std::reverse(words.begin(), words.end());
  // Leading words that are no names ("and Smith") belong to the sentence, not the phrase.
  size_t i = 0;
  while (i < words.size() && classify(words[i].second) == Word::Joiner) ++i;
  while (i < words.size()) {
    size_t start = words[i].first;
    std::u32string surname;
    while (i < words.size() && classify(words[i].second) == Word::Particle) {
      surname += words[i].second;
      surname.push_back(' ');
      ++i;
    }
    if (i < words.size() && classify(words[i].second) == Word::Name) {
      surname += words[i].second;
      phrase.surnames.emplace_back(start, fold(surname));
    }
    ++i;
  }
  return phrase;
}

// A year in the prose: 4 digits (not part of a longer number) with an optional letter.
struct YearAt {
  size_t start;
  size_t end;  // past the letter, if any
  unsigned value;
  char letter;  // 0 when none
};

std::optional<YearAt> year_at(std::string_view text, size_t i) {
  if (i + 4 > text.size() || (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9')) return {};
  unsigned v = 0;
  for (size_t k = i; k < i + 4; ++k) {
    if (text[k] < '0' || text[k] > '9') return {};
    v = v * 10 + static_cast<unsigned>(text[k] - '0');
  }
  size_t end = i + 4;
  if (end < text.size() && text[end] >= '0' && text[end] <= '9') return {};
  if (v < kMinYear || v > kMaxYear) return {};
  char letter = 0;
  if (end < text.size() && text[end] >= 'a' && text[end] <= 'z' &&
      (end + 1 == text.size() || !is_alphabetic(static_cast<unsigned char>(text[end + 1])))) {
    letter = text[end];
    ++end;
  }
  return YearAt{i, end, v, letter};
}

// Applies `link` to the text outside existing link spans "[...](#ref-...)".
template <typename Link>
void outside_links(std::string_view text, std::string& out, Link&& link) {
  size_t pos = 0;
  for (size_t at = text.find("](#ref-"); at != std::string_view::npos;
       at = text.find("](#ref-", pos)) {
    size_t open = text.rfind('[', at);
    size_t close = text.find(')', at);
    if (open == std::string_view::npos || open < pos || close == std::string_view::npos) break;
    link(text.substr(pos, open - pos), out);
    out.append(text.substr(open, close + 1 - open));
    pos = close + 1;
  }
  link(text.substr(pos), out);
}

}  // namespace

std::string link_citations(std::string_view text, const LabelSet& labels, const LabelIds& ids) {
  return outside_formulas(
      text, [&](std::string_view part, std::string& out) { link_numeric(part, labels, ids, out); });
}

int raised_digit(char32_t c) {
  switch (c) {
    case 0x2070:
      return 0;
    case 0x00B9:
      return 1;
    case 0x00B2:
      return 2;
    case 0x00B3:
      return 3;
    default:
      return c >= 0x2074 && c <= 0x2079 ? static_cast<int>(c - 0x2070) : -1;
  }
}

std::string link_raised_citations(std::string_view text, const LabelSet& labels,
                                  const LabelSet& footnote_marks, const LabelIds& ids) {
  return outside_formulas(text, [&](std::string_view part, std::string& out) {
    link_raised(part, labels, footnote_marks, ids, out);
  });
}

AuthorYearLinks::AuthorYearLinks(const std::vector<CitedEntry>& entries) {
  entries_.reserve(entries.size());
  for (const CitedEntry& e : entries) {
    std::u32string raw = decode(e.raw);
    // The authors stand before the first mention of the year.
    size_t at = raw.find(decode(std::to_string(e.year)));
    std::u32string authors = fold(raw.substr(0, at == std::u32string::npos ? raw.size() : at));
    entries_.push_back({e.id, std::move(authors), std::move(raw), e.year});
  }
}

std::string AuthorYearLinks::link(std::string_view text) const {
  if (entries_.empty()) return std::string(text);
  return outside_formulas(text, [&](std::string_view part, std::string& out) {
    outside_links(part, out, [&](std::string_view plain, std::string& o) { link_plain(plain, o); });
  });
}

const AuthorYearLinks::Entry* AuthorYearLinks::match(const std::vector<std::u32string>& surnames,
                                                     unsigned year, char letter) const {
  if (surnames.empty()) return nullptr;
  std::vector<const Entry*> hits;
  for (const Entry& e : entries_) {
    if (e.year != year || !names(e.authors, surnames.front())) continue;
    if (letter) {
      std::u32string tagged = decode(std::to_string(year));
      tagged.push_back(static_cast<char32_t>(letter));
      if (e.raw.find(tagged) == std::u32string::npos) continue;
    }
    hits.push_back(&e);
  }
  // Among several entries of that author and year, the later names decide.
  for (size_t k = 1; k < surnames.size() && hits.size() > 1; ++k)
    std::erase_if(hits, [&](const Entry* e) { return !names(e->authors, surnames[k]); });
  return hits.size() == 1 ? hits.front() : nullptr;
}

void AuthorYearLinks::link_plain(std::string_view text, std::string& out) const {
  size_t copied = 0;
  std::vector<std::u32string> previous;  // surnames of the last linked citation
  size_t previous_end = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') continue;
    std::optional<YearAt> year = year_at(text, i);
    if (!year) continue;
    i = year->end - 1;
    // Between the names and the year: blanks, a comma, or the parenthesis of "Smith (2019)".
    size_t names_end = year->start;
    std::string_view before = trim_white_space_end(text.substr(0, names_end));
    bool narrative = false;
    // "Glasserman [2004]": the year alone in brackets after the names, linked by itself.
    bool bracketed = false;
    if (!before.empty() && (before.back() == '(' || before.back() == '[')) {
      narrative = true;
      bracketed = before.back() == '[';
      before = trim_white_space_end(before.substr(0, before.size() - 1));
    } else if (!before.empty() && before.back() == ',') {
      before = trim_white_space_end(before.substr(0, before.size() - 1));
    }
    names_end = before.size();
    std::optional<size_t> start;
    const Entry* entry = nullptr;
    std::vector<std::u32string> cited;
    if (previous_end != std::string_view::npos && names_end == previous_end && !narrative) {
      // "(Smith 2019, 2020)": a year after a linked one cites the same authors.
      entry = match(previous, year->value, year->letter);
      start = year->start;
      cited = previous;
    } else {
      Phrase phrase = phrase_before(text, names_end);
      for (size_t k = 0; k < phrase.surnames.size() && !entry; ++k) {
        std::vector<std::u32string> names;
        for (size_t m = k; m < phrase.surnames.size(); ++m)
          names.push_back(phrase.surnames[m].second);
        entry = match(names, year->value, year->letter);
        if (entry) {
          start = phrase.surnames[k].first;
          cited = std::move(names);
        }
      }
    }
    if (!entry || !start || *start < copied) continue;
    size_t end = year->end;
    if (bracketed) {
      if (end >= text.size() || text[end] != ']') continue;
      start = year->start;
    } else if (narrative && end < text.size() && text[end] == ')') {
      ++end;
    }
    std::string_view visible = text.substr(*start, end - *start);
    if (visible.find_first_of("[]") != std::string_view::npos) continue;
    out.append(text.substr(copied, *start - copied));
    out.push_back('[');
    out.append(visible);
    out.append("](#ref-");
    out.append(entry->id);
    out.push_back(')');
    copied = end;
    i = end - 1;
    previous = std::move(cited);
    previous_end = year->end;
  }
  out.append(text.substr(copied));
}

}  // namespace scrivane::refs
