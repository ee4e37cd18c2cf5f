/*
 * Checks maths detection on small synthetic pages. PageBuilder places runs of glyphs, build_lines
 * groups them into lines, and the functions under test each read the page together with those
 * lines: classify for single words, trailing_number and leading_number for equation numbers,
 * display for whole formulas and spans for formulas inside prose. Each result is compared with an
 * expected word class, number, set of line indices or rendered LaTeX. Font 0 is a text font and
 * font 1 a maths font, and maths glyphs are made by tagging a run's glyphs with font 1 after they
 * are placed. display also takes the index of the line to start from, a column rectangle and a
 * list of per-line flags that marks lines already taken.
 */
#include "scrivane/math/detect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "scrivane/math/latex.h"
#include "support/page_builder.h"

namespace scrivane::math {
namespace {

using testing_support::PageBuilder;
using testing_support::Run;

// Font 0 is a text font, font 1 a maths font.
FontTable fonts() {
  // Glyphs name their font by index, and math_run sets index 1, so the maths font must be the
  // second name interned here.
  FontTable table;
  table.intern("ABCDEF+CMR10");
  table.intern("ABCDEF+CMMI10");
  return table;
}

// Adds a run set in the maths font.
float math_run(PageBuilder& b, Run run) {
  // Counts the glyphs before the run is added, so that only the new run's glyphs are moved to font
  // 1 and earlier runs keep their font.
  size_t first = b.page().glyphs.size();
  float x = b.text(run);
  for (size_t i = first; i < b.page().glyphs.size(); ++i) b.page().glyphs[i].font = 1;
  return x;
}

// Spans x 72 to 540 on a page 792 tall, so its middle lies at 306; the display cases place lines
// around that middle.
const Rect kColumn{72, 0, 540, 792};

TEST(Detect, MathFontsByName) {
  struct Case {
    const char* name;
    bool want;
  };
  // A subset prefix with a plus and a lower-case name still count as maths fonts, while
  // "Mathematica7" shows that the letters "Math" alone are not enough.
  const Case kCases[] = {
      {"CMMI10", true},
      {"XYZABC+cmsy7", true},
      {"STIXMath-Regular", true},
      {"CambriaMath", true},
      {"LatinModernMath-Regular", true},
      {"Mathematica7", false},
      {"CMR10", false},
      {"NimbusRomNo9L-Regu", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(is_math_font(c.name), c.want) << c.name;
}

TEST(Detect, ClassifiesWords) {
  PageBuilder b;
  // The line splits into seven words at its blanks. "(x)" and "a" in the text font read as Text,
  // and "2+3" and "=" read as Neutral. "f" is tagged Math once its glyph is moved to the maths
  // font below, and α reads as Math although it stays in the text font.
  b.text({.text = "where 2+3 (x) a f = α", .x = 72, .baseline = 100});
  for (Glyph& g : b.page().glyphs) {
    // Only the glyph of "f" moves to the maths font; every other glyph stays in font 0.
    if (g.text.value == U'f') g.font = 1;
  }
  FontTable table = fonts();
  MathFonts math(table);
  std::vector<Line> lines = build_lines(b.page());
  ASSERT_EQ(lines.size(), 1u);
  std::vector<WordClass> got;
  for (const Word& w : lines[0].words) got.push_back(classify(b.page(), math, lines[0], w));
  const std::vector<WordClass> want = {WordClass::Text, WordClass::Neutral, WordClass::Text,
                                       WordClass::Text, WordClass::Math,    WordClass::Neutral,
                                       WordClass::Math};
  EXPECT_EQ(got, want) << lines[0].text();
}

// Each case sets the prose and a bracketed number on one baseline, then asks trailing_number
// whether the line ends in an equation number.
TEST(Detect, TrailingNumbers) {
  struct Case {
    const char* prose;   // set from x = 200
    const char* number;  // set from `at`
    float at;
    std::optional<std::string> want;
    const char* why;
  };
  // The prose ends at 200 + 5 × its length (size 10).
  const Case kCases[] = {
      {"E = 0", "(12)", 260, "12", "a gap of 35, more than twice the size"},
      {"E = 0", "(2.1a)", 233, "2.1a", "a narrow gap of 8 with the line ending near the edge"},
      {"E = 0", "(12)", 233, std::nullopt, "a narrow gap far from the column's edge"},
      {"E = 0", "(see above)", 260, std::nullopt, "a blank and too many characters"},
      {"E = 0", "(123456)", 260, std::nullopt, "six characters"},
      {"E = 0", "()", 260, std::nullopt, "nothing between the parentheses"},
      {"", "(12)", 260, std::nullopt, "the parenthesis opens the line"},
      {"E = 0", "(1,2)", 260, std::nullopt, "a comma is no part of a number"},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    b.text({.text = c.prose, .x = 200, .baseline = 100});
    // Keeps the number's right end, because the column edge below is measured from it.
    float end = b.text({.text = c.number, .x = c.at, .baseline = 100});
    std::vector<Line> lines = build_lines(b.page());
    ASSERT_EQ(lines.size(), 1u) << c.why;
    // The column's edge lies 10 right of a short number, 40 right of a long one.
    float right = c.want && *c.want == "2.1a" ? end + 10 : end + 40;
    // right is the column's right edge, which decides whether a narrow gap still counts.
    TrailingNumber got = trailing_number(b.page(), lines[0], right);
    EXPECT_EQ(got.number, c.want) << c.why;
    std::string_view prose_text = c.prose;
    // Counts the prose glyphs without its blanks: "E = 0" has 5 characters and 2 blanks, so a
    // found number must leave keep at 3. Without a number, keep covers every placed glyph of the
    // line.
    size_t prose = prose_text.size() - std::ranges::count(prose_text, ' ');
    EXPECT_EQ(got.keep, got.number ? prose : lines[0].placed.size()) << c.why;
  }
}

TEST(Detect, DisplaySeeds) {
  FontTable table = fonts();
  MathFonts math(table);
  struct Case {
    const char* text;
    float x;
    const char* number;
    bool want;
    std::string latex;
    const char* why;
  };
  // Size 10, glyphs 5 wide: the column is 72..540, its middle 306.
  const Case kCases[] = {
      {"x = α + β", 284, nullptr, true, "x = \\alpha + \\beta", "centred, in a text font"},
      {"x = α + β", 72, nullptr, false, "", "the same line flush left"},
      {"x = α + β", 72, "(3)", true, "x = \\alpha + \\beta", "flush left with a number"},
      {"we have α here", 271, nullptr, false, "", "one Greek letter in prose"},
      {"so a b c d e f g α β", 256, nullptr, false, "", "ten words, three of them prose"},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    b.text({.text = c.text, .x = c.x, .baseline = 100});
    // The number sits at 520, near the column's right edge of 540.
    if (c.number) b.text({.text = c.number, .x = 520, .baseline = 100});
    std::vector<Line> lines = build_lines(b.page());
    ASSERT_EQ(lines.size(), 1u) << c.why;
    std::optional<Display> d = display(b.page(), math, lines, 0, kColumn, {});
    ASSERT_EQ(d.has_value(), c.want) << c.why;
    if (!d) continue;
    EXPECT_EQ(render(d->node), c.latex) << c.why;
    EXPECT_EQ(d->evidence.number.has_value(), c.number != nullptr) << c.why;
    // A single-line display reports only the line it started from.
    EXPECT_EQ(d->lines, std::vector<size_t>{0}) << c.why;
  }
}

TEST(Detect, DisplayGrowsOverLimitsButNotProse) {
  FontTable table = fonts();
  MathFonts math(table);
  PageBuilder b;
  b.text({.text = "then we find that", .x = 72, .baseline = 80});
  // A tall sum with its lower limit in small print below it.
  b.glyph(U'∑', Rect{280, 88, 294, 108}, 101, 10);
  math_run(b, {.text = "x = y", .x = 298, .baseline = 100});
  math_run(b, {.text = "i=1", .x = 280, .baseline = 114, .size = 7});
  b.text({.text = "which is what we wanted to show here", .x = 72, .baseline = 128});
  std::vector<Line> lines = build_lines(b.page());
  ASSERT_EQ(lines.size(), 4u);
  std::optional<Display> d = display(b.page(), math, lines, 1, kColumn, {});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->lines, (std::vector<size_t>{1, 2}));
  EXPECT_EQ(render(d->node), "\\sum_{i=1} x = y");
  // A line already taken by another display is not grown into.
  std::optional<Display> taken = display(b.page(), math, lines, 1, kColumn, {false, false, true});
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->lines, std::vector<size_t>{1});
}

// Each case puts a bracketed label at the column's left edge and a maths run to its right, then
// asks leading_number whether the label is an equation number.
TEST(Detect, NumbersOnTheLeft) {
  FontTable table = fonts();
  MathFonts math(table);
  struct Case {
    const char* number;
    float formula_x;
    std::optional<std::string> want;
    const char* why;
  };
  // "(2.1)" ends at 97; the formula starts further right.
  const Case kCases[] = {
      {"(2.1)", 200, "2.1", "a wide gap before the formula"},
      {"(a)", 95, std::nullopt, "an ordinary gap: a label of a list"},
      {"(see above)", 200, std::nullopt, "words, no number"},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    b.text({.text = c.number, .x = 72, .baseline = 100});
    math_run(b, {.text = "x = y + z", .x = c.formula_x, .baseline = 100});
    std::vector<Line> lines = build_lines(b.page());
    ASSERT_EQ(lines.size(), 1u) << c.why;
    LeadingNumber got = leading_number(b.page(), lines[0]);
    EXPECT_EQ(got.number, c.want) << c.why;
    // A display is only checked where a number is expected.
    if (!c.want) continue;
    std::optional<Display> d = display(b.page(), math, lines, 0, kColumn, {});
    ASSERT_TRUE(d) << c.why;
    EXPECT_EQ(d->evidence.number, c.want);
    EXPECT_EQ(render(d->node), "x = y + z") << "the number stays out of the formula";
  }
}

// Formulas set in the text font's italic: letters with scripts, lone letters.
TEST(Detect, FormulasInTheTextItalic) {
  FontTable table = fonts();
  MathFonts math(table);
  PageBuilder b;
  // The italic flag on plain text-font letters is the only hint that S, A and gz may be maths.
  b.text({.text = "S", .x = 150, .baseline = 100, .flags = kFlagItalic});
  b.text({.text = "=", .x = 160, .baseline = 100});
  b.text({.text = "A", .x = 172, .baseline = 100, .flags = kFlagItalic});
  // The "0" sits 2 below the baseline at size 7, right after A, so it is A's subscript and joins A
  // in one word.
  b.text({.text = "0", .x = 178, .baseline = 102, .size = 7});
  b.text({.text = "+", .x = 190, .baseline = 100});
  // "gz" is two italic letters without a script, which the expected classes read as prose.
  b.text({.text = "gz", .x = 202, .baseline = 100, .flags = kFlagItalic});
  b.text({.text = "(1)", .x = 520, .baseline = 100});
  std::vector<Line> lines = build_lines(b.page());
  ASSERT_EQ(lines.size(), 1u);
  std::vector<WordClass> got;
  for (const Word& w : lines[0].words) got.push_back(classify(b.page(), math, lines[0], w));
  // S, =, A_0, +, gz, (1): two italic letters without a script read as prose.
  const std::vector<WordClass> want = {WordClass::Math,    WordClass::Neutral, WordClass::Math,
                                       WordClass::Neutral, WordClass::Text,    WordClass::Neutral};
  EXPECT_EQ(got, want) << lines[0].text();
  // The display is found although no glyph is in the maths font.
  std::optional<Display> d = display(b.page(), math, lines, 0, kColumn, {});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->evidence.number, "1");
}

// A numbered line that states a relation and holds no prose is an equation in any font.
TEST(Detect, NumberedRelationWithoutMathsFonts) {
  FontTable table = fonts();
  MathFonts math(table);
  // Both lines end in "(4)" and use only the text font. The relation with its "=" makes a display,
  // the plain words do not.
  for (auto [text, want] : {std::pair{"p = m + 1", true}, std::pair{"see the table", false}}) {
    PageBuilder b;
    b.text({.text = text, .x = 150, .baseline = 100});
    b.text({.text = "(4)", .x = 520, .baseline = 100});
    std::vector<Line> lines = build_lines(b.page());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(display(b.page(), math, lines, 0, kColumn, {}).has_value(), want) << text;
  }
}

// Lines that belong to a display though they are set at full size: a numerator on a bar over
// part of the line, numerator and denominator over a blank stretch with no bar drawn, and big
// delimiters with their scripts.
TEST(Detect, DisplayGrowsOverStackedLines) {
  FontTable table = fonts();
  MathFonts math(table);
  {
    PageBuilder b;
    math_run(b, {.text = "a", .x = 262, .baseline = 94});
    math_run(b, {.text = "y =", .x = 240, .baseline = 100});
    math_run(b, {.text = "b", .x = 262, .baseline = 108});
    math_run(b, {.text = ", z = 1", .x = 280, .baseline = 100});
    // A thin horizontal rule from 260 to 270 lies between the numerator above and the denominator
    // below, across the letters at 262 to 267.
    b.path(Rect{260, 96.4f, 270, 96.8f}, PathKind::HorizontalRule);
    b.text({.text = "(2)", .x = 520, .baseline = 100});
    std::vector<Line> lines = build_lines(b.page());
    ASSERT_EQ(lines.size(), 3u);
    std::optional<Display> d = display(b.page(), math, lines, 1, kColumn, {});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->lines, (std::vector<size_t>{0, 1, 2}));
    // The rule becomes a fraction and its parts leave their own lines for it.
    EXPECT_EQ(render(d->node), "y =\\frac{a}{b}, z = 1");
  }
  {
    PageBuilder b;  // the same without the rule: the bar is put on the maths axis
    math_run(b, {.text = "a", .x = 262, .baseline = 94});
    math_run(b, {.text = "y =", .x = 240, .baseline = 100});
    math_run(b, {.text = "b", .x = 262, .baseline = 108});
    math_run(b, {.text = ", z = 1", .x = 280, .baseline = 100});
    b.text({.text = "(2)", .x = 520, .baseline = 100});
    std::vector<Line> lines = build_lines(b.page());
    ASSERT_EQ(lines.size(), 3u);
    std::optional<Display> d = display(b.page(), math, lines, 1, kColumn, {});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->lines, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(render(d->node), "y =\\frac{a}{b}, z = 1");
    // No prose shares the numerator's line here, so there is nothing to hand back as prose.
    EXPECT_TRUE(d->leading_prose.empty());
  }
  {
    PageBuilder b;  // the sentence's last word beside the numerator stays prose
    b.text({.text = "is", .x = 72, .baseline = 94});
    math_run(b, {.text = "a", .x = 262, .baseline = 94});
    math_run(b, {.text = "y =", .x = 240, .baseline = 100});
    math_run(b, {.text = "b", .x = 262, .baseline = 108});
    math_run(b, {.text = ", z = 1", .x = 280, .baseline = 100});
    b.path(Rect{260, 96.4f, 270, 96.8f}, PathKind::HorizontalRule);
    b.text({.text = "(2)", .x = 520, .baseline = 100});
    std::vector<Line> lines = build_lines(b.page());
    ASSERT_EQ(lines.size(), 3u);
    std::optional<Display> d = display(b.page(), math, lines, 1, kColumn, {});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->lines, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(render(d->node), "y =\\frac{a}{b}, z = 1");
    ASSERT_EQ(d->leading_prose.size(), 1u);
    EXPECT_EQ(d->leading_prose[0].line, 0u);
    // leading_prose gives a line and a count of its first placed glyphs that stay prose. The loop
    // spells those glyphs out so the count can be checked against "is".
    size_t kept = d->leading_prose[0].glyphs;
    ASSERT_LE(kept, lines[0].placed.size());
    std::string prose;
    for (size_t k = 0; k < kept; ++k) {
      const Glyph& g = b.page().glyphs[lines[0].placed[k].glyph];
      if (g.text.kind == GlyphTextKind::Char) prose += static_cast<char>(g.text.value);
    }
    EXPECT_EQ(prose, "is");
  }
}

TEST(Detect, AccentOnALineOfItsOwn) {
  FontTable table = fonts();
  MathFonts math(table);
  PageBuilder b;
  // A circumflex alone on a line above the f at 240, its box lying between 89 and 90.5.
  b.glyph(U'\u02C6', Rect{241, 89, 244, 90.5f}, 90.5f, 10);
  math_run(b, {.text = "f = 0", .x = 240, .baseline = 100});
  b.text({.text = "(2)", .x = 520, .baseline = 100});
  std::vector<Line> lines = build_lines(b.page());
  ASSERT_EQ(lines.size(), 2u);
  std::optional<Display> d = display(b.page(), math, lines, 1, kColumn, {});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->lines, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(render(d->node), "\\hat{f} = 0");
}

TEST(Detect, NumberOnALineOfItsOwn) {
  FontTable table = fonts();
  MathFonts math(table);
  PageBuilder b;
  // "M(t) = M e" has 10 glyphs from 150, so it ends at 200, and the number at 500 lies past the
  // gutter from 300 to 480.
  math_run(b, {.text = "M(t) = M e", .x = 150, .baseline = 100});
  b.text({.text = "(7)", .x = 500, .baseline = 100});
  std::vector<Line> lines = build_lines(b.page());
  // Split apart, as a gutter between them would.
  std::vector<Line> split = split_at_gutters(b.page(), lines, {{300, 480}});
  ASSERT_EQ(split.size(), 2u);
  // The column ends at 300, at the gutter, yet the display still takes the number from the line
  // past it.
  std::optional<Display> d = display(b.page(), math, split, 0, Rect{72, 0, 300, 792}, {});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->evidence.number, "7");
  EXPECT_EQ(d->lines, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(render(d->node), "M(t) = M e");
}

// Each case lays words left to right on one line and checks the LaTeX of every inline span found
// in it.
TEST(Detect, InlineSpans) {
  FontTable table = fonts();
  MathFonts math(table);
  struct Piece {
    const char* text;
    bool math;  // set in the maths font
    // A gap of 0 glues the next word to this one, so they are read as one word.
    float gap_after = 5;
    float size = 10;
    // Positive values lower the word, as for a subscript; negative values raise it, as for a
    // superscript.
    float drop = 0;  // below the line's baseline
  };
  struct Case {
    std::vector<Piece> words;
    std::vector<std::string> want;
    const char* why;
  };
  const Case kCases[] = {
      {{{"where", false}, {"f(x)", true}, {"=", false}, {"x", true}, {"holds", false}},
       {"f(x) = x"},
       "a run of math and neutral words"},
      {{{"where", false}, {"2", false}, {"+", false}, {"3", false}, {"holds", false}},
       {},
       "neutral words alone"},
      {{{"let", false}, {"x", true}, {"be", false}}, {"x"}, "a single math letter"},
      {{{"see", false}, {"*", true}, {"below", false}}, {}, "a single math symbol, no letter"},
      {{{"let", false}, {"xy", true}, {"be", false}, {"ab", true}}, {"xy", "ab"}, "two runs"},
      {{{"with", false}, {"x", true}, {"and", false, 0}, {"k", true}, {"fixed", false}},
       {"x", "k"},
       "prose glued to a formula is cut out of it"},
      {{{"and", false}, {"x", true}, {"exp", false, 0}, {"y", true}, {"holds", false}},
       {"x \\exp y"},
       "an operator name glued to a formula stays in it"},
      {{{"a", false}, {"x", true, 0}, {"is", false}}, {"x"}, "prose letters after a formula"},
      {{{"of", false}, {"log", false}, {"n", true}, {"steps", false}},
       {"\\log n"},
       "an operator name beside a formula word joins it"},
      {{{"the", false}, {"log", false}, {"of", false}}, {}, "an operator name alone stays prose"},
      {{{"where", false}, {"n", false, 0}, {"g,d", false, 0, 7, 3}, {"is", false}},
       {"n_{g,d}"},
       "a letter with a subscript, in a font that tells nothing, prose glued after it"},
      {{{"see", false}, {"Smith", false, 0}, {"2", false, 5, 7, -4}, {"here", false}},
       {},
       "a raised digit after a name is a footnote's mark"},
      {{{"with", false}, {"x", true, 0}, {"(or", false}},
       {"x"},
       "an opening bracket ends no formula"},
      {{{"soit", false}, {"y", true, 0}, {"d\u00e9signe", false}},
       {"y"},
       "accented prose letters glued to a formula are cut out of it"},
      {{{"at", false}, {"t", true}, {"=", false}, {"0", false}, {"[3].", false}, {"Then", false}},
       {"t = 0"},
       "a bracketed number set apart after a formula is a citation"},
      {{{"at", false}, {"x", true}, {"[3]", false}, {"holds", false}},
       {"x"},
       "a citation after a formula of one word"},
      {{{"letter", false}, {"\u03C1", false}, {"of", false}},
       {},
       "a Greek letter of a text font alone stays prose"},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    float x = 72;
    for (const Piece& piece : c.words) {
      testing_support::Run run{
          .text = piece.text, .x = x, .baseline = 100 + piece.drop, .size = piece.size};
      // The next word starts where this one ends plus its gap, so the gap alone decides whether
      // words are glued.
      x = (piece.math ? math_run(b, run) : b.text(run)) + piece.gap_after;
    }
    std::vector<Line> lines = build_lines(b.page());
    ASSERT_EQ(lines.size(), 1u) << c.why;
    std::vector<std::string> got;
    for (const Span& s : spans(b.page(), math, lines, 0)) {
      got.push_back(render(s.node));
      EXPECT_EQ(s.line, 0u);
      EXPECT_LT(s.start, s.end);
    }
    EXPECT_EQ(got, c.want) << c.why;
  }
}

}  // namespace
}  // namespace scrivane::math
