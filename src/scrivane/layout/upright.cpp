#include "scrivane/layout/upright.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace scrivane::layout {

namespace {

// A glyph within this many degrees of a quarter turn runs up or down the page, as line
// building allows the same tilt for upright glyphs.
constexpr float kMaxSkewDegrees = 5;
constexpr float kRadiansToDegrees = 180.0f / std::numbers::pi_v<float>;
constexpr float kQuarter = std::numbers::pi_v<float> / 2;

// The glyph's angle in degrees within [0, 360), or -1 when it is not finite.
float degrees(float angle) {
  if (!std::isfinite(angle)) return -1;
  float d = std::fmod(angle * kRadiansToDegrees, 360.0f);
  return d < 0 ? d + 360.0f : d;
}

// In the space of a page `width` × `height`, y downward: text running up the page (angle
// -90°) reads left to right once the page is turned clockwise, which takes (x, y) to
// (height − y, x); text running down takes (x, y) to (y, width − x).
Point turn_point(Point p, Turn turn, float width, float height) {
  switch (turn) {
    case Turn::Clockwise:
      return {height - p.y, p.x};
    case Turn::CounterClockwise:
      return {p.y, width - p.x};
    case Turn::None:
      break;
  }
  return p;
}

Rect turn_rect(const Rect& r, Turn turn, float width, float height) {
  switch (turn) {
    case Turn::Clockwise:
      return {height - r.y1, r.x0, height - r.y0, r.x1};
    case Turn::CounterClockwise:
      return {r.y0, width - r.x1, r.y1, width - r.x0};
    case Turn::None:
      break;
  }
  return r;
}

}  // namespace

Turn sideways(const PageRaw& page) {
  size_t up = 0, down = 0;
  for (const Glyph& glyph : page.glyphs) {
    float d = degrees(glyph.angle);
    if (d < 0) continue;
    if (std::fabs(d - 270.0f) <= kMaxSkewDegrees) ++up;
    if (std::fabs(d - 90.0f) <= kMaxSkewDegrees) ++down;
  }
  auto enough = [&](size_t turned) {
    return turned >= kMinTurnedGlyphs &&
           static_cast<float>(turned) >= kMinTurnedShare * static_cast<float>(page.glyphs.size());
  };
  if (enough(up)) return Turn::Clockwise;
  if (enough(down)) return Turn::CounterClockwise;
  return Turn::None;
}

void turn_page(PageRaw& page, Turn turn) {
  if (turn == Turn::None) return;
  const float width = page.width, height = page.height;
  const float by = turn == Turn::Clockwise ? kQuarter : -kQuarter;
  for (Glyph& glyph : page.glyphs) {
    glyph.bbox = turn_rect(glyph.bbox, turn, width, height);
    glyph.origin = turn_point(glyph.origin, turn, width, height);
    glyph.pen_end = turn_point(glyph.pen_end, turn, width, height);
    glyph.angle += by;
  }
  for (PathItem& path : page.paths) {
    path.bbox = turn_rect(path.bbox, turn, width, height);
    if (path.kind == PathKind::HorizontalRule) {
      path.kind = PathKind::VerticalRule;
    } else if (path.kind == PathKind::VerticalRule) {
      path.kind = PathKind::HorizontalRule;
    }
  }
  for (ImageItem& image : page.images) image.bbox = turn_rect(image.bbox, turn, width, height);
  std::swap(page.width, page.height);
}

Rect unturn(const Rect& box, Turn turn, float width, float height) {
  switch (turn) {
    case Turn::Clockwise:
      return {box.y0, height - box.x1, box.y1, height - box.x0};
    case Turn::CounterClockwise:
      return {width - box.y1, box.x0, width - box.y0, box.x1};
    case Turn::None:
      break;
  }
  return box;
}

SidewaysSource::SidewaysSource(PageSource& source, std::vector<PageRaw>& pages) : source_(source) {
  turns_.reserve(pages.size());
  for (PageRaw& page : pages) add(page);
}

void SidewaysSource::add(PageRaw& page) {
  turns_.push_back({sideways(page), page.width, page.height});
  turn_page(page, turns_.back().turn);
}

Rect SidewaysSource::displayed(size_t index, const Rect& region) const {
  if (index >= turns_.size()) return region;
  const Turned& t = turns_[index];
  return unturn(region, t.turn, t.width, t.height);
}

std::expected<std::vector<uint8_t>, Error> SidewaysSource::render_region(size_t index,
                                                                         const Rect& region,
                                                                         float dpi) {
  return source_.render_region(index, displayed(index, region), dpi);
}

std::expected<std::optional<std::vector<uint8_t>>, Error> SidewaysSource::image_region(
    size_t index, const Rect& region) {
  return source_.image_region(index, displayed(index, region));
}

}  // namespace scrivane::layout
