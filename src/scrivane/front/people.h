// The people of a paper's title block as text: author names with the marks that tie them to
// affiliations and notes, affiliation lines with their marks, e-mail addresses and ORCID iDs.
// Pure functions over UTF-8 text; the front matter (front/front.h) decides which lines to ask.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivane::front {

// At most this many authors and affiliations are kept: a collaboration paper lists hundreds,
// and the lists bound what one first page can make the linking do.
inline constexpr size_t kMaxPeople = 1000;

// One name of an author line and the marks printed after it ("1", "a", "∗").
struct NamedAuthor {
  std::string name;
  std::vector<std::string> marks;
};

// The text of an author or affiliation line with its formula spans unwrapped into plain marks:
// "$1,2,\ast$" reads "1,2,∗", "$1^{\dagger}$" reads "1†", raised digits ("¹²") read as digits
// behind a mark separator, so that marks can be told from the words around them.
std::string unwrap_marks(std::string_view text);

// Whether `text` reads as one person's name: two to six words, each an initial ("J.", "J.-P."),
// a capitalised word (or one all in capitals), a hyphenated or apostrophed name or a particle
// ("van", "de", "von"); no digits and no word an institution would use.
bool is_person_name(std::string_view text);

// The names of an author line ("A. Berg¹, B. Holm²,³ and C. de Vries∗"), each with its marks,
// split at commas, "and", "&", "·" and ";"; empty when fewer than two in three of the pieces are
// names, or when the line names an institution.
std::vector<NamedAuthor> author_names(std::string_view line);

// Whether the text names an institution, a place of work or an address ("University",
// "Institut", "Laboratory", "Department", "Inc.", a street, a country).
bool names_institution(std::string_view text);

// The same without addresses and countries, and never a venue, a licence or a note about the
// authors: what a note under the title names when it gives an affiliation.
bool names_organisation(std::string_view text);

// One affiliation of an affiliation line, with the mark before it.
struct MarkedText {
  std::optional<std::string> mark;
  std::string text;
};

// The affiliations of a line: "1 Univ A, City 2 Inst B" gives two, split where the next mark of
// the sequence (2 after 1, b after a, † after ∗) stands before a capital; a line without a
// leading mark is one affiliation without a mark, unless it goes on from a line that ended
// with `last_mark`'s affiliation: then the next mark of that sequence splits it too. Empty when
// the line is not an affiliation.
std::vector<MarkedText> affiliations_of(std::string_view line,
                                        const std::optional<std::string>& last_mark = std::nullopt);

// Whether a line is a note about the paper or its authors (a venue, a licence, "corresponding
// author", a citation of the paper) rather than where they work.
bool is_note(std::string_view text);

// The mark that follows `mark` in its sequence: "2" after "1", "b" after "a"; symbols have no
// order.
std::optional<std::string> next_mark(const std::string& mark);

// The e-mail addresses in `text`, in order, lower case, "{a, b}@host" and "a,b@host" groups
// expanded, and spaces a converter left around "@" or "." closed.
std::vector<std::string> find_emails(std::string_view text);

// The ORCID iDs in `text` ("0000-0002-1825-0097"), in order.
std::vector<std::string> find_orcids(std::string_view text);

}  // namespace scrivane::front
