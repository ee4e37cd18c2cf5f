// Run-in headings: the lead of a paragraph's first line that names it, built from glyph runs.
#include "scrivane/runin.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "scrivane/ir.h"
#include "scrivane/text/lines.h"
#include "support/page_builder.h"

namespace scrivane {
namespace {

using testing_support::PageBuilder;

// Every face sets kFlagSerif, so the pieces of a case differ in face only by the bold or italic
// bit.
constexpr uint16_t kRoman = kFlagSerif;
constexpr uint16_t kBold = kFlagSerif | kFlagBold;
constexpr uint16_t kItalic = kFlagSerif | kFlagItalic;

// A piece of one line: its text in one face, `skip` points after the piece before it (a space
// glyph ends a piece that a space follows).
struct Piece {
  std::string_view text;
  uint16_t flags = kRoman;
  // 0 starts the piece where the one before it ended; the cases use 11 for the gap their notes
  // call a quad and 6.5 for half a quad.
  float skip = 0;
};

// The one line the pieces make, laid out from x = 72 at size 10.
Line line_of(const std::vector<Piece>& pieces, PageBuilder& b) {
  // x takes what b.text returns, and that becomes the start of the next piece before its skip is
  // added.
  float x = 72;
  for (const Piece& p : pieces)
    x = b.text({.text = p.text, .x = x + p.skip, .baseline = 100, .flags = p.flags});
  std::vector<Line> lines = build_lines(b.page());
  // All pieces share baseline 100, so they must form one line; on failure an empty Line is
  // returned instead of reading front() of an empty vector.
  EXPECT_EQ(lines.size(), 1u);
  return lines.empty() ? Line{} : lines.front();
}

// Each case lays its pieces on one line and checks run_in_heading's word count and numbering.
TEST(RunIn, TheLeadThatNamesAParagraph) {
  struct Case {
    std::vector<Piece> pieces;
    // Passed to run_in_heading: the numbered "2.1." case is expected to be a heading even at
    // false, while "Incrementalization." gives 1 word at true and 0 at false.
    bool opens_paragraph;
    // Words of the heading, its number included: "2.1. Functional equations." is 3 and "1)
    // Initialization:" is 2; 0 means no heading.
    size_t words;
    bool numbered;
    const char* why;
  };
  const Case kCases[] = {
      {{{"2.1. ", kBold}, {"Functional equations. ", kBold}, {"For each step the walk goes on"}},
       false,
       3,
       true,
       "a numbered subsection closed by a full stop, wherever its line stands"},
      {{{"Generative models", kBold}, {"Graphs are a useful model", kRoman, 11}},
       true,
       2,
       false,
       "a paragraph's bold name parted from its text by a quad"},
      {{{"Incrementalization. ", kItalic}, {"The key optimization is this"}},
       true,
       1,
       false,
       "an italic name closed by a full stop"},
      {{{"Contributions", kItalic}, {"We focus on the languages here", kRoman, 6.5f}},
       true,
       1,
       false,
       "an italic name half a quad before a new sentence"},
      {{{"1) Initialization: ", kItalic}, {"The network starts empty"}},
       true,
       2,
       false,
       "an item's number and an italic name closed by a colon"},
      {{{"3.2.1 ", kItalic}, {"Detrending", kItalic}, {"Detrending is a step", kRoman, 11}},
       true,
       2,
       true,
       "a numbered italic name parted by a quad"},
      {{{"Incrementalization. ", kItalic}, {"The key optimization is this"}},
       false,
       0,
       false,
       "an italic phrase inside a paragraph is no heading"},
      {{{"1. ", kBold}, {"Bold lead. ", kBold}, {"The first item of the list"}},
       true,
       0,
       false,
       "a one-part number of digits opens a list's item"},
      {{{"1) ", kBold}, {"Bold lead: ", kBold}, {"The first item of the list"}},
       true,
       0,
       false,
       "so does an item's number before a bold lead"},
      {{{"Theorem 1. ", kBold}, {"Every walk of the kind ends"}},
       true,
       0,
       false,
       "a theorem's label"},
      {{{"Definition 3 (Norm). ", kBold}, {"A norm on the space is"}},
       true,
       0,
       false,
       "a definition's label with its name"},
      {{{"Proof. ", kItalic}, {"Every walk of the kind ends"}}, true, 0, false, "a proof's label"},
      {{{"Figure A2. ", kBold}, {"The spectrum of the mocks"}},
       true,
       0,
       false,
       "a caption's label"},
      {{{"Input: ", kBold}, {"a matrix and a vector"}},
       true,
       0,
       false,
       "a label closed by a colon"},
      {{{"Smith, J. ", kBold}, {"2019. The title of a paper"}},
       true,
       0,
       false,
       "an author's name closed by an initial"},
      {{{"State 1. ", kBold}, {"The page is protected again"}},
       true,
       0,
       false,
       "a name and its number label a numbered thing"},
      {{{"Generative models ", kBold}, {"graphs are a useful model"}},
       true,
       0,
       false,
       "bold words running into the sentence at a plain space"},
      {{{"3.2.2 ", kBold},
        {"Fitting the exponent ", kBold},
        {"t ", kItalic},
        {"for the node weights", kBold}},
       true,
       0,
       false,
       "a numbered heading with a symbol in its bold name takes its whole line"},
      {{{"Plain text opens the paragraph here"}}, true, 0, false, "no name in a style of its own"},
  };
  for (const Case& c : kCases) {
    // A new builder per case keeps each page to that case's pieces alone.
    PageBuilder b;
    Line line = line_of(c.pieces, b);
    RunIn got = run_in_heading(line, c.opens_paragraph);
    EXPECT_EQ(got.words, c.words) << c.why;
    // numbered is only compared when a heading is found, so the cases with 0 words set it false
    // without meaning.
    if (got.words > 0) EXPECT_EQ(got.numbered, c.numbered) << c.why;
  }
}

}  // namespace
}  // namespace scrivane
