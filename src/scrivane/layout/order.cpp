/*
 * Puts a page's lines into reading order by recursive cutting. cut first tries to split a set of
 * lines into columns, then into blocks at wide vertical gaps, and recurses into each group. It
 * stops when a group is too small, too deep or has no wide gap, and leaf_order then sorts that
 * group by baseline and then x. reading_order runs this over all lines. reading_order_in_bands
 * first assigns lines to bands, merges gutterless bands into a neighbour whose columns they fit,
 * and reads banded columns through read_columns. Both finish with take_in_order, which moves the
 * lines out in the collected index order.
 */
#include "scrivane/layout/order.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace scrivane::layout {

namespace {

float lower_edge(const Line& line, Axis axis) {
  return axis == Axis::X ? line.bbox.x0 : line.bbox.y0;
}

float upper_edge(const Line& line, Axis axis) {
  return axis == Axis::X ? line.bbox.x1 : line.bbox.y1;
}

}  // namespace

// Stable sort by baseline; baselines with the same total_order_key fall through to the left edge,
// so lines on one baseline read left to right.
void leaf_order(std::vector<size_t>& indices, const std::vector<Line>& lines) {
  std::stable_sort(indices.begin(), indices.end(), [&](size_t a, size_t b) {
    const Line& la = lines[a];
    const Line& lb = lines[b];
    if (total_order_key(la.baseline) != total_order_key(lb.baseline))
      return total_less(la.baseline, lb.baseline);
    return total_less(la.bbox.x0, lb.bbox.x0);
  });
}

// Each gap is measured from the furthest upper edge reached so far, not from the previous line
// alone, so an overlapping line never opens a gap: lines spanning 0–10, 2–20 and 25–30 give gaps
// −8 and 5.
std::optional<Groups> split_on_axis(std::span<const size_t> indices, const std::vector<Line>& lines,
                                    Axis axis, float threshold) {
  if (indices.size() < 2) return std::nullopt;
  std::vector<size_t> sorted(indices.begin(), indices.end());
  std::stable_sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) {
    return total_less(lower_edge(lines[a], axis), lower_edge(lines[b], axis));
  });

  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::vector<float> gaps(sorted.size());
  // The first line has no predecessor; its gap is never used to start a group.
  gaps[0] = -kInf;
  float reach = -kInf;
  float widest = -kInf;
  bool any_finite = false;
  for (size_t k = 0; k < sorted.size(); ++k) {
    const Line& line = lines[sorted[k]];
    if (k > 0) {
      float gap = lower_edge(line, axis) - reach;
      gaps[k] = gap;
      // An infinite gap, such as one after a first line whose upper edge was NaN and left reach at
      // −infinity, is not taken as the widest.
      if (std::isfinite(gap) && (!any_finite || gap > widest)) {
        widest = gap;
        any_finite = true;
      }
    }
    // A NaN edge is no evidence of where the group ends.
    float hi = upper_edge(line, axis);
    if (!std::isnan(hi)) reach = std::max(reach, hi);
  }
  // The negated comparison also refuses a NaN threshold.
  if (!any_finite || !(widest > threshold)) return std::nullopt;

  // Every gap at least kCutRatio of the widest starts a new group, so several similar gaps cut
  // together in one pass.
  float cut_at = kCutRatio * widest;
  Groups groups;
  groups.emplace_back();
  for (size_t k = 0; k < sorted.size(); ++k) {
    if (k > 0 && gaps[k] >= cut_at) groups.emplace_back();
    groups.back().push_back(sorted[k]);
  }
  if (groups.size() < 2) return std::nullopt;
  return groups;
}

// Median of each line's larger of size and box height; non-positive and NaN heights are skipped,
// and kDefaultHeight stands in when none are left.
float typical_height(std::span<const size_t> indices, const std::vector<Line>& lines) {
  std::vector<float> heights;
  heights.reserve(indices.size());
  for (size_t i : indices) {
    const Line& line = lines[i];
    // fmax ignores a NaN on either side: a NaN size leaves the box height alone.
    float h = std::fmax(line.size, line.bbox.height());
    if (h > 0) heights.push_back(h);
  }
  if (heights.empty()) return kDefaultHeight;
  std::sort(heights.begin(), heights.end());
  return heights[heights.size() / 2];
}

void cut(std::span<const size_t> indices, const std::vector<Line>& lines,
         std::vector<size_t>& order, size_t depth) {
  auto append_leaf = [&] {
    std::vector<size_t> leaf(indices.begin(), indices.end());
    leaf_order(leaf, lines);
    order.insert(order.end(), leaf.begin(), leaf.end());
  };
  // Lines are first split into columns, and only if that fails into blocks, so side-by-side
  // columns are read one after the other rather than row by row.
  if (depth >= kMaxCutDepth || indices.size() < 2) {
    append_leaf();
    return;
  }
  // Column splits are only tried on groups of at least kColumnMinLines lines.
  if (indices.size() >= kColumnMinLines) {
    if (auto columns = split_vertically(indices, lines, kColumnGapMin)) {
      for (const auto& group : *columns) cut(group, lines, order, depth + 1);
      return;
    }
  }
  float h = typical_height(indices, lines);
  if (auto blocks = split_horizontally(indices, lines, kBlockGapRatio * h)) {
    for (const auto& group : *blocks) cut(group, lines, order, depth + 1);
    return;
  }
  append_leaf();
}

namespace {

std::vector<Line> take_in_order(std::vector<Line>& lines, const std::vector<size_t>& order) {
  std::vector<Line> out;
  out.reserve(lines.size());
  std::vector<bool> taken(lines.size(), false);
  for (size_t i : order) {
    // Out-of-range and repeated indices are skipped, so each line is moved out exactly once.
    if (i >= lines.size() || taken[i]) continue;
    taken[i] = true;
    out.push_back(std::move(lines[i]));
  }
  // Every line once, even one the order missed.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!taken[i]) out.push_back(std::move(lines[i]));
  }
  return out;
}

// Reads the lines `indices` of a band with `gutters` into `order`.
void read_columns(std::vector<size_t> indices, const std::vector<Line>& lines,
                  const std::vector<Gutter>& gutters, std::vector<size_t>& order) {
  // Column edges: the band's text extent cut at the gutters' middles.
  float left = std::numeric_limits<float>::infinity();
  float right = -std::numeric_limits<float>::infinity();
  for (size_t i : indices) {
    left = std::fmin(left, lines[i].bbox.x0);
    right = std::fmax(right, lines[i].bbox.x1);
  }
  // Edges run from the band's leftmost text through each gutter's middle to its rightmost text: a
  // band spanning 50 to 550 with a gutter at 290–310 gives edges 50, 300, 550 and two columns.
  std::vector<float> edges{left};
  for (const Gutter& g : gutters) edges.push_back((g.first + g.second) / 2);
  edges.push_back(right);
  const size_t columns = edges.size() - 1;
  auto column_of = [&](const Line& line) -> std::optional<size_t> {
    // A line spans the columns when it reaches past an inner edge by more than kSpanShare of the
    // narrower neighbouring column on both sides; otherwise its centre picks the column.
    for (size_t c = 0; c + 1 < columns; ++c) {
      float middle = edges[c + 1];
      float reach = kSpanShare * std::fmin(middle - edges[c], edges[c + 2] - middle);
      if (line.bbox.x0 < middle - reach && line.bbox.x1 > middle + reach) return std::nullopt;
    }
    float centre = (line.bbox.x0 + line.bbox.x1) / 2;
    size_t c = 0;
    while (c + 1 < columns && centre > edges[c + 1]) ++c;
    return c;
  };
  std::stable_sort(indices.begin(), indices.end(), [&](size_t a, size_t b) {
    return total_less(lines[a].bbox.y0, lines[b].bbox.y0);
  });
  std::vector<std::vector<size_t>> stretch(columns);
  std::vector<size_t> spanning;
  auto flush_columns = [&] {
    for (auto& column : stretch) {
      // Depth starts at 1 because the band has already been split into columns here.
      cut(column, lines, order, 1);
      column.clear();
    }
  };
  auto flush_spanning = [&] {
    cut(spanning, lines, order, 1);
    spanning.clear();
  };
  // Lines are walked top down. A spanning line first flushes the column lines gathered above it,
  // and a column line flushes any spanning run before it, so column stretches and spanning runs
  // are read in alternation.
  for (size_t i : indices) {
    if (std::optional<size_t> c = column_of(lines[i])) {
      if (!spanning.empty()) flush_spanning();
      stretch[*c].push_back(i);
    } else {
      flush_columns();
      spanning.push_back(i);
    }
  }
  flush_columns();
  flush_spanning();
}

}  // namespace

std::vector<Line> reading_order_in_bands(std::vector<Line> lines, std::span<const Band> bands) {
  // A page without any gutter is read by plain cutting.
  bool columns = std::ranges::any_of(bands, [](const Band& b) { return !b.gutters.empty(); });
  if (!columns) return reading_order(std::move(lines));
  std::vector<bool> placed(lines.size(), false);
  std::vector<std::vector<size_t>> members(bands.size());
  for (size_t b = 0; b < bands.size(); ++b) {
    for (size_t i = 0; i < lines.size(); ++i) {
      float centre = (lines[i].bbox.y0 + lines[i].bbox.y1) / 2;
      // Each line joins the first band whose half-open [top, bottom) holds its vertical centre; a
      // NaN centre fails the test and the line stays unplaced.
      if (placed[i] || !(centre >= bands[b].top && centre < bands[b].bottom)) continue;
      placed[i] = true;
      members[b].push_back(i);
    }
  }
  // A band without gutters whose lines all stand in one column of the band above (or below)
  // is that column going on past the other's end: it is read with it.
  std::vector<std::vector<Gutter>> gutters(bands.size());
  for (size_t b = 0; b < bands.size(); ++b) gutters[b] = bands[b].gutters;
  auto within_columns = [&](const std::vector<size_t>& group, const std::vector<Gutter>& own) {
    return std::ranges::all_of(group, [&](size_t i) {
      return std::ranges::none_of(own, [&](const Gutter& g) {
        return lines[i].bbox.x0 < g.first && lines[i].bbox.x1 > g.second;
      });
    });
  };
  // Merged members and the gutters move down into band b, leaving b−1 empty, so a further
  // gutterless band below can join the same columns in turn. An empty band passes within_columns
  // and only carries the gutters down.
  for (size_t b = 1; b < bands.size(); ++b) {
    if (gutters[b].empty() && !gutters[b - 1].empty() &&
        within_columns(members[b], gutters[b - 1])) {
      gutters[b] = gutters[b - 1];
      members[b - 1].insert(members[b - 1].end(), members[b].begin(), members[b].end());
      members[b].clear();
      gutters[b - 1].clear();  // read once, with the band below
      std::swap(members[b - 1], members[b]);
    }
  }
  // Walking upward, a gutterless band directly above a columned band joins it when its lines fit
  // the columns below.
  for (size_t b = bands.size() - 1; b-- > 0;) {
    if (gutters[b].empty() && !members[b].empty() && !gutters[b + 1].empty() &&
        within_columns(members[b], gutters[b + 1])) {
      members[b + 1].insert(members[b + 1].end(), members[b].begin(), members[b].end());
      members[b].clear();
    }
  }
  std::vector<size_t> order;
  order.reserve(lines.size());
  for (size_t b = 0; b < bands.size(); ++b) {
    if (gutters[b].empty()) {
      // Bands emptied by merging produce nothing here.
      cut(members[b], lines, order, 0);
    } else {
      read_columns(std::move(members[b]), lines, gutters[b], order);
    }
  }
  // Lines no band holds (a NaN box) come last, in leaf order.
  std::vector<size_t> rest;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!placed[i]) rest.push_back(i);
  }
  leaf_order(rest, lines);
  order.insert(order.end(), rest.begin(), rest.end());
  return take_in_order(lines, order);
}

std::vector<Line> reading_order(std::vector<Line> lines) {
  // Identity indices: the whole page is one group at depth 0.
  std::vector<size_t> all(lines.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  std::vector<size_t> order;
  order.reserve(lines.size());
  cut(all, lines, order, 0);
  return take_in_order(lines, order);
}

}  // namespace scrivane::layout
