// Front-matter lines told by what they say: affiliations, e-mail lines, keywords.
#include "scrivane/front_lines.h"

#include <gtest/gtest.h>

#include <string_view>

namespace scrivane {
namespace {

// Each text is run through all three line classifiers, and the case states which, if any, should
// hold. The cases come in contrasting pairs. A leading number with commas is not enough for an
// affiliation ("2 Data, methods, and tools"). A label must stand as its own word ("Emails
// are..."). The bare "Keywords" heading, with nothing after it, is not a keywords line.
TEST(FrontLines, TellsAffiliationsEmailsAndKeywordsFromHeadings) {
  struct Case {
    std::string_view text;
    bool affiliation;
    bool email;
    bool keywords;
    const char* why;
  };
  const Case kCases[] = {
      {"1 University of California, Berkeley", true, false, false, "a marked university"},
      {"1 Johns Hopkins University", true, false, false, "marked, without a comma"},
      {"Department of Physics, Imperial College London", true, false, false, "a comma"},
      {"* Independent Researcher, Chester, UK", true, false, false, "a sign marks it"},
      {"\u00B2Max-Planck-Institut f\u00FCr Astronomie, Heidelberg", true, false, false,
       "a raised mark and a German name"},
      {"4 Golden Honu Services of Oceania, Honolulu, Hawaii, USA.", true, false, false,
       "a marked address"},
      {"2 Data, methods, and tools", false, false, false, "a numbered section with commas"},
      {"University admissions and their data", false, false, false,
       "a section may name an institution"},
      {"1 Introduction", false, false, false, "a numbered section"},
      {"Units, Quantities, and Physical Constants", false, false, false,
       "a section's name with commas"},
      {"E-mail: jane.doe@uni.edu", false, true, false, "an e-mail label and address"},
      {"{alice,bob}@lab.org", false, true, false, "addresses of several authors"},
      {"Corresponding author: J. Doe", false, true, false, "a correspondence label"},
      {"Emails are sent to the server", false, false, false, "a word that starts with a label"},
      {"Keywords: clonality, population genomics", false, false, true, "the keywords"},
      {"Key words \u2014 cosmology", false, false, true, "with a dash"},
      {"Index Terms\u2014Deep learning, vision", false, false, true, "a journal's label"},
      {"Keywords", false, false, false, "the label alone heads the list below it"},
      {"Keyword spotting in speech", false, false, false, "a name starting like the label"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(is_affiliation(c.text), c.affiliation) << c.why;
    EXPECT_EQ(is_email_line(c.text), c.email) << c.why;
    EXPECT_EQ(is_keywords_line(c.text), c.keywords) << c.why;
    // is_front_matter_line is expected to hold exactly when at least one of the three classifiers
    // does.
    EXPECT_EQ(is_front_matter_line(c.text), c.affiliation || c.email || c.keywords) << c.why;
  }
}

}  // namespace
}  // namespace scrivane
