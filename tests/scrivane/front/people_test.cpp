/*
 * Checks the single-line parsers behind front-matter extraction. author_names splits an author
 * line into names with their marks, and affiliations_of splits an affiliation line at each mark.
 * find_emails and find_orcids pull identifiers out of free text. names_of and affiliations_text
 * flatten the results into strings: marks in brackets, entries joined by " | ". That way each case
 * is one string comparison, and an empty string means the line was rejected.
 */
#include "scrivane/front/people.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace scrivane::front {
namespace {

// Formats each author as its name followed by each mark in brackets, joined by " | ".
std::string names_of(const std::vector<NamedAuthor>& authors) {
  std::string out;
  for (const NamedAuthor& a : authors) {
    if (!out.empty()) out += " | ";
    out += a.name;
    for (const std::string& m : a.marks) out += " [" + m + "]";
  }
  return out;
}

// author_names must accept names with marks and reject lines that only look like names, such as
// affiliations, labels, titles of address, subjects and e-mail lines.
TEST(People, AuthorLinesGiveNamesWithTheirMarks) {
  struct Case {
    std::string line;
    std::string want;
    const char* why;
  };
  // Formula marks are split at commas, and \ast becomes "∗". In the third case, the formula after
  // "Tokuoka², " adds marks 3 and ‡ to Tokuoka rather than opening a new name.
  const Case kCases[] = {
      {"Marc Harper¹, Vincent Knight²*, Martin Jones³‡",
       "Marc Harper [1] | Vincent Knight [2] [*] | Martin Jones [3] [‡]",
       "superscript digits and symbols"},
      {"Alexandre Abraham $1,2,\\ast$ , Philippe Gervais $1,2$ and Gaël Varoquaux $1,2$",
       "Alexandre Abraham [1] [2] [∗] | Philippe Gervais [1] [2] | Gaël Varoquaux [1] [2]",
       "marks written as formulas, and an 'and'"},
      {"Kiichi Tokuoka², $3^{\\ddagger}$ , and Weifeng Wu⁴",
       "Kiichi Tokuoka [2] [3] [‡] | Weifeng Wu [4]",
       "marks after a comma belong to the name before"},
      {"Bart van Merriënboer and Florence d’Alché-Buc",
       "Bart van Merriënboer | Florence d’Alché-Buc", "particles and apostrophes"},
      {"R.S. Weigel, A.Y. Shih, J.-P. Serre", "R.S. Weigel | A.Y. Shih | J.-P. Serre", "initials"},
      {"The ATLAS Collaboration, Ada Berg", "The ATLAS Collaboration | Ada Berg",
       "a collaboration signs"},
      {"Michael R. Shirts · Christoph Klein", "Michael R. Shirts | Christoph Klein",
       "a middle dot"},
      {"Department of Physics, University of Utah", "", "an affiliation is no author line"},
      {"Research Topic", "", "words that never name a person"},
      {"Advisors: Prof. Dr. Angelika Steger", "", "a label"},
      {"Prof. Daniel Kressner & Haoze He", "", "a supervisor's title"},
      {"High-Performance Computing", "", "a subject"},
      {"ada@lake.se", "", "an e-mail line"},
  };
  for (const Case& c : kCases) EXPECT_EQ(names_of(author_names(c.line)), c.want) << c.why;
}

// Prints the mark in brackets only when one was found, so an unmarked affiliation shows as bare
// text.
std::string affiliations_text(const std::string& line) {
  std::string out;
  for (const MarkedText& a : affiliations_of(line)) {
    if (!out.empty()) out += " | ";
    out += (a.mark ? "[" + *a.mark + "] " : std::string()) + a.text;
  }
  return out;
}

TEST(People, AffiliationLinesSplitAtTheNextMark) {
  struct Case {
    std::string line;
    std::string want;
    const char* why;
  };
  // Several marks in one formula stay a single mark string, "1,3". A sentence or a list of names
  // yields no affiliation at all.
  const Case kCases[] = {
      {"1 Google Inc., Mountain View, CA, USA 2 Cardiff University, Cardiff, UK",
       "[1] Google Inc., Mountain View, CA, USA | [2] Cardiff University, Cardiff, UK",
       "numbered in sequence"},
      {"c Dept. of Biochemistry; d Center for RNA Biology; e Medical Center, Rochester",
       "[c] Dept. of Biochemistry | [d] Center for RNA Biology | [e] Medical Center, Rochester",
       "letters"},
      {"$1,3$ California Institute of Technology", "[1,3] California Institute of Technology",
       "several marks"},
      {"∗ Software Behaviour Analysis (SBA) Research Lab",
       "[∗] Software Behaviour Analysis (SBA) Research Lab", "a symbol"},
      {"Department of Physics, University of California, Davis",
       "Department of Physics, University of California, Davis", "no mark"},
      {"2 Zellic", "[2] Zellic", "a marked name, even of one word"},
      {"These authors contributed equally to this work.", "", "a note"},
      {"Kevin Ellis and Daniel Ritchie", "", "names"},
  };
  for (const Case& c : kCases) EXPECT_EQ(affiliations_text(c.line), c.want) << c.why;
}

TEST(People, EmailsAndOrcids) {
  // A braced group of users shares the domain after "@", even across a broken formula ("$\} @$").
  // Users joined by commas before one "@" each get that domain. Spaces around "@" are tolerated,
  // and a trailing period is dropped.
  EXPECT_EQ(find_emails("Email: {hseom, pstjust, renato $\\} @$ acis.ufl.edu"),
            (std::vector<std::string>{"hseom@acis.ufl.edu", "pstjust@acis.ufl.edu",
                                      "renato@acis.ufl.edu"}));
  EXPECT_EQ(find_emails("Singapore, davidhu,HXWang,lingsan@ntu.edu.sg; x @ y.org."),
            (std::vector<std::string>{"davidhu@ntu.edu.sg", "HXWang@ntu.edu.sg",
                                      "lingsan@ntu.edu.sg", "x@y.org"}));
  // An address without a domain, or an "@" without a user, yields nothing.
  EXPECT_EQ(find_emails("not@an address, @twitter"), (std::vector<std::string>{}));
  // An ORCID is four groups of four, with X allowed as the last character. A digit glued before
  // the bracket does not stop a match, but the last token has groups of five, so it is rejected.
  EXPECT_EQ(
      find_orcids("Lhote1[0000-0003-3303-5368], Lopez [0000-0002-4205-327X] 10000-0003-3303-53688"),
      (std::vector<std::string>{"0000-0003-3303-5368", "0000-0002-4205-327X"}));
}

}  // namespace
}  // namespace scrivane::front
