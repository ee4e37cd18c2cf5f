// Block assembly: runs, joined text, kinds, fragments, lists, title and heading levels.
#include "scrivane/assemble.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scrivane/text/lines.h"
#include "scrivane/text/vocab.h"

namespace scrivane {
namespace {

// Body type size handed to assemble_placed and the default size of every test line. The cases
// state their size thresholds in multiples of it: 1.06 body sizes is 10.6, so 11 counts as larger
// and 10.5 does not.
constexpr float kBody = 10;
// Leading handed to assemble_placed. Lines of one paragraph sit 12 apart in the cases, and the run
// break of 1.45 leadings falls at 17.4.
constexpr float kLeading = 12;

// One line as a test states it; the box spans 0.8 size above and 0.2 size below the baseline.
// A word written "**word" is set in bold.
struct L {
  // Words separated by single spaces. Runs of spaces add no empty words, because make_line skips
  // empty pieces.
  std::string_view text;
  // Baseline y, growing down the page. A line at 640 sits lower than one at 300, and a box's y0 is
  // its top.
  float baseline = 0;
  // The edges default to 72 and 540, a column 468 wide. The widest-line ratios in the cases come
  // from this width: a line ending at 480 is 408/468 = 0.87 of it.
  float x0 = 72;
  float x1 = 540;
  // Defaults to the body size, so a line's size only needs stating where a case makes it larger or
  // smaller.
  float size = kBody;
  bool bold = false;
  bool italic = false;
  bool sans = false;  // set in a sans-serif face; the others in a serif one
};

// Turns a test line into the Line that assembly reads: a box from the baseline and size, the face
// flags, and one Word per space-separated piece. Every word gets the whole line's box and the
// glyph range 0..0. Tests that depend on word positions or glyph ranges set them afterwards,
// either through spread_words or by hand.
Line make_line(const L& l) {
  Line line;
  // For baseline 100 at size 10 the box runs from y 92 to 102. At size 10.2 its top is 100 − 8.16
  // = 91.84.
  line.bbox = {l.x0, l.baseline - 0.8f * l.size, l.x1, l.baseline + 0.2f * l.size};
  line.baseline = l.baseline;
  line.size = l.size;
  line.bold = l.bold;
  line.italic = l.italic;
  line.sans = l.sans;
  // serif is always the opposite of sans here, so every test line is in exactly one of the two
  // faces.
  line.serif = !l.sans;
  size_t start = 0;
  // The test is <= so that the last piece, which has no space after it, is still read. For "a b",
  // find gives 1 and then npos, which is clamped to 3; start then reaches 4 and the loop ends.
  while (start <= l.text.size()) {
    size_t end = std::min(l.text.find(' ', start), l.text.size());
    // Empty pieces add no word. They come from leading, trailing or doubled spaces, or from an
    // empty text, which gives a line with no words at all.
    if (end > start) {
      std::string_view word = l.text.substr(start, end - start);
      // A word must have more than two characters, so a bare "**" stays a literal word instead of
      // turning into an empty bold one.
      bool bold = word.size() > 2 && word.starts_with("**");
      if (bold) word.remove_prefix(2);
      // A word is bold if it carries the mark or if its whole line is bold.
      line.words.push_back({std::string(word), line.bbox, 0, 0, bold || l.bold});
    }
    // Steps past the space. After the last piece this moves start beyond the text size, which ends
    // the loop.
    start = end + 1;
  }
  return line;
}

using Pages = std::vector<std::vector<L>>;

// Builds one vector of lines per page, in the given order. An empty page stays an empty vector, so
// the page indices in the results match the Pages that were written.
std::vector<std::vector<Line>> make_pages(const Pages& pages) {
  std::vector<std::vector<Line>> out;
  for (const auto& page : pages) {
    out.emplace_back();
    for (const L& l : page) out.back().push_back(make_line(l));
  }
  return out;
}

// Every word in `known` counted three times inside lines.
Vocabulary knowing(const std::vector<std::string_view>& known) {
  std::vector<Line> lines;
  for (std::string_view word : known) {
    // Each line reads "the X of", with the known word between two others, and every line sits at
    // baseline 0.
    std::string text = "the " + std::string(word) + " of";
    for (int i = 0; i < 3; ++i) lines.push_back(make_line({text, 0}));
  }
  // All the lines go in as a single page. An empty `known` builds the vocabulary from no lines at
  // all, which is what the cases without known words use.
  return Vocabulary::build({lines});
}

// Front end for the tests over assemble_placed. It always passes kBody and kLeading. A heights
// vector is handed on unchanged, even when it is shorter than the page list, as
// FootnotesMeasureAgainstThePageHeight relies on.
Assembled assemble(const Pages& pages, const Vocabulary& vocabulary = {},
                   std::optional<std::vector<float>> heights = std::nullopt) {
  // Without explicit heights, every page gets a height of 792.
  std::vector<float> h = heights ? *heights : std::vector<float>(pages.size(), 792.0f);
  return assemble_placed(make_pages(pages), h, vocabulary, kBody, kLeading);
}

// Collects the block texts in order, so a whole document can be compared in one expectation.
std::vector<std::string> texts(const Document& doc) {
  std::vector<std::string> out;
  for (const Block& b : doc.blocks) out.push_back(b.text);
  return out;
}

const BlockKind kParagraph = BlockKind::of(BlockType::Paragraph);
const BlockKind kCaption = BlockKind::of(BlockType::Caption);
const BlockKind kFootnote = BlockKind::of(BlockType::Footnote);
// Level 1. Equality on a whole BlockKind also compares the level, as HeadingLevelsFollowNumbering
// shows by telling heading(1) from heading(2). Cases that expect kHeading therefore expect a
// heading of level 1.
const BlockKind kHeading = BlockKind::heading(1);
// false marks a bulleted item and true a numbered one, matching the markers in the KindsOfBlocks
// cases.
const BlockKind kBullet = BlockKind::list_item(false);
const BlockKind kNumbered = BlockKind::list_item(true);

// A wide line at the top of a page: it sets the page's widest line and stays a paragraph.
const L kWideBody{"Body text of the page sets the widest line", 100};

TEST(Assembly, RunsBreakByGapDirectionAndSize) {
  struct Case {
    L second;
    size_t blocks;
    const char* why;
  };
  // The first line sits at 100 and only the second changes. Gaps of 12 and 17 stay within 1.45 ×
  // 12 = 17.4, while 18 goes past it. A second line at or above the first breaks the run. A size
  // of 10.3 stays within 0.4 of 10; 10.5 and 9.5 do not.
  const Case kCases[] = {
      {{"second line of the text", 112}, 1, "one leading down"},
      {{"second line of the text", 117}, 1, "within 1.45 leadings (17.4)"},
      {{"second line of the text", 118}, 2, "beyond 1.45 leadings"},
      {{"second line of the text", 100}, 2, "the same baseline does not go down"},
      {{"second line of the text", 90}, 2, "a line above its predecessor"},
      {{.text = "second line of the text", .baseline = 112, .size = 10.3f}, 1, "size within 0.4"},
      {{.text = "second line of the text", .baseline = 112, .size = 10.5f},
       2,
       "size step over 0.4"},
      {{.text = "second line of the text", .baseline = 112, .size = 9.5f},
       2,
       "smaller by over 0.4"},
  };
  for (const Case& c : kCases) {
    // Page 0 is empty, so the blocks land on page 1 and first_lines counts lines within that page.
    Assembled a = assemble({{}, {{"first line of the text", 100}, c.second}});
    ASSERT_EQ(a.document.blocks.size(), c.blocks) << c.why;
    std::vector<size_t> want_first =
        c.blocks == 1 ? std::vector<size_t>{0} : std::vector<size_t>{0, 1};
    EXPECT_EQ(a.first_lines, want_first) << c.why;
    EXPECT_EQ(a.document.blocks[0].page, 1u);
  }
}

TEST(Assembly, LargerTypeMayStepFurtherWithinARun) {
  // At twice the body size, the allowed step doubles too: 1.45 leadings x 2 = 34.8.
  for (auto [step, blocks] : {std::pair{30.0f, 1u}, std::pair{34.0f, 1u}, std::pair{36.0f, 2u}}) {
    // At size 20, steps of 30 and 34 stay under the doubled allowance of 34.8 and give one block;
    // a step of 36 goes past it.
    Assembled a = assemble({{{.text = "A Two Line", .baseline = 100, .size = 20},
                             {.text = "Title of a Paper With Many More Words in It",
                              .baseline = 100 + step,
                              .size = 20}}});
    EXPECT_EQ(a.document.blocks.size(), blocks) << step;
  }
}

TEST(Assembly, BlockGeometryIsTheRunsUnionAndFirstLineSize) {
  // The block's box is the union of its lines: x0 is the smaller left edge, 72; x1 the larger
  // right edge, 500; y0 the first line's top, 100 − 8.16; y1 the second line's bottom, 112 + 2 =
  // 114. The size comes from the first line, 10.2, while the second line is 10, a difference that
  // stays under the 0.4 break.
  Assembled a =
      assemble({{{.text = "first line", .baseline = 100, .x0 = 80, .x1 = 500, .size = 10.2f},
                 {.text = "second line", .baseline = 112, .x0 = 72, .x1 = 300}}});
  ASSERT_EQ(a.document.blocks.size(), 1u);
  const Block& b = a.document.blocks[0];
  EXPECT_EQ(b.text, "first line second line");
  EXPECT_EQ(b.bbox, (Rect{72, 100 - 0.8f * 10.2f, 500, 114}));
  EXPECT_EQ(b.size, 10.2f);
  EXPECT_EQ(b.page, 0u);
  // A block made only of text lines carries none of the asset, table, math or reference parts.
  EXPECT_FALSE(b.asset || b.table || b.math || b.reference);
}

TEST(Assembly, LineEndsJoinThroughTheVocabulary) {
  struct Case {
    std::vector<L> lines;
    std::vector<std::string_view> known;
    std::string_view want;
    const char* why;
  };
  // In most cases the first line spans the full column 72..540 and the continuation ends at 300,
  // giving one block. The cases vary the hyphen character, the known words and the first line's
  // right edge. A line counts as full within one font size of 540, so 531 qualifies (9 short) and
  // 400 does not.
  const Case kCases[] = {
      {{{"the state-", 100}, {"of-the-art methods", 112, 72, 300}},
       {},
       "the state-of-the-art methods",
       "a compound keeps its hyphen when the joined word is unknown"},
      {{{"a repre-", 100}, {"sentation of it", 112, 72, 300}},
       {"representation"},
       "a representation of it",
       "a known word is rejoined and the rest of the line follows"},
      {{{"a repre\u2010", 100}, {"sentation of it", 112, 72, 300}},
       {"representation"},
       "a representation of it",
       "U+2010 HYPHEN is a hyphen too"},
      {{{"a repre", 100}, {"sentation of it", 112, 72, 300}},
       {"representation"},
       "a representation of it",
       "a word broken without a hyphen"},
      {{{"a repre", 100}, {"sentation of it", 112, 72, 300}},
       {},
       "a repre sentation of it",
       "no hyphen and an unknown word: a plain join"},
      {{{"a repre-", 100}, {"sentation", 112, 72, 300}},
       {},
       "a repre-sentation",
       "letters after a hyphen read as a compound"},
      {{{"a repre-", 100, 72, 400}, {"sentation of it", 112}},
       {"representation"},
       "a representation of it",
       "a line ending in a hyphen breaks a word wherever its edge lies"},
      {{{"a repre", 100, 72, 400}, {"sentation of it", 112}},
       {"representation"},
       "a repre sentation of it",
       "without a hyphen, a short line cannot have a word cut at its end"},
      {{{"a (repre-", 100}, {"sentation) of it", 112, 72, 300}},
       {"representation"},
       "a (representation) of it",
       "brackets around the broken word stay"},
      {{{"a repre\u00AD", 100}, {"sentation of it", 112, 72, 300}},
       {},
       "a representation of it",
       "a soft hyphen only marks a break"},
      {{{"a repre-", 100, 72, 531}, {"sentation of it", 112}},
       {"representation"},
       "a representation of it",
       "ending within one font size of the right edge counts as full"},
      {{{"a repre-", 100}, {"sentation, of it", 112, 72, 300}},
       {"representation"},
       "a representation, of it",
       "punctuation after the rest of the word stays after the joined word"},
      {{{"the state-", 100}, {"of-the-art). Then", 112, 72, 300}},
       {},
       "the state-of-the-art). Then",
       "and after a compound"},
      {{{"see panel x-", 100}, {"(left) here", 112, 72, 300}},
       {},
       "see panel x- (left) here",
       "punctuation in the next word: no compound"},
      {{{"values 1-", 100}, {"10 were used", 112, 72, 300}},
       {},
       "values 1-10 were used",
       "digits continue a compound"},
      {{{"here -", 100}, {"there it is", 112, 72, 300}},
       {},
       "here - there it is",
       "a lone dash joins with a space"},
      {{{"a repre-", 100}, {"Sentation of it", 112, 72, 300}},
       {"representation"},
       "a repre-Sentation of it",
       "a capitalised tail is not rejoined, but letters still make a compound"},
      {{{"the state-", 100}, {"of-the-art and con-", 112}, {"tinued work", 124, 72, 300}},
       {"continued"},
       "the state-of-the-art and continued work",
       "every line end of the run is examined"},
  };
  for (const Case& c : kCases) {
    // The vocabulary holds only the case's known words. The lines sit on page 1, behind an empty
    // page 0.
    Assembled a = assemble({{}, c.lines}, knowing(c.known));
    ASSERT_EQ(a.document.blocks.size(), 1u) << c.why;
    EXPECT_EQ(a.document.blocks[0].text, c.want) << c.why;
  }
}

TEST(Assembly, KindsOfBlocks) {
  struct Case {
    std::vector<L> run;
    BlockKind want;
    const char* why;
  };
  // Each run starts at baseline 300, far below kWideBody at 100, so the run always makes a block
  // of its own. Widths are read against the 468-wide column: a line ending at 480 is 0.87 of it.
  // Sizes 11 and 10.5 fall on either side of 10.6. The footnote cases sit at 640 on a 792 page,
  // about 0.81 of its height.
  const Case kCases[] = {
      {{{"Figure 3: Results", 300, 72, 200}}, kCaption, "caption with a number"},
      {{{"FIG. 12 shows a plot", 300, 72, 200}}, kCaption, "markers ignore case"},
      {{{"Listing 2: the code", 300}}, kCaption, "listing"},
      {{{"Algorithm 1 Search", 300}}, kCaption, "algorithm"},
      {{{"Figure shows the results of all the experiments 3", 300}},
       kParagraph,
       "no digit among the first 24 characters"},
      {{{"TABLE IV", 300, 280, 330}}, kCaption, "a roman number, the label alone"},
      {{{"TABLE I. Parameters of the runs", 300}}, kCaption, "a roman number closed by a stop"},
      {{{"Table I lists the peak error of each method", 300}},
       kParagraph,
       "running text opening with a roman-numbered table"},
      {{{"Table of contents", 300, 72, 200}}, kParagraph, "a marker word without a number"},
      {{{"The table 3 shows", 300, 72, 200}}, kParagraph, "the marker must start the text"},
      {{{"Results of the main experiment", 300, 72, 300, kBody, true}}, kHeading, "bold"},
      {{{"Results of the main experiment.", 300, 72, 300, kBody, true}},
       kParagraph,
       "a heading does not end with a full stop"},
      {{{"3. Results of the main experiment.", 300, 72, 300}}, kHeading, "unless it is numbered"},
      {{{"T", 300, 72, 90, 29}}, kParagraph, "a drop capital alone in display type"},
      {{{"hu@nii.ac.jp", 300, 72, 200, kBody, true}}, kParagraph, "bold, but no word of letters"},
      {{{"ACM Reference Format:", 300, 72, 200, kBody, true}},
       kParagraph,
       "a bold label ending in a colon introduces the text after it"},
      {{{"1 Introduction", 300, 72, 200}}, kHeading, "numbered, body size, not bold"},
      {{{"Related work", 300, 72, 200, 11}}, kHeading, "set larger than 1.06 body sizes"},
      {{{"Related work", 300, 72, 200, 10.5f}}, kParagraph, "only slightly larger"},
      {{{"R EFERENCES", 300, 72, 140}}, kHeading, "the bibliography's heading alone on its line"},
      {{{"Results of the main experiment", 300, 72, 480, kBody, true}},
       kHeading,
       "0.87 of the widest line"},
      {{{"Results of the main experiment", 300, 72, 540, kBody, true}},
       kParagraph,
       "as wide as the widest line"},
      {{{"one two three four five six seven eight nine ten eleven twelve thirteen fourteen", 300,
         72, 300, kBody, true}},
       kHeading,
       "14 words"},
      {{{"one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen",
         300, 72, 300, kBody, true}},
       kParagraph,
       "15 words"},
      {{{"A heading set over", 300, 72, 300, kBody, true},
        {"two lines", 312, 72, 200, kBody, true}},
       kHeading,
       "two bold lines"},
      {{{"A heading set over", 300, 72, 300, kBody, true}, {"two lines", 312, 72, 200}},
       kParagraph,
       "one of the two lines is not bold"},
      {{{"Tip 3: Understand the complexities of training deep neural", 300, 72, 540, 14},
        {"networks", 317, 72, 140, 14}},
       kHeading,
       "display type wrapping to a shorter line, its first line full"},
      {{{"Tip 3: Understand the complexities of training deep neural", 300, 72, 540, 12},
        {"networks", 315, 72, 140, 12}},
       kParagraph,
       "the same at 1.2 body sizes"},
      {{{"Running head of the journal on every page 3", 300, 72, 540, 13}},
       kParagraph,
       "one full line at 1.3 body sizes"},
      {{{"Tip 8: Deep learning models can be made more transparent", 300, 72, 540, 15}},
       kHeading,
       "one full line at 1.5 body sizes"},
      {{{"PREPRINT", 300, 72, 540, 15}}, kParagraph, "a word alone, as wide as the page's text"},
      {{{"Not a heading set", 300, 72, 300, kBody, true},
        {"over three", 312, 72, 300, kBody, true},
        {"lines", 324, 72, 200, kBody, true}},
       kParagraph,
       "three lines"},
      {{{"\u2022 an item of the list", 300}}, kBullet, "bullet and a space"},
      {{{"\u2022an item of the list", 300}}, kParagraph, "bullet without a space"},
      {{{"- an item of the list", 300}}, kBullet, "hyphen-minus"},
      {{{"\u2217 an item", 300}}, kBullet, "asterisk operator"},
      {{{"\u25E6\u00A0an item", 300}}, kBullet, "white bullet and a no-break space"},
      {{{"\u2022", 300}}, kParagraph, "a bullet alone"},
      {{{"\u2022 Expectation value", 300, 72, 200, kBody, true}},
       kBullet,
       "a bulleted line is an item however bold"},
      {{{"(ii) an item", 300}}, kNumbered, "roman in parentheses"},
      {{{"a) an item", 300}}, kNumbered, "letter and parenthesis"},
      {{{"1. an item", 300}}, kNumbered, "number and dot (too wide for a heading)"},
      {{{"iv) an item", 300}}, kNumbered, "lower-case roman"},
      {{{"2: an item", 300}}, kNumbered, "colon"},
      {{{"B. an item", 300}}, kNumbered, "capital letter"},
      {{{"(3 an item", 300}}, kNumbered, "opening parenthesis only"},
      {{{"(xl) an item", 300}}, kNumbered, "letters i, v, x, l"},
      {{{"12 items in all", 300}}, kParagraph, "a number without punctuation"},
      {{{"a item", 300}}, kParagraph, "a letter without punctuation"},
      {{{"(abc) an item", 300}}, kParagraph, "several letters that are no numeral"},
      {{{"(12345) an item", 300}}, kParagraph, "a marker of 7 bytes"},
      {{{"1.2. an item", 300}}, kParagraph, "a dotted number is no list marker"},
      {{{"() an item", 300}}, kParagraph, "empty core"},
      {{{"1.", 300}}, kParagraph, "a marker alone"},
      {{{"Supported by a grant from the foundation", 640, 72, 400, 8}},
       kFootnote,
       "small print low on the page"},
      {{{"Supported by a grant from the foundation", 300, 72, 400, 8}},
       kParagraph,
       "small print high on the page"},
      {{{"Supported by a grant from the foundation", 640, 72, 400, 9.5f}},
       kParagraph,
       "not small enough"},
      {{{"1 Seasons with few nights", 640, 72, 300, 8}},
       kFootnote,
       "a footnote's bare mark in small print is no section number"},
      {{{"1. Seasons with few nights", 640, 72, 300, 8}},
       kHeading,
       "a dotted section number stays one however small"},
  };
  for (const Case& c : kCases) {
    // The run appears twice, so that a list item has a neighbour to keep it a list item.
    std::vector<L> page{kWideBody};
    // The second copy starts 60 lower. That is past the run break from the first copy's last line
    // for every case here; for example, a three-line run ending at 324 leaves a gap of 36 against
    // 17.4. The two copies therefore stay two blocks.
    for (float shift : {0.0f, 60.0f}) {
      for (L l : c.run) {
        l.baseline += shift;
        page.push_back(l);
      }
    }
    Assembled a = assemble({{}, page});
    // The expected blocks are kWideBody and then one block per copy of the run.
    ASSERT_EQ(a.document.blocks.size(), 3u) << c.why;
    EXPECT_EQ(a.document.blocks[0].kind, kParagraph) << c.why;
    EXPECT_EQ(a.document.blocks[1].kind, c.want) << c.why;
    EXPECT_EQ(a.document.blocks[2].kind, c.want) << c.why;
    EXPECT_EQ(a.first_lines, (std::vector<size_t>{0, 1, 1 + c.run.size()})) << c.why;
  }
}

TEST(Assembly, FootnotesMeasureAgainstThePageHeight) {
  const L note{"Supported by a grant from the foundation", 640, 72, 400, 8};
  struct Case {
    std::vector<float> heights;
    BlockKind want;
    const char* why;
  };
  // The note is on page 1 at 640. The heights {792} cover only page 0, so page 1 falls back to 792
  // and the note sits at 640/792 ≈ 0.81. On a page 2000 high it sits at 0.32. A height of 0 gives
  // a page with no footnotes.
  const Case kCases[] = {
      {{792}, kFootnote, "a page without a height counts as 792 high"},
      {{792, 792}, kFootnote, "0.8 of the page"},
      {{792, 2000}, kParagraph, "0.32 of a tall page"},
      {{792, 0}, kParagraph, "a page without height has no footnotes"},
  };
  for (const Case& c : kCases) {
    Assembled a = assemble({{}, {note}}, {}, c.heights);
    ASSERT_EQ(a.document.blocks.size(), 1u) << c.why;
    EXPECT_EQ(a.document.blocks[0].kind, c.want) << c.why;
  }
}

TEST(Assembly, EachNoteAtThePageFootIsAFootnoteOfItsOwn) {
  // Five lines at size 8, 10 apart, near the foot of page 1. The lines opening with ∗, † and "1 "
  // each start a note. The line "in the index…" continues note 1.
  const std::vector<L> foot = {
      {"\u2217 Institute of Historical Geography, Charles Ferdinand Academy.", 700, 72, 400, 8},
      {"\u2020 Department of Nordic Languages, University of Vasteras.", 710, 72, 380, 8},
      {"1 The German forms, such as Lubweis, are listed as cross-references", 720, 72, 540, 8},
      {"in the index of the second volume, with their", 730, 72, 540, 8},
      {"2 places of the first record.", 740, 72, 200, 8}};
  Assembled a = assemble({{}, foot});
  std::vector<std::string> want = {
      "\u2217 Institute of Historical Geography, Charles Ferdinand Academy.",
      "\u2020 Department of Nordic Languages, University of Vasteras.",
      "1 The German forms, such as Lubweis, are listed as cross-references in the index of the "
      "second volume, with their 2 places of the first record."};
  EXPECT_EQ(texts(a.document), want) << "a number wrapped to a line start of a note stays in it";
  // Every block counts as a footnote, including the one made of three lines.
  for (const Block& b : a.document.blocks) EXPECT_EQ(b.kind, kFootnote) << b.text;
}

TEST(Assembly, ShortFragmentsJoinTheParagraphTheyContinue) {
  // kOpen reads on without a full stop, while kEnded closes a sentence. A fragment at 118 lies 18
  // below baseline 100, just past the 17.4 run break. It therefore starts a run of its own, and
  // only the fragment join can bring it back.
  const L kOpen{"the results of this study show a clear", 100};
  const L kEnded{"the results of this study are clear.", 100};
  struct Case {
    L a, b;
    std::optional<std::string_view> merged;
    const char* why;
  };
  // Fragments starting at 545 lie right of the column's edge at 540. On a shared baseline, a
  // fragment at 300..400 starts 10 right of the paragraph's end at 290, while one at 10..60 lies
  // left of the paragraph's start at 72. The remaining cases vary capitals, full stops, word count
  // and the kind of the block above.
  const Case kCases[] = {
      {kOpen,
       {"improvement overall", 118, 72, 200},
       "the results of this study show a clear improvement overall",
       "just below and overlapping"},
      {kOpen, {"improvement overall", 160, 72, 200}, std::nullopt, "too far below"},
      {kOpen, {"improvement overall", 118, 545, 600}, std::nullopt, "below but beside the column"},
      {{"the results of this study show a clear", 100, 72, 290},
       {"and more", 100, 300, 400},
       "the results of this study show a clear and more",
       "beside on the same baseline"},
      {{"the results of this study show a clear", 100, 72, 290},
       {"and more", 100, 10, 60},
       std::nullopt,
       "left of the paragraph"},
      {kEnded, {"Next part", 118, 72, 200}, std::nullopt, "a capital after a full stop"},
      {kOpen,
       {"Improvement overall", 118, 72, 200},
       "the results of this study show a clear Improvement overall",
       "a capital where no sentence ended"},
      {kEnded,
       {"and more", 118, 72, 200},
       "the results of this study are clear. and more",
       "lower case after a full stop"},
      {kOpen, {"improvement overall in all", 118, 72, 200}, std::nullopt, "four words"},
      {kOpen, {"REFERENCES", 118, 72, 200}, std::nullopt, "a bibliography heading"},
      {{"Figure 2: the results of this study", 100},
       {"improvement overall", 118, 72, 200},
       std::nullopt,
       "a caption takes no fragments"},
      {{"TABLE I", 100, 280, 330},
       {"PEAK FREQUENCY ERROR AND SETTLING TIME", 112, 200, 420},
       "TABLE I PEAK FREQUENCY ERROR AND SETTLING TIME",
       "a caption's label alone takes its title below"},
  };
  for (const Case& c : kCases) {
    Assembled a = assemble({{}, {c.a, c.b}});
    if (c.merged) {
      ASSERT_EQ(a.document.blocks.size(), 1u) << c.why;
      EXPECT_EQ(a.document.blocks[0].text, *c.merged) << c.why;
      // The merged block's box should be the union of both lines' boxes, so the expected boxes are
      // rebuilt here with make_line.
      Rect ra = make_line(c.a).bbox, rb = make_line(c.b).bbox;
      EXPECT_EQ(a.document.blocks[0].bbox, (Rect{std::min(ra.x0, rb.x0), std::min(ra.y0, rb.y0),
                                                 std::max(ra.x1, rb.x1), std::max(ra.y1, rb.y1)}))
          << c.why;
      EXPECT_EQ(a.first_lines, std::vector<size_t>{0}) << c.why;
    } else {
      ASSERT_EQ(a.document.blocks.size(), 2u) << c.why;
      EXPECT_EQ(a.first_lines, (std::vector<size_t>{0, 1})) << c.why;
    }
  }
}

TEST(Assembly, FragmentsOnAnotherPageStayApart) {
  // Page 1 ends with an open sentence at 700, and page 2 opens at 90 with a short lower-case line.
  // The test expects the page change to keep the two apart.
  Assembled a = assemble({{},
                          {{"the results of this study show a clear", 700}},
                          {{"improvement overall", 90, 72, 200}}});
  EXPECT_EQ(a.document.blocks.size(), 2u);
}

TEST(Assembly, IsolatedListItemsBecomeParagraphs) {
  struct Entry {
    size_t page;
    bool item;
  };
  struct Case {
    std::vector<Entry> blocks;
    std::vector<bool> want_item;
    const char* why;
  };
  // Taken together, the cases show that an item keeps its kind when another item on its page is at
  // most two blocks away, with at most one paragraph between them. With two paragraphs between
  // them, or with the other item only on another page, both items become paragraphs.
  const Case kCases[] = {
      {{{1, true}}, {false}, "alone"},
      {{{1, true}, {1, true}}, {true, true}, "two in a row"},
      {{{1, true}, {1, false}, {1, true}}, {true, false, true}, "two blocks apart"},
      {{{1, true}, {1, false}, {1, false}, {1, true}}, {false, false, false, false}, "three apart"},
      {{{1, true}, {2, true}}, {false, false}, "neighbours on different pages"},
      {{{1, true}, {1, false}, {1, true}, {1, false}, {1, false}, {1, true}},
       {true, false, true, false, false, false},
       "the last one is too far from the others"},
  };
  for (const Case& c : kCases) {
    // Three pages. Page 0 stays empty and each entry goes on page 1 or page 2.
    Pages pages(3);
    for (const Entry& e : c.blocks) {
      // Each block sits 40 below the one before it on its page (100, 140, 180 …). That is more
      // than twice the 17.4 break, so every entry becomes a one-line block.
      float baseline = 100 + 40 * static_cast<float>(pages[e.page].size());
      pages[e.page].push_back(
          {e.item ? "\u2022 an item of the list" : "a paragraph of the text", baseline});
    }
    Assembled a = assemble(pages);
    ASSERT_EQ(a.document.blocks.size(), c.want_item.size()) << c.why;
    for (size_t i = 0; i < c.want_item.size(); ++i) {
      EXPECT_EQ(a.document.blocks[i].kind, c.want_item[i] ? kBullet : kParagraph)
          << c.why << ", block " << i;
    }
  }
}

TEST(Assembly, TitleIsTheLargestCandidateAmongTheFirstFourBlocks) {
  struct Case {
    std::vector<std::pair<std::string_view, float>> first_page;  // text and size
    std::optional<size_t> want;                                  // index of the title block
    const char* why;
  };
  // Size 17 beats 8, 11 and 10. A single word at 20 loses, and so does a line ending in a full
  // stop. At equal size the block with more words wins, and on equal word counts the later one
  // wins. Among four size-10 lines, the fourth (index 3) is taken even though a size-20 line comes
  // fifth.
  const Case kCases[] = {
      {{{"arXiv preprint 2024", 8},
        {"A Study of Many Things", 17},
        {"Ann Author and Bob Writer", 11},
        {"Abstract text goes on here for a while", 10}},
       1,
       "the largest candidate"},
      {{{"Short", 20}, {"A Longer Title Here", 14}}, 1, "one word is no title"},
      {{{"A Title Ending Here.", 17}, {"Second Candidate Line", 12}}, 1, "a full stop ends it"},
      {{{"1 Introduction to things", 17}}, std::nullopt, "a numbered heading is no title"},
      {{{"small print line here", 9}}, std::nullopt, "smaller than body text"},
      {{{"Equal Size Here", 14}, {"Equal Size Title Here", 14}}, 1, "equal size, more words"},
      {{{"Equal Size Title Here", 14}, {"Equal Size Here", 14}}, 0, "equal size, fewer words"},
      {{{"Equal Size Here", 14}, {"Another Size Here", 14}}, 1, "equal size, equal words"},
      {{{"body line number one", 10},
        {"body line number two", 10},
        {"body line number three", 10},
        {"body line number four", 10},
        {"A Big Late Title", 20}},
       3,
       "only the first four blocks are looked at"},
      {{{"one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
         "fifteen sixteen seventeen eighteen nineteen twenty twenty-one twenty-two twenty-three "
         "twenty-four twenty-five twenty-six",
         14}},
       std::nullopt,
       "26 words"},
  };
  for (const Case& c : kCases) {
    std::vector<L> page;
    for (auto [text, size] : c.first_page)
      page.push_back({.text = text, .baseline = 100 + 60.0f * page.size(), .size = size});
    // Page 1 holds a 30-point line, larger than any block on the first page. The expectations show
    // it is never taken as the title in these cases.
    Assembled a = assemble({page, {{"A Study of Other Things", 100, 72, 540, 30}}});
    const std::vector<Block>& blocks = a.document.blocks;
    ASSERT_EQ(blocks.size(), c.first_page.size() + 1) << c.why;
    for (size_t i = 0; i < blocks.size(); ++i) {
      // Exactly the wanted block, and no other, has the type Title. When no title is wanted, no
      // block does.
      EXPECT_EQ(blocks[i].kind.type == BlockType::Title, c.want == i) << c.why << ", block " << i;
    }
    if (c.want) {
      EXPECT_EQ(a.document.title, blocks[*c.want].text) << c.why;
    } else {
      EXPECT_EQ(a.document.title, std::nullopt) << c.why;
    }
  }
}

TEST(Assembly, TitleReplacesTheKindItHad) {
  Assembled a = assemble({{{"A Study of Things", 100, 72, 300, 17},
                           {"Body text of the page sets the widest line", 140}}});
  ASSERT_EQ(a.document.blocks.size(), 2u);
  EXPECT_EQ(a.document.blocks[0].kind, BlockKind::of(BlockType::Title))
      << "a narrow large line is a heading until the title is chosen";
  EXPECT_EQ(a.document.title, "A Study of Things");
}

TEST(Assembly, TitleBehindACoverSheetIsOnTheNextPage) {
  struct Case {
    std::vector<std::pair<std::string_view, float>> cover;  // page 0: text and size
    std::optional<std::string_view> want;
    const char* why;
  };
  // Page 0 holds the cover's blocks from baseline 300, 60 apart. Page 1 opens with a 17-point
  // full-width line and a centred author line. In the cases, a cover made of a label alone moves
  // the title to page 1, while a first page that has a candidate of its own supplies the title
  // itself.
  const Case kCases[] = {
      {{{"PREPRINT", 20}}, "A Study of Other Things", "a cover sheet with a label"},
      {{{"Accepted", 14}, {"manuscript", 9}}, "A Study of Other Things", "a label over two blocks"},
      {{{"1 Introduction to things", 17}}, std::nullopt, "a page of four words is no cover"},
      {{{"Accepted Author Manuscript", 14}},
       "Accepted Author Manuscript",
       "a candidate on the first page is taken"},
  };
  for (const Case& c : kCases) {
    std::vector<L> cover;
    for (auto [text, size] : c.cover)
      cover.push_back({.text = text, .baseline = 300 + 60.0f * cover.size(), .size = size});
    Assembled a = assemble({cover,
                            {{"A Study of Other Things", 100, 72, 540, 17},
                             {"Ann Author and Bob Writer", 140, 200, 400}}});
    if (c.want) {
      EXPECT_EQ(a.document.title, std::string(*c.want)) << c.why;
    } else {
      EXPECT_EQ(a.document.title, std::nullopt) << c.why;
    }
  }
}

// An opening paragraph: over twenty words, ending a sentence.
constexpr std::string_view kOpening =
    "We study how the pieces of a page come together into the blocks of a document and show "
    "that a few measures of the page suffice for it.";

TEST(Assembly, FrontMatterUnderTheTitleIsParagraphs) {
  struct Case {
    std::vector<L> lines;
    std::vector<BlockKind> want;
    const char* why;
  };
  // Kinds are compared by type only, so heading levels play no part here.
  const BlockKind kTitle = BlockKind::of(BlockType::Title);
  // Everything sits on page 0 under a 17-point title. Authors, dates and affiliations, even when
  // large or bold, should come out as paragraphs. Headings such as "Abstract", the numbered
  // sections and a heading set like a later section's keep their kind.
  const Case kCases[] = {
      {{{"A Study of Many Things", 100, 150, 450, 17},
        {"Ann Author Bob Writer", 130, 200, 400, 12},
        {"12 March 2023", 160, 250, 350, 12},
        {"Abstract", 190, 280, 320, 12},
        {kOpening, 210},
        {"1 Introduction", 260, 72, 200, 14}},
       {kTitle, kParagraph, kParagraph, kHeading, kParagraph, kHeading},
       "authors and date in large type; the heading over the abstract stays"},
      {{{"A Study of Many Things", 100, 150, 450, 17},
        {"Ann Author", 130, 200, 400, 12},
        {"1 Introduction", 160, 72, 200, 14},
        {"1.1 Scope", 190, 72, 200, 14},
        {kOpening, 210}},
       {kTitle, kParagraph, kHeading, kHeading, kParagraph},
       "a numbered section ends the front matter"},
      {{{"A Study of Many Things", 100, 150, 450, 17},
        {"Authors", 130, 72, 150, 14},
        {"Ann Author", 160, 72, 150, 12},
        {"University of the Coast", 190, 72, 200},
        {kOpening, 220},
        {"Methods", 260, 72, 150, 14},
        {kOpening, 280}},
       {kTitle, kHeading, kParagraph, kParagraph, kParagraph, kHeading, kParagraph},
       "a one-word heading set like a later section names one"},
      {{{"A Study of Many Things", 100, 150, 450, 17},
        {"Ann Author", 130, 250, 350},
        {"Department of Physics, University of the Coast", 160, 180, 420, kBody, true},
        {kOpening, 190},
        {"1 Introduction", 240, 72, 200, 14}},
       {kTitle, kParagraph, kParagraph, kParagraph, kHeading},
       "a bold affiliation line at body size"},
  };
  for (const Case& c : kCases) {
    Assembled a = assemble({c.lines});
    ASSERT_EQ(a.document.blocks.size(), c.want.size()) << c.why;
    for (size_t i = 0; i < c.want.size(); ++i)
      EXPECT_EQ(a.document.blocks[i].kind.type, c.want[i].type)
          << c.why << ", block " << i << " " << a.document.blocks[i].text;
  }
}

TEST(Assembly, TitlePiecesInTheSameTypeJoin) {
  // The first title line cut at a gutter: its left piece, then the rest and the second line.
  Assembled a = assemble({{{"Scheduling Duty", 100, 80, 290, 24},
                           {"Cycles for Energy-Harvesting", 100, 310, 530, 24},
                           {"Soil Sensor Networks", 128, 200, 410, 24},
                           {kOpening, 170}}});
  ASSERT_EQ(a.document.blocks.size(), 2u);
  EXPECT_EQ(a.document.title, "Scheduling Duty Cycles for Energy-Harvesting Soil Sensor Networks");
  EXPECT_EQ(a.first_lines, (std::vector<size_t>{0, 3}));
  // The box starts at the left piece's edge, 80, the smallest x0 of the three pieces.
  EXPECT_EQ(a.document.blocks[0].bbox.x0, 80);
}

TEST(Assembly, HeadingLinesStandApartFromTheTextBelow) {
  struct Case {
    std::vector<L> lines;
    std::vector<std::string_view> want_headings;
    const char* why;
  };
  const Case kCases[] = {
      {{{"Abstract", 100, 281, 331},
        {"The body of the abstract is set in", 118, 72, 540},
        {"the same size as its heading above.", 130, 72, 300}},
       {"Abstract"},
       "a centred word further from the text than its lines are apart"},
      {{{"Abstract", 100, 72, 122},
        {"The body of the abstract is set in", 118, 72, 540},
        {"the same size as its heading above.", 130, 72, 300}},
       {},
       "not centred, not bold: the start of a paragraph"},
      {{{.text = "Item Wording", .baseline = 100, .x1 = 160, .bold = true},
        {"The body of the section is set in", 112, 72, 540},
        {"the same size as its heading above.", 124, 72, 300}},
       {"Item Wording"},
       "a bold line over plain text"},
      {{{.text = "8 CONCLUSIONS AND FUTURE WORK", .baseline = 100, .x1 = 260, .bold = true},
        {"To the best of our knowledge this work is the", 114, 72, 300},
        {"first to propose such metrics.", 126, 72, 200}},
       {"8 CONCLUSIONS AND FUTURE WORK"},
       "a numbered bold line filling most of a narrow column, first on its page"},
      {{{"its error grows when the frequency changes within the", 100},
        {"A. Quadratic fit", 112, 72, 150},
        {"For each new sample the tracker unwraps the phase and", 124},
        {"fits a parabola to it.", 136, 72, 200}},
       {"A. Quadratic fit"},
       "a numbered heading line followed closely by its text"},
      {{{"stars of V = 13 and 9 mmag at V = 15.", 100, 72, 200},
        {"2.2. Membership and frequency analysis", 118, 96, 276},
        {"Cluster membership was taken from astrometric proper", 130, 82, 300},
        {"motions and parallaxes of all the stars.", 142, 72, 250}},
       {"2.2. Membership and frequency analysis"},
       "a long numbered line centred over the text below it"},
      {{{"Department of Psychology, University of Bern", 100, 72, 300},
        {"1 School of Social Sciences, Technological University", 112, 96, 276},
        {"Correspondence concerning this article should be sent", 124, 82, 300}},
       {},
       "a centred line behind a bare affiliation number"},
      {{{"the procedure has three steps:", 100, 72, 300},
        {"2. accept or reject the step;", 112, 90, 300},
        {"then the next one is taken.", 124, 72, 300}},
       {},
       "a numbered line that reads on as a sentence is no heading"},
  };
  for (const Case& c : kCases) {
    Assembled a = assemble({{}, c.lines});
    std::vector<std::string_view> headings;
    // Collects the texts of the heading blocks in page order.
    for (const Block& b : a.document.blocks)
      if (b.kind.type == BlockType::Heading) headings.push_back(b.text);
    EXPECT_EQ(headings, c.want_headings) << c.why;
  }
}

TEST(Assembly, HangingBibliographyEntriesEachMakeABlock) {
  // Entries flush left with their continuation lines indented by half an em, some of which read
  // like a lettered heading ("R. Astron. Soc.") and stand short beside their neighbours.
  const std::vector<L> kHanging = {
      {"Adhikari S., Dalal N., Chamberlain R. T., 2014, JCAP,", 112, 72, 300},
      {"11, 19", 124, 77, 110},
      {"Behroozi P. S., et al., 2013, ApJ, 762, 109", 136, 72, 280},
      {"Berlind A. A., Weinberg D. H., 2002, ApJ, 575, 587", 148, 72, 290},
      {"Croton D. J., Gao L., White S. D. M., 2007, Mon. Not.", 160, 72, 300},
      {"R. Astron. Soc., 374, 1303", 172, 77, 180},
      {"Klypin A., Gottlober S., Kravtsov A. V., Khokhlov", 184, 72, 300},
      {"A. M., 1999, ApJ, 516, 530", 196, 77, 190},
      {"Zu Y., Mandelbaum R., 2015, ArXiv:1509.06758", 208, 72, 280},
  };
  // Each flush-left line opens an entry and the lines indented to 77 continue it. "R. Astron.
  // Soc." and "A. M." therefore stay inside their entries.
  const std::vector<std::string> kEntries = {
      "Adhikari S., Dalal N., Chamberlain R. T., 2014, JCAP, 11, 19",
      "Behroozi P. S., et al., 2013, ApJ, 762, 109",
      "Berlind A. A., Weinberg D. H., 2002, ApJ, 575, 587",
      "Croton D. J., Gao L., White S. D. M., 2007, Mon. Not. R. Astron. Soc., 374, 1303",
      "Klypin A., Gottlober S., Kravtsov A. V., Khokhlov A. M., 1999, ApJ, 516, 530",
      "Zu Y., Mandelbaum R., 2015, ArXiv:1509.06758",
  };
  struct Case {
    std::vector<L> lines;
    std::vector<std::string> want_texts;
    std::vector<BlockKind> want_kinds;
    const char* why;
  };
  // Built step by step, because the first case appends the shared lines and then adds an appendix
  // heading and its text after them.
  std::vector<Case> cases;
  {
    // The heading sits at 88, 24 above the first entry at 112.
    Case c{{{"REFERENCES", 88, 72, 130}}, {"REFERENCES"}, {kHeading}, "hanging entries"};
    c.lines.insert(c.lines.end(), kHanging.begin(), kHanging.end());
    // A bold appendix heading 28 below the last entry, followed by a paragraph whose first line is
    // indented to 82.
    c.lines.push_back({"A PROOFS OF THEOREMS", 236, 72, 200, kBody, true});
    c.lines.push_back({"The proofs below follow the order of the text and use", 250, 82, 300});
    c.lines.push_back({"the notation of its second section throughout.", 262, 72, 300});
    c.want_texts = {"REFERENCES"};
    c.want_texts.insert(c.want_texts.end(), kEntries.begin(), kEntries.end());
    c.want_texts.push_back("A PROOFS OF THEOREMS");
    c.want_texts.push_back(
        "The proofs below follow the order of the text and use the notation of its second "
        "section throughout.");
    c.want_kinds = {kHeading};
    // One paragraph for each entry.
    c.want_kinds.insert(c.want_kinds.end(), kEntries.size(), kParagraph);
    c.want_kinds.push_back(kHeading);
    c.want_kinds.push_back(kParagraph);
    cases.push_back(std::move(c));
  }
  // Entries whose first line is indented and the rest flush left are not cut at every line.
  cases.push_back({{{"References", 88, 72, 130},
                    {"Adhikari S., Dalal N., Chamberlain R. T., 2014,", 112, 77, 300},
                    {"JCAP, 11, 19. Behroozi P. S., et al., 2013, ApJ, 762,", 124, 72, 300},
                    {"109. Berlind A. A., Weinberg D. H., 2002, ApJ, 575.", 136, 72, 290}},
                   {"References",
                    "Adhikari S., Dalal N., Chamberlain R. T., 2014, JCAP, 11, 19. Behroozi P. S., "
                    "et al., 2013, ApJ, 762, 109. Berlind A. A., Weinberg D. H., 2002, ApJ, 575."},
                   {kHeading, kParagraph},
                   "a first-line indent"});
  // Outside a bibliography a line coming back out to the margin does not start a block.
  cases.push_back({{{"The method has three stages, each of which feeds", 112, 72, 300},
                    {"the next one with the samples it draws, and the", 124, 77, 300},
                    {"last one returns the estimate.", 136, 72, 200}},
                   {"The method has three stages, each of which feeds the next one with the "
                    "samples it draws, and the last one returns the estimate."},
                   {kParagraph},
                   "prose"});
  for (const Case& c : cases) {
    Assembled a = assemble({{}, c.lines});
    EXPECT_EQ(texts(a.document), c.want_texts) << c.why;
    std::vector<BlockKind> kinds;
    for (const Block& b : a.document.blocks) kinds.push_back(b.kind);
    EXPECT_EQ(kinds, c.want_kinds) << c.why;
  }
}

TEST(Assembly, ListItemsSetAtTheTextsLeadingStandApart) {
  struct Case {
    std::vector<L> lines;
    std::vector<std::string> want;
    const char* why;
  };
  // Case one indents the bullets to 82; a wrapped line at 92 joins its item, and a line back at 72
  // starts a new block. Case two sets numbered items flush at 72. In case three, "2." opens a
  // full-width line of running text. In case four, "J." opens a continuation line of a
  // bibliography entry.
  const Case kCases[] = {
      {{{"We test three predictions of the model with further data:", 100},
        {"\u2022 the modulation vanishes for short waves;", 112, 82, 400},
        {"\u2022 spring tides modulate more than neap tides", 124, 82, 540},
        {"whatever the season of the year;", 136, 92, 300},
        {"\u2022 the south coast shows no modulation at all.", 148, 82, 420},
        {"The next paragraph returns to the margin of the text.", 160}},
       {"We test three predictions of the model with further data:",
        "\u2022 the modulation vanishes for short waves;",
        "\u2022 spring tides modulate more than neap tides whatever the season of the year;",
        "\u2022 the south coast shows no modulation at all.",
        "The next paragraph returns to the margin of the text."},
       "bullets after a colon, a wrapped item, the text after the list"},
      {{{"In this paper we make the following contributions", 100, 72, 400},
        {"1. an algorithm that computes the symmetry group", 112, 72, 450},
        {"2. an evaluation on twelve station models", 124, 72, 400},
        {"of real size.", 136, 72, 540}},
       {"In this paper we make the following contributions",
        "1. an algorithm that computes the symmetry group",
        "2. an evaluation on twelve station models of real size."},
       "numbered items flush with the text, the line above each stopping short"},
      {{{"The measured phase is shown for every sample in Fig.", 100},
        {"2. The residual stays below the threshold of the test", 112},
        {"until the jump occurs.", 124, 72, 200}},
       {"The measured phase is shown for every sample in Fig. 2. The residual stays below the "
        "threshold of the test until the jump occurs."},
       "a number wrapped to the start of a full line of running text"},
      {{{"[1] M. Bizley, Derivation of a new formula for lattice paths,", 100},
        {"J. Inst. Actuar. Students Soc. 12 (1954), 45-52.", 112, 90, 400}},
       {"[1] M. Bizley, Derivation of a new formula for lattice paths, J. Inst. Actuar. Students "
        "Soc. 12 (1954), 45-52."},
       "an initial at a line start is no item's letter"},
  };
  for (const Case& c : kCases) {
    Assembled a = assemble({{}, c.lines});
    EXPECT_EQ(texts(a.document), c.want) << c.why;
  }
}

TEST(Assembly, AFootnoteMarkLeavesTheHeading) {
  std::vector<std::vector<Line>> pages = make_pages(
      {{kWideBody, {"II. SETUP0", 140, 72, 200, 10}, {"The text of the section follows.", 170}}});
  // A reference into pages, so the edits below change the input that is assembled.
  Line& heading = pages[0][1];
  // "II." and "SETUP0", one placed glyph per character, the last one raised.
  heading.placed.resize(9);
  heading.placed[8].script = 1;
  // The word ranges index placed: "II." covers 0 up to 3 and "SETUP0" covers 3 up to 9. placed[8]
  // is therefore the final "0".
  heading.words[0].start = 0;
  heading.words[0].end = 3;
  heading.words[1].start = 3;
  heading.words[1].end = 9;
  // The one page gets an explicit height of 792.
  Assembled a = assemble_placed(pages, {792}, Vocabulary{}, kBody, kLeading);
  ASSERT_EQ(a.document.blocks.size(), 3u);
  EXPECT_EQ(a.document.blocks[1].kind.type, BlockType::Heading);
  // The raised digit is left out of the heading's text.
  EXPECT_EQ(a.document.blocks[1].text, "II. SETUP");

  // The same input again, with the digit now on the baseline.
  heading.placed[8].script = 0;
  a = assemble_placed(pages, {792}, Vocabulary{}, kBody, kLeading);
  EXPECT_EQ(a.document.blocks[1].text, "II. SETUP0") << "a digit on the line stays";
}

TEST(Assembly, NumberedItemsAmongSiblingsAreListItems) {
  // Uppercase items that pass for numbered headings, one after another at body size.
  Assembled a = assemble({{},
                          {kWideBody,
                           {"1. Compute the stage values", 140, 90, 300},
                           {"2. Accept or reject the step", 170, 90, 300},
                           {"3. Introduction", 220, 72, 200, 14},
                           {"The text of the section follows here.", 250}}});
  std::vector<BlockKind> kinds;
  for (const Block& b : a.document.blocks) kinds.push_back(b.kind);
  // The two items indented to 90 and 30 apart form a numbered list. "3. Introduction", at 14
  // points and flush left, stays a heading of level 1.
  EXPECT_EQ(kinds, (std::vector<BlockKind>{kParagraph, kNumbered, kNumbered, BlockKind::heading(1),
                                           kParagraph}));
}

TEST(Assembly, RunInHeadingsOpenTheirParagraph) {
  struct Case {
    std::vector<L> lines;
    std::vector<std::string> want;  // texts, a heading's as "# text", a list item's as "- text"
    const char* why;
  };
  // "**" marks the bold words. The cases vary the numbering, whether a full stop closes the bold
  // words, and whether a single bold word or a bold word and a number stand alone.
  const Case kCases[] = {
      {{{"2.1. **Functional **equations. For each step let the series count", 140},
        {"the admissible paths of the walk.", 152, 72, 300}},
       {"# 2.1. Functional equations",
        "For each step let the series count the admissible paths "
        "of the walk."},
       "a two-part number and a bold name closed by a full stop"},
      {{{"Some words of the section before it end here.", 128, 72, 300},
        {"3.2. **Numerical **check. The relative error falls below one per cent", 140}},
       {"Some words of the section before it end here.", "# 3.2. Numerical check",
        "The relative error falls below one per cent"},
       "it starts a paragraph where no gap sets it apart"},
      {{{"1. **Bold **lead. The first item of the list", 140, 90, 400},
        {"2. **Other **lead. The second item of the list", 152, 90, 400}},
       {"- 1. Bold lead. The first item of the list",
        "- 2. Other lead. The second item of the list"},
       "a one-part number with a bold lead is a list item"},
      {{{"**Partial **symmetries. Some stations are symmetric only in part", 140}},
       {"# Partial symmetries", "Some stations are symmetric only in part"},
       "a name of two words without a number"},
      {{{"**Theorem **1. Every walk of the kind has a generating function", 140}},
       {"Theorem 1. Every walk of the kind has a generating function"},
       "a bold lead ending in a number is a theorem's label"},
      {{{"**Proof. **Every walk of the kind has a generating function", 140}},
       {"Proof. Every walk of the kind has a generating function"},
       "a bold word alone is a proof's label"},
      {{{"2.1. **Functional **equations for the walks are set in bold too", 140}},
       {"2.1. Functional equations for the walks are set in bold too"},
       "no full stop closes the bold words"},
  };
  for (const Case& c : kCases) {
    std::vector<L> page{kWideBody};
    page.insert(page.end(), c.lines.begin(), c.lines.end());
    Assembled a = assemble({{}, page});  // page 1: no title
    std::vector<std::string> got;
    // Starts at 1 to skip kWideBody.
    for (size_t i = 1; i < a.document.blocks.size(); ++i) {
      const Block& b = a.document.blocks[i];
      // Marks headings and list items, so both kind and text can be checked in one string.
      std::string_view mark = b.kind.type == BlockType::Heading    ? "# "
                              : b.kind.type == BlockType::ListItem ? "- "
                                                                   : "";
      got.push_back(std::string(mark) + b.text);
    }
    EXPECT_EQ(got, c.want) << c.why;
  }
}

TEST(Assembly, HeadingsAtBodySizeStandApartByTheirFace) {
  struct Case {
    std::vector<L> lines;
    std::vector<std::string> want;  // texts, a heading's as "# text"
    const char* why;
  };
  // The line above ends at 128, the candidate sits at 140 and the text at 152. Every step is 12,
  // so spacing tells the lines nothing and only the face differs.
  const L above{"the last line of the section before ends here.", 128, 72, 300};
  const L text{"The text of the section follows at the same leading as", 152};
  const L more{"the heading above it, with nothing but its face to tell.", 164};
  const std::string body =
      "The text of the section follows at the same leading as the heading "
      "above it, with nothing but its face to tell.";
  // The positional fields after size are bold, italic and sans. "false, false, true" is an upright
  // sans line, "false, true, true" an italic sans one, and "false, true" an italic serif one.
  const Case kCases[] = {
      {{above, {"Theoretical Background", 140, 72, 200, kBody, false, false, true}, text, more},
       {above.text.data(), "# Theoretical Background", body},
       "a sans-serif line in a serif document, at the body's leading"},
      {{above,
        {"Methods", 140, 280, 330, kBody, false, false, true},
        {"Item Wording", 152, 72, 200, kBody, false, true, true},
        {text.text, 164},
        {more.text, 176}},
       {above.text.data(), "# Methods", "# Item Wording", body},
       "one word of letters, and a heading right under another"},
      {{above, {"Age (years)", 140, 72, 200, 8, false, false, true}, text, more},
       {above.text.data(), "Age (years)", body},
       "a figure's label is set small"},
      {{above, {"$x$ and $y$", 140, 72, 200, kBody, false, false, true}, text, more},
       {std::string(above.text) + " $x$ and $y$ " + body},
       "a formula is no name"},
      {{{"Known absence", 140, 72, 200, kBody, false, true}, text, more},
       {"# Known absence", body},
       "an italic line of words where a block starts, over upright text"},
      {{{"Known absence", 140, 72, 200, kBody, false, true},
        {text.text, 152, 72, 540, kBody, false, true},
        more},
       {"Known absence " + body},
       "an italic line over italic text is part of a paragraph"},
      {{{"M N", 140, 72, 200, kBody, false, true}, text, more},
       {"M N " + body},
       "italic symbols are a formula's, not a name"},
  };
  for (const Case& c : kCases) {
    std::vector<L> page{kWideBody};
    page.insert(page.end(), c.lines.begin(), c.lines.end());
    // All on page 0, with kWideBody first; the loop below skips that block.
    Assembled a = assemble({page});
    std::vector<std::string> got;
    for (size_t i = 1; i < a.document.blocks.size(); ++i) {
      const Block& b = a.document.blocks[i];
      got.push_back(b.kind.type == BlockType::Heading ? "# " + b.text : b.text);
    }
    EXPECT_EQ(got, c.want) << c.why;
  }
  // At a page's top, over a shorter heading: measured against the text two lines down.
  Assembled top = assemble({{},
                            {{"Discussion", 100, 280, 335, kBody, false, false, true},
                             {"Summary", 112, 72, 123, kBody, false, true, true},
                             {text.text, 124},
                             {more.text, 136}}});
  ASSERT_EQ(top.document.blocks.size(), 3u);
  EXPECT_EQ(top.document.blocks[0].kind.type, BlockType::Heading);
  EXPECT_EQ(top.document.blocks[1].kind.type, BlockType::Heading);
}

TEST(Assembly, ALongerBoldNameOverTextIsAHeadingButATableHeaderRowIsNot) {
  // Bold over plain text at 0.8 of the width of the line below, its words set 3 points apart
  // (a name) or 40 points apart (the columns of a table).
  for (float gap : {3.0f, 40.0f}) {
    std::vector<std::vector<Line>> pages =
        make_pages({{},
                    {kWideBody,
                     {"Move Object Payoff", 140, 72, 446, kBody, true},
                     {"The text under it runs the whole width of the column here", 152},
                     {"and on to the next line of the paragraph in the same way.", 164}}});
    Line& head = pages[1][1];
    float x = 72;
    for (Word& w : head.words) {
      // Three equal words fill 72..446 around two gaps. With a gap of 3 each word is (374 − 6)/3 ≈
      // 122.7 wide; with a gap of 40 each is 98. In both cases the last word ends at 446, 0.8 of
      // the 468-wide line below.
      float width = (446 - 72 - 2 * gap) / 3;
      w.bbox.x0 = x;
      w.bbox.x1 = x + width;
      x += width + gap;
    }
    // Both pages get an explicit height of 792.
    Assembled a = assemble_placed(pages, {792, 792}, Vocabulary{}, kBody, kLeading);
    ASSERT_GE(a.document.blocks.size(), 2u);
    // A gap of 3 should give a heading and a gap of 40 a paragraph.
    EXPECT_EQ(a.document.blocks[1].kind.type, gap < 10 ? BlockType::Heading : BlockType::Paragraph)
        << "gap " << gap;
  }
}

// Lays the words of `line` out over its box by their lengths, a space of one character apart.
void spread_words(Line& line) {
  // Counts one space after each word, so chars − 1 is the line's length with single spaces. "and
  // on." gives 8 − 1 = 7. Over 72..110 that is 38/7 ≈ 5.43 per character, so "and" spans 72..88.3
  // and "on." spans 93.7..110.
  size_t chars = 0;
  for (const Word& w : line.words) chars += w.text.size() + 1;
  float per_char = line.bbox.width() / static_cast<float>(std::max<size_t>(chars - 1, 1));
  float x = line.bbox.x0;
  for (Word& w : line.words) {
    w.bbox.x0 = x;
    w.bbox.x1 = x + per_char * static_cast<float>(w.text.size());
    // The next word starts one character's width after this one, so the last word ends at the
    // line's right edge.
    x = w.bbox.x1 + per_char;
  }
}

TEST(Assembly, AShortBoldLabelOverBoldLinesStandsApart) {
  struct Case {
    std::vector<L> lines;           // bold unless said otherwise, over two lines of plain text
    std::vector<std::string> want;  // texts, a heading's as "# text"
    const char* why;
  };
  const std::string body = "The text under it runs the whole width of the column and on.";
  // Each case's lines are bold and lie 12 apart from baseline 140. The cases vary how far the
  // first line reaches, whether it starts at the next line's left edge, and whether it ends a
  // sentence.
  const Case kCases[] = {
      {{{"Title", 140, 72, 100, kBody, true},
        {"Novel analysis of the fossil record of two islands", 152, 72, 540, kBody, true},
        {"compared", 164, 72, 130, kBody, true}},
       {"# Title", "Novel analysis of the fossil record of two islands compared", body},
       "the label's line ends where the next line's first word would have fitted"},
      {{{"Novel analysis of the fossil record", 140, 72, 400, kBody, true},
        {"of two islands", 152, 72, 200, kBody, true}},
       {"# Novel analysis of the fossil record of two islands", body},
       "a heading's first line filled to where its next word did not fit"},
      {{{"Title", 140, 160, 188, kBody, true},
        {"Novel analysis of the fossil record of two islands", 152, 72, 540, kBody, true},
        {"compared", 164, 72, 130, kBody, true}},
       {"Title Novel analysis of the fossil record of two islands compared", body},
       "a line not starting at the next one's left edge is no label of it"},
      {{{"Title.", 140, 72, 104, kBody, true},
        {"Novel analysis of the fossil record of two islands", 152, 72, 540, kBody, true},
        {"compared", 164, 72, 130, kBody, true}},
       {"Title. Novel analysis of the fossil record of two islands compared", body},
       "a sentence's end is no label"},
  };
  for (const Case& c : kCases) {
    // Page 1 starts with kWideBody and then the case's lines. Two plain body lines follow,
    // starting 30 below the last case line.
    Pages drawn{{}, {kWideBody}};
    drawn[1].insert(drawn[1].end(), c.lines.begin(), c.lines.end());
    float below = c.lines.back().baseline + 30;
    drawn[1].push_back({"The text under it runs the whole width of the column", below});
    drawn[1].push_back({"and on.", below + 12, 72, 110});
    std::vector<std::vector<Line>> pages = make_pages(drawn);
    // Every line on page 1 gets word positions, so each word's box is its own share of the line
    // instead of the whole line.
    for (Line& line : pages[1]) spread_words(line);
    Assembled a = assemble_placed(pages, {792, 792}, Vocabulary{}, kBody, kLeading);
    std::vector<std::string> got;
    for (size_t i = 1; i < a.document.blocks.size(); ++i) {
      const Block& b = a.document.blocks[i];
      got.push_back(b.kind.type == BlockType::Heading ? "# " + b.text : b.text);
    }
    EXPECT_EQ(got, c.want) << c.why;
  }
}

TEST(Assembly, BoldSetsNoLineApartWhereNearlyAllTheBodyIsBold) {
  // A short line at body size between paragraphs: a heading when bold marks it out, a paragraph
  // where the body is bold too (as fonts that claim a bold weight for every face make it).
  for (bool bold_body : {false, true}) {
    std::vector<L> page;
    // Two-line full-width paragraphs at 100 and 200. The bold "Department of Physics" line sits
    // between them at 160, 48 below the first paragraph's last line.
    for (float top : {100.0f, 200.0f}) {
      page.push_back({"The body of the page runs over the whole width of the column", top, 72, 540,
                      kBody, bold_body});
      page.push_back({"and on over the next line of it in the same way as before", top + 12, 72,
                      540, kBody, bold_body});
      if (top == 100) page.push_back({"Department of Physics", 160, 72, 200, kBody, true});
    }
    Assembled a = assemble({{}, page});
    std::vector<BlockKind> kinds;
    for (const Block& b : a.document.blocks) kinds.push_back(b.kind);
    // The short bold line should be a heading only when the body around it is plain.
    BlockKind line = bold_body ? kParagraph : kHeading;
    EXPECT_EQ(kinds, (std::vector<BlockKind>{kParagraph, line, kParagraph}))
        << (bold_body ? "bold body" : "plain body");
  }
}

TEST(Assembly, ItalicAndRunInHeadingsRankBelowTheOthersOfTheirSize) {
  // Baseline 0 is replaced through `at` each time the line is used.
  const L text{"The text of the section follows here and runs to the end.", 0};
  // Returns a copy of the line moved to the given baseline.
  auto at = [](L l, float baseline) {
    l.baseline = baseline;
    return l;
  };
  Assembled a =
      assemble({{},
                {kWideBody,
                 {"Materials and Methods", 140, 72, 200, kBody, true},
                 at(text, 152),
                 {"Known absence", 180, 72, 200, kBody, false, true},
                 at(text, 192),
                 {"Appendix", 260, 72, 200, 14, false, true},
                 at(text, 272),
                 {"**Partial **symmetries. Some stations are symmetric only in part", 300},
                 at(text, 312)}});
  // Collects each heading's text and level, in order.
  std::vector<std::pair<std::string, uint8_t>> got;
  for (const Block& b : a.document.blocks)
    if (b.kind.type == BlockType::Heading) got.emplace_back(b.text, b.kind.level);
  // The larger italic heading ranks first by its size; the smaller size has all three kinds,
  // and the run-in heading ranks below every heading on a line of its own.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, uint8_t>>{{"Materials and Methods", 2},
                                                               {"Known absence", 3},
                                                               {"Appendix", 1},
                                                               {"Partial symmetries", 4}}));
}

TEST(Assembly, LabelsWithoutLettersAreNoHeadings) {
  // "12" and "*" at 14 points, over 1.06 body sizes, 30 apart on page 1.
  Assembled a = assemble({{}, {kWideBody, {"12", 140, 72, 90, 14}, {"*", 170, 72, 80, 14}}});
  for (const Block& b : a.document.blocks) EXPECT_EQ(b.kind, kParagraph) << b.text;
}

TEST(Assembly, EmptyRunsYieldNoBlockAndFirstLinesIndexEachPage) {
  // Page 0 holds a line with no words between two paragraphs, page 1 is empty, and page 2 has one
  // line.
  Assembled a = assemble(
      {{{"first paragraph of the text", 100}, {"", 140}, {"second paragraph of the text", 180}},
       {},
       {{"third paragraph of the text", 100}}});
  EXPECT_EQ(texts(a.document),
            (std::vector<std::string>{"first paragraph of the text", "second paragraph of the text",
                                      "third paragraph of the text"}));
  // First lines per block: 0 and 2 on page 0, because the wordless line at index 1 makes no block;
  // then 0 on page 2.
  EXPECT_EQ(a.first_lines, (std::vector<size_t>{0, 2, 0}));
  // Empty page 1 adds nothing, so the third block is on page 2.
  EXPECT_EQ(a.document.blocks[2].page, 2u);
}

TEST(Assembly, NoLinesNoBlocks) {
  // No pages at all. The second call gives two pages with no lines.
  Assembled a = assemble({});
  EXPECT_TRUE(a.document.blocks.empty());
  EXPECT_TRUE(a.first_lines.empty());
  EXPECT_FALSE(a.document.title);
  a = assemble({{}, {}});
  EXPECT_TRUE(a.document.blocks.empty());
}

TEST(Assembly, HeadingLevelsFollowNumbering) {
  // Both numbered lines are narrow and at body size. Each is followed by body text 40 lower.
  Assembled a = assemble({{},
                          {{"1 Introduction", 100, 72, 200},
                           {"Body text of the page sets the widest line", 140},
                           {"1.1 Background", 180, 72, 200},
                           {"Body text of the page in the section", 220}}});
  const std::vector<Block>& b = a.document.blocks;
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[0].kind, BlockKind::heading(1));
  EXPECT_EQ(b[2].kind, BlockKind::heading(2));
}

TEST(HeadingLevels, ByNumberingThenBySize) {
  struct Case {
    std::vector<std::pair<std::string_view, float>> headings;  // text and size
    std::vector<uint8_t> want;
    const char* why;
  };
  // A size that is not a number, to show it gets no rank of its own.
  const float kNaN = std::nanf("");
  // Sizes within 0.25 share a rank: 12 and 12.25 share one, while 12.3 ranks above 12. Eight sizes
  // falling by 2 give levels 1 to 6, and the last three all stay at 6. A numbered heading's depth
  // takes precedence over its size.
  const Case kCases[] = {
      {{{"Intro", 14}, {"Setup", 12}, {"Details", 12.2f}}, {1, 2, 2}, "sizes within 0.25 share"},
      {{{"2.1 Setup", 11}, {"Method", 11.1f}, {"Other", 14}},
       {2, 2, 1},
       "an unnumbered heading takes the depth of a numbered one of its size"},
      {{{"2.3.1 Results", 30}, {"Other", 20}, {"IV. Results", 8}},
       {3, 2, 1},
       "numbering wins over size; the unnumbered one ranks second of three sizes"},
      {{{"Abstract", 9}, {"1 Introduction", 14}, {"Notes", 9}},
       {1, 1, 2},
       "before the first numbered section only top-level front matter stands"},
      {{{"I. Introduction", 10},
        {"A. Model", 10},
        {"B. Data", 10},
        {"II. Results", 10},
        {"Acknowledgment", 10}},
       {1, 2, 2, 1, 1},
       "letters under roman numerals number subsections"},
      {{{"I. Introduction", 10},
        {"A. Model", 10},
        {"1. Kernel model", 10},
        {"2. Priors", 10},
        {"II. Results", 10}},
       {1, 2, 3, 3, 1},
       "and digits under letters subsubsections"},
      {{{"1 Introduction", 14}, {"A. Proofs", 14}, {"A.1. Lemma", 12}},
       {1, 1, 2},
       "letters after digits number appendices"},
      {{{"1 Intro", 12}, {"1.1 Sub", 12.1f}, {"Plain", 12.05f}},
       {1, 2, 1},
       "the first numbered size wins"},
      {{{"A", 20}, {"B", 18}, {"C", 16}, {"D", 14}, {"E", 12}, {"F", 10}, {"G", 8}, {"H", 6}},
       {1, 2, 3, 4, 5, 6, 6, 6},
       "levels stop at 6"},
      {{{"A", 12}, {"B", 12.25f}}, {1, 1}, "0.25 apart is within"},
      {{{"A", 12}, {"B", 12.3f}}, {2, 1}, "0.3 apart is not"},
      {{{"A", kNaN}, {"B", 12}}, {1, 1}, "a size that is not a number ranks nowhere"},
      {{{"A", 0.0f}, {"B", -0.0f}}, {1, 1}, "zeros of either sign"},
  };
  for (const Case& c : kCases) {
    std::vector<Block> blocks;
    // Each heading is followed by a paragraph of the same size. The test expects those paragraphs
    // to come out as paragraphs.
    for (auto [text, size] : c.headings) {
      Block b;
      // Every heading starts at level 1, so the levels checked afterwards are the ones
      // assign_heading_levels sets.
      b.kind = BlockKind::heading(1);
      b.text = text;
      b.size = size;
      blocks.push_back(b);
      Block p;
      p.text = "a paragraph";
      p.size = size;
      blocks.push_back(p);
    }
    // Works on the block list in place. The headings sit at even indices and the paragraphs at odd
    // ones.
    assign_heading_levels(blocks);
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(blocks[2 * i].kind, BlockKind::heading(c.want[i])) << c.why << ", heading " << i;
      EXPECT_EQ(blocks[2 * i + 1].kind, kParagraph) << c.why;
    }
  }
}

TEST(HeadingNumbers, NumberedHeadingAndDepth) {
  struct Case {
    std::string_view text;
    std::optional<uint8_t> depth;  // absent: not a numbered heading
    const char* why;
  };
  // The depth is the number of dot-separated parts: "2.3.1" gives 3 and "A.1" gives 2, up to four
  // parts. A roman numeral or a single capital needs a dot. Two digits pass, while three or four
  // give no depth.
  const Case kCases[] = {
      {"1 Introduction", 1, "plain number"},
      {"2.3 Methods", 2, "two parts"},
      {"2.3.1 Results", 3, "three parts"},
      {"1.2.3.4 Deep", 4, "four parts"},
      {"1.2.3.4.5 Deeper", std::nullopt, "five parts"},
      {"IV. Results", 1, "roman numeral with a dot"},
      {"IV Results", std::nullopt, "roman numeral without a dot"},
      {"A.1 Proof", 2, "appendix letter"},
      {"A. Proof", 1, "letter with a dot"},
      {"A Proof", std::nullopt, "a capital letter alone is a word"},
      {"3. Results.", 1, "trailing dots"},
      {"12 Things", 1, "two digits"},
      {"123 Things", std::nullopt, "three digits: a margin line number or an axis label"},
      {"2019 was a year", std::nullopt, "four digits"},
      {"1. 5", std::nullopt, "a number follows"},
      {"1..2 Gap", std::nullopt, "an empty part"},
      {"... Dots", std::nullopt, "only dots"},
      {"iv. Results", std::nullopt, "lower-case numeral"},
      {"IIII. Results", std::nullopt, "non-canonical numeral"},
      {"B.2.c Items", std::nullopt, "lower-case letter part"},
      {"1.", std::nullopt, "nothing after the number"},
      {"1 (a)", std::nullopt, "punctuation after the number"},
      {"1 \u00E9migr\u00E9s", 1, "a non-ASCII letter after the number"},
      {"  2\u00A0Setup", 1, "leading and Unicode whitespace"},
      {"", std::nullopt, "empty"},
  };
  for (const Case& c : kCases) {
    // numbered_heading agrees with whether numbering_depth returns a value, in every case.
    EXPECT_EQ(numbered_heading(c.text), c.depth.has_value()) << c.text << ": " << c.why;
    EXPECT_EQ(numbering_depth(c.text), c.depth) << c.text << ": " << c.why;
  }
}

TEST(HeadingNumbers, RomanNumerals) {
  struct Case {
    std::string_view s;
    bool want;
  };
  // The single letters I, V and X are rejected, as are XL, lower case and a trailing dot. The
  // accepted numerals run from II to XXXIX.
  const Case kCases[] = {
      {"II", true},    {"IV", true},    {"VIII", true}, {"IX", true},   {"XIV", true},
      {"XIX", true},   {"XXXIX", true}, {"I", false},   {"V", false},   {"X", false},
      {"", false},     {"IIII", false}, {"VX", false},  {"XL", false},  {"IIX", false},
      {"XXXX", false}, {"IXI", false},  {"iv", false},  {"IV.", false}, {"VV", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(is_roman_numeral(c.s), c.want) << c.s;
}

}  // namespace
}  // namespace scrivane
