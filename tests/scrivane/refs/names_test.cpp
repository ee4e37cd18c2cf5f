/*
 * Tests the author-name readers on UTF-32 text. read_authors measures how far a leading author
 * list runs and in which name order. read_author_list returns each name's surname span and
 * initials, and whether the list ends in et al. or a count of others. is_particle and surname_end
 * are tested as well. Inputs are written as UTF-8 literals and widened by u32 before each call.
 */
#include "scrivane/refs/names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace scrivane::refs {
namespace {

// Widens UTF-8 to UTF-32 for ASCII and two-byte sequences. The lead byte keeps its low five bits
// and the next byte its low six, so 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9. The input must hold
// no longer sequences.
std::u32string u32(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The cases are ASCII apart from two-byte letters.
    if (c < 0x80) {
      out.push_back(c);
      ++i;
    } else {
      out.push_back(static_cast<char32_t>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F)));
      i += 2;
    }
  }
  return out;
}

TEST(Names, AuthorListsOfBothShapes) {
  struct Case {
    const char* text;
    std::optional<size_t> names;
    // Offset just past the list. When initials come first it falls after the last surname; when
    // surnames come first it falls after the last initial's full stop.
    size_t end;
    NameOrder order;
    const char* why;
  };
  using enum NameOrder;
  // For example, M. T. L. Bizley is 15 characters long, so the list ends at 15, where the comma
  // sits. Brennan, M., & Pavlova, A. A. ends at 29, just after the last full stop. Cases expecting
  // nullopt never have their end or order read.
  const Case kCases[] = {
      {"M. T. L. Bizley, Derivation", 1, 15, InitialsFirst, "several initials"},
      {"T. Varga and G. Orban, x", 2, 21, InitialsFirst, "joined by and"},
      {"R. Fujita, K. Mori, and S. Aoki, Motility", 3, 31, InitialsFirst, "a serial comma"},
      {"J.-P. Serre, Cours", 1, 11, InitialsFirst, "hyphenated initials"},
      {"S. van den Berg and A. Kowal, x", 2, 28, InitialsFirst, "particles"},
      {"Brennan, M., & Pavlova, A. A. 1998", 2, 29, SurnameFirst, "an ampersand after a comma"},
      {"Adebayo, O. & Lindner, F. Evolutionary", 2, 25, SurnameFirst, "an ampersand"},
      {"De Smedt, K., Verbeke, A. (2017)", 2, 25, SurnameFirst, "a capitalised particle"},
      {"Osei-Bonsu, K. (2015)", 1, 14, SurnameFirst, "a hyphenated surname"},
      {"Th. Mann, Buddenbrooks", 1, 8, InitialsFirst, "an initial of two letters"},
      {"Carla Vasquez and Ming Zhou.", std::nullopt, 0, InitialsFirst, "full given names"},
      {"Smith J, Jones K.", std::nullopt, 0, InitialsFirst, "initials without full stops"},
      {"The analysis of things", std::nullopt, 0, InitialsFirst, "a title"},
  };
  for (const Case& c : kCases) {
    std::optional<AuthorList> got = read_authors(u32(c.text));
    // ASSERT ends the test on a mismatch, so *c.names is never read for a case that expects no
    // list.
    ASSERT_EQ(got.has_value(), c.names.has_value()) << c.why;
    if (!got) continue;
    EXPECT_EQ(got->names, *c.names) << c.why;
    EXPECT_EQ(got->end, c.end) << c.why;
    EXPECT_EQ(got->order, c.order) << c.why;
  }
}

TEST(Names, ListsOfEveryShapeWithSurnamesAndInitials) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::u32string, std::u32string>> names;  // surname, initials
    bool et_al;
    const char* why;
  };
  const Case kCases[] = {
      {"Smith, J. A., van der Berg, K., and Le, T. (2019).",
       {{U"Smith", U"J. A."}, {U"van der Berg", U"K."}, {U"Le", U"T."}},
       false,
       "surname first; particles; a particle that is the surname"},
      {"J.-P. Serre, S. van den Berg and V. Le, Cours.",
       {{U"Serre", U"J.-P."}, {U"van den Berg", U"S."}, {U"Le", U"V."}},
       false,
       "initials first"},
      {"Axelrod RM, de Oliveira Fernandes V, Du H. The evolution.",
       {{U"Axelrod", U"R. M."}, {U"de Oliveira Fernandes", U"V."}, {U"Du", U"H."}},
       false,
       "initials after the surname without full stops"},
      {"Peng Y.-j., Gott III J. R., et al., 2010",
       {{U"Peng", U"Y.-j."}, {U"Gott III", U"J. R."}},
       true,
       "a lower-case hyphenated initial; a suffix; et al."},
      {"Marten van Schijndel, Jared D Kaplan, and 12 others. 2019.",
       {{U"van Schijndel", U"M."}, {U"Kaplan", U"J. D."}},
       true,
       "given names first; and 12 others"},
      {"Cothren, Jackson, Brent L. Smith, and Kelly R. Damphousse. 2008.",
       {{U"Cothren", U"J."}, {U"Smith", U"B. L."}, {U"Damphousse", U"K. R."}},
       false,
       "a first name in full, the others given first"},
      {"Garnett, R., Bayesian Optimization, Cambridge, 2023.",
       {{U"Garnett", U"R."}},
       false,
       "capitalised words after initials and a comma are a title"},
      {"The LIGO Scientific Collaboration, Abbott, B. P., 2016",
       {{U"The LIGO Scientific Collaboration", U""}, {U"Abbott", U"B. P."}},
       false,
       "a group"},
  };
  for (const Case& c : kCases) {
    std::u32string t = u32(c.text);
    std::optional<ListedAuthors> got = read_author_list(t);
    ASSERT_TRUE(got) << c.why;
    std::vector<std::pair<std::u32string, std::u32string>> names;
    for (const ListedName& n : got->names)
      names.emplace_back(t.substr(n.surname_start, n.surname_end - n.surname_start), n.initials);
    EXPECT_EQ(names, c.names) << c.why;
    EXPECT_EQ(got->et_al, c.et_al) << c.why;
  }
  EXPECT_FALSE(read_author_list(U"In Proceedings of the 2022 Conference")) << "nor a venue";
}

TEST(Names, Particles) {
  EXPECT_TRUE(is_particle(U"van"));
  EXPECT_TRUE(is_particle(U"De"));
  EXPECT_FALSE(is_particle(U"Smith"));
  // Berg ends at offset 12, just before the comma. Text that opens with an initial has no surname
  // at offset 0.
  EXPECT_EQ(surname_end(U"van der Berg, A.", 0), 12u);
  EXPECT_EQ(surname_end(U"A. Smith", 0), std::nullopt);
}

}  // namespace
}  // namespace scrivane::refs
