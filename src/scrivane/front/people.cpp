/*
 * Reads person names, affiliations, e-mail addresses and ORCID identifiers out of the plain text
 * of front-matter lines. unwrap_marks first rewrites formula marks ("$^{1,2}$") and superscript
 * digits as kRaised followed by the mark. The text is then decoded to UTF-32, so that
 * split_pieces, strip_trailing_marks and mark_at can tell a name's marks from its words.
 * author_names keeps a line only when at least two thirds of its named pieces read as people or
 * collaborations. affiliations_of splits a line wherever a mark continues the sequence that
 * next_mark predicts, and a caller can carry that sequence across lines through last_mark. The
 * word lists below drive every classifier and are matched against lower-cased text; no state is
 * kept between calls.
 */
#include "scrivane/front/people.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include "scrivane/text/unicode.h"

namespace scrivane::front {

namespace {

// Written before a character that was raised on the page (see front.cpp), and by
// unwrap_marks before a superscript digit: what follows is a mark, not part of a word.
constexpr char kRaised = '\x1F';

// Entry d is the superscript form of digit d, and unwrap_marks relies on that order when it writes
// '0' + d after kRaised.
constexpr std::string_view kSuperscriptDigits[] = {"\u2070", "\u00B9", "\u00B2", "\u00B3",
                                                   "\u2074", "\u2075", "\u2076", "\u2077",
                                                   "\u2078", "\u2079"};

// Symbols classes print as note and affiliation marks.
bool is_mark_symbol(char32_t c) {
  // The set is closed: any character not listed here, letters and digits included, is no mark
  // symbol. Digits and lower-case letters count as marks only by their position, in
  // strip_trailing_marks and mark_at.
  switch (c) {
    case '*':
    case '#':
    case 0x2217:
    case 0x2020:
    case 0x2021:
    case 0x00A7:
    case 0x00B6:
    case 0x2016:
    case 0x22C6:
    case 0x2605:
    case 0x266F:
    case 0x266D:
    case 0x266E:
    case 0x2709:
    case 0x2051:
    case 0x204E:
    case 0x2218:
    case 0x25CF:
    case 0x00B0:
    case 0x2660:
    case 0x2663:
    case 0x2665:
    case 0x2666:
    case 0x25B3:
    case 0x25BD:
      return true;
    default:
      return false;
  }
}

// Only ASCII digits are read as marks; digits of other scripts fall through to the word tests.
bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_lower(char32_t c) {
  return c >= 'a' && c <= 'z';
}

// Decodes UTF-8 into code points one scalar at a time. Reserving the byte count is enough, because
// each scalar takes at least one byte.
std::u32string scalars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) out.push_back(next_scalar(text, pos));
  return out;
}

// The inverse of scalars; every position and length computed on the UTF-32 form is converted back
// through this.
std::string utf8(std::u32string_view chars) {
  std::string out;
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

// Folds only A–Z, leaving non-ASCII capitals as they are, so exact lookups in kParticles and
// kNotNames, which hold ASCII words, see the same spelling as the list.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Lower-case word stems an institution's name or address uses. Matched at a word's start, so
// "universit" takes Université, Universität and Università.
constexpr std::string_view kOrganisationStems[] = {
    "universi",      "univ.",        "institut",    "instituto",  "istituto",       "college",
    "school",        "faculty",      "facultad",    "department", "dept",           "departament",
    "laborator",     "laboratoire",  "lab ",        "labs",       "centre",         "center",
    "centro",        "zentrum",      "academy",     "académie",   "academia",       "hospital",
    "klinik",        "clinic",       "inc.",        "ltd",        "gmbh",           "corporation",
    "corp.",         "company",      "llc",         "foundation", "fondation",      "observator",
    "osservatorio",  "sternwarte",   "research",    "ministry",   "agency",         "council",
    "cnrs",          "inria",        "inserm",      "école",      "ecole",          "escuela",
    "hochschule",    "polytechn",    "politecnico", "division",   "museum",         "consortium",
    "collaboration", "bank",         "fund",        "office",     "administration", "authority",
    "organization",  "organisation", "association", "society",    "service"};
// Addresses and countries: a line of an address under an affiliation.
constexpr std::string_view kPlaceStems[] = {
    "avenue",      "street",      "strasse",   "straße",      "road",           "boulevard",
    "campus",      "p.o. box",    "cedex",     "usa",         "u.s.a.",         "germany",
    "france",      "china",       "japan",     "canada",      "italy",          "spain",
    "switzerland", "netherlands", "australia", "india",       "united kingdom", "united states",
    "korea",       "brazil",      "sweden",    "norway",      "denmark",        "finland",
    "belgium",     "austria",     "israel",    "singapore",   "russia",         "poland",
    "portugal",    "mexico",      "chile",     "argentina",   "greece",         "ireland",
    "czech",       "hungary",     "taiwan",    "new zealand", "south africa",   "turkey",
    "iran",        "egypt",       "nigeria",   "kenya"};
// Words of notes that are no affiliation, though they may name one.
constexpr std::string_view kNoteWords[] = {"conference",
                                           "proceedings",
                                           "workshop",
                                           "symposium",
                                           "journal",
                                           "licen",
                                           "copyright",
                                           "corresponding",
                                           "contributed",
                                           "equally",
                                           "these authors",
                                           "tel:",
                                           "tel.",
                                           "phone",
                                           "fax",
                                           "present address",
                                           "current address",
                                           "permanent address",
                                           "deceased",
                                           "preprint",
                                           "submitted",
                                           "accepted",
                                           "published",
                                           "funded",
                                           "grant",
                                           "supported by",
                                           "correspondence",
                                           "to whom",
                                           "compiled",
                                           "typeset"};

// Whether a stem of `stems` opens a word of the lower-cased text (short stems whole words).
template <size_t N>
bool has_stem(const std::string& lowered, const std::string_view (&stems)[N]) {
  for (std::string_view stem : stems) {
    // Every occurrence of a stem is tried, so one buried inside a word does not hide a later one
    // at a word's start ("gridlab labs" still matches "labs").
    for (size_t at = lowered.find(stem); at != std::string::npos; at = lowered.find(stem, at + 1)) {
      bool word_start = at == 0 || !std::isalnum(static_cast<unsigned char>(lowered[at - 1]));
      // Stems longer than six characters, or ending in a blank or dot, may open a longer word;
      // shorter ones must end where the word ends. So "universi" takes "università", while "dept"
      // matches "dept of physics" but not "depth", and "usa" is not found in "usage".
      bool whole = stem.size() > 6 || stem.back() == ' ' || stem.back() == '.' ||
                   at + stem.size() >= lowered.size() ||
                   !std::isalnum(static_cast<unsigned char>(lowered[at + stem.size()]));
      if (word_start && whole) return true;
    }
  }
  return false;
}

// Capitalised words that open lines near the title but never name a person.
constexpr std::string_view kNotNames[] = {"abstract",
                                          "computing",
                                          "science",
                                          "sciences",
                                          "engineering",
                                          "physics",
                                          "mathematics",
                                          "chemistry",
                                          "biology",
                                          "computer",
                                          "algorithms",
                                          "performance",
                                          "numerical",
                                          "chair",
                                          "prof.",
                                          "dr.",
                                          "professor",
                                          "advisor:",
                                          "advisors:",
                                          "supervisor",
                                          "supervisors:",
                                          "examiner",
                                          "keywords",
                                          "keyword",
                                          "research",
                                          "topic",
                                          "thesis",
                                          "master",
                                          "bachelor",
                                          "doctor",
                                          "dissertation",
                                          "journal",
                                          "article",
                                          "paper",
                                          "preprint",
                                          "draft",
                                          "version",
                                          "submitted",
                                          "accepted",
                                          "received",
                                          "published",
                                          "editor",
                                          "editors",
                                          "correspondence",
                                          "corresponding",
                                          "author",
                                          "authors",
                                          "anonymous",
                                          "contents",
                                          "introduction",
                                          "supplementary",
                                          "information",
                                          "key",
                                          "points",
                                          "index",
                                          "terms",
                                          "review",
                                          "letter",
                                          "chapter",
                                          "section",
                                          "appendix",
                                          "table",
                                          "figure",
                                          "online",
                                          "email",
                                          "e-mail",
                                          "phone",
                                          "tel",
                                          "fax",
                                          "report",
                                          "technical",
                                          "proceedings",
                                          "conference",
                                          "workshop",
                                          "symposium",
                                          "volume",
                                          "issue",
                                          "copyright",
                                          "license",
                                          "licence",
                                          "creative",
                                          "commons",
                                          "arxiv",
                                          "doi",
                                          "the",
                                          "a",
                                          "an",
                                          "of",
                                          "for",
                                          "in",
                                          "on",
                                          "with",
                                          "and",
                                          "to",
                                          "by",
                                          "from",
                                          "at",
                                          "is",
                                          "are",
                                          "we",
                                          "our",
                                          "this",
                                          "that",
                                          "using",
                                          "via",
                                          "towards",
                                          "toward",
                                          "new",
                                          "learning",
                                          "analysis",
                                          "model",
                                          "models",
                                          "data",
                                          "system",
                                          "systems",
                                          "study",
                                          "method",
                                          "methods",
                                          "approach",
                                          "theory",
                                          "network",
                                          "networks",
                                          "dated",
                                          "date",
                                          "team",
                                          "group",
                                          "lab",
                                          "laboratory",
                                          "supervisor",
                                          "supervised",
                                          "advisor",
                                          "advisors",
                                          "committee",
                                          "january",
                                          "february",
                                          "march",
                                          "april",
                                          "may",
                                          "june",
                                          "july",
                                          "august",
                                          "september",
                                          "october",
                                          "november",
                                          "december",
                                          "summary",
                                          "highlights",
                                          "acknowledgements",
                                          "acknowledgments",
                                          "references",
                                          "notes",
                                          "note",
                                          "correspondence:",
                                          "submission",
                                          "deidentified",
                                          "equal",
                                          "contribution",
                                          "contributed",
                                          "affiliation",
                                          "affiliations"};

// Lower-case words that stand inside names.
constexpr std::string_view kParticles[] = {"van",   "der", "den", "de",  "da", "das", "di",  "del",
                                           "della", "dos", "du",  "von", "zu", "la",  "le",  "ten",
                                           "ter",   "bin", "ibn", "al",  "y",  "e",   "st.", "af"};

template <size_t N>
bool in(const std::string_view (&list)[N], std::string_view word) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// A word that may be part of a person's name.
bool is_name_word(std::u32string_view word) {
  if (word.empty()) return false;
  // Only ASCII is folded here, which matches the list entries.
  std::string lowered = lower_ascii(utf8(word));
  // Particles are tested before the stop list, so lower-case "de" or "van" pass as name words and
  // the particle "e" is accepted.
  if (in(kParticles, lowered)) return true;
  // A capitalised common word such as "The", "Abstract" or "March" is rejected before any shape
  // test.
  if (in(kNotNames, lowered)) return false;
  // Initials: "J.", "J.-P.", "A.Y.", "Ch."
  bool all_initials = word.size() >= 2 && word.back() == '.';
  for (size_t i = 0; i < word.size() && all_initials; ++i) {
    char32_t c = word[i];
    if (!(is_alphabetic(c) || c == '.' || c == '-')) all_initials = false;
  }
  // Initials must open with a capital, so a lower-case "e.g." is not taken as one.
  if (all_initials && is_uppercase(word[0])) return true;
  char32_t first = word[0];
  // "d’Alché-Buc", "O’Brien", "l'Hôpital": an apostrophe before a capital.
  size_t start = 0;
  // A word that does not open with a capital passes only in the apostrophe form, whose capital
  // stands third: for "d’Alché" counting starts at 'A'.
  if (!is_uppercase(first)) {
    if (word.size() >= 3 && (word[1] == '\'' || word[1] == 0x2019) && is_uppercase(word[2]))
      start = 2;
    else
      return false;
  }
  size_t letters = 0;
  // Any character other than letters, hyphens, apostrophes and dots rejects the word, so a name
  // still carrying a digit mark ("Smith1") fails; marks must be stripped before this is called.
  for (size_t i = start; i < word.size(); ++i) {
    char32_t c = word[i];
    if (is_alphabetic(c)) {
      ++letters;
    } else if (!(c == '-' || c == '\'' || c == 0x2019 || c == '.')) {
      return false;
    }
  }
  return letters >= 1 && !in(kNotNames, lowered);
}

// Trailing marks of a name piece: raised characters, digits, mark symbols, and the commas and
// blanks between them. Returns where the name ends and fills `marks`.
// The marks of a raised run ("\x1Fc,d,e", "\x1F1,∗"): split at commas and blanks.
void split_marks(std::u32string_view run, std::vector<std::string>& marks) {
  // Commas, blanks and kRaised end a mark. A mark symbol after a non-symbol starts a new mark, so
  // "\x1F1∗" gives "1" and "∗", while "∗∗" stays one mark.
  std::u32string current;
  for (char32_t c : run) {
    if (c == ',' || c == ' ' || c == static_cast<char32_t>(kRaised)) {
      if (!current.empty()) marks.push_back(utf8(current));
      current.clear();
    } else if (is_mark_symbol(c) && !current.empty() && !is_mark_symbol(current.back())) {
      marks.push_back(utf8(current));
      current = c;
    } else {
      current.push_back(c);
    }
  }
  // The last mark is pushed here, because nothing follows it to end it.
  if (!current.empty()) marks.push_back(utf8(current));
}

bool mark_character(char32_t c) {
  // The characters a trailing raised run may hold before strip_trailing_marks treats the whole run
  // as marks; a capital anywhere in the run disqualifies it.
  return is_ascii_digit(c) || is_ascii_lower(c) || is_mark_symbol(c) || c == ',' || c == ' ' ||
         c == static_cast<char32_t>(kRaised);
}

size_t strip_trailing_marks(std::u32string_view piece, std::vector<std::string>& marks) {
  // A raised run at the end is marks whatever its characters ("Zhang\x1Fa", "Mathews\x1Fc,d,e").
  size_t raised = piece.rfind(static_cast<char32_t>(kRaised));
  // raised > 0 makes sure some name stands before the run. For "Mathews\x1Fc,d,e" the tail gives
  // c, d and e, and the recursion on "Mathews" finds nothing, so the result is 7.
  if (raised != std::u32string_view::npos && raised > 0 &&
      std::all_of(piece.begin() + static_cast<std::ptrdiff_t>(raised), piece.end(),
                  mark_character)) {
    std::vector<std::string> tail;
    split_marks(piece.substr(raised), tail);
    // The earlier part is stripped first and its marks are appended before the tail's, which keeps
    // the marks in reading order ("Smith\x1F1\x1F2" gives "1" then "2").
    size_t end = strip_trailing_marks(piece.substr(0, raised), marks);
    marks.insert(marks.end(), tail.begin(), tail.end());
    return end;
  }
  size_t end = piece.size();
  std::vector<std::string> found;
  // Scans backwards over the piece, collecting marks until a character that belongs to the name.
  while (end > 0) {
    char32_t c = piece[end - 1];
    if (c == ' ' || c == ',') {
      --end;
      continue;
    }
    size_t start = end;
    // A run of plain digits is one mark: "Zhang12" gives "12", not "1" and "2".
    if (is_ascii_digit(c)) {
      while (start > 0 && is_ascii_digit(piece[start - 1])) --start;
    } else if (is_mark_symbol(c)) {
      // Each mark symbol is a mark of its own, so "Smith∗†" gives "∗" and "†".
      --start;
    } else if (is_ascii_lower(c) && end >= 2 && piece[end - 2] == static_cast<char32_t>(kRaised)) {
      --start;
    } else if (c == static_cast<char32_t>(kRaised)) {
      --end;
      continue;
    } else {
      // Any other character ends the scan, and what remains before `end` is the name.
      break;
    }
    found.push_back(utf8(piece.substr(start, end - start)));
    end = start;
    // Drops the raised marker that introduced the mark just taken, so it is not left at the end of
    // the name.
    if (end > 0 && piece[end - 1] == static_cast<char32_t>(kRaised)) --end;
  }
  // Marks were found back to front. For "Zhang1,2∗" the scan finds "∗", "2" and "1", the reversal
  // gives 1, 2, ∗, and the function returns 5.
  std::reverse(found.begin(), found.end());
  marks.insert(marks.end(), found.begin(), found.end());
  return end;
}

// Splits a line of names into pieces at separators. A piece may be empty (",," or a trailing
// comma), and callers skip empty pieces after trimming.
std::vector<std::u32string> split_pieces(std::u32string_view line) {
  std::vector<std::u32string> out;
  std::u32string current;
  auto flush = [&] {
    out.push_back(current);
    current.clear();
  };
  for (size_t i = 0; i < line.size(); ++i) {
    char32_t c = line[i];
    // Comma, semicolon, ampersand and the three listed dot characters each separate names.
    if (c == ',' || c == ';' || c == 0x00B7 || c == 0x2219 || c == 0x2022 || c == '&') {
      flush();
      continue;
    }
    // " and " between names.
    if (c == ' ' && line.substr(i + 1).starts_with(U"and ")) {
      flush();
      // i is moved onto the blank that follows "and", and the loop's increment steps past it.
      i += 4;
      continue;
    }
    // A blank after a name's marks, before a capital, ends the name: authors set apart by
    // space alone ("Zdenka Horáková∗ Björn Åström†").
    if (c == ' ' && !current.empty() && i + 1 < line.size() && is_uppercase(line[i + 1])) {
      // k walks back over trailing digits and symbols. The split needs at least one of them with
      // something before it, and either the last one is a symbol or a raised marker stands before
      // the run. So "Smith\x1F2 Jones" splits, while "Smith 2 Jones" and "Ana Smith" stay one
      // piece.
      size_t k = current.size();
      while (k > 0 && (is_mark_symbol(current[k - 1]) || is_ascii_digit(current[k - 1]))) --k;
      bool marked =
          k < current.size() && k > 0 &&
          (is_mark_symbol(current.back()) || current[k - 1] == static_cast<char32_t>(kRaised));
      if (marked) {
        flush();
        continue;
      }
    }
    current.push_back(c);
  }
  // The last piece is always pushed, even when empty.
  flush();
  return out;
}

std::u32string_view trim(std::u32string_view s) {
  // A leading raised marker is dropped with the blanks, but a trailing one is kept, because
  // strip_trailing_marks needs it to see a raised run.
  while (!s.empty() && (s.front() == ' ' || s.front() == static_cast<char32_t>(kRaised)))
    s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Words are split on blanks only, and runs of blanks collapse.
std::vector<std::u32string_view> words_of(std::u32string_view text) {
  std::vector<std::u32string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// A mark at `i` of an affiliation line: digits (at most three), a single lower-case letter,
// a symbol, each optionally raised and closed by ")"; returns its end and the mark.
std::optional<std::pair<size_t, std::string>> mark_at(std::u32string_view s, size_t i) {
  // A raised marker before the mark is skipped, so "\x1F2" and "2" read alike.
  if (i < s.size() && s[i] == static_cast<char32_t>(kRaised)) ++i;
  if (i >= s.size()) return std::nullopt;
  size_t start = i;
  if (is_ascii_digit(s[i])) {
    while (i < s.size() && is_ascii_digit(s[i]) && i - start < 3) ++i;
    if (i < s.size() && is_ascii_digit(s[i])) return std::nullopt;
  } else if (is_mark_symbol(s[i])) {
    ++i;
  } else if (is_ascii_lower(s[i])) {
    ++i;
    // A letter mark stands alone: "a Institute", "a) Institute".
    if (i < s.size() && s[i] != ' ' && s[i] != ')' && s[i] != static_cast<char32_t>(kRaised))
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  std::string mark = utf8(s.substr(start, i - start));
  // A closing ")" is consumed but kept out of the mark. The returned index is just past the mark
  // and its ")", before any blank.
  if (i < s.size() && s[i] == ')') ++i;
  return std::make_pair(i, mark);
}

}  // namespace

std::optional<std::string> next_mark(const std::string& mark) {
  // A mark of up to six digits is incremented; the length limit keeps stoul in range. "9" gives
  // "10" and "07" gives "8".
  if (!mark.empty() && mark.size() <= 6 &&
      std::all_of(mark.begin(), mark.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::to_string(std::stoul(mark) + 1);
  // Letters a–y step to the next letter. "z", symbols and multi-part marks have no successor,
  // which stops affiliations_of from splitting.
  if (mark.size() == 1 && mark[0] >= 'a' && mark[0] < 'z')
    return std::string(1, static_cast<char>(mark[0] + 1));
  return std::nullopt;
}

std::string unwrap_marks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    // A dollar sign preceded by a backslash is a literal and is copied like any other byte.
    if (c == '$' && (i == 0 || text[i - 1] != '\\')) {
      size_t end = text.find('$', i + 1);
      // An unclosed formula runs to the end of the text.
      if (end == std::string_view::npos) end = text.size();
      std::string_view span = text.substr(i + 1, end - i - 1);
      static constexpr std::pair<std::string_view, std::string_view> kCommands[] = {
          {"\\ddagger", "‡"}, {"\\dagger", "†"},  {"\\ast", "∗"}, {"\\star", "⋆"},
          {"\\S", "§"},       {"\\P", "¶"},       {"\\|", "‖"},   {"\\sharp", "♯"},
          {"\\flat", "♭"},    {"\\natural", "♮"}, {"\\}", "}"},   {"\\{", "{"},
          {"\\bullet", "•"},  {"\\circ", "∘"},    {"\\dots", "…"}};
      // At each position the commands are tried as prefixes in table order, and the first match is
      // written as its symbol.
      for (size_t k = 0; k < span.size();) {
        bool matched = false;
        for (const auto& [command, symbol] : kCommands) {
          if (span.substr(k).starts_with(command)) {
            out += symbol;
            k += command.size();
            matched = true;
            break;
          }
        }
        if (matched) continue;
        char d = span[k];
        if (d == '^') {
          // What a formula raises after a name is its marks.
          out.push_back(kRaised);
          ++k;
        } else if (d == '_' || d == '{' || d == '}') {
          ++k;
        } else if (d == '\\') {
          // Another command: its name leaves the text (a font switch, a space).
          ++k;
          while (k < span.size() &&
                 ((span[k] >= 'a' && span[k] <= 'z') || (span[k] >= 'A' && span[k] <= 'Z')))
            ++k;
        } else {
          out.push_back(d);
          ++k;
        }
      }
      // Skips the closing dollar sign. An unclosed span leaves i past the end, which ends the
      // loop.
      i = end + 1;
      continue;
    }
    bool superscript = false;
    // Each superscript digit becomes its own raised mark: "Smith¹²" gives "Smith\x1F1\x1F2", which
    // strip_trailing_marks reads as "1" and "2".
    for (size_t d = 0; d < 10; ++d) {
      if (text.substr(i).starts_with(kSuperscriptDigits[d])) {
        out.push_back(kRaised);
        out.push_back(static_cast<char>('0' + d));
        i += kSuperscriptDigits[d].size();
        superscript = true;
        break;
      }
    }
    if (superscript) continue;
    // Other bytes are copied one at a time, which leaves multi-byte UTF-8 sequences intact.
    out.push_back(c);
    ++i;
  }
  return out;
}

bool names_institution(std::string_view text) {
  std::string lowered = to_lower(text);
  // An organisation stem or a place stem is enough, so a bare address line ("Paris, France") names
  // an institution.
  return has_stem(lowered, kOrganisationStems) || has_stem(lowered, kPlaceStems);
}

bool is_note(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  // Text that opens with a dot, comma or semicolon continues a sentence and is taken as a note.
  if (!t.empty() && (t.front() == '.' || t.front() == ',' || t.front() == ';')) return true;
  std::string lowered = to_lower(text);
  // Unlike has_stem, this matches note words anywhere, even inside a word ("grant" matches
  // "grants").
  return std::any_of(std::begin(kNoteWords), std::end(kNoteWords),
                     [&](std::string_view w) { return lowered.find(w) != std::string::npos; });
}

bool names_organisation(std::string_view text) {
  std::string lowered = to_lower(text);
  // Only organisation stems count here, not places, and any note word vetoes the match.
  if (!has_stem(lowered, kOrganisationStems)) return false;
  for (std::string_view word : kNoteWords)
    if (lowered.find(word) != std::string::npos) return false;
  return true;
}

bool is_person_name(std::string_view text) {
  std::u32string chars = scalars(text);
  std::vector<std::u32string_view> words = words_of(trim(chars));
  // Two to six words. A single word is never accepted as a person.
  if (words.size() < 2 || words.size() > 6) return false;
  size_t particles = 0;
  for (std::u32string_view word : words) {
    // Every word must pass is_name_word, so one stop word or leftover digit rejects the whole
    // piece.
    if (!is_name_word(word)) return false;
    if (in(kParticles, lower_ascii(utf8(word)))) ++particles;
  }
  // Particles stand between the given name and the surname.
  if (!is_uppercase(words.front()[0]) && words.front().find(U'’') == std::u32string_view::npos &&
      words.front().find(U'\'') == std::u32string_view::npos)
    return false;
  // At least two words must not be particles: "Jan van Berg" passes, while "Van Berg" fails
  // because "van" lowers to a particle.
  if (particles + 1 >= words.size()) return false;
  // Capitalised place or institution words ("Paris France") pass the word tests, so this check
  // comes last.
  return !names_institution(text);
}

std::vector<NamedAuthor> author_names(std::string_view line) {
  // A line holding an e-mail address is never read as names.
  if (line.find('@') != std::string_view::npos) return {};
  std::u32string chars = scalars(unwrap_marks(line));
  // Marks follow an author's name; a line that opens with one before a capital lists
  // affiliations ("2 European Central Bank").
  {
    std::u32string_view t = trim(chars);
    // A mark, a blank and a capital at the start mean an affiliation ("2 European Central Bank").
    std::optional<std::pair<size_t, std::string>> mark = mark_at(t, 0);
    if (mark && mark->first + 1 < t.size() && t[mark->first] == ' ' &&
        is_uppercase(t[mark->first + 1]))
      return {};
  }
  std::vector<NamedAuthor> out;
  // pieces counts pieces that leave a non-empty name after marks are stripped, and names counts
  // those accepted.
  size_t pieces = 0, names = 0;
  for (const std::u32string& piece : split_pieces(chars)) {
    std::u32string_view trimmed = trim(piece);
    // Marks opening a piece ("Bouma,¹ , ∗ Lynne") close the name before it.
    std::vector<std::string> leading;
    // Strips runs of symbols and digits that stand apart from the text. A run glued to a word
    // ("2nd") stops the loop and stays.
    while (!trimmed.empty() &&
           (is_mark_symbol(trimmed.front()) || is_ascii_digit(trimmed.front()))) {
      size_t k = 0;
      while (k < trimmed.size() && (is_mark_symbol(trimmed[k]) || is_ascii_digit(trimmed[k]))) ++k;
      if (k < trimmed.size() && trimmed[k] != ' ') break;
      split_marks(trimmed.substr(0, k), leading);
      trimmed = trim(trimmed.substr(k));
    }
    // For "Bouma,¹ , ∗ Lynne", the piece "\x1F1" is all marks and goes to Bouma (the empty case
    // below), and "∗ Lynne" gives "∗" to Bouma before Lynne is read.
    if (!leading.empty() && !out.empty() && !trimmed.empty())
      out.back().marks.insert(out.back().marks.end(), leading.begin(), leading.end());
    if (trimmed.empty()) {
      if (!out.empty())
        out.back().marks.insert(out.back().marks.end(), leading.begin(), leading.end());
      continue;
    }
    // A lone letter after a name with marks is one more of them ("Mathews^c,d,e").
    if (trimmed.size() == 1 && is_ascii_lower(trimmed[0]) && !out.empty() &&
        !out.back().marks.empty()) {
      out.back().marks.push_back(utf8(trimmed));
      continue;
    }
    std::vector<std::string> marks;
    size_t end = strip_trailing_marks(trimmed, marks);
    std::u32string_view name = trim(trimmed.substr(0, end));
    // The ORCID logo's text after a name.
    for (std::u32string_view logo : {U" ID", U" iD"}) {
      if (name.ends_with(logo)) name = trim(name.substr(0, name.size() - logo.size()));
    }
    // A piece that was only marks adds them to the previous author. Before any author they are
    // dropped.
    if (name.empty()) {
      // Marks standing alone after a comma belong to the name before them.
      if (!out.empty()) out.back().marks.insert(out.back().marks.end(), marks.begin(), marks.end());
      continue;
    }
    ++pieces;
    std::string text = utf8(name);
    // A collaboration signs as one author ("The ATLAS Collaboration").
    std::string lowered = to_lower(text);
    // A name ending in "collaboration" or "consortium" is taken without the person tests.
    bool collaboration = lowered.ends_with("collaboration") || lowered.ends_with("consortium");
    // A piece that is no name is still counted in pieces, which weighs against the whole line.
    if (!collaboration && !is_person_name(text)) continue;
    ++names;
    // Names past kMaxPeople are counted but not kept.
    if (out.size() < kMaxPeople) out.push_back({std::move(text), std::move(marks)});
  }
  // At least two thirds of the pieces must be names: two of three keeps the line (6 >= 6), while
  // one of three empties it. The pieces that were no names are left out of the kept result.
  if (pieces == 0 || 3 * names < 2 * pieces) return {};
  return out;
}

std::vector<MarkedText> affiliations_of(std::string_view line,
                                        const std::optional<std::string>& last_mark) {
  std::u32string chars = scalars(unwrap_marks(line));
  std::u32string_view s = trim(chars);
  std::vector<MarkedText> out;
  std::optional<std::pair<size_t, std::string>> mark = mark_at(s, 0);
  // A mark is followed by a blank or, raised, by the text itself; marks may come several
  // ("1,3 Institute").
  std::string marks;
  size_t at = 0;
  // What follows a leading mark and its blanks: a capital, or another mark after a comma
  // ("27 boulevard" is an address's number, not a mark).
  auto opens_text = [&](size_t end) {
    // Skips blanks after the mark and requires a capital, a comma or a raised marker, so "27
    // boulevard" keeps its number as text.
    size_t k = end;
    while (k < s.size() && s[k] == ' ') ++k;
    return k < s.size() &&
           (is_uppercase(s[k]) || s[k] == ',' || s[k] == static_cast<char32_t>(kRaised));
  };
  // Each leading mark must be followed by a blank, comma or capital (or the line must begin
  // raised), and by text. For "1,3 Institute" the marks become "1,3" and at points at 'I'.
  while (mark && mark->first < s.size() &&
         (s[mark->first] == ' ' || s[mark->first] == ',' || is_uppercase(s[mark->first]) ||
          s[0] == static_cast<char32_t>(kRaised)) &&
         opens_text(mark->first)) {
    if (!marks.empty()) marks += ",";
    marks += mark->second;
    at = mark->first;
    while (at < s.size() && (s[at] == ' ' || s[at] == ',')) ++at;
    // A separator without a comma means the text has begun, so no further mark is read.
    if (at < s.size() && s[at - 1] != ',') break;
    mark = mark_at(s, at);
  }
  // With no leading mark the whole line is text.
  if (marks.empty()) at = 0;
  // Each following mark of the sequence, before a capital, starts another affiliation.
  std::string current = marks;
  size_t start = at;
  // The successor of the last leading mark, or else of the last component of the caller's
  // last_mark: marks "1,3" expect "4", and a last_mark of "2" expects "3".
  std::optional<std::string> expected =
      !marks.empty() ? next_mark(marks.substr(marks.rfind(',') + 1))
      : last_mark    ? next_mark(last_mark->substr(
                           last_mark->rfind(',') == std::string::npos ? 0 : last_mark->rfind(',') + 1))
                     : std::nullopt;
  auto push = [&](size_t end) {
    std::u32string_view text = trim(s.substr(start, end - start));
    while (!text.empty() && (text.back() == ',' || text.back() == ';')) text.remove_suffix(1);
    // Trailing commas and semicolons are trimmed, empty text is skipped, and output is capped at
    // kMaxPeople.
    if (!text.empty() && out.size() < kMaxPeople)
      out.push_back(
          {current.empty() ? std::nullopt : std::optional<std::string>(current), utf8(text)});
  };
  // Only a blank or raised marker can precede a new mark, and only the expected one, followed by a
  // capital, splits. The scan stops once no successor exists.
  for (size_t i = at; expected && i + 1 < s.size(); ++i) {
    if (s[i] != ' ' && s[i] != static_cast<char32_t>(kRaised)) continue;
    std::optional<std::pair<size_t, std::string>> next = mark_at(s, i + 1);
    if (!next || next->second != *expected) continue;
    size_t after = next->first;
    while (after < s.size() && s[after] == ' ') ++after;
    if (after >= s.size() || !is_uppercase(s[after])) continue;
    // For "1 Dept of Physics, MIT 2 Dept of Maths, Oxford" this pushes the first text under "1",
    // and then expects "3" for the rest.
    push(i);
    current = next->second;
    start = after;
    i = after;
    expected = next_mark(current);
  }
  // The text after the last split is pushed under the current mark.
  push(s.size());
  // Marked lines are affiliations when they read as text; unmarked ones must name a place.
  std::vector<MarkedText> kept;
  for (MarkedText& item : out) {
    // An item holding '@' survives only when it also names an institution.
    if (item.text.find('@') != std::string::npos && !names_institution(item.text)) continue;
    std::u32string item_chars = scalars(item.text);
    bool capital = !item_chars.empty() && is_uppercase(item_chars[0]);
    std::string lowered = to_lower(item.text);
    bool note = std::any_of(std::begin(kNoteWords), std::end(kNoteWords), [&](std::string_view w) {
      return lowered.find(w) != std::string::npos;
    });
    // A note word vetoes the item unless an organisation stem is also present ("Present address:
    // Dept of ...").
    if (note && !has_stem(lowered, kOrganisationStems)) continue;
    // A date under the names ("5 May 2021") is no affiliation.
    static constexpr std::string_view kMonths[] = {"january",   "february", "march",    "april",
                                                   "may",       "june",     "july",     "august",
                                                   "september", "october",  "november", "december"};
    bool date = std::any_of(std::begin(kMonths), std::end(kMonths),
                            [&](std::string_view m) { return lowered.starts_with(m); });
    // "5 May 2021" reads as mark "5" and text "May 2021", which is dropped here.
    if (date) continue;
    // An unmarked item must name an institution or place, while a marked one only needs to open
    // with a capital.
    if (names_institution(item.text) || (item.mark && capital)) kept.push_back(std::move(item));
  }
  return kept;
}

std::vector<std::string> find_emails(std::string_view text) {
  // Close the gaps a converter may leave ("a } @ host", "host . edu").
  std::string t;
  t.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Dollar signs are dropped, and before a brace the backslash is dropped while the brace is
    // kept.
    if (c == '$') continue;
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '{' || text[i + 1] == '}')) continue;
    // Blanks on either side of '@' are removed: "a } @ host" becomes "a }@host", and the next
    // check removes the blank after the brace.
    if (c == ' ' &&
        ((i + 1 < text.size() && text[i + 1] == '@') || (!t.empty() && t.back() == '@')))
      continue;
    if (c == ' ' && !t.empty() && t.back() == '}' && i + 1 < text.size() && text[i + 1] == '@')
      continue;
    t.push_back(c);
  }
  auto local_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '%' ||
           c == '+' || c == '-';
  };
  auto domain_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
  };
  std::vector<std::string> out;
  // The loop stops taking new '@' signs once kMaxPeople addresses are found.
  for (size_t at = t.find('@'); at != std::string::npos && out.size() < kMaxPeople;
       at = t.find('@', at + 1)) {
    size_t end = at + 1;
    while (end < t.size() && domain_char(t[end])) ++end;
    std::string domain = t.substr(at + 1, end - at - 1);
    while (!domain.empty() && (domain.back() == '.' || domain.back() == '-')) domain.pop_back();
    // A domain needs a dot and may not open with one, so "a@localhost" is skipped.
    if (domain.find('.') == std::string::npos || domain.front() == '.') continue;
    std::vector<std::string> locals;
    if (at > 0 && t[at - 1] == '}') {
      size_t open = t.rfind('{', at - 1);
      // A closing brace with no opening brace before it yields no address.
      if (open == std::string::npos) continue;
      std::string_view group(t.data() + open + 1, at - 1 - open - 1);
      size_t start = 0;
      // The <= test handles the last part after the final separator.
      while (start <= group.size()) {
        size_t comma = group.find_first_of(",;|", start);
        if (comma == std::string_view::npos) comma = group.size();
        std::string_view part = group.substr(start, comma - start);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        if (!part.empty() && std::all_of(part.begin(), part.end(), local_char))
          locals.emplace_back(part);
        start = comma + 1;
      }
    } else {
      size_t start = at;
      while (start > 0 && (local_char(t[start - 1]) || t[start - 1] == ',')) --start;
      std::string_view run(t.data() + start, at - start);
      while (!run.empty() && (run.front() == '.' || run.front() == ',')) run.remove_prefix(1);
      // "a,b,c@host": a group written without braces.
      size_t from = 0;
      while (from <= run.size()) {
        size_t comma = run.find(',', from);
        if (comma == std::string_view::npos) comma = run.size();
        std::string_view part = run.substr(from, comma - from);
        if (!part.empty()) locals.emplace_back(part);
        from = comma + 1;
      }
    }
    for (const std::string& local : locals) {
      std::string email = local + "@" + domain;
      // Duplicates are kept out, and first-seen order is preserved.
      if (std::find(out.begin(), out.end(), email) == out.end()) out.push_back(std::move(email));
    }
  }
  return out;
}

std::vector<std::string> find_orcids(std::string_view text) {
  std::vector<std::string> out;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Tests every window of 19 characters: four groups of four separated by hyphens, with 'X'
  // allowed last, as in "0000-0001-2345-678X".
  for (size_t i = 0; i + 19 <= text.size(); ++i) {
    std::string_view s = text.substr(i, 19);
    // A digit just before the window means it sits inside a longer number, so it is skipped.
    bool ok = (i == 0 || !digit(text[i - 1]));
    for (size_t k = 0; k < 19 && ok; ++k) {
      if (k == 4 || k == 9 || k == 14)
        ok = s[k] == '-';
      else if (k == 18)
        ok = digit(s[k]) || s[k] == 'X';
      else
        ok = digit(s[k]);
    }
    if (ok && s.starts_with("000")) {
      out.emplace_back(s);
      // Together with the loop's increment, this moves past the whole identifier so it cannot
      // match again.
      i += 18;
    }
  }
  return out;
}

}  // namespace scrivane::front
