#include "scrivane/text/overdraw.h"

#include <cmath>

namespace scrivane {

namespace {

// Two copies lie at most this share of the size apart on each axis. A shadow moves its copy by
// up to a tenth of the size, across the baseline as well as along it; letters in a row (the two
// l of "all", even in a condensed face) stand at least a fifth apart.
constexpr float kTwinOffset = 0.15f;
// On one baseline (less than kSameBaseline of the size across), copies lie at most this share
// of the size apart: fake bold moves its copy a twentieth of the size or less, while a symbol
// built of a glyph set over itself a little further along (two brackets, two bars) is one
// symbol of two glyphs, not a copy.
constexpr float kSameBaseline = 0.02f;
constexpr float kFakeBoldOffset = 0.06f;
// Along the baseline, copies lie at most this share of the glyph's step apart (its advance, or
// its box's width when wider).
constexpr float kTwinStep = 0.6f;
// Copies differ in size by at most this share.
constexpr float kTwinSize = 0.1f;

float step(const Glyph& g) {
  return std::fmax(std::hypot(g.pen_end.x - g.origin.x, g.pen_end.y - g.origin.y),
                   g.bbox.x1 - g.bbox.x0);
}

}  // namespace

bool drawn_twice(const Glyph& a, const Glyph& b) {
  if (!(a.text == b.text)) return false;
  const float size = std::fmin(a.size, b.size);
  if (!(size > 0) || !(std::fabs(a.size - b.size) <= kTwinSize * size)) return false;
  const float dx = b.origin.x - a.origin.x;
  const float dy = b.origin.y - a.origin.y;
  const float reach = std::fmin(kTwinOffset * size, kMaxTwinOffset);
  if (!(std::fabs(dx) <= reach && std::fabs(dy) <= reach)) return false;
  const float across = -dx * std::sin(a.angle) + dy * std::cos(a.angle);
  if (std::fabs(across) < kSameBaseline * size &&
      !(std::fabs(dx) <= kFakeBoldOffset * size && std::fabs(dy) <= kFakeBoldOffset * size))
    return false;
  const float along = dx * std::cos(a.angle) + dy * std::sin(a.angle);
  return std::fabs(along) <= kTwinStep * std::fmax(step(a), step(b));
}

}  // namespace scrivane
