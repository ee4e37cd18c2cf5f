#include "scrivane/refs/parse.h"

#include <algorithm>
#include <array>

#include "scrivane/refs/chars.h"
#include "scrivane/refs/names.h"
#include "scrivane/refs/title.h"
#include "scrivane/text/unicode.h"

namespace scrivane::refs {
namespace {

// Labels are at most three digits: "[1]" to "[999]", "1." to "999.".
constexpr size_t kMaxLabelDigits = 3;
// A bracketed label longer than this is prose in brackets, not a label...
constexpr size_t kMaxBracketLabelBytes = 12;
// ...unless it is an author-year key ("[Carr and Konishi, 1990]"), at most this long.
constexpr size_t kMaxKeyLabelBytes = 60;
// An author list ends within this many bytes of the start of an entry.
constexpr size_t kMaxAuthorListBytes = 200;
constexpr int kTitleCandidates = 3;
// A year this many characters after "accessed" dates a visit.
constexpr size_t kVisitReach = 24;
// A URL broken at the end of a line goes on after the blank, at most this many times.
constexpr int kMaxUrlPieces = 4;
// A venue is at most this long; longer text after a title is no venue.
constexpr size_t kMaxVenueBytes = 150;
// Page numbers and volumes have at most this many digits.
constexpr size_t kMaxNumberDigits = 6;
// An organisation named instead of authors ("HandBrake.", "Linux Mint Team.") has at most this
// many words.
constexpr size_t kMaxOrganisationWords = 4;

bool starts_with_ci(std::u32string_view t, size_t at, std::u32string_view word) {
  if (at + word.size() > t.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    char32_t c = t[at + k];
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (c != word[k]) return false;
  }
  return true;
}

bool inside(const std::vector<CharRange>& spans, size_t i) {
  return std::any_of(spans.begin(), spans.end(),
                     [&](const CharRange& r) { return i >= r.start && i < r.end; });
}

// An author-year key in brackets: a capital first, a year with an optional letter last
// ("Abeles, 1982", "Davis et al., 2021a").
bool key_shaped(std::string_view inner) {
  if (inner.empty() || !is_uppercase(*first_scalar(inner))) return false;
  Chars c = decode(inner);
  size_t n = c.size();
  size_t end = n;
  if (end > 0 && c.text[end - 1] >= 'a' && c.text[end - 1] <= 'z') --end;
  return end >= 5 && year_at(c.text, end - 4) != 0 && !is_alnum(c.text[end - 5]);
}

// ---- Identifiers ----------------------------------------------------------------------------

// The end of a new-style arXiv identifier at `at` ("1810.03257", "1706.03762v2").
std::optional<size_t> new_arxiv_id_end(std::u32string_view t, size_t at) {
  size_t n = t.size();
  for (size_t k = 0; k < 4; ++k)
    if (at + k >= n || !is_digit(t[at + k])) return std::nullopt;
  if (at + 4 >= n || t[at + 4] != '.') return std::nullopt;
  size_t e = at + 5;
  while (e < n && is_digit(t[e]) && e - at - 5 < 5) ++e;
  if (e - at - 5 < 4 || (e < n && is_digit(t[e]))) return std::nullopt;
  unsigned month = (t[at + 2] - '0') * 10 + (t[at + 3] - '0');
  if (month < 1 || month > 12) return std::nullopt;
  if (e + 1 < n && t[e] == 'v' && is_digit(t[e + 1])) {
    e += 2;
    while (e < n && is_digit(t[e])) ++e;
  }
  return e;
}

// The end of an old-style identifier at `at` ("astro-ph/0203368", "math.CO/0102033").
std::optional<size_t> old_arxiv_id_end(std::u32string_view t, size_t at) {
  static constexpr std::u32string_view kArchives[] = {
      U"astro-ph", U"hep-th",   U"hep-ph",  U"hep-ex",  U"hep-lat", U"gr-qc",
      U"cond-mat", U"quant-ph", U"nucl-th", U"nucl-ex", U"math-ph", U"math",
      U"physics",  U"nlin",     U"cs",      U"q-bio"};
  for (std::u32string_view archive : kArchives) {
    if (t.substr(at, archive.size()) != archive) continue;
    size_t e = at + archive.size();
    // "math.CO/": a subject class.
    if (e + 3 < t.size() && t[e] == '.' && is_uppercase(t[e + 1]) && is_uppercase(t[e + 2])) e += 3;
    if (e >= t.size() || t[e] != '/') continue;
    size_t d = e + 1;
    while (d < t.size() && is_digit(t[d])) ++d;
    if (d - e - 1 != 7) continue;
    return d;
  }
  return std::nullopt;
}

bool opens_word(std::u32string_view t, size_t i) {
  return i == 0 || !(is_alnum(t[i - 1]) || t[i - 1] == '.' || t[i - 1] == '/' || t[i - 1] == '-');
}

// An arXiv identifier the entry gives without "arXiv:": after the word "arXiv" ("arXiv preprint
// 1706.03762", "arXiv e-prints, 1907.10121"), in an arxiv.org address, or standing alone in the
// shape only arXiv identifiers have ("astro-ph/0203368", "1810.03257").
std::optional<CharRange> other_arxiv_span(std::u32string_view t,
                                          const std::vector<CharRange>& taken) {
  size_t n = t.size();
  for (size_t i = 0; i < n; ++i) {
    if (!opens_word(t, i) && !starts_with_ci(t, i, U"arxiv.org/abs/")) {
      if (i < 5 || !starts_with_ci(t, i - 5, U"/abs/")) continue;
    }
    if (inside(taken, i)) continue;
    if (std::optional<size_t> e = new_arxiv_id_end(t, i)) {
      if (*e >= n || !is_alnum(t[*e])) return CharRange{i, *e};
    }
    if (std::optional<size_t> e = old_arxiv_id_end(t, i)) return CharRange{i, *e};
  }
  return std::nullopt;
}

// The character spans of the URLs of the text ("https://...", "www..."), each up to a blank.
std::vector<CharRange> url_spans(std::u32string_view t) {
  std::vector<CharRange> out;
  size_t n = t.size();
  for (size_t i = 0; i < n; ++i) {
    if (!(starts_with_ci(t, i, U"http://") || starts_with_ci(t, i, U"https://") ||
          starts_with_ci(t, i, U"http: //") || starts_with_ci(t, i, U"https: //") ||
          (starts_with_ci(t, i, U"www.") && opens_word(t, i))))
      continue;
    size_t e = i;
    int pieces = 0;
    while (true) {
      while (e < n && !is_white_space(t[e])) ++e;
      // "https://cve.mitre.org/cgi-bin/ cvename.cgi?...", "http: //host": a line break inside.
      char32_t last = e > i ? t[e - 1] : U'\0';
      bool open_end = last == '/' || last == '-' || last == '_' || last == ':' || last == '=' ||
                      last == '?' || last == '&' || last == '.' || last == '~';
      if (!open_end || pieces >= kMaxUrlPieces || e + 1 >= n) break;
      char32_t next = t[e + 1];
      bool continues = (next >= 'a' && next <= 'z') || is_digit(next) || next == '/' ||
                       next == '_' || next == '?' || next == '#' || next == '~';
      // "... Press. 2020": a full stop that ends a sentence is followed by no URL part.
      if (!continues || (last == '.' && !(next >= 'a' && next <= 'z'))) break;
      e += 1;
      ++pieces;
    }
    out.push_back({i, e});
    i = e;
  }
  return out;
}

// The text of a URL span without the blanks of line breaks and the punctuation after it.
std::string url_text(std::string_view raw, const Chars& chars, CharRange span) {
  std::string out;
  for (size_t i = span.start; i < span.end; ++i) {
    if (is_white_space(chars.text[i])) continue;
    out.append(chars.bytes(raw, i, i + 1));
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ',' || out.back() == ';'))
    out.pop_back();
  if (!out.empty() && out.back() == ')' && out.find('(') == std::string::npos) out.pop_back();
  return out;
}

// The DOI of the entry and the byte at which it starts.
std::optional<std::pair<std::string, size_t>> find_doi(std::string_view raw) {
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
    if (candidate.size() > slash + 1 - p) return std::pair{std::move(candidate), p};
  }
  return std::nullopt;
}

// ---- Year -----------------------------------------------------------------------------------

// Whether the year candidate at t[j] stands as a year: not one end of a page range
// ("1995–2001"), not part of a number with a decimal point ("1901.10159", "10.1901").
bool stands_as_year(std::u32string_view t, size_t j) {
  size_t n = t.size();
  if (j >= 2 && is_hyphen_like(t[j - 1]) && is_digit(t[j - 2])) return false;
  if (j + 5 < n && is_hyphen_like(t[j + 4]) && is_digit(t[j + 5])) return false;
  if (j + 5 < n && t[j + 4] == '.' && is_digit(t[j + 5])) return false;
  if (j >= 2 && t[j - 1] == '.' && is_digit(t[j - 2])) return false;
  return true;
}

// The last year of the text outside `skip`, or nothing.
// Whether the year at t[j] dates a visit rather than the work ("Accessed Aug 24, 2019",
// "retrieved 2021-03-01"): a word of visiting stands shortly before it.
bool dates_a_visit(std::u32string_view t, size_t j) {
  size_t from = j > kVisitReach ? j - kVisitReach : 0;
  for (size_t i = from; i < j; ++i) {
    if (starts_with_ci(t, i, U"accessed") || starts_with_ci(t, i, U"retrieved") ||
        starts_with_ci(t, i, U"visited"))
      return true;
  }
  return false;
}

// The last year of the text outside `skip`, or nothing.
std::optional<uint16_t> last_year(std::u32string_view t, const std::vector<CharRange>& skip) {
  std::optional<uint16_t> year;
  for (size_t j = 0; j + 4 <= t.size(); ++j) {
    unsigned value = year_at(t, j);
    if (value == 0 || inside(skip, j) || !stands_as_year(t, j) || dates_a_visit(t, j)) continue;
    year = static_cast<uint16_t>(value);
  }
  return year;
}

// The year a DOI carries where the entry prints none of its own ("10.1109/TVCG.2008.178").
std::optional<uint16_t> year_in_doi(std::u32string_view t, CharRange doi) {
  for (size_t j = doi.start; j + 4 <= doi.end; ++j) {
    if (unsigned value = year_at(t, j); value != 0 && j > doi.start && t[j - 1] == '.')
      return static_cast<uint16_t>(value);
  }
  return std::nullopt;
}

// ---- Authors --------------------------------------------------------------------------------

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

// An organisation named instead of authors: a few capitalised words without digits, ended by a
// full stop that a capital or a quotation follows ("HandBrake. Mirror Download Server").
std::optional<size_t> organisation_end(std::u32string_view t) {
  size_t words = 1;
  if (t.empty() || !is_uppercase(t[0])) return std::nullopt;
  for (size_t i = 1; i + 2 < t.size(); ++i) {
    char32_t c = t[i];
    if (c == ' ') {
      if (++words > kMaxOrganisationWords || !is_uppercase(t[i + 1])) return std::nullopt;
      continue;
    }
    if (c == '.') {
      // "HandBrake. Mirror Download Server", "Verizon. 2020.", "NASA. (1970).".
      char32_t next = t[i + 2];
      if (t[i + 1] != ' ' ||
          !(is_uppercase(next) || next == 0x201C || next == '(' || year_at(t, i + 2) != 0))
        return std::nullopt;
      // "J. Smith": an initial's full stop is no end.
      return i >= 2 && is_alphabetic(t[i - 2]) ? std::optional<size_t>(i) : std::nullopt;
    }
    if (!is_surname_char(c)) return std::nullopt;
  }
  return std::nullopt;
}

void fill_authors(Reference& ref, std::string_view raw, const Chars& chars,
                  const ListedAuthors& list) {
  for (const ListedName& name : list.names) {
    ref.authors.emplace_back(chars.bytes(raw, name.start, name.end));
    AuthorName parts;
    parts.surname = std::string(chars.bytes(raw, name.surname_start, name.surname_end));
    for (char32_t c : name.initials) append_utf8(parts.initials, c);
    ref.names.push_back(std::move(parts));
  }
}

// ---- Title ----------------------------------------------------------------------------------

std::optional<std::string> title_after_boundary(std::string_view raw, size_t boundary) {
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

// ---- Venue, volume and pages ----------------------------------------------------------------

// A page or an article number: "1830", "L31", "D13103", "e1002", with an optional range to
// another ("297–305", "L83– L86"). Its end, or nothing.
std::optional<size_t> page_end(std::u32string_view t, size_t at) {
  auto number = [&](size_t p) -> std::optional<size_t> {
    if (p < t.size() && ((t[p] >= 'A' && t[p] <= 'Z') || t[p] == 'e')) ++p;
    size_t d = p;
    while (d < t.size() && is_digit(t[d]) && d - p <= kMaxNumberDigits) ++d;
    if (d == p || d - p > kMaxNumberDigits) return std::nullopt;
    return d;
  };
  std::optional<size_t> e = number(at);
  if (!e) return std::nullopt;
  if (*e < t.size() && is_hyphen_like(t[*e])) {
    size_t q = *e + 1;
    if (q < t.size() && t[q] == ' ') ++q;
    if (std::optional<size_t> second = number(q)) return second;
  }
  return e;
}

// A volume: digits standing as a word, with an issue in parentheses after them that is passed
// over ("13(3)", "11 (4)"). Its digits' end and the position after the issue.
std::optional<std::pair<size_t, size_t>> volume_at(std::u32string_view t, size_t at) {
  size_t d = at;
  while (d < t.size() && is_digit(t[d]) && d - at <= kMaxNumberDigits) ++d;
  if (d == at || d - at > kMaxNumberDigits || (d < t.size() && is_alphabetic(t[d])))
    return std::nullopt;
  size_t after = d;
  size_t p = d < t.size() && t[d] == ' ' ? d + 1 : d;
  if (p < t.size() && t[p] == '(') {
    size_t close = p + 1;
    while (close < t.size() && close < p + 12 && t[close] != ')') ++close;
    if (close < t.size() && t[close] == ')') after = close + 1;
  }
  return std::pair{d, after};
}

// Reads the venue, volume and pages from the text after the title (or after the year, where
// no title is printed): "Journal of Things 13(3), 297–305 (1972)", "Phys. Rev. D 55, 1830
// (1997)", "ApJ, 760, L31", "In: Proc. of X, pp. 1–19", "Evol. Comput. 1993;1(1):77–97".
void read_publication(Reference& ref, std::string_view raw, const Chars& chars, size_t from) {
  const std::u32string& t = chars.text;
  size_t n = t.size();
  size_t p = from;
  auto skip = [&](std::u32string_view s) {
    if (t.substr(p, s.size()) == s) p += s.size();
  };
  while (p < n && (t[p] == ' ' || t[p] == '.' || t[p] == ',' || t[p] == 0x201D || t[p] == '"')) ++p;
  for (std::u32string_view lead : {U"In: ", U"In ", U"in: ", U"in "}) skip(lead);

  // The venue runs to a volume, a year, "vol." or "pp.", or the end of its sentence.
  size_t v = p;
  size_t venue_end = n;
  for (; v < n; ++v) {
    char32_t c = t[v];
    if (c == ';' || c == '(' || c == '[') break;
    if ((c == ',' || c == ':') && v + 1 < n && t[v + 1] == ' ') {
      size_t q = v + 2;
      if (is_digit(t[q]) || starts_with_ci(t, q, U"vol") || starts_with_ci(t, q, U"pp") ||
          starts_with_ci(t, q, U"p.") || starts_with_ci(t, q, U"no.") ||
          starts_with_ci(t, q, U"pages") || starts_with_ci(t, q, U"doi") ||
          starts_with_ci(t, q, U"http") || starts_with_ci(t, q, U"url"))
        break;
    }
    if (c == ' ' && v + 1 < n && is_digit(t[v + 1]) && v > p && is_alphabetic(t[v - 1])) break;
    if (c == '.' && v + 1 < n && t[v + 1] == ' ' && v + 2 < n &&
        (is_digit(t[v + 2]) || starts_with_ci(t, v + 2, U"doi") ||
         starts_with_ci(t, v + 2, U"http") || starts_with_ci(t, v + 2, U"url") ||
         starts_with_ci(t, v + 2, U"arxiv") || starts_with_ci(t, v + 2, U"[online")))
      break;
  }
  venue_end = v;
  std::string_view venue = trim_white_space(chars.bytes(raw, p, std::min(venue_end, n)));
  while (!venue.empty() && (venue.back() == ',' || venue.back() == '.' || venue.back() == ':'))
    venue.remove_suffix(1);
  venue = trim_white_space(venue);
  bool lettered = std::any_of(venue.begin(), venue.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
  if (!venue.empty() && lettered && venue.size() <= kMaxVenueBytes &&
      !starts_with_ci(chars.text, p, U"http") && !starts_with_ci(chars.text, p, U"doi") &&
      !starts_with_ci(chars.text, p, U"arxiv"))
    ref.venue = std::string(venue);

  // Volume and pages after the venue.
  size_t q = venue_end;
  auto blanks = [&] {
    while (q < n && (t[q] == ' ' || t[q] == ',' || t[q] == ':' || t[q] == '.')) ++q;
  };
  blanks();
  // Vancouver puts the year before the volume: "1993;1(1):77–97".
  if (year_at(t, q) != 0 && q + 4 < n && t[q + 4] == ';') q += 5;
  if (starts_with_ci(t, q, U"vol")) {
    while (q < n && is_alphabetic(t[q])) ++q;
    blanks();
  }
  if (std::optional<std::pair<size_t, size_t>> volume = volume_at(t, q);
      volume && year_at(t, q) == 0) {
    ref.volume = std::string(chars.bytes(raw, q, volume->first));
    q = volume->second;
    // "(1997) 341–359": the year of elsarticle's entries between volume and pages.
    while (q < n && (t[q] == ' ' || t[q] == ',' || t[q] == ':')) ++q;
    if (q + 6 <= n && t[q] == '(' && year_at(t, q + 1) != 0 && t[q + 5] == ')') q += 6;
    while (q < n && (t[q] == ' ' || t[q] == ',' || t[q] == ':')) ++q;
  }
  // Pages: after the volume, or named anywhere after the title.
  size_t pages_at = std::u32string::npos;
  if (ref.volume && page_end(t, q) && year_at(t, q) == 0) pages_at = q;
  for (size_t k = from; k < n && pages_at == std::u32string::npos; ++k) {
    for (std::u32string_view lead : {U"pp. ", U"pp.", U"p. ", U"pages "}) {
      if (!starts_with_ci(t, k, lead) || (k > 0 && is_alphabetic(t[k - 1]))) continue;
      if (page_end(t, k + lead.size())) pages_at = k + lead.size();
      break;
    }
  }
  if (pages_at != std::u32string::npos) {
    size_t e = *page_end(t, pages_at);
    ref.pages = std::string(chars.bytes(raw, pages_at, e));
  }
}

}  // namespace

std::optional<CharRange> arxiv_span(std::u32string_view chars) {
  static constexpr std::u32string_view kTag = U"arxiv:";
  if (chars.size() < kTag.size()) return std::nullopt;
  for (size_t i = 0; i + kTag.size() <= chars.size(); ++i) {
    if (!starts_with_ci(chars, i, kTag)) continue;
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

std::pair<std::optional<std::string>, std::string_view> split_label(std::string_view entry,
                                                                    bool bare) {
  std::string_view s = trim_white_space_start(entry);
  if (!s.empty() && s[0] == '[') {
    size_t close = s.find(']', 1);
    if (close != std::string_view::npos && close > 1 &&
        (close - 1 <= kMaxBracketLabelBytes ||
         (close - 1 <= kMaxKeyLabelBytes && key_shaped(s.substr(1, close - 1)))))
      return {std::string(s.substr(1, close - 1)), s.substr(close + 1)};
  }
  // "(12) Smith": the parenthesis opens the label like a bracket, and closes it like "12)".
  size_t open = !s.empty() && s[0] == '(' ? 1 : 0;
  size_t d = open;
  while (d < s.size() && d - open < kMaxLabelDigits && is_digit(static_cast<unsigned char>(s[d])))
    ++d;
  if (d > open && d + 1 < s.size()) {
    if ((!open && s[d] == '.') || s[d] == ')') {
      size_t after = d + 1;
      if (is_white_space(next_scalar(s, after)))
        return {std::string(s.substr(open, d - open)), s.substr(d + 1)};
    }
    // "1 J. Kelly": a number set apart before the entry, as in a column of labels.
    if (bare && !open && s[d] == ' ') {
      size_t after = d + 1;
      if (is_uppercase(next_scalar(s, after))) return {std::string(s.substr(0, d)), s.substr(d)};
    }
  }
  return {std::nullopt, s};
}

std::optional<size_t> author_boundary(std::string_view text) {
  return author_boundary_in(decode(text));
}

std::vector<std::string> find_authors(std::string_view segment) {
  std::vector<std::string> out;
  Chars chars = decode(trim_white_space(segment));
  std::string_view text = trim_white_space(segment);
  if (std::optional<ListedAuthors> list = read_author_list(chars.text)) {
    for (const ListedName& name : list->names)
      out.emplace_back(chars.bytes(text, name.start, name.end));
  }
  return out;
}

Reference parse(std::string_view entry, bool bare) {
  Reference ref;
  auto [label, rest] = split_label(entry, bare);
  ref.label = std::move(label);
  std::string_view raw = trim_white_space(rest);
  ref.raw = std::string(raw);
  Chars chars = decode(raw);
  const std::u32string& t = chars.text;

  // Identifiers first: their digits are no years.
  std::vector<CharRange> identifiers = url_spans(t);
  std::optional<std::pair<std::string, size_t>> doi = find_doi(raw);
  std::optional<CharRange> doi_span;
  if (doi) {
    size_t start = char_at_byte(chars, doi->second);
    doi_span = CharRange{start, std::min(t.size(), start + scalar_count(doi->first))};
    identifiers.push_back(*doi_span);
    ref.doi = doi->first;
  }
  std::optional<CharRange> arxiv = arxiv_span(t);
  if (!arxiv) arxiv = other_arxiv_span(t, {});
  if (arxiv) {
    identifiers.push_back(*arxiv);
    std::string_view id = chars.bytes(raw, arxiv->start, arxiv->end);
    while (!id.empty() && id.back() == '.') id.remove_suffix(1);
    if (!id.empty()) ref.arxiv = std::string(id);
  }
  for (const CharRange& span : url_spans(t)) {
    std::string url = url_text(raw, chars, span);
    // A resolver's address of the DOI found is that DOI, not a page of its own.
    if (url.empty() || (ref.doi && url.contains(*ref.doi))) continue;
    ref.url = std::move(url);
    break;
  }

  std::optional<ListedAuthors> list = read_author_list(t);
  if (list && chars.offsets[list->names.front().end] <= kMaxAuthorListBytes) {
    fill_authors(ref, raw, chars, *list);
  } else if (std::optional<size_t> org = organisation_end(t)) {
    ref.authors.emplace_back(chars.bytes(raw, 0, *org));
    ref.names.push_back({ref.authors.back(), {}});
  }

  ShapedTitle shaped = shaped_title(raw, chars, list);
  std::optional<size_t> boundary;
  if (shaped.known) {
    ref.title = std::move(shaped.title);
  } else if ((boundary = author_boundary_in(chars))) {
    ref.title = title_after_boundary(raw, *boundary);
  }

  // The year printed after the names; else the last one outside identifiers and the title.
  std::optional<YearAfterNames> named_year;
  if (list) named_year = year_after_names(t, list->end);
  if (named_year && named_year->value != 0) {
    ref.year = static_cast<uint16_t>(named_year->value);
  } else if (!named_year) {
    std::vector<CharRange> skip = identifiers;
    if (ref.title) {
      size_t at = raw.find(*ref.title);
      if (at != std::string_view::npos) {
        size_t start = char_at_byte(chars, at);
        skip.push_back({start, char_at_byte(chars, at + ref.title->size())});
      }
    }
    ref.year = last_year(t, skip);
    if (!ref.year) ref.year = last_year(t, identifiers);
    if (!ref.year && doi_span) ref.year = year_in_doi(t, *doi_span);
  }

  size_t after = 0;
  if (shaped.known && shaped.end > 0) {
    after = char_at_byte(chars, shaped.end);
  } else if (ref.title) {
    size_t at = raw.find(*ref.title);
    if (at != std::string_view::npos) after = char_at_byte(chars, at + ref.title->size());
  } else if (named_year) {
    after = named_year->end;
  } else if (list) {
    after = list->end;
  }
  if (after > 0 && after < t.size()) read_publication(ref, raw, chars, after);
  return ref;
}

}  // namespace scrivane::refs
