#include "scrivane/refs/names.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "scrivane/text/unicode.h"

namespace scrivane::refs {
namespace {

// A surname longer than this is not a name.
constexpr size_t kMaxSurnameChars = 30;
// "van der", "de la", "van den": particles before a surname, at most this many.
constexpr int kMaxParticles = 3;
// An initial is a capital and at most this many lowercase letters before its full stop ("Th.").
constexpr size_t kMaxInitialTail = 1;
// Initials printed without full stops ("Axelrod RM") are at most this many capitals.
constexpr size_t kMaxBareInitials = 3;
// A surname printed before its initials has at most this many words ("Cano Rodríguez, J.").
constexpr int kMaxSurnameWords = 3;
// A name with its given names first has at most this many words ("Li Kevin Wenliang").
constexpr int kMaxGivenFirstWords = 4;
// A group's name ("The LIGO Scientific Collaboration") has at most this many words.
constexpr int kMaxGroupWords = 6;
// No author list is read past this many names (a corrupt text of commas and capitals).
constexpr size_t kMaxNames = 1000;

bool starts_with(std::u32string_view t, size_t at, std::u32string_view s) {
  return t.substr(std::min(at, t.size()), s.size()) == s;
}

bool is_lower(char32_t c) {
  return is_alphabetic(c) && !is_uppercase(c);
}

char32_t at_or_nul(std::u32string_view t, size_t i) {
  return i < t.size() ? t[i] : U'\0';
}

// The end of a run of surname characters from `at`; a hyphen that a line break left before a
// blank joins the lower-case rest ("Dies- mann").
size_t word_end(std::u32string_view t, size_t at) {
  size_t n = t.size();
  size_t e = at;
  while (e < n && is_surname_char(t[e])) {
    ++e;
    if (t[e - 1] == '-' && e + 1 < n && t[e] == ' ' && is_lower(t[e + 1])) ++e;
  }
  return e;
}

// A capitalised word from `at` ("Smith", "McKinney", "O’Neill", "Osei-Bonsu"): its end. With
// `need_lower`, a word in capitals only ("IEEE") is none.
std::optional<size_t> cap_word(std::u32string_view t, size_t at, bool need_lower) {
  if (at >= t.size() || !is_uppercase(t[at])) return std::nullopt;
  size_t e = word_end(t, at + 1);
  if (e - at < 2 || e - at > kMaxSurnameChars || t[e - 1] == '-') return std::nullopt;
  if (need_lower && std::none_of(t.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                 t.begin() + static_cast<std::ptrdiff_t>(e), is_lower))
    return std::nullopt;
  // A word that runs on into digits or a full stop of its own is no name ("Vol.", "ApJ1").
  return e;
}

// Particles from `at`, each followed by one space: the position after the last.
size_t after_particles(std::u32string_view t, size_t at) {
  size_t s = at;
  for (int particles = 0; particles < kMaxParticles; ++particles) {
    size_t r = s;
    while (r < t.size() && r - s <= 3 && is_alphabetic(t[r])) ++r;
    if (r >= t.size() || t[r] != ' ' || !is_particle(t.substr(s, r - s))) break;
    s = r + 1;
  }
  return s;
}

// One initial at `at` ("M.", "Th."): the position just past its full stop.
std::optional<size_t> initial_end(std::u32string_view t, size_t at) {
  size_t n = t.size();
  if (at >= n || !is_uppercase(t[at])) return std::nullopt;
  size_t q = at + 1;
  while (q < n && q - at - 1 < kMaxInitialTail && is_lower(t[q])) ++q;
  if (q >= n || t[q] != '.') return std::nullopt;
  return q + 1;
}

// Initials from `at` ("M. T. L.", "J.-P.", "J.B.", "Y.-j."): the position just past the last full
// stop.
std::optional<size_t> initials_end(std::u32string_view t, size_t at) {
  std::optional<size_t> end = initial_end(t, at);
  while (end && *end + 1 < t.size()) {
    size_t next_at = *end;
    if (t[next_at] == ' ' || t[next_at] == '-') ++next_at;
    std::optional<size_t> next = initial_end(t, next_at);
    // The second part of a hyphenated given name may keep its lower case ("Y.-j."), and so may
    // the particles among initials ("Lagos C. d. P.", "Walt S. v. d.").
    if (!next && next_at + 1 < t.size() && is_lower(t[next_at]) && t[next_at + 1] == '.' &&
        (next_at + 2 >= t.size() || !is_alphabetic(t[next_at + 2])))
      next = next_at + 2;
    if (!next) break;
    end = next;
  }
  return end;
}

// Initials without full stops ("RM", "J"): one to three capitals standing as a word.
std::optional<size_t> bare_initials_end(std::u32string_view t, size_t at) {
  size_t e = at;
  while (e < t.size() && e - at < kMaxBareInitials + 1 && is_uppercase(t[e])) ++e;
  if (e == at || e - at > kMaxBareInitials) return std::nullopt;
  if (e < t.size() && (is_alphabetic(t[e]) || t[e] == '-' || t[e] == 0x2019 || t[e] == '\''))
    return std::nullopt;
  return e;
}

// The initials of the given names in t[from, to): every capital that opens a word or follows a
// hyphen, each with a full stop ("Jean-Pierre" "J.-P.", "RM" "R. M.", "Th." "Th.").
std::u32string initials_of(std::u32string_view t, size_t from, size_t to) {
  std::u32string out;
  bool word_start = true;
  for (size_t i = from; i < to; ++i) {
    char32_t c = t[i];
    if (c == ' ' || c == '.') {
      word_start = true;
      continue;
    }
    if (c == '-') {
      if (!out.empty() && out.back() == '.') out.push_back('-');
      word_start = true;
      continue;
    }
    // "Y.-j.", "C. d. P.": a lower-case initial is kept as it is printed.
    if (word_start && is_lower(c) && i + 1 < to && t[i + 1] == '.') {
      if (!out.empty() && out.back() != '-') out.push_back(' ');
      out.push_back(c);
      out.push_back('.');
      word_start = false;
      continue;
    }
    bool bare_run = is_uppercase(c) && i > from && is_uppercase(t[i - 1]);
    if (is_uppercase(c) && (word_start || bare_run)) {
      if (!out.empty() && out.back() != '-') out.push_back(' ');
      out.push_back(c);
      // "Th.", "Ch.": a two-letter initial keeps its second letter.
      if (i + 2 < to && is_lower(t[i + 1]) && t[i + 2] == '.') out.push_back(t[i + 1]);
      out.push_back('.');
    }
    word_start = false;
  }
  return out;
}

// Suffixes that may follow a name ("Jr.", "III").
std::optional<size_t> suffix_end(std::u32string_view t, size_t at) {
  static constexpr std::u32string_view kSuffixes[] = {U"Jr.", U"Sr.", U"Jr", U"III", U"II", U"IV"};
  for (std::u32string_view s : kSuffixes) {
    if (!starts_with(t, at, s)) continue;
    char32_t after = at_or_nul(t, at + s.size());
    if (!is_alphabetic(after)) return at + s.size();
  }
  return std::nullopt;
}

// Whether a name may end at `q`: at the end, before punctuation, or before a blank that a
// joining word, a year or a parenthesis follows.
bool ends_name(std::u32string_view t, size_t q) {
  if (q >= t.size()) return true;
  switch (t[q]) {
    case ',':
    case ';':
    case '.':
    case ':':
    case ')':
    case 0x201D:
    case '"':
      return true;
    case ' ': {
      char32_t next = at_or_nul(t, q + 1);
      if (next == '(' || next == '&' || next == '[' || next == 0x201C ||
          (next >= '0' && next <= '9'))
        return true;
      return starts_with(t, q + 1, U"and ") || starts_with(t, q + 1, U"et al");
    }
    default:
      return false;
  }
}

// A surname from `at`: particles, then one capitalised word; or a particle that is the surname
// itself ("V. Le and S. Gulwani"). Its end, or nothing.
std::optional<size_t> plain_surname(std::u32string_view t, size_t at) {
  size_t s = after_particles(t, at);
  if (std::optional<size_t> end = cap_word(t, s, false)) return end;
  if (s == at) return std::nullopt;
  std::optional<size_t> end = cap_word(t, at, false);
  return end && ends_name(t, *end) ? end : std::nullopt;
}

// Given names first: "Kabir Ahuja", "Noah A. Smith", "Jared D Kaplan", "Marten van Schijndel".
std::optional<ListedName> given_first(std::u32string_view t, size_t at) {
  std::optional<size_t> first = cap_word(t, at, true);
  if (!first) return std::nullopt;
  size_t e = *first;
  size_t surname_start = at;
  int words = 1;
  std::optional<ListedName> best;
  while (words < kMaxGivenFirstWords && at_or_nul(t, e) == ' ') {
    size_t w = e + 1;
    size_t s = after_particles(t, w);
    if (std::optional<size_t> word = cap_word(t, s, true)) {
      ++words;
      e = *word;
      surname_start = w;
      if (ends_name(t, e)) {
        best = ListedName{
            at, e, surname_start, e, initials_of(t, at, surname_start), NameShape::GivenFirst};
      }
      continue;
    }
    if (s != w) break;
    // A middle initial, with or without its full stop.
    std::optional<size_t> initial = initial_end(t, w);
    if (!initial) {
      std::optional<size_t> bare = bare_initials_end(t, w);
      if (!bare || *bare != w + 1) break;
      initial = bare;
    }
    ++words;
    e = *initial;
  }
  if (best) {
    if (at_or_nul(t, best->end) == ' ' || at_or_nul(t, best->end) == ',') {
      size_t s = best->end + (t[best->end] == ',' ? 2 : 1);
      if (std::optional<size_t> suffix = suffix_end(t, s); suffix && ends_name(t, *suffix))
        best->end = *suffix;
    }
  }
  return best;
}

// Initials first: "M. T. Bizley", "S. van den Berg", "J. Richard Büchi", "L Aarssen".
std::optional<ListedName> initials_first(std::u32string_view t, size_t at, bool dotted_only) {
  // Initials without full stops: "L Aarssen", "SR Eddy", "JA Doudna".
  std::optional<size_t> initials = initials_end(t, at);
  if (!initials && !dotted_only) initials = bare_initials_end(t, at);
  if (!initials || at_or_nul(t, *initials) != ' ') return std::nullopt;
  size_t given_end = *initials;
  size_t s = given_end + 1;
  std::optional<size_t> surname = plain_surname(t, s);
  if (!surname) return std::nullopt;
  // "J. Richard Büchi": a full given name between the initials and the surname.
  if (!ends_name(t, *surname) && at_or_nul(t, *surname) == ' ' && after_particles(t, s) == s) {
    if (std::optional<size_t> last = plain_surname(t, *surname + 1); last && ends_name(t, *last)) {
      given_end = *surname;
      s = *surname + 1;
      surname = last;
    }
  }
  size_t end = *surname;
  if (char32_t c = at_or_nul(t, end); c == ' ' || c == ',') {
    if (std::optional<size_t> suffix = suffix_end(t, end + (c == ',' ? 2 : 1));
        suffix && ends_name(t, *suffix))
      end = *suffix;
  }
  if (!ends_name(t, end)) return std::nullopt;
  // "R. Glenn Hubbard": a given name in full, as the names after it print theirs.
  bool full_given = given_end > *initials;
  return ListedName{
      at, end, s, *surname, initials_of(t, at, given_end), NameShape::InitialsFirst, full_given};
}

// Surname first: "Bizley, M. T.", "van den Berg, S.", "Cano Rodríguez, J. L.", "Abadie, Alberto".
std::optional<ListedName> surname_first(std::u32string_view t, size_t at, bool dotted_only) {
  size_t s = after_particles(t, at);
  std::optional<size_t> word = cap_word(t, s, false);
  if (!word) return std::nullopt;
  size_t surname = *word;
  int words = 1;
  while (true) {
    if (starts_with(t, surname, U", ")) {
      size_t g = surname + 2;
      if (std::optional<size_t> initials = initials_end(t, g)) {
        size_t end = *initials;
        if (starts_with(t, end, U", ")) {
          if (std::optional<size_t> suffix = suffix_end(t, end + 2)) end = *suffix;
        } else if (at_or_nul(t, end) == ' ') {
          if (std::optional<size_t> suffix = suffix_end(t, end + 1);
              suffix && ends_name(t, *suffix))
            end = *suffix;
        }
        return ListedName{
            at, end, at, surname, initials_of(t, g, *initials), NameShape::SurnameFirst};
      }
      // "Alter, P", "Luo, FL": initials without full stops after the comma.
      if (!dotted_only) {
        if (std::optional<size_t> bare = bare_initials_end(t, g); bare && ends_name(t, *bare))
          return ListedName{
              at, *bare, at, surname, initials_of(t, g, *bare), NameShape::SurnameFirst};
      }
      // "Abadie, Alberto": one surname word and full given names.
      if (!dotted_only && words == 1) {
        std::optional<size_t> given = cap_word(t, g, true);
        if (given) {
          size_t end = *given;
          // "Campbell, John Y.": a middle initial after the given name ends the name itself.
          std::optional<size_t> middle;
          if (at_or_nul(t, end) == ' ') middle = initials_end(t, end + 1);
          if (middle || (ends_name(t, end) && at_or_nul(t, end) != ' ')) {
            end = middle.value_or(end);
            return ListedName{
                at, end, at, surname, initials_of(t, g, end), NameShape::SurnameFirst, true};
          }
        }
      }
      return std::nullopt;
    }
    // "Cano Rodríguez, J.", "Van der Walt, S.": more words before the comma.
    if (words >= kMaxSurnameWords || at_or_nul(t, surname) != ' ') return std::nullopt;
    size_t next = after_particles(t, surname + 1);
    word = cap_word(t, next, false);
    if (!word) return std::nullopt;
    surname = *word;
    ++words;
  }
}

// Where a surname that initials follow ends: particles and up to three capitalised words
// ("de Oliveira Fernandes V"), or a particle that is the surname itself ("Du H").
std::optional<size_t> surname_before_initials(std::u32string_view t, size_t at) {
  for (size_t s : {after_particles(t, at), at}) {
    std::optional<size_t> end = cap_word(t, s, false);
    for (int words = 1; end && words <= kMaxSurnameWords; ++words) {
      if (at_or_nul(t, *end) != ' ') return std::nullopt;
      // "Gott III J. R.": a suffix between the surname and the initials belongs to the surname.
      if (std::optional<size_t> suffix = suffix_end(t, *end + 1);
          suffix && at_or_nul(t, *suffix) == ' ' &&
          (initials_end(t, *suffix + 1) || bare_initials_end(t, *suffix + 1)))
        return suffix;
      if (initials_end(t, *end + 1) || bare_initials_end(t, *end + 1)) return end;
      // "Beraldo e Silva L.": a particle between the words of the surname.
      end = cap_word(t, after_particles(t, *end + 1), true);
    }
    if (s == at) break;
  }
  return std::nullopt;
}

// Surname and initials without a comma: "Axelrod RM", "Adhikari S.", "Chamberlain R. T.".
std::optional<ListedName> surname_initials(std::u32string_view t, size_t at) {
  std::optional<size_t> surname = surname_before_initials(t, at);
  if (!surname) return std::nullopt;
  size_t g = *surname + 1;
  // Initials with full stops end the name themselves ("Hinton G. Backpropagation").
  std::optional<size_t> initials = initials_end(t, g);
  if (!initials) {
    initials = bare_initials_end(t, g);
    if (!initials || !ends_name(t, *initials)) return std::nullopt;
  }
  return ListedName{
      at, *initials, at, *surname, initials_of(t, g, *initials), NameShape::SurnameInitials};
}

bool is_group_word(std::u32string_view w) {
  static constexpr std::u32string_view kWords[] = {
      U"Collaboration", U"Collaborations", U"Consortium", U"Collab.", U"Team", U"Group"};
  return std::find(std::begin(kWords), std::end(kWords), w) != std::end(kWords);
}

// A group named as an author: "Planck Collaboration", "The LIGO Scientific Collaboration",
// "Planck Collaboration XI", "Linux Mint Team".
std::optional<ListedName> group(std::u32string_view t, size_t at) {
  size_t e = at;
  for (int words = 0; words < kMaxGroupWords; ++words) {
    size_t w = e;
    size_t end = w;
    while (end < t.size() && (is_surname_char(t[end]) || (t[end] >= '0' && t[end] <= '9'))) ++end;
    // "Collab." keeps its full stop; another word's ends the name ("The HDF Group.").
    if (t.substr(w, end - w) == U"Collab" && end < t.size() && t[end] == '.') ++end;
    std::u32string_view word = t.substr(w, end - w);
    if (word.empty()) return std::nullopt;
    bool joining = word == U"of" || word == U"and" || word == U"for" || word == U"the";
    if (!joining && !is_uppercase(word.front())) return std::nullopt;
    if (words > 0 && is_group_word(word)) {
      e = end;
      // "Planck Collaboration XI": a roman numeral numbers the group's papers.
      if (at_or_nul(t, e) == ' ') {
        size_t r = e + 1;
        while (r < t.size() && (t[r] == 'I' || t[r] == 'V' || t[r] == 'X' || t[r] == 'L')) ++r;
        if (r > e + 1 && ends_name(t, r)) e = r;
      }
      if (!ends_name(t, e) && !starts_with(t, e, U" et al")) return std::nullopt;
      return ListedName{at, e, at, e, {}, NameShape::Group};
    }
    if (word.back() == '.' || at_or_nul(t, end) != ' ') return std::nullopt;
    e = end + 1;
  }
  return std::nullopt;
}

std::optional<ListedName> name_of_shape(std::u32string_view t, size_t at, NameShape shape,
                                        bool dotted_only) {
  switch (shape) {
    case NameShape::InitialsFirst:
      return initials_first(t, at, dotted_only);
    case NameShape::SurnameFirst:
      return surname_first(t, at, dotted_only);
    case NameShape::SurnameInitials:
      return dotted_only ? std::nullopt : surname_initials(t, at);
    case NameShape::GivenFirst:
      return dotted_only ? std::nullopt : given_first(t, at);
    case NameShape::Group:
      return dotted_only ? std::nullopt : group(t, at);
  }
  return std::nullopt;
}

// The shapes the names after a first one of `first` may take, most likely first.
std::vector<NameShape> followers(NameShape first) {
  using enum NameShape;
  switch (first) {
    case InitialsFirst:
      return {InitialsFirst, Group};
    case SurnameFirst:
      return {SurnameFirst, InitialsFirst, GivenFirst, Group};
    case SurnameInitials:
      return {SurnameInitials, Group};
    case GivenFirst:
      return {GivenFirst, InitialsFirst, Group};
    case Group:
      return {SurnameFirst, InitialsFirst, SurnameInitials, GivenFirst, Group};
  }
  return {};
}

// After a name that ends at `q`: where "et al." or "and 12 others" ends, when it follows.
std::optional<size_t> et_al_end(std::u32string_view t, size_t q) {
  for (std::u32string_view lead : {U" et al", U", et al", U" et\u00A0al"}) {
    if (!starts_with(t, q, lead)) continue;
    size_t e = q + lead.size();
    if (at_or_nul(t, e) == '.') ++e;
    if (!is_alphabetic(at_or_nul(t, e))) return e;
  }
  for (std::u32string_view lead : {U", and ", U" and "}) {
    if (!starts_with(t, q, lead)) continue;
    size_t e = q + lead.size();
    while (e < t.size() && e - q < lead.size() + 5 && (t[e] >= '0' && t[e] <= '9')) ++e;
    if (e > q + lead.size()) ++e;  // the blank after the number
    if (starts_with(t, e, U"others") && !is_alphabetic(at_or_nul(t, e + 6))) return e + 6;
  }
  return std::nullopt;
}

}  // namespace

char32_t simple_lower(char32_t c) {
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

bool is_particle(std::u32string_view word) {
  static constexpr std::u32string_view kParticles[] = {
      U"de",  U"di",  U"da",  U"du",  U"la",  U"le",  U"van", U"von", U"den",
      U"der", U"del", U"ten", U"ter", U"dos", U"das", U"do",  U"e"};
  if (word.size() > 3) return false;
  std::u32string low(word);
  for (char32_t& c : low) c = simple_lower(c);
  return std::find(std::begin(kParticles), std::end(kParticles), low) != std::end(kParticles);
}

bool is_surname_char(char32_t c) {
  switch (c) {
    case '\'':
    case '-':
    case '^':
    case '`':
    case '~':
    case 0x00A8:
    case 0x00B4:
    case 0x2018:
    case 0x2019:
      return true;
    default:
      return is_alphabetic(c);
  }
}

std::optional<size_t> surname_end(std::u32string_view t, size_t at) {
  size_t n = t.size();
  size_t s = after_particles(t, at);
  if (s >= n || !is_uppercase(t[s])) return std::nullopt;
  size_t e = s + 1;
  while (e < n && e - s <= kMaxSurnameChars && is_surname_char(t[e])) ++e;
  if (e - s > kMaxSurnameChars || e - s < 2) return std::nullopt;
  return e;
}

std::optional<ListedAuthors> read_author_list(std::u32string_view t, size_t at, NameShapes shapes) {
  bool dotted = shapes == NameShapes::Dotted;
  using enum NameShape;
  std::optional<ListedName> first;
  // Given names before surname and initials: "Noah A. Smith" is no "Noah A." followed by text.
  for (NameShape shape : {Group, InitialsFirst, SurnameFirst, GivenFirst, SurnameInitials}) {
    first = name_of_shape(t, at, shape, dotted);
    if (first) break;
  }
  if (!first) return std::nullopt;
  ListedAuthors list;
  NameShape lead = first->shape;
  // "Cothren, Jackson, Brent L. Smith": a first name with its given name in full, as a list
  // that gives the others' names in full after it does.
  const bool given_names = first->full_given;
  list.end = first->end;
  list.names.push_back(std::move(*first));
  std::vector<NameShape> next_shapes = followers(lead);
  if (lead == NameShape::InitialsFirst && given_names) next_shapes.push_back(NameShape::GivenFirst);
  static constexpr std::u32string_view kSeparators[] = {
      U", and ", U", & ", U" and ", U" & ", U"; ", U", . . . ", U", \u2026 ", U", "};
  while (list.names.size() < kMaxNames) {
    if (std::optional<size_t> e = et_al_end(t, list.end)) {
      list.end = *e;
      list.et_al = true;
      break;
    }
    std::optional<ListedName> next;
    for (std::u32string_view sep : kSeparators) {
      if (!starts_with(t, list.end, sep)) continue;
      for (NameShape shape : next_shapes) {
        // Full given names after a surname-first name with initials only after "and": after a
        // comma, capitalised words are a title ("Garnett, R., Bayesian Optimization, Cambridge").
        if (shape == NameShape::GivenFirst && lead == NameShape::SurnameFirst && !given_names &&
            !sep.contains(U"and") && !sep.contains(U"&"))
          continue;
        next = name_of_shape(t, list.end + sep.size(), shape, dotted);
        if (next) break;
      }
      if (next) break;
    }
    if (!next) break;
    list.end = next->end;
    list.names.push_back(std::move(*next));
  }
  return list;
}

std::optional<AuthorList> read_authors(std::u32string_view t) {
  std::optional<ListedAuthors> list = read_author_list(t, 0, NameShapes::Dotted);
  if (!list) return std::nullopt;
  AuthorList out;
  out.names = list->names.size();
  // The end of the last name, "et al." left out.
  out.end = list->names.back().end;
  out.order = list->names.front().shape == NameShape::SurnameFirst ? NameOrder::SurnameFirst
                                                                   : NameOrder::InitialsFirst;
  return out;
}

}  // namespace scrivane::refs
