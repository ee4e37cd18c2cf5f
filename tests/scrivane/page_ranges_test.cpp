/*
 * Checks parsing of typed page ranges and the choice of pages from them. parse_page_ranges returns
 * a list of ranges or an error message naming the offending part; a missing upper end means up to
 * the last page. select_pages turns the ranges and a page count into sorted, zero-based page
 * indices with each page listed once, or an error when a range runs past the end.
 */
#include "scrivane/page_ranges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scrivane {
namespace {

TEST(PageRanges, ParseAsTyped) {
  struct Case {
    const char* text;
    std::vector<PageRange> want;
    const char* why;
  };
  const Case kCases[] = {
      {"7", {{7, 7}}, "a single page"},
      {"120-135,140", {{120, 135}, {140, 140}}, "a range and a page"},
      {" 3 - 4 , 9 ", {{3, 4}, {9, 9}}, "blanks around the parts"},
      {"12-", {{12, std::nullopt}}, "to the last page"},
      {"5,", {{5, 5}}, "a trailing comma"},
      {"2-2", {{2, 2}}, "a range of one page"},
  };
  for (const Case& c : kCases) {
    auto got = parse_page_ranges(c.text);
    ASSERT_TRUE(got) << c.why << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.why;
  }
}

TEST(PageRanges, ParseErrorsNameThePart) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case kCases[] = {
      {"135-120", "135-120: the range runs backwards"},
      {"0", "0: pages are numbered from 1"},
      {"0-3", "0-3: pages are numbered from 1"},
      {"1-x", "1-x: not a page number or a range of them (such as 120-135)"},
      {"-5", "-5: not a page number or a range of them (such as 120-135)"},
      {"99999999999999999999999",
       "99999999999999999999999: not a page number or a range of "
       "them (such as 120-135)"},
      {"1,,2", "an empty page between commas"},
      {"", "no pages given"},
      {" ", "no pages given"},
  };
  for (const Case& c : kCases) {
    auto got = parse_page_ranges(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.want) << c.text;
  }
}

TEST(PageRanges, SelectInDocumentOrderOnce) {
  // Pages 2, 5, 6, 7 and 8 of 8 give indices 1, 4, 5, 6 and 7. Page 6 lies in two ranges but
  // appears once, and ranges are listed in page order, not in the order given.
  auto chosen = select_pages(std::vector<PageRange>{{5, 6}, {2, 2}, {6, std::nullopt}}, 8);
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(*chosen, (std::vector<size_t>{1, 4, 5, 6, 7}));
  // A range that ends exactly on the last page is accepted.
  chosen = select_pages(std::vector<PageRange>{{3, 3}}, 3);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, (std::vector<size_t>{2})) << "the last page";
}

TEST(PageRanges, SelectPastTheEndFails) {
  struct Case {
    std::vector<PageRange> ranges;
    size_t count;
    const char* want;
  };
  const Case kCases[] = {
      {{{140, 140}}, 100, "page 140 is past the end of the document, which has 100 pages"},
      {{{1, 2}, {90, 101}},
       100,
       "pages 90-101 run past the end of the document, which has 100 pages"},
      {{{2, std::nullopt}}, 1, "page 2- is past the end of the document, which has 1 page"},
      // A range of billions of pages is refused before a single page is listed.
      {{{1, 4000000000}},
       10,
       "pages 1-4000000000 run past the end of the document, which has 10 pages"},
  };
  for (const Case& c : kCases) {
    auto got = select_pages(c.ranges, c.count);
    ASSERT_FALSE(got) << c.want;
    EXPECT_EQ(got.error(), c.want);
  }
}

}  // namespace
}  // namespace scrivane
