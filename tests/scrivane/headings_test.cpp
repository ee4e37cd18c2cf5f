// Headings: which texts may be headings, the passes over a document's headings, and whole
// pages assembled from glyph runs for the kinds real papers set.
#include "scrivane/headings.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "scrivane/assemble.h"
#include "scrivane/ir.h"
#include "scrivane/text/lines.h"
#include "scrivane/text/vocab.h"
#include "support/page_builder.h"

namespace scrivane {
namespace {

using testing_support::PageBuilder;

// may_be_heading judges a text alone, with no font or position. Names may hold formulas, dotted
// module names or single symbols. Labels of statements, floats and listings, lone formulas,
// affiliations, contact lines and keywords are rejected.
TEST(Headings, TextsThatNameNoSection) {
  // Each case carries a reason, which is streamed into the failure message so a failing case names
  // the rule it broke.
  struct Case {
    std::string_view text;
    bool heading;
    const char* why;
  };
  const Case kCases[] = {
      {"Introduction", true, "a name"},
      {"2.2.2 Squaring in $\\mathbb{F}_2[x]/(x^r + 1)$", true, "a formula in a name"},
      {"gammapy.maps", true, "a module's name in a code face"},
      {"Lambert $W$ Function", true, "a symbol between words"},
      {"Proposition 18", false, "a statement's label"},
      {"Definition 24 (Random Fourier feature operator)", false, "a label and its name"},
      {"Figure A2.", false, "a float's label"},
      {"Result 3", false, "a boxed result's label"},
      {"9 while true do", false, "a listing's numbered line"},
      {"15: end for", false, "a numbered line closed by a colon"},
      {"$Ax = \\lambda x$", false, "a formula alone"},
      {"H x", false, "no word of three letters"},
      {"1 University of California, Berkeley", false, "an affiliation"},
      {"E-mail: jane@uni.edu", false, "an e-mail line"},
      {"Keywords: graphs, random models", false, "the keywords"},
  };
  for (const Case& c : kCases) EXPECT_EQ(may_be_heading(c.text), c.heading) << c.why;
}

// A label word followed by one number, letter or roman numeral passes. A bare label word, trailing
// words, the plural and "Appendix 1234" are all rejected.
TEST(Headings, ChapterLabels) {
  struct Case {
    std::string_view text;
    bool label;
  };
  const Case kCases[] = {
      {"Chapter 3", true},   {"CHAPTER 12", true},     {"Appendix B", true},
      {"Part II", true},     {"Chapter", false},       {"Chapter 3 Methods", false},
      {"Chapters 3", false}, {"Appendix 1234", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(is_chapter_label(c.text), c.label) << c.text;
}

// The box runs from x 72 to 300 and from y0 down by `size`, so size is both the font size and the
// box height. For example, block(kHeading, "Chapter 3", 4, 160, 24) gets the box {72, 160, 300,
// 184}.
Block block(BlockKind kind, std::string text, size_t page, float y0, float size = 10) {
  Block b;
  b.kind = kind;
  b.text = std::move(text);
  b.page = page;
  b.bbox = {72, y0, 300, y0 + size};
  b.size = size;
  return b;
}

const BlockKind kHeading = BlockKind::heading(1);
const BlockKind kParagraph = BlockKind::of(BlockType::Paragraph);

// join_chapter_labels merges a label heading with the heading under it on the same page. The lower
// block is removed, and the label's block takes the joined text.
TEST(Headings, AChaptersLabelJoinsTheNameBelowIt) {
  std::vector<Block> blocks{
      block(kHeading, "Chapter 3", 4, 160, 24),
      block(kHeading, "Improved Methodology for High-throughput Experiments", 4, 220, 24),
      block(kParagraph, "The text of the chapter.", 4, 300),
      block(kHeading, "Chapter 4", 9, 160, 24),
      block(kHeading, "4.1 Introduction", 9, 500, 17),
  };
  // first_lines runs parallel to blocks with one entry per block. The absorbed block's entry must
  // go with it so that the two lists stay aligned: {0, 1, 3, 0, 5} becomes {0, 3, 0, 5}.
  std::vector<size_t> first_lines{0, 1, 3, 0, 5};
  join_chapter_labels(blocks, first_lines, 10);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].text, "Chapter 3 Improved Methodology for High-throughput Experiments");
  EXPECT_EQ(first_lines, (std::vector<size_t>{0, 3, 0, 5}));
  // On page 9 the label sits at 160 and the section at 500, and it stays a heading of its own.
  EXPECT_EQ(blocks[2].text, "Chapter 4") << "a section far below is not the chapter's name";
  EXPECT_EQ(blocks[3].text, "4.1 Introduction");
}

// The heads at y 52 on pages 11 and 12 repeat earlier headings with other numbering punctuation or
// other case, and they become paragraphs. "3.1" and "4.1 Introduction" share a name but not a
// number, so both stay headings.
TEST(Headings, ARunningHeadRepeatingAHeadingIsNone) {
  std::vector<Block> blocks{
      block(kHeading, "Chapter 2 GIRGs - Variants and Generation", 8, 160, 20),
      block(kHeading, "2.2 GIRGs definition and key features", 9, 400, 14),
      block(kHeading, "2. GIRGs - Variants and Generation", 11, 52),
      block(kParagraph, "text", 11, 90),
      block(kHeading, "2.2. GIRGS DEFINITION AND KEY FEATURES", 12, 52),
      block(kHeading, "3.1 Introduction", 20, 60, 14),
      block(kHeading, "4.1 Introduction", 30, 60, 14),
  };
  // 40 page heights of 842 cover every page index used here, the highest being 30.
  demote_repeated_heads(blocks, std::vector<float>(40, 842));
  std::vector<BlockType> got;
  // Only the block types are compared; texts and levels are not checked here.
  for (const Block& b : blocks) got.push_back(b.kind.type);
  EXPECT_EQ(got,
            (std::vector<BlockType>{BlockType::Heading, BlockType::Heading, BlockType::Paragraph,
                                    BlockType::Paragraph, BlockType::Paragraph, BlockType::Heading,
                                    BlockType::Heading}))
      << "the running heads go; a section of the same name and another number stays";
}

// Pages assembled from glyph runs: what build_lines makes of them, assembled as a document
// whose body is set at size 10 with 12 points of leading.
class Page {
 public:
  // One line at `baseline` from the pieces, each `skip` points after the one before.
  struct Piece {
    std::string_view text;
    uint16_t flags = kFlagSerif;
    float skip = 0;
  };
  // Each piece starts at x plus its skip, and builder_.text returns the x where the next piece
  // begins. So pieces follow one another along the baseline, and a large skip pushes a piece
  // toward the right edge.
  Page& line(float baseline, std::vector<Piece> pieces, float x = 72, float size = 10) {
    for (const Piece& p : pieces)
      x = builder_.text(
          {.text = p.text, .x = x + p.skip, .baseline = baseline, .size = size, .flags = p.flags});
    return *this;
  }
  // A paragraph of `count` lines of plain words from `baseline` on, a line every 12 points.
  Page& text(float baseline, size_t count, float x = 72) {
    // text(100, 3) fills baselines 100, 112 and 124 with the same line of words.
    for (size_t i = 0; i < count; ++i)
      line(baseline + 12 * static_cast<float>(i),
           {{"words of the running text that fill the line to its end."}}, x);
    return *this;
  }
  // Lines are rebuilt from the builder on each call, so a Page can keep growing after it has been
  // read.
  std::vector<Line> lines() const { return build_lines(builder_.page()); }

 private:
  PageBuilder builder_;
};

// Every piece carries the serif flag; bold and italic are added on top of it.
constexpr uint16_t kRoman = kFlagSerif;
constexpr uint16_t kBold = kFlagSerif | kFlagBold;
constexpr uint16_t kItalic = kFlagSerif | kFlagItalic;

// "# text" for a heading (with its level after the hash when `levels`), "- text" for a list
// item, the text for anything else: the blocks of the pages, the first `skip` left out.
std::vector<std::string> assembled(const std::vector<Page>& pages, bool levels = false) {
  std::vector<std::vector<Line>> lines;
  for (const Page& p : pages) lines.push_back(p.lines());
  // Each page is given a height of 792.
  Assembled a = assemble_placed(lines, std::vector<float>(pages.size(), 792), Vocabulary{}, 10, 12);
  std::vector<std::string> out;
  for (const Block& b : a.document.blocks) {
    std::string mark;
    if (b.kind.type == BlockType::Heading)
      mark = levels ? "#" + std::to_string(b.kind.level) + " " : "# ";
    if (b.kind.type == BlockType::ListItem) mark = "- ";
    // Texts are cut to 40 bytes, which is why the expected strings end mid-word. "words of the
    // running text that fill the " is exactly 40 characters.
    out.push_back(mark + b.text.substr(0, 40));
  }
  return out;
}

// In a run-in heading, a bold or italic lead opens a line of roman text. The lead becomes a
// heading without its closing period or colon, and the rest of the line joins the paragraph lines
// that follow it.
TEST(Headings, RunInHeadingsFromGlyphRuns) {
  Page amsart;
  // Three text lines end at 124, and the run-in line at 148 leaves two leadings of space above it.
  // The text that follows at 160 is set at the normal 12 points.
  amsart.text(100, 3).line(
      148, {{"1.1. ", kBold}, {"Network coverage. ", kBold}, {"The earliest maps of the grid"}});
  amsart.text(160, 2);
  Page ieee;
  // The IEEE lead is italic and indented to 82, and its closing colon is dropped from the heading.
  ieee.text(100, 3).line(148, {{"1) Initialization: ", kItalic}, {"The network starts empty"}}, 82);
  ieee.text(160, 2);
  std::vector<std::string> got = assembled({amsart, ieee});
  std::vector<std::string> want{
      "words of the running text that fill the ",
      "# 1.1. Network coverage",
      "The earliest maps of the grid words of t",
      "words of the running text that fill the ",
      "# 1) Initialization",
      "The network starts empty words of the ru",
  };
  EXPECT_EQ(got, want);
}

// Only the absence of any heading is checked. The numbered bold leads sit 12 points apart at x 90,
// and the bold affiliations start with a digit.
TEST(Headings, BoldLeadsOfItemsAndBoldAffiliationsAreNoHeadings) {
  Page items;
  items.text(100, 2)
      .line(136, {{"1. ", kBold}, {"Bold lead. ", kBold}, {"The first item of the list"}}, 90)
      .line(148, {{"2. ", kBold}, {"Other lead. ", kBold}, {"The second item of the list"}}, 90)
      .text(172, 2);
  Page front;
  front.text(100, 2)
      .line(136, {{"1 University of California, Berkeley", kBold}}, 150)
      .line(160, {{"2 Johns Hopkins University, Baltimore", kBold}}, 150)
      .text(196, 3);
  for (const std::string& b : assembled({items, front})) EXPECT_FALSE(b.starts_with("#")) << b;
}

// The bold 12-point article type sits above the 20-point title, and roman affiliations numbered 1
// to 3 follow it. Only the 14-point bold "1 Introduction" may survive as a heading.
TEST(Headings, NothingOnTheFirstPageAboveTheTitleOrAmongItsAffiliationsIsAHeading) {
  Page first;
  first.line(60, {{"RESEARCH ARTICLE", kBold}}, 72, 12)
      .line(110, {{"A Study of Sparse Random Graphs", kBold}}, 72, 20)
      .line(150, {{"1 Johns Hopkins University", kRoman}}, 150)
      .line(172, {{"2 European Central Bank", kRoman}}, 150)
      .line(194, {{"3 Fannie Mae", kRoman}}, 150)
      .line(240, {{"1 Introduction", kBold}}, 72, 14)
      .text(270, 4);
  std::vector<std::string> headings;
  for (const std::string& b : assembled({first}))
    if (b.starts_with("#")) headings.push_back(b);
  EXPECT_EQ(headings, (std::vector<std::string>{"# 1 Introduction"}))
      << "the article's type and the affiliations that count up are no sections";
}

// A caption's bold label is run in before roman text. A later page sets the title again in the
// same 20-point bold.
TEST(Headings, ACaptionsBoldLabelAndTheTitleSetAgainAreNoHeadings) {
  Page first;
  first.line(110, {{"A Study of Sparse Random Graphs", kBold}}, 72, 20).text(160, 4);
  Page later;
  later.text(100, 2)
      .line(136, {{"Extended Data Figure 7 | ", kBold}, {"Disk decomposition of the bar"}})
      .text(160, 2)
      .line(220, {{"A Study of Sparse Random Graphs", kBold}}, 72, 20)
      .text(260, 3);
  for (const std::string& b : assembled({first, later})) EXPECT_FALSE(b.starts_with("#")) << b;
}

// Bold 8.3-point text over 6.9-point roman text at x 120 is not a heading. "1 Introduction" is
// bold at 7.2 points, below the body size, and is still expected as a heading.
TEST(Headings, SmallBoldLinesOverSmallerPrintAreADrawingsLabels) {
  Page page;
  page.text(100, 3)
      .line(160, {{"Vibrio cholerae Powassan virus", kBold}}, 120, 8.3f)
      .line(170, {{"Strict clock Strict clock", kRoman}}, 120, 6.9f)
      .line(200, {{"1 Introduction", kBold}}, 72, 7.2f)
      .text(214, 3);
  std::vector<std::string> headings;
  for (const std::string& b : assembled({page}))
    if (b.starts_with("#")) headings.push_back(b);
  EXPECT_EQ(headings, (std::vector<std::string>{"# 1 Introduction"}))
      << "a small bold heading stands over the text it opens";
}

TEST(Headings, CentredHeadingsRankAboveFlushOnesOfTheirSize) {
  // Every heading bold at the text's size: the top level centred, the next flush left.
  Page page;
  float y = 100;
  for (std::string_view name : {"Methods", "Sample", "Results", "Analysis", "Discussion"}) {
    // "Sample" and "Analysis" are set flush left at 72; the other three names are centred.
    bool centred = name != "Sample" && name != "Analysis";
    // The text's lines run from 72 to 357: a centred name's middle is at 214.5.
    float half = 2.5f * static_cast<float>(name.size());
    page.line(y, {{name, kBold}}, centred ? 214.5f - half : 72);
    page.text(y + 14, 2);
    y += 50;
  }
  std::vector<std::string> headings;
  // An empty first page goes ahead, so these headings stand on the second page rather than the
  // first.
  for (const std::string& b : assembled({Page{}, page}, true))
    if (b.starts_with("#")) headings.push_back(b);
  EXPECT_EQ(headings, (std::vector<std::string>{"#1 Methods", "#2 Sample", "#1 Results",
                                                "#2 Analysis", "#1 Discussion"}));
}

// The 28-point italic journal name above is larger than the 17-point bold title, yet the title
// must be the one taken.
TEST(Headings, AJournalsMastheadIsNoTitle) {
  Page first;
  first.line(80, {{"Journal of Statistical Software", kItalic}}, 150, 28)
      .line(160, {{"Evaluating Short-Term Forecasts", kBold}}, 120, 17)
      .text(220, 4);
  std::vector<std::vector<Line>> lines{first.lines()};
  // assemble_placed is called directly because assembled() keeps only the blocks and drops the
  // document's title.
  Assembled a = assemble_placed(lines, {792}, Vocabulary{}, 10, 12);
  EXPECT_EQ(a.document.title, "Evaluating Short-Term Forecasts");
}

TEST(Headings, AChapterLabelOverItsNameIsOneHeading) {
  Page title;
  title.line(200, {{"A Thesis on Methods", kBold}}, 72, 20).text(260, 3);
  Page chapter;
  chapter.line(160, {{"Chapter 3", kBold}}, 72, 24)
      .line(220, {{"Improved Methods", kBold}}, 72, 24)
      .line(290, {{"3.1 Background", kBold}}, 72, 17)
      .text(320, 4);
  std::vector<std::string> got = assembled({title, chapter}, true);
  // The assertion stops the test before got is indexed past its end.
  ASSERT_GE(got.size(), 4u);
  // The 24-point bold label and name, 60 points apart, come out as one level-1 heading, and the
  // 17-point section comes out at level 2.
  EXPECT_EQ(got[2], "#1 Chapter 3 Improved Methods");
  EXPECT_EQ(got[3], "#2 3.1 Background");
}

// On the contents page, the bold entries with page numbers at the right and the dotted leader rows
// are not headings; only "Contents" is. A page with rows of dots alone still keeps its "2 Methods"
// heading.
TEST(Headings, AContentsPageHoldsNoHeadings) {
  Page contents;
  // A skip of 300 puts the page number far out at the right of the entry's line.
  contents.line(120, {{"Contents", kBold}}, 72, 24)
      .line(180, {{"1 Introduction", kBold}, {"5", kBold, 300}})
      .line(200, {{"1.1 Spectral density . . . . . . . . . . . . . . . 6"}}, 90)
      .line(215, {{"1.2 Related work . . . . . . . . . . . . . . . . . 8"}}, 90)
      .line(240, {{"2 Methods", kBold}, {"11", kBold, 300}})
      .line(260, {{"2.1 Chebyshev interpolation . . . . . . . . . . 12"}}, 90);
  Page body;
  body.line(120, {{"1 Introduction", kBold}}, 72, 17).text(150, 3);
  // Rows of dots alone (a table's ellipsis) make no contents page.
  Page table;
  table.line(120, {{"2 Methods", kBold}}, 72, 17).text(150, 2);
  // Three rows of dots at x 200, 15 points apart, sit between the heading's text and the rest of
  // the page.
  for (float y : {200.0f, 215.0f, 230.0f}) table.line(y, {{". . . . . . . . . . . ."}}, 200);
  table.text(260, 3);
  std::vector<std::string> headings;
  for (const std::string& b : assembled({contents, body, table}))
    if (b.starts_with("#")) headings.push_back(b);
  EXPECT_EQ(headings, (std::vector<std::string>{"# Contents", "# 1 Introduction", "# 2 Methods"}));
}

}  // namespace
}  // namespace scrivane
