#include "scrivane/refs/title.h"

#include <vector>

#include "scrivane/text/unicode.h"

namespace scrivane::refs {
namespace {

constexpr size_t kMinTitleBytes = 8;
// Abbreviations inside titles ("vs.", "e.g.") are at most this long.
constexpr size_t kMaxAbbreviationBytes = 3;
constexpr size_t kMaxTitleBytes = 299;
// A quotation opens the title only within the part of the entry where authors stand.
constexpr size_t kMaxQuoteStartBytes = 200;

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
      "edition",   "last",        "accessed",   "retrieved",   "url",       "pages",  "chapter"};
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

// Whether the word that ends at byte `end` of `text` is a roman numeral of a part ("I", "II").
bool roman_before(std::string_view text, size_t end) {
  size_t start = end;
  while (start > 0 && std::string_view("IVX").contains(text[start - 1])) --start;
  return start < end && end - start <= 4 && (start == 0 || text[start - 1] == ' ');
}

// Whether the word before byte `end` of `text` is short, as abbreviations are ("vs", "e.g").
bool short_word_before(std::string_view text, size_t end) {
  size_t start = end;
  while (start > 0 && text[start - 1] != ' ') --start;
  return end - start <= kMaxAbbreviationBytes;
}

// Whether the sentence stop at byte `at` of `rest` ("." or "?" and a blank) runs on inside a
// title: a lower-case word after a question or an abbreviation ("talking about? an analysis",
// "neritic vs. oceanic"), an ellipsis ("When in doubt. . . : Cooperation"), or the numbered part
// of a title ("outflow. Part II: Implications", "bars - I. Three models", "galaxies. I. Fast").
bool stop_inside_title(std::string_view rest, size_t at) {
  std::string_view after = rest.substr(at + 2);
  if (after.empty()) return false;
  if (after[0] >= 'a' && after[0] <= 'z')
    return (rest[at] == '?' || short_word_before(rest, at)) && !opens_publication(after);
  if (after[0] == '.' || after[0] == ':' || after[0] == ',' || after[0] == ';') return true;
  if (after.starts_with("Part ")) return true;
  if (rest[at] == '.' && roman_before(rest, at)) return true;
  size_t word = 0;
  while (word < after.size() && std::string_view("IVX").contains(after[word])) ++word;
  return word > 0 && word <= 4 && word < after.size() && after[word] == '.';
}

// Whether a comma at byte `at` of `rest` ends a title that runs to a full stop: before the part
// after a title ("Topoi, Volume 98 of", "Relations, pages 59–71", "Retrieval, 2nd ed.").
bool comma_ends_title(std::string_view rest, size_t at) {
  std::string_view after = rest.substr(at + 2);
  // A lower-case "in" or "to" goes on in a title ("at Honokowai, Maui, in the Hawaiian").
  if (opens_publication(after) &&
      !((after.starts_with("in ") || after.starts_with("to ") || after.starts_with("no ")) ||
        after.starts_with("p ")))
    return true;
  size_t digits = 0;
  while (digits < after.size() && is_digit(static_cast<unsigned char>(after[digits]))) ++digits;
  std::string_view ordinal = after.substr(digits);
  return digits > 0 && (ordinal.starts_with("st ed") || ordinal.starts_with("nd ed") ||
                        ordinal.starts_with("rd ed") || ordinal.starts_with("th ed"));
}

// Where a parenthesised year ends a title ("The Porter Stemming Algorithm (1980). URL"), or npos.
size_t year_in_parentheses(std::string_view rest) {
  for (size_t at = rest.find(" ("); at != std::string_view::npos; at = rest.find(" (", at + 1)) {
    size_t d = at + 2;
    size_t digits = 0;
    while (d + digits < rest.size() && is_digit(static_cast<unsigned char>(rest[d + digits])))
      ++digits;
    if (digits == 4 && d + 4 < rest.size() && rest[d + 4] == ')') return at;
  }
  return std::string_view::npos;
}

// Whether a title read from the shape of its entry may stand: as acceptable_title, or counting
// only the characters that are not blanks (a short title with a version or a year, "The TLS
// Protocol Version 1.0").
bool plausible_title(std::string_view text) {
  if (acceptable_title(text)) return true;
  if (text.size() < kMinTitleBytes || text.size() > kMaxTitleBytes) return false;
  size_t chars = 0;
  size_t letters = 0;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = next_scalar(text, pos);
    if (is_white_space(c)) continue;
    ++chars;
    letters += is_alphabetic(c);
  }
  return letters * 4 > chars * 3;
}

// The title candidate in raw[from, ...): up to the first of `stops` (a "?" or "!" that ends it is
// kept), trimmed, without trailing full stops; nothing when it is no plausible title. A comma
// before the part after a title, or a parenthesised year, ends it as well.
ShapedTitle title_from(std::string_view raw, size_t from, bool stop_at_comma) {
  if (from >= raw.size()) return {};
  std::string_view rest = raw.substr(from);
  size_t end = std::min(rest.size(), year_in_parentheses(rest));
  for (std::string_view stop : {". ", "? ", "! ", ", ", "; "}) {
    if (stop == "; " && stop_at_comma) continue;
    size_t at = rest.find(stop);
    if (stop == ", ") {
      while (at != std::string_view::npos &&
             (stop_at_comma ? comma_inside_title(rest, at) : !comma_ends_title(rest, at)))
        at = rest.find(stop, at + 2);
    } else if (stop != "! " && stop != "; ") {
      while (at != std::string_view::npos && stop_inside_title(rest, at))
        at = rest.find(stop, at + 2);
    }
    if (at != std::string_view::npos && at + (stop[0] == '?' || stop[0] == '!') < end)
      end = at + (stop[0] == '?' || stop[0] == '!');
  }
  std::string_view title = trim_white_space(rest.substr(0, end));
  while (!title.empty() && title.back() == '.') title.remove_suffix(1);
  if (!plausible_title(title)) return {};
  return {true, std::string(title), from + end};
}

// After "Names YEAR, " in astronomy's entries: the title that some of them print before the
// rest ("Marley, M. S. 2013, Clouds and Hazes in Exoplanet Atmospheres, ed. S. J. Mackwell"),
// where a journal and its volume follow in most ("2012, ApJ, 760, L31").
ShapedTitle title_after_year(std::string_view raw, size_t from) {
  std::string_view rest = raw.substr(std::min(from, raw.size()));
  if (rest.starts_with("in ") || rest.starts_with("In ") || rest.starts_with("arXiv") ||
      rest.substr(0, rest.find(", ")).contains("e-print"))
    return {true, std::nullopt, from};
  size_t comma = rest.find(", ");
  // A journal: its volume after it, or nothing after it at all.
  if (comma == std::string_view::npos ||
      (comma + 2 < rest.size() && is_digit(static_cast<unsigned char>(rest[comma + 2]))))
    return {true, std::nullopt, from};
  ShapedTitle title = title_from(raw, from, false);
  if (!title.known) return {true, std::nullopt, from};
  return title;
}

// The first quotation of the entry that is an acceptable title.
ShapedTitle quoted_title(std::string_view raw) {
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
    size_t end = close + q.close.size();
    // '"Why should I trust you?": Explaining the predictions': the title goes on after the
    // quotation.
    if (end + 2 < raw.size() && raw[end] == ':' && raw[end + 1] == ' ') {
      ShapedTitle rest = title_from(raw, end + 2, false);
      if (rest.known)
        return {true, std::string(raw.substr(from, close - from)) + ": " + *rest.title, rest.end};
    }
    if (acceptable_title(title)) return {true, std::string(title), end};
  }
  return {};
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

std::optional<YearAfterNames> year_after_names(std::u32string_view t, size_t names_end) {
  size_t n = t.size();
  size_t p = names_end;
  // The names' own full stop, or the comma before an astronomy or meteorology year.
  if (p < n && (t[p] == '.' || t[p] == ',')) ++p;
  if (p >= n || t[p] != ' ') return std::nullopt;
  ++p;
  YearAfterNames year;
  year.start = p;
  bool parenthesis = p < n && t[p] == '(';
  if (parenthesis) ++p;
  if (p + 4 <= n && t.substr(p, 4) == U"????") {
    p += 4;
  } else {
    year.value = year_at(t, p);
    if (year.value == 0) return std::nullopt;
    p += 4;
  }
  if (p < n && t[p] >= 'a' && t[p] <= 'z' && (p + 1 >= n || !is_alphabetic(t[p + 1]))) ++p;
  if (parenthesis) {
    // "(2019, June)", "(2024b, June)": a month may follow the year inside the parenthesis.
    size_t close = p;
    while (close < n && close < p + 16 && t[close] != ')') ++close;
    if (close >= n || t[close] != ')') return std::nullopt;
    p = close + 1;
  } else if (p < n && is_alphabetic(t[p])) {
    return std::nullopt;
  } else if (p + 1 < n && (t[p] == ':' || t[p] == '.' || t[p] == '/' || is_hyphen_like(t[p])) &&
             is_digit(t[p + 1])) {
    // "J Mar Sci 2015:848923": a volume or an article number; "2019–20 Australian bushfires":
    // a span of years that opens a title. Neither is a year after names.
    return std::nullopt;
  }
  year.end = p;
  return year;
}

ShapedTitle shaped_title(std::string_view raw) {
  Chars chars = decode(raw);
  return shaped_title(raw, chars, read_author_list(chars.text));
}

ShapedTitle shaped_title(std::string_view raw, const Chars& chars,
                         const std::optional<ListedAuthors>& authors) {
  if (ShapedTitle quoted = quoted_title(raw); quoted.known) return quoted;
  if (!authors) return {};
  const std::u32string& t = chars.text;
  size_t n = t.size();
  auto at = [&](size_t i) { return i < n ? t[i] : U'\0'; };
  auto byte = [&](size_t i) { return chars.offsets[std::min(i, n)]; };
  size_t e = authors->end;
  const ListedName& last = authors->names.back();
  // Surname-first names, names with their initials after and "et al." end on a full stop of
  // their own.
  bool closed = at(e - 1) == '.' && (authors->et_al || last.shape == NameShape::SurnameFirst ||
                                     last.shape == NameShape::SurnameInitials);

  if (std::optional<YearAfterNames> year = year_after_names(t, e)) {
    size_t p = year->end;
    char32_t c = at(p);
    // "Brennan, M. 1998, A&A, 331": astronomy's entries name a title only before what is no
    // journal and volume.
    if (c == ',') return title_after_year(raw, byte(p + 2));
    if (c == '.' || c == ':') ++p;
    if (at(p) != ' ') return {};
    return title_from(raw, byte(p + 1), false);
  }
  if (at(e) == ':' && at(e + 1) == ' ') {
    ShapedTitle title = title_from(raw, byte(e + 2), false);
    // "Hodges, K. I.: A general method, Monthly Weather Review, 122, 2573–2586, 1994.": where
    // the sentence runs on to the journal's numbers, commas part title and journal.
    if (title.known && !title.title->empty() &&
        is_digit(static_cast<unsigned char>(title.title->back()))) {
      ShapedTitle comma = title_from(raw, byte(e + 2), true);
      if (comma.known) return comma;
    }
    return title;
  }
  // "SR Eddy., Non-coding RNA genes", "Z Miao, , et al., RNA-puzzles": stray punctuation
  // before the comma that parts names and title.
  while (at(e) == '.' && at(e + 1) == ',') ++e;
  if (at(e) == '.' || (closed && at(e) == ' ')) {
    size_t p = at(e) == '.' ? e + 1 : e;
    if (at(p) != ' ') return {};
    return title_from(raw, byte(p + 1), false);
  }
  if (at(e) == ',' && at(e + 1) == ' ' && is_uppercase(at(e + 2))) {
    ShapedTitle title = title_from(raw, byte(e + 2), true);
    if (title.known) return title;
  }
  return {};
}

}  // namespace scrivane::refs
