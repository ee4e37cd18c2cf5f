/*
 * Tests shaped_title, which finds a title from the layout of a whole entry, and acceptable_title,
 * which judges whether a piece of text can stand as a title. shaped_title reports known when it
 * recognised the entry's shape, and title as the text it found. Known with no title means the
 * shape says there is none, as when a year and a comma follow the names.
 */
#include "scrivane/refs/title.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace scrivane::refs {
namespace {

TEST(Title, ReadFromTheShapeOfTheEntry) {
  struct Case {
    const char* raw;
    // False when no shape fits, as for the empty entry or one where the only text after the names
    // is a journal.
    bool known;
    std::optional<std::string> title;
    const char* why;
  };
  // The title ends at a lone year, an identifier or a lower-case publication word such as in. A
  // comma before a lower-case word, or a span of years, stays inside it. Quotation marks around a
  // title are dropped, together with a comma inside them.
  const Case kCases[] = {
      {"T. Varga and G. Orban, \u201cSoil moisture sensing for drip irrigation,\u201d Computers in "
       "Viticulture, vol. 7, 2019.",
       true, "Soil moisture sensing for drip irrigation", "a quoted title, comma inside"},
      {"A. Bertrand, \"Secondary microseisms and swell.\" Seismic Noise Letters, 2015.", true,
       "Secondary microseisms and swell", "straight quotation marks"},
      {"M. Ricci and G. Bellini, Accumulation of active particles at walls, Phys. Rev. E 94, "
       "042611 (2016).",
       true, "Accumulation of active particles at walls", "initials first, title up to a comma"},
      {"A. Virtanen, Expansion, mixing and spectral gaps, Lecture Notes in Mathematics, vol. 7.",
       true, "Expansion, mixing and spectral gaps", "a comma before a lower-case word runs on"},
      {"E. Szab\u00f3, Place names in Viennese printing houses, 1820\u20131900, Acta Onom. 12 "
       "(2020).",
       true, "Place names in Viennese printing houses, 1820\u20131900",
       "a span of years in the title"},
      {"E. Lindqvist, Parking functions for periodic car lengths, 2019, arXiv:1906.02215.", true,
       "Parking functions for periodic car lengths", "a lone year after the title ends it"},
      {"R. Fujita and K. Mori, Motility-induced phase separation, arXiv:2103.11874 (2021).", true,
       "Motility-induced phase separation", "an identifier after the title ends it"},
      {"K. Nordh, Ballot sequences, in Proceedings of Combinatorics, 1998.", true,
       "Ballot sequences", "a publication part in lower case ends it"},
      {"S. van den Berg and A. Kowal, Swimmers near boundaries: a kinetic theory, J. Stat. Mech.",
       true, "Swimmers near boundaries: a kinetic theory", "a particle in the surname"},
      {"M. T. L. Bizley, Derivation of a new formula, J. Inst. Actuar. 12 (1954).", true,
       "Derivation of a new formula", "several initials"},
      {"Halvorsen, G., Nair, P.: Commissioning costs of interlockings. Journal of Rail 12 (2019)",
       true, "Commissioning costs of interlockings", "surname first, a colon before the title"},
      {"Adebayo, O. & Lindner, F. Evolutionary origins of elaiosomes. Plant Evol. Rev. 12 (2015).",
       true, "Evolutionary origins of elaiosomes", "the title right after the last initial"},
      {"Hoffmann, R., Kr\u00b4al, J. & Tanaka, Y. Land use shapes ant communities? Insect Q. 31.",
       true, "Land use shapes ant communities?", "a spacing accent in a surname; a question"},
      {"Brennan, M., & Pavlova, A. A. 1998, A&A, 331, 702", true, std::nullopt,
       "a year and a comma after the names: no title"},
      {"R. Quintero. Log-structured replication. In Proceedings, 2018.", true,
       "Log-structured replication", "a full stop after initials-first names"},
      {"Carla V\u00e1squez and Ming Zhou. 2019. Workload-aware layouts.", true,
       "Workload-aware layouts", "full given names and the year after them"},
      {"Smith, J. (2019). A study of things.", true, "A study of things", "a year in parentheses"},
      {"Iacono, M. J., and W. D. Collins, 2008: Radiative forcing by gases. J. Geophys. Res.", true,
       "Radiative forcing by gases", "a year and a colon after the names"},
      {"Axelrod RM. The evolution of cooperation. Basic books; 2006.", true,
       "The evolution of cooperation", "initials after the surname without full stops"},
      {"Eskridge, P. B. et al. The frequency of barred spiral galaxies. AJ 119, 536 (2000).", true,
       "The frequency of barred spiral galaxies", "et al. ends the names"},
      {"M. Ricci, Phys. Rev. E 94, 042611 (2016).", false, std::nullopt,
       "a journal after the comma is no acceptable title"},
      {"", false, std::nullopt, "empty"},
  };
  // A title's closing question mark is kept, as in the Hoffmann case, while a closing full stop is
  // not, as A study of things shows.
  for (const Case& c : kCases) {
    ShapedTitle got = shaped_title(c.raw);
    EXPECT_EQ(got.known, c.known) << c.why;
    EXPECT_EQ(got.title, c.title) << c.why;
  }
}

// Rejected: a single short word, volume and page numbers, a journal name with volume and page
// range, and a bare page range. Words followed by a span of years are accepted.
TEST(Title, AcceptableTitles) {
  EXPECT_TRUE(acceptable_title("Deep things"));
  EXPECT_FALSE(acceptable_title("Short"));
  EXPECT_FALSE(acceptable_title("12, 45-71 (2015)"));
  EXPECT_TRUE(acceptable_title("The decline of river gauging networks, 1980\u20132015"));
  EXPECT_FALSE(acceptable_title("Ecological Applications 18, 1810\u20131825"));
  EXPECT_FALSE(acceptable_title("3320\u20133328"));
  // A run of 300 letters fails, so the accepted length has an upper bound at or below 300.
  EXPECT_FALSE(acceptable_title(std::string(300, 'a')));
}

}  // namespace
}  // namespace scrivane::refs
