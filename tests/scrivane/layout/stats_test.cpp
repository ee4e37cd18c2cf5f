/*
 * Tests that Stats::measure picks the body size as the size bucket carrying the most glyphs, and
 * that measure_leading takes the median gap between baselines of body-size lines on the same page.
 * Lines are built bare by line(), with only a size, a baseline and a glyph count, so bucketing and
 * gap filtering are tested without real glyphs. Each table case carries a reason that is printed
 * when it fails.
 */
#include "scrivane/layout/stats.h"

#include <gtest/gtest.h>

#include <vector>

namespace scrivane {
namespace {

// Only the length of placed matters here: it is the line's glyph count, which weights its size in
// the body-size vote.
Line line(float size, size_t glyphs, float baseline = 0) {
  Line l;
  l.size = size;
  l.baseline = baseline;
  l.placed.resize(glyphs);
  return l;
}

TEST(Stats, BodySizeIsTheHeaviestSizeBucket) {
  struct Case {
    std::vector<std::vector<Line>> pages;
    float want;
    const char* why;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The cases pin down the bucket width: a size less than 0.25 above a bucket's size joins it.
  // With 10.0, 10.24 and 10.25 weighted 10, 10 and 15, the bucket of 10.0 weighs 20 against 15 and
  // wins; without 10.24, the 15 of 10.25 wins.
  const Case kCases[] = {
      {{}, 10, "no pages"},
      {{{}, {}}, 10, "pages without lines"},
      {{{line(10.0f, 300), line(10.2f, 100)}, {line(12.0f, 350)}},
       10.0f,
       "10.2 joins the bucket of 10.0, whose size it keeps"},
      {{{line(9, 50), line(11, 50)}}, 11, "equal weights: the later bucket wins"},
      {{{line(10.0f, 10), line(10.24f, 10), line(10.25f, 15)}}, 10.0f, "10.24 joins 10.0"},
      {{{line(10.0f, 10), line(10.25f, 15)}}, 10.25f, "10.25 opens a bucket of its own"},
      {{{line(0, 100), line(0, 5)}}, 10, "a mode of size 0 falls back to 10"},
      {{{line(nan, 1000), line(8, 1)}}, 8, "non-finite sizes are ignored"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Stats::measure(c.pages).body_size, c.want) << c.why;
  }
}

TEST(Stats, LeadingIsTheMedianBodyBaselineGap) {
  struct Case {
    std::vector<std::vector<float>> baselines;  // per page, body lines of size 10
    float want;
    const char* why;
  };
  // A gap is kept only above 0.5 × body size and below 25 here. In the second case the gaps 12,
  // 12, 36, 12 drop the 36 and leave a median of 12.
  const Case kCases[] = {
      {{}, 12, "nothing measured: 1.2 x body size"},
      {{{100, 112, 124, 160, 172}}, 12, "36 is not below 25 and is dropped"},
      {{{100, 111, 123, 136, 150}}, 13, "11, 12, 13, 14: the upper middle"},
      {{{112, 100, 112, 100}}, 12, "side-by-side columns give gaps of 0, which are dropped"},
      {{{100}, {110}}, 12, "gaps never cross pages"},
      {{{100, 105}, {100, 105.5f}}, 5.5f, "5 is not above 0.5 x 10; 5.5 is"},
  };
  for (const Case& c : kCases) {
    std::vector<std::vector<Line>> pages;
    for (const auto& page : c.baselines) {
      auto& lines = pages.emplace_back();
      for (float y : page) lines.push_back(line(10, 40, y));
      // Each page also gets a size-7 line at baseline 0, which would add large gaps if size were
      // not checked.
      lines.push_back(line(7, 1, 0));  // small print never counts
    }
    EXPECT_EQ(measure_leading(pages, 10), c.want) << c.why;
  }
  // Two columns whose baselines are out of step by half a leading: each line is measured to the
  // next one in its own column.
  std::vector<Line> columns;
  // Taken together, these baselines step by 6, which passes the 0.5 × 10 floor. The expected 12
  // holds only if gaps are measured within a column, told apart by the boxes set below.
  for (int i = 0; i < 6; ++i) {
    for (float x0 : {72.0f, 310.0f}) {
      Line l = line(10, 40, 100 + 12.0f * static_cast<float>(i) + (x0 > 100 ? 6.0f : 0.0f));
      l.bbox = {x0, l.baseline - 8, x0 + 220, l.baseline + 2};
      columns.push_back(l);
    }
  }
  EXPECT_EQ(measure_leading(std::vector<std::vector<Line>>{columns}, 10), 12);
  // The size-8 line loses the vote, 10 glyphs against 150, and its baseline 130 adds no gap, so
  // the leading stays 12.
  Stats stats = Stats::measure(std::vector<std::vector<Line>>{
      {line(10, 50, 100), line(10, 50, 112), line(10, 50, 124), line(8, 10, 130)}});
  EXPECT_EQ(stats.body_size, 10);
  EXPECT_EQ(stats.leading, 12);
}

}  // namespace
}  // namespace scrivane
