#include "scrivane/placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/page_builder.h"

namespace scrivane {
namespace {

using testing_support::PageBuilder;

std::vector<size_t> identity(size_t n) {
  std::vector<size_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = i;
  return out;
}

// Adds a run set in the maths font (font 1).
void math_text(PageBuilder& b, testing_support::Run run) {
  size_t first = b.page().glyphs.size();
  b.text(run);
  for (size_t i = first; i < b.page().glyphs.size(); ++i) b.page().glyphs[i].font = 1;
}

DocRaw document(PageRaw page) {
  DocRaw doc;
  doc.fonts.intern("CMR10");
  doc.fonts.intern("CMMI10");
  doc.pages.push_back(std::move(page));
  return doc;
}

TEST(LiftEquations, DisplaysLeaveTheFlowAndInlineFormulasBecomeLatexWords) {
  PageBuilder b;
  b.text({.text = "The energy of the system is given by", .x = 72, .baseline = 100});
  math_text(b, {.text = "E = mc", .x = 280, .baseline = 120});
  b.glyph(U'2', Rect{311, 110, 314, 115}, 114, 7);
  b.page().glyphs.back().font = 1;
  b.text({.text = "(4)", .x = 520, .baseline = 120});
  b.text({.text = "where m is the mass and ", .x = 72, .baseline = 140});
  math_text(b, {.text = "v = fg", .x = 192, .baseline = 140});
  b.text({.text = " the rest", .x = 222, .baseline = 140});
  DocRaw doc = document(b.page());
  std::vector<std::vector<Line>> lines = {build_lines(doc.pages[0])};
  ASSERT_EQ(lines[0].size(), 3u);
  // Positions as line lifting before may have left them: line 1 stood at position 5.
  std::vector<std::vector<size_t>> positions = {{2, 5, 9}};
  std::vector<std::vector<Band>> bands = {{Band{}}};

  std::vector<LiftedEquation> lifted = lift_equations(doc, bands, lines, positions);
  ASSERT_EQ(lifted.size(), 1u);
  EXPECT_EQ(lifted[0].page, 0u);
  EXPECT_EQ(lifted[0].position, 5u);
  EXPECT_EQ(lifted[0].math.latex, "E = mc^2");
  EXPECT_EQ(lifted[0].math.number, "4");
  EXPECT_EQ(lifted[0].math.confidence, 1);
  EXPECT_LT(lifted[0].box.x1, 330);  // the number is no part of the equation
  ASSERT_EQ(lines[0].size(), 2u);
  EXPECT_EQ(positions[0], (std::vector<size_t>{2, 9}));
  EXPECT_EQ(lines[0][1].text(), "where m is the mass and $v = fg$ the rest");
}

TEST(LiftEquations, ProseLettersRunIntoAFormulaStayProse) {
  PageBuilder b;
  b.text({.text = "where ", .x = 72, .baseline = 100});
  math_text(b, {.text = "t", .x = 102, .baseline = 100});
  math_text(b, {.text = "a", .x = 107, .baseline = 102, .size = 7});
  b.text({.text = "is the time", .x = 111, .baseline = 100});
  DocRaw doc = document(b.page());
  std::vector<std::vector<Line>> lines = {build_lines(doc.pages[0])};
  ASSERT_EQ(lines[0].size(), 1u);
  ASSERT_EQ(lines[0][0].words[1].text, "tais");
  std::vector<std::vector<size_t>> positions = {{0}};
  EXPECT_TRUE(lift_equations(doc, {}, lines, positions).empty());
  EXPECT_EQ(lines[0][0].text(), "where $t_a$ is the time");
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
    std::vector<std::vector<Line>> lines = {
        split_at_gutters(doc.pages[0], build_lines(doc.pages[0]), {{300, 312}})};
    std::vector<std::vector<size_t>> positions = {identity(lines[0].size())};
    std::vector<std::vector<Band>> bands = {{Band{}}};
    if (with_gutter) bands[0][0].gutters = {{300, 312}};
    std::vector<LiftedEquation> lifted = lift_equations(doc, bands, lines, positions);
    EXPECT_EQ(lifted.size(), with_gutter ? 1u : 0u) << with_gutter;
  }
}

TEST(LiftEquations, PagesWithoutLinesOrBands) {
  DocRaw doc = document(PageRaw{});
  doc.pages.push_back(PageRaw{});
  doc.pages[1].index = 1;
  std::vector<std::vector<Line>> lines(2);
  std::vector<std::vector<size_t>> positions;  // shorter than the pages: grown
  EXPECT_TRUE(lift_equations(doc, {}, lines, positions).empty());
  EXPECT_EQ(positions.size(), 2u);
}

TEST(PlaceLifted, EquationsGoBackBetweenTextBlocksByPosition) {
  Document doc;
  for (auto [page, text] : {std::pair<size_t, const char*>{0, "a"}, {0, "b"}, {1, "c"}}) {
    Block block;
    block.page = page;
    block.text = text;
    doc.blocks.push_back(block);
  }
  // Remaining lines: page 0 at positions 0, 1, 4; page 1 at 0. Block "b" starts at position 4.
  std::vector<std::vector<size_t>> positions = {{0, 1, 4}, {0}};
  std::vector<size_t> first_lines = {0, 2, 0};
  std::vector<LiftedEquation> equations = {
      {0, 2, Rect{}, MathData{"x", "1", 1}},
      {1, 7, Rect{}, MathData{"z", std::nullopt, 1}},
      {0, 2, Rect{}, MathData{"y", std::nullopt, 0.5f}},
  };
  place_lifted(doc, first_lines, positions, std::move(equations));
  std::vector<std::string> got;
  for (const Block& block : doc.blocks) got.push_back(block.math ? block.math->latex : block.text);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "x", "y", "b", "c", "z"}));
  EXPECT_EQ(doc.blocks[1].kind.type, BlockType::Equation);
  EXPECT_EQ(doc.blocks[1].size, 0);
  EXPECT_TRUE(doc.blocks[1].text.empty());
}

}  // namespace
}  // namespace scrivane
