/*
 * Checks how glyphs of a page built with PageBuilder become lines: build_lines groups them by
 * baseline and angle, splits words at space glyphs and pen or box gaps, marks raised and lowered
 * scripts, lower-cases small capitals and rejoins drop capitals, while each Line carries its size,
 * baseline, box and style. split_at_gutters then cuts those lines where they cross a column
 * gutter, and each piece gets its own words, fields and place in the order. SizeHistogram, which
 * picks a dominant size, is checked on its own. Each case starts from a fresh PageBuilder, and the
 * helpers below flatten lines into strings for comparison.
 */
#include "scrivane/text/lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "scrivane/text/unicode.h"
#include "support/page_builder.h"

namespace scrivane {
namespace {

using testing_support::PageBuilder;
using testing_support::Run;

// One string per line, in the order the lines were returned, so comparing these also checks line
// order.
std::vector<std::string> texts(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const Line& line : lines) out.push_back(line.text());
  return out;
}

// The text of each word of one line, in the line's word order.
std::vector<std::string> words(const Line& line) {
  std::vector<std::string> out;
  for (const Word& w : line.words) out.push_back(w.text.str());
  return out;
}

// The tolerance is 0.28 of the size but at least half a point: at size 10 that is 2.8, at size 1
// it would be 0.28 and so rises to 0.5.
TEST(BuildLines, BaselineToleranceIsAFractionOfTheSmallerSize) {
  struct Case {
    float size;
    float dy;
    size_t want_lines;
    const char* why;
  };
  // Baselines start at 16 so that 16 + dy - 16 is dy to within a rounding step below it.
  const Case kCases[] = {
      {10, 2.8f, 1, "2.8 is within 0.28 x 10"},
      {10, 2.9f, 2, "2.9 is beyond 0.28 x 10"},
      {1, 0.5f, 1, "tiny sizes still get half a point"},
      {1, 0.6f, 2, "but no more"},
  };
  // Two one-glyph runs of the same size, the second dy lower on the page; one line means their
  // baselines were taken as the same.
  for (const Case& c : kCases) {
    PageBuilder b;
    b.text({.text = "a", .x = 72, .baseline = 16, .size = c.size});
    b.text({.text = "b", .x = 100, .baseline = 16 + c.dy, .size = c.size});
    EXPECT_EQ(build_lines(b.page()).size(), c.want_lines) << c.why;
  }
}

// The cut lies between 0.08 radians, about 4.6 degrees, and 0.1, about 5.7; an angle near a full
// turn counts as the small negative tilt it stands for.
TEST(BuildLines, OnlyNearlyHorizontalGlyphsMakeLines) {
  struct Case {
    float angle;
    size_t want_lines;
    const char* why;
  };
  const Case kCases[] = {
      {-std::numbers::pi_v<float> / 2, 0, "text running up the page"},
      {std::numeric_limits<float>::quiet_NaN(), 0, "no direction at all"},
      {std::numeric_limits<float>::infinity(), 0, "infinite angle"},
      {0.08f, 1, "4.6 degrees of tilt is still a line"},
      {2 * std::numbers::pi_v<float> - 0.08f, 1, "so is -4.6 degrees written as 355.4"},
      {0.1f, 0, "5.7 degrees is rotated"},
  };
  // A page with no glyphs gives no lines at all, not one empty line.
  EXPECT_TRUE(build_lines(PageBuilder().page()).empty()) << "an empty page";
  for (const Case& c : kCases) {
    PageBuilder b;
    b.text({.text = "word", .x = 72, .baseline = 100, .angle = c.angle});
    EXPECT_EQ(build_lines(b.page()).size(), c.want_lines) << c.why;
  }
}

// The damaged glyphs have a NaN box and origin, a NaN size, an infinitely wide box and a zero
// size; none of them may disturb the line "good text" built beside them.
TEST(BuildLines, NonFiniteGeometryStaysOutOfTheWay) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  PageBuilder b;
  b.text({.text = "good text", .x = 72, .baseline = 100});
  b.glyph(U'n', Rect{nan, nan, nan, nan}, nan, 10);
  b.glyph(U's', Rect{80, 90, 85, 100}, 100, nan);
  b.glyph(U'w', Rect{-inf, 90, inf, 100}, 300, 10);
  b.glyph(U'z', Rect{90, 90, 95, 100}, 400, 0);
  std::vector<Line> lines = build_lines(b.page());
  // Whatever becomes of the damaged glyphs, no glyph lands in two lines and the intact line
  // keeps its size, baseline and last word.
  std::vector<int> seen(b.page().glyphs.size());
  // Counts how often each glyph index is placed; at() throws on an index beyond the page's glyphs,
  // and a count above 1 means a glyph was placed twice.
  for (const Line& line : lines) {
    for (const Placed& p : line.placed) EXPECT_EQ(++seen.at(p.glyph), 1);
  }
  ASSERT_FALSE(lines.empty());
  // The intact line must come first and end with "text"; the test expects size 10 although no size
  // was given for it.
  EXPECT_EQ(lines[0].words.back().text, "text");
  EXPECT_EQ(lines[0].size, 10);
  EXPECT_EQ(lines[0].baseline, 100);
}

// The body line is at size 10 on baseline 100 and the marker at size 6: 95 lies 5 above it and 103
// lies 3 below it.
TEST(BuildLines, SmallLinesOnALargerOneBecomeScripts) {
  struct Case {
    std::string_view marker;
    float baseline;
    bool beside;  // starts just after the body line ends instead of under its start
    size_t want_lines;
    uint8_t want_script;
    const char* why;
  };
  const Case kCases[] = {
      {"1", 95, true, 1, 1, "a raised footnote marker is a superscript"},
      {"2", 103, true, 1, 2, "a lowered index is a subscript"},
      {"abcdefghijklmnopqrstuvwxy", 95, false, 1, 1, "25 glyphs 5 units off the baseline join"},
      {"abcdefghijklmnopqrstuvwxy", 93, false, 2, 0, "25 glyphs 7 units off stay a line"},
      {"abcdefghijklmnopqrstuvwxy", 98, true, 2, 0,
       "25 glyphs beside the line, over none of it, stay a line (the next column's text)"},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    float end = b.text({.text = "Body text", .x = 72, .baseline = 100, .size = 10});
    // A single-glyph marker starts right where the body's pen stopped; a long run starts 5 points
    // beyond, and otherwise under the body's start at 72.
    float x = c.beside ? end + (c.marker.size() == 1 ? 0 : 5) : 72;
    b.text({.text = c.marker, .x = x, .baseline = c.baseline, .size = 6, .advance = 1.5f});
    std::vector<Line> lines = build_lines(b.page());
    ASSERT_EQ(lines.size(), c.want_lines) << c.why;
    // With two lines their order follows their baselines, so the body is picked by its size rather
    // than by its place.
    const Line& body = lines[0].size == 10 ? lines[0] : lines[1];
    EXPECT_EQ(body.size, 10) << c.why;
    size_t scripts = 0;
    for (const Placed& p : body.placed) {
      if (p.script != 0) {
        EXPECT_EQ(p.script, c.want_script) << c.why;
        ++scripts;
      }
    }
    // When the marker joined the body, each of its glyphs must be a script; when it stayed a line,
    // the body holds none.
    EXPECT_EQ(scripts, c.want_lines == 1 ? c.marker.size() : 0) << c.why;
  }
}

// The mark's baseline 510.8 lies 0.4 above the right line's 511.2, so it joins that line; the
// three lines then come in order of baseline, 505.3, 511.2 and 513.6.
TEST(BuildLines, SmallPrintBesideALineThatTookInOneOfItsMarksStaysLines) {
  // Affiliations at 8 points in the left column; the right column's 10-point line shares its
  // baseline with the left column's 6-point mark "4", which line building gives it.
  PageBuilder b;
  b.text({.text = "Road, Pinelands 7405, South Africa", .x = 59, .baseline = 505.3f, .size = 8});
  b.text({.text = "4", .x = 68, .baseline = 510.8f, .size = 6});
  b.text({.text = "Department of Physics and Electronics", .x = 74, .baseline = 513.6f, .size = 8});
  b.text({.text = "radiation from this epoch is one of the", .x = 318, .baseline = 511.2f});
  std::vector<std::string> texts;
  for (const Line& line : build_lines(b.page())) texts.push_back(line.text());
  EXPECT_EQ(texts, (std::vector<std::string>{"Road, Pinelands 7405, South Africa",
                                             "4 radiation from this epoch is one of the",
                                             "Department of Physics and Electronics"}));
}

// The leading blank gives the first kept glyph no space before it, and only the blank between "ab"
// and "cd" marks one.
TEST(BuildLines, SpaceGlyphsAreTheOnlyWordBoundaries) {
  PageBuilder b;
  // 4 points between letters is 0.4 of the size, far above any gap threshold.
  b.text({.text = " ab cd", .x = 72, .baseline = 100, .size = 10, .gap = 4});
  std::vector<Line> lines = build_lines(b.page());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(words(lines[0]), (std::vector<std::string>{"ab", "cd"}));
  ASSERT_EQ(lines[0].placed.size(), 4u) << "space glyphs are dropped";
  EXPECT_FALSE(lines[0].placed[0].space_before) << "a leading space separates nothing";
  EXPECT_FALSE(lines[0].placed[1].space_before);
  EXPECT_TRUE(lines[0].placed[2].space_before);
  // Word bounds index the placed glyphs with an exclusive end: "cd" is glyphs 2 and 3 of the 4
  // left once spaces are dropped.
  EXPECT_EQ(lines[0].words[1].start, 2u);
  EXPECT_EQ(lines[0].words[1].end, 4u);
}

// With no known space the threshold is 0.45 of a quarter of the size, 0.45 x 2.5 = 1.125 at size
// 10: a gap of 1 stays inside the word and 1.3 ends it; "b" at 104 overlaps "a" by 2.
TEST(BuildLines, PenGapsEndWords) {
  struct Case {
    float x, baseline;  // of "b"; "a" stands at 100 on 700, size 10, and its pen stops at 106
    std::string_view want;
    const char* why;
  };
  const Case kCases[] = {
      {109, 700, "a b",
       "a gap of 3 at size 10 is above 0.45 of a space (unknown here: a quarter of the size)"},
      {107, 700, "ab", "a gap of 1 is not"},
      {107.3f, 700, "a b", "1.3 is"},
      {109, 702, "a b", "2 below is the same line but another baseline: the distance decides"},
      {109, 699.5f, "a b", "half a point up is the same baseline"},
      {104, 700, "ab", "overlapping glyphs"},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    b.text({.text = "a", .x = 100, .baseline = 700, .advance = 6});
    b.text({.text = "b", .x = c.x, .baseline = c.baseline, .advance = 6});
    std::vector<Line> lines = build_lines(b.page());
    ASSERT_EQ(lines.size(), 1u) << c.why;
    EXPECT_EQ(lines[0].text(), c.want) << c.why;
  }

  // A superscript stands where it is meant to: the pen gap after it still ends the word.
  PageBuilder b;
  b.text({.text = "x", .x = 100, .baseline = 100, .advance = 6});
  b.text({.text = "2", .x = 106, .baseline = 96, .size = 6, .advance = 3.6f});
  b.text({.text = "y", .x = 113, .baseline = 100, .advance = 6});
  std::vector<Line> lines = build_lines(b.page());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(words(lines[0]), (std::vector<std::string>{"x\u00B2", "y"}))
      << "a raised digit after text is written raised";
  EXPECT_EQ(lines[0].placed[1].script, 1);
}

TEST(BuildLines, PenGapsAreMeasuredAgainstTheFontsSpace) {
  struct Case {
    float space;  // the font's space as a share of the size
    float gap;    // what the pen skips between "a" and "b", size 10
    std::string_view want;
    const char* why;
  };
  const Case kCases[] = {
      {0.333f, 1.2f, "ab", "0.12 em is no word gap in a font of wide spaces"},
      {0.333f, 1.6f, "a b", "0.16 em is (above 0.45 x 3.33)"},
      {0.2f, 1.0f, "a b", "a narrow space makes narrow gaps word gaps"},
      {0.2f, 0.8f, "ab", "but not below 0.45 of it"},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    b.text({.text = "a", .x = 100, .baseline = 700, .advance = 6});
    b.text({.text = "b", .x = 106 + c.gap, .baseline = 700, .advance = 6});
    // The space width is set after building, on every glyph, as a share of the size as the field's
    // comment says.
    for (Glyph& g : b.page().glyphs) g.space_width = c.space;
    std::vector<Line> lines = build_lines(b.page());
    ASSERT_EQ(lines.size(), 1u) << c.why;
    EXPECT_EQ(lines[0].text(), c.want) << c.why;
  }
}

// Each run is one size and rise; the following gap_after moves where the next run starts, and a
// negative one makes the runs overlap, as the logo cases need.
TEST(BuildLines, ChangesOfSizeAndBaselineInsideAWordAreNoWordGaps) {
  struct Glyphs {
    std::string_view text;
    float size, rise, gap_after;  // rise above the baseline at 100; pen gap after the run
    float ink_rise = 0;           // the glyphs' boxes raised above their baseline by this
  };
  struct Case {
    std::vector<Glyphs> runs;
    std::vector<std::string> want;
    const char* why;
  };
  const Case kCases[] = {
      {{{"R", 10, 0, 0.3f}, {"EFERENCES", 8, 0, 0}},
       {"References"},
       "small capitals after a full capital, with a box gap far above the old threshold"},
      {{{"A", 9, 0, 0.25f}, {"C", 9, 0, 0.25f}, {"K", 9, 0, 0.25f}, {"N", 9, 0, 0}},
       {"ACKN"},
       "letter-spaced capitals"},
      {{{"T", 10, 0, -1.5f}, {"E", 10, -2.2f, -1}, {"X", 10, 0, 0}},
       {"TEX"},
       "a lowered letter inside a logo, at the word's size"},
      {{{"L", 10, 0, -3.6f},
        {"A", 7, 2.1f, -1.5f},
        {"T", 10, 0, -1.7f},
        {"E", 10, -2.2f, -1.2f},
        {"X", 10, 0, 0}},
       {"LATEX"},
       "the same after a raised small A, which starts grouping on its own baseline"},
      {{{"1", 7, 3.5f, 0}, {"August", 10, 0, 0}}, {"1", "August"}, "a mark before a word"},
      {{{"word", 10, 0, 0}, {"1", 7, 3.5f, 0}},
       {"word\u00B9"},
       "a mark after a word stays with it, written raised"},
      {{{"word", 10, 0, 0}, {"1,2", 7, 3.5f, 0}},
       {"word\u00B9,\u00B2"},
       "raised digits are written raised, the comma between them as it is"},
      {{{"a,b", 7, 3.5f, 0}, {"Leiden", 10, 0, 0}}, {"a,b", "Leiden"}, "a run of marks"},
      {{{"2", 7, 1.6f, 0}, {"Amy", 10, 0, 0}},
       {"2", "Amy"},
       "a mark raised too little to leave the line's baseline group"},
      {{{"2", 7, 0, 0}, {"Amy", 10, 0, 0}}, {"2Amy"}, "a smaller glyph on the baseline is no mark"},
      {{{"1", 9, 0, 0, 4}, {"Geology", 9, 0, 0}},
       {"1", "Geology"},
       "a superscript form on the baseline: its ink is raised"},
      {{{"'", 9, 0, 0, 5}, {"Geology", 9, 0, 0}},
       {"'Geology"},
       "an opening quote is raised ink but no mark"},
      {{{"\u02C6", 9, 0, 0, 5}, {"1", 9, 0, 0}},
       {"\u02C61"},
       "a modifier letter is raised ink but no mark"},
      {{{"yt", 10, 0, 2.5f}, {"is", 10, 0, 0}}, {"yt", "is"}, "gap after a plain run"},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    float x = 100;
    for (const Glyphs& run : c.runs) {
      // The index of the run's first glyph, so the box changes below touch only this run's glyphs.
      const size_t first = b.page().glyphs.size();
      x = b.text(
          {.text = run.text, .x = x, .baseline = 100 - run.rise, .size = run.size, .skip = 0});
      // Box narrower than the advance on both sides: the side bearings make box gaps.
      for (size_t i = first; i < b.page().glyphs.size(); ++i) {
        // Trimming 0.1 of the size from each side widens every box gap by 0.2 of the size over the
        // pen gap.
        b.page().glyphs[i].bbox.x0 += 0.1f * run.size;
        b.page().glyphs[i].bbox.x1 -= 0.1f * run.size;
        // Page y grows downward, so subtracting raises the ink above the baseline while the origin
        // stays on it.
        b.page().glyphs[i].bbox.y0 -= run.ink_rise;
        b.page().glyphs[i].bbox.y1 -= run.ink_rise;
      }
      x += run.gap_after;
    }
    std::vector<Line> lines = build_lines(b.page());
    ASSERT_EQ(lines.size(), 1u) << c.why;
    EXPECT_EQ(words(lines[0]), c.want) << c.why;
  }
}

// 8 against 10 is a small-capital ratio of 0.8 and 5 against 10 is too small; a run of another
// font, or capitals with no larger capital to compare with, are left as written.
TEST(BuildLines, SmallCapitalsMadeOfSmallerCapitalsAreLowerCase) {
  struct Glyphs {
    std::string_view text;
    float size;
    FontId font = 0;
  };
  struct Case {
    std::vector<std::vector<Glyphs>> words;  // each word a list of runs, a space between words
    std::string want;
    const char* why;
  };
  const Case kCases[] = {
      {{{{"TABLE", 10}},
        {{"P", 10}, {"EAK", 8}},
        {{"AND", 8}},
        {{"S", 10}, {"ET-", 8}, {"U", 10}, {"P", 8}}},
       "TABLE Peak and Set-Up",
       "full-size words stay, small capitals after a capital and beside one are lower case"},
      {{{{"NASA", 8}}, {{"data", 8}}}, "NASA data", "capitals of one size with nothing to tell"},
      {{{{"P", 10}, {"EAK", 8, 1}}}, "PEAK", "smaller capitals of another font"},
      {{{{"P", 10}, {"EAK", 5}}}, "PEAK", "capitals too small to be small capitals"},
      {{{{"P", 10}, {"EAK", 8}}, {{"AND", 8, 1}}}, "Peak AND", "a word of another font"},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    float x = 100;
    for (const auto& word : c.words) {
      for (const Glyphs& run : word) {
        const size_t first = b.page().glyphs.size();
        x = b.text({.text = run.text, .x = x, .baseline = 100, .size = run.size, .skip = 0});
        // Each run's glyphs get its font after building; runs that give none keep font 0.
        for (size_t i = first; i < b.page().glyphs.size(); ++i) b.page().glyphs[i].font = run.font;
      }
      // A size-10 space glyph closes each word so the words split at spaces alone.
      x = b.text({.text = " ", .x = x, .baseline = 100, .size = 10, .skip = 0});
    }
    std::vector<Line> lines = build_lines(b.page());
    ASSERT_EQ(lines.size(), 1u) << c.why;
    EXPECT_EQ(lines[0].text(), c.want) << c.why;
  }
}

// The first line "PEAK" is a capital P at 10 with small capitals at 8; the second line continues
// it only when close below, 12 points rather than 30, at the smaller size and with no lower-case
// letters.
TEST(BuildLines, ALineOfSmallCapitalsContinuingOneIsLowerCase) {
  struct Case {
    std::string_view second;
    float baseline;  // the first line's is 100
    float size;
    std::string want;
    const char* why;
  };
  const Case kCases[] = {
      {"ERROR BOUND", 112, 8, "error bound", "the heading's second line"},
      {"ERROR BOUND", 130, 8, "ERROR BOUND", "too far below to continue it"},
      {"ERROR BOUND", 112, 10, "ERROR BOUND", "full-size capitals"},
      {"ERROR bound", 112, 8, "ERROR bound", "a line with lower-case letters"},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    float x = b.text({.text = "P", .x = 100, .baseline = 100, .size = 10, .skip = 0});
    b.text({.text = "EAK", .x = x, .baseline = 100, .size = 8, .skip = 0});
    b.text({.text = c.second, .x = 100, .baseline = c.baseline, .size = c.size});
    std::vector<Line> lines = build_lines(b.page());
    ASSERT_EQ(lines.size(), 2u) << c.why;
    EXPECT_EQ(lines[1].text(), c.want) << c.why;
  }
}

TEST(BuildLines, SignsHangingFromTheirOriginJoinTheLineTheirInkCrosses) {
  struct Case {
    float sign_x;      // the sign's left edge; its origin is the top of its ink
    float sign_top;    // its origin and the top of its ink
    float ink_bottom;  // the bottom of its ink
    std::vector<std::string> want;
    const char* why;
  };
  // "excess 2" runs from x 100 to about 140 and "d-1" after the sign, both on baseline 100.
  const Case kCases[] = {
      {140, 91, 101, {"excess 2\u221Ad-1"}, "a radical sign inside its line"},
      {140, 91, 96, {"\u221A", "excess 2 d-1"}, "ink too short to hang: a line of its own"},
      {140, 80, 90, {"\u221A", "excess 2 d-1"}, "ink ending above the baseline"},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    float x = b.text({.text = "excess 2", .x = 100, .baseline = 100, .size = 10});
    b.glyph(U'\u221A', {c.sign_x, c.sign_top, c.sign_x + 8, c.ink_bottom}, c.sign_top, 10);
    // "d-1" starts after whichever lies further right, the end of "excess 2" or the sign's right
    // edge at sign_x + 8.
    b.text({.text = "d-1", .x = std::fmax(x, c.sign_x + 8), .baseline = 100, .size = 10});
    EXPECT_EQ(texts(build_lines(b.page())), c.want) << c.why;
  }
}

TEST(BuildLines, BoxGapThresholdAdaptsToALineWithoutATrustedPen) {
  struct Case {
    std::vector<float> gaps;  // in units of the font size
    std::vector<std::string> want;
    const char* why;
  };
  const Case kCases[] = {
      {{0.02f, 0.03f, 0.02f, 0.35f, 0.03f}, {"abcd", "ef"}, "split at the one wide gap"},
      {{0.15f, 0.18f}, {"abc"}, "two gaps: the default 0.19 holds"},
      {{0.15f, 0.2f}, {"ab", "c"}, "two gaps: 0.2 is above the default"},
      {{0.01f, 0.01f, 0.01f, 0.01f, 0.15f, 0.15f},
       {"abcde", "f", "g"},
       "clearly narrow letter gaps pull the threshold down to 0.1"},
      {{0.15f, 0.15f, 0.15f, 0.15f, 0.15f}, {"abcdef"}, "uniform gaps keep the default"},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    float x = 72;
    for (size_t i = 0; i <= c.gaps.size(); ++i) {
      // Successive letters from 'a', each box 10 tall on baseline 100 at size 10.
      b.glyph(U'a' + i, Rect{x, 92.5f, x + 5, 102.5f}, 100, 10);
      if (i < c.gaps.size()) x += 5 + c.gaps[i] * 10;
      // Widths overstated: the pen runs far past the next glyph, so the boxes decide.
      b.page().glyphs.back().pen_end.x = x + 6;
    }
    std::vector<Line> lines = build_lines(b.page());
    ASSERT_EQ(lines.size(), 1u) << c.why;
    EXPECT_EQ(words(lines[0]), c.want) << c.why;
  }
}

// The capital at 72 to 97 spans y 98 to 124, the three lines' height, on the third baseline; at
// size 36 it is 3.6 times the body's 10 and moves, at 15 it does not, and a lower-case initial
// stays too.
TEST(BuildLines, DropCapitalRejoinsTheFirstLineItSpans) {
  struct Case {
    char32_t capital;
    float size;
    bool moved;
    const char* why;
  };
  const Case kCases[] = {
      {U'T', 36, true, "a three-line initial"},
      {U'\u00C9', 36, true, "an accented capital"},
      {U't', 36, false, "a lowercase initial"},
      {U'T', 15, false, "only 1.5 times the body size"},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    b.text({.text = "he first line of text", .x = 100, .baseline = 100});
    b.text({.text = "second line here", .x = 100, .baseline = 112});
    b.text({.text = "third line too", .x = 100, .baseline = 124});
    // The initial stands on the third baseline, as tall as the three lines.
    b.glyph(c.capital, Rect{72, 98, 97, 124}, 124, c.size);
    std::vector<Line> lines = build_lines(b.page());
    ASSERT_EQ(lines.size(), 3u) << c.why;
    std::string initial;
    append_utf8(initial, c.capital);
    // When moved, the capital starts the first line and the third line's box begins at its own
    // text, 100, no longer at the capital's 72.
    if (c.moved) {
      EXPECT_EQ(lines[0].text(), initial + "he first line of text") << c.why;
      EXPECT_EQ(lines[2].text(), "third line too") << c.why;
      EXPECT_EQ(lines[2].bbox.x0, 100) << c.why;
    } else {
      EXPECT_EQ(lines[0].text(), "he first line of text") << c.why;
      // When not moved, the capital shares the third baseline and so starts that line.
      EXPECT_EQ(lines[2].text().substr(0, initial.size()), initial) << c.why;
    }
  }
}

// "left" is painted last yet leads its line, and both lines on baseline 100 come before the one on
// 130.
TEST(BuildLines, LinesComeTopToBottomThenLeftToRight) {
  PageBuilder b;
  b.text({.text = "right", .x = 320, .baseline = 100});
  b.text({.text = "lower", .x = 72, .baseline = 130});
  b.text({.text = "left", .x = 72, .baseline = 100, .spaces = false});
  std::vector<Line> lines = build_lines(b.page());
  // One baseline makes one line, its glyphs left to right whatever their painting order.
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"left right", "lower"}));
  EXPECT_EQ(lines[0].baseline, 100);
}

// Each word is built on its own page and its glyphs copied out, so every case paints identical
// glyphs in a different order; left words fill want, then each gets its right partner appended.
TEST(BuildLines, TheOrderGlyphsArePaintedInLeavesTheLinesAlone) {
  // More lines than grouping looks back over, each with a word in either of two columns.
  constexpr size_t kRows = 12;
  std::vector<std::string> want;
  std::vector<std::vector<Glyph>> words;  // left words top down, then right words
  for (int column = 0; column < 2; ++column) {
    for (size_t row = 0; row < kRows; ++row) {
      PageBuilder one;
      std::string word = (column == 0 ? "left" : "right") + std::to_string(row);
      one.text({.text = word,
                .x = column == 0 ? 72.0f : 320.0f,
                .baseline = 100 + 14 * static_cast<float>(row)});
      words.push_back(one.page().glyphs);
      if (column == 0) want.push_back(word);
    }
  }
  for (size_t row = 0; row < kRows; ++row) want[row] += " right" + std::to_string(row);

  struct Case {
    std::vector<size_t> order;  // of the words
    const char* why;
  };
  // n is 24, twice kRows.
  const size_t n = words.size();
  std::vector<Case> cases = {
      {{}, "column by column"}, {{}, "line by line"}, {{}, "backwards"}, {{}, "shuffled"}};
  for (size_t i = 0; i < n; ++i) cases[0].order.push_back(i);
  for (size_t row = 0; row < kRows; ++row) {
    cases[1].order.push_back(row);
    cases[1].order.push_back(kRows + row);
  }
  for (size_t i = n; i-- > 0;) cases[2].order.push_back(i);
  // Since 7 and 24 share no factor, (i x 7 + 3) mod 24 visits each word once: i = 0 gives 3, i = 1
  // gives 10, i = 3 gives 0.
  for (size_t i = 0; i < n; ++i) cases[3].order.push_back((i * 7 + 3) % n);  // 7 is prime to 24
  for (const Case& c : cases) {
    PageBuilder b;
    for (size_t w : c.order) {
      // Backwards means glyph by glyph, not just word by word.
      if (c.order.front() == n - 1) {
        b.page().glyphs.insert(b.page().glyphs.end(), words[w].rbegin(), words[w].rend());
      } else {
        b.page().glyphs.insert(b.page().glyphs.end(), words[w].begin(), words[w].end());
      }
    }
    EXPECT_EQ(texts(build_lines(b.page())), want) << c.why;
  }
}

// Within each case sizes are added in order: 10.2 joins the bucket of 10 for weight 2 against 12's
// 1.5; 10.15 joins the 10.3 bucket made first, giving it 11; and 12's two weights of 1 tie the 2
// of 10, so the later bucket wins.
TEST(SizeHistogram, ASizeJoinsTheFirstBucketNearItAndTheHeaviestWins) {
  struct Case {
    std::vector<std::pair<float, float>> added;  // size, weight
    std::optional<float> want;
    const char* why;
  };
  const Case kCases[] = {
      {{}, std::nullopt, "nothing added"},
      {{{10, 1}, {10.2f, 1}, {12, 1.5f}}, 10, "10.2 joins 10"},
      {{{10.3f, 1}, {10, 1}, {10.15f, 5}, {10.15f, 5}},
       10.3f,
       "10.15 is near both and joins the first made, every time"},
      {{{10, 2}, {12, 1}, {12, 1}}, 12, "a tie goes to the later bucket"},
      {{{10, 1}, {NAN, 5}, {12, INFINITY}}, 10, "non-finite sizes and weights count for nothing"},
  };
  for (const Case& c : kCases) {
    SizeHistogram h;
    for (auto [size, weight] : c.added) h.add(size, weight);
    // mode() is empty when nothing finite was added, as the first case expects.
    EXPECT_EQ(h.mode(), c.want) << c.why;
  }
  // Beyond the buckets kept in a list, sizes are looked up by an index: the same rules hold.
  SizeHistogram many;
  for (int i = 0; i < 100; ++i) many.add(static_cast<float>(i), 1);
  many.add(50.3f, 1.5f);
  many.add(50.1f, 1);  // near 50.3 too, but 50 came first
  EXPECT_EQ(many.mode(), 50.0f);
}

// Thirty body glyphs of 5 points give 150 points at size 10; two capitals of width "wide" at size
// 12 give 20 points at 10 wide and 160 at 80, so size 12 wins only then, while the baseline stays
// 100.
TEST(Recompute, DominantSizeWeighsGlyphWidths) {
  struct Case {
    float wide;
    float want;
    const char* why;
  };
  const Case kCases[] = {
      {10, 10, "30 glyphs of 5 points outweigh two of 10"},
      {80, 12, "two glyphs of 80 points outweigh 150 points of body text"},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    float x = b.text({.text = "abcdefghijklmnopqrstuvwxyzabcd", .x = 72, .baseline = 100});
    b.glyph(U'M', Rect{x, 91, x + c.wide, 103}, 100, 12);
    b.glyph(U'W', Rect{x + c.wide, 91, x + 2 * c.wide, 103}, 100, 12);
    std::vector<Line> lines = build_lines(b.page());
    ASSERT_EQ(lines.size(), 1u) << c.why;
    EXPECT_EQ(lines[0].size, c.want) << c.why;
    EXPECT_EQ(lines[0].baseline, 100) << c.why;
  }
}

// Four bold glyphs and five italic ones, "text" and "x": 5 of 9 is more than half, 4 is not.
TEST(Recompute, StyleNeedsMoreThanHalfTheGlyphs) {
  PageBuilder b;
  b.text({.text = "bold", .x = 72, .baseline = 100, .flags = kFlagBold});
  b.text({.text = "text", .x = 100, .baseline = 100, .flags = kFlagItalic});
  b.text({.text = "x", .x = 130, .baseline = 100, .flags = kFlagItalic});
  std::vector<Line> lines = build_lines(b.page());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FALSE(lines[0].bold) << "4 of 9";
  EXPECT_TRUE(lines[0].italic) << "5 of 9";
}

// The gutter runs from 300 to 312, its middle at 306; a case with no right text puts its left text
// at 220, so at 5 points a character it runs across the gutter.
TEST(SplitAtGutters, CutsLinesThatJumpAGutter) {
  struct Case {
    std::string_view left;
    float left_end;
    std::string_view right;
    float right_start;
    std::vector<std::string> want;
    const char* why;
  };
  const std::vector<Gutter> kGutter = {{300, 312}};
  const Case kCases[] = {
      {"Deep Learning Methods For Columns",
       0,
       "",
       0,
       {"Deep Learning Methods For Columns"},
       "a title across the gutter without a wide gap"},
      {"left column text",
       295,
       "right column words",
       320,
       {"left column text", "right column words"},
       "glyph centres on both sides of the gutter, 25 apart"},
      {"alpha beta gamma",
       288,
       "delta epsilon",
       309,
       {"alpha beta gamma", "delta epsilon"},
       "a wide gap over the gutter's middle in prose"},
      {"ab cd ef", 288, "gh ij", 309, {"ab cd ef gh ij"}, "the same gap between short words"},
      {"alpha beta gamma",
       296,
       "[3] delta",
       308,
       {"alpha beta gamma", "[3] delta"},
       "in prose a gap as wide as the gutter, a bracket reaching into the strip"},
      {"alpha beta gamma", 298, "[3] delta", 308, {"alpha beta gamma [3] delta"}, "narrower"},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    float advance = 5;
    if (c.right.empty()) {
      b.text({.text = c.left, .x = 220, .baseline = 100});
    } else {
      // Starts the left text so it ends at left_end, taking 5 points a character.
      b.text({.text = c.left, .x = c.left_end - advance * c.left.size(), .baseline = 100});
      b.text({.text = c.right, .x = c.right_start, .baseline = 100});
    }
    std::vector<Line> lines = build_lines(b.page());
    ASSERT_EQ(lines.size(), 1u) << c.why;
    std::vector<Line> split = split_at_gutters(b.page(), lines, kGutter);
    EXPECT_EQ(texts(split), c.want) << c.why;
    // An empty gutter list must leave the lines' texts as they were.
    EXPECT_EQ(texts(split_at_gutters(b.page(), lines, {})), texts(lines)) << c.why;
    // A piece begins without a space before its first glyph, even where the cut fell after a
    // space.
    for (const Line& line : split) {
      EXPECT_FALSE(line.placed.front().space_before) << c.why;
    }
  }
}

TEST(SplitAtGutters, AMarkerStartingAPieceIsAWordOfItsOwn) {
  // A footnote's mark sits on the baseline of the body line beside it in the other column, so
  // the two group as one line on which the mark is not raised; the footnote's own piece shows it.
  PageBuilder b;
  b.text({.text = "of energy harvesting sensors", .x = 320, .baseline = 704.5f});
  float x = b.text({.text = "1", .x = 57, .baseline = 704.7f, .size = 6});
  b.text({.text = "The weights", .x = x, .baseline = 707.5f, .size = 8});
  std::vector<Line> lines = build_lines(b.page());
  ASSERT_EQ(texts(lines), (std::vector<std::string>{"1The weights of energy harvesting sensors"}));
  // The gutter cut leaves the footnote's piece, whose mark is its first glyph, apart from the
  // right column's text.
  std::vector<Line> split = split_at_gutters(b.page(), std::move(lines), {{300, 312}});
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[1].text(), "1 The weights");
}

TEST(SplitAtGutters, SmallPrintTakenAsScriptsBecomesItsOwnLines) {
  // Margin line numbers share a baseline with a line of small print in the right column, which
  // so reaches over the left column's body line and hangs on it as a script, and so does the
  // next line of small print: cut at the gutter, they are lines again, each with its own words.
  PageBuilder b;
  b.text({.text = "shows the latency of queries over the course of one",
          .x = 54,
          .baseline = 547.5f,
          .size = 9});
  b.text({.text = "158", .x = 28, .baseline = 542.3f, .size = 6});
  b.text({.text = "[6] Li Sun and Pedro Arana. Workload-driven partitioning",
          .x = 318,
          .baseline = 543.8f,
          .size = 7});
  b.text({.text = "216", .x = 575, .baseline = 542.3f, .size = 6});
  b.text({.text = "159", .x = 28, .baseline = 553.2f, .size = 6});
  b.text({.text = "for block skipping. Data Systems.", .x = 331, .baseline = 551.8f, .size = 7});
  b.text({.text = "217", .x = 575, .baseline = 553.2f, .size = 6});
  // The margin numbers and the right column's small print all hang on the left body line as
  // scripts until the cut.
  std::vector<Line> lines = build_lines(b.page());
  ASSERT_EQ(lines.size(), 1u) << "everything hangs on the body line";
  std::vector<Line> split = split_at_gutters(b.page(), std::move(lines), {{300, 312}});
  ASSERT_EQ(split.size(), 3u);
  EXPECT_EQ(split[0].text(), "[6] Li Sun and Pedro Arana. Workload-driven partitioning 216");
  EXPECT_EQ(split[2].text(), "for block skipping. Data Systems. 217");
  // The piece's first glyph, "[", had been a script of the body line and is back on its own
  // baseline.
  EXPECT_EQ(split[0].placed.front().script, 0) << "back on a baseline of its own";
}

// "left" ends at 200 + 4 x 5 = 220; "right" is size 12 one point higher, on 109, so after the cut
// it sorts ahead of "left" on 110.
TEST(SplitAtGutters, PiecesGetTheirOwnFieldsAndOrder) {
  PageBuilder b;
  b.text({.text = "left", .x = 200, .baseline = 110});
  b.text({.text = "right", .x = 320, .baseline = 109, .size = 12});
  b.text({.text = "top", .x = 72, .baseline = 50});
  std::vector<Line> lines = build_lines(b.page());
  ASSERT_EQ(texts(lines), (std::vector<std::string>{"top", "left right"}));
  std::vector<Line> split = split_at_gutters(b.page(), std::move(lines), {{300, 312}});
  ASSERT_EQ(texts(split), (std::vector<std::string>{"top", "right", "left"}))
      << "sorted by baseline: the larger piece sits one point higher";
  EXPECT_EQ(split[1].size, 12);
  EXPECT_EQ(split[1].bbox.x0, 320);
  EXPECT_EQ(split[2].size, 10);
  EXPECT_EQ(split[2].bbox.x1, 220);
}

// The words segmenting the line afresh gives, field by field, so that words a cut took over
// from the line before are checked against what they stand for.
void expect_words_afresh(const PageRaw& page, const Line& line, const char* why) {
  // Segmenting a copy leaves the piece's own words intact to compare against.
  Line fresh = line;
  segment_words(page, fresh);
  // The word texts must match first, so the loop below reads no index that the fresh words lack.
  ASSERT_EQ(words(line), words(fresh)) << why;
  for (size_t k = 0; k < line.words.size(); ++k) {
    EXPECT_EQ(line.words[k].start, fresh.words[k].start) << why;
    EXPECT_EQ(line.words[k].end, fresh.words[k].end) << why;
    EXPECT_EQ(line.words[k].bbox, fresh.words[k].bbox) << why;
    EXPECT_EQ(line.words[k].bold, fresh.words[k].bold) << why;
  }
}

// Pieces of each case are placed at 5 points a character and cut at the given gutters; every
// resulting piece must hold the words a fresh segmentation of it would give.
TEST(SplitAtGutters, PiecesHoldTheWordsOfTheirGlyphs) {
  struct Piece {
    std::string_view text;
    float x;
    float baseline = 100;
    float size = 10;
  };
  struct Case {
    std::vector<Piece> runs;
    std::vector<Gutter> gutters;
    std::vector<std::string> want;
    const char* why;
  };
  // In the first case "t" of "cut" ends at 200 + 14 x 5 = 270, where "a" starts, exactly the
  // middle of gutter 268 to 272; in the third the digit at 97.8 stands 2.2 above its own piece's
  // baseline 100.
  const Case kCases[] = {
      {{{"left words cutacross right words", 200}},
       {{268, 272}},
       {"left words cut", "across right words"},
       "a word cut by a gutter without a gap: each side keeps its half"},
      {{{"one two", 100}, {"three four", 240}, {"five six", 380}},
       {{150, 230}, {300, 370}},
       {"one two", "three four", "five six"},
       "a line cut twice"},
      {{{"with counted", 100}, {"1", 160, 97.8f, 8}, {"more words here now", 240, 98}},
       {{180, 230}},
       {"more words here now", "with counted\u00B9"},
       "a digit level with the other column's baseline is raised above its own piece's"},
      {{{"P", 100}, {"EAK", 105, 100, 8}, {"AND", 240, 100, 8}, {"more", 262}},
       {{150, 230}},
       {"Peak", "AND more"},
       "small capitals lower a word beside them only while they share its line"},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    for (const Piece& run : c.runs) {
      b.text(
          {.text = run.text, .x = run.x, .baseline = run.baseline, .size = run.size, .advance = 5});
    }
    std::vector<Line> lines = build_lines(b.page());
    ASSERT_EQ(lines.size(), 1u) << c.why;
    std::vector<Line> split = split_at_gutters(b.page(), std::move(lines), c.gutters);
    EXPECT_EQ(texts(split), c.want) << c.why;
    // Checks start, end, box and weight of each word, not only its text.
    for (const Line& line : split) expect_words_afresh(b.page(), line, c.why);
  }
}

}  // namespace
}  // namespace scrivane
