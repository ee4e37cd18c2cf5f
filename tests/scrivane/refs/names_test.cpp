#include "scrivane/refs/names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace scrivane::refs {
namespace {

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
    size_t end;
    NameOrder order;
    const char* why;
  };
  using enum NameOrder;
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
    ASSERT_EQ(got.has_value(), c.names.has_value()) << c.why;
    if (!got) continue;
    EXPECT_EQ(got->names, *c.names) << c.why;
    EXPECT_EQ(got->end, c.end) << c.why;
    EXPECT_EQ(got->order, c.order) << c.why;
  }
}

TEST(Names, Particles) {
  EXPECT_TRUE(is_particle(U"van"));
  EXPECT_TRUE(is_particle(U"De"));
  EXPECT_FALSE(is_particle(U"Smith"));
  EXPECT_EQ(surname_end(U"van der Berg, A.", 0), 12u);
  EXPECT_EQ(surname_end(U"A. Smith", 0), std::nullopt);
}

}  // namespace
}  // namespace scrivane::refs
