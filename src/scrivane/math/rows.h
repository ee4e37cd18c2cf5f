// Displays set one under another as the rows of one display: detection finds the rows of an
// alignment one by one (each numbered row seeds its own), and they are joined here into one
// display whose formula is laid out anew over all their glyphs, each row keeping its number.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "scrivane/ir.h"
#include "scrivane/math/detect.h"
#include "scrivane/text/lines.h"

namespace scrivane::math {

// Groups of `displays` (indices, each group top to bottom, groups in order of their tops) that
// are rows of one display: their boxes overlap horizontally and stand less than a row gap apart
// with no line of `lines` left between them that `taken` does not flag.
std::vector<std::vector<size_t>> display_groups(std::span<const Display> displays,
                                                std::span<const Line> lines,
                                                const std::vector<bool>& taken);

// The displays of one group as one: lines, glyphs and bars together, the formula built anew with
// each row's number, the box of all, the first row's evidence with the first number among the
// rows. Nothing when the glyphs do not lay out in rows.
std::optional<Display> join_rows(const PageRaw& page, const MathFonts& fonts,
                                 std::span<const Line> lines, std::span<const Display> group);

// Whether `line`, set within `column`, stands right under or over one of `displays`, indented
// as display material is: a row of it that is neither centred nor numbered.
bool beside_display(std::span<const Display> displays, std::span<const Line> lines,
                    const Line& line, const Rect& column);

}  // namespace scrivane::math
