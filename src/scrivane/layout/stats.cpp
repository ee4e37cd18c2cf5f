#include "scrivane/layout/stats.h"

#include <algorithm>
#include <cmath>

namespace scrivane {

namespace {

constexpr float kFallbackBodySize = 10.0f;
constexpr float kFallbackLeading = 1.2f;
// Body lines are those within this of the body size.
constexpr float kSameSize = 0.25f;
// Baseline distances outside this range (in body sizes) are column neighbours on one
// baseline, or the space between paragraphs, figures and sections, not leading.
constexpr float kMinLeading = 0.5f;
constexpr float kMaxLeading = 2.5f;
// The line below a line in its column is among this many next lines by baseline (the other
// columns' lines come between).
constexpr size_t kColumnLookahead = 8;

}  // namespace

Stats Stats::measure(std::span<const std::vector<Line>> pages) {
  SizeHistogram sizes;
  for (const auto& lines : pages) {
    for (const Line& line : lines) {
      if (!std::isfinite(line.size)) continue;
      sizes.add(line.size, static_cast<float>(line.placed.size()));
    }
  }
  float mode = sizes.mode().value_or(0.0f);
  Stats stats;
  stats.body_size = mode > 0 ? mode : kFallbackBodySize;
  stats.leading = measure_leading(pages, stats.body_size);
  return stats;
}

float measure_leading(std::span<const std::vector<Line>> pages, float body_size) {
  float lo = kMinLeading * body_size;
  float hi = kMaxLeading * body_size;
  struct BodyLine {
    float baseline, x0, x1;
  };
  std::vector<float> gaps;
  std::vector<BodyLine> body;
  for (const auto& lines : pages) {
    body.clear();
    for (const Line& line : lines) {
      if (std::fabs(line.size - body_size) < kSameSize)
        body.push_back({line.baseline, line.bbox.x0, line.bbox.x1});
    }
    if (body.size() < 2) continue;
    std::sort(body.begin(), body.end(), [](const BodyLine& a, const BodyLine& b) {
      return total_less(a.baseline, b.baseline);
    });
    // Each line's distance to the next line below it in its own column: columns whose baselines
    // are out of step would otherwise give distances of a fraction of the leading.
    for (size_t i = 0; i < body.size(); ++i) {
      for (size_t j = i + 1; j < body.size() && j <= i + kColumnLookahead; ++j) {
        float gap = body[j].baseline - body[i].baseline;
        if (!(gap > lo)) continue;
        if (std::max(body[i].x0, body[j].x0) > std::min(body[i].x1, body[j].x1)) continue;
        if (gap < hi) gaps.push_back(gap);
        break;
      }
    }
  }
  if (gaps.empty()) return kFallbackLeading * body_size;
  auto middle = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2);
  std::nth_element(gaps.begin(), middle, gaps.end(), total_less);
  return *middle;
}

}  // namespace scrivane
