#include "scrivane/refs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>

#include "scrivane/refs/names.h"
#include "scrivane/refs/title.h"
#include "scrivane/text/unicode.h"

namespace scrivane {
namespace {

using refs::acceptable_title;
using refs::is_particle;
using refs::is_surname_char;
using refs::simple_lower;

// Labels are at most three digits: "[1]" to "[999]", "1." to "999.".
constexpr size_t kMaxLabelDigits = 3;
// A bracketed label longer than this is prose in brackets, not a label.
constexpr size_t kMaxBracketLabelBytes = 12;
// A surname longer than this is not a name that opens an author-year entry.
constexpr size_t kMaxSurnameChars = 30;
// "van der", "de la", "van den": particles before a surname, at most this many.
constexpr int kMaxParticles = 3;
// Author-year boundaries that cut the text into entries longer than this (median) are false.
constexpr size_t kMaxMedianEntryChars = 400;
// An author list ends within this many bytes of the start of an entry.
constexpr size_t kMaxAuthorListBytes = 200;
constexpr size_t kMaxAuthorBytes = 60;
constexpr int kTitleCandidates = 3;
constexpr unsigned kMinYear = 1800;
constexpr unsigned kMaxYear = 2100;
// Printed page numbers have at most this many digits.
constexpr size_t kMaxFolioDigits = 4;
// A word this long before a full stop is no abbreviation ("Vol.", "pp.", "eds.").
constexpr size_t kMinClosingWordChars = 4;
// A bibliography without a heading and without labels needs this many author-year entries.
constexpr size_t kMinTrailingAuthorEntries = 3;
// Paragraphs labelled 1 tried as the start of a bibliography without a heading; each try joins
// the rest of the document, so the count is bounded.
constexpr int kMaxTrailingStarts = 8;
// No name particle ("van", "de") is longer than this.
constexpr size_t kMaxParticleChars = 3;
// The Latin blocks end here; below it a letter that is not upper case is lower case.
constexpr char32_t kLatinEnd = 0x250;
// Enough characters for the opening name of an author-year entry: particles, surname, initial.
constexpr size_t kMaxNameChars = 48;

// ---- UTF-8 ----------------------------------------------------------------------------------

// A text as characters, with the byte offset of every character and of the end.
struct Chars {
  std::u32string text;
  std::vector<size_t> offsets;

  size_t size() const { return text.size(); }
};

Chars decode(std::string_view s) {
  // Sized for one character a byte and cut back after: the whole bibliography is decoded, and
  // writing in place costs less than growing two vectors a character at a time.
  Chars out;
  out.text.resize(s.size());
  out.offsets.resize(s.size() + 1);
  size_t n = 0;
  for (size_t pos = 0; pos < s.size(); ++n) {
    out.offsets[n] = pos;
    out.text[n] = next_scalar(s, pos);
  }
  out.offsets[n] = s.size();
  out.text.resize(n);
  out.offsets.resize(n + 1);
  return out;
}

// ---- Character classes ----------------------------------------------------------------------

bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool is_alnum(char32_t c) {
  return is_alphabetic(c) || is_digit(c);
}
bool is_hyphen_like(char32_t c) {
  return c == '-' || (c >= 0x2010 && c <= 0x2014);
}
// ---- Finding the bibliography ---------------------------------------------------------------

// The last whitespace character of s[0, end): its start and the offset just past it.
std::optional<std::pair<size_t, size_t>> last_space_before(std::string_view s, size_t end) {
  while (end > 0) {
    size_t start = end;
    if (is_white_space(prev_scalar(s, start))) return std::pair{start, end};
    end = start;
  }
  return std::nullopt;
}

bool ends_sentence(std::string_view s) {
  return !s.empty() && (s.back() == '.' || s.back() == '!' || s.back() == '?' || s.back() == ':');
}

bool ends_with_digit(std::string_view s) {
  std::string_view t = trim_white_space_end(s);
  return !t.empty() && is_digit(static_cast<unsigned char>(t.back()));
}

// For a paragraph that closes with a bibliography heading ("... as shown. References"), the byte
// length of the paragraph without it.
std::optional<size_t> heading_at_end(std::string_view text) {
  std::string_view t = trim_white_space_end(text);
  auto last = last_space_before(t, t.size());
  if (!last) return std::nullopt;
  size_t before_end = last->first;
  if (!is_bibliography_heading(t.substr(last->second))) {
    // Two-word headings ("Works Cited"): look one word further back.
    auto prev = last_space_before(t, trim_white_space_end(t.substr(0, last->first)).size());
    if (!prev || !is_bibliography_heading(t.substr(prev->second))) return std::nullopt;
    before_end = prev->first;
  }
  std::string_view before = trim_white_space_end(t.substr(0, before_end));
  if (!ends_sentence(before)) return std::nullopt;
  return before.size();
}

bool is_kind(const Block& block, BlockType type) {
  return block.kind.type == type;
}

// Entries set in small type at the foot of a page read as footnotes during assembly, and entries
// numbered "1." as list items; inside the bibliography they are entries like the paragraphs
// around them.
bool holds_entries(const Block& block) {
  return is_kind(block, BlockType::Paragraph) || is_kind(block, BlockType::Footnote) ||
         is_kind(block, BlockType::ListItem);
}

// Floats that may sit among the last entries without interrupting them.
bool is_float(const Block& block) {
  switch (block.kind.type) {
    case BlockType::Figure:
    case BlockType::Table:
    case BlockType::Equation:
    case BlockType::Caption:
      return true;
    default:
      return false;
  }
}

// ---- Splitting ------------------------------------------------------------------------------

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

// Whether the name that opens an author-year entry ("Smith, J.", "van der Berg, A.") starts at
// character k: particles, a capitalised surname, a comma, a space and an initial.
bool author_entry_at(std::u32string_view t, size_t k) {
  size_t n = t.size();
  size_t s = k;
  for (int particles = 0; particles < kMaxParticles; ++particles) {
    size_t r = s;
    while (r < n && r - s <= 3 && is_alphabetic(t[r])) ++r;
    if (!is_particle(t.substr(s, r - s)) || (r < n && is_alphabetic(t[r]))) break;
    // "Le, T." is a surname, not a particle: a particle is followed by exactly one space.
    if (r >= n || t[r] != ' ') return false;
    s = r + 1;
  }
  if (s >= n || !is_uppercase(t[s])) return false;
  size_t e = s + 1;
  while (e < n && e - s <= kMaxSurnameChars && is_surname_char(t[e])) ++e;
  if (e - s > kMaxSurnameChars) return false;
  return e + 3 < n && t[e] == ',' && t[e + 1] == ' ' && is_uppercase(t[e + 2]) && t[e + 3] == '.';
}

// Whether an author-year entry may start at k (k >= 1): the name shape, after the end of the
// previous entry.
bool opens_author_entry(std::u32string_view t, size_t k) {
  // Every such entry begins with a letter (a particle or the surname's capital); testing that
  // first keeps the walk back over whitespace linear in the text.
  if (!is_alphabetic(t[k]) || !is_white_space(t[k - 1])) return false;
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
  } else if (!is_digit(t[j - 1]) && t[j - 1] != ')') {
    return false;
  }
  return author_entry_at(t, k);
}

std::vector<size_t> author_year_boundaries(std::u32string_view t) {
  std::vector<size_t> out{0};
  for (size_t k = 1; k < t.size(); ++k) {
    if (opens_author_entry(t, k)) out.push_back(k);
  }
  return out;
}

// ---- Parsing --------------------------------------------------------------------------------

std::optional<size_t> author_boundary_in(const Chars& chars) {
  const std::u32string& t = chars.text;
  size_t n = t.size();
  auto digits = [&](size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
      if (!is_digit(t[i])) return false;
    return true;
  };
  for (size_t i = 0; i + 1 < n; ++i) {
    if (t[i] != '.' || !is_white_space(t[i + 1])) continue;
    bool year = i >= 6 && t[i - 1] == ')' && t[i - 6] == '(' && digits(i - 5, 4);
    bool year_letter = i >= 7 && t[i - 1] == ')' && is_ascii_letter(t[i - 2]) && t[i - 7] == '(' &&
                       digits(i - 6, 4);
    bool word = i >= 2 && is_alnum(t[i - 1]) && is_alnum(t[i - 2]);
    if (year || year_letter || word) return chars.offsets[i];
  }
  return std::nullopt;
}

std::optional<uint16_t> find_year(std::u32string_view t, std::optional<refs::CharRange> arxiv) {
  std::optional<uint16_t> year;
  size_t n = t.size();
  for (size_t j = 0; j + 4 <= n; ++j) {
    if (!is_digit(t[j]) || !is_digit(t[j + 1]) || !is_digit(t[j + 2]) || !is_digit(t[j + 3]))
      continue;
    if (j > 0 && is_digit(t[j - 1])) continue;
    if (j + 4 < n && is_digit(t[j + 4])) continue;
    if (arxiv && j >= arxiv->start && j < arxiv->end) continue;
    // Page ranges such as 1995-2001 are not years.
    if (j >= 2 && is_hyphen_like(t[j - 1]) && is_digit(t[j - 2])) continue;
    if (j + 5 < n && is_hyphen_like(t[j + 4]) && is_digit(t[j + 5])) continue;
    unsigned value =
        (t[j] - '0') * 1000 + (t[j + 1] - '0') * 100 + (t[j + 2] - '0') * 10 + (t[j + 3] - '0');
    if (value >= kMinYear && value <= kMaxYear) year = static_cast<uint16_t>(value);
  }
  return year;
}

std::optional<std::string> find_doi(std::string_view raw) {
  size_t slash = std::string_view::npos;
  for (size_t p = raw.find("10."); p != std::string_view::npos; p = raw.find("10.", p + 1)) {
    // One search for the slash serves every "10." before it.
    if (slash == std::string_view::npos || slash < p + 3) {
      slash = raw.find('/', p + 3);
      if (slash == std::string_view::npos) return std::nullopt;
    }
    size_t prefix = slash - (p + 3);
    if (prefix < 2) continue;
    bool digits = true;
    for (size_t i = p + 3; i < slash && digits; ++i)
      digits = is_digit(static_cast<unsigned char>(raw[i]));
    if (!digits) continue;
    size_t end = slash + 1;
    while (end < raw.size()) {
      size_t next = end;
      if (is_white_space(next_scalar(raw, next))) break;
      end = next;
    }
    std::string candidate(raw.substr(p, end - p));
    // "10.5555/ jcs.2018.09.211": a DOI broken at the line end after its slash goes on after
    // the blank, since a DOI has something after the slash.
    if (end == slash + 1 && end < raw.size()) {
      std::string_view rest = trim_white_space_start(raw.substr(end));
      size_t stop = 0;
      while (stop < rest.size()) {
        size_t next = stop;
        if (is_white_space(next_scalar(rest, next))) break;
        stop = next;
      }
      candidate.append(rest.substr(0, stop));
    }
    // "10.5555/del. 2020.43.55": a DOI broken at the line end after a dot goes on with the
    // next word when that is numbers joined by dots, which no sentence after a DOI starts with.
    if (end < raw.size() && candidate.ends_with('.')) {
      std::string_view rest = trim_white_space_start(raw.substr(end));
      size_t stop = 0;
      while (stop < rest.size() &&
             (is_digit(static_cast<unsigned char>(rest[stop])) || rest[stop] == '.'))
        ++stop;
      std::string_view piece = rest.substr(0, stop);
      while (piece.ends_with('.')) piece.remove_suffix(1);
      bool word_ends = stop == rest.size() ||
                       is_white_space(static_cast<unsigned char>(rest[stop])) ||
                       rest[stop] == ',' || rest[stop] == ';';
      if (!piece.empty() && is_digit(static_cast<unsigned char>(piece[0])) && piece.contains('.') &&
          word_ends)
        candidate.append(piece);
    }
    while (!candidate.empty() &&
           (candidate.back() == '.' || candidate.back() == ',' || candidate.back() == ';'))
      candidate.pop_back();
    if (candidate.size() > slash + 1 - p) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> find_title(std::string_view raw, size_t boundary) {
  size_t start = boundary + 2;
  // The title follows the full stop and one blank; after a wider blank there is none.
  if (start > raw.size()) return std::nullopt;
  if (start < raw.size() && (static_cast<unsigned char>(raw[start]) & 0xC0) == 0x80)
    return std::nullopt;
  for (int i = 0; i < kTitleCandidates; ++i) {
    size_t stop = raw.find(". ", start);
    std::string_view candidate = trim_white_space(
        raw.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start));
    while (!candidate.empty() && candidate.back() == '.') candidate.remove_suffix(1);
    if (acceptable_title(candidate)) return std::string(candidate);
    if (stop == std::string_view::npos) break;
    start = stop + 2;
  }
  return std::nullopt;
}

// The entry's label and the text after it.
std::pair<std::optional<std::string>, std::string_view> split_label(std::string_view entry) {
  std::string_view s = trim_white_space_start(entry);
  if (!s.empty() && s[0] == '[') {
    size_t close = s.find(']', 1);
    if (close != std::string_view::npos && close > 1 && close - 1 <= kMaxBracketLabelBytes)
      return {std::string(s.substr(1, close - 1)), s.substr(close + 1)};
  }
  // "(12) Smith": the parenthesis opens the label like a bracket, and closes it like "12)".
  size_t open = !s.empty() && s[0] == '(' ? 1 : 0;
  size_t d = open;
  while (d < s.size() && d - open < kMaxLabelDigits && is_digit(static_cast<unsigned char>(s[d])))
    ++d;
  if (d > open && d + 1 < s.size() && ((!open && s[d] == '.') || s[d] == ')')) {
    size_t after = d + 1;
    if (is_white_space(next_scalar(s, after)))
      return {std::string(s.substr(open, d - open)), s.substr(d + 1)};
  }
  return {std::nullopt, s};
}

// ---- Building the reference blocks ----------------------------------------------------------

// A paragraph of the bibliography and where its text begins in the joined text.
struct Source {
  size_t block;
  size_t offset;
  std::string text;  // the part that belongs to the bibliography, without page numbers
};

// A page number on its own: the foot of a bibliography page read as a paragraph.
bool is_folio(std::string_view text) {
  std::string_view t = trim_white_space(text);
  return !t.empty() && t.size() <= kMaxFolioDigits &&
         std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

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

// `text` without the page numbers that the foot of its page (page index `page`, or the next
// one when the paragraph runs on) left between two entries or after the last: a number equal
// to that page's printed number, after an entry's closing full stop, before the next entry or
// the end ("... Press, 2020. 2 Smith, J."). Other numbers there are left alone.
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

// Whether a paragraph of the bibliography carries on the entry before it rather than opening
// one: an entry's continuation at the top of a column or page ("214–36.", "(1992) 2727.",
// "t.umd.edu/data"). Entries open with a capital, a label, a number or the dash that repeats
// the authors above.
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
  for (refs::LabelForm form :
       {refs::LabelForm::Bracketed, refs::LabelForm::Numbered, refs::LabelForm::Parenthesised})
    if (refs::label_end(head, 0, form, &value)) return false;
  return true;
}

Block reference_block(std::string entry, const Block* source) {
  Block block;
  block.kind = BlockKind::of(BlockType::Reference);
  if (source) {
    block.page = source->page;
    block.bbox = source->bbox;
    block.size = source->size;
  }
  block.reference = refs::parse(entry);
  block.text = std::move(entry);
  return block;
}

}  // namespace

bool is_bibliography_heading(std::string_view text) {
  if (text.size() > static_cast<size_t>(INT32_MAX)) return false;
  // No heading below has more letters than this, and lowering a letter gives letters: a longer
  // text (most often a whole paragraph) is told apart without being lowered.
  constexpr size_t kMaxHeadingLetters = 15;
  size_t letters = 0;
  for (size_t pos = 0; pos < text.size();) {
    if (is_alphabetic(next_scalar(text, pos)) && ++letters > kMaxHeadingLetters) return false;
  }
  std::string lowered = to_lower(text);
  // Whitespace is dropped with the rest: small capitals set apart from their full-size first
  // letter ("R EFERENCES") and letter-spaced headings read as the word they print.
  std::u32string kept;
  for (size_t pos = 0; pos < lowered.size();) {
    char32_t c = next_scalar(lowered, pos);
    if (is_alphabetic(c)) kept.push_back(c);
  }
  return kept == U"references" || kept == U"workscited" || kept == U"bibliography" ||
         kept == U"literaturecited";
}

std::optional<size_t> opens_bibliography(std::string_view text) {
  struct Opening {
    std::string_view prefix;  // letters only; whitespace may stand between any two of them
    bool bracket;             // the entries may also start with "["
  };
  static constexpr Opening kOpenings[] = {
      {"references", true},
      {"bibliography", false},
      {"workscited", false},
      {"literaturecited", false},
  };
  for (const Opening& opening : kOpenings) {
    // Compared character by character so that the offset after the heading always lies on a
    // character boundary of the original text, whatever its case.
    size_t pos = 0;
    bool match = true;
    for (size_t k = 0; k < opening.prefix.size() && match; ++k) {
      if (k > 0) pos = text.size() - trim_white_space_start(text.substr(pos)).size();
      match = pos < text.size() &&
              simple_lower(next_scalar(text, pos)) == static_cast<char32_t>(opening.prefix[k]);
    }
    if (!match) continue;
    std::string_view rest = trim_white_space_start(text.substr(pos));
    std::optional<char32_t> first = first_scalar(rest);
    if (!first) return std::nullopt;
    if (is_uppercase(*first) || (opening.bracket && *first == '['))
      return text.size() - rest.size();
    return std::nullopt;
  }
  return std::nullopt;
}

namespace refs {

namespace {

bool has_year(std::u32string_view t);

// The texts of the entry paragraphs from block k to the end joined with one space (page
// numbers left out), with the character position where each paragraph begins.
std::u32string join_tail(const std::vector<Block>& blocks, size_t k, std::vector<size_t>& starts) {
  std::u32string joined;
  for (size_t i = k; i < blocks.size(); ++i) {
    if (!holds_entries(blocks[i]) || is_folio(blocks[i].text)) continue;
    if (!joined.empty()) joined.push_back(' ');
    starts.push_back(joined.size());
    std::string_view text = trim_white_space(blocks[i].text);
    for (size_t pos = 0; pos < text.size();) joined.push_back(next_scalar(text, pos));
  }
  return joined;
}

// Whether nearly every entry between the bounds names a year: references do, numbered
// paragraphs of prose rarely all do.
bool mostly_dated(std::u32string_view joined, const std::vector<size_t>& bounds) {
  size_t dated = 0;
  for (size_t i = 0; i < bounds.size(); ++i) {
    size_t end = i + 1 < bounds.size() ? bounds[i + 1] : joined.size();
    dated += has_year(joined.substr(bounds[i], end - bounds[i]));
  }
  return dated * 4 >= bounds.size() * 3;
}

// A bibliography without a heading: the run of paragraphs that ends the document when each of
// them starts with the next label of one sequence ("[1] ...", then "[5] ..." after entries 2 to
// 4 in the first), or each starts with an author-year name ("Smith, J."), and nearly every entry
// names a year. Returns the run's first block.
std::optional<size_t> trailing_entries(const std::vector<Block>& blocks) {
  size_t first = blocks.size();
  while (first > 0) {
    const Block& b = blocks[first - 1];
    if (!holds_entries(b) && !is_float(b) && !is_folio(b.text)) break;
    --first;
  }
  auto entry = [&](size_t i) { return holds_entries(blocks[i]) && !is_folio(blocks[i].text); };

  // Numbered: the run starts at a paragraph labelled 1.
  int tries = 0;
  for (size_t k = first; k < blocks.size() && tries < kMaxTrailingStarts; ++k) {
    if (!entry(k)) continue;
    std::u32string head;
    std::string_view text = trim_white_space(blocks[k].text);
    for (size_t pos = 0; pos < text.size() && head.size() < kMaxLabelDigits + 3;)
      head.push_back(next_scalar(text, pos));
    head.push_back(' ');
    size_t value = 0;
    bool one = false;
    for (LabelForm form : {LabelForm::Bracketed, LabelForm::Numbered, LabelForm::Parenthesised})
      one = one || (label_end(head, 0, form, &value) && value == 1);
    if (!one) continue;
    ++tries;
    std::vector<size_t> starts;
    std::u32string joined = join_tail(blocks, k, starts);
    std::vector<size_t> labels = best_label_positions(joined);
    bool all = labels.size() >= 2 && std::all_of(starts.begin(), starts.end(), [&](size_t at) {
                 return std::binary_search(labels.begin(), labels.end(), at);
               });
    if (all && mostly_dated(joined, labels)) return k;
  }

  // Author-year: the longest tail of paragraphs that all open with a name.
  size_t k = blocks.size();
  for (size_t i = blocks.size(); i > first; --i) {
    if (!entry(i - 1)) continue;
    std::string_view text = trim_white_space(blocks[i - 1].text);
    std::u32string head;
    for (size_t pos = 0; pos < text.size() && head.size() < kMaxNameChars;)
      head.push_back(next_scalar(text, pos));
    if (!author_entry_at(head, 0)) break;
    k = i - 1;
  }
  if (k == blocks.size()) return std::nullopt;
  std::vector<size_t> starts;
  std::u32string joined = join_tail(blocks, k, starts);
  std::vector<size_t> bounds = author_year_boundaries(joined);
  if (bounds.size() >= kMinTrailingAuthorEntries && mostly_dated(joined, bounds)) return k;
  return std::nullopt;
}

bool has_year(std::u32string_view t) {
  return find_year(t, std::nullopt).has_value();
}

}  // namespace

std::optional<Bibliography> find_bibliography(const Document& doc) {
  const std::vector<Block>& blocks = doc.blocks;
  std::optional<Bibliography> found;
  for (size_t i = 0; i < blocks.size() && !found; ++i) {
    const Block& b = blocks[i];
    if (is_kind(b, BlockType::Heading)) {
      // A contents line such as "References 12" is no heading of the bibliography.
      if (is_bibliography_heading(b.text) && !ends_with_digit(b.text))
        found = Bibliography{i + 1, 0, 0, std::nullopt};
    } else if (is_kind(b, BlockType::Paragraph)) {
      if (is_bibliography_heading(b.text)) {
        // Contents lines are often set as plain paragraphs; taking one for the heading would
        // turn the contents into references and hide the real bibliography.
        if (!ends_with_digit(b.text)) found = Bibliography{i + 1, 0, 0, std::nullopt};
      } else if (auto offset = opens_bibliography(b.text)) {
        found = Bibliography{i, 0, *offset, std::nullopt};
      } else if (i + 1 < blocks.size()) {
        if (auto keep = heading_at_end(b.text)) found = Bibliography{i + 1, 0, 0, *keep};
      }
    }
  }
  if (!found) {
    std::optional<size_t> start = trailing_entries(blocks);
    if (!start) return std::nullopt;
    return Bibliography{*start, blocks.size(), 0, std::nullopt};
  }
  found->end = blocks.size();
  for (size_t i = found->start + 1; i < blocks.size(); ++i) {
    if (is_kind(blocks[i], BlockType::Heading)) {
      found->end = i;
      break;
    }
  }
  found->end = std::max(found->end, found->start);
  return found;
}

std::optional<size_t> label_end(std::u32string_view chars, size_t i, LabelForm form,
                                size_t* value) {
  size_t n = chars.size();
  size_t j = i;
  if (form != LabelForm::Numbered) {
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
  }
  if (!shaped) return std::nullopt;
  *value = v;
  return d;
}

std::vector<size_t> label_positions(std::u32string_view chars, LabelForm form) {
  std::vector<size_t> out;
  size_t expected = 1;
  size_t n = chars.size();
  size_t i = 0;
  while (i < n) {
    if (i == 0 || is_white_space(chars[i - 1])) {
      size_t value = 0;
      std::optional<size_t> end = label_end(chars, i, form, &value);
      if (end && value == expected) {
        out.push_back(i);
        ++expected;
        i = *end;
        continue;
      }
    }
    ++i;
  }
  return out;
}

std::vector<size_t> best_label_positions(std::u32string_view chars) {
  std::vector<size_t> best = label_positions(chars, LabelForm::Bracketed);
  for (LabelForm form : {LabelForm::Numbered, LabelForm::Parenthesised}) {
    std::vector<size_t> other = label_positions(chars, form);
    if (other.size() > best.size()) best = std::move(other);
  }
  return best;
}

std::vector<std::string> split_entries(std::string_view text) {
  Chars chars = decode(text);
  std::vector<size_t> labels = best_label_positions(chars.text);
  if (labels.size() >= 2) return cut_at(text, chars, labels);

  std::vector<size_t> bounds = author_year_boundaries(chars.text);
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

std::optional<CharRange> arxiv_span(std::u32string_view chars) {
  static constexpr std::u32string_view kTag = U"arxiv:";
  if (chars.size() < kTag.size()) return std::nullopt;
  for (size_t i = 0; i + kTag.size() <= chars.size(); ++i) {
    bool match = true;
    for (size_t k = 0; k < kTag.size() && match; ++k) {
      char32_t c = chars[i + k];
      if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
      match = c == kTag[k];
    }
    if (!match) continue;
    size_t start = i + kTag.size();
    size_t end = start;
    while (end < chars.size() &&
           (chars[end] < 0x80 && (is_ascii_letter(chars[end]) || is_digit(chars[end]) ||
                                  chars[end] == '-' || chars[end] == '.' || chars[end] == '/')))
      ++end;
    if (end == start) return std::nullopt;
    return CharRange{start, end};
  }
  return std::nullopt;
}

std::optional<size_t> author_boundary(std::string_view text) {
  return author_boundary_in(decode(text));
}

std::vector<std::string> find_authors(std::string_view segment) {
  std::vector<std::string> out;
  auto keep = [&](std::string_view piece) {
    piece = trim_white_space(piece);
    if (piece.size() > kMaxAuthorBytes) return;
    std::optional<char32_t> first = first_scalar(piece);
    if (!first || !is_uppercase(*first)) return;
    for (size_t pos = 0; pos < piece.size();) {
      if (is_alphabetic(next_scalar(piece, pos))) {
        out.emplace_back(piece);
        return;
      }
    }
  };
  size_t from = 0;
  while (from <= segment.size()) {
    size_t stop = segment.find_first_of(",;", from);
    std::string_view piece =
        segment.substr(from, stop == std::string_view::npos ? std::string_view::npos : stop - from);
    for (size_t and_at = piece.find(" and "); and_at != std::string_view::npos;
         and_at = piece.find(" and ")) {
      keep(piece.substr(0, and_at));
      piece.remove_prefix(and_at + 5);
    }
    keep(piece);
    if (stop == std::string_view::npos) break;
    from = stop + 1;
  }
  if (out.size() < 2) out.clear();
  return out;
}

Reference parse(std::string_view entry) {
  Reference ref;
  auto [label, rest] = split_label(entry);
  ref.label = std::move(label);
  std::string_view raw = trim_white_space(rest);
  ref.raw = std::string(raw);

  Chars chars = decode(raw);
  std::optional<CharRange> arxiv = arxiv_span(chars.text);
  ref.year = find_year(chars.text, arxiv);
  ref.doi = find_doi(raw);
  if (arxiv) {
    std::string_view id = raw.substr(chars.offsets[arxiv->start],
                                     chars.offsets[arxiv->end] - chars.offsets[arxiv->start]);
    while (!id.empty() && id.back() == '.') id.remove_suffix(1);
    if (!id.empty()) ref.arxiv = std::string(id);
  }

  std::optional<size_t> boundary = author_boundary_in(chars);
  if (boundary && *boundary < kMaxAuthorListBytes) {
    std::string_view segment = trim_white_space_end(raw.substr(0, *boundary));
    // "Smith, J. (2019)": the year in parentheses is no author.
    if (!segment.empty() && segment.back() == ')') {
      if (size_t open = segment.rfind('('); open != std::string_view::npos)
        segment = trim_white_space_end(segment.substr(0, open));
    }
    ref.authors = find_authors(segment);
  }
  if (refs::ShapedTitle shaped = refs::shaped_title(raw); shaped.known) {
    ref.title = std::move(shaped.title);
  } else if (boundary) {
    ref.title = find_title(raw, *boundary);
  }
  return ref;
}

}  // namespace refs

namespace {

// The number that `word` is, in plain or raised digits ("2", "²"); empty when it is none.
std::string mark_number(std::string_view word) {
  std::string number;
  for (size_t pos = 0; pos < word.size();) {
    char32_t c = next_scalar(word, pos);
    int d = c >= '0' && c <= '9' ? static_cast<int>(c - '0') : refs::raised_digit(c);
    if (d < 0 || number.size() == kMaxLabelDigits) return {};
    number.push_back(static_cast<char>('0' + d));
  }
  return number;
}

// The marks of the notes of each page: the numbers that stand before a capitalised word in a
// footnote or a paragraph that opens with one ("1 Seeds that ...", "1 Institute of ... 2
// Department of ..."). A raised number equal to one, in prose of that page or of the page
// before (a paragraph runs on over the break), calls the note.
std::map<size_t, refs::LabelSet> footnote_marks(const Document& doc) {
  std::map<size_t, refs::LabelSet> marks;
  for (const Block& block : doc.blocks) {
    if (block.kind.type != BlockType::Footnote && block.kind.type != BlockType::Paragraph) continue;
    std::vector<std::string_view> words = split_white_space(block.text);
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      std::string number = mark_number(words[i]);
      if (number.empty()) {
        if (i == 0) break;
        continue;
      }
      size_t at = 0;
      if (!is_uppercase(next_scalar(words[i + 1], at))) {
        if (i == 0) break;
        continue;
      }
      marks[block.page].insert(number);
      if (block.page > 0) marks[block.page - 1].insert(number);
    }
  }
  return marks;
}

// Links the citations of the prose blocks to the references in blocks [first, last): by label
// when the references have labels, else by author and year to anchors numbered by position.
void link_prose(Document& doc, size_t first, size_t last, const refs::LabelSet& labels) {
  auto prose = [](const Block& block) {
    BlockType type = block.kind.type;
    return type == BlockType::Paragraph || type == BlockType::Caption ||
           type == BlockType::ListItem;
  };
  if (!labels.empty()) {
    bool bracketed = false;
    for (Block& block : doc.blocks) {
      if (!prose(block)) continue;
      std::string linked = refs::link_citations(block.text, labels);
      bracketed = bracketed || linked.size() != block.text.size();
      block.text = std::move(linked);
    }
    // A document cites one way: where brackets cite, raised numbers call footnotes. The
    // blocks before the first heading (authors and their affiliation marks) cite nothing.
    if (bracketed) return;
    std::map<size_t, refs::LabelSet> marks = footnote_marks(doc);
    const refs::LabelSet none;
    bool headed = false;
    for (Block& block : doc.blocks) {
      headed = headed || block.kind.type == BlockType::Heading;
      if (!headed || !prose(block)) continue;
      auto page = marks.find(block.page);
      block.text = refs::link_raised_citations(block.text, labels,
                                               page == marks.end() ? none : page->second);
    }
    return;
  }
  // Unlabelled entries are anchored by their position among the reference blocks.
  size_t before = 0;
  for (size_t i = 0; i < first; ++i) before += doc.blocks[i].kind.type == BlockType::Reference;
  std::vector<refs::CitedEntry> entries;
  for (size_t i = first; i < last; ++i) {
    const Block& block = doc.blocks[i];
    if (!block.reference || !block.reference->year) continue;
    entries.push_back(
        {std::to_string(before + (i - first) + 1), block.reference->raw, *block.reference->year});
  }
  if (entries.empty()) return;
  refs::AuthorYearLinks links(entries);
  for (Block& block : doc.blocks) {
    if (prose(block)) block.text = links.link(block.text);
  }
}

}  // namespace

void extract_bibliography(Document& doc) {
  std::optional<refs::Bibliography> bib = refs::find_bibliography(doc);
  if (!bib || bib->start >= bib->end) return;
  std::vector<Block>& blocks = doc.blocks;

  std::string joined;
  std::vector<Source> sources;
  for (size_t i = bib->start; i < bib->end; ++i) {
    if (!holds_entries(blocks[i]) || is_folio(blocks[i].text)) continue;
    std::string_view text = blocks[i].text;
    if (i == bib->start) text = text.substr(std::min(bib->run_in, text.size()));
    if (!joined.empty()) joined.push_back(' ');
    sources.push_back({i, joined.size(), without_folios(text, blocks[i].page)});
    joined.append(sources.back().text);
  }

  std::vector<std::string> entries = refs::split_entries(joined);
  if (entries.size() < 2) {
    // One entry is no better than the paragraphs as they stand: take them one each. A run-in
    // heading stays out of the first one, as it does from the split.
    entries.clear();
    for (const Source& source : sources) {
      std::string_view t = trim_white_space(source.text);
      if (t.empty()) continue;
      // Joined with the one space the joined text has between them, so the entry is found.
      if (!entries.empty() && continues_entry(t)) {
        entries.back().push_back(' ');
        entries.back().append(t);
      } else {
        entries.emplace_back(t);
      }
    }
  }
  // Nothing to make references of: leave the document as it was, heading words included.
  if (entries.empty()) return;

  std::vector<Block> references;
  references.reserve(entries.size());
  size_t cursor = 0;
  size_t next_source = 0;  // positions only grow, so the source paragraph only moves forward
  for (std::string& entry : entries) {
    size_t found = joined.find(entry, cursor);
    size_t at = found == std::string::npos ? cursor : found;
    while (next_source < sources.size() && sources[next_source].offset <= at) ++next_source;
    const Block* source = next_source > 0 ? &blocks[sources[next_source - 1].block] : nullptr;
    cursor = std::min(at + entry.size(), joined.size());
    references.push_back(reference_block(std::move(entry), source));
  }

  if (bib->cut) {
    std::string& text = blocks[bib->start - 1].text;
    text.resize(std::min(*bib->cut, text.size()));
  }

  std::vector<Block> rebuilt;
  rebuilt.reserve(blocks.size() + references.size());
  std::move(blocks.begin(), blocks.begin() + static_cast<ptrdiff_t>(bib->start),
            std::back_inserter(rebuilt));
  refs::LabelSet labels;
  size_t references_made = references.size();
  for (Block& ref : references) {
    if (ref.reference && ref.reference->label) labels.insert(*ref.reference->label);
    rebuilt.push_back(std::move(ref));
  }
  for (size_t i = bib->start; i < bib->end; ++i) {
    if (!holds_entries(blocks[i])) rebuilt.push_back(std::move(blocks[i]));
  }
  std::move(blocks.begin() + static_cast<ptrdiff_t>(bib->end), blocks.end(),
            std::back_inserter(rebuilt));
  blocks = std::move(rebuilt);

  link_prose(doc, bib->start, bib->start + references_made, labels);
}

}  // namespace scrivane
