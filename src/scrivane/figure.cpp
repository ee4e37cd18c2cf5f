#include "scrivane/figure.h"

#include <cmath>

namespace scrivane {

namespace {

// Drawings this close to each other (in points) belong to the same figure.
constexpr float kMergeDistance = 24.0f;
// A figure covers between these fractions of the page: smaller ones are icons and marks,
// larger ones page backgrounds.
constexpr float kMinAreaFraction = 0.015f;
constexpr float kMaxAreaFraction = 0.85f;
// Thinner areas are logos, bars and decorations.
constexpr float kMinSide = 36.0f;
// Without an image, a figure needs more drawings than a few framed boxes.
constexpr size_t kMinPathsWithoutImage = 8;
// Rules never seed a region, but a drawing's axes, ticks and grid lines are rules: those lying
// within this distance (points) of a cluster of drawings join it.
constexpr float kRuleReach = 6.0f;
// A rule no longer than this (points) is a tick mark. Plots carry several along their axes;
// tables, whose rules span columns, carry none, so only clusters with this many ticks may count
// their rules towards the paths a figure needs.
constexpr float kMaxTickLength = 8.0f;
constexpr size_t kMinTicks = 4;
// Merging compares regions pairwise and repeats until stable. A page built from a huge number
// of scattered drawings would make that quadratic many times over; past this many comparisons
// the regions found so far are kept as they are.
constexpr size_t kMaxMergeComparisons = size_t{50'000'000};

bool positive(const Rect& r) {
  return r.width() > 0 && r.height() > 0;
}

bool within(const Rect& inner, const Rect& outer, float margin) {
  return inner.x0 >= outer.x0 - margin && inner.x1 <= outer.x1 + margin &&
         inner.y0 >= outer.y0 - margin && inner.y1 <= outer.y1 + margin;
}

bool is_rule(PathKind kind) {
  return kind == PathKind::HorizontalRule || kind == PathKind::VerticalRule;
}

// A cluster being built: the region, and the rules it took in (counted apart until the
// filter decides whether they may count).
struct Cluster {
  Region region;
  size_t rules = 0;
  size_t ticks = 0;
};

bool near(const Rect& a, const Rect& b) {
  return std::fmin(a.x1, b.x1) - std::fmax(a.x0, b.x0) >= -kMergeDistance &&
         std::fmin(a.y1, b.y1) - std::fmax(a.y0, b.y0) >= -kMergeDistance;
}

}  // namespace

bool painted_rule(const ImageItem& image) {
  float w = image.bbox.width(), h = image.bbox.height();
  bool thin = (h <= 3 && w >= 3 * h) || (w <= 3 && h >= 3 * w);
  return image.pixel_width <= 1 && image.pixel_height <= 1 && thin;
}

std::vector<Region> regions(const PageRaw& page) {
  std::vector<Region> current;
  for (const ImageItem& image : page.images) {
    if (positive(image.bbox) && !painted_rule(image)) current.push_back({image.bbox, 1, 0});
  }
  for (const PathItem& path : page.paths) {
    bool drawing = path.kind == PathKind::Box || path.kind == PathKind::Other;
    if (drawing && positive(path.bbox)) current.push_back({path.bbox, 0, 1});
  }

  size_t budget = kMaxMergeComparisons;
  std::vector<Region> next;
  for (bool changed = true; changed && budget > 0;) {
    changed = false;
    next.clear();
    for (const Region& region : current) {
      Region* into = nullptr;
      for (Region& other : next) {
        if (budget == 0) break;
        --budget;
        if (near(other.bbox, region.bbox)) {
          into = &other;
          break;
        }
      }
      if (into == nullptr) {
        next.push_back(region);
        continue;
      }
      into->bbox = unite(into->bbox, region.bbox);
      into->images += region.images;
      into->paths += region.paths;
      changed = true;
    }
    current.swap(next);
  }

  // Rules inside or at the edge of a cluster (as drawn boxes, not as grown by later rules)
  // join the first cluster that holds them.
  std::vector<Cluster> clusters;
  clusters.reserve(current.size());
  for (const Region& region : current) clusters.push_back({region, 0, 0});
  for (const PathItem& path : page.paths) {
    if (!is_rule(path.kind) || budget == 0) continue;
    for (size_t k = 0; k < current.size() && budget > 0; ++k, --budget) {
      if (!within(path.bbox, current[k].bbox, kRuleReach)) continue;
      Cluster& c = clusters[k];
      c.region.bbox = unite(c.region.bbox, path.bbox);
      ++c.rules;
      if (std::fmax(path.bbox.width(), path.bbox.height()) <= kMaxTickLength) ++c.ticks;
      break;
    }
  }

  float page_area = std::fmax(page.width * page.height, 1.0f);
  std::vector<Region> out;
  for (Cluster& c : clusters) {
    Region& r = c.region;
    if (c.ticks >= kMinTicks) r.paths += c.rules;
    float w = r.bbox.width(), h = r.bbox.height();
    float fraction = w * h / page_area;
    bool sized = fraction >= kMinAreaFraction && fraction <= kMaxAreaFraction;
    if (sized && std::fmin(w, h) >= kMinSide && (r.images > 0 || r.paths >= kMinPathsWithoutImage))
      out.push_back(r);
  }
  return out;
}

}  // namespace scrivane
