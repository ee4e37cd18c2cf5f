#include "scrivane/figure.h"

#include <algorithm>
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
// A filled box at most this many times as tall as the text it holds is that text's background:
// a highlighted line, a shaded table row. It is no drawing.
constexpr float kBackgroundLines = 1.6f;
// Glyphs whose middles lie further than this (points) above or below a box cannot overlap it.
constexpr float kGlyphWindow = 36.0f;
// Merging compares regions pairwise and repeats until stable. A page built from a huge number
// of scattered drawings would make that quadratic many times over; past this many comparisons
// the regions found so far are kept as they are.
constexpr size_t kMaxMergeComparisons = size_t{50'000'000};

bool positive(const Rect& r) {
  return r.width() > 0 && r.height() > 0;
}

// Whether `a` meets `b` grown by `margin` on every side.
bool meets(const Rect& a, const Rect& b, float margin) {
  return std::fmin(a.x1, b.x1 + margin) >= std::fmax(a.x0, b.x0 - margin) &&
         std::fmin(a.y1, b.y1 + margin) >= std::fmax(a.y0, b.y0 - margin);
}

bool is_rule(PathKind kind) {
  return kind == PathKind::HorizontalRule || kind == PathKind::VerticalRule;
}

// The rules lying at a cluster of drawings: their union and how many are ticks. They join the
// cluster only when it has enough ticks to be a plot.
struct Rules {
  Rect bbox;
  size_t count = 0;
  size_t ticks = 0;
};

// Finds the glyphs a box holds: the page's glyphs sorted by the middle of their boxes in y.
class GlyphsByHeight {
 public:
  explicit GlyphsByHeight(const PageRaw& page) {
    for (const Glyph& g : page.glyphs) {
      float mid = (g.bbox.y0 + g.bbox.y1) / 2;
      if (std::isfinite(mid)) glyphs_.push_back({mid, &g});
    }
    std::sort(glyphs_.begin(), glyphs_.end(),
              [](const Entry& a, const Entry& b) { return a.mid < b.mid; });
  }

  // Whether `box` is the size of the line of text it holds (a background behind it, or a glyph
  // drawn as a bitmap): some glyph's middle lies inside it and the box is no taller than
  // kBackgroundLines times the largest such glyph. `budget` bounds the
  // glyphs looked at over all calls.
  bool behind_text(const Rect& box, size_t& budget) const {
    auto it = std::lower_bound(glyphs_.begin(), glyphs_.end(), box.y0,
                               [](const Entry& e, float y) { return e.mid < y; });
    float size = 0;
    for (; it != glyphs_.end() && it->mid <= box.y1 && budget > 0; ++it, --budget) {
      float mid_x = (it->glyph->bbox.x0 + it->glyph->bbox.x1) / 2;
      if (mid_x >= box.x0 && mid_x <= box.x1) size = std::fmax(size, it->glyph->size);
    }
    return size > 0 && box.height() <= kBackgroundLines * size;
  }

  // Whether `box` is no taller than kBackgroundLines times a glyph whose box it overlaps: the
  // bitmap of a glyph of a bitmap font, which need not sit where the glyph's box says.
  bool glyph_sized(const Rect& box, size_t& budget) const {
    auto it = std::lower_bound(glyphs_.begin(), glyphs_.end(), box.y0 - kGlyphWindow,
                               [](const Entry& e, float y) { return e.mid < y; });
    for (; it != glyphs_.end() && it->mid <= box.y1 + kGlyphWindow && budget > 0; ++it, --budget) {
      const Rect& g = it->glyph->bbox;
      bool overlaps = std::fmin(g.x1, box.x1) > std::fmax(g.x0, box.x0) &&
                      std::fmin(g.y1, box.y1) > std::fmax(g.y0, box.y0);
      if (overlaps && box.height() <= kBackgroundLines * it->glyph->size) return true;
    }
    return false;
  }

 private:
  struct Entry {
    float mid;
    const Glyph* glyph;
  };
  std::vector<Entry> glyphs_;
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
  size_t budget = kMaxMergeComparisons;
  const GlyphsByHeight text(page);
  for (const ImageItem& image : page.images) {
    if (!positive(image.bbox) || painted_rule(image)) continue;
    // The bitmap of a glyph of a bitmap font: text, drawn as an image.
    if (text.glyph_sized(image.bbox, budget)) continue;
    current.push_back({image.bbox, 1, 0});
  }
  for (const PathItem& path : page.paths) {
    bool drawing = path.kind == PathKind::Box || path.kind == PathKind::Other;
    if (!drawing || !positive(path.bbox)) continue;
    if (path.kind == PathKind::Box && path.filled && text.behind_text(path.bbox, budget)) continue;
    current.push_back({path.bbox, 0, 1});
  }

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

  // Rules that reach into or up to a cluster belong to the first cluster they meet. The
  // rules taken in widen the reach, so that the ticks along an axis longer than the curves
  // drawn against it join too; passes repeat until no rule joins.
  std::vector<Rules> rules(current.size());
  std::vector<bool> taken(page.paths.size(), false);
  for (bool joined = true; joined && budget > 0;) {
    joined = false;
    for (size_t i = 0; i < page.paths.size() && budget > 0; ++i) {
      const PathItem& path = page.paths[i];
      if (taken[i] || !is_rule(path.kind)) continue;
      for (size_t k = 0; k < current.size() && budget > 0; ++k, --budget) {
        Rules& r = rules[k];
        Rect reach = r.count == 0 ? current[k].bbox : unite(current[k].bbox, r.bbox);
        if (!meets(path.bbox, reach, kRuleReach)) continue;
        r.bbox = r.count == 0 ? path.bbox : unite(r.bbox, path.bbox);
        ++r.count;
        if (std::fmax(path.bbox.width(), path.bbox.height()) <= kMaxTickLength) ++r.ticks;
        taken[i] = true;
        joined = true;
        break;
      }
    }
  }

  float page_area = std::fmax(page.width * page.height, 1.0f);
  std::vector<Region> out;
  for (size_t k = 0; k < current.size(); ++k) {
    Region r = current[k];
    if (rules[k].ticks >= kMinTicks) {
      r.bbox = unite(r.bbox, rules[k].bbox);
      r.paths += rules[k].count;
    }
    float w = r.bbox.width(), h = r.bbox.height();
    float fraction = w * h / page_area;
    bool sized = fraction >= kMinAreaFraction && fraction <= kMaxAreaFraction;
    if (sized && std::fmin(w, h) >= kMinSide && (r.images > 0 || r.paths >= kMinPathsWithoutImage))
      out.push_back(r);
  }
  return out;
}

}  // namespace scrivane
