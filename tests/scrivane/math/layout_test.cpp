/*
 * Checks layout, which turns positioned glyphs into a LaTeX node. Rows with a shared relation
 * become aligned environments, and a brace over rows becomes cases. Bracketed grids become
 * matrices, and delimiters are sized to what they enclose. The confidence it lowers is checked
 * too. Equation tags are matched to rows by baseline, and balance_factor lowers confidence for
 * brackets that do not pair. Every item is built from the same simple glyph geometry, so the
 * positions in each case can be read as numbers.
 */
#include "scrivane/math/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scrivane/math/latex.h"

namespace scrivane::math {
namespace {

// A glyph of `size` at x with its origin on `baseline`: 0.5 × size wide, reaching 0.75 × size
// above the baseline and 0.25 × size below.
Item item(char32_t ch, float x, float baseline, float size = 10) {
  // item('a', 0, 10) gives a box from x 0 to 5 and y 2.5 to 12.5, with its baseline at 10.
  return {ch, Rect{x, baseline - 0.75f * size, x + 0.5f * size, baseline + 0.25f * size}, baseline,
          size};
}

// A glyph with an explicit box: delimiters sized to their contents, operators, radical signs.
Item boxed(char32_t ch, Rect box, float baseline, float size = 10) {
  return {ch, box, baseline, size};
}

struct Laid {
  std::string latex;
  float confidence;
};

Laid lay(std::vector<Item> items, std::vector<Rect> rules = {}, std::vector<Tag> tags = {}) {
  // Sorts by the box's left edge. The stable sort keeps the given order for items that start at
  // the same x.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.box.x0 < b.box.x0; });
  // layout only lowers confidence from this starting value, so 1 means nothing was doubted.
  float confidence = 1;
  Node node = layout(items, rules, tags, confidence);
  return {render(node), confidence};
}

TEST(Layout, RowsMatricesCasesAndSizedDelimiters) {
  struct Case {
    std::vector<Item> items;
    std::vector<Rect> rules;
    std::string want;
    const char* why;
  };
  const Case kCases[] = {
      {{item('a', 0, 10), item('=', 8, 10), item('b', 16, 10), item('c', 0, 30), item('=', 8, 30),
        item('d', 16, 30), item('+', 22, 30), item('e', 28, 30)},
       {},
       "\\begin{aligned} a &= b \\\\ c &= d+e \\end{aligned}",
       "two rows aligned at their relations"},
      {{item('x', 4, 10), item('=', 12, 10), item('1', 20, 10), item('+', 12, 30),
        item('y', 20, 30)},
       {},
       "\\begin{aligned} x &= 1 \\\\ & + y \\end{aligned}",
       "a continuation right of the relation column"},
      {{item('f', 0, 20), item('=', 6, 20), boxed('{', Rect{14, 4, 19, 36}, 34), item('1', 22, 14),
        item('x', 40, 14), item('>', 46, 14), item('0', 52, 14), item('0', 22, 30),
        item('x', 40, 30), item('<', 46, 30), item('0', 52, 30)},
       {},
       "f=\\begin{cases} 1 & x>0 \\\\ 0 & x<0 \\end{cases}",
       "a lone brace over two rows opens cases, a wide gap parts value and condition"},
      {{boxed('[', Rect{0, 0, 4, 30}, 28), item('a', 8, 10), item('b', 24, 10), item('c', 8, 24),
        item('d', 24, 24), boxed(']', Rect{32, 0, 36, 30}, 28)},
       {},
       "\\begin{bmatrix} a & b \\\\ c & d \\end{bmatrix}",
       "brackets over a grid of cells (a column apart by more than 0.8 sizes) are a matrix"},
      {{boxed('(', Rect{0, -2, 4, 22}, 20), item('a', 8, 6), item('b', 8, 18),
        boxed(')', Rect{16, -2, 20, 22}, 20), item('2', 21, 0, 7)},
       {Rect{6, 9.5f, 14, 9.9f}},
       "\\left( \\frac{a}{b} \\right)^2",
       "parentheses sized to a fraction, with a script on the closing one"},
  };
  for (const Case& c : kCases) {
    Laid got = lay(c.items, c.rules);
    EXPECT_EQ(got.latex, c.want) << c.why;
    EXPECT_FLOAT_EQ(got.confidence, 1) << c.why;
  }
}

TEST(Layout, RowsKeepTheirNumbers) {
  const std::vector<Item> items = {item('a', 0, 10), item('=', 8, 10), item('b', 16, 10),
                                   item('c', 0, 30), item('=', 8, 30), item('d', 16, 30)};
  // Numbers on both rows: each row writes its own.
  EXPECT_EQ(lay(items, {}, {{10, "1"}, {30, "2"}}).latex,
            "\\begin{align*} a &= b \\tag{1} \\\\ c &= d \\tag{2} \\end{align*}");
  // One number for the display: the rows write none.
  EXPECT_EQ(lay(items, {}, {{20, "3"}}).latex,
            "\\begin{aligned} a &= b \\\\ c &= d \\end{aligned}");
  // Rows known from elsewhere (lines of one alignment) are laid out the same way.
  float confidence = 1;
  std::vector<std::vector<Item>> rows = {{items[0], items[1], items[2]},
                                         {items[3], items[4], items[5]}};
  // Rows given by the caller produce the same align* output as rows found from baselines.
  EXPECT_EQ(render(layout_rows(rows, {}, std::vector<Tag>{{10, "1"}, {30, "2"}}, confidence)),
            "\\begin{align*} a &= b \\tag{1} \\\\ c &= d \\tag{2} \\end{align*}");
}

TEST(Layout, BracketsThatDoNotPairAreDoubted) {
  // Pairs of \left( \right) and [ ] balance, so the factor stays at 1.
  EXPECT_FLOAT_EQ(balance_factor("\\left( \\frac{a}{b} \\right) [0, 1]"), 1);
  // Each bracket left without a partner multiplies the factor by 0.75: one here, two in the next
  // case, giving 0.5625.
  EXPECT_FLOAT_EQ(balance_factor("(a+b"), 0.75f);
  EXPECT_FLOAT_EQ(balance_factor("\\{ a ] \\\\ b"), 0.75f * 0.75f);
}

}  // namespace
}  // namespace scrivane::math
