#include "scrivane/compress.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "scrivane/text/unicode.h"

namespace scrivane {

namespace {

// Marks a protected span in the text being compressed: U+0001, the span's number, U+0001.
constexpr char kMark = '\x01';

// A bracket group longer than this is not a citation but an unbalanced "[" somewhere before
// a distant "]": protecting it would keep a whole paragraph from being compressed.
constexpr size_t kMaxBracketGroup = 1024;

// An author-year citation in parentheses is shorter than this; a longer parenthesis is prose.
constexpr size_t kMaxCitationParenthesis = 300;

constexpr std::array<std::string_view, 15> kOpeners = {
    "furthermore",  "moreover",     "in addition",   "additionally", "importantly",
    "notably",      "specifically", "in particular", "that is",      "for example",
    "for instance", "in fact",      "indeed",        "overall",      "finally",
};

struct Phrase {
  std::string_view phrase;
  std::string_view replacement;
};

constexpr std::array<Phrase, 23> kPhrases = {{
    {"it is important to note that", ""},
    {"it should be noted that", ""},
    {"it is worth noting that", ""},
    {"due to the fact that", "because"},
    {"in spite of the fact that", "although"},
    {"for the purpose of", "for"},
    {"in the case of", "for"},
    {"a large number of", "many"},
    {"a small number of", "few"},
    {"the majority of", "most"},
    {"with respect to", "for"},
    {"in terms of", "in"},
    {"as a result of", "from"},
    {"in this paper we", "we"},
    {"in this work we", "we"},
    {"has been shown to be", "is"},
    {"have been shown to be", "are"},
    {"in order to", "to"},
    {"as well as", "and"},
    {"such that", "so"},
    {"we note that", ""},
    {"we observe that", ""},
    {"note that", ""},
}};

// Dropped at both levels: articles, copulas and relative scaffolding.
constexpr std::array<std::string_view, 14> kLightWords = {
    "a",   "an",   "is",   "be",   "am",    "the",   "are",
    "was", "were", "been", "that", "being", "which", "there",
};

// Also dropped at the hard level: prepositions, pronouns, auxiliaries and conjunctions.
constexpr std::array<std::string_view, 45> kHardWords = {
    "of",     "in",     "on",     "at",    "to",   "for",   "with",    "by",    "from",
    "into",   "onto",   "upon",   "about", "over", "under", "between", "among", "through",
    "during", "within", "across", "it",    "its",  "this",  "these",   "those", "their",
    "our",    "his",    "her",    "them",  "they", "has",   "have",    "had",   "do",
    "does",   "did",    "been",   "and",   "or",   "but",   "than",    "as",    "so",
};

// Also dropped at the hard level: filler adverbs and connectives.
constexpr std::array<std::string_view, 34> kFillerWords = {
    "very",      "quite",     "essentially",  "basically",    "actually",     "simply",
    "just",      "really",    "rather",       "somewhat",     "fairly",       "clearly",
    "obviously", "certainly", "arguably",     "generally",    "typically",    "usually",
    "often",     "indeed",    "moreover",     "furthermore",  "however",      "therefore",
    "thus",      "hence",     "additionally", "consequently", "nevertheless", "nonetheless",
    "also",      "then",      "here",         "well",
};

// The longest listed word has 12 letters and no character lower-cases to less than a third of
// its bytes, so a longer core is never listed and need not be lower-cased.
constexpr size_t kMaxListedCoreBytes = 3 * 12;

// Punctuation that a dropped word hands on to the last kept word.
constexpr std::string_view kCarried = "!),.:;?";

template <size_t N>
bool listed(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::ranges::find(words, word) != words.end();
}

bool droppable(std::string_view core, Caveman level) {
  if (listed(kLightWords, core)) return true;
  return level == Caveman::Hard && (listed(kHardWords, core) || listed(kFillerWords, core));
}

bool is_ascii_alnum(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Appends the full lowercase mapping of `c`.
void append_lower(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    return;
  }
  icu::UnicodeString u(static_cast<UChar32>(c));
  u.toLower(icu::Locale::getRoot());
  u.toUTF8String(out);
}

void append_number(std::string& out, size_t n) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, end);
}

// Every "[" of `s` that has a matching "]", with that "]", ordered by the "[". One pass with a
// stack, so that a text full of unclosed brackets costs no more than any other.
std::vector<std::pair<size_t, size_t>> bracket_pairs(std::string_view s) {
  std::vector<std::pair<size_t, size_t>> pairs;
  std::vector<size_t> open;
  for (size_t i = s.find_first_of("[]"); i != std::string_view::npos;
       i = s.find_first_of("[]", i + 1)) {
    if (s[i] == '[') {
      open.push_back(i);
    } else if (!open.empty()) {
      pairs.emplace_back(open.back(), i);
      open.pop_back();
    }
  }
  std::ranges::sort(pairs);
  return pairs;
}

// Where the bracket group from `open` to `close` ends: one past the "]", or past a link target
// "(…)" without whitespace that follows it directly.
size_t bracket_group_end(std::string_view s, size_t open, size_t close) {
  size_t end = close + 1;
  size_t limit = std::min(s.size(), open + kMaxBracketGroup);
  if (end < limit && s[end] == '(') {
    for (size_t j = end + 1; j < limit; ++j) {
      if (s[j] == ')') return j + 1;
      if (s[j] == ' ' || s[j] == '(' || s[j] == '\n' || s[j] == '\t') break;
    }
  }
  return end;
}

// A year of publication: four digits from 1500 to 2099, not inside a longer number, perhaps
// with a letter ("2019a").
bool has_year(std::string_view s) {
  for (size_t i = 0; i + 4 <= s.size(); ++i) {
    auto digit = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
    if (!digit(i) || (i > 0 && digit(i - 1)) || digit(i + 4)) continue;
    if (!digit(i + 1) || !digit(i + 2) || !digit(i + 3)) continue;
    int year =
        (s[i] - '0') * 1000 + (s[i + 1] - '0') * 100 + (s[i + 2] - '0') * 10 + s[i + 3] - '0';
    if (year >= 1500 && year <= 2099) return true;
  }
  return false;
}

// Where an author-year citation opening at the "(" at `open` ends ("(Smith and Jones, 2019)",
// "(see Brekke, 1951; Duval, 2008a)"): one past its ")", or npos when the parenthesis is no
// citation. It must close before any other "(" and name a year and a capitalised word.
size_t citation_parenthesis_end(std::string_view s, size_t open) {
  size_t close = s.find_first_of("()", open + 1);
  if (close == std::string_view::npos || s[close] != ')' || close - open > kMaxCitationParenthesis)
    return std::string_view::npos;
  std::string_view inside = s.substr(open + 1, close - open - 1);
  // A dollar sign inside is mathematics, which no citation holds; taking it into the span would
  // also pair the dollar signs after it wrongly.
  if (inside.find('$') != std::string_view::npos || !has_year(inside))
    return std::string_view::npos;
  bool word_start = true;
  for (size_t pos = 0; pos < inside.size();) {
    char32_t c = next_scalar(inside, pos);
    if (word_start && is_uppercase(c)) return close + 1;
    word_start = is_white_space(c);
  }
  return std::string_view::npos;
}

// The text with mathematics and bracket groups replaced by numbered placeholders; `spans`
// views the originals in `text`.
struct Protected {
  std::string text;
  std::vector<std::string_view> spans;
};

Protected protect(std::string_view text) {
  Protected p;
  p.text.reserve(text.size() + 16);
  auto placeholder = [&](std::string_view span) {
    p.text.push_back(kMark);
    append_number(p.text, p.spans.size());
    p.text.push_back(kMark);
    p.spans.push_back(span);
  };
  std::vector<std::pair<size_t, size_t>> brackets = bracket_pairs(text);
  // After a "$" without a partner the rest of the text is left as prose.
  bool math = true;
  size_t pos = 0;
  while (pos < text.size()) {
    char c = text[pos];
    if (c == '$' && math && (pos == 0 || text[pos - 1] != '\\')) {
      // "\\$" is a dollar sign of the text, not a formula's.
      size_t close = text.find('$', pos + 1);
      while (close != std::string_view::npos && text[close - 1] == '\\')
        close = text.find('$', close + 1);
      if (close == std::string_view::npos) {
        math = false;
        continue;
      }
      // Blanks around it, so that the span stands as a word of its own.
      p.text.push_back(' ');
      placeholder(text.substr(pos, close + 1 - pos));
      p.text.push_back(' ');
      pos = close + 1;
    } else if (c == '[') {
      // Citations ("[2, 5]", linked "[[2](#ref-2)]" or "[Smith, 2019](#ref-3)") stay whole.
      // No blanks: punctuation after a citation stays attached to it.
      // The group takes its dollar signs along: an odd number would pair the later ones wrongly.
      auto pair = std::ranges::lower_bound(brackets, std::pair<size_t, size_t>(pos, 0));
      if (pair == brackets.end() || pair->first != pos || pair->second - pos >= kMaxBracketGroup ||
          std::count(text.begin() + pos, text.begin() + pair->second, '$') % 2 != 0) {
        p.text.push_back(c);
        ++pos;
      } else {
        size_t end = bracket_group_end(text, pos, pair->second);
        placeholder(text.substr(pos, end - pos));
        pos = end;
      }
    } else if (size_t end = c == '(' ? citation_parenthesis_end(text, pos) : std::string_view::npos;
               end != std::string_view::npos) {
      placeholder(text.substr(pos, end - pos));
      pos = end;
    } else if (c == kMark) {
      // A stray control character in the page text would read as a placeholder.
      ++pos;
    } else {
      p.text.push_back(c);
      ++pos;
    }
  }
  return p;
}

// Capitalises the first word unless it is set in mixed case ("mRNA", "pH"), which
// capitalising would misspell, or is a list marker ("a)", "ii)").
std::string capitalise_sentence(std::string_view text) {
  size_t pos = 0;
  bool first = true;
  char32_t last = 0;
  while (pos < text.size()) {
    char32_t c = next_scalar(text, pos);
    if (is_white_space(c)) break;
    if (!first && is_uppercase(c)) return std::string(text);
    first = false;
    last = c;
  }
  if (last == ')') return std::string(text);
  return capitalise(text);
}

// Step 2: one sentence opener ("Furthermore, ", "in fact ") leaves the start of the text.
std::string drop_opener(std::string text) {
  for (std::string_view opener : kOpeners) {
    std::optional<size_t> n = lowercase_prefix_len(text, opener);
    if (!n) continue;
    std::string_view rest = std::string_view(text).substr(*n);
    size_t skip = rest.starts_with(", ") ? 2 : rest.starts_with(' ') ? 1 : 0;
    if (skip == 0) continue;
    return capitalise_sentence(trim_white_space_start(rest.substr(skip)));
  }
  return text;
}

// Step 3: every whole-word occurrence of `phrase` (any case) becomes `replacement`.
std::string replace_phrase(const std::string& text, const Phrase& phrase) {
  std::string out;
  out.reserve(text.size());
  const char first = phrase.phrase.front();
  bool capital = false;  // the next character copied takes the capital of a removed phrase
  size_t pos = 0;
  while (pos < text.size()) {
    auto byte = static_cast<unsigned char>(text[pos]);
    // An ASCII character matches only through its own lowercase. Of the others only U+0130
    // (to "i" and a combining dot) and the Kelvin sign (to "k") lower-case to ASCII letters:
    // both start with byte 0xC4 or 0xE2, and only these go the full way.
    bool candidate = byte == 0xC4 || byte == 0xE2 ||
                     (byte < 0x80 && (byte | 0x20) == static_cast<unsigned char>(first));
    std::optional<size_t> n;
    if (candidate) n = lowercase_prefix_len(std::string_view(text).substr(pos), phrase.phrase);
    if (!n) {
      size_t next = pos;
      char32_t c = next_scalar(text, next);
      if (capital && !is_white_space(c)) {
        out.append(capitalise(std::string_view(text).substr(pos, next - pos)));
        capital = false;
      } else {
        out.append(text, pos, next - pos);
      }
      pos = next;
      continue;
    }
    size_t end = pos + *n;
    bool bounded = true;
    if (pos > 0) {
      size_t before = pos;
      bounded = !is_ascii_alnum(prev_scalar(text, before));
    }
    if (bounded && end < text.size()) {
      size_t after = end;
      bounded = !is_ascii_alnum(next_scalar(text, after));
    }
    if (bounded) {
      // A phrase that opened a sentence hands its capital on to what replaces it.
      size_t first_pos = pos;
      capital = capital || is_uppercase(next_scalar(text, first_pos));
      if (capital && !phrase.replacement.empty()) {
        out.append(capitalise(phrase.replacement));
        capital = false;
      } else {
        out.append(phrase.replacement);
      }
    } else {
      out.append(text, pos, *n);
    }
    pos = end;
  }
  return out;
}

bool is_core_char(char32_t c) {
  return c == static_cast<char32_t>(kMark) || is_alphabetic(c) || is_numeric(c);
}

// The byte range of `word` from its first to its last letter, digit or placeholder mark.
std::pair<size_t, size_t> core_range(std::string_view word) {
  size_t begin = word.size(), end = 0;
  for (size_t pos = 0; pos < word.size();) {
    size_t at = pos;
    char32_t c = next_scalar(word, pos);
    if (!is_core_char(c)) continue;
    begin = std::min(begin, at);
    end = pos;
  }
  if (begin >= end) return {0, 0};
  return {begin, end};
}

// Whether the next word starts a sentence, a clause after a colon ("Figure 2: A map") or a
// list entry after a short marker ("3)", "(iv)").
bool ends_sentence(std::string_view word) {
  if (word.size() <= 4 && word.ends_with(')')) return true;
  while (!word.empty() && std::string_view(")]\"'").find(word.back()) != std::string_view::npos)
    word.remove_suffix(1);
  return word.ends_with('.') || word.ends_with('!') || word.ends_with('?') || word.ends_with(':');
}

// "a" as a label rather than an article: an enumeration "(a)" or "a)", an initial "A.", or a
// capital "A" inside a sentence ("Appendix A", "type A").
bool is_letter_label(std::string_view word, std::pair<size_t, size_t> core,
                     std::string_view previous) {
  std::string_view letter = word.substr(core.first, core.second - core.first);
  if (letter != "a" && letter != "A") return false;
  if (core.second < word.size() && (word[core.second] == ')' || word[core.second] == '.'))
    return true;
  return letter == "A" && !previous.empty() && !ends_sentence(previous);
}

// Step 4 and 5: listed words leave, their sentence punctuation stays with the last kept word.
// A capital that opened a sentence ("The results …") passes to the next kept word as well.
std::string drop_words(std::string_view text, Caveman level) {
  std::string out;
  out.reserve(text.size());
  std::string_view previous;
  bool carry_capital = false;
  for (std::string_view word : split_white_space(text)) {
    auto core = core_range(word);
    std::string_view raw_core = word.substr(core.first, core.second - core.first);
    bool drop = !raw_core.empty() && raw_core.size() <= kMaxListedCoreBytes &&
                raw_core.find(kMark) == std::string_view::npos &&
                droppable(to_lower(raw_core), level) && !is_letter_label(word, core, previous);
    previous = word;
    if (drop) {
      carry_capital = carry_capital || is_uppercase(*first_scalar(raw_core));
      if (out.empty()) continue;
      for (char c : word)
        if (kCarried.find(c) != std::string_view::npos) out.push_back(c);
      continue;
    }
    if (!out.empty()) out.push_back(' ');
    if (carry_capital) {
      out.append(capitalise_sentence(word));
      carry_capital = false;
    } else {
      out.append(word);
    }
  }
  return capitalise_sentence(out);
}

// Step 6: every placeholder gives way to the span it stands for.
std::string restore(std::string_view text, const std::vector<std::string_view>& spans) {
  std::string out;
  out.reserve(text.size() * 2);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t mark = text.find(kMark, pos);
    if (mark == std::string_view::npos) break;
    out.append(text.substr(pos, mark - pos));
    size_t close = text.find(kMark, mark + 1);
    size_t index = spans.size();
    if (close != std::string_view::npos) {
      auto [ptr, ec] = std::from_chars(text.data() + mark + 1, text.data() + close, index);
      if (ec != std::errc() || ptr != text.data() + close) index = spans.size();
    }
    if (index >= spans.size()) {
      // Not a placeholder of ours (cannot happen: marks are removed from the input).
      pos = mark + 1;
      continue;
    }
    out.append(spans[index]);
    pos = close + 1;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::string capitalise(std::string_view text) {
  if (text.empty()) return {};
  size_t pos = 0;
  char32_t c = next_scalar(text, pos);
  std::string out;
  out.reserve(text.size() + 2);
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
  } else {
    icu::UnicodeString u(static_cast<UChar32>(c));
    u.toUpper(icu::Locale::getRoot());
    u.toUTF8String(out);
  }
  out.append(text.substr(pos));
  return out;
}

std::optional<size_t> lowercase_prefix_len(std::string_view text, std::string_view prefix) {
  size_t pos = 0;
  size_t matched = 0;
  std::string lower;
  while (matched < prefix.size()) {
    if (pos >= text.size()) return std::nullopt;
    lower.clear();
    append_lower(next_scalar(text, pos), lower);
    if (prefix.substr(matched, lower.size()) != lower) return std::nullopt;
    matched += lower.size();
  }
  return pos;
}

std::string compress_text_at(std::string_view text, Caveman level) {
  if (level == Caveman::Off) return std::string(text);
  Protected p = protect(text);
  std::string s = drop_opener(std::move(p.text));
  for (const Phrase& phrase : kPhrases) s = replace_phrase(s, phrase);
  return restore(drop_words(s, level), p.spans);
}

}  // namespace scrivane
