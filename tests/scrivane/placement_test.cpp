/*
 * Tests the steps that take tables and equations out of each page's lines, merge them back into
 * the block order, and place figures among the text. Lines come from build_lines over pages made
 * with PageBuilder. lift_tables and lift_equations remove lines and rewrite a per-page positions
 * list, which holds each remaining line's original index, and place_lifted then orders lifted and
 * text blocks by page and position. The figure tests work on finished Documents: caption_for picks
 * a caption, insert_figure finds a figure's slot, and drop_text_inside_figures removes labels
 * inside a region grown by with_labels.
 */
#include "scrivane/placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/page_builder.h"

namespace scrivane {
namespace {

using testing_support::PageBuilder;
using TextRun = testing_support::Run;

// Only kind, text and page are set; the box stays default, so the tests using this depend on page
// and order alone.
Block text_block(std::string text, size_t page) {
  Block b;
  b.kind = BlockKind::of(BlockType::Paragraph);
  b.text = std::move(text);
  b.page = page;
  return b;
}

// A lifted table with an empty box and a single row of a single cell, which is the string order()
// reports for it.
LiftedTable table_at(size_t page, size_t position, std::string cell) {
  return {page, position, {}, {{{std::move(cell)}}, 0}};
}

// A lifted equation with an empty box, no number and confidence 1, reported by order() through its
// LaTeX.
LiftedEquation equation_at(size_t page, size_t position, std::string latex) {
  return {page, position, {}, {std::move(latex), std::nullopt, 1}};
}

// Positions for a page from which nothing was lifted yet, e.g. identity(4) is {0, 1, 2, 3}.
std::vector<size_t> identity(size_t n) {
  std::vector<size_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = i;
  return out;
}

// Adds a run set in the maths font (font 1).
void math_text(PageBuilder& b, testing_support::Run run) {
  // The glyph count before the run is added, so only the run's own glyphs are switched to font 1.
  size_t first = b.page().glyphs.size();
  b.text(run);
  for (size_t i = first; i < b.page().glyphs.size(); ++i) b.page().glyphs[i].font = 1;
}

// The text font is interned before the maths font, in line with math_text marking maths glyphs as
// font 1.
DocRaw document(PageRaw page) {
  DocRaw doc;
  doc.fonts.intern("CMR10");
  doc.fonts.intern("CMMI10");
  doc.pages.push_back(std::move(page));
  return doc;
}

// The text of text blocks and the first cell or the LaTeX of lifted ones, in order.
std::vector<std::string> order(const Document& doc) {
  std::vector<std::string> out;
  for (const Block& b : doc.blocks) {
    // A table is checked before maths, so a block carrying both would be reported by its first
    // cell.
    if (b.table) {
      out.push_back(b.table->rows.at(0).at(0));
    } else if (b.math) {
      out.push_back(b.math->latex);
    } else {
      out.push_back(b.text);
    }
  }
  return out;
}

TEST(LiftTables, TableLinesLeaveTheFlowWithTheirPositions) {
  // Lines 0-3 text, 4-9 a ruled table of two columns, 10-11 text.
  PageBuilder page;
  // Baselines step by 12 points from 100, so the prose ends at 136 and the first rule lies at 140
  // to 140.5, between the last prose line and the first row.
  float y = 100;
  for (int i = 0; i < 4; ++i, y += 12)
    page.text(TextRun{.text = "Text before the table", .x = 100, .baseline = y});
  page.path({100, y - 8, 400, y - 7.5f}, PathKind::HorizontalRule);
  for (int i = 0; i < 6; ++i, y += 12) {
    page.text(TextRun{.text = "key", .x = 100, .baseline = y});
    page.text(TextRun{.text = std::to_string(i), .x = 300, .baseline = y});
  }
  // After six rows y is 220, so this rule lies at 212 to 212.5, above the text that follows at 220
  // and 232.
  page.path({100, y - 8, 400, y - 7.5f}, PathKind::HorizontalRule);
  for (int i = 0; i < 2; ++i, y += 12)
    page.text(TextRun{.text = "Text after the table", .x = 100, .baseline = y});
  page.page().index = 0;

  std::vector<PageRaw> pages = {page.page()};
  std::vector<std::vector<Line>> lines = {build_lines(pages[0])};
  ASSERT_EQ(lines[0].size(), 12u);
  // The lines are moved in and come back in lifted.lines with the table's rows removed; an empty
  // region list is passed.
  LiftedTables lifted = lift_tables(pages, std::move(lines), {}, 10);

  ASSERT_EQ(lifted.tables.size(), 1u);
  EXPECT_EQ(lifted.tables[0].page, 0u);
  EXPECT_EQ(lifted.tables[0].position, 4u);
  EXPECT_EQ(lifted.tables[0].table.rows.size(), 6u);
  EXPECT_EQ(lifted.tables[0].table.rows[5], (std::vector<std::string>{"key", "5"}));
  // The lines left keep their original indices, so the gap from 3 to 10 marks where the six rows
  // stood.
  EXPECT_EQ(lifted.positions, (std::vector<std::vector<size_t>>{{0, 1, 2, 3, 10, 11}}));
  ASSERT_EQ(lifted.lines[0].size(), 6u);
  EXPECT_EQ(lifted.lines[0][4].text(), "Text after the table");
}

TEST(LiftTables, PagesWithoutTablesKeepEveryLine) {
  PageBuilder page;
  page.text(TextRun{.text = "Only prose", .x = 100, .baseline = 100});
  // The same page twice, the copy given index 1 and no lines at all.
  std::vector<PageRaw> pages = {page.page(), page.page()};
  pages[1].index = 1;
  std::vector<std::vector<Line>> lines = {build_lines(pages[0]), {}};
  // Regions are looked up by page index; a list shorter than the pages is no error.
  std::vector<std::vector<Rect>> regions = {{}};
  LiftedTables lifted = lift_tables(pages, std::move(lines), regions, 10);
  EXPECT_TRUE(lifted.tables.empty());
  // A page without lines still gets an entry, an empty one.
  EXPECT_EQ(lifted.positions, (std::vector<std::vector<size_t>>{{0}, {}}));
  EXPECT_EQ(lifted.lines[0].size(), 1u);
}

TEST(PlaceLifted, MergesByPageAndPosition) {
  struct Case {
    std::vector<Block> blocks;
    std::vector<size_t> first_lines;
    std::vector<std::vector<size_t>> positions;
    std::vector<LiftedTable> tables;
    std::vector<LiftedEquation> equations;
    std::vector<std::string> want;
    const char* why;
  };
  // first_lines[i] indexes block i's first line within its page's positions, and that position is
  // the block's key: in the first case block b's index 4 gives position 10, so the table at 4 goes
  // before it.
  const Case kCases[] = {
      {{text_block("a", 0), text_block("b", 0)},
       {0, 4},
       {{0, 1, 2, 3, 10, 11}},
       {table_at(0, 4, "T")},
       {},
       {"a", "T", "b"},
       "a table from lines 4-9 goes between the blocks at positions 0-3 and 10"},
      {{text_block("a", 0)},
       {0},
       {{5}},
       {table_at(0, 5, "T")},
       {equation_at(0, 5, "E")},
       {"T", "E", "a"},
       "on equal keys the table comes first, and both before a text block of that key"},
      {{text_block("a", 0), text_block("b", 1)},
       {0},
       {{0}, {0}},
       {table_at(0, 7, "T0"), table_at(1, 3, "T1")},
       {},
       {"a", "T0", "T1", "b"},
       "a text block with no first line sorts after every lifted block of its page"},
      {{text_block("a", 0), text_block("b", 1)},
       {0, 9},
       {{0}, {0}},
       {table_at(1, 0, "T1")},
       {},
       {"a", "T1", "b"},
       "a first line past its page's positions counts as the largest position"},
      {{text_block("a", 0)},
       {0},
       {{0}},
       {table_at(3, 0, "T3"), table_at(2, 5, "T2")},
       {equation_at(2, 1, "E2")},
       {"a", "E2", "T2", "T3"},
       "lifted blocks past the last text page are appended in key order"},
      {{}, {}, {}, {table_at(0, 0, "T")}, {}, {"T"}, "a document without text blocks"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    // A fresh copy per case, since place_lifted rewrites doc's blocks in place.
    Document doc{c.blocks, std::nullopt};
    place_lifted(doc, c.first_lines, c.positions, c.tables, c.equations);
    EXPECT_EQ(order(doc), c.want);
  }
}

TEST(PlaceLifted, LiftedBlocksCarryTheirPayload) {
  Document doc;
  LiftedTable t{2, 0, {1, 2, 3, 4}, {{{"a", "b"}}, 1}};
  LiftedEquation e{2, 1, {5, 6, 7, 8}, {"x^2", "3", 0.5f}};
  // Without text blocks the lifted ones come out by key: the table at position 0 before the
  // equation at 1, both on page 2.
  place_lifted(doc, {}, {}, {t}, {e});
  ASSERT_EQ(doc.blocks.size(), 2u);
  const Block& table = doc.blocks[0];
  EXPECT_EQ(table.kind, BlockKind::of(BlockType::Table));
  EXPECT_EQ(table.text, "");
  EXPECT_EQ(table.page, 2u);
  EXPECT_EQ(table.bbox, (Rect{1, 2, 3, 4}));
  // A lifted block carries no text and a size of 0.
  EXPECT_EQ(table.size, 0);
  EXPECT_EQ(table.table, t.table);
  const Block& equation = doc.blocks[1];
  EXPECT_EQ(equation.kind, BlockKind::of(BlockType::Equation));
  EXPECT_EQ(equation.math, e.math);
  EXPECT_FALSE(equation.table);
}

TEST(LiftEquations, DisplaysLeaveTheFlowAndInlineFormulasBecomeLatexWords) {
  PageBuilder b;
  b.text({.text = "The energy of the system is given by", .x = 72, .baseline = 100});
  math_text(b, {.text = "E = mc", .x = 280, .baseline = 120});
  // A smaller glyph above the baseline of 120 in the maths font, which the formula takes in as the
  // superscript of "mc".
  b.glyph(U'2', Rect{311, 110, 314, 115}, 114, 7);
  b.page().glyphs.back().font = 1;
  // The equation number at the right margin, on the same baseline as the formula.
  b.text({.text = "(4)", .x = 520, .baseline = 120});
  b.text({.text = "where m is the mass and ", .x = 72, .baseline = 140});
  math_text(b, {.text = "v = fg", .x = 192, .baseline = 140});
  b.text({.text = " the rest", .x = 222, .baseline = 140});
  DocRaw doc = document(b.page());
  std::vector<std::vector<Line>> lines = {build_lines(doc.pages[0])};
  ASSERT_EQ(lines[0].size(), 3u);
  // Positions as line lifting before may have left them: line 1 stood at position 5.
  std::vector<std::vector<size_t>> positions = {{2, 5, 9}};
  // One default band for the only page.
  std::vector<std::vector<Band>> bands = {{Band{}}};

  std::vector<LiftedEquation> lifted = lift_equations(doc, bands, lines, positions);
  ASSERT_EQ(lifted.size(), 1u);
  EXPECT_EQ(lifted[0].page, 0u);
  EXPECT_EQ(lifted[0].position, 5u);
  EXPECT_EQ(lifted[0].math.latex, "E = mc^2");
  EXPECT_EQ(lifted[0].math.number, "4");
  EXPECT_EQ(lifted[0].math.confidence, 1);
  // The number at x 520 is no part of the box, which ends before 330.
  EXPECT_LT(lifted[0].bbox.x1, 330);  // the number is no part of the equation
  ASSERT_EQ(lines[0].size(), 2u);
  EXPECT_EQ(positions[0], (std::vector<size_t>{2, 9}));
  // The inline formula stays in its line, wrapped in dollar signs.
  EXPECT_EQ(lines[0][1].text(), "where m is the mass and $v = fg$ the rest");
}

TEST(LiftEquations, TheNumberedRowsOfAnAlignmentAreOneDisplay) {
  PageBuilder b;
  b.text({.text = "The two laws read", .x = 72, .baseline = 100});
  // Rows 15 points apart, their relations at one position, each with its number at the right.
  math_text(b, {.text = "a = b + c", .x = 250, .baseline = 120});
  b.text({.text = "(1)", .x = 520, .baseline = 120});
  math_text(b, {.text = "d = e", .x = 250, .baseline = 135});
  b.text({.text = "(2)", .x = 520, .baseline = 135});
  b.text({.text = "which hold for every state of the system.", .x = 72, .baseline = 160});
  DocRaw doc = document(b.page());
  std::vector<std::vector<Line>> lines = {build_lines(doc.pages[0])};
  ASSERT_EQ(lines[0].size(), 4u);
  std::vector<std::vector<size_t>> positions = {identity(4)};
  std::vector<std::vector<Band>> bands = {{Band{}}};

  std::vector<LiftedEquation> lifted = lift_equations(doc, bands, lines, positions);
  ASSERT_EQ(lifted.size(), 1u);
  // Each row's relation becomes an alignment point and each number a tag, while the equation's
  // number is the first row's.
  EXPECT_EQ(lifted[0].math.latex,
            "\\begin{align*} a &= b + c \\tag{1} \\\\ d &= e \\tag{2} \\end{align*}");
  EXPECT_EQ(lifted[0].math.number, "1");
  // The display takes the first row's position, and positions keep the lines before and after it,
  // 0 and 3.
  EXPECT_EQ(lifted[0].position, 1u);
  EXPECT_EQ(positions[0], (std::vector<size_t>{0, 3}));
}

TEST(LiftEquations, ProseLettersRunIntoAFormulaStayProse) {
  PageBuilder b;
  b.text({.text = "where ", .x = 72, .baseline = 100});
  math_text(b, {.text = "t", .x = 102, .baseline = 100});
  // Smaller and set 2 points lower than the line, so it is read as the subscript of t.
  math_text(b, {.text = "a", .x = 107, .baseline = 102, .size = 7});
  b.text({.text = "is the time", .x = 111, .baseline = 100});
  DocRaw doc = document(b.page());
  std::vector<std::vector<Line>> lines = {build_lines(doc.pages[0])};
  ASSERT_EQ(lines[0].size(), 1u);
  // With no gap the maths letters and the prose word run into one word, "tais".
  ASSERT_EQ(lines[0][0].words[1].text, "tais");
  std::vector<std::vector<size_t>> positions = {{0}};
  // An empty band list is no error, and nothing is lifted as a display.
  EXPECT_TRUE(lift_equations(doc, {}, lines, positions).empty());
  // The inline pass splits the word again, leaving the prose letters outside the dollar signs.
  EXPECT_EQ(lines[0][0].text(), "where $t_a$ is the time");
}

TEST(LiftEquations, AFormulaGluedToItsOpeningParenthesisIsWrittenOnce) {
  PageBuilder b;
  // text returns where the run ends, so each run starts right after the last one.
  float x = b.text({.text = "two thresholds (", .x = 72, .baseline = 100});
  x = b.text({.text = "v = fg", .x = x, .baseline = 100});
  // Marks the glyphs of the last run as maths, counted as its six characters.
  for (size_t i = b.page().glyphs.size() - 6; i < b.page().glyphs.size(); ++i)
    b.page().glyphs[i].font = 1;
  b.text({.text = " and its bound) hold", .x = x, .baseline = 100});
  DocRaw doc = document(b.page());
  std::vector<std::vector<Line>> lines = {build_lines(doc.pages[0])};
  ASSERT_EQ(lines[0].size(), 1u);
  std::vector<std::vector<size_t>> positions = {{0}};
  lift_equations(doc, {}, lines, positions);
  // The opening parenthesis stays in the text ahead of the formula and the formula appears only
  // once.
  EXPECT_EQ(lines[0][0].text(), "two thresholds ($v = fg$ and its bound) hold");
}

TEST(LiftEquations, DollarSignsOfTheTextAreEscapedSoOnlyFormulasHaveBareOnes) {
  PageBuilder b;
  b.text({.text = "It costs $5 and ", .x = 72, .baseline = 100});
  math_text(b, {.text = "v = fg", .x = 160, .baseline = 100});
  b.text({.text = " US$7", .x = 190, .baseline = 100});
  b.text({.text = "A line of $$ without maths", .x = 72, .baseline = 120});
  DocRaw doc = document(b.page());
  std::vector<std::vector<Line>> lines = {build_lines(doc.pages[0])};
  ASSERT_EQ(lines[0].size(), 2u);
  std::vector<std::vector<size_t>> positions = {{0, 1}};
  lift_equations(doc, {}, lines, positions);
  // Dollar signs of the text are escaped so that a bare pair always marks a formula.
  EXPECT_EQ(lines[0][0].text(), "It costs \\$5 and $v = fg$ US\\$7");
  // Escaping applies on a line without any formula too.
  EXPECT_EQ(lines[0][1].text(), "A line of \\$\\$ without maths");
}

TEST(LiftEquations, ColumnOfTheLineFromItsBand) {
  // A short formula centred in the right column of two: centred only within that column.
  PageBuilder b;
  b.text({.text = "left column text runs across the whole of its column here",
          .x = 72,
          .baseline = 100});
  b.text(
      {.text = "right column text runs across the whole of its column", .x = 312, .baseline = 100});
  math_text(b, {.text = "a = b", .x = 432, .baseline = 130});
  DocRaw doc = document(b.page());
  for (bool with_gutter : {false, true}) {
    // The lines are split at the gutter alike in both passes, so only the band's gutters differ
    // between them.
    std::vector<std::vector<Line>> lines = {
        split_at_gutters(doc.pages[0], build_lines(doc.pages[0]), {{300, 312}})};
    std::vector<std::vector<size_t>> positions = {identity(lines[0].size())};
    std::vector<std::vector<Band>> bands = {{Band{}}};
    if (with_gutter) bands[0][0].gutters = {{300, 312}};
    std::vector<LiftedEquation> lifted = lift_equations(doc, bands, lines, positions);
    // Judged against the whole page the short formula is not lifted; with the band's gutter it is
    // centred within the right column and lifted.
    EXPECT_EQ(lifted.size(), with_gutter ? 1u : 0u) << with_gutter;
  }
}

TEST(LiftEquations, PagesWithoutLinesOrBands) {
  DocRaw doc = document(PageRaw{});
  doc.pages.push_back(PageRaw{});
  doc.pages[1].index = 1;
  std::vector<std::vector<Line>> lines(2);
  std::vector<std::vector<size_t>> positions;  // shorter than the pages: grown
  // Empty lines and no bands make no lift, and positions grows to one entry per page.
  EXPECT_TRUE(lift_equations(doc, {}, lines, positions).empty());
  EXPECT_EQ(positions.size(), 2u);
}

// A block of any type with a box, for the tests that measure distances against kRegion.
Block block_at(BlockType type, std::string text, size_t page, Rect box) {
  Block b;
  b.kind = BlockKind::of(type);
  b.text = std::move(text);
  b.page = page;
  b.bbox = box;
  return b;
}

Block caption_at(std::string text, Rect box, size_t page = 0) {
  return block_at(BlockType::Caption, std::move(text), page, box);
}

// The texts of the blocks in order, a figure written as "[figure]".
std::vector<std::string> texts(const Document& doc) {
  std::vector<std::string> out;
  for (const Block& b : doc.blocks)
    out.push_back(b.kind.type == BlockType::Figure ? "[figure]" : b.text);
  return out;
}

// A figure occupying x 100-400, y 200-400 on page 0.
constexpr Rect kRegion{100, 200, 400, 400};

TEST(CaptionFor, NearestCaptionOverlappingTheFigure) {
  struct Case {
    std::vector<Block> blocks;
    std::optional<size_t> want;
    const char* why;
  };
  const Case kCases[] = {
      {{caption_at("far", {100, 440, 400, 450}), caption_at("near", {100, 412, 400, 422})},
       1,
       "of captions 40 and 12 points below, the nearer"},
      {{caption_at("too far", {100, 495, 400, 505})}, std::nullopt, "95 points below is too far"},
      {{caption_at("edge", {100, 490, 400, 500})}, 0, "90 points below still counts"},
      {{caption_at("above", {100, 180, 400, 190})}, 0, "a caption above, 10 points away"},
      {{caption_at("below", {100, 402, 400, 412}), caption_at("overlapping", {120, 380, 380, 395})},
       1,
       "a caption overlapping the figure has a negative gap and wins"},
      {{caption_at("first", {100, 410, 250, 420}), caption_at("second", {250, 410, 400, 420})},
       0,
       "on equal gaps the earlier block"},
      {{caption_at("beside", {400, 410, 500, 420}), caption_at("page 1", {100, 410, 400, 420}, 1),
        block_at(BlockType::Paragraph, "prose", 0, {100, 410, 400, 420})},
       std::nullopt,
       "only captions of the page that overlap the figure horizontally"},
  };
  for (const Case& c : kCases) {
    Document doc{c.blocks, std::nullopt};
    // The result is an index into doc.blocks, so the order of the case's blocks matters.
    EXPECT_EQ(caption_for(doc, 0, kRegion), c.want) << c.why;
  }
}

TEST(InsertFigure, PlacedAfterTheTextAboveItOrAtItsPage) {
  struct Case {
    std::vector<Block> blocks;
    size_t page;
    std::vector<std::string> want;
    const char* why;
  };
  const Case kCases[] = {
      {{text_block("p0", 0), block_at(BlockType::Paragraph, "above", 1, {100, 100, 400, 150}),
        block_at(BlockType::Paragraph, "below", 1, {100, 450, 400, 500}),
        block_at(BlockType::Paragraph, "beside", 1, {420, 100, 500, 150})},
       1,
       {"p0", "above", "[figure]", "below", "beside"},
       "after the last block of its page that ends above it and overlaps it horizontally"},
      {{text_block("p0", 0), block_at(BlockType::Paragraph, "below", 1, {100, 450, 400, 500}),
        text_block("p2", 2)},
       1,
       {"p0", "[figure]", "below", "p2"},
       "with nothing above it, before the first block of its page"},
      {{text_block("p0", 0), text_block("p2", 2)},
       1,
       {"p0", "[figure]", "p2"},
       "a page without blocks: before the first block of a later page"},
      {{text_block("p0", 0), text_block("p1", 1)}, 4, {"p0", "p1", "[figure]"}, "at the end"},
  };
  for (const Case& c : kCases) {
    Document doc{c.blocks, std::nullopt};
    // The region spans y 200 to 400, so a block ending at 150 is above it and one starting at 450
    // is below it.
    insert_figure(doc, c.page, kRegion, "assets/figure-001.png");
    EXPECT_EQ(texts(doc), c.want) << c.why;
  }
}

TEST(InsertFigure, TheBlockCarriesRegionPageAndAsset) {
  Document doc;
  insert_figure(doc, 3, kRegion, "figs/figure-002.png");
  ASSERT_EQ(doc.blocks.size(), 1u);
  const Block& figure = doc.blocks[0];
  EXPECT_EQ(figure.kind, BlockKind::of(BlockType::Figure));
  EXPECT_EQ(figure.text, "");
  EXPECT_EQ(figure.page, 3u);
  EXPECT_EQ(figure.bbox, kRegion);
  EXPECT_EQ(figure.size, 0);
  EXPECT_EQ(figure.asset, "figs/figure-002.png");
  EXPECT_FALSE(figure.table || figure.math || figure.reference);
  Document without;
  // A figure may be inserted with no asset.
  insert_figure(without, 0, kRegion, std::nullopt);
  EXPECT_FALSE(without.blocks.at(0).asset);
}

TEST(DropTextInsideFigures, ShortTextInTheGrownRegionLeaves) {
  const std::string ten = "one two three four five six seven eight nine ten";
  const std::string thirteen = ten + " eleven twelve thirteen";
  struct Case {
    Block block;
    bool kept;
    const char* why;
  };
  // The region grown by 18 reaches y 418: a label centred at 415 lies inside it and one centred at
  // 421 lies outside.
  const Case kCases[] = {
      {block_at(BlockType::Paragraph, ten, 0, {150, 410, 350, 420}), false,
       "a 10-word label centred 15 points below the region (grown by 18)"},
      {block_at(BlockType::Paragraph, ten, 0, {150, 416, 350, 426}), true,
       "centred 21 points below: outside the grown region"},
      {block_at(BlockType::Heading, "150", 0, {80, 300, 95, 310}), false,
       "a tick number left of the axis that assembly took for a heading"},
      {block_at(BlockType::Paragraph, thirteen, 0, {150, 300, 350, 310}), true,
       "13 words inside the region are prose"},
      {block_at(BlockType::Paragraph, "PI $-4$ F3 10 0 2 4 6 8 10 12 14 16 18 20 Time t", 0,
                {90, 300, 400, 410}),
       false, "17 words, but tick numbers and symbols: an axis run together"},
      {block_at(BlockType::Caption, "Figure 1.", 0, {150, 300, 350, 310}), true,
       "a caption inside is kept"},
      {block_at(BlockType::Equation, "", 0, {150, 300, 350, 310}), true, "so is an equation"},
      {block_at(BlockType::Paragraph, "label", 1, {150, 300, 350, 310}), true,
       "a label on another page"},
      {block_at(BlockType::Paragraph, ten, 0, {90, 300, 500, 310}), false,
       "centre inside although the block runs out of the region"},
  };
  const FigureAt figures[] = {{0, kRegion}};
  for (const Case& c : kCases) {
    // Blocks on pages 0 and 2 around the tested one show that only the tested block is removed or
    // kept.
    Document doc{{text_block("before", 0), c.block, text_block("after", 2)}, std::nullopt};
    drop_text_inside_figures(doc, figures);
    std::vector<std::string> want{"before"};
    if (c.kept) want.push_back(c.block.text);
    want.push_back("after");
    EXPECT_EQ(texts(doc), want) << c.why;
  }
}

TEST(DropTextInsideFigures, AnAxisTitleBesideItsTickNumbersLeaves) {
  // Tick numbers 6 points under the region; the axis title under them, and a line further on.
  Document doc{{block_at(BlockType::Paragraph, "0 5 10 15 20", 0, {100, 404, 400, 412}),
                block_at(BlockType::Heading, "Day of season", 0, {220, 418, 280, 428}),
                block_at(BlockType::Heading, "Results", 0, {100, 440, 160, 450})},
               std::nullopt};
  const FigureAt figures[] = {{0, kRegion}};
  // The region grows over the tick numbers ending at 412 and the title below them ending at 428,
  // but not on to the heading at 440.
  EXPECT_EQ(with_labels(doc, figures[0]), (Rect{100, 200, 400, 428}));
  drop_text_inside_figures(doc, figures);
  EXPECT_EQ(texts(doc), std::vector<std::string>{"Results"})
      << "the region grows over its labels once, never on into the text";
}

TEST(DropTextInsideFigures, NoFiguresKeepEveryBlock) {
  Document doc{{block_at(BlockType::Paragraph, "0 1 2", 0, {150, 300, 350, 310})}, std::nullopt};
  // An empty figure list leaves every block in place, even a short run of numbers.
  drop_text_inside_figures(doc, {});
  EXPECT_EQ(doc.blocks.size(), 1u);
}

}  // namespace
}  // namespace scrivane
