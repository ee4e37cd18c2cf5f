#include "scrivane/layout/upright.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>

#include "support/page_builder.h"

namespace scrivane::layout {
namespace {

using testing_support::PageBuilder;

constexpr float kUp = -std::numbers::pi_v<float> / 2;  // text running up the page
constexpr float kDown = std::numbers::pi_v<float> / 2;

// `count` glyphs at `angle` (a run's glyphs keep its angle; their boxes do not matter here).
void glyphs(PageBuilder& b, size_t count, float angle) {
  b.text({.text = std::string(count, 'a'), .x = 10, .baseline = 100, .angle = angle});
}

TEST(Sideways, MostGlyphsRunningUpOrDownTurnThePage) {
  struct Case {
    size_t up, down, upright;
    Turn want;
    const char* why;
  };
  const Case kCases[] = {
      {300, 0, 20, Turn::Clockwise, "a landscape table with its running head upright"},
      {0, 300, 20, Turn::CounterClockwise, "the same table turned the other way"},
      {300, 0, 100, Turn::None, "a sideways plot under an upright caption stays as it is"},
      {60, 0, 10, Turn::None, "too few glyphs: a sideways label or stamp"},
      {0, 0, 0, Turn::None, "a page without glyphs"},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    glyphs(b, c.up, kUp + 0.05f);  // about 3 degrees off a quarter turn still counts
    glyphs(b, c.down, kDown);
    glyphs(b, c.upright, 0);
    EXPECT_EQ(sideways(b.page()), c.want) << c.why;
  }
}

TEST(TurnPage, TextReadsLeftToRightAndBoxesTurnBack) {
  struct Case {
    Turn turn;
    float angle;
  };
  for (const Case& c : {Case{Turn::Clockwise, kUp}, Case{Turn::CounterClockwise, kDown}}) {
    PageBuilder b(600, 800);
    glyphs(b, 1, c.angle);
    // A glyph running up the page has its top to the left; one running down, to the right. Its
    // baseline step moves up or down the page.
    Glyph& g = b.page().glyphs.back();
    bool up = c.turn == Turn::Clockwise;
    g.bbox = up ? Rect{90, 495, 100, 500} : Rect{100, 500, 110, 505};
    g.origin = {100, 500};
    g.pen_end = {100, up ? 495.0f : 505.0f};
    b.path({50, 100, 51, 300}, PathKind::VerticalRule);
    b.image({200, 300, 400, 400});
    const Rect image = b.page().images[0].bbox;
    turn_page(b.page(), c.turn);
    const PageRaw& page = b.page();
    EXPECT_EQ(page.width, 800);
    EXPECT_EQ(page.height, 600);
    const Glyph& turned = page.glyphs[0];
    EXPECT_NEAR(turned.angle, 0, 1e-6);
    EXPECT_GT(turned.pen_end.x, turned.origin.x) << "the pen moves to the right";
    EXPECT_LT(turned.bbox.y0, turned.origin.y) << "the glyph stands above its baseline";
    EXPECT_EQ(page.paths[0].kind, PathKind::HorizontalRule);
    EXPECT_EQ(page.paths[0].bbox.height(), 1);
    EXPECT_EQ(unturn(page.images[0].bbox, c.turn, 600, 800), image);
  }
}

TEST(TurnPage, NoTurnLeavesThePageAlone) {
  PageBuilder b;
  glyphs(b, 3, 0);
  const float x0 = b.page().glyphs[0].bbox.x0;
  turn_page(b.page(), Turn::None);
  EXPECT_EQ(b.page().glyphs[0].bbox.x0, x0);
  EXPECT_EQ(b.page().width, 612);
  EXPECT_EQ(unturn({1, 2, 3, 4}, Turn::None, 612, 792), (Rect{1, 2, 3, 4}));
}

}  // namespace
}  // namespace scrivane::layout
