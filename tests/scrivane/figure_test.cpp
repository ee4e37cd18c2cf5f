/*
 * Checks regions(), which clusters the images and drawn paths of a page into figure regions. Each
 * case lists drawings that are placed on a 612 by 792 point PageBuilder page. The result is
 * compared with the expected regions. Each region holds the united box, then the counts of images
 * and paths it took in, as the cases show. The cases probe rules, the gap that still merges, size
 * limits relative to the page, the fewest paths that make a figure without an image, a merge that
 * needs a second pass, and region order.
 */
#include "scrivane/figure.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/page_builder.h"

namespace scrivane {
namespace {

using testing_support::PageBuilder;

// Pixel: a single stencil pixel stretched over the box, as PostScript converters paint rules.
enum class Item { Image, Pixel, Box, Other, HorizontalRule, VerticalRule };

// One item to place on the test page: what kind it is and where it lies.
struct Drawing {
  Item item;
  Rect box;
};

// count boxes of side size, each step further right. For example, 8 boxes at x 100 with size 40
// and step 45 put the last box at 415 to 455, so their union is 100 to 455, as the "eight are"
// case expects.
std::vector<Drawing> row_of_boxes(size_t count, float x, float y, float size, float step) {
  std::vector<Drawing> out;
  for (size_t i = 0; i < count; ++i) out.push_back({Item::Box, {x, y, x + size, y + size}});
  // The shift comes after all boxes exist, so box i moves by step * i from the common start.
  for (size_t i = 0; i < count; ++i) {
    out[i].box.x0 += step * i;
    out[i].box.x1 += step * i;
  }
  return out;
}

// A plot: a 200 x 150 frame with 40 short segments inside.
std::vector<Drawing> plot() {
  std::vector<Drawing> out{{Item::Box, {100, 100, 300, 250}}};
  // The segments run from x 105 up to 285.5 and y 236 down to 119, so all stay inside the frame.
  // That leaves a region box equal to the frame's, holding 41 paths.
  for (int i = 0; i < 40; ++i) {
    float x = 105 + 4.5f * i, y = 240 - 3.0f * i;
    out.push_back({Item::Other, {x, y - 4, x + 5, y}});
  }
  return out;
}

TEST(Regions, ClusterImagesAndDrawings) {
  struct Case {
    std::vector<Drawing> drawings;
    std::vector<Region> want;
    const char* why;
  };
  // Threshold cases: images 20 points apart merge and 30 apart do not. The full page fills over 85
  // %. The 40 by 40 square covers about 0.33 % of the 484,704 square points. In the chain case the
  // outer images are 90 apart and join only through the middle one. The last case also puts the
  // small image inside the box, so it joins that region.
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
  };
  for (const Case& c : kCases) {
    PageBuilder b(612, 792);
    for (const Drawing& d : c.drawings) {
      switch (d.item) {
        case Item::Image:
          b.image(d.box);
          break;
        case Item::Pixel:
          // A one-pixel image stretched over the box, added straight to the page's images with the
          // next free index, since PageBuilder has no call for it.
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
    // Regions are compared whole, order included, with the case's reason on failure.
    EXPECT_EQ(regions(b.page()), c.want) << c.why;
  }
}

}  // namespace
}  // namespace scrivane
