#include "scrivane/figure.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/page_builder.h"

namespace scrivane {
namespace {

using testing_support::PageBuilder;

// Pixel: a single stencil pixel stretched over the box, as PostScript converters paint rules.
enum class Item { Image, Pixel, Box, Other, HorizontalRule, VerticalRule };

struct Drawing {
  Item item;
  Rect box;
};

std::vector<Drawing> row_of_boxes(size_t count, float x, float y, float size, float step) {
  std::vector<Drawing> out;
  for (size_t i = 0; i < count; ++i) out.push_back({Item::Box, {x, y, x + size, y + size}});
  for (size_t i = 0; i < count; ++i) {
    out[i].box.x0 += step * i;
    out[i].box.x1 += step * i;
  }
  return out;
}

// A plot: a 200 x 150 frame with 40 short segments inside.
std::vector<Drawing> plot() {
  std::vector<Drawing> out{{Item::Box, {100, 100, 300, 250}}};
  for (int i = 0; i < 40; ++i) {
    float x = 105 + 4.5f * i, y = 240 - 3.0f * i;
    out.push_back({Item::Other, {x, y - 4, x + 5, y}});
  }
  return out;
}

// A line plot as plotting packages draw it: a frame, two curves, axis lines and tick marks
// along both axes, all within x 100-400, y 100-250 (the ticks reach 3 points out).
std::vector<Drawing> ruled_plot() {
  std::vector<Drawing> out{{Item::Box, {100, 100, 400, 250}},
                           {Item::Other, {100, 120, 400, 240}},
                           {Item::Other, {100, 130, 400, 245}},
                           {Item::HorizontalRule, {100, 249.8f, 400, 250.2f}},
                           {Item::VerticalRule, {99.8f, 100, 100.2f, 250}}};
  for (int i = 0; i < 6; ++i) {
    float x = 100 + 60.0f * i, y = 100 + 30.0f * i;
    out.push_back({Item::VerticalRule, {x - 0.2f, 250, x + 0.2f, 253}});
    out.push_back({Item::HorizontalRule, {97, y - 0.2f, 100, y + 0.2f}});
  }
  return out;
}

// A ruled table inside a frame: long rules between its rows and columns, no tick marks.
std::vector<Drawing> framed_table() {
  std::vector<Drawing> out{{Item::Box, {100, 100, 400, 250}}};
  for (int i = 1; i < 6; ++i) {
    float y = 100 + 25.0f * i;
    out.push_back({Item::HorizontalRule, {100, y, 400, y + 0.4f}});
  }
  for (int i = 1; i < 4; ++i) {
    float x = 100 + 75.0f * i;
    out.push_back({Item::VerticalRule, {x, 100, x + 0.4f, 250}});
  }
  return out;
}

std::vector<Drawing> plus(std::vector<Drawing> a, const std::vector<Drawing>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Regions, FilledBoxesBehindTextAreNoDrawings) {
  // Eight shaded lines of a code listing or a highlighted paragraph: text, not a figure.
  PageBuilder lines(612, 792);
  for (int i = 0; i < 8; ++i) {
    float y = 100 + 12.0f * i;
    lines.path({100, y, 400, y + 12}, PathKind::Box).page().paths.back().filled = true;
    lines.text({.text = "for (int i = 0; i < n; ++i)", .x = 102, .baseline = y + 9, .size = 9});
  }
  EXPECT_EQ(regions(lines.page()), std::vector<Region>{});

  // The same boxes three times as tall as their text are drawn shapes, as in a diagram.
  PageBuilder diagram(612, 792);
  for (int i = 0; i < 8; ++i) {
    float y = 100 + 30.0f * i;
    diagram.path({100, y, 400, y + 27}, PathKind::Box).page().paths.back().filled = true;
    diagram.text({.text = "Broker", .x = 102, .baseline = y + 15, .size = 9});
  }
  EXPECT_EQ(regions(diagram.page()).size(), 1u);
}

TEST(Regions, ClusterImagesAndDrawings) {
  struct Case {
    std::vector<Drawing> drawings;
    std::vector<Region> want;
    const char* why;
  };
  const Case kCases[] = {
      {{}, {}, "an empty page"},
      {{{Item::HorizontalRule, {72, 100, 540, 101}}, {Item::VerticalRule, {300, 100, 301, 700}}},
       {},
       "rules never make a region"},
      {plot(), {{{100, 100, 300, 250}, 0, 41}}, "a plot of 40 segments and a frame"},
      {{{Item::Image, {100, 100, 200, 200}}, {Item::Image, {220, 100, 320, 200}}},
       {{{100, 100, 320, 200}, 2, 0}},
       "images 20 points apart merge"},
      {{{Item::Image, {100, 100, 200, 200}}, {Item::Image, {230, 100, 330, 200}}},
       {{{100, 100, 200, 200}, 1, 0}, {{230, 100, 330, 200}, 1, 0}},
       "30 points apart they stay two"},
      {{{Item::Image, {0, 0, 612, 792}}}, {}, "a full-page background is more than 85 %"},
      {{{Item::Image, {100, 100, 130, 400}}}, {}, "a logo 30 points wide"},
      {{{Item::Pixel, {100, 100, 400, 100.5f}},
        {Item::Pixel, {100, 100.5f, 100.5f, 300}},
        {Item::Pixel, {399.5f, 100.5f, 400, 300}},
        {Item::Pixel, {100, 300, 400, 300.5f}}},
       {},
       "a table grid painted with stretched pixels is rules, not a picture"},
      {{{Item::Image, {100, 100, 140, 140}}}, {}, "a 40-point square is under 1.5 % of the page"},
      {row_of_boxes(5, 100, 100, 40, 45), {}, "five boxes without an image are not a figure"},
      {row_of_boxes(8, 100, 100, 40, 45), {{{100, 100, 455, 140}, 0, 8}}, "eight are"},
      {{{Item::Image, {0, 100, 50, 150}},
        {Item::Image, {140, 100, 190, 150}},
        {Item::Image, {70, 100, 120, 150}}},
       {{{0, 100, 190, 150}, 3, 0}},
       "a chain closed only by a second pass still becomes one region"},
      {{{Item::Box, {100, 500, 300, 650}},
        {Item::Image, {100, 100, 300, 250}},
        {Item::Image, {100, 520, 150, 560}}},
       {{{100, 100, 300, 250}, 1, 0}, {{100, 500, 300, 650}, 1, 1}},
       "ordered by first member, images before paths"},
      {ruled_plot(),
       {{{97, 99.8f, 400.2f, 253}, 0, 17}},
       "a plot of three drawings takes in its axes and ticks, which make it a figure"},
      {framed_table(), {}, "a framed table's rules are no ticks: no figure"},
      {plus(ruled_plot(), {{Item::HorizontalRule, {100, 270, 400, 270.4f}},
                           {Item::HorizontalRule, {100, 290, 400, 290.4f}}}),
       {{{97, 99.8f, 400.2f, 253}, 0, 17}},
       "the rules of a table 20 points below the plot stay out of it"},
  };
  for (const Case& c : kCases) {
    PageBuilder b(612, 792);
    for (const Drawing& d : c.drawings) {
      switch (d.item) {
        case Item::Image:
          b.image(d.box);
          break;
        case Item::Pixel:
          b.page().images.push_back({d.box, b.page().images.size(), 1, 1});
          break;
        case Item::Box:
          b.path(d.box, PathKind::Box);
          break;
        case Item::Other:
          b.path(d.box, PathKind::Other);
          break;
        case Item::HorizontalRule:
          b.path(d.box, PathKind::HorizontalRule);
          break;
        case Item::VerticalRule:
          b.path(d.box, PathKind::VerticalRule);
          break;
      }
    }
    EXPECT_EQ(regions(b.page()), c.want) << c.why;
  }
}

}  // namespace
}  // namespace scrivane
