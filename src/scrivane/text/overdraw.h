// Text drawn twice at nearly the same place. Producers fake bold by drawing a run again a
// fraction of a point to the side, or set a shadow just under it; the reader records both
// copies, the page shows one word, and lines built from both read "tthhee"; line building
// keeps one copy.
#pragma once

#include <cstddef>

#include "scrivane/ir.h"

namespace scrivane {

// No two copies of a glyph lie further apart than this (points) along the baseline.
inline constexpr float kMaxTwinOffset = 4.0f;
// Nor more than this many glyphs apart once a line is sorted left to right (copies of a run
// interleave with it letter by letter). The bound keeps a hostile stack of thousands of
// different glyphs at one place from being compared each with all the others.
inline constexpr size_t kMaxTwinLookback = 16;

// Whether `a` and `b` are one glyph drawn twice: the same text at about the same size, origins
// within a small share of the size on both axes and within about half the glyph's own step
// along the baseline (the same letter set beside itself, however tightly, is a step away).
bool drawn_twice(const Glyph& a, const Glyph& b);

}  // namespace scrivane
