/*
 * Finds displays that detection set one under another and merges them as the rows of one display.
 * display_groups orders displays by their top edge and chains each onto the group above when the
 * gap, horizontal overlap and absence of uncovered prose allow. join_rows pools one group's lines,
 * glyphs and bars and rebuilds its formula row by row, keeping each row's number as a tag.
 * beside_display applies a tighter gap and an indent test to a single line.
 */
#include "scrivane/math/rows.h"

#include <algorithm>
#include <cmath>

#include "scrivane/math/latex.h"

namespace scrivane::math {

namespace {

// Rows of one display stand at most this many font sizes apart (box to box); two displays
// of their own are set apart by the skips above and below each.
constexpr float kRowJoin = 1.0f;
// A row that is neither centred nor numbered stands closer still, and is indented by more than
// this many sizes from the column's left edge (prose starts at it).
constexpr float kBesideGap = 0.7f;
constexpr float kIndent = 2.0f;

// Font size of the display's seed line, or 10 when the seed index falls outside lines.
float size_of(std::span<const Line> lines, const Display& d) {
  return d.seed < lines.size() ? lines[d.seed].size : 10.0f;
}

// Only a positive shared width counts, so boxes that merely touch at an edge do not overlap.
bool overlaps_x(const Rect& a, const Rect& b) {
  return std::fmin(a.x1, b.x1) - std::fmax(a.x0, b.x0) > 0;
}

}  // namespace

std::vector<std::vector<size_t>> display_groups(std::span<const Display> displays,
                                                std::span<const Line> lines,
                                                const std::vector<bool>& taken) {
  std::vector<size_t> order(displays.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stable, so displays with equal tops keep their input order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return total_less(displays[a].box.y0, displays[b].box.y0);
  });
  std::vector<std::vector<size_t>> groups;
  for (size_t i : order) {
    const Display& d = displays[i];
    if (!groups.empty()) {
      // Only the group's lowest member is compared, so a chain of close rows joins even when its
      // first and last rows are far apart.
      const Display& above = displays[groups.back().back()];
      // The larger size sets the tolerance: at size 10 a gap of 9 joins and 11 does not.
      float s = std::fmax(size_of(lines, above), size_of(lines, d));
      float gap = d.box.y0 - above.box.y1;
      bool between = false;
      // An untaken line whose vertical middle lies strictly inside the gap and that overlaps
      // either box horizontally is prose between two displays and keeps them apart.
      for (size_t k = 0; k < lines.size() && !between; ++k) {
        if (k < taken.size() && taken[k]) continue;
        float middle = (lines[k].bbox.y0 + lines[k].bbox.y1) / 2;
        between = middle > above.box.y1 && middle < d.box.y0 &&
                  (overlaps_x(lines[k].bbox, above.box) || overlaps_x(lines[k].bbox, d.box));
      }
      if (gap <= kRowJoin * s && overlaps_x(above.box, d.box) && !between) {
        groups.back().push_back(i);
        continue;
      }
    }
    groups.push_back({i});
  }
  return groups;
}

std::optional<Display> join_rows(const PageRaw& page, const MathFonts& fonts,
                                 std::span<const Line> lines, std::span<const Display> group) {
  if (group.empty()) return std::nullopt;
  Display joined;
  joined.evidence = group.front().evidence;
  // Cleared so that it is set by the first numbered row in the loop, whichever row that is.
  joined.evidence.number.reset();
  joined.seed = group.front().seed;
  joined.box = group.front().box;
  std::vector<Tag> tags;
  for (const Display& d : group) {
    joined.lines.insert(joined.lines.end(), d.lines.begin(), d.lines.end());
    joined.leading_prose.insert(joined.leading_prose.end(), d.leading_prose.begin(),
                                d.leading_prose.end());
    joined.glyphs.insert(joined.glyphs.end(), d.glyphs.begin(), d.glyphs.end());
    joined.bars.insert(joined.bars.end(), d.bars.begin(), d.bars.end());
    joined.box = unite(joined.box, d.box);
    if (d.evidence.number) {
      if (!joined.evidence.number) joined.evidence.number = d.evidence.number;
      // Each number becomes a tag at the seed line's baseline, or at the box bottom when the seed
      // index is out of range, so the layout can place it at its row.
      float y = d.seed < lines.size() ? lines[d.seed].baseline : d.box.y1;
      tags.push_back({y, *d.evidence.number});
    }
  }
  std::sort(joined.lines.begin(), joined.lines.end());
  joined.lines.erase(std::unique(joined.lines.begin(), joined.lines.end()), joined.lines.end());
  std::vector<std::vector<size_t>> rows;
  // One glyph list per display in group order, so top to bottom stays the row order.
  for (const Display& d : group) rows.push_back(d.glyphs);
  Formula formula = build_rows(page, rows, fonts.alphabets(), joined.bars, tags);
  // Two backslashes are LaTeX's row break; without one the glyphs did not lay out as rows and the
  // group is not joined.
  if (render(formula.node).find("\\\\") == std::string::npos) return std::nullopt;
  joined.node = std::move(formula.node);
  joined.confidence = formula.confidence;
  return joined;
}

bool beside_display(std::span<const Display> displays, std::span<const Line> lines,
                    const Line& line, const Rect& column) {
  for (const Display& d : displays) {
    float s = std::fmax(size_of(lines, d), line.size);
    float gap = line.bbox.y0 >= d.box.y1 ? line.bbox.y0 - d.box.y1 : d.box.y0 - line.bbox.y1;
    // The gap is measured from whichever side the line lies on and may be slightly negative; at
    // size 10 it must lie between -1 and 7, and the line must start more than 20 past the column's
    // left edge.
    if (gap >= -0.1f * s && gap <= kBesideGap * s && overlaps_x(line.bbox, d.box) &&
        line.bbox.x0 - column.x0 > kIndent * s)
      return true;
  }
  return false;
}

}  // namespace scrivane::math
