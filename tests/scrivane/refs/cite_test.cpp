/*
 * Tests two ways of turning citations in text into Markdown links to #ref- anchors. link_citations
 * looks up bracketed keys, numbers and raised digits in a label set. AuthorYearLinks links a
 * bracketed year after author names to the entry that matches.
 */
#include "scrivane/refs/cite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scrivane::refs {
namespace {

TEST(Cite, GroupsOfKeysRaisedDigitsAndSecondLists) {
  const LabelSet labels = {"1", "2", "3", "Abeles, 1982", "Carr and Konishi, 1990", "BR87a"};
  // Label 2 belongs to a second list. Its anchor is therefore ref-2-2 rather than ref-2, as the
  // raised-digits case expects.
  const LabelIds ids = {{"2", "2-2"}};
  struct Case {
    const char* text;
    const char* want;
    const char* why;
  };
  const Case kCases[] = {
      {"found [Carr and Konishi, 1990; Abeles, 1982].",
       "found [[Carr and Konishi, 1990](#ref-Carr and Konishi, 1990), [Abeles, 1982](#ref-Abeles, "
       "1982)].",
       "author-year keys apart at a semicolon"},
      {"see [BR87a, 1]", "see [[BR87a](#ref-BR87a), [1](#ref-1)]", "a compact key beside a number"},
      {"tions[\u00B9\u2013\u00B3], and", "tions[[1](#ref-1), [2](#ref-2-2), [3](#ref-3)], and",
       "raised digits in brackets; a label of a second list has its own anchor"},
      {"[Abeles], 1982", "[Abeles], 1982", "part of a key is no key"},
  };
  for (const Case& c : kCases) EXPECT_EQ(link_citations(c.text, labels, ids), c.want) << c.why;
}

TEST(Cite, YearInBracketsAfterNames) {
  // Each entry gives an anchor id, the entry's text and its year. A bracketed year is linked only
  // when the names before it fit an entry with that year, so Smith [2004] stays plain.
  AuthorYearLinks links({{"1", "Glasserman, P. 2004. Monte Carlo methods.", 2004},
                         {"2", "Beckers, M. and Haegemans, A. 1992. Cubature.", 1992}});
  EXPECT_EQ(links.link("finance Glasserman [2004], as Beckers and Haegemans [1992] show."),
            "finance Glasserman [[2004](#ref-1)], as Beckers and Haegemans [[1992](#ref-2)] show.");
  EXPECT_EQ(links.link("in Smith [2004]"), "in Smith [2004]") << "no entry of that name";
}

}  // namespace
}  // namespace scrivane::refs
