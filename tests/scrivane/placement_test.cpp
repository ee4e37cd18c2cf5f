#include "scrivane/placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/page_builder.h"

namespace scrivane {
namespace {

using testing_support::PageBuilder;
using TextRun = testing_support::Run;

Block text_block(std::string text, size_t page) {
  Block b;
  b.kind = BlockKind::of(BlockType::Paragraph);
  b.text = std::move(text);
  b.page = page;
  return b;
}

LiftedTable table_at(size_t page, size_t position, std::string cell) {
  return {page, position, {}, {{{std::move(cell)}}, 0}};
}

LiftedEquation equation_at(size_t page, size_t position, std::string latex) {
  return {page, position, {}, {std::move(latex), std::nullopt, 1}};
}

// The text of text blocks and the first cell or the LaTeX of lifted ones, in order.
std::vector<std::string> order(const Document& doc) {
  std::vector<std::string> out;
  for (const Block& b : doc.blocks) {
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
  float y = 100;
  for (int i = 0; i < 4; ++i, y += 12)
    page.text(TextRun{.text = "Text before the table", .x = 100, .baseline = y});
  page.path({100, y - 8, 400, y - 7.5f}, PathKind::HorizontalRule);
  for (int i = 0; i < 6; ++i, y += 12) {
    page.text(TextRun{.text = "key", .x = 100, .baseline = y});
    page.text(TextRun{.text = std::to_string(i), .x = 300, .baseline = y});
  }
  page.path({100, y - 8, 400, y - 7.5f}, PathKind::HorizontalRule);
  for (int i = 0; i < 2; ++i, y += 12)
    page.text(TextRun{.text = "Text after the table", .x = 100, .baseline = y});
  page.page().index = 0;

  std::vector<PageRaw> pages = {page.page()};
  std::vector<std::vector<Line>> lines = {build_lines(pages[0])};
  ASSERT_EQ(lines[0].size(), 12u);
  LiftedTables lifted = lift_tables(pages, std::move(lines), {}, 10);

  ASSERT_EQ(lifted.tables.size(), 1u);
  EXPECT_EQ(lifted.tables[0].page, 0u);
  EXPECT_EQ(lifted.tables[0].position, 4u);
  EXPECT_EQ(lifted.tables[0].table.rows.size(), 6u);
  EXPECT_EQ(lifted.tables[0].table.rows[5], (std::vector<std::string>{"key", "5"}));
  EXPECT_EQ(lifted.positions, (std::vector<std::vector<size_t>>{{0, 1, 2, 3, 10, 11}}));
  ASSERT_EQ(lifted.lines[0].size(), 6u);
  EXPECT_EQ(lifted.lines[0][4].text(), "Text after the table");
}

TEST(LiftTables, PagesWithoutTablesKeepEveryLine) {
  PageBuilder page;
  page.text(TextRun{.text = "Only prose", .x = 100, .baseline = 100});
  std::vector<PageRaw> pages = {page.page(), page.page()};
  pages[1].index = 1;
  std::vector<std::vector<Line>> lines = {build_lines(pages[0]), {}};
  // Regions are looked up by page index; a list shorter than the pages is no error.
  std::vector<std::vector<Rect>> regions = {{}};
  LiftedTables lifted = lift_tables(pages, std::move(lines), regions, 10);
  EXPECT_TRUE(lifted.tables.empty());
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
    Document doc{c.blocks, std::nullopt};
    place_lifted(doc, c.first_lines, c.positions, c.tables, c.equations);
    EXPECT_EQ(order(doc), c.want);
  }
}

TEST(PlaceLifted, LiftedBlocksCarryTheirPayload) {
  Document doc;
  LiftedTable t{2, 0, {1, 2, 3, 4}, {{{"a", "b"}}, 1}};
  LiftedEquation e{2, 1, {5, 6, 7, 8}, {"x^2", "3", 0.5f}};
  place_lifted(doc, {}, {}, {t}, {e});
  ASSERT_EQ(doc.blocks.size(), 2u);
  const Block& table = doc.blocks[0];
  EXPECT_EQ(table.kind, BlockKind::of(BlockType::Table));
  EXPECT_EQ(table.text, "");
  EXPECT_EQ(table.page, 2u);
  EXPECT_EQ(table.bbox, (Rect{1, 2, 3, 4}));
  EXPECT_EQ(table.size, 0);
  EXPECT_EQ(table.table, t.table);
  const Block& equation = doc.blocks[1];
  EXPECT_EQ(equation.kind, BlockKind::of(BlockType::Equation));
  EXPECT_EQ(equation.math, e.math);
  EXPECT_FALSE(equation.table);
}

}  // namespace
}  // namespace scrivane
