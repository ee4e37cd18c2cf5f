#include "scrivane/front_lines.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "scrivane/text/unicode.h"

namespace scrivane {

namespace {

// Words that name an institution or a part of one, in the languages papers' affiliations are
// mostly written in; a word of the text matches when it starts with one (lower case).
constexpr std::string_view kInstitutionStems[] = {
    "universit",   "univ.",       "institut",    "istitut",     "department", "dept.",
    "departament", "département", "laborator",   "laboratoire", "labs",       "college",
    "school",      "faculty",     "facult",      "centre",      "center",     "centro",
    "observator",  "hospital",    "academy",     "académie",    "akademie",   "accademia",
    "foundation",  "ministry",    "agency",      "division",    "polytechn",  "politecnico",
    "école",       "ecole",       "escuela",     "hochschule",  "researcher", "inc.",
    "ltd",         "gmbh",        "corporation", "company",     "consortium", "council",
};

// A word that is itself a laboratory's short name ("Lab", "Lab.").
bool is_lab(std::string_view lower) {
  return lower == "lab" || lower == "lab." || lower == "lab,";
}

bool names_institution(std::string_view text) {
  std::string lower = to_lower(text);
  for (std::string_view word : split_white_space(lower)) {
    // Opening punctuation and marks stay in front of the word ("(University", "¹University").
    size_t start = 0;
    while (start < word.size()) {
      size_t at = start;
      char32_t c = next_scalar(word, at);
      if (is_alphabetic(c)) break;
      start = at;
    }
    word.remove_prefix(start);
    if (is_lab(word)) return true;
    // Each part of a compound counts ("Max-Planck-Institut").
    while (!word.empty()) {
      size_t hyphen = std::min(word.find('-'), word.size());
      std::string_view part = word.substr(0, hyphen);
      if (std::ranges::any_of(kInstitutionStems,
                              [&](std::string_view stem) { return part.starts_with(stem); }))
        return true;
      word.remove_prefix(std::min(hyphen + 1, word.size()));
    }
  }
  return false;
}

bool is_mark_sign(char32_t c) {
  bool sign = std::u32string_view(U"*\u2217\u2020\u2021\u00A7\u00B6\u2016#").contains(c);
  bool raised = c == U'\u00B9' || c == U'\u00B2' || c == U'\u00B3' || (c >= 0x2070 && c <= 0x2079);
  return sign || raised;
}

// The text opens with the mark that ties an affiliation to its authors: a number of one or two
// digits ("1", "2)"), one lower-case letter ("a"), or a reference sign or raised digits, which
// may touch the name ("*", "\u00B2Max-Planck-Institut").
bool opens_with_mark(std::string_view text) {
  text = trim_white_space(text);
  std::optional<char32_t> first = first_scalar(text);
  if (!first) return false;
  if (is_mark_sign(*first)) return true;
  std::vector<std::string_view> tokens = split_white_space(text);
  std::string_view mark = tokens.front();
  while (!mark.empty() && (mark.back() == ')' || mark.back() == ',')) mark.remove_suffix(1);
  if (mark.empty() || tokens.size() < 2) return false;
  if (mark.size() <= 2 && std::ranges::all_of(mark, [](char c) { return c >= '0' && c <= '9'; }))
    return true;
  return mark.size() == 1 && mark[0] >= 'a' && mark[0] <= 'z';
}

// The length of the label among `labels` (lower case, ASCII) that opens the text after its
// leading white space, as a word of its own ("Keywords:", "Email "); 0 when none does.
size_t label_length(std::string_view text, std::initializer_list<std::string_view> labels) {
  constexpr size_t kLongestLabel = 24;
  std::string lower = to_lower(text.substr(0, kLongestLabel));
  for (std::string_view label : labels) {
    if (!std::string_view(lower).starts_with(label)) continue;
    std::optional<char32_t> next = first_scalar(text.substr(label.size()));
    if (!next || !is_alphabetic(*next)) return label.size();
  }
  return 0;
}

// A word holding an e-mail address: letters before an "@" and a dot after it.
bool is_address(std::string_view word) {
  size_t at = word.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view host = word.substr(at + 1);
  size_t dot = host.find('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < host.size();
}

}  // namespace

bool is_affiliation(std::string_view text) {
  text = trim_white_space(text);
  // An address behind an author's mark, whatever it names: its parts parted by commas, closed
  // by a full stop or a postal code ("4 Golden Honu Services, Honolulu, Hawaii, USA.").
  size_t last_comma = text.rfind(',');
  bool postal =
      last_comma != std::string_view::npos &&
      std::ranges::any_of(text.substr(last_comma), [](char c) { return c >= '0' && c <= '9'; });
  if (opens_with_mark(text) && std::ranges::count(text, ',') >= 2 &&
      (text.ends_with('.') || postal))
    return true;
  if (!names_institution(text)) return false;
  // A section may name an institution ("University admissions"); an affiliation also carries
  // its author's mark or names its parts apart with commas.
  return opens_with_mark(text) || text.contains(',');
}

bool is_email_line(std::string_view text) {
  // The label stands before its address or name with a colon or a dash ("Email: …"), not as a
  // word of a sentence ("Emails are …").
  std::string_view trimmed = trim_white_space(text);
  size_t label = label_length(
      trimmed, {"e-mail", "email", "e-mails", "emails", "corresponding author", "correspondence"});
  if (label > 0) {
    std::optional<char32_t> next = first_scalar(trim_white_space(trimmed.substr(label)));
    if (!next || !(is_alphabetic(*next) || (*next >= '0' && *next <= '9'))) return true;
  }
  std::vector<std::string_view> words = split_white_space(text);
  return std::ranges::any_of(words, is_address);
}

bool is_keywords_line(std::string_view text) {
  text = trim_white_space(text);
  size_t label = label_length(text, {"keywords", "key words", "key-words", "index terms"});
  if (label == 0) return false;
  // The label alone may head the list set under it; with the list after it, the line is the
  // keywords themselves.
  std::string_view rest = text.substr(label);
  for (size_t pos = 0; pos < rest.size();)
    if (is_alphabetic(next_scalar(rest, pos))) return true;
  return false;
}

bool is_front_matter_line(std::string_view text) {
  return is_affiliation(text) || is_email_line(text) || is_keywords_line(text);
}

}  // namespace scrivane
