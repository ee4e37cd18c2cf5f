#include "scrivane/layout/linenumbers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scrivane/layout/columns.h"
#include "support/page_builder.h"

namespace scrivane::layout {
namespace {

using testing_support::PageBuilder;

constexpr float kLeading = 12;
constexpr float kTop = 100;

// Text of line `i` of a column: words only, no digits.
std::string words(size_t i) {
  std::string w = "lorem ipsum dolor sit amet";
  w += ' ';
  w += static_cast<char>('a' + i % 26);
  return w;
}

// A number set at 8 points, right-aligned on `right`, on the baseline `y`.
void number(PageBuilder& b, int value, float right, float y) {
  std::string text = std::to_string(value);
  b.text({.text = text,
          .x = right - 4.0f * static_cast<float>(text.size()),
          .baseline = y,
          .size = 8});
}

std::vector<std::string> texts(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const Line& line : lines) out.push_back(line.text());
  return out;
}

bool any_digit(const std::vector<Line>& lines) {
  for (const Line& line : lines) {
    for (char c : line.text()) {
      if (c >= '0' && c <= '9') return true;
    }
  }
  return false;
}

TEST(LineNumbers, MarginColumnLeavesTheLines) {
  // A manuscript page: 40 lines of text, each numbered in the left margin, 12 points from the
  // text (close enough that line building puts number and text on one line).
  PageBuilder b;
  std::vector<std::string> want;
  for (int i = 0; i < 40; ++i) {
    float y = kTop + kLeading * static_cast<float>(i);
    b.text({.text = words(i), .x = 72, .baseline = y});
    number(b, i + 1, 60, y);
    want.push_back(words(i));
  }
  std::vector<Line> lines = build_lines(b.page());
  // The conversion strips only pages whose first pass found a column, when no other page
  // vouches for one: this page must be found.
  EXPECT_FALSE(number_columns(b.page(), lines).empty());
  EXPECT_EQ(strip_line_numbers(b.page(), lines), 40u);
  EXPECT_EQ(texts(lines), want);
  // The words kept from before are those the line now gives anew, to their glyph indices.
  for (const Line& line : lines) {
    Line fresh = line;
    segment_words(b.page(), fresh);
    ASSERT_EQ(line.words.size(), fresh.words.size());
    for (size_t k = 0; k < line.words.size(); ++k) {
      EXPECT_EQ(line.words[k].text, fresh.words[k].text);
      EXPECT_EQ(line.words[k].start, fresh.words[k].start);
      EXPECT_EQ(line.words[k].end, fresh.words[k].end);
      EXPECT_EQ(line.words[k].bbox, fresh.words[k].bbox);
    }
  }

  // Stripping with the first search of the same lines finds what a search of its own does.
  std::vector<Line> again = build_lines(b.page());
  const NumberSearch search = search_numbers(b.page(), again);
  EXPECT_FALSE(search.columns.empty());
  EXPECT_EQ(strip_line_numbers(b.page(), again, {}, &search), 40u);
  EXPECT_EQ(texts(again), want);
}

TEST(LineNumbers, NumbersBetweenTwoColumnsFreeTheGutter) {
  // Two columns of 30 lines (72 to 212 and 236 to 376); the left column numbered in the margin,
  // the right one in the gap between the columns, on baselines of their own, leaving less than
  // a gutter's width empty on either side of them.
  PageBuilder b;
  for (int i = 0; i < 30; ++i) {
    float y = kTop + kLeading * static_cast<float>(i);
    b.text({.text = words(i), .x = 72, .baseline = y});
    b.text({.text = words(i + 30), .x = 236, .baseline = y});
    number(b, i + 1, 60, y);
    number(b, i + 31, 228, y + 3);
  }
  std::vector<Line> lines = build_lines(b.page());
  EXPECT_FALSE(number_columns(b.page(), lines).empty());
  EXPECT_EQ(page_gutters(b.page(), lines), (std::vector<Gutter>{{60, 72}}))
      << "a false gutter beside the margin's numbers, none where the others fill the gap";
  EXPECT_EQ(strip_line_numbers(b.page(), lines), 60u);
  EXPECT_FALSE(any_digit(lines));
  EXPECT_EQ(page_gutters(b.page(), lines), (std::vector<Gutter>{{212, 236}}));
}

TEST(LineNumbers, NumbersThatAreTextStay) {
  struct Case {
    const char* why;
    int step_lines;   // text lines per number
    bool upward;      // values grow up the page (a y axis)
    bool text_below;  // text runs on under the numbers through their strip (a listing)
    const char* format;
  };
  const Case kCases[] = {
      {"numbered references of two lines each", 2, false, false, "%d"},
      {"tick labels of an axis count upwards", 1, true, false, "%d"},
      {"a listing's line numbers with text running on below", 1, false, true, "%d"},
      {"numbers glued to a full stop are list markers", 1, false, false, "%d."},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    const int count = 30;
    for (int i = 0; i < count * c.step_lines; ++i) {
      float y = kTop + kLeading * static_cast<float>(i);
      float x = c.format[2] == '.' ? 84 : 72;
      b.text({.text = words(i), .x = x, .baseline = y});
    }
    for (int i = 0; i < count; ++i) {
      float y = kTop + kLeading * static_cast<float>(i * c.step_lines);
      int value = c.upward ? count - i : i + 1;
      char text[16];
      std::snprintf(text, sizeof text, c.format, value);
      std::string s = text;
      b.text({.text = s,
              .x = 72 - 4.0f * static_cast<float>(s.size()) - (s.back() == '.' ? -12 : 12),
              .baseline = y,
              .size = 8});
    }
    if (c.text_below) {
      for (int i = 0; i < 8; ++i)
        b.text({.text = "running text across the strip of numbers",
                .x = 40,
                .baseline = kTop + kLeading * static_cast<float>(count + 2 + i)});
    }
    std::vector<Line> lines = build_lines(b.page());
    EXPECT_TRUE(number_columns(b.page(), lines).empty()) << c.why;
    EXPECT_EQ(strip_line_numbers(b.page(), lines), 0u) << c.why;
  }
}

TEST(LineNumbers, OtherPagesVouchForAnIrregularColumn) {
  // Numbers every second line beside text broken by displays: too irregular alone, but the
  // column other pages show stands at their x.
  PageBuilder b;
  float y = kTop;
  for (int i = 0; i < 12; ++i) {
    b.text({.text = words(i), .x = 72, .baseline = y});
    if (i % 2 == 0) number(b, 100 + i, 60, y);
    y += (i % 3 == 2) ? 5 * kLeading : kLeading;  // a display after every third line
  }
  std::vector<Line> alone = build_lines(b.page());
  EXPECT_TRUE(number_columns(b.page(), alone).empty());
  EXPECT_EQ(strip_line_numbers(b.page(), alone), 0u);

  const std::vector<NumberColumn> kKnown = {{true, 60}};
  std::vector<Line> vouched = build_lines(b.page());
  EXPECT_EQ(strip_line_numbers(b.page(), vouched, kKnown), 6u);
  EXPECT_FALSE(any_digit(vouched));
  // The first search judged the column not to count lines alone; where it is vouched for,
  // that judgement stands and the column is still taken.
  std::vector<Line> reused = build_lines(b.page());
  const NumberSearch search = search_numbers(b.page(), reused);
  EXPECT_EQ(strip_line_numbers(b.page(), reused, kKnown, &search), 6u);
  EXPECT_EQ(texts(reused), texts(vouched));
  EXPECT_EQ(strip_line_numbers(b.page(), vouched, std::vector<NumberColumn>{{false, 60}}), 0u)
      << "nothing left; a left-aligned column elsewhere would not have matched";

  const std::vector<std::vector<NumberColumn>> kPages = {
      {{true, 60}}, {}, {{true, 60.5f}}, {{false, 400}}};
  EXPECT_EQ(document_number_columns(kPages), (std::vector<NumberColumn>{{true, 60}}))
      << "a column shown on two pages; one shown once is not vouched for";
}

}  // namespace
}  // namespace scrivane::layout
