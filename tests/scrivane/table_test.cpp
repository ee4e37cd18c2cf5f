/*
 * Tests table detection on synthetic pages: a Fixture places size-10 text runs and horizontal
 * rules through PageBuilder, builds lines from the page and passes page, lines, figure regions and
 * a body size to table::detect. The checks cover which stacks of rules enclose a table, the rows'
 * cell text, the header row count, the box and the lines held. Other tests call columns, build and
 * caption_lines directly on lines made by hand. Fixture::detect reads the page only when called,
 * so rows and rules must be added first.
 */
#include "scrivane/table.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/page_builder.h"

namespace scrivane::table {
namespace {

using testing_support::PageBuilder;
using testing_support::Run;
using Rows = std::vector<std::vector<std::string>>;

// Text of size 10 set in cells: each cell's text starts at its x on the row's baseline.
struct Cell {
  float x;
  std::string_view text;
};

struct Fixture {
  PageBuilder page;

  void row(float baseline, std::initializer_list<Cell> cells) {
    for (const Cell& c : cells)
      page.text(testing_support::Run{.text = c.text, .x = c.x, .baseline = baseline});
  }
  // A rule is a path 0.5 high with its top at y; the default 100..400 runs from the first column's
  // left edge past the last column at 300.
  void rule(float y, float x0 = 100, float x1 = 400) {
    page.path({x0, y, x1, y + 0.5f}, PathKind::HorizontalRule);
  }
  // A header line and three body lines in three columns, from baseline `top` on.
  void body(float top) {
    row(top, {{100, "Name"}, {200, "Value"}, {300, "Unit"}});
    row(top + 20, {{100, "alpha"}, {200, "1.5"}, {300, "m"}});
    row(top + 32, {{100, "beta"}, {200, "2.25"}, {300, "kg"}});
    row(top + 44, {{100, "gamma"}, {200, "3"}, {300, "s"}});
  }
  std::vector<Table> detect(std::vector<Rect> regions = {}, float body_size = 10) {
    lines = build_lines(page.page());
    return table::detect(page.page(), lines, regions, body_size);
  }
  std::vector<Line> lines;
};

const Rows kBody = {
    {"Name", "Value", "Unit"}, {"alpha", "1.5", "m"}, {"beta", "2.25", "kg"}, {"gamma", "3", "s"}};

TEST(TableDetect, BooktabsTableWithHeader) {
  Fixture f;
  f.rule(100);
  f.body(112);
  f.rule(116);
  f.rule(160);
  std::vector<Table> tables = f.detect();
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].rows, kBody);
  EXPECT_EQ(tables[0].header_rows, 1u);
  // The box runs from the top rule's top 100 to the bottom rule's bottom 160.5, and its four lines
  // are the header and three body lines.
  EXPECT_EQ(tables[0].bbox, (Rect{100, 100, 400, 160.5f}));
  EXPECT_EQ(tables[0].lines.size(), 4u);
}

TEST(TableDetect, RuleStacks) {
  struct Case {
    std::vector<Rect> rules;  // besides a top rule 100..400 at y 100
    std::vector<Rect> regions;
    bool caption_between;
    size_t tables;
    const char* why;
  };
  const Case kCases[] = {
      {{}, {}, false, 0, "a single rule"},
      {{{100, 160, 400, 160.5f}}, {}, false, 1, "two rules with text between"},
      {{{100, 430, 400, 430.5f}}, {}, false, 0, "rules 330 points apart never stack"},
      {{{100, 160, 170, 160.5f}}, {}, false, 0, "a rule under a quarter as wide"},
      {{{100, 160, 400, 160.5f}},
       {{450, 150, 550, 155}},
       false,
       0,
       "a figure region between the rules, even beside them"},
      {{{100, 160, 400, 160.5f}},
       {{90, 95, 410, 105}},
       false,
       0,
       "the rule inside a figure region is ignored"},
      {{{100, 180, 400, 180.5f}}, {}, true, 0, "a table caption between the rules"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    Fixture f;
    f.rule(100);
    f.body(112);
    for (const Rect& r : c.rules) f.page.path(r, PathKind::HorizontalRule);
    if (c.caption_between) f.row(170, {{200, "Table 2: Results"}});
    EXPECT_EQ(f.detect(c.regions).size(), c.tables);
  }
}

TEST(TableDetect, TableFoundWholeAmongOtherRules) {
  // Each case adds rules and lines of running text to a table of a top rule at 100, a header
  // rule at 116 and a bottom rule at 160; the table must come out alone, with its header.
  struct Case {
    std::vector<float> rules;       // full-width rules, 100..400
    std::vector<Rect> short_rules;  // other rules
    std::vector<float> prose;       // baselines of lines of running text, 100..400
    Rect bbox;
    const char* why;
  };
  // Double rules at 102 and 162 widen the box to 162.5 while its top stays at 100; the abstract's
  // rules at 30 and 80 with prose between them must not join the table's top rule.
  const Case kCases[] = {
      {{102, 162}, {}, {}, {100, 100, 400, 162.5f}, "double rules open and close the table"},
      {{},
       {{90, 240, 200, 240.5f}},
       {180, 192, 204},
       {100, 100, 400, 160.5f},
       "a footnote rule under the running text below the table"},
      {{30, 80},
       {},
       {45, 57, 69},
       {100, 100, 400, 160.5f},
       "the rules around an abstract above the table"},
  };
  // Set as one run at x 100, so each prose line is a single cell.
  constexpr std::string_view kProse =
      "Running text set in a column with word spaces only and ends.";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    Fixture f;
    f.rule(100);
    f.body(112);
    f.rule(116);
    f.rule(160);
    for (float y : c.rules) f.rule(y);
    for (const Rect& r : c.short_rules) f.page.path(r, PathKind::HorizontalRule);
    for (float y : c.prose) f.row(y, {{100, kProse}});
    std::vector<Table> tables = f.detect();
    EXPECT_EQ(tables.size(), 1u);
    // Skips the row and box checks when the count is wrong, so tables[0] is never read from an
    // empty vector.
    if (tables.size() != 1) continue;
    EXPECT_EQ(tables[0].rows, kBody);
    EXPECT_EQ(tables[0].header_rows, 1u);
    EXPECT_EQ(tables[0].bbox, c.bbox);
  }
}

TEST(TableDetect, NarrowRulesMakeNoTable) {
  Fixture f;
  f.rule(100, 100, 210);
  f.row(112, {{100, "a"}, {200, "b"}});
  f.rule(116, 100, 210);
  // 110 points is less than 12 body sizes.
  EXPECT_TRUE(f.detect().empty());
}

TEST(TableDetect, CaptionSeparatesTwoTables) {
  Fixture f;
  f.rule(100);
  f.body(112);
  f.rule(160);
  // The caption at 200 lies between the first table's bottom rule 160 and the second's top rule
  // 220, so the two stacks stay apart.
  f.row(200, {{150, "Table 2: Results of the second run"}});
  f.rule(220);
  f.body(232);
  f.rule(280);
  std::vector<Table> tables = f.detect();
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].rows, kBody);
  EXPECT_EQ(tables[1].rows, kBody);
  // Unlike BooktabsTableWithHeader there is no rule under the first table's header line, and 0
  // header rows are expected.
  EXPECT_EQ(tables[0].header_rows, 0u);
}

TEST(TableDetect, SingleCellLinesAreNoTable) {
  Fixture f;
  f.rule(100);
  f.row(112, {{100, "A sentence set between two rules"}});
  f.row(124, {{100, "and another one below it."}});
  f.rule(130);
  EXPECT_TRUE(f.detect().empty());
}

TEST(TableDetect, LinesOutsideTheRulesStayOut) {
  Fixture f;
  f.rule(100);
  f.body(112);
  f.row(140, {{20, "margin"}});  // middle 27, more than B left of the rules
  f.rule(160);
  // This two-cell row sits below the bottom rule at 160 and must stay out of the table.
  f.row(170, {{100, "below"}, {300, "it"}});
  std::vector<Table> tables = f.detect();
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].rows, kBody);
}

TEST(TableDetect, HeaderSpanningColumnsOverPartialRules) {
  // Top rule; "Group" centred over columns 2-3 with a partial rule under it; a second header
  // line; the rule under the header; two body lines; the bottom rule.
  Fixture f;
  f.rule(100);
  f.row(112, {{100, "Case"}, {240, "Group"}});
  // The partial rule 195..320 lies under "Group" and across the columns at 200 and 300, and the
  // expected rows repeat "Group" in both; the full rule at 130 closes a two-line header.
  f.rule(115, 195, 320);
  f.row(126, {{200, "lo"}, {300, "hi"}});
  f.rule(130);
  f.row(142, {{100, "x"}, {200, "1"}, {300, "2"}});
  f.row(154, {{100, "y"}, {200, "3"}, {300, "4"}});
  f.rule(160);
  std::vector<Table> tables = f.detect();
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].rows,
            (Rows{{"Case", "Group", "Group"}, {"", "lo", "hi"}, {"x", "1", "2"}, {"y", "3", "4"}}));
  EXPECT_EQ(tables[0].header_rows, 2u);
}

TEST(TableDetect, RulesPaintedAsStretchedPixels) {
  Fixture f;
  for (float y : {100.0f, 116.0f, 160.0f}) {
    // Each rule is an image set in a 300 by 0.5 rectangle instead of a path; no rule() call is
    // made, yet the table is expected.
    f.page.page().images.push_back({{100, y, 400, y + 0.5f}, 0, 1, 1});
  }
  f.body(112);
  std::vector<Table> tables = f.detect();
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].rows, kBody);
}

// Lines of words given by their x ranges, on baselines 12 points apart.
std::vector<Line> word_lines(const std::vector<std::vector<std::pair<float, float>>>& spans) {
  // Each word is "w" with a box from 8 above to 2 below the baseline; a line's box starts as its
  // first word's box and grows by union with each later one.
  std::vector<Line> lines;
  float baseline = 100;
  for (const auto& line_spans : spans) {
    Line& line = lines.emplace_back();
    line.baseline = baseline;
    for (auto [x0, x1] : line_spans) {
      line.words.push_back({"w", {x0, baseline - 8, x1, baseline + 2}, 0, 0});
      line.bbox = line.words.size() == 1 ? line.words.back().bbox
                                         : unite(line.bbox, line.words.back().bbox);
    }
    baseline += 12;
  }
  return lines;
}

TEST(TableColumns, GapsNarrowerThanTheMinimumAreBridged) {
  struct Case {
    float gap;
    float body_size;
    size_t columns;
    const char* why;
  };
  // Each line's words are 100..120 and 120+gap..150; per the notes the limit at B = 10 is 5.5, so
  // 5 bridges and 6 splits, and at B = 2 a floor of 2 points applies, so 3 splits and 1 bridges.
  const Case kCases[] = {
      {5, 10, 1, "5 points at B = 10 is a word space"},
      {6, 10, 2, "6 points at B = 10 splits (the limit is 5.5)"},
      {3, 2, 2, "at a small body size the floor of 2 points holds"},
      {1, 2, 1, "1 point is under the floor of 2 points"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    std::vector<Line> lines =
        word_lines({{{100, 120}, {120 + c.gap, 150}}, {{100, 120}, {120 + c.gap, 150}}});
    std::vector<size_t> rows = {0, 1};
    EXPECT_EQ(columns(lines, rows, 100, 150, c.body_size).size(), c.columns);
  }
}

TEST(TableBuild, WordsGoToTheColumnHoldingTheirMiddleOrTheNearest) {
  std::vector<Line> lines = word_lines({{{100, 110}, {200, 210}},
                                        {{100, 110}, {200, 210}},
                                        {{100, 110}, {200, 210}},
                                        {{125, 135}},
                                        {{150, 160}},
                                        {{175, 185}}});
  std::vector<size_t> rows = {0, 1, 2, 3, 4, 5};
  std::vector<Column> cols = columns(lines, rows, 100, 210, 10);
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(cols[0].x0, 100);
  EXPECT_EQ(cols[0].x1, 110);
  Built built = build(lines, rows, cols, 10);
  EXPECT_EQ(built.cells[3], (std::vector<std::string>{"w", ""})) << "nearer the left column";
  EXPECT_EQ(built.cells[4], (std::vector<std::string>{"w", ""})) << "equally near: the left one";
  EXPECT_EQ(built.cells[5], (std::vector<std::string>{"", "w"})) << "nearer the right column";
}

TEST(TableBuild, LinesOnOneBaselineAreOneRow) {
  // A row cut in two at a column gutter, then a row in one piece.
  std::vector<Line> lines = word_lines({{{100, 110}}, {{200, 210}}, {{100, 110}, {200, 210}}});
  lines[1].baseline = lines[0].baseline;
  std::vector<size_t> rows = {1, 0, 2};
  std::vector<Column> cols = {{100, 110}, {200, 210}};
  Built built = build(lines, rows, cols, 10);
  EXPECT_EQ(built.cells, (Rows{{"w", "w"}, {"w", "w"}}));
  EXPECT_EQ(built.baselines, (std::vector<float>{100, 124}));
}

TEST(TableCaptionLines, TableNumbers) {
  struct Case {
    std::string_view text;
    bool caption;
  };
  // "Table", "TABLE" and "Tab." followed by a number count, with or without text after; a plural,
  // a number in parentheses, a lettered number like A1 or the bare word do not.
  const Case kCases[] = {
      {"Table 2: Results", true}, {"TABLE IV. Errors", true}, {"Tab. 3 Runs", true},
      {"table (1) x", false},     {"Table 2", true},          {"Tables 1 and 2", false},
      {"Table A1: x", false},     {".: 1 x", false},          {"Table", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    PageBuilder page;
    page.text(testing_support::Run{.text = c.text, .x = 100, .baseline = 100});
    std::vector<Line> lines = build_lines(page.page());
    EXPECT_EQ(caption_lines(lines).size(), c.caption ? 1u : 0u);
  }
}

}  // namespace
}  // namespace scrivane::table
