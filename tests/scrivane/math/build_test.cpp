/*
 * Tests the rebuilding of LaTeX from positioned math glyphs. region() turns items sorted by x0,
 * plus horizontal rules, into a Node tree that render() prints, and it lowers a confidence factor
 * for each thing it cannot place. The helpers derive each item's box from its size and baseline,
 * so cases differ only in position, size, uprightness or alphabet. Further tests cover the
 * operator-name table, the size taken as the base size, build() on a PageBuilder page (including
 * glyph text expansions), and how symbol_text turns single characters into LaTeX.
 */
#include "scrivane/math/build.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "scrivane/math/latex.h"
#include "support/page_builder.h"

namespace scrivane::math {
namespace {

// Items are given sorted by x0, as build() hands them on.

// A glyph of `size` at x with its origin on `baseline`: 0.5 × size wide (or `width`), reaching
// 0.75 × size above the baseline and 0.25 × size below.
Item item(char32_t ch, float x, float baseline, float size = 10, float width = 0) {
  // For item('x', 0, 10): w = 5 and the box is {0, 2.5, 5, 12.5}. A script item('2', 5.5, 6, 7) is
  // 3.5 wide and spans y 0.75 to 7.75, its baseline 4 above the base's.
  float w = width > 0 ? width : 0.5f * size;
  return {ch, Rect{x, baseline - 0.75f * size, x + w, baseline + 0.25f * size}, baseline, size};
}

// An upright ASCII letter (an operator name's), or one of another alphabet.
Item upright(char32_t ch, float x, float baseline = 10, float size = 10) {
  // Upright letters that spell an operator name turn into its command; the same letters left
  // italic read as a product.
  Item it = item(ch, x, baseline, size);
  it.upright = true;
  return it;
}
Item styled(char32_t ch, float x, Alphabet alphabet) {
  Item it = item(ch, x, 10);
  it.alphabet = alphabet;
  return it;
}

// An item with an explicit box (big operators and radical signs).
Item tall(char32_t ch, Rect box, float baseline, float size = 10) {
  // The box is taken as given, so an item can be taller than, or offset from, what item() would
  // derive for its size.
  return {ch, box, baseline, size};
}

struct Built {
  std::string latex;
  float confidence;
};

Built read(std::vector<Item> items, std::vector<Rect> rules = {}) {
  // Confidence starts at 1 and region only lowers it. The cases expect 0.75 for one penalty and
  // 0.5625 = 0.75 × 0.75 for two.
  float confidence = 1;
  Node node = region(items, rules, confidence);
  return {render(node), confidence};
}

TEST(Build, OperatorNamesAreKnownExactly) {
  for (std::string_view name : {"Pr", "arccos", "arg", "cos", "cosh", "lg", "liminf", "limsup",
                                "ln", "log", "max", "min", "sin", "sinh", "tan", "tanh"})
    EXPECT_TRUE(is_operator_name(name)) << name;
  // The list holds case variants, prefixes, longer words and a three-character view ending in NUL.
  // A match has to use the whole view, and its case has to agree exactly.
  const std::string_view kNot[] = {"",    "l",   "lo",    "logs",    "Log",
                                   "LOG", "pr",  "sinhx", "arccosh", std::string_view("ln\0", 3),
                                   "og",  "the", "and"};
  for (std::string_view name : kNot) EXPECT_FALSE(is_operator_name(name)) << name;
}

TEST(Build, ScriptsFractionsOperatorsAndRadicals) {
  // This is a fraction bar 10 wide and 0.4 thick at size 10. Cases put numerators at baseline 6
  // and denominators at baseline 16, on either side of it.
  const Rect bar{0, 8, 10, 8.4f};
  struct Case {
    std::vector<Item> items;
    std::vector<Rect> rules;
    std::string want;
    float confidence;
    const char* why;
  };
  // Spaces come from horizontal gaps. In "a bc", a ends at 5 and b starts at 8, a gap of 3 that
  // gives a space. b ends at 13 and c starts at 15, a gap of 2 that gives none. A rule 2.5 wide is
  // under 0.3 × 10 = 3 and is not a bar; one 6 wide is.
  const Case kCases[] = {
      {{item('x', 0, 10), item('2', 5.5f, 6, 7)}, {}, "x^2", 1, "a raised smaller digit"},
      {{item('x', 0, 10), item('1', 5.5f, 6, 7), item('0', 9, 6, 7)},
       {},
       "x^{10}",
       1,
       "two raised digits are braced"},
      {{item('x', 0, 10), item(U'α', 5.5f, 13, 7)}, {}, "x_{\\alpha}", 1, "a lowered command"},
      {{item('x', 0, 10), item('i', 5.5f, 13, 7), item('2', 5.5f, 6, 7)},
       {},
       "x_i^2",
       1,
       "both scripts"},
      {{item('a', 2, 6), item('b', 2, 16)}, {bar}, "\\frac{a}{b}", 1, "material on both sides"},
      {{item('y', -20, 11), item('=', -12, 11), item('a', 2, 6), item('b', 2, 16)},
       {bar},
       "y =\\frac{a}{b}",
       1,
       "material beside the bar comes before the fraction, with no space added"},
      {{item('a', 2, 6), item('c', 7.5f, 6)}, {bar}, "ac", 1, "material above only: no bar"},
      {{item('a', 2, 6), item('b', 2, 16)},
       {Rect{1, 8, 3.5f, 8.4f}},
       "ab",
       0.75f,
       "a rule narrower than 0.3 of the size is no fraction bar: b, stacked, has no place"},
      {{item('T', 2, 6), item('s', 2, 16)},
       {Rect{1, 8, 7, 8.4f}},
       "\\frac{T}{s}",
       1,
       "a bar over one letter, narrower than the size"},
      {{tall(U'∑', Rect{0, 0, 10, 20}, 15), item('i', 0, 24, 7), item('n', 2, -2, 7),
        item('=', 3, 24, 7), item('1', 6, 24, 7), item('x', 12, 12)},
       {},
       "\\sum_{i=1}^n x",
       1,
       "a tall sum takes its limits"},
      {{tall(U'∑', Rect{0, 3, 10, 13}, 12), item('n', 11, 8, 7), item('i', 11, 15, 7)},
       {},
       "\\sum _i^n",
       1,
       "a sum of body height is an ordinary symbol with scripts"},
      {{tall(U'√', Rect{0, 0, 8, 12}, 10), item('x', 6, 10)},
       {},
       "\\sqrt{x}",
       1,
       "the radicand starts inside the sign's box"},
      {{tall(U'√', Rect{0, 0, 8, 12}, 10), item('x', 9, 10), item('y', 15, 10)},
       {},
       "\\sqrt{x}y",
       0.75f,
       "no radicand under the sign: the next item, with a penalty"},
      {{tall(U'√', Rect{0, 0, 8, 12}, 10), item('d', 9, 10), item('-', 14, 10), item('1', 19, 10),
        item('y', 26, 10)},
       {Rect{8, 0, 24, 0.4f}},
       "\\sqrt{d-1}y",
       1,
       "the vinculum shows how far the radicand reaches"},
      {{item('x', 0, 10), tall(U'√', Rect{6, 0, 14, 12}, 10)},
       {},
       "x\\sqrt{}",
       0.75f,
       "a radical at the end has an empty radicand"},
      {{item(U'\uE000', 0, 10), item(U'\uE001', 5, 10)},
       {},
       "",
       0.5625f,
       "two characters without LaTeX: two penalties"},
      {{item('a', 0, 10), item('b', 8, 10), item('c', 15, 10)},
       {},
       "a bc",
       1,
       "a gap of 3 at size 10 is a space, one of 2 is not"},
      {{item('(', 0, 10), upright('l', 3, 10), upright('o', 6, 10), upright('g', 10, 10),
        item('n', 16, 10), item(')', 21, 10)},
       {},
       "(\\log n)",
       1,
       "upright letters spelling an operator name become its command"},
      {{item('E', 0, 10), upright('m', 5.5f, 13, 7), upright('a', 9, 13, 7),
        upright('x', 12.5f, 13, 7)},
       {},
       "E_{\\max}",
       1,
       "an operator name in a subscript"},
      {{upright('d', 0, 10), upright('e', 5, 10), upright('t', 10, 10), item('A', 16, 10)},
       {},
       "\\det A",
       1,
       "no space is doubled after the command"},
      {{upright('m', 0, 10), upright('a', 5, 10), upright('p', 10, 10)},
       {},
       "map",
       1,
       "upright letters spelling no operator stay letters"},
      {{item('m', 0, 10), item('a', 5, 10), item('x', 10, 10)},
       {},
       "max",
       1,
       "italic letters are a product, not an operator"},
      {{item('P', 0, 10), tall(U'\u02D9', Rect{1.5f, 0, 4, 1.5f}, 10)},
       {},
       "\\dot{P}",
       1,
       "a spacing dot over a letter is its accent"},
      {{tall(U'\u02C6', Rect{0.5f, 0, 3.5f, 2}, 10), item('e', 0, 10), item('i', 5.5f, 13, 7)},
       {},
       "\\hat{e}_i",
       1,
       "an accented base keeps its scripts"},
      {{styled('R', 0, Alphabet::Blackboard), item('2', 5.5f, 6, 7)},
       {},
       "\\mathbb{R}^2",
       1,
       "a letter of a blackboard font"},
      {{item(U'\U0001D53D', 0, 10)}, {}, "\\mathbb{F}", 1, "a double-struck letter"},
      {{tall(U'\u2016', Rect{0, 0, 3, 10}, 8), tall(U'\u2016', Rect{0, 10, 3, 20}, 18),
        item('x', 5, 12), tall(U'\u2016', Rect{11, 0, 14, 10}, 8),
        tall(U'\u2016', Rect{11, 10, 14, 20}, 18)},
       {},
       "\\| x\\|",
       1,
       "pieces of one tall delimiter stacked in a column are one delimiter"},
      {{tall(U'\u2227', Rect{0, 0, 10, 20}, 15), item('i', 2, 24, 7), item('x', 12, 12)},
       {},
       "\\bigwedge_i x",
       1,
       "a wedge drawn tall is the large operator"},
      {{item('y', -20, 11), item('=', -12, 11), item('a', 2, 6), item('b', 2, 16),
        item('+', 12, 11), item('c', 22, 6), item('d', 22, 16)},
       {Rect{0, 8, 10, 8.4f}, Rect{20, 8, 30, 8.4f}},
       "y =\\frac{a}{b}+\\frac{c}{d}",
       1,
       "fractions side by side, their bars at one height"},
      {{item('D', -12, 10), item('=', -6, 10), item('i', -2, 24, 7), item(U'∈', 2, 24, 7),
        tall(U'∑', Rect{1, 2, 13, 14}, 10), item('b', 7.5f, 24, 7), item('(', 11, 24, 7),
        item('w', 14, 24, 7), item(')', 18, 24, 7), item('q', 22, 10)},
       {},
       "D=\\sum_{i\\in b(w)} q",
       1,
       "a limit row wider than its sum, its left end before the sign"},
      {{upright('m', 0, 10), item('q', 2, 18, 7), upright('a', 5, 10), item('>', 6, 18, 7),
        upright('x', 10, 10), item('0', 10.5f, 18, 7), item('f', 18, 10)},
       {},
       "\\max_{q>0} f",
       1,
       "a limit under an operator name interleaves with its letters"},
  };
  // EXPECT_FLOAT_EQ allows a few units of rounding, since the confidence is built from products of
  // factors.
  for (const Case& c : kCases) {
    Built got = read(c.items, c.rules);
    EXPECT_EQ(got.latex, c.want) << c.why;
    EXPECT_FLOAT_EQ(got.confidence, c.confidence) << c.why;
  }
}

// Structure nested as a typesetter nests it, read back from positions and sizes alone.
TEST(Build, NestedFractionsLimitsRootsAndPrimes) {
  struct Case {
    std::vector<Item> items;
    std::vector<Rect> rules;
    std::string want;
    const char* why;
  };
  // In the first case the bars are 8 and 10 wide. The 10-wide bar at y 16 splits first, so the
  // 8-wide bar and a, b form the numerator over c.
  const Case kCases[] = {
      {{item('a', 2, 4), item('b', 2, 14), item('c', 2, 26)},
       {Rect{0, 6, 8, 6.4f}, Rect{0, 16, 10, 16.4f}},
       "\\frac{\\frac{a}{b}}{c}",
       "a fraction in a numerator: the widest bar splits first"},
      {{tall(U'∑', Rect{0, -2, 10, 14}, 10), item('n', 3, -4, 7), item('i', 1, 19, 7),
        item('=', 3.5f, 19, 7), item('1', 6, 19, 7), item('x', 12, 10), item('i', 17, 12, 7),
        item('n', 8, 34)},
       {Rect{0, 22, 20, 22.4f}},
       "\\frac{\\sum_{i=1}^n x_i}{n}",
       "a sum with its limits over a fraction bar"},
      {{item('3', 1, 6, 7), tall(U'√', Rect{2, -2, 10, 26}, 26), item('a', 12, 8),
        item('b', 12, 22)},
       {Rect{10, -2, 22, -1.6f}, Rect{11, 11, 21, 11.4f}},
       "\\sqrt[3]{\\frac{a}{b}}",
       "a root with an index over a fraction"},
      {{item('x', 0, 10), item(U'−', 5.5f, 6, 7), item('2', 9, 6, 7)},
       {},
       "x^{-2}",
       "a negative exponent"},
      {{item('f', 0, 10), item(U'′', 5, 6, 7), item('(', 9, 10), item('x', 13, 10),
        item(')', 18, 10)},
       {},
       "f'(x)",
       "a raised prime is a prime, not a superscript"},
      {{item('f', 0, 10), item(U'″', 5, 6, 7)}, {}, "f''", "a double prime"},
      {{item('x', 0, 10), item('i', 5.5f, 13, 7), item(U'′', 5.5f, 6, 7)},
       {},
       "x_i'",
       "a prime over a subscript follows it"},
  };
  for (const Case& c : kCases) {
    Built got = read(c.items, c.rules);
    EXPECT_EQ(got.latex, c.want) << c.why;
    // Nested structure has to be read in full: every case here expects a confidence of exactly 1.
    EXPECT_FLOAT_EQ(got.confidence, 1) << c.why;
  }
}

// What the rebuild cannot place makes the formula doubtful.
TEST(Build, UnplacedGlyphsLowerTheConfidence) {
  struct Case {
    std::vector<Item> items;
    const char* why;
  };
  const Case kCases[] = {
      {{item('a', 0, 10), item('+', 6, 10), item('b', 12, 10), item('c', 12, 22)},
       "a symbol of full size stacked under another with no bar"},
      {{item('2', 0, 6, 7), item('x', 4, 10)}, "a script before any base"},
      {{item('a', 0, 10), item('b', 0.5f, 10), item('c', 8, 10)}, "a glyph printed over another"},
      {{item('a', 0, 10), item('=', 6, 10), item('1', 11, 14, 7), item('b', 16, 10)},
       "a script on a relation"},
      {{item('x', 0, 10), item(U'\uE000', 6, 10)}, "a private-use glyph"},
  };
  // Only a drop below 1 is checked, not the size of each penalty.
  for (const Case& c : kCases) EXPECT_LT(read(c.items).confidence, 1) << c.why;
}

TEST(Build, DominantSizeIsTheBaseSizeEvenUnderManyScripts) {
  // With no items the size falls back to 10.
  EXPECT_EQ(dominant_size({}), 10);
  // h_{n+1}: one base glyph, three script glyphs.
  std::vector<Item> items = {item('h', 0, 10), item('n', 5, 13, 7), item('+', 9, 13, 7),
                             item('1', 13, 13, 7)};
  // One size-10 glyph against three size-7 glyphs still gives 10, so a plain count of glyphs per
  // size would fail here.
  EXPECT_EQ(dominant_size(items), 10);
  EXPECT_EQ(read(items).latex, "h_{n+1}");
  // A single larger glyph among many does not set the size.
  std::vector<Item> stray = {item('a', 0, 10),     item('b', 5, 10),  item('c', 10, 10),
                             item('d', 15, 10),    item('e', 20, 10), item('f', 25, 10),
                             item('g', 30, 10, 14)};
  // One glyph of size 14 against six of size 10 does not move the result.
  EXPECT_EQ(dominant_size(stray), 10);
}

TEST(Build, GlyphsOfAPage) {
  testing_support::PageBuilder b;
  b.text({.text = "x +", .x = 100, .baseline = 100});
  // This adds a size-7 '2' on baseline 96 with its own box, raised 4 above the text baseline of
  // 100 and right of x, so it reads as x's superscript.
  b.glyph(U'2', Rect{105, 92, 108, 97}, 96, 7);
  b.path(Rect{90, 300, 130, 300.4f}, PathKind::HorizontalRule);  // far below: not a bar
  std::vector<size_t> all;
  for (size_t i = 0; i < b.page().glyphs.size(); ++i) all.push_back(i);
  // The index 99 has no glyph; build is expected to skip it and still give confidence 1.
  all.push_back(99);  // out of range: skipped
  Formula f = build(b.page(), all);
  EXPECT_EQ(render(f.node), "x^2+");
  EXPECT_EQ(f.confidence, 1);
  // An empty list of indices renders as an empty string.
  EXPECT_EQ(render(build(b.page(), {}).node), "");
}

TEST(Build, LettersWithAccentsComposedOnThePageKeepTheirAccent) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case kCases[] = {
      {"\u1E56", "\\dot{P}"},           // one precomposed character
      {"x\u0303\u0307", "\\tilde{x}"},  // no precomposed form: letter and marks
      {"\u00E9", "\\acute{e}"},
  };
  for (const Case& c : kCases) {
    testing_support::PageBuilder b;
    b.text({.text = "y", .x = 100, .baseline = 100});
    b.glyph(U'x', Rect{106, 93, 111, 100}, 100, 10);
    // The glyph keeps its character 'x' but its text becomes the expansion. The expected output
    // follows the expansion's letter and accent, and for a letter with two marks only the first
    // becomes the accent.
    b.page().glyphs.back().text = b.page().add_expansion(c.text);
    const std::vector<size_t> all = {0, 1};
    EXPECT_EQ(render(build(b.page(), all).node), std::string("y") + c.want) << c.text;
  }
}

// Glyph characters that LaTeX reads as syntax still give LaTeX that parses.
TEST(Build, SymbolTextIsAlwaysValidLatex) {
  struct Case {
    char32_t ch;
    const char* want;
  };
  const Case kCases[] = {
      {U'α', "\\alpha "}, {U'x', "x"},      {U'#', "\\# "},  {U'\\', "\\backslash "},
      {U'^', "\\hat{}"},  {U'\x01', ""},    {U'\uE000', ""}, {U'°', "^\\circ"},
      {U'⊶', "⊶"},        {U'⊤', "\\top "},
  };
  // The code point is printed as a number, so a failing control or private-use character shows in
  // the message. Commands in the table end with a space, so a following letter cannot extend the
  // command name. Characters with no LaTeX give an empty string, and ones not in the table pass
  // through as they are.
  for (const Case& c : kCases) EXPECT_EQ(symbol_text(c.ch), c.want) << static_cast<uint32_t>(c.ch);
}

}  // namespace
}  // namespace scrivane::math
