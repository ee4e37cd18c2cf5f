/*
 * Tests split_entries, which cuts the running text of a reference list into entries and reports
 * the label form that opened them through an out-parameter. Also tests opens_entry and
 * opens_with_names, which tell whether a piece of text can start an entry. Cases cover bare
 * numbers, bracketed numbers with a gap and alphabetic keys. They also cover unlabelled lists,
 * where names and a year, or a dash repeating the names before, open an entry.
 */
#include "scrivane/refs/split.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace scrivane::refs {
namespace {

TEST(Split, EntriesAtLabelsOfEveryForm) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
    // nullopt when names, not labels, open the entries.
    std::optional<LabelForm> form;
    const char* why;
  };
  // In the key case, [Online] stays inside the entry before it. In the bracketed case, [4] is
  // still taken after [2] although [3] is missing.
  const Case kCases[] = {
      {"1 J. Kelly, Qubits (2018). 2 Z. Chen, Thesis (2018). 3 A. Blais, Cavities (2004).",
       {"1 J. Kelly, Qubits (2018).", "2 Z. Chen, Thesis (2018).", "3 A. Blais, Cavities (2004)."},
       LabelForm::Bare,
       "bare numbers after the end of an entry"},
      {"[1] A. One (2001). [2] B. Two (2002). [4] D. Four (2004). [5] E. Five (2005).",
       {"[1] A. One (2001).", "[2] B. Two (2002).", "[4] D. Four (2004).", "[5] E. Five (2005)."},
       LabelForm::Bracketed,
       "a label lost from the text leaves a gap the next one passes"},
      {"[bin17] Binder, 2017. [BRC+] F. Berman. Report. [fig17] Figshare, 2017. [Online] "
       "Available. [gir17] Girder, 2017.",
       {"[bin17] Binder, 2017.", "[BRC+] F. Berman. Report.",
        "[fig17] Figshare, 2017. [Online] Available.", "[gir17] Girder, 2017."},
       LabelForm::Key,
       "keys in alphabetical order, lower-case ones and ones without a year among them"},
      {"Adhikari S., Dalal N., 2014, JCAP, 11, 19 Agertz O., et al., 2021, MNRAS, 503, 5826 "
       "\u2014\u2014. 2022, MNRAS, 1, 2",
       {"Adhikari S., Dalal N., 2014, JCAP, 11, 19", "Agertz O., et al., 2021, MNRAS, 503, 5826",
        "\u2014\u2014. 2022, MNRAS, 1, 2"},
       std::nullopt,
       "names and a year open entries, so does the dash that repeats the names before"},
      {"Alken, P., Aubert, J., . . . Zhou, B. (2021). Field. Earth 73. Boller, R. (2025). Code. "
       "Web. Davis, L. (1974). Frames. Web.",
       {"Alken, P., Aubert, J., . . . Zhou, B. (2021). Field. Earth 73.",
        "Boller, R. (2025). Code. Web.", "Davis, L. (1974). Frames. Web."},
       std::nullopt,
       "an ellipsis among the names opens no entry"},
  };
  for (const Case& c : kCases) {
    // form starts empty for each case, so an expected nullopt holds only if split_entries stored
    // no form.
    std::optional<LabelForm> form;
    EXPECT_EQ(split_entries(c.text, {}, &form), c.want) << c.why;
    EXPECT_EQ(form, c.form) << c.why;
  }
}

TEST(Split, WhatOpensAnEntry) {
  struct Case {
    const char* text;
    bool entry;
    bool names;
    const char* why;
  };
  // A label, or a body's name with a year, opens an entry on its own. A single author's name, as
  // in lists that print no labels, passes only opens_with_names. Journals and the rest of an entry
  // pass neither.
  const Case kCases[] = {
      {"[12] A. Smith, Title.", true, false, "a label"},
      {"Bureau of Meteorology (2013). Climate statistics.", true, false,
       "a body's name and the year in parentheses"},
      {"ADL. 2018. A homegrown threat.", true, false, "a body's name, a full stop and the year"},
      {"J Mar Sci 2015:848923. https://doi.org/x", false, false,
       "a journal and its article number"},
      {"In Proceedings of the 2022 Conference, pages 1\u20139.", false, false,
       "the rest of an entry"},
      {"M. Baskes, Modified embedded-atom potentials, Phys. Rev. B 46 (1992) 2727.", false, true,
       "one name and a comma where the labels are not printed"},
      {"Max M. Weber. The Protestant ethic. Scribner, 1905.", false, true,
       "one name given first and a full stop"},
      {"J. Chem. Phys. 12, 4 (2019).", false, false, "a journal's abbreviation"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(opens_entry(c.text), c.entry) << c.why;
    EXPECT_EQ(opens_with_names(c.text), c.names) << c.why;
  }
}

}  // namespace
}  // namespace scrivane::refs
