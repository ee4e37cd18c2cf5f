#include "scrivane/layout/columns.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "scrivane/parallel.h"

namespace scrivane {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Fewer glyphs than this cannot show columns reliably (and keeps small groups cheap).
constexpr size_t kMinGutterBoxes = 200;
// One histogram cell per point of page width. Page boxes larger than this come from damaged
// or hostile files; clamping bounds the histogram's memory.
constexpr size_t kMaxHistogramCells = size_t{1} << 16;
// Cells covered by at most this fraction of the peak count are empty.
constexpr float kEmptyFraction = 0.25f;
// Counts within this fraction of the peak above a run's minimum belong to its emptiest part.
constexpr float kLevelTolerance = 0.02f;
// A stretch of more than this many cells replaces the run it lies in.
constexpr size_t kNarrowAbove = 8;
// Narrower strips are word or sentence spaces, not gutters.
constexpr float kMinGutterCells = 9.0f;
// The text beside a gutter is looked for this many cells to each side.
constexpr size_t kFlankCells = 24;
constexpr float kMinFlankOfMedian = 0.5f;
constexpr uint64_t kMinFlankOverFloor = 2;
// More candidate strips than this mean a table or a scattered layout, not columns.
constexpr size_t kMaxGutters = 2;

// Gutters count as the spine when their centres lie this close to it.
constexpr float kSpineReach = 12.0f;
constexpr size_t kMinSpinePages = 3;
// Pages within this share of the usual width take the spine.
constexpr float kSameWidth = 0.02f;
// Band search cuts a page at most this deep: a running head over a title block over an
// abstract over columns, or columns over a full-width float over a single column.
constexpr unsigned kMaxCutDepth = 3;
// Without a spine, a band's gutter must lie within this share of the band's text width from its
// middle, with enough lines flush against it on each side: two columns of equal measure, not
// the gap between a table's columns or a figure's panels...
constexpr float kCentred = 0.08f;
// ...and be no wider than this share of it: the gap between a table's columns is wider.
constexpr float kMaxGutterShare = 0.075f;
constexpr size_t kMinColumnLines = 8;
constexpr size_t kMinShortColumnLines = 4;
// Below the first two levels of cuts, a group of fewer lines than this keeps no gutter: a
// display equation or a row of figure labels has gaps in the middle too.
constexpr size_t kMinDeepBandLines = 6;
// A stray mark of a few glyphs, raised or lowered or set at most this share of a line's size,
// rejoins that line of its column within this many of the line's sizes beside it.
constexpr size_t kMaxStrayScript = 6;
constexpr float kScriptSize = 0.85f;
constexpr float kScriptReach = 1.5f;
// A justified column's lines end (or start) this close to the gutter, in points.
constexpr float kFlush = 3.0f;
// A line spans the columns when a glyph of it stands inside the spine (this far in from its
// edges, in points) and it reaches this share of the page's width past the spine on each
// side: a title, an abstract, a full-width float. A display overhanging its column into the
// gutter reaches only a little past it.
constexpr float kSpineInset = 1.0f;
constexpr float kSpanReach = 0.1f;
// A group too small for the coverage to show a gutter keeps the spine when no glyph enters it,
// a line has text on both sides and at least this many of its lines (and as many as half the
// lines with text on both sides) meet it flush, as justified lines of a column do.
constexpr size_t kMinClearFlush = 2;
// A column of labels left of a bibliography's entries ("1.", "[12]", "[BR87a]") is no column:
// its labels are at most this long, at least this many, and they stand at least this many text
// lines apart (the median step: most entries have two lines or more)...
constexpr size_t kMaxLabelChars = 12;
constexpr size_t kMinLabelColumn = 3;
constexpr float kLabelLines = 1.5f;
// ...steps of more than this many font sizes (a gap between two groups) aside.
constexpr float kMaxLabelStep = 8.0f;
// Bare numbers that count up by one from label to label in at least this share of steps number
// entries.
constexpr float kCountingShare = 0.8f;
// The entries start within this many of their sizes right of the labels' strip.
constexpr float kLabelReach = 2.0f;
// A gap wider than this many font sizes between two glyphs of a line is no word space.
constexpr float kMaxWordGap = 0.8f;
// A page's text block runs from the leftmost left edge that at least kMinColumnLines of its lines
// share, each within kFlush of it, to the rightmost right edge they share likewise. Facing pages
// of one measure (within kSameMeasure points) whose blocks stand apart by at least kMinShift
// points (less is the noise of glyph edges) have their columns, and the gutter between them,
// moved by as much.
constexpr float kSameMeasure = 3.0f;
constexpr float kMinShift = 2.0f;
// A page whose block cannot be measured moves with the measured pages of its parity when at
// least this many of them agree.
constexpr size_t kMinParityPages = 2;

// `v` held to [0, n], NaN to 0: two comparisons a processor makes without a branch (a
// maximum and a minimum), asked for both edges of every glyph box, several times a page.
float held_to_cells(float v, size_t n) {
  const auto high = static_cast<float>(n);
  v = v > 0 ? v : 0;  // negative and NaN
  return v < high ? v : high;
}

// The cell of the floor and of the ceiling of `v`, held to [0, n], without the library's
// rounding: below n (at most kMaxHistogramCells) every whole number is exact in a float.
size_t floor_cell(float v, size_t n) {
  return static_cast<size_t>(held_to_cells(v, n));  // truncation is the floor of what is held
}
size_t ceil_cell(float v, size_t n) {
  const float held = held_to_cells(v, n);
  const auto whole = static_cast<size_t>(held);
  return whole + (static_cast<float>(whole) < held ? 1 : 0);
}

float centre(const Gutter& g) {
  return (g.first + g.second) / 2;
}

uint32_t smallest(std::span<const uint32_t> cells) {
  return cells.empty() ? 0 : *std::min_element(cells.begin(), cells.end());
}
uint32_t largest(std::span<const uint32_t> cells) {
  return cells.empty() ? 0 : *std::max_element(cells.begin(), cells.end());
}

// The histogram's cells for a page `width` points wide; 0 for a width that is no number.
size_t cell_count(float width) {
  if (!(width > 0)) return 0;
  float cells = std::ceil(width);
  return cells >= static_cast<float>(kMaxHistogramCells) ? kMaxHistogramCells
                                                         : static_cast<size_t>(cells);
}

// Counts `box` into the coverage by differences over `n` cells (`diff` holds n + 1): +1 where
// it starts, -1 where it ends. Unsigned wrap-around cancels out as long as the true counts fit.
// Inlined: it is the whole of a loop over the glyphs, which runs several times a page.
[[gnu::always_inline]] inline void add_box(const Rect& box, std::span<uint32_t> diff, size_t n) {
  size_t a = floor_cell(box.x0, n);
  size_t b = ceil_cell(box.x1, n);
  if (b <= a) return;
  diff[a] += 1;
  diff[b] -= 1;
}

// Counts the boxes of the glyphs placed in `line` into `diff`; returns how many there were.
size_t add_line(const PageRaw& page, const Line& line, std::span<uint32_t> diff, size_t n) {
  size_t added = 0;
  for (const Placed& p : line.placed) {
    if (p.glyph >= page.glyphs.size()) continue;
    add_box(page.glyphs[p.glyph].bbox, diff, n);
    ++added;
  }
  return added;
}

// Whether `word` is an entry's label: "12", "12.", "[12]", "(12)", "[BR87a]".
bool is_label(std::string_view word) {
  if (word.empty() || word.size() > kMaxLabelChars) return false;
  size_t from = word.front() == '[' || word.front() == '(' ? 1 : 0;
  size_t to = word.size();
  if (to > from && (word[to - 1] == ']' || word[to - 1] == ')' || word[to - 1] == '.')) --to;
  if (to <= from) return false;
  bool digit = false;
  for (size_t i = from; i < to; ++i) {
    char c = word[i];
    digit = digit || (c >= '0' && c <= '9');
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // Letters only inside brackets, as in alphabetic keys.
    if (!(c >= '0' && c <= '9') && !(from == 1 && (letter || c == '+'))) return false;
  }
  return digit;
}

// The median of the steps between consecutive values of `v` (sorted here) below `cap`; 0 when
// there are none.
float median_step(std::vector<float>& v, float cap) {
  std::sort(v.begin(), v.end(), total_less);
  std::vector<float> steps;
  for (size_t k = 1; k < v.size(); ++k) {
    float step = v[k] - v[k - 1];
    if (step > 0 && step < cap) steps.push_back(step);
  }
  if (steps.empty()) return 0;
  std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2),
                   steps.end());
  return steps[steps.size() / 2];
}

// Whether the strip `g` only parts a column of labels from the entries they open (a
// bibliography's label column): every line with words left of it has a label alone there, and
// the labels stand further apart than the lines of text beside them, since entries run over
// several lines while line numbers stand on every line (or every fifth, counting by five).
template <class Lines, class LineOf>
bool beside_labels(const Lines& lines, LineOf line_of, const Gutter& g) {
  std::vector<float> labels;  // baselines
  std::vector<float> texts;
  std::vector<std::pair<float, long>> bare;  // the labels that are bare numbers, with their value
  float size = 0;
  for (const auto& item : lines) {
    const Line& line = line_of(item);
    // A line across the strip (a running head, a title) belongs to neither side.
    if (std::ranges::any_of(
            line.words, [&](const Word& w) { return w.bbox.x0 < g.second && w.bbox.x1 > g.first; }))
      continue;
    size_t left = 0;
    bool label = true;
    bool right = false;
    for (const Word& w : line.words) {
      float middle = (w.bbox.x0 + w.bbox.x1) / 2;
      if (middle < g.first) {
        ++left;
        std::string_view text = w.text;
        label = label && is_label(text);
        if (label && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
          bare.emplace_back(line.baseline, std::strtol(std::string(text).c_str(), nullptr, 10));
      } else if (middle > g.second) {
        // Only text that starts at the strip is what its labels open; a column further right
        // is another column.
        right = right || w.bbox.x0 - g.second <= kLabelReach * line.size;
      }
    }
    if (left > 0 && (left > 1 || !label)) return false;
    if (left > 0) labels.push_back(line.baseline);
    if (right) {
      texts.push_back(line.baseline);
      size = std::max(size, line.size);
    }
  }
  if (labels.size() < kMinLabelColumn || !(size > 0)) return false;
  float cap = kMaxLabelStep * size;
  float label_step = median_step(labels, cap);
  float line_step = median_step(texts, cap);
  if (!(line_step > 0) || label_step < kLabelLines * line_step) return false;
  // Numbers that count by one from label to label number entries; "5", "10", "15" number lines.
  std::sort(bare.begin(), bare.end());
  size_t counting = 0;
  for (size_t k = 1; k < bare.size(); ++k) counting += bare[k].second == bare[k - 1].second + 1;
  return bare.size() < 2 ||
         static_cast<float>(counting) >= kCountingShare * static_cast<float>(bare.size() - 1);
}

// The gutters of a page of `n` cells from the coverage by differences of its `boxes` glyph
// boxes: the work of gutters() once the boxes are counted.
std::vector<Gutter> gutters_of_coverage(std::vector<uint32_t> histogram, size_t boxes, size_t n);

// gutters() over the glyphs placed in `lines`, read where they lie instead of gathered first:
// a page is searched for columns at several depths, each over the glyphs again.
template <class Lines, class LineOf>
std::vector<Gutter> line_gutters(const PageRaw& page, const Lines& lines, LineOf line_of) {
  const size_t n = cell_count(page.width);
  if (n == 0) return {};
  std::vector<uint32_t> histogram(n + 1, 0);
  size_t boxes = 0;
  for (const auto& line : lines) boxes += add_line(page, line_of(line), histogram, n);
  std::vector<Gutter> gutters = gutters_of_coverage(std::move(histogram), boxes, n);
  std::erase_if(gutters, [&](const Gutter& g) { return beside_labels(lines, line_of, g); });
  return gutters;
}

// Whether justified text runs up to the strip from both sides on many lines, as two columns
// of running text do; a table's or a figure's gap has ragged cells on at least one side.
bool flanked_by_columns(const PageRaw& page, std::span<const Line* const> lines, const Gutter& g) {
  size_t left = 0, right = 0;
  for (const Line* line : lines) {
    float last_left = -kInfinity, first_right = kInfinity;
    for (const Placed& p : line->placed) {
      if (p.glyph >= page.glyphs.size()) continue;
      const Rect& box = page.glyphs[p.glyph].bbox;
      float middle = (box.x0 + box.x1) / 2;
      if (middle < g.first) last_left = std::fmax(last_left, box.x1);
      if (middle > g.second) first_right = std::fmin(first_right, box.x0);
    }
    left += g.first - last_left <= kFlush;
    right += first_right - g.second <= kFlush;
  }
  // A short column (references with hanging indents, the end of a section) may be flush on
  // fewer lines than the other.
  return std::max(left, right) >= kMinColumnLines && std::min(left, right) >= kMinShortColumnLines;
}

// A strip is the spine's gutter when it is centred near it, or holds it whole: a float
// narrower than its column widens the empty strip beside it.
bool on_spine(const Gutter& g, const Gutter& spine) {
  return std::fabs(centre(g) - centre(spine)) <= kSpineReach ||
         (g.first <= spine.first + kSpineInset && g.second >= spine.second - kSpineInset);
}

bool clear_spine(const PageRaw& page, std::span<const Line* const> lines, const Gutter& spine) {
  // Two columns of equal measure: a spine off the middle is the gap beside a column of
  // numbers, which splits only where the coverage shows it.
  if (!(std::fabs(centre(spine) - page.width / 2) <= kCentred * page.width)) return false;
  size_t both = 0, column = 0;
  for (const Line* line : lines) {
    // The line's glyphs left and right of the spine: the inner edge of each side and the
    // widest gap between two glyphs of it.
    float left_edge = -kInfinity, right_edge = kInfinity, left_gap = 0, right_gap = 0;
    float previous = kInfinity;
    for (const Placed& p : line->placed) {
      if (p.glyph >= page.glyphs.size()) continue;
      const Rect& box = page.glyphs[p.glyph].bbox;
      if (box.x1 > spine.first + kSpineInset && box.x0 < spine.second - kSpineInset) return false;
      bool left = box.x1 <= spine.first + kSpineInset;
      if (left) {
        if (left_edge != -kInfinity) left_gap = std::fmax(left_gap, box.x0 - left_edge);
        left_edge = std::fmax(left_edge, box.x1);
      } else {
        if (right_edge != kInfinity) right_gap = std::fmax(right_gap, box.x0 - previous);
        right_edge = std::fmin(right_edge, box.x0);
        previous = box.x1;
      }
    }
    bool has_left = left_edge != -kInfinity, has_right = right_edge != kInfinity;
    if (!has_left && !has_right) continue;
    both += has_left && has_right;
    // Running text meets the spine flush on at least one side, with no gap wider than a word
    // space on that side; a table's cells stand apart.
    const float gap = kMaxWordGap * line->size;
    column += (has_left && spine.first - left_edge <= kFlush && left_gap <= gap) ||
              (has_right && right_edge - spine.second <= kFlush && right_gap <= gap);
  }
  return both > 0 && column >= kMinClearFlush && 2 * column >= both;
}

bool spans_spine(const PageRaw& page, const Line& line, const Gutter& spine) {
  float reach = kSpanReach * page.width;
  if (!(line.bbox.x0 <= spine.first - reach && line.bbox.x1 >= spine.second + reach)) return false;
  return std::ranges::any_of(line.placed, [&](const Placed& p) {
    if (p.glyph >= page.glyphs.size()) return false;
    const Rect& box = page.glyphs[p.glyph].bbox;
    return box.x1 > spine.first + kSpineInset && box.x0 < spine.second - kSpineInset;
  });
}

// search_bands, with the gutters of `lines` as a whole when they are `known` already.
void search_bands_knowing(const PageRaw& page, std::span<const Line* const> lines, unsigned depth,
                          std::vector<Band>& bands, const std::optional<Gutter>& spine,
                          const std::vector<Gutter>* known);

// Appends the bands of a group of lines (sorted by top) in which the cuts by widest gap found
// no columns: cut first at the lines that span the spine, each stretch between searched on its
// own. Many short rows above a full-width block (a notice, a title, authors, affiliations over
// an abstract) use up the cuts by gap before the columns below it are reached.
void bands_across_spine(const PageRaw& page, std::span<const Line* const> by_top,
                        const Gutter& spine, std::vector<Band>& found) {
  size_t from = 0;
  while (from < by_top.size()) {
    bool spans = spans_spine(page, *by_top[from], spine);
    size_t to = from + 1;
    while (to < by_top.size() && spans_spine(page, *by_top[to], spine) == spans) ++to;
    std::span<const Line* const> run = by_top.subspan(from, to - from);
    if (spans || run.size() < 2 * kMinColumnLines) {
      Band band{{}, kInfinity, -kInfinity};
      for (const Line* line : run) {
        band.top = std::fmin(band.top, line->bbox.y0);
        band.bottom = std::fmax(band.bottom, line->bbox.y1);
      }
      found.push_back(std::move(band));
    } else {
      search_bands(page, run, 1, found, spine);
    }
    from = to;
  }
}

std::vector<Band> bands_with_spine(const PageRaw& page, std::span<const Line> lines,
                                   const std::vector<Gutter>& own,
                                   const std::optional<Gutter>& spine) {
  // A page's own strips stand unless the document's spine is known and none of them lies on
  // it: then they are the gaps of a table or of a figure's panels, and the page's columns, if
  // any, are looked for band by band.
  if (!own.empty() &&
      (!spine || std::ranges::any_of(own, [&](const Gutter& g) { return on_spine(g, *spine); })))
    return {Band{own, -kInfinity, kInfinity}};
  std::vector<const Line*> by_top;
  by_top.reserve(lines.size());
  for (const Line& line : lines) by_top.push_back(&line);
  std::stable_sort(by_top.begin(), by_top.end(),
                   [](const Line* a, const Line* b) { return total_less(a->bbox.y0, b->bbox.y0); });
  // The page's own strips are the gutters of all its lines: the search starts from them.
  std::vector<Band> searched;
  search_bands_knowing(page, by_top, 0, searched, spine, &own);
  std::vector<Band> found;
  for (Band& band : searched) {
    std::vector<const Line*> held;
    if (spine && band.gutters.empty()) {
      for (const Line* line : by_top) {
        float middle = (line->bbox.y0 + line->bbox.y1) / 2;
        if (middle >= band.top && middle <= band.bottom) held.push_back(line);
      }
    }
    if (held.size() < 2 * kMinColumnLines) {
      found.push_back(std::move(band));
    } else {
      bands_across_spine(page, held, *spine, found);
    }
  }

  std::vector<Band> bands;
  for (Band& band : found) {
    if (!bands.empty() && bands.back().gutters == band.gutters) {
      bands.back().bottom = std::fmax(bands.back().bottom, band.bottom);
    } else {
      bands.push_back(std::move(band));
    }
  }
  for (size_t i = 0; i + 1 < bands.size(); ++i) {
    float middle = (bands[i].bottom + bands[i + 1].top) / 2;
    bands[i].bottom = middle;
    bands[i + 1].top = middle;
  }
  if (bands.empty()) bands.emplace_back();
  bands.front().top = -kInfinity;
  bands.back().bottom = kInfinity;
  return bands;
}

// A piece of a line of a few glyphs: maybe a footnote mark or an index in one column that line
// building put on the nearer baseline of the other.
bool is_stray(const Line& line) {
  return !line.placed.empty() && line.placed.size() <= kMaxStrayScript;
}

// The stray piece is a script of `line`: raised or lowered already, or set smaller.
bool script_of(const Line& stray, const Line& line) {
  return std::ranges::all_of(stray.placed, [](const Placed& p) { return p.script != 0; }) ||
         stray.size <= kScriptSize * line.size;
}

bool gutter_between(const Rect& a, const Rect& b, std::span<const Gutter> gutters) {
  float from = std::fmin(a.x1, b.x1), to = std::fmax(a.x0, b.x0);
  return std::ranges::any_of(gutters, [&](const Gutter& g) {
    float middle = centre(g);
    return middle > from && middle < to;
  });
}

}  // namespace

void rejoin_stray_scripts(const PageRaw& page, std::vector<Line>& lines,
                          std::span<const Gutter> gutters) {
  if (gutters.empty()) return;
  bool moved = false;
  for (size_t s = 0; s < lines.size(); ++s) {
    Line& stray = lines[s];
    if (!is_stray(stray)) continue;
    std::optional<size_t> best;
    float best_distance = 0;
    for (size_t t = 0; t < lines.size(); ++t) {
      const Line& line = lines[t];
      if (t == s || line.placed.size() <= kMaxStrayScript || !script_of(stray, line)) continue;
      float apart = std::fmax(line.bbox.x0 - stray.bbox.x1, stray.bbox.x0 - line.bbox.x1);
      float overlap =
          std::fmin(line.bbox.y1, stray.bbox.y1) - std::fmax(line.bbox.y0, stray.bbox.y0);
      if (!(apart <= kScriptReach * line.size) || !(overlap > 0) ||
          gutter_between(line.bbox, stray.bbox, gutters))
        continue;
      float distance = std::fabs(line.baseline - stray.baseline);
      if (!best || distance < best_distance) {
        best = t;
        best_distance = distance;
      }
    }
    if (!best) continue;
    Line& target = lines[*best];
    for (Placed p : stray.placed) {
      if (p.script == 0) p.script = page.glyphs[p.glyph].origin.y < target.baseline ? 1 : 2;
      target.placed.push_back(p);
    }
    std::stable_sort(
        target.placed.begin(), target.placed.end(), [&](const Placed& a, const Placed& b) {
          return total_less(page.glyphs[a.glyph].origin.x, page.glyphs[b.glyph].origin.x);
        });
    stray.placed.clear();
    recompute(page, target);
    separate_markers(page, target);
    segment_words(page, target);
    moved = true;
  }
  if (!moved) return;
  std::erase_if(lines, [](const Line& line) { return line.placed.empty(); });
}

std::vector<Gutter> gutters(std::span<const Rect> boxes, float width) {
  const size_t n = cell_count(width);
  if (n == 0 || boxes.size() < kMinGutterBoxes) return {};
  std::vector<uint32_t> histogram(n + 1, 0);
  for (const Rect& box : boxes) add_box(box, histogram, n);
  return gutters_of_coverage(std::move(histogram), boxes.size(), n);
}

namespace {

std::vector<Gutter> gutters_of_coverage(std::vector<uint32_t> histogram, size_t boxes, size_t n) {
  if (boxes < kMinGutterBoxes) return {};
  // The coverage itself: the running sum of the differences.
  for (size_t c = 1; c < n; ++c) histogram[c] += histogram[c - 1];
  histogram.resize(n);

  uint32_t peak = largest(histogram);
  if (peak == 0) return {};
  auto threshold = static_cast<uint32_t>(kEmptyFraction * static_cast<float>(peak));
  auto full = [&](size_t c) { return histogram[c] > threshold; };
  size_t left = 0;
  while (left < n && !full(left)) ++left;
  size_t right = n;
  while (right > left && !full(right - 1)) --right;
  if (right == left) return {};

  std::vector<uint32_t> counts;
  for (size_t c = left; c < right; ++c) {
    if (full(c)) counts.push_back(histogram[c]);
  }
  auto middle = counts.begin() + static_cast<std::ptrdiff_t>(counts.size() / 2);
  std::nth_element(counts.begin(), middle, counts.end());
  uint32_t median = *middle;

  std::vector<Gutter> result;
  for (size_t c = left; c < right;) {
    if (full(c)) {
      ++c;
      continue;
    }
    size_t start = c;
    while (c < right && !full(c)) ++c;
    push_gutter(result, histogram, peak, median, start, c);
  }
  if (result.size() > kMaxGutters) return {};
  return result;
}

}  // namespace

void push_gutter(std::vector<Gutter>& result, std::span<const uint32_t> histogram, uint32_t peak,
                 uint32_t median, size_t start, size_t end) {
  size_t n = histogram.size();
  end = std::min(end, n);
  if (start >= end) return;
  uint64_t tolerance =
      static_cast<uint64_t>(std::round(kLevelTolerance * static_cast<float>(peak)));
  uint64_t level = smallest(histogram.subspan(start, end - start)) + tolerance;

  // The emptiest stretch: a stray glyph column inside a wide run must not hide the gutter
  // beside it, nor widen it.
  size_t best_start = start, best_length = 0;
  for (size_t c = start; c < end;) {
    if (histogram[c] > level) {
      ++c;
      continue;
    }
    size_t s = c;
    while (c < end && histogram[c] <= level) ++c;
    if (c - s > best_length) {
      best_start = s;
      best_length = c - s;
    }
  }
  if (best_length > kNarrowAbove) {
    start = best_start;
    end = best_start + best_length;
  }
  if (static_cast<float>(end - start) < kMinGutterCells) return;

  size_t flank_from = start > kFlankCells ? start - kFlankCells : 0;
  uint32_t left_flank = largest(histogram.subspan(flank_from, start - flank_from));
  size_t flank_to = std::min(end + kFlankCells, n);
  uint32_t right_flank = largest(histogram.subspan(end, flank_to - end));
  uint32_t flank = std::min(left_flank, right_flank);
  uint32_t floor = smallest(histogram.subspan(start, end - start));
  auto needed = static_cast<uint32_t>(kMinFlankOfMedian * static_cast<float>(median));
  if (flank >= needed && flank >= kMinFlankOverFloor * floor) {
    result.emplace_back(static_cast<float>(start), static_cast<float>(end));
  }
}

std::vector<Gutter> page_gutters(const PageRaw& page, std::span<const Line> lines) {
  return line_gutters(page, lines, [](const Line& line) -> const Line& { return line; });
}

std::optional<TextBlock> text_block(std::span<const Line> lines) {
  std::vector<float> edges;
  edges.reserve(lines.size());
  // The first edge, in the order of `before`, that kMinColumnLines of `edges` reach within kFlush.
  auto shared = [&](auto before) -> std::optional<float> {
    std::ranges::sort(edges, before);
    for (size_t i = 0; i + kMinColumnLines <= edges.size(); ++i) {
      if (std::fabs(edges[i + kMinColumnLines - 1] - edges[i]) <= kFlush) return edges[i];
    }
    return std::nullopt;
  };
  for (const Line& line : lines) {
    if (!line.placed.empty() && std::isfinite(line.bbox.x0)) edges.push_back(line.bbox.x0);
  }
  std::optional<float> left = shared(std::less<float>{});
  edges.clear();
  for (const Line& line : lines) {
    if (!line.placed.empty() && std::isfinite(line.bbox.x1)) edges.push_back(line.bbox.x1);
  }
  std::optional<float> right = shared(std::greater<float>{});
  if (!left || !right || !(*right > *left)) return std::nullopt;
  return TextBlock{*left, *right};
}

namespace {

float median_of(std::vector<float>& values) {
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end(), total_less);
  return *middle;
}

// How well the gutters of the single-gutter pages agree once each is moved back by its page's
// `shift`: the most of them that lie within kSpineReach of one of them, that one's centre, and
// how far they all lie from their median together.
struct Agreement {
  size_t near = 0;
  float centre = 0;
  float apart = 0;

  // More gutters together, or as many lying closer.
  bool better_than(const Agreement& other) const {
    return near > other.near || (near == other.near && apart < other.apart);
  }
};

Agreement agreement(std::span<const std::vector<Gutter>> gutters, std::span<const float> shifts) {
  std::vector<float> centres;
  for (size_t i = 0; i < gutters.size(); ++i) {
    if (gutters[i].size() == 1) centres.push_back(centre(gutters[i].front()) - shifts[i]);
  }
  Agreement out;
  if (centres.empty()) return out;
  for (float c : centres) {
    const auto near = static_cast<size_t>(std::ranges::count_if(
        centres, [&](float other) { return std::fabs(other - c) <= kSpineReach; }));
    if (near > out.near) out = {near, c, 0.0f};
  }
  std::vector<float> sorted = centres;
  const float middle = median_of(sorted);
  for (float c : centres) out.apart += std::fabs(c - middle);
  return out;
}

}  // namespace

std::vector<float> block_shifts(std::span<const std::vector<Gutter>> gutters,
                                std::span<const std::optional<TextBlock>> blocks) {
  const size_t count = std::min(gutters.size(), blocks.size());
  std::vector<float> shifts(gutters.size(), 0.0f);
  // Where the pages that show a single gutter set their block.
  std::vector<float> measures;
  for (size_t i = 0; i < count; ++i) {
    if (gutters[i].size() == 1 && blocks[i]) measures.push_back(blocks[i]->right - blocks[i]->left);
  }
  if (measures.empty()) return shifts;
  const float measure = median_of(measures);
  auto of_measure = [&](size_t i) {
    return blocks[i] && std::fabs(blocks[i]->right - blocks[i]->left - measure) <= kSameMeasure;
  };
  std::vector<float> centres;
  for (size_t i = 0; i < count; ++i) {
    if (gutters[i].size() == 1 && of_measure(i))
      centres.push_back((blocks[i]->left + blocks[i]->right) / 2);
  }
  if (centres.empty()) return shifts;
  const float centre = median_of(centres);
  bool moved = false;
  for (size_t i = 0; i < count; ++i) {
    if (!of_measure(i)) continue;
    // Whole points, as the coverage's cells give gutters.
    const float shift = std::round((blocks[i]->left + blocks[i]->right) / 2 - centre);
    if (std::fabs(shift) >= kMinShift) {
      shifts[i] = shift;
      moved = true;
    }
  }
  if (!moved) return shifts;
  // A page whose block cannot be measured (a last page of references with hanging indents, a
  // page of floats) moves as most measured pages of its parity do, when they agree.
  for (size_t parity = 0; parity < 2; ++parity) {
    std::vector<float> measured;
    for (size_t i = parity; i < count; i += 2) {
      if (of_measure(i)) measured.push_back(shifts[i]);
    }
    if (measured.size() < kMinParityPages) continue;
    const float usual = median_of(measured);
    const size_t agreeing = std::ranges::count_if(
        measured, [&](float shift) { return std::fabs(shift - usual) <= kMinShift; });
    if (2 * agreeing <= measured.size()) continue;
    for (size_t i = parity; i < count; i += 2) {
      if (!of_measure(i)) shifts[i] = usual;
    }
  }
  // Where pages that moved show a gutter, it must have moved with them, and be the gutter
  // between two columns in the middle of the block: a margin that changes beside columns that
  // stay (line numbers in the outer margin only) moves no gutter, and the strips of a one-column
  // book's contents and references that happen to agree once moved are no columns.
  const std::vector<float> none(gutters.size(), 0.0f);
  bool shown = false;
  for (size_t i = 0; i < count; ++i) shown = shown || (gutters[i].size() == 1 && shifts[i] != 0);
  if (!shown) return shifts;
  const Agreement moved_back = agreement(gutters, shifts);
  if (!moved_back.better_than(agreement(gutters, none)) ||
      !(std::fabs(moved_back.centre - centre) <= kCentred * measure))
    return none;
  return shifts;
}

std::optional<Gutter> document_spine(std::span<const std::vector<Gutter>> page_gutters) {
  std::vector<Gutter> single;
  for (const auto& own : page_gutters) {
    if (own.size() == 1) single.push_back(own.front());
  }
  size_t k = single.size();
  if (k < kMinSpinePages) return std::nullopt;
  std::stable_sort(single.begin(), single.end(), [](const Gutter& a, const Gutter& b) {
    return total_less(centre(a), centre(b));
  });
  Gutter candidate = single[k / 2];
  size_t near = std::count_if(single.begin(), single.end(), [&](const Gutter& g) {
    return std::fabs(centre(g) - centre(candidate)) <= kSpineReach;
  });
  if (2 * near >= k) return candidate;
  return std::nullopt;
}

std::array<std::optional<Gutter>, 2> parity_spines(
    std::span<const std::vector<Gutter>> page_gutters, const std::optional<Gutter>& spine) {
  std::array<std::optional<Gutter>, 2> out{spine, spine};
  if (!spine) return out;
  for (size_t parity = 0; parity < 2; ++parity) {
    std::vector<std::vector<Gutter>> same;
    for (size_t i = parity; i < page_gutters.size(); i += 2) same.push_back(page_gutters[i]);
    std::optional<Gutter> own = document_spine(same);
    if (own && std::fabs(centre(*own) - centre(*spine)) > kSpineReach) out[parity] = own;
  }
  return out;
}

std::optional<Gutter> agreed_gutter(std::span<const std::vector<Gutter>> page_gutters,
                                    float width) {
  std::vector<Gutter> single;
  for (const auto& own : page_gutters) {
    if (own.size() == 1) single.push_back(own.front());
  }
  if (single.empty() || single.size() >= kMinSpinePages) return std::nullopt;
  for (const Gutter& g : single) {
    if (std::fabs(centre(g) - centre(single.front())) > kSpineReach) return std::nullopt;
  }
  // Two columns of equal measure: a strip far off the middle is a gap beside equation numbers
  // or in a table.
  if (std::fabs(centre(single.front()) - width / 2) > kCentred * width) return std::nullopt;
  return single.front();
}

namespace {

void search_bands_knowing(const PageRaw& page, std::span<const Line* const> lines, unsigned depth,
                          std::vector<Band>& bands, const std::optional<Gutter>& spine,
                          const std::vector<Gutter>* known) {
  // The strips are looked for only where one could be kept: near the spine, or between two
  // columns of enough lines each.
  std::vector<Gutter> found;
  if ((depth <= 1 || lines.size() >= kMinDeepBandLines) &&
      (spine || lines.size() >= 2 * kMinColumnLines)) {
    found = known != nullptr
                ? *known
                : line_gutters(page, lines, [](const Line* line) -> const Line& { return *line; });
  }
  std::vector<Gutter> kept;
  if (spine) {
    for (const Gutter& g : found) {
      if (on_spine(g, *spine)) kept.push_back(g);
    }
    // Too few glyphs for the coverage to show it (the last page's short columns), the spine
    // still stands where no glyph enters it and justified lines run up to it from the left.
    if (kept.empty() && clear_spine(page, lines, *spine)) kept.push_back(*spine);
  } else if (lines.size() >= 2 * kMinColumnLines) {
    // Without a gutter from other pages, only two columns of equal measure are believed: the
    // strip nearest the middle of the group's text (a hanging indent may show as a second one).
    float left = kInfinity, right = -kInfinity;
    for (const Line* line : lines) {
      left = std::fmin(left, line->bbox.x0);
      right = std::fmax(right, line->bbox.x1);
    }
    float middle = (left + right) / 2;
    auto nearest =
        std::min_element(found.begin(), found.end(), [&](const Gutter& a, const Gutter& b) {
          return std::fabs(centre(a) - middle) < std::fabs(centre(b) - middle);
        });
    if (nearest != found.end() &&
        std::fabs(centre(*nearest) - middle) <= kCentred * (right - left) &&
        nearest->second - nearest->first <= kMaxGutterShare * (right - left) &&
        flanked_by_columns(page, lines, *nearest))
      kept.push_back(*nearest);
  }

  if (kept.empty() && depth <= kMaxCutDepth && lines.size() >= 2) {
    float lowest = lines[0]->bbox.y1;
    size_t cut = 0;
    float widest = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
      float gap = lines[i]->bbox.y0 - lowest;
      if (gap > widest) {
        cut = i;
        widest = gap;
      }
      lowest = std::fmax(lowest, lines[i]->bbox.y1);
    }
    if (cut > 0) {
      search_bands(page, lines.first(cut), depth + 1, bands, spine);
      search_bands(page, lines.subspan(cut), depth + 1, bands, spine);
      return;
    }
  }

  Band band{std::move(kept), kInfinity, -kInfinity};
  for (const Line* line : lines) {
    band.top = std::fmin(band.top, line->bbox.y0);
    band.bottom = std::fmax(band.bottom, line->bbox.y1);
  }
  bands.push_back(std::move(band));
}

}  // namespace

void search_bands(const PageRaw& page, std::span<const Line* const> lines, unsigned depth,
                  std::vector<Band>& bands, const std::optional<Gutter>& spine) {
  search_bands_knowing(page, lines, depth, bands, spine, nullptr);
}

std::vector<std::vector<Band>> document_bands(std::span<const PageRaw> pages,
                                              std::span<const std::vector<Line>> lines) {
  std::vector<float> widths;
  widths.reserve(pages.size());
  for (const PageRaw& page : pages) widths.push_back(page.width);
  return document_bands(
      widths, [&](size_t i, const auto& use) { use(pages[i]); }, lines);
}

std::vector<std::vector<Band>> document_bands(std::span<const float> page_widths,
                                              const PageLender& lend,
                                              std::span<const std::vector<Line>> lines) {
  const size_t count = std::min(page_widths.size(), lines.size());
  auto own = parallel_map_index(count, [&](size_t i) {
    std::vector<Gutter> gutters;
    lend(i, [&](const PageRaw& page) { gutters = page_gutters(page, lines[i]); });
    return gutters;
  });
  return document_bands(page_widths, std::move(own), lend, lines,
                        [](size_t, const PageRaw&, std::vector<Band>&) {});
}

std::vector<std::vector<Band>> document_bands(std::span<const float> page_widths,
                                              std::vector<std::vector<Gutter>> own,
                                              const PageLender& lend,
                                              std::span<const std::vector<Line>> lines,
                                              const BandsSettled& settled) {
  const size_t count = std::min({page_widths.size(), lines.size(), own.size()});
  const float first_width = count > 0 ? page_widths.front() : 0;
  // Facing pages may set their text block apart, and their columns with it: the spine is
  // looked for with each page's gutters moved back by its block's shift, and moved with it
  // again for the page.
  std::vector<std::optional<TextBlock>> blocks(count);
  for (size_t i = 0; i < count; ++i) blocks[i] = text_block(lines[i]);
  const std::vector<float> shifts = block_shifts(std::span(own).first(count), blocks);
  auto moved = [&](std::span<const std::vector<Gutter>> gutters, float sign) {
    std::vector<std::vector<Gutter>> out(gutters.begin(), gutters.end());
    for (size_t i = 0; i < out.size(); ++i) {
      for (Gutter& g : out[i]) g = {g.first + sign * shifts[i], g.second + sign * shifts[i]};
    }
    return out;
  };
  const std::vector<std::vector<Gutter>> own_in_block = moved(std::span(own).first(count), -1);
  std::optional<Gutter> spine = document_spine(own_in_block);
  // A short document has too few pages for a spine; the gutter its column pages agree on
  // still tells where to look on a page whose title or floats hide the gutter.
  if (!spine && count > 0) spine = agreed_gutter(own_in_block, first_width);
  const std::array<std::optional<Gutter>, 2> facing = parity_spines(own_in_block, spine);
  // A spine holds on pages as wide as most: a page set sideways among upright ones (or turned
  // to be read) has columns, or a table's gaps, of its own.
  std::vector<float> widths(page_widths.begin(), page_widths.begin() + count);
  auto usual = widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2);
  std::nth_element(widths.begin(), usual, widths.end(), total_less);
  const float width = widths.empty() ? 0 : *usual;
  auto spine_of = [&](size_t i, const std::optional<Gutter>& found) -> std::optional<Gutter> {
    if (!found || !(std::fabs(page_widths[i] - width) <= kSameWidth * width)) return std::nullopt;
    return Gutter{found->first + shifts[i], found->second + shifts[i]};
  };
  // Without a spine, the columns found on some pages (beside a title block, say) tell where to
  // look on the others: the last page's half-filled columns are too short to show on their own.
  // A page that shows them has its bands; the others wait for what the rest show.
  auto shown_on = [](const std::vector<Band>& bands) {
    std::vector<Gutter> shown;
    for (const Band& band : bands) {
      if (band.gutters.size() == 1) shown = band.gutters;
    }
    return shown;
  };
  std::vector<std::vector<Band>> result(count);
  std::vector<std::vector<Gutter>> shown(count);
  parallel_for_index(count, [&](size_t i) {
    lend(i, [&](const PageRaw& page) {
      result[i] = bands_with_spine(page, lines[i], own[i], spine_of(i, facing[i % 2]));
      if (!spine) shown[i] = shown_on(result[i]);
      if (spine || !shown[i].empty()) settled(i, page, result[i]);
    });
  });
  if (spine) return result;

  const std::vector<std::vector<Gutter>> shown_in_block = moved(shown, -1);
  std::optional<Gutter> seen = document_spine(shown_in_block);
  if (!seen) seen = agreed_gutter(shown_in_block, first_width);
  parallel_for_index(count, [&](size_t i) {
    if (!shown[i].empty()) return;
    lend(i, [&](const PageRaw& page) {
      if (seen) result[i] = bands_with_spine(page, lines[i], own[i], spine_of(i, seen));
      settled(i, page, result[i]);
    });
  });
  return result;
}

std::vector<Line> split_at_bands(const PageRaw& page, std::vector<Line> lines,
                                 std::span<const Band> bands) {
  if (bands.empty()) return lines;
  if (bands.size() == 1) {
    std::vector<Line> split = split_at_gutters(page, std::move(lines), bands.front().gutters);
    rejoin_stray_scripts(page, split, bands.front().gutters);
    lower_small_capital_continuations(page, split);
    return split;
  }
  std::vector<bool> taken(lines.size(), false);
  std::vector<Line> result;
  result.reserve(lines.size());
  for (const Band& band : bands) {
    std::vector<Line> in_band;
    for (size_t k = 0; k < lines.size(); ++k) {
      float centre = (lines[k].bbox.y0 + lines[k].bbox.y1) / 2;
      if (taken[k] || !(centre >= band.top && centre < band.bottom)) continue;
      taken[k] = true;
      in_band.push_back(std::move(lines[k]));
    }
    std::vector<Line> split = split_at_gutters(page, std::move(in_band), band.gutters);
    rejoin_stray_scripts(page, split, band.gutters);
    for (Line& line : split) result.push_back(std::move(line));
  }
  // Pieces were segmented anew, and a heading's two lines may lie in two bands.
  lower_small_capital_continuations(page, result);
  return result;
}

}  // namespace scrivane
