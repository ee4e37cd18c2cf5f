#include "scrivane/layout/columns.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "support/page_builder.h"

namespace scrivane {
namespace {

using testing_support::PageBuilder;

constexpr float kInf = std::numeric_limits<float>::infinity();

struct Span {
  float x0, x1;
};

// `rows` rows of text 12 points apart from `first_baseline`, each filling every span with
// glyphs 6 points wide, so each row covers each cell under a span exactly once.
void fill(PageBuilder& b, const std::vector<Span>& spans, int rows, float first_baseline = 100) {
  for (int r = 0; r < rows; ++r) {
    for (const Span& s : spans) {
      std::string text(static_cast<size_t>((s.x1 - s.x0) / 6), 'x');
      b.text({.text = text, .x = s.x0, .baseline = first_baseline + 12.0f * r, .advance = 6});
    }
  }
}

std::vector<Rect> boxes(const PageRaw& page) {
  std::vector<Rect> out;
  for (const Glyph& g : page.glyphs) out.push_back(g.bbox);
  return out;
}

TEST(Gutters, FoundFromEmptyStripsBetweenColumns) {
  struct Case {
    std::vector<Span> columns;
    std::vector<Span> strays;  // two glyph boxes each, as high as a row
    std::vector<Gutter> want;
    const char* why;
  };
  const Case kCases[] = {
      {{{72, 300}, {312, 540}}, {}, {{300, 312}}, "two columns"},
      {{{72, 300}, {309, 540}}, {}, {{300, 309}}, "nine empty cells are enough"},
      {{{72, 300}, {308, 540}}, {}, {}, "eight are a wide space, not a gutter"},
      {{{72.5f, 300.5f}, {312.5f, 540.5f}}, {}, {{301, 312}}, "a cell a box enters is covered"},
      {{{72.5f, 300.5f}, {309.5f, 537.5f}}, {}, {}, "so half cells on both sides leave eight"},
      {{{72, 198}, {222, 378}, {402, 540}}, {}, {{198, 222}, {378, 402}}, "three columns"},
      {{{72, 180}, {204, 300}, {324, 420}, {444, 540}}, {}, {}, "three gutters mean none"},
      {{{72, 300}, {330, 540}},
       {{314, 316}},
       {{300, 314}},
       "a stray glyph column narrows a wide run to its emptiest stretch"},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    fill(b, c.columns, 20);
    for (const Span& s : c.strays) {
      for (int i = 0; i < 2; ++i) b.glyph(U'-', Rect{s.x0, 100, s.x1, 110}, 110, 10);
    }
    EXPECT_EQ(gutters(boxes(b.page()), 612), c.want) << c.why;
  }
}

TEST(Gutters, AColumnOfLabelsBesideEntriesIsNoColumn) {
  // 30 lines of text from x = 100 to 540, 12 points apart; the strip at x = 72 to 90 holds a
  // label or number on some of them.
  struct Case {
    int lines_per_label;
    const char* form;  // printf form of the label
    int step;          // by how much the numbers count
    bool gutter;
    const char* why;
  };
  const Case kCases[] = {
      {3, "[%d]", 1, false, "bracketed labels, each before an entry of three lines"},
      {2, "%d.", 1, false, "numbered labels before entries of two lines"},
      {2, "%d", 1, false, "bare labels counting by one"},
      {1, "%d", 1, true, "a number on every line counts lines"},
      {2, "%d", 2, true, "numbers counting by two number every second line"},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    for (int r = 0; r < 30; ++r) {
      float baseline = 100 + 12.0f * r;
      if (r % c.lines_per_label == 0) {
        char label[16];
        std::snprintf(label, sizeof label, c.form, 1 + (r / c.lines_per_label) * c.step);
        b.text({.text = label, .x = 72, .baseline = baseline, .advance = 5});
      }
      b.text({.text = std::string(73, 'x'), .x = 100, .baseline = baseline, .advance = 6});
    }
    std::vector<Gutter> got = page_gutters(b.page(), build_lines(b.page()));
    EXPECT_EQ(!got.empty(), c.gutter) << c.why;
  }
}

TEST(Gutters, TooFewBoxesOrNoWidthMeanNoGutters) {
  PageBuilder b;
  fill(b, {{72, 300}, {312, 540}}, 20);
  std::vector<Rect> all = boxes(b.page());
  std::vector<Rect> first(all.begin(), all.begin() + 200);
  EXPECT_EQ(gutters(first, 612), (std::vector<Gutter>{{300, 312}}));
  first.pop_back();
  EXPECT_TRUE(gutters(first, 612).empty()) << "199 boxes";
  EXPECT_TRUE(gutters(all, 0).empty()) << "width 0";
  EXPECT_TRUE(gutters(all, std::numeric_limits<float>::quiet_NaN()).empty()) << "width NaN";
  EXPECT_EQ(gutters(all, 1e30f), (std::vector<Gutter>{{300, 312}})) << "a huge page box";
  // Boxes left of the page, right of it or without coordinates cover no cell of it.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Rect> off = all;
  for (int i = 0; i < 50; ++i) {
    off.push_back({nan, 100, nan, 110});
    off.push_back({-50, 100, -10, 110});
    off.push_back({700, 100, 800, 110});
  }
  EXPECT_EQ(gutters(off, 612), (std::vector<Gutter>{{300, 312}})) << "boxes off the page";
}

TEST(PushGutter, NeedsTextOnBothSides) {
  struct Case {
    uint32_t flank;
    uint32_t floor;
    bool accepted;
    const char* why;
  };
  const Case kCases[] = {
      {40, 0, false, "flanks at 40 % of the median column count"},
      {60, 0, true, "flanks at 60 %"},
      {60, 30, true, "flanks twice the strip's own count"},
      {60, 31, false, "flanks less than twice the strip's own count"},
  };
  for (const Case& c : kCases) {
    std::vector<uint32_t> h(100, 100);
    for (size_t i = 20; i < 80; ++i) h[i] = c.flank;
    for (size_t i = 45; i < 55; ++i) h[i] = c.floor;
    std::vector<Gutter> result;
    push_gutter(result, h, 100, 100, 45, 55);
    std::vector<Gutter> want;
    if (c.accepted) want.emplace_back(45, 55);
    EXPECT_EQ(result, want) << c.why;
  }
}

TEST(DocumentSpine, MostSingleGutterPagesMustShareIt) {
  struct Case {
    std::vector<std::vector<float>> centres;  // per page, 12-point gutters
    std::optional<float> want;
    const char* why;
  };
  const Case kCases[] = {
      {{{306}, {306}, {330}, {400}}, std::nullopt, "candidate 330 has only itself within 12"},
      {{{306}, {306}, {310}, {400}}, 310, "candidate 310 has three within 12"},
      {{{306}, {306}, {}}, std::nullopt, "two single-gutter pages are too few"},
      {{{306}, {306}, {150, 306}, {306}}, 306, "pages with two gutters do not count"},
  };
  for (const Case& c : kCases) {
    std::vector<std::vector<Gutter>> pages;
    for (const auto& page : c.centres) {
      auto& own = pages.emplace_back();
      for (float x : page) own.emplace_back(x - 6, x + 6);
    }
    std::optional<Gutter> spine = document_spine(pages);
    ASSERT_EQ(spine.has_value(), c.want.has_value()) << c.why;
    if (spine) {
      EXPECT_EQ((spine->first + spine->second) / 2, *c.want) << c.why;
    }
  }
}

PageRaw two_column_page() {
  PageBuilder b;
  fill(b, {{72, 300}, {312, 540}}, 20);
  return std::move(b.page());
}

TEST(DocumentBands, TitlePageGetsABandAboveTheColumns) {
  std::vector<PageRaw> pages;
  PageBuilder title;
  title.text({.text = "A Title", .x = 250, .baseline = 60, .size = 20});
  fill(title, {{72, 540}}, 10, 100);              // the abstract: 10 full-width rows down to 210.5
  fill(title, {{72, 300}, {312, 540}}, 20, 250);  // the columns, from 242.5
  pages.push_back(std::move(title.page()));
  for (int i = 1; i < 10; ++i) pages.push_back(two_column_page());
  std::vector<std::vector<Line>> lines;
  for (const PageRaw& page : pages) lines.push_back(build_lines(page));

  EXPECT_TRUE(page_gutters(pages[0], lines[0]).empty()) << "the abstract covers the gutter";
  EXPECT_EQ(page_gutters(pages[1], lines[1]), (std::vector<Gutter>{{300, 312}}));

  std::vector<std::vector<Band>> bands = document_bands(pages, lines);
  ASSERT_EQ(bands.size(), 10u);
  const float middle = (210.5f + 242.5f) / 2;
  EXPECT_EQ(bands[0], (std::vector<Band>{{{}, -kInf, middle}, {{{300, 312}}, middle, kInf}}));
  for (size_t i = 1; i < bands.size(); ++i) {
    EXPECT_EQ(bands[i], (std::vector<Band>{{{{300, 312}}, -kInf, kInf}})) << "page " << i;
  }
}

// A title page with an abstract over two columns; `columns_at` sets where the columns stand.
PageRaw title_page(std::vector<Span> columns = {{72, 300}, {312, 540}}) {
  PageBuilder title;
  fill(title, {{72, 540}}, 10, 100);  // down to 210.5
  fill(title, columns, 20, 250);      // from 242.5
  return std::move(title.page());
}

std::vector<std::vector<Band>> bands_of(const std::vector<PageRaw>& pages) {
  std::vector<std::vector<Line>> lines;
  for (const PageRaw& page : pages) lines.push_back(build_lines(page));
  return document_bands(pages, lines);
}

TEST(DocumentBands, ShortDocumentsFindTheColumnsBelowATitleBlock) {
  const float middle = (210.5f + 242.5f) / 2;
  const std::vector<Band> kSplit = {{{}, -kInf, middle}, {{{300, 312}}, middle, kInf}};
  const std::vector<Band> kWhole = {{{}, -kInf, kInf}};

  // Too few pages for a spine, but the two column pages agree on their gutter.
  auto bands = bands_of({title_page(), two_column_page(), two_column_page()});
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(bands[0], kSplit);
  EXPECT_EQ(bands[1], (std::vector<Band>{{{{300, 312}}, -kInf, kInf}}));

  // A one-page paper: two justified columns of equal measure below the abstract.
  EXPECT_EQ(bands_of({title_page()})[0], kSplit);

  // Unequal columns are not believed without other pages to show them.
  EXPECT_EQ(bands_of({title_page({{72, 200}, {212, 540}})})[0], kWhole);

  // Pages that agree on a strip far off the middle have no columns to lend.
  PageBuilder off;
  fill(off, {{72, 438}, {450, 540}}, 20);
  bands = bands_of({title_page(), off.page(), off.page()});
  EXPECT_EQ(bands[1], (std::vector<Band>{{{{438, 450}}, -kInf, kInf}}));
  EXPECT_EQ(bands[0], kSplit) << "the title page still finds its own central gutter";

  // Pages and line lists pair by position; only pages with a line list take part.
  std::vector<PageRaw> pages = {two_column_page(), two_column_page(), PageRaw{}};
  std::vector<std::vector<Line>> lines = {build_lines(pages[0]), build_lines(pages[1])};
  EXPECT_EQ(document_bands(pages, lines).size(), 2u);
  EXPECT_TRUE(document_bands({}, {}).empty());
}

TEST(DocumentBands, ColumnsBelowAFullWidthBlockUnderManyShortRows) {
  // A notice, a title, authors, affiliations and a date, each set off by a narrowing gap,
  // over an abstract that covers the gutter: cutting at the widest gap peels one short row a
  // level and runs out of levels before the abstract parts from the columns.
  PageBuilder title;
  title.text({.text = "Printed 23 June 2016", .x = 72, .baseline = 30, .size = 8});
  title.text({.text = "Constraints from Clustering", .x = 72, .baseline = 90, .size = 17});
  title.text({.text = "A. Author and B. Author", .x = 72, .baseline = 136, .size = 14});
  title.text({.text = "1 Department of Physics", .x = 72, .baseline = 176, .size = 8});
  title.text({.text = "Today", .x = 72, .baseline = 210, .size = 8});
  fill(title, {{150, 540}}, 10, 240);             // the abstract, down to 350.5
  fill(title, {{72, 300}, {312, 540}}, 20, 370);  // the columns, from 362.5
  std::vector<PageRaw> pages;
  pages.push_back(std::move(title.page()));
  for (int i = 1; i < 6; ++i) pages.push_back(two_column_page());

  std::vector<std::vector<Band>> bands = bands_of(pages);
  ASSERT_FALSE(bands[0].empty());
  EXPECT_EQ(bands[0].back().gutters, (std::vector<Gutter>{{300, 312}}));
  EXPECT_LT(bands[0].back().top, 362.5f) << "the columns have their gutter from their first row";
  EXPECT_GT(bands[0].back().top, 350.5f) << "the abstract has none";
}

TEST(DocumentBands, FacingPagesLendTheirGutterToPagesOfTheirParity) {
  // Odd pages set their text block 27 points further right than even ones (a wider inner
  // margin), and there are as many of each: the title page is even, so its columns stand
  // where the even pages' columns stand, off the gutter of the odd ones.
  std::vector<PageRaw> pages;
  pages.push_back(title_page());
  for (int i = 1; i < 7; ++i) {
    if (i % 2 == 0) {
      pages.push_back(two_column_page());
    } else {
      PageBuilder shifted;
      fill(shifted, {{99, 327}, {339, 567}}, 20);
      pages.push_back(std::move(shifted.page()));
    }
  }
  std::vector<std::vector<Band>> bands = bands_of(pages);
  const float middle = (210.5f + 242.5f) / 2;
  EXPECT_EQ(bands[0], (std::vector<Band>{{{}, -kInf, middle}, {{{300, 312}}, middle, kInf}}));
  EXPECT_EQ(bands[1], (std::vector<Band>{{{{327, 339}}, -kInf, kInf}}));
  EXPECT_EQ(bands[2], (std::vector<Band>{{{{300, 312}}, -kInf, kInf}}));
}

TEST(DocumentBands, TheSpineMovesWithTheTextBlockOfAFacingPage) {
  // Five pages, odd ones set 27 points further right: two pages of each parity show a gutter,
  // too few for a parity of their own, and the spine is the odd pages' one. The title page and
  // the other even page find their columns where their text block puts them.
  std::vector<PageRaw> pages;
  pages.push_back(title_page());
  for (int i = 1; i < 5; ++i) {
    if (i % 2 == 0) {
      pages.push_back(two_column_page());
    } else {
      PageBuilder shifted;
      fill(shifted, {{99, 327}, {339, 567}}, 20);
      pages.push_back(std::move(shifted.page()));
    }
  }
  std::vector<std::vector<Band>> bands = bands_of(pages);
  const float middle = (210.5f + 242.5f) / 2;
  EXPECT_EQ(bands[0], (std::vector<Band>{{{}, -kInf, middle}, {{{300, 312}}, middle, kInf}}));
  EXPECT_EQ(bands[1], (std::vector<Band>{{{{327, 339}}, -kInf, kInf}}));
  EXPECT_EQ(bands[2], (std::vector<Band>{{{{300, 312}}, -kInf, kInf}}));

  // Three pages: the two column pages disagree, and there is no spine until their gutters
  // are moved back with their blocks.
  pages.resize(3);
  bands = bands_of(pages);
  EXPECT_EQ(bands[0], (std::vector<Band>{{{}, -kInf, middle}, {{{300, 312}}, middle, kInf}}));
  EXPECT_EQ(bands[2], (std::vector<Band>{{{{300, 312}}, -kInf, kInf}}));

  std::vector<Line> lines = build_lines(pages[0]);
  std::optional<TextBlock> block = text_block(lines);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->left, 72);
  EXPECT_EQ(block->right, 540);
  lines.resize(7);
  EXPECT_FALSE(text_block(lines)) << "seven lines share no edge";
}

TEST(BlockShifts, GuttersMustMoveWithTheirBlocks) {
  struct Case {
    std::vector<std::vector<float>> centres;  // per page, 12-point gutters
    std::vector<std::optional<TextBlock>> blocks;
    std::vector<float> want;
    const char* why;
  };
  const TextBlock kEven{72, 540}, kOdd{99, 567};
  const Case kCases[] = {
      {{{}, {333}, {306}}, {kEven, kOdd, kEven}, {-27, 0, -27}, "facing pages"},
      {{{}, {333}, {}}, {kEven, kOdd, kEven}, {-27, 0, -27}, "no gutter where the block moved"},
      {{{306}, {306}, {306}},
       {TextBlock{40, 540}, TextBlock{72, 572}, TextBlock{40, 540}},
       {0, 0, 0},
       "line numbers in the outer margin: the gutters stay where they are"},
      {{{123}, {}, {}, {150}},
       {kEven, kOdd, kEven, kOdd},
       {0, 0, 0, 0},
       "strips that agree once moved back but stand off the middle are no columns"},
      {{{333}, {306}, {333}},
       {kOdd, TextBlock{72, 300}, std::nullopt},
       {0, 0, 0},
       "another measure, or no block"},
      {{{306}, {306}}, {kEven, kEven}, {0, 0}, "nothing moves"},
  };
  for (const Case& c : kCases) {
    std::vector<std::vector<Gutter>> gutters;
    for (const auto& page : c.centres) {
      auto& own = gutters.emplace_back();
      for (float x : page) own.emplace_back(x - 6, x + 6);
    }
    EXPECT_EQ(block_shifts(gutters, c.blocks), c.want) << c.why;
  }
}

TEST(DocumentBands, AStripOffTheSpineIsATablesGap) {
  // A full-width table whose columns leave a strip at 162..181, over a narrow float in the left
  // column beside the text of the right one: the page's own strip is the table's, and the
  // columns below stand on the spine, the float widening the strip beside it.
  PageBuilder b;
  fill(b, {{72, 164}, {181, 540}}, 25, 60);   // the table, down to 348.5
  fill(b, {{72, 150}, {312, 540}}, 20, 380);  // float and column, from 372.5
  std::vector<PageRaw> pages;
  for (int i = 0; i < 4; ++i) pages.push_back(two_column_page());
  pages.push_back(std::move(b.page()));
  ASSERT_EQ(page_gutters(pages[4], build_lines(pages[4])), (std::vector<Gutter>{{162, 181}}));

  std::vector<Band> bands = bands_of(pages)[4];
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_TRUE(bands[0].gutters.empty()) << "the table is not cut into columns";
  EXPECT_EQ(bands[1].gutters, (std::vector<Gutter>{{150, 312}}));

  // A page turned sideways, wider than the others, keeps the columns it shows itself.
  PageBuilder wide(792, 612);
  fill(wide, {{72, 380}, {392, 720}}, 20);
  pages.back() = std::move(wide.page());
  EXPECT_EQ(bands_of(pages)[4], (std::vector<Band>{{{{378, 392}}, -kInf, kInf}}));
}

TEST(DocumentBands, AShortLastPageKeepsTheSpineWhereNoGlyphEntersIt) {
  // A few rows: too few glyphs for the coverage to show the gutter. Running text meeting the
  // spine keeps it; a table's rows of cells with wide gaps between them do not.
  struct Case {
    std::vector<std::vector<Span>> rows;
    std::vector<Band> want;
    const char* why;
  };
  const std::vector<Span> kColumns = {{72, 300}, {312, 540}};
  const std::vector<Span> kCells = {{72, 120},  {160, 210}, {250, 300},
                                    {312, 360}, {400, 450}, {490, 540}};
  const Case kCases[] = {
      {{kColumns, kColumns}, {{{{300, 312}}, -kInf, kInf}}, "two short columns"},
      {{{{100, 250}, {312, 540}}, {{312, 540}}, {{312, 540}}},
       {{{{300, 312}}, -kInf, kInf}},
       "a float's caption beside the right column"},
      {{kCells, kCells}, {{{}, -kInf, kInf}}, "a table whose cells leave the spine empty"},
  };
  for (const Case& c : kCases) {
    std::vector<PageRaw> pages;
    for (int i = 0; i < 4; ++i) pages.push_back(two_column_page());
    PageBuilder last;
    for (size_t r = 0; r < c.rows.size(); ++r)
      fill(last, c.rows[r], 1, 100 + 12.0f * static_cast<float>(r));
    pages.push_back(std::move(last.page()));
    ASSERT_TRUE(page_gutters(pages[4], build_lines(pages[4])).empty()) << c.why;
    EXPECT_EQ(bands_of(pages)[4], c.want) << c.why;
  }
}

TEST(SplitAtBands, EachBandSplitsItsOwnLinesAtItsOwnGutters) {
  // One line across the middle in the top band, one in the lower band: only the lower one is
  // cut at the gutter (300, 312).
  PageBuilder b;
  b.text({.text = "a title across the middle", .x = 200, .baseline = 100});
  b.text({.text = "left words", .x = 240, .baseline = 300});
  b.text({.text = "right words", .x = 320, .baseline = 300});
  const Band kBands[] = {{{}, -std::numeric_limits<float>::infinity(), 200},
                         {{{300, 312}}, 200, std::numeric_limits<float>::infinity()}};
  std::vector<Line> lines = split_at_bands(b.page(), build_lines(b.page()), kBands);
  std::vector<std::string> texts;
  for (const Line& line : lines) texts.push_back(line.text());
  EXPECT_EQ(texts,
            (std::vector<std::string>{"a title across the middle", "left words", "right words"}));
  EXPECT_EQ(split_at_bands(b.page(), build_lines(b.page()), {}).size(), 2u) << "no bands";
}

TEST(SplitAtBands, FootnoteMarkCutFromTheOtherColumnStaysAWordOfItsOwn) {
  // Line building puts the left column's footnote mark on the right column's baseline; cut at
  // the gutter, the mark goes back before its note, set apart from the note's first word.
  PageBuilder b;
  b.text({.text = "Holding is limited to two cycles", .x = 61, .baseline = 737, .size = 8});
  b.text({.text = "1", .x = 57.3f, .baseline = 734, .size = 6});
  b.text({.text = "hardware and has no tuning", .x = 320, .baseline = 734});
  const Band kBands[] = {{{{300, 312}},
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::infinity()}};
  std::vector<std::string> texts;
  for (const Line& line : split_at_bands(b.page(), build_lines(b.page()), kBands))
    texts.push_back(line.text());
  EXPECT_EQ(texts, (std::vector<std::string>{"hardware and has no tuning",
                                             "1 Holding is limited to two cycles"}));
}

}  // namespace
}  // namespace scrivane
