/*
 * Tests parse, which reads one reference entry into a Reference. The fields are authors as surname
 * and initials, title, year, venue, volume, pages, arXiv identifier, URL and leading label. Each
 * case gives an entry in a different citation style and what each field must hold, with nullopt
 * where the entry has no such field. The last test also passes a flag saying whether entries were
 * cut at bare numbers.
 */
#include "scrivane/refs/parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace scrivane::refs {
namespace {

TEST(Parse, FieldsOfEachStyle) {
  struct Case {
    const char* entry;
    // Each AuthorName is compared as surname then initials. A group author has empty initials.
    std::vector<AuthorName> names;
    std::optional<std::string> title;
    std::optional<uint16_t> year;
    std::optional<std::string> venue;
    std::optional<std::string> volume;
    std::optional<std::string> pages;
    const char* why;
  };
  // In the first case the year 1997 sits between volume 11 and pages 341–359, yet volume and pages
  // are still read. In the Vancouver case, 2020;21(6):335–346 gives year 2020, volume 21 and pages
  // 335–346, with issue 6 kept out of the volume.
  const Case kCases[] = {
      {"[3] R. Storn, K. Price, Differential evolution, Journal of global optimization 11 (4) "
       "(1997) 341\u2013359.",
       {{"Storn", "R."}, {"Price", "K."}},
       "Differential evolution",
       1997,
       "Journal of global optimization",
       "11",
       "341\u2013359",
       "initials first, the title up to a comma, elsarticle's year between volume and pages"},
      {"Iacono, M. J., J. S. Delamere, and W. D. Collins, 2008: Radiative forcing by gases. J. "
       "Geophys. Res., 113, D13103.",
       {{"Iacono", "M. J."}, {"Delamere", "J. S."}, {"Collins", "W. D."}},
       "Radiative forcing by gases",
       2008,
       "J. Geophys. Res",
       "113",
       "D13103",
       "the first name surname first, the year and a colon after the names"},
      {"Alonso D., Sanchez J., Slosar A., 2019, MNRAS, 484, 4127",
       {{"Alonso", "D."}, {"Sanchez", "J."}, {"Slosar", "A."}},
       std::nullopt,
       2019,
       "MNRAS",
       "484",
       "4127",
       "astronomy: initials after the surname, no title before the journal"},
      {"Lillicrap TP, Santoro A, Hinton G. Backpropagation and the brain. Nat Rev Neurosci. "
       "2020;21(6):335\u2013346.",
       {{"Lillicrap", "T. P."}, {"Santoro", "A."}, {"Hinton", "G."}},
       "Backpropagation and the brain",
       2020,
       "Nat Rev Neurosci",
       "21",
       "335\u2013346",
       "Vancouver: initials without full stops, the year before the volume"},
      {"Kabir Ahuja, Noah A. Smith, and Yulia Tsvetkov. 2024. Learning syntax. In Proc. of "
       "ACL, pages 10\u201320.",
       {{"Ahuja", "K."}, {"Smith", "N. A."}, {"Tsvetkov", "Y."}},
       "Learning syntax",
       2024,
       "Proc. of ACL",
       std::nullopt,
       "10\u201320",
       "given names first, the year after them"},
      {"Planck Collaboration XI, 2016, A&A, 594, A11",
       {{"Planck Collaboration XI", ""}},
       std::nullopt,
       2016,
       "A&A",
       "594",
       "A11",
       "a collaboration as the author"},
      {"Hinshaw, G. et al. 2012, arXiv:1212.5226",
       {{"Hinshaw", "G."}},
       std::nullopt,
       2012,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       "et al. ends the names; an identifier is no venue"},
  };
  for (const Case& c : kCases) {
    Reference got = parse(c.entry);
    EXPECT_EQ(got.names, c.names) << c.why;
    // The test requires authors to hold one item for each parsed name.
    EXPECT_EQ(got.authors.size(), got.names.size()) << c.why;
    EXPECT_EQ(got.title, c.title) << c.why;
    EXPECT_EQ(got.year, c.year) << c.why;
    EXPECT_EQ(got.venue, c.venue) << c.why;
    EXPECT_EQ(got.volume, c.volume) << c.why;
    EXPECT_EQ(got.pages, c.pages) << c.why;
  }
}

TEST(Parse, YearsAndIdentifiers) {
  struct Case {
    const char* entry;
    std::optional<uint16_t> year;
    std::optional<std::string> arxiv;
    std::optional<std::string> url;
    const char* why;
  };
  // The year of the work must win over other four-digit numbers: one in the title, the date of a
  // visit, or the digits of an arXiv identifier. With no year printed, 2008 is still expected from
  // the DOI.
  const Case kCases[] = {
      {"Rogers, R. F., 2017: The records of Hurricane Patricia (2015). Bull. Amer. Meteor.", 2017,
       std::nullopt, std::nullopt, "the year after the names, not one in the title"},
      {"G. Lockwood. What is so bad about POSIX I/O? The Next Platform, 2017. Accessed Aug 24, "
       "2019.",
       2017, std::nullopt, std::nullopt, "the date of a visit is no year of the work"},
      {"B. Chan. Vispedia. 14(6):1213\u20131220. doi: 10.1109/TVCG.2008.178", 2008, std::nullopt,
       std::nullopt, "no year printed but in the DOI"},
      {"A. One. Title of it. arXiv preprint 1706.03762v2, 2017.", 2017, "1706.03762v2",
       std::nullopt, "an identifier after the word arXiv; its digits are no year"},
      {"Hubble, E. 1929, PNAS, 15, 168. astro-ph/0203368", 1929, "astro-ph/0203368", std::nullopt,
       "an old identifier standing alone"},
      {"[9] CVE. https://cve.mitre.org/cgi-bin/ cvename.cgi?name=CVE-2019-5519.", std::nullopt,
       std::nullopt, "https://cve.mitre.org/cgi-bin/cvename.cgi?name=CVE-2019-5519",
       "an address broken after a slash, its full stop left out"},
      {"Wang, Z. (\?\?\?\?). Unknown. Journal 3.", std::nullopt, std::nullopt, std::nullopt,
       "a year printed as question marks is none"},
  };
  // The URL case expects the space after the broken slash removed and the closing full stop
  // dropped from the address.
  for (const Case& c : kCases) {
    Reference got = parse(c.entry);
    EXPECT_EQ(got.year, c.year) << c.why;
    EXPECT_EQ(got.arxiv, c.arxiv) << c.why;
    EXPECT_EQ(got.url, c.url) << c.why;
  }
}

TEST(Parse, LabelsOfEveryForm) {
  struct Case {
    const char* entry;
    bool bare;
    std::optional<std::string> label;
    const char* why;
  };
  // A bracketed compact key or author-year key is kept as the label, even past 12 bytes as with
  // Carr and Konishi, 1990. Bracketed prose gives no label.
  const Case kCases[] = {
      {"[DGK+19] D. Dahl. Codes.", false, "DGK+19", "a compact key"},
      {"[Carr and Konishi, 1990] Carr, C. (1990).", false, "Carr and Konishi, 1990",
       "an author-year key longer than 12 bytes"},
      {"[a label that is much too long and no key] Text.", false, std::nullopt,
       "prose in brackets"},
      {"4 Hubert Comon. Tree automata.", true, "4", "a bare number where entries were cut at them"},
      {"561 Kabir Ahuja. Trees.", false, std::nullopt, "a line number standing before an entry"},
  };
  // The second argument decides how a leading number is read. With true, 4 becomes the label. With
  // false, 561 is taken as a line number and no label is set.
  for (const Case& c : kCases) EXPECT_EQ(parse(c.entry, c.bare).label, c.label) << c.why;
}

}  // namespace
}  // namespace scrivane::refs
