#include "scrivane/text/lines.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include <unicode/uchar.h>

#include "scrivane/text/letterspacing.h"
#include "scrivane/text/overdraw.h"
#include "scrivane/text/unicode.h"

namespace scrivane {

namespace {

constexpr size_t kNone = std::numeric_limits<size_t>::max();

// Glyphs more than this far from horizontal (rotated labels, vertical axis titles) are not
// part of any line.
constexpr float kRadiansToDegrees = 57.29578f;
constexpr float kMaxTiltDegrees = 5.0f;

// Baseline grouping: a glyph may join one of the most recently started lines when its origin
// lies within a fraction of the smaller font size of the line's key. Looking back a fixed
// number of lines keeps grouping linear in the glyph count.
constexpr size_t kLookBackLines = 8;
constexpr float kBaselineTolerance = 0.28f;
constexpr float kMinBaselineTolerance = 0.5f;

// Two font sizes closer than this count as the same size.
constexpr float kSameSize = 0.25f;
// A glyph's weight in the size histogram is its width, but never less than this, so that
// zero-width glyphs still count.
constexpr float kMinGlyphWeight = 0.1f;

// Scripts: a line at most this fraction of another's size, overlapping it vertically by at
// least a quarter of its own height and horizontally near it, belongs to it. Lines of many
// glyphs must also sit close to its baseline, so that a small-print paragraph next to body
// text is not swallowed.
constexpr float kScriptMaxSizeRatio = 0.85f;
constexpr float kScriptMinOverlap = 0.25f;
constexpr float kScriptMaxDistance = 1.5f;
constexpr float kScriptMaxBaselineShift = 0.6f;
constexpr size_t kScriptFreeGlyphCount = 20;
// A piece of a line cut at a gutter that holds only scripts of the other column's line, on
// baselines further apart than this share of their size, is lines of its own column (small
// print beside body text, a margin's line numbers).
constexpr float kPieceBaselineGap = 0.6f;

// Word gaps that the content makes by moving the pen rather than with a space character: the
// next glyph starts more than kWordGapOfSpace of a space of the font past where the previous
// glyph's pen stopped. Of two glyphs of different sizes (a capital and its small capitals, a
// script and the word after it) the larger one's space counts. Fonts whose space is unknown
// get kDefaultSpaceShare of their size.
constexpr float kWordGapOfSpace = 0.45f;
constexpr float kDefaultSpaceShare = 0.25f;
// A glyph whose pen moved less than this share of its size (a font without widths) says
// nothing about the gap after it: the gap between the boxes counts instead, against the
// default threshold below.
constexpr float kMinPenAdvance = 0.05f;
// A pen that runs this share of the size past the start of the next glyph (widths overstated,
// overprinted glyphs) is not to be trusted for a line without a single word gap.
constexpr float kMaxPenOverrun = 0.5f;

// Off-baseline letters: a line of at most kMaxDisplacedGlyphs letters, at the size of a line
// whose baseline lies within kMaxDisplacement of its size, set inside one of its words and in
// the font of a neighbour there, was only pushed up or down (the E of TeX) and goes back.
constexpr size_t kMaxDisplacedGlyphs = 2;
constexpr float kMaxDisplacement = 0.5f;
// Lines around a displaced letter whose glyphs are looked at, lowest baseline first: a page of
// scattered single letters (a figure's labels) stays linear.
constexpr size_t kMaxDisplacedCandidates = 32;

// Small capitals made by setting capitals smaller: after a full-size capital of the same font,
// capitals between kSmallCapitalMin and kSmallCapitalMax of its size stood for lower-case
// letters as typed ("PEAK" of a full P and a smaller EAK is "Peak").
constexpr float kSmallCapitalMin = 0.6f;
constexpr float kSmallCapitalMax = 0.9f;
// A line wholly of such small capitals continues one that shows them after full capitals when
// its baseline lies within kSmallCapitalLeading of the full size from that line's (the second
// line of a heading in small capitals, "distributional visualization").
constexpr float kSmallCapitalLeading = 1.6f;

// Hanging signs: a glyph whose ink starts within kHangSlack of its size at its origin and reaches
// at least kMinHang of its size below it (a radical sign, whose origin is the top of its
// vinculum) belongs to the line whose baseline its ink crosses, not to a line of its own.
constexpr float kHangSlack = 0.1f;
constexpr float kMinHang = 0.6f;

// Markers before a word (affiliation and footnote marks): a run of at most kMaxMarkerGlyphs
// glyphs, each a superscript or at most kScriptMaxSizeRatio of the line's size and raised by
// at least kMarkerRise of it, that starts a word, is a word of its own.
constexpr size_t kMaxMarkerGlyphs = 6;
constexpr float kMarkerRise = 0.15f;

// Lines without a single word gap or space fall back on the box gaps between glyphs, in units
// of the smaller font size of the two glyphs.
constexpr float kDefaultGapThreshold = 0.19f;
constexpr float kMinGapThreshold = 0.1f;
constexpr size_t kMinFiniteGaps = 4;
constexpr size_t kMinGaps = 3;
// The wide gaps must stand out this clearly from the narrow ones to move the threshold.
constexpr float kGapSeparation = 2.5f;

// Drop capitals, in units of the line's dominant size.
constexpr float kDropCapMinRatio = 1.8f;
constexpr float kDropCapMaxRatio = 6.0f;
constexpr float kDropCapOverhang = 0.25f;
constexpr float kDropCapReach = 2.0f;
constexpr float kDropCapSizeMatch = 0.5f;

// Splitting at gutters: a gap this many font sizes wide over a gutter's middle splits a line
// of more than kMinRealWords real words (a title of short words is left alone).
constexpr float kWideGutterGap = 2.0f;
constexpr size_t kMinRealWords = 3;
constexpr size_t kMinRealWordLength = 3;

// Sorting lists no longer than this by insertion is cheaper than a merge sort.
constexpr size_t kInsertionSortMax = 20;

// Above this many buckets the size histogram keeps an index by size.
constexpr size_t kLinearBuckets = 32;

// Returns whether the items were out of order.
template <class T, class Less>
bool stable_sort_by(std::vector<T>& items, Less less) {
  if (std::is_sorted(items.begin(), items.end(), less)) return false;
  if (items.size() <= kInsertionSortMax) {
    for (size_t i = 1; i < items.size(); ++i) {
      T item = std::move(items[i]);
      size_t j = i;
      for (; j > 0 && less(item, items[j - 1]); --j) items[j] = std::move(items[j - 1]);
      items[j] = std::move(item);
    }
    return true;
  }
  std::stable_sort(items.begin(), items.end(), less);
  return true;
}

bool is_upright(float angle) {
  if (!std::isfinite(angle)) return false;
  float degrees = angle * kRadiansToDegrees;
  // Within a turn the remainder is the angle itself: the library call is left for the rare
  // glyph turned further, not made for every upright one.
  if (!(std::fabs(degrees) < 360.0f)) degrees = std::fmod(degrees, 360.0f);
  if (degrees < 0) degrees += 360.0f;
  return min_of(degrees, 360.0f - degrees) <= kMaxTiltDegrees;
}

bool is_space(const Glyph& glyph) {
  return glyph.text.kind == GlyphTextKind::Char && glyph.text.value <= 0x10FFFF &&
         is_white_space(glyph.text.value);
}

bool is_capital(const Glyph& glyph) {
  return glyph.text.kind == GlyphTextKind::Char && glyph.text.value <= 0x10FFFF &&
         is_uppercase(glyph.text.value);
}

// Working lists reused across the lines of one call.
struct Scratch {
  SizeHistogram sizes;
  std::vector<float> values;
  std::vector<float> gaps;
  std::vector<uint8_t> boundary;
  std::string text;
  std::string glyph_text;
};

void recompute_with(const PageRaw& page, Line& line, Scratch& scratch) {
  if (line.placed.empty()) {
    line.bbox = {};
    line.size = 0;
    line.baseline = 0;
    line.bold = line.italic = line.serif = line.sans = false;
    return;
  }
  const auto& glyphs = page.glyphs;
  const std::vector<Placed>& placed = line.placed;
  const Glyph& first = glyphs[placed.front().glyph];
  Rect box = first.bbox;
  // Most lines are set in one size on one baseline, bit for bit: then that size wins the
  // histogram and that baseline is the median, and neither needs working out. The histogram is
  // filled only from the first glyph of another size on, with the glyphs before it first.
  const auto size_bits = std::bit_cast<uint32_t>(first.size);
  const auto y_bits = std::bit_cast<uint32_t>(first.origin.y);
  bool same_size = true, same_y = true;
  bool weighed = false;  // while same_size: a glyph of finite size and weight was seen
  auto weight_of = [](const Glyph& g) { return max_of(g.bbox.width(), kMinGlyphWeight); };
  size_t bold = 0, italic = 0, serif = 0, sans = 0;
  for (size_t i = 0; i < placed.size(); ++i) {
    const Glyph& g = glyphs[placed[i].glyph];
    box = unite(box, g.bbox);
    if (g.flags & kFlagBold) ++bold;
    if (g.flags & kFlagItalic) ++italic;
    if (g.flags & kFlagSerif) ++serif;
    if (!(g.flags & (kFlagSerif | kFlagFixedPitch))) ++sans;
    same_y = same_y && std::bit_cast<uint32_t>(g.origin.y) == y_bits;
    if (same_size) {
      if (std::bit_cast<uint32_t>(g.size) == size_bits) {
        weighed = weighed || (std::isfinite(g.size) && std::isfinite(weight_of(g)));
        continue;
      }
      same_size = false;
      scratch.sizes.clear();
      for (size_t k = 0; k < i; ++k) {
        const Glyph& before = glyphs[placed[k].glyph];
        scratch.sizes.add(before.size, weight_of(before));
      }
    }
    scratch.sizes.add(g.size, weight_of(g));
  }
  line.bbox = box;
  if (same_size) {
    line.size = weighed ? first.size : 0.0f;
  } else {
    line.size = scratch.sizes.mode().value_or(0.0f);
  }

  if (same_y) {
    line.baseline = first.origin.y;
  } else {
    auto& ys = scratch.values;
    ys.clear();
    for (const Placed& p : placed) {
      const Glyph& g = glyphs[p.glyph];
      if (std::fabs(g.size - line.size) < kSameSize) ys.push_back(g.origin.y);
    }
    if (ys.empty()) {
      for (const Placed& p : placed) ys.push_back(glyphs[p.glyph].origin.y);
    }
    auto middle = ys.begin() + static_cast<std::ptrdiff_t>(ys.size() / 2);
    std::nth_element(ys.begin(), middle, ys.end(),
                     [](float a, float b) { return total_less(a, b); });
    line.baseline = *middle;
  }

  size_t count = std::max<size_t>(placed.size(), 1);
  line.bold = 2 * bold > count;
  line.italic = 2 * italic > count;
  line.serif = 2 * serif > count;
  line.sans = 2 * sans > count;
}

// The gap that the pen left between `a` and the glyph `b` after it, or the gap between their
// boxes when `a` moved the pen too little to tell; the second value says which.
std::pair<float, bool> pen_gap(const Glyph& a, const Glyph& b) {
  if (a.pen_end.x - a.origin.x >= kMinPenAdvance * a.size) {
    return {b.origin.x - a.pen_end.x, true};
  }
  return {b.bbox.x0 - a.bbox.x1, false};
}

// Whether the composed text of `a` is all white space, or that of `b` starts with it: out of
// line, as few glyphs hold more than one character.
[[gnu::noinline]] bool composed_white_space(const PageRaw& page, const Glyph& a, const Glyph& b,
                                            std::string& scratch) {
  if (a.text.kind != GlyphTextKind::Char) {
    std::string_view before = page.text_of(a, scratch);
    if (!before.empty() && trim_white_space(before).empty()) return true;
  }
  if (b.text.kind != GlyphTextKind::Char) {
    std::string_view after = page.text_of(b, scratch);
    if (!after.empty() && is_white_space(*first_scalar(after))) return true;
  }
  return false;
}

// Whether a word ends between `a` and the glyph `b` that follows it on a line though no space
// character stands between them: the one rule for gaps that the content made by moving the pen.
// Only the distance counts, measured against a space of the font: not a change of size (small
// capitals) nor of baseline (scripts, logos).
[[gnu::always_inline]] inline bool word_gap(const PageRaw& page, const Placed& pa, const Placed& pb,
                                            std::string& scratch) {
  const Glyph& a = page.glyphs[pa.glyph];
  const Glyph& b = page.glyphs[pb.glyph];
  const Glyph& big = total_less(a.size, b.size) ? b : a;
  const float size = big.size;
  if (!(size > 0) || !std::isfinite(size)) return false;
  // White space on either side is the gap itself. Most glyphs hold one character, tested as it
  // is rather than spelt out.
  if (a.text.kind == GlyphTextKind::Char && is_white_space(a.text.value)) return false;
  if (b.text.kind == GlyphTextKind::Char && is_white_space(b.text.value)) return false;
  if ((a.text.kind != GlyphTextKind::Char || b.text.kind != GlyphTextKind::Char) &&
      composed_white_space(page, a, b, scratch))
    return false;
  auto [gap, by_pen] = pen_gap(a, b);
  if (!by_pen) return gap > kDefaultGapThreshold * std::fmax(std::fmin(a.size, b.size), 1.0f);
  const float space = big.space_width > 0 ? big.space_width : kDefaultSpaceShare;
  return gap > kWordGapOfSpace * space * size;
}

// Whether the pen positions of a line's glyphs can be believed: every glyph moved the pen, and
// none ran far past the start of the next.
bool pen_trusted(const PageRaw& page, const Line& line) {
  for (size_t i = 1; i < line.placed.size(); ++i) {
    const Glyph& a = page.glyphs[line.placed[i - 1].glyph];
    const Glyph& b = page.glyphs[line.placed[i].glyph];
    auto [gap, by_pen] = pen_gap(a, b);
    if (!by_pen || !(gap >= -kMaxPenOverrun * std::fmax(a.size, b.size))) return false;
  }
  return true;
}

// The word-gap threshold of one line: the default unless the gaps fall clearly into narrow
// and wide ones, in which case it lies between the two groups.
float gap_threshold(std::vector<float>& finite) {
  if (finite.size() < kMinFiniteGaps) return kDefaultGapThreshold;
  std::sort(finite.begin(), finite.end());
  size_t m = finite.size();
  double total = 0;
  for (float g : finite) total += g;
  double below = 0, best_score = -1;
  size_t best = 0;
  double best_low = 0, best_high = 0;
  for (size_t l = 1; l < m; ++l) {
    below += finite[l - 1];
    double low = below / static_cast<double>(l);
    double high = (total - below) / static_cast<double>(m - l);
    double score =
        static_cast<double>(l) * static_cast<double>(m - l) * (low - high) * (low - high);
    if (score > best_score) {
      best_score = score;
      best = l;
      best_low = low;
      best_high = high;
    }
  }
  auto low = static_cast<float>(best_low);
  auto high = static_cast<float>(best_high);
  if (finite[best] >= kMinGapThreshold && std::fabs(low) * kGapSeparation <= high) {
    return std::clamp((finite[best - 1] + finite[best]) / 2, kMinGapThreshold,
                      kDefaultGapThreshold);
  }
  return kDefaultGapThreshold;
}

// The letters of a word when all of them are capitals on the line (no script), with the size
// and font of its first letter; nullopt for a word with any other letter.
struct CapitalRun {
  float size;
  FontId font;
  size_t small = 0;  // letters of the first letter's font at a small capital's share of its size
  float small_size = 0;
};

std::optional<CapitalRun> capital_run(const PageRaw& page, const Line& line, const Word& word) {
  std::optional<CapitalRun> run;
  for (size_t i = word.start; i < word.end; ++i) {
    const Placed& p = line.placed[i];
    const Glyph& g = page.glyphs[p.glyph];
    if (g.text.kind != GlyphTextKind::Char) return std::nullopt;
    if (g.text.value > 0x10FFFF || !is_alphabetic(g.text.value)) continue;
    if (p.script != 0 || !is_uppercase(g.text.value) || !(g.size > 0)) return std::nullopt;
    if (!run) {
      run = CapitalRun{g.size, g.font};
      continue;
    }
    if (std::fabs(g.size - run->size) < kSameSize) continue;
    bool small = g.font == run->font && g.size >= kSmallCapitalMin * run->size &&
                 g.size <= kSmallCapitalMax * run->size;
    if (!small || (run->small > 0 && !(std::fabs(g.size - run->small_size) < kSameSize))) {
      return std::nullopt;
    }
    ++run->small;
    run->small_size = g.size;
  }
  return run;
}

// Writes small capitals made of smaller capitals in lower case: in a word opened by a full-size
// capital, and in words wholly of those small capitals beside one on the line ("and" of
// "Peak Frequency Error and Settling Time").
void lower_small_capitals(const PageRaw& page, Line& line) {
  // Most lines have none: those are told without keeping the runs.
  if (std::ranges::none_of(line.words, [&](const Word& w) {
        std::optional<CapitalRun> run = capital_run(page, line, w);
        return run && run->small > 0;
      }))
    return;
  std::vector<std::optional<CapitalRun>> runs;
  for (const Word& w : line.words) runs.push_back(capital_run(page, line, w));
  auto small_of_line = [&](const CapitalRun& r) {
    return std::any_of(runs.begin(), runs.end(), [&](const std::optional<CapitalRun>& o) {
      return o && o->small > 0 && o->font == r.font &&
             std::fabs(o->small_size - r.size) < kSameSize;
    });
  };
  std::string scratch;
  for (size_t k = 0; k < line.words.size(); ++k) {
    const std::optional<CapitalRun>& run = runs[k];
    if (!run) continue;
    bool whole = run->small == 0 && small_of_line(*run);
    if (run->small == 0 && !whole) continue;
    Word& word = line.words[k];
    std::string text;
    for (size_t i = word.start; i < word.end; ++i) {
      const Glyph& g = page.glyphs[line.placed[i].glyph];
      std::string_view t = page.text_of(g, scratch);
      bool lower =
          g.text.value <= 0x10FFFF && is_alphabetic(g.text.value) &&
          (whole || (g.font == run->font && std::fabs(g.size - run->small_size) < kSameSize));
      text += lower ? to_lower(t) : std::string(t);
    }
    word.text = std::move(text);
  }
}

// The font and size of a line's letters when all of them are capitals of one font and size.
std::optional<std::pair<FontId, float>> capitals_only(const PageRaw& page, const Line& line) {
  std::optional<std::pair<FontId, float>> found;
  for (const Placed& p : line.placed) {
    const Glyph& g = page.glyphs[p.glyph];
    if (g.text.kind != GlyphTextKind::Char) return std::nullopt;
    if (g.text.value > 0x10FFFF || !is_alphabetic(g.text.value)) continue;
    // Scripts aside: grouping may have taken a whole line of them for scripts of the line above.
    if (!is_uppercase(g.text.value)) return std::nullopt;
    if (!found) {
      found.emplace(g.font, g.size);
    } else if (g.font != found->first || !(std::fabs(g.size - found->second) < kSameSize)) {
      return std::nullopt;
    }
  }
  return found;
}

// Lower-cases the lines wholly of small capitals that continue a line beside them where those
// capitals follow full-size ones.
void lower_continuations(const PageRaw& page, std::vector<Line>& lines) {
  struct Shown {
    FontId font;
    float small_size, full_size, baseline;
    Rect bbox;
  };
  std::vector<Shown> shown;
  for (const Line& line : lines) {
    for (const Word& w : line.words) {
      std::optional<CapitalRun> run = capital_run(page, line, w);
      if (run && run->small > 0) {
        shown.push_back({run->font, run->small_size, run->size, line.baseline, line.bbox});
        break;
      }
    }
  }
  if (shown.empty()) return;
  std::string scratch;
  for (Line& line : lines) {
    std::optional<std::pair<FontId, float>> caps = capitals_only(page, line);
    if (!caps) continue;
    bool continues = std::any_of(shown.begin(), shown.end(), [&](const Shown& s) {
      return s.font == caps->first && std::fabs(s.small_size - caps->second) < kSameSize &&
             std::fabs(s.baseline - line.baseline) <= kSmallCapitalLeading * s.full_size &&
             s.baseline != line.baseline && s.bbox.x0 < line.bbox.x1 && line.bbox.x0 < s.bbox.x1;
    });
    if (!continues) continue;
    for (Word& word : line.words) {
      std::string text;
      for (size_t i = word.start; i < word.end; ++i) {
        const Glyph& g = page.glyphs[line.placed[i].glyph];
        std::string_view t = page.text_of(g, scratch);
        text +=
            g.text.value <= 0x10FFFF && is_alphabetic(g.text.value) ? to_lower(t) : std::string(t);
      }
      word.text = std::move(text);
    }
  }
}

bool is_marker(const PageRaw& page, const Line& line, const Placed& p);

// The superscript forms of the digits 0 to 9.
constexpr std::string_view kRaisedDigits[] = {"\u2070", "\u00B9", "\u00B2", "\u00B3", "\u2074",
                                              "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};

// Glyph `i` of the line is raised like a mark after a glyph of the same word, from `start`,
// that stands on the line: the 1 of "counted¹" and "lineages¹,²", not of "¹Institute".
bool raised_after_text(const PageRaw& page, const Line& line, size_t start, size_t i) {
  if (!(line.size > 0) || !is_marker(page, line, line.placed[i])) return false;
  for (size_t k = start; k < i; ++k)
    if (!is_marker(page, line, line.placed[k])) return true;
  return false;
}

}  // namespace

namespace {

bool mostly_flagged(const PageRaw& page, const Line& line, size_t start, size_t end,
                    uint16_t flag) {
  size_t flagged = 0, count = 0;
  for (size_t k = start; k < end && k < line.placed.size(); ++k) {
    size_t index = line.placed[k].glyph;
    if (index >= page.glyphs.size()) continue;
    ++count;
    if (page.glyphs[index].flags & flag) ++flagged;
  }
  return 2 * flagged > count;
}

}  // namespace

bool mostly_bold(const PageRaw& page, const Line& line, size_t start, size_t end) {
  return mostly_flagged(page, line, start, end, kFlagBold);
}

bool mostly_italic(const PageRaw& page, const Line& line, size_t start, size_t end) {
  return mostly_flagged(page, line, start, end, kFlagItalic);
}

namespace {

// Whether the text of the word of placed glyphs [start, end) as built before is still the text
// that segmenting would give it. Lowering small capitals may have rewritten a word whose letters
// are all capitals: a glyph of composed text or a letter not a capital rules that out. A digit
// after its first glyph is written raised or not by the line's size and baseline: unless those
// stayed as they were, the word may hold none (nor a glyph of composed text, which might be one).
bool text_stands(const PageRaw& page, const Line& line, size_t start, size_t end,
                 bool same_line_metrics) {
  bool unlowered = false;
  for (size_t i = start; i < end; ++i) {
    const Glyph& g = page.glyphs[line.placed[i].glyph];
    if (g.text.kind != GlyphTextKind::Char) {
      if (!same_line_metrics && i > start) return false;
      unlowered = true;
      continue;
    }
    const uint32_t c = g.text.value;
    if (!same_line_metrics && i > start && c >= '0' && c <= '9') return false;
    if (!unlowered && c <= 0x10FFFF && is_alphabetic(c) && !is_uppercase(c)) unlowered = true;
    if (unlowered && same_line_metrics) return true;
  }
  return unlowered;
}

// With `earlier`, a word whose glyphs all remain from it, in one run, and whose text stands is
// the same word as before: its text, box and weight are taken over rather than derived again.
// Returns whether a word may show small capitals (capitals of two sizes).
bool segment_words_with(const PageRaw& page, Line& line, Scratch& scratch,
                        const RemainingOf* earlier = nullptr) {
  line.words.clear();
  size_t n = line.placed.size();
  if (n == 0) return false;
  const auto& glyphs = page.glyphs;
  auto& boundary = scratch.boundary;

  bool spaced = std::any_of(line.placed.begin(), line.placed.end(),
                            [](const Placed& p) { return p.space_before; });
  // With the pen's positions known, a line without a gap is one word however its glyph boxes
  // fall (small capitals after a larger capital, letter-spaced headings); the boxes decide only
  // where the pen cannot be believed.
  const bool by_space = spaced || pen_trusted(page, line);
  size_t boundaries = 0;
  if (by_space) {
    for (size_t i = 1; i < n; ++i) boundaries += line.placed[i].space_before;
  } else {
    boundary.assign(n, 0);
    auto& gaps = scratch.gaps;
    auto& finite = scratch.values;
    gaps.clear();
    finite.clear();
    for (size_t i = 1; i < n; ++i) {
      const Glyph& a = glyphs[line.placed[i - 1].glyph];
      const Glyph& b = glyphs[line.placed[i].glyph];
      float gap = (b.bbox.x0 - a.bbox.x1) / std::fmax(std::fmin(a.size, b.size), 1.0f);
      gaps.push_back(gap);
      if (std::isfinite(gap)) finite.push_back(gap);
    }
    float threshold = gaps.size() >= kMinGaps ? gap_threshold(finite) : kDefaultGapThreshold;
    for (size_t i = 1; i < n; ++i) {
      boundary[i] = gaps[i - 1] > threshold;
      boundaries += boundary[i];
    }
  }
  line.words.reserve(1 + boundaries);

  // Bitwise equal: the raised digits of a word depend on both.
  const bool same_line_metrics =
      earlier != nullptr &&
      std::bit_cast<uint32_t>(earlier->size) == std::bit_cast<uint32_t>(line.size) &&
      std::bit_cast<uint32_t>(earlier->baseline) == std::bit_cast<uint32_t>(line.baseline);
  // The earlier word that glyph `start` opened and that runs exactly to `end`, if any.
  auto earlier_word = [&](size_t start, size_t end) -> const Word* {
    const uint32_t first = earlier->from[start];
    if (earlier->from[end - 1] - first != end - 1 - start) return nullptr;
    auto it = std::ranges::lower_bound(earlier->words, first, {}, &Word::start);
    if (it == earlier->words.end() || it->start != first || it->end != first + (end - start))
      return nullptr;
    return &*it;
  };

  std::string& text = scratch.text;
  // Small capitals need a word with capitals of two sizes: lines without one are not looked at
  // again for them. A word taken over was not looked at here.
  bool two_capital_sizes = false;
  auto close = [&](size_t start, size_t end) {
    if (earlier != nullptr && earlier->from.size() == n) {
      const Word* word = earlier_word(start, end);
      if (word != nullptr && text_stands(page, line, start, end, same_line_metrics)) {
        line.words.push_back(*word);
        line.words.back().start = static_cast<uint32_t>(start);
        line.words.back().end = static_cast<uint32_t>(end);
        two_capital_sizes = true;
        return;
      }
    }
    text.clear();
    Rect box = glyphs[line.placed[start].glyph].bbox;
    size_t bold = 0, italic = 0;
    const Glyph* capital = nullptr;
    for (size_t i = start; i < end; ++i) {
      const Glyph& g = glyphs[line.placed[i].glyph];
      box = unite(box, g.bbox);
      if (g.flags & kFlagBold) ++bold;
      if (g.flags & kFlagItalic) ++italic;
      if (g.text.kind == GlyphTextKind::Char && g.text.value <= 0x10FFFF &&
          is_uppercase(g.text.value)) {
        if (capital == nullptr) {
          capital = &g;
        } else if (std::bit_cast<uint32_t>(capital->size) != std::bit_cast<uint32_t>(g.size)) {
          two_capital_sizes = true;
        }
      }
      // A digit after the word's first glyph may be a raised mark; other glyphs are written as
      // they are, one byte for most.
      if (g.text.kind == GlyphTextKind::Char && g.text.value < 0x80) {
        const auto c = static_cast<char>(g.text.value);
        if (i > start && c >= '0' && c <= '9' && raised_after_text(page, line, start, i)) {
          text += kRaisedDigits[c - '0'];
        } else {
          text.push_back(c);
        }
        continue;
      }
      std::string_view glyph_text = page.text_of(g, scratch.glyph_text);
      if (i > start && glyph_text.size() == 1 && glyph_text[0] >= '0' && glyph_text[0] <= '9' &&
          raised_after_text(page, line, start, i)) {
        text += kRaisedDigits[glyph_text[0] - '0'];
      } else {
        text += glyph_text;
      }
    }
    if (text.empty()) return;
    // As mostly_bold and mostly_italic count.
    line.words.push_back(Word{text, box, static_cast<uint32_t>(start), static_cast<uint32_t>(end),
                              2 * bold > end - start, 2 * italic > end - start});
  };
  size_t start = 0;
  for (size_t i = 1; i < n; ++i) {
    if (!(by_space ? line.placed[i].space_before : boundary[i] != 0)) continue;
    close(start, i);
    start = i;
  }
  close(start, n);
  join_letter_spaced(page, line);
  if (two_capital_sizes) lower_small_capitals(page, line);
  return two_capital_sizes;
}

// A glyph to be grouped: its origin's y and x as total-order keys, packed so that one compare of
// `key` orders by y, then x; the glyph index breaks ties, which makes any sort a stable one.
struct Candidate {
  uint64_t key;
  uint32_t glyph;
};

bool candidate_before(const Candidate& a, const Candidate& b) {
  return a.key < b.key || (a.key == b.key && a.glyph < b.glyph);
}

uint64_t candidate_key(const Point& origin) {
  // Flipping the sign bit keeps the order of the signed keys among unsigned ones.
  auto flip = [](int32_t k) { return std::bit_cast<uint32_t>(k) ^ 0x80000000u; };
  return uint64_t{flip(total_order_key(origin.y))} << 32 | flip(total_order_key(origin.x));
}

// Merges the ascending runs [a, b) and [b, end) of `from` into `to` at the same place. Runs that
// follow one another overlap little (a line's number painted after its text opens the next
// run): what lies before the other run's first candidate or after its last is copied as it is.
void merge_runs(const Candidate* from, size_t a, size_t b, size_t end, Candidate* to) {
  const Candidate* a_cut = std::lower_bound(from + a, from + b, from[b], candidate_before);
  const Candidate* b_cut = std::upper_bound(from + b, from + end, from[b - 1], candidate_before);
  Candidate* out = std::copy(from + a, a_cut, to + a);
  out = std::merge(a_cut, from + b, from + b, b_cut, out, candidate_before);
  std::copy(b_cut, from + end, out);
}

// Sorts candidates that arrive mostly in order (a content stream sets text line by line, column
// by column) by merging the ascending runs they already form, pairwise until one is left: n log
// runs rather than n log n. `buffer` is working room.
void sort_candidates(std::vector<Candidate>& items, std::vector<Candidate>& buffer,
                     std::vector<size_t>& runs) {
  runs.clear();
  runs.push_back(0);
  for (size_t i = 1; i < items.size(); ++i) {
    if (candidate_before(items[i], items[i - 1])) runs.push_back(i);
  }
  if (runs.size() == 1) return;
  runs.push_back(items.size());
  buffer.resize(items.size());
  std::vector<Candidate>* from = &items;
  std::vector<Candidate>* to = &buffer;
  while (runs.size() > 2) {
    size_t kept = 0;
    size_t r = 0;
    for (; r + 2 < runs.size(); r += 2) {
      merge_runs(from->data(), runs[r], runs[r + 1], runs[r + 2], to->data());
      runs[kept++] = runs[r];
    }
    // An odd run out is carried over as it is.
    if (r + 2 == runs.size()) {
      std::copy(from->begin() + static_cast<std::ptrdiff_t>(runs[r]),
                from->begin() + static_cast<std::ptrdiff_t>(runs[r + 1]),
                to->begin() + static_cast<std::ptrdiff_t>(runs[r]));
      runs[kept++] = runs[r];
    }
    runs[kept++] = runs.back();
    runs.resize(kept);
    std::swap(from, to);
  }
  if (from != &items) items.swap(buffer);
}

// Groups the upright glyphs by baseline into lines, in order of their first glyph.
std::vector<Line> group_by_baseline(const PageRaw& page) {
  std::vector<Candidate> candidates;
  const size_t count = std::min(page.glyphs.size(), kMaxLineGlyphs);
  candidates.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const Glyph& g = page.glyphs[i];
    if (is_upright(g.angle))
      candidates.push_back({candidate_key(g.origin), static_cast<uint32_t>(i)});
  }
  {
    std::vector<Candidate> buffer;
    std::vector<size_t> runs;
    sort_candidates(candidates, buffer, runs);
  }

  struct Key {
    float y, size;
  };
  std::vector<Key> keys;
  // The line of each candidate, counted first so that each line's list is made once at its size.
  std::vector<uint32_t> line_of(candidates.size());
  std::vector<uint32_t> counts;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Glyph& g = page.glyphs[candidates[i].glyph];
    // A glyph on the very baseline of the newest line joins it: no line is nearer, and of
    // lines as near the newest is taken. Most glyphs are.
    if (!keys.empty() && std::isfinite(g.origin.y) && keys.back().y == g.origin.y) {
      line_of[i] = static_cast<uint32_t>(keys.size() - 1);
      ++counts.back();
      continue;
    }
    size_t best = kNone;
    float best_distance = 0;
    size_t oldest = keys.size() > kLookBackLines ? keys.size() - kLookBackLines : 0;
    for (size_t k = keys.size(); k-- > oldest;) {
      float distance = std::fabs(keys[k].y - g.origin.y);
      float tolerance =
          max_of(kMinBaselineTolerance, kBaselineTolerance * min_of(keys[k].size, g.size));
      if (!(distance <= tolerance)) continue;
      if (best == kNone || distance < best_distance) {
        best = k;
        best_distance = distance;
      }
    }
    if (best == kNone) {
      best = keys.size();
      keys.push_back({g.origin.y, g.size});
      counts.push_back(0);
    }
    line_of[i] = static_cast<uint32_t>(best);
    ++counts[best];
  }
  std::vector<Line> lines(keys.size());
  for (size_t l = 0; l < lines.size(); ++l) lines[l].placed.reserve(counts[l]);
  for (size_t i = 0; i < candidates.size(); ++i) {
    lines[line_of[i]].placed.push_back(Placed{candidates[i].glyph, 0, false});
  }
  return lines;
}

bool finite_rect(const Rect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

// How far `box` overlaps horizontally the glyphs of `line` at the line's size (its marks and
// scripts aside); negative when it lies beside them.
float over_text_of(const PageRaw& page, const Line& line, const Rect& box) {
  float x0 = std::numeric_limits<float>::infinity(), x1 = -x0;
  for (const Placed& p : line.placed) {
    const Glyph& g = page.glyphs[p.glyph];
    if (!(std::fabs(g.size - line.size) < kSameSize)) continue;
    x0 = std::fmin(x0, g.bbox.x0);
    x1 = std::fmax(x1, g.bbox.x1);
  }
  if (!(x0 <= x1)) return std::fmin(box.x1, line.bbox.x1) - std::fmax(box.x0, line.bbox.x0);
  return std::fmin(box.x1, x1) - std::fmax(box.x0, x0);
}

// Moves every smaller line that sits on or just off a larger line into it as super- or
// subscripts, marking the lines that take some in `touched`. Candidates are looked up by
// vertical position, so that a page of thousands of single-glyph lines stays near n log n.
void attach_scripts(const PageRaw& page, std::vector<Line>& lines, std::vector<uint8_t>& touched) {
  size_t n = lines.size();
  if (n < 2) return;
  std::vector<size_t> by_size(n);
  for (size_t i = 0; i < n; ++i) by_size[i] = i;
  std::stable_sort(by_size.begin(), by_size.end(),
                   [&](size_t a, size_t b) { return total_less(lines[b].size, lines[a].size); });

  std::vector<size_t> by_top;  // lines with finite boxes, by top edge
  std::vector<size_t> loose;   // lines with a non-finite edge, always considered
  float max_height = 0;
  for (size_t i = 0; i < n; ++i) {
    if (finite_rect(lines[i].bbox)) {
      by_top.push_back(i);
      max_height = std::max(max_height, lines[i].bbox.height());
    } else {
      loose.push_back(i);
    }
  }
  std::stable_sort(by_top.begin(), by_top.end(),
                   [&](size_t a, size_t b) { return lines[a].bbox.y0 < lines[b].bbox.y0; });

  std::vector<uint8_t> absorbed(n, 0);
  std::vector<std::pair<size_t, size_t>> pairs;
  std::vector<size_t> candidates;
  for (size_t s : by_size) {
    const Line& small = lines[s];
    float h = small.bbox.height();
    if (absorbed[s] || !(h > 0)) continue;
    float overlap_needed = kScriptMinOverlap * h;

    candidates.clear();
    if (finite_rect(small.bbox)) {
      // A partner's top lies in [y0 + overlap - tallest line, y1 - overlap]; the slack only
      // widens the window, the exact test below decides.
      float slack =
          1.0f + 1e-4f * (std::fabs(small.bbox.y0) + std::fabs(small.bbox.y1) + max_height);
      float lo = small.bbox.y0 + overlap_needed - max_height - slack;
      float hi = small.bbox.y1 - overlap_needed + slack;
      auto first = std::lower_bound(by_top.begin(), by_top.end(), lo,
                                    [&](size_t i, float v) { return lines[i].bbox.y0 < v; });
      for (auto it = first; it != by_top.end() && lines[*it].bbox.y0 <= hi; ++it) {
        candidates.push_back(*it);
      }
      candidates.insert(candidates.end(), loose.begin(), loose.end());
      std::sort(candidates.begin(), candidates.end());
    } else {
      for (size_t i = 0; i < n; ++i) candidates.push_back(i);
    }

    size_t best = kNone;
    float best_distance = 0;
    for (size_t p : candidates) {
      const Line& big = lines[p];
      if (p == s || absorbed[p] || big.placed.empty()) continue;
      if (!(small.size <= kScriptMaxSizeRatio * big.size)) continue;
      float vertical =
          std::fmin(small.bbox.y1, big.bbox.y1) - std::fmax(small.bbox.y0, big.bbox.y0);
      if (!(vertical >= overlap_needed)) continue;
      float horizontal =
          std::fmin(small.bbox.x1, big.bbox.x1) - std::fmax(small.bbox.x0, big.bbox.x0);
      if (!(horizontal > -kScriptMaxDistance * big.size)) continue;
      float distance = std::fabs(small.baseline - big.baseline);
      // A long run is a script only when it also lies over or under its partner's own text: a
      // whole line of the neighbouring column beside a large heading is no script of it, nor
      // beside a line that took in a small mark of that column on its baseline.
      if (small.placed.size() >= kScriptFreeGlyphCount &&
          (!(distance <= kScriptMaxBaselineShift * big.size) ||
           !(over_text_of(page, big, small.bbox) > 0))) {
        continue;
      }
      if (best == kNone || distance < best_distance) {
        best = p;
        best_distance = distance;
      }
    }
    if (best != kNone) {
      absorbed[s] = 1;
      pairs.emplace_back(s, best);
    }
  }

  for (auto [s, p] : pairs) {
    Line& big = lines[p];
    touched[p] = 1;
    for (Placed placed : lines[s].placed) {
      placed.script = page.glyphs[placed.glyph].origin.y < big.baseline ? 1 : 2;
      big.placed.push_back(placed);
    }
    lines[s].placed.clear();
  }
}

// Whether `p` is a second copy of a glyph drawn twice (fake bold, a shadow) among the first
// `kept` glyphs of `line`, left to right. The left copy of each stays, so the gaps between
// the glyphs kept are those of one copy.
bool second_copy(const PageRaw& page, const Line& line, size_t kept, const Placed& p) {
  const Glyph& g = page.glyphs[p.glyph];
  const size_t nearest = kept > kMaxTwinLookback ? kept - kMaxTwinLookback : 0;
  for (size_t k = kept; k-- > nearest;) {
    const Glyph& other = page.glyphs[line.placed[k].glyph];
    if (!(g.origin.x - other.origin.x <= kMaxTwinOffset)) break;
    if (drawn_twice(other, g)) return true;
  }
  return false;
}

// Sorts a line's glyphs left to right and drops the space glyphs, remembering them and the
// word gaps as space_before on the glyph that follows; of text drawn twice it keeps one copy.
// Returns whether the glyphs moved or some left.
bool drop_spaces(const PageRaw& page, Line& line, std::string& scratch) {
  const bool moved = stable_sort_by(line.placed, [&](const Placed& a, const Placed& b) {
    return total_less(page.glyphs[a.glyph].origin.x, page.glyphs[b.glyph].origin.x);
  });
  size_t kept = 0;
  bool space = false;
  for (const Placed& p : line.placed) {
    const Glyph& glyph = page.glyphs[p.glyph];
    if (is_space(glyph)) {
      if (kept > 0) space = true;
      continue;
    }
    if (second_copy(page, line, kept, p)) continue;
    Placed q = p;
    q.space_before = space || (kept > 0 && word_gap(page, line.placed[kept - 1], p, scratch));
    space = false;
    line.placed[kept++] = q;
  }
  const bool dropped = kept < line.placed.size();
  line.placed.resize(kept);
  return moved || dropped;
}

// A glyph of a marker before a word: a superscript, a glyph raised and smaller than the line, or
// a letter or digit whose ink stays clear above its own baseline (a font's own superscript form,
// set on the line at the text's size); no letter or digit of plain text sits so high.
bool is_marker(const PageRaw& page, const Line& line, const Placed& p) {
  if (p.script == 1) return true;
  const Glyph& g = page.glyphs[p.glyph];
  const float raised = line.baseline - kMarkerRise * line.size;
  if (g.size <= kScriptMaxSizeRatio * line.size && g.origin.y <= raised) return true;
  // Modifier letters (ˆ, ˜) are raised by design and stay out.
  constexpr uint32_t kPlainLetterOrDigit =
      U_GC_LU_MASK | U_GC_LL_MASK | U_GC_LT_MASK | U_GC_LO_MASK | U_GC_ND_MASK;
  return g.text.kind == GlyphTextKind::Char &&
         (U_GET_GC_MASK(static_cast<UChar32>(g.text.value)) & kPlainLetterOrDigit) != 0 &&
         g.bbox.y1 <= g.origin.y - kMarkerRise * g.size;
}

// The lines that hold glyphs on a finite baseline, top down (ties in their order).
std::vector<size_t> lines_by_baseline(const std::vector<Line>& lines) {
  std::vector<size_t> by_baseline;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].placed.empty() && std::isfinite(lines[i].baseline)) by_baseline.push_back(i);
  }
  std::stable_sort(by_baseline.begin(), by_baseline.end(),
                   [&](size_t a, size_t b) { return lines[a].baseline < lines[b].baseline; });
  return by_baseline;
}

// Moves every glyph of line `from` to line `to`, for each (from, to) pair, marking both touched.
void move_glyphs(std::vector<Line>& lines, std::span<const std::pair<size_t, size_t>> moves,
                 std::vector<uint8_t>& touched) {
  for (auto [from, to] : moves) {
    touched[from] = touched[to] = 1;
    for (Placed p : lines[from].placed) lines[to].placed.push_back(p);
    lines[from].placed.clear();
  }
}

// Puts back into their lines the glyphs that grouping left on lines of their own because they
// are set a little above or below the baseline inside a word at the word's size (the lowered E
// of TeX and LaTeX).
void rejoin_displaced(const PageRaw& page, std::vector<Line>& lines,
                      std::vector<uint8_t>& touched) {
  std::vector<size_t> by_baseline = lines_by_baseline(lines);
  std::vector<std::pair<size_t, size_t>> moves;
  for (size_t l : by_baseline) {
    const Line& small = lines[l];
    const float f = small.size;
    if (small.placed.size() > kMaxDisplacedGlyphs || !(f > 0)) continue;
    if (!std::all_of(small.placed.begin(), small.placed.end(), [&](const Placed& p) {
          const Glyph& g = page.glyphs[p.glyph];
          return g.text.kind == GlyphTextKind::Char && g.text.value <= 0x10FFFF &&
                 is_alphabetic(g.text.value);
        }))
      continue;
    const Glyph& first = page.glyphs[small.placed.front().glyph];
    const Glyph& last = page.glyphs[small.placed.back().glyph];
    const float reach = kMaxDisplacement * f;
    const float tight = kWordGapOfSpace * kDefaultSpaceShare * f;
    auto from = std::lower_bound(by_baseline.begin(), by_baseline.end(), small.baseline - reach,
                                 [&](size_t i, float v) { return lines[i].baseline < v; });
    size_t best = kNone;
    float best_distance = 0;
    size_t looked = 0;
    for (auto it = from; it != by_baseline.end() && lines[*it].baseline <= small.baseline + reach &&
                         looked < kMaxDisplacedCandidates;
         ++it) {
      const Line& big = lines[*it];
      if (*it == l || big.placed.size() <= small.placed.size()) continue;
      if (!(std::fabs(big.size - f) < kSameSize)) continue;
      if (!(big.bbox.x0 < first.origin.x && big.bbox.x1 > last.origin.x)) continue;
      ++looked;
      // Inside a word: a glyph of the line reaches it from the left and one follows right after.
      const Glyph* left = nullptr;
      const Glyph* right = nullptr;
      for (const Placed& p : big.placed) {
        const Glyph& g = page.glyphs[p.glyph];
        if (g.origin.x < first.origin.x && (left == nullptr || g.origin.x > left->origin.x)) {
          left = &g;
        }
        if (g.origin.x > last.origin.x && (right == nullptr || g.origin.x < right->origin.x)) {
          right = &g;
        }
      }
      if (left == nullptr || right == nullptr) continue;
      // Letters of the word's own font, not a symbol that hangs from another baseline.
      if (first.font != left->font && last.font != right->font) continue;
      if (!(left->pen_end.x >= first.origin.x - tight && right->origin.x <= last.pen_end.x + tight))
        continue;
      float distance = std::fabs(big.baseline - small.baseline);
      if (best == kNone || distance < best_distance) {
        best = *it;
        best_distance = distance;
      }
    }
    if (best != kNone) moves.emplace_back(l, best);
  }
  move_glyphs(lines, moves, touched);
}

// Puts the glyphs that hang from their origin (radical signs) into the line whose baseline
// their ink crosses and which goes on to their right: grouping by origin set them on a
// line of their own above their radicand.
void rejoin_hanging(const PageRaw& page, std::vector<Line>& lines, std::vector<uint8_t>& touched) {
  auto hangs = [&](const Placed& p) {
    const Glyph& g = page.glyphs[p.glyph];
    float f = g.size;
    return f > 0 && g.bbox.y0 >= g.origin.y - kHangSlack * f &&
           g.bbox.y1 - g.origin.y >= kMinHang * f;
  };
  std::vector<size_t> by_baseline = lines_by_baseline(lines);
  std::vector<std::pair<size_t, size_t>> moves;
  for (size_t l : by_baseline) {
    const Line& sign = lines[l];
    if (sign.placed.size() > kMaxDisplacedGlyphs || !finite_rect(sign.bbox)) continue;
    if (!std::all_of(sign.placed.begin(), sign.placed.end(), hangs)) continue;
    // The ink's lower part: a baseline in its upper part is the line the sign hangs from.
    float top = sign.bbox.y0 + kMinHang * sign.size;
    auto from = std::upper_bound(by_baseline.begin(), by_baseline.end(), top,
                                 [&](float v, size_t i) { return v < lines[i].baseline; });
    size_t best = kNone;
    float best_reach = 0;
    size_t looked = 0;
    for (auto it = from; it != by_baseline.end() && lines[*it].baseline <= sign.bbox.y1 &&
                         looked < kMaxDisplacedCandidates;
         ++it) {
      const Line& line = lines[*it];
      if (*it == l || line.placed.empty()) continue;
      ++looked;
      // Its radicand follows on the right; the sign may open the line.
      if (!(line.bbox.x1 > sign.bbox.x1)) continue;
      float reach = std::fmax(0.0f, line.bbox.x0 - sign.bbox.x1);
      if (!(reach <= sign.size)) continue;
      if (best == kNone || reach < best_reach) {
        best = *it;
        best_reach = reach;
      }
    }
    if (best != kNone) moves.emplace_back(l, best);
  }
  move_glyphs(lines, moves, touched);
}

// The line that a large initial capital starting `line` belongs to, if it has one.
size_t drop_capital_partner(const PageRaw& page, const std::vector<Line>& lines, size_t index,
                            const std::vector<size_t>& by_baseline) {
  const Line& line = lines[index];
  float f = line.size;
  if (!(f > 0) || line.placed.size() < 2) return kNone;
  const Glyph& cap = page.glyphs[line.placed.front().glyph];
  if (!is_capital(cap)) return kNone;
  if (!(cap.size >= kDropCapMinRatio * f && cap.size <= kDropCapMaxRatio * f)) return kNone;
  float rest_left = std::numeric_limits<float>::infinity();
  for (size_t i = 1; i < line.placed.size(); ++i) {
    const Glyph& g = page.glyphs[line.placed[i].glyph];
    if (!(g.size <= kDropCapMinRatio * f)) return kNone;
    rest_left = std::fmin(rest_left, g.bbox.x0);
  }
  float right = cap.bbox.x1;
  float margin = right - kDropCapOverhang * f;
  if (!(rest_left >= margin)) return kNone;

  // by_baseline is stably sorted, so the first fit has the smallest baseline and, among
  // equal baselines, comes first in the list.
  auto first =
      std::lower_bound(by_baseline.begin(), by_baseline.end(), cap.bbox.y0,
                       [&](size_t i, float v) { return total_less(lines[i].baseline, v); });
  for (auto it = first; it != by_baseline.end(); ++it) {
    const Line& c = lines[*it];
    if (total_less(line.baseline, c.baseline)) break;
    if (*it == index || c.placed.empty()) continue;
    if (!(std::fabs(c.size - f) <= kDropCapSizeMatch)) continue;
    if (!(c.baseline > cap.bbox.y0 && c.baseline < line.baseline)) continue;
    if (!(c.bbox.x0 >= margin && c.bbox.x0 <= right + kDropCapReach * f)) continue;
    return *it;
  }
  return kNone;
}

// Puts a drop capital, grouped with the last line it spans, in front of the first one.
void reunite_drop_capitals(const PageRaw& page, std::vector<Line>& lines, Scratch& scratch) {
  std::vector<size_t> by_baseline(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) by_baseline[i] = i;
  std::stable_sort(by_baseline.begin(), by_baseline.end(), [&](size_t a, size_t b) {
    return total_less(lines[a].baseline, lines[b].baseline);
  });
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (size_t c = drop_capital_partner(page, lines, i, by_baseline); c != kNone) {
      pairs.emplace_back(i, c);
    }
  }
  for (auto [l, c] : pairs) {
    Line& from = lines[l];
    Line& to = lines[c];
    if (from.placed.size() <= 1) continue;
    Placed cap{from.placed.front().glyph, 0, false};
    from.placed.erase(from.placed.begin());
    to.placed.insert(to.placed.begin(), cap);
    recompute_with(page, from, scratch);
    segment_words_with(page, from, scratch);
    recompute_with(page, to, scratch);
    segment_words_with(page, to, scratch);
  }
}

bool line_before(const Line& a, const Line& b) {
  if (total_order_key(a.baseline) != total_order_key(b.baseline)) {
    return total_less(a.baseline, b.baseline);
  }
  return total_less(a.bbox.x0, b.bbox.x0);
}

bool ascii_punctuation(unsigned char c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
         (c >= 123 && c <= 126);
}

// A word of at least three letters once surrounding punctuation is trimmed.
bool is_real_word(std::string_view text) {
  while (!text.empty() && ascii_punctuation(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && ascii_punctuation(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  size_t letters = 0;
  for (size_t pos = 0; pos < text.size(); ++letters) {
    if (!is_alphabetic(next_scalar(text, pos))) return false;
  }
  return letters >= kMinRealWordLength;
}

float centre_x(const Rect& r) {
  return (r.x0 + r.x1) / 2;
}

}  // namespace

void separate_markers(const PageRaw& page, Line& line) {
  const size_t n = line.placed.size();
  if (!(line.size > 0)) return;
  for (size_t i = 0; i < n;) {
    if (!(i == 0 || line.placed[i].space_before) || !is_marker(page, line, line.placed[i])) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < n && !line.placed[end].space_before && is_marker(page, line, line.placed[end])) {
      ++end;
    }
    if (end < n && end - i <= kMaxMarkerGlyphs && !line.placed[end].space_before) {
      line.placed[end].space_before = true;
    }
    i = end;
  }
}

void SizeHistogram::clear() {
  buckets_.clear();
  index_.clear();
  last_ = kNone;
}

size_t SizeHistogram::find(float size) const {
  if (index_.empty()) {
    for (size_t i = 0; i < buckets_.size(); ++i) {
      if (std::fabs(buckets_[i].size - size) < kSameSize) return i;
    }
    return kNone;
  }
  // Bucket sizes are pairwise at least kSameSize apart, so only a couple lie in the window.
  size_t best = kNone;
  for (auto it = index_.lower_bound(size - 2 * kSameSize);
       it != index_.end() && it->first <= size + 2 * kSameSize; ++it) {
    if (std::fabs(it->first - size) < kSameSize) best = std::min(best, it->second);
  }
  return best;
}

void SizeHistogram::add_new(float size, float weight) {
  if (!std::isfinite(size) || !std::isfinite(weight)) return;
  const auto bits = std::bit_cast<uint32_t>(size);
  size_t i = find(size);
  if (i == kNone) {
    add_bucket(size, weight);
    i = buckets_.size() - 1;
  } else {
    buckets_[i].weight += weight;
  }
  last_ = i;
  last_bits_ = bits;
}

[[gnu::noinline]] void SizeHistogram::add_bucket(float size, float weight) {
  buckets_.push_back({size, weight});
  if (!index_.empty()) {
    index_.emplace(size, buckets_.size() - 1);
  } else if (buckets_.size() > kLinearBuckets) {
    for (size_t i = 0; i < buckets_.size(); ++i) index_.emplace(buckets_[i].size, i);
  }
}

std::optional<float> SizeHistogram::mode() const {
  if (buckets_.empty()) return std::nullopt;
  size_t best = 0;
  for (size_t i = 1; i < buckets_.size(); ++i) {
    if (!total_less(buckets_[i].weight, buckets_[best].weight)) best = i;
  }
  return buckets_[best].size;
}

std::string Line::text() const {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += words[i].text;
  }
  return out;
}

std::vector<Line> build_lines(const PageRaw& page) {
  std::vector<Line> lines = group_by_baseline(page);
  Scratch scratch;
  for (Line& line : lines) recompute_with(page, line, scratch);
  // Only the lines that gave or took glyphs change: the others are measured already.
  std::vector<uint8_t> touched(lines.size(), 0);
  rejoin_displaced(page, lines, touched);
  rejoin_hanging(page, lines, touched);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (touched[i]) recompute_with(page, lines[i], scratch);
  }
  // From here on `touched` marks the lines whose glyphs changed since they were measured.
  std::ranges::fill(touched, 0);
  attach_scripts(page, lines, touched);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (drop_spaces(page, lines[i], scratch.glyph_text)) touched[i] = 1;
  }
  // Lines that gave all their glyphs away as scripts go, and so does a line of nothing but
  // spaces: it has no text and no meaningful box.
  size_t kept = 0;
  bool small_capitals = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    Line& line = lines[i];
    if (line.placed.empty()) continue;
    if (touched[i]) recompute_with(page, line, scratch);
    separate_markers(page, line);
    if (segment_words_with(page, line, scratch)) small_capitals = true;
    if (kept != i) lines[kept] = std::move(line);
    ++kept;
  }
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(kept), lines.end());
  // Without a line showing small capitals after full ones, none continues one.
  if (small_capitals) lower_continuations(page, lines);
  reunite_drop_capitals(page, lines, scratch);
  std::stable_sort(lines.begin(), lines.end(), line_before);
  return lines;
}

void lower_small_capital_continuations(const PageRaw& page, std::vector<Line>& lines) {
  lower_continuations(page, lines);
}

// Splits a piece cut off at a gutter that is nothing but glyphs attached as scripts to the other
// column's line, when they sit on two baselines or more: each baseline becomes a line of its
// own, its glyphs back on it. Returns false (and leaves `piece` as it is) otherwise.
bool split_script_piece(const PageRaw& page, Line& piece, std::vector<Line>& out,
                        Scratch& scratch) {
  if (!std::ranges::all_of(piece.placed, [](const Placed& p) { return p.script != 0; }))
    return false;
  std::vector<Placed> by_y = piece.placed;
  std::ranges::stable_sort(by_y, [&](const Placed& a, const Placed& b) {
    return total_less(page.glyphs[a.glyph].origin.y, page.glyphs[b.glyph].origin.y);
  });
  std::vector<size_t> starts{0};
  for (size_t i = 1; i < by_y.size(); ++i) {
    const Glyph& a = page.glyphs[by_y[i - 1].glyph];
    const Glyph& b = page.glyphs[by_y[i].glyph];
    if (b.origin.y - a.origin.y > kPieceBaselineGap * std::fmax(a.size, b.size))
      starts.push_back(i);
  }
  if (starts.size() < 2) return false;
  starts.push_back(by_y.size());
  for (size_t k = 0; k + 1 < starts.size(); ++k) {
    Line line;
    line.placed.assign(by_y.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                       by_y.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]));
    stable_sort_by(line.placed, [&](const Placed& a, const Placed& b) {
      return total_less(page.glyphs[a.glyph].origin.x, page.glyphs[b.glyph].origin.x);
    });
    // The word gaps were measured between neighbours of the merged line: measure them again.
    for (size_t i = 0; i < line.placed.size(); ++i) {
      line.placed[i].script = 0;
      line.placed[i].space_before =
          i > 0 && word_gap(page, line.placed[i - 1], line.placed[i], scratch.glyph_text);
    }
    recompute_with(page, line, scratch);
    separate_markers(page, line);
    segment_words_with(page, line, scratch);
    out.push_back(std::move(line));
  }
  return true;
}

std::vector<Line> split_at_gutters(const PageRaw& page, std::vector<Line> lines,
                                   const std::vector<Gutter>& gutters) {
  if (gutters.empty()) return lines;
  Scratch scratch;
  std::vector<Line> out;
  out.reserve(lines.size());
  std::vector<size_t> cuts;
  std::vector<uint32_t> from;
  for (Line& line : lines) {
    if (line.placed.empty()) continue;
    // Counted only at the first gap that could be the gutter: most lines have none.
    std::optional<bool> prose;
    auto is_prose = [&] {
      if (!prose) {
        size_t real_words = std::count_if(line.words.begin(), line.words.end(),
                                          [](const Word& w) { return is_real_word(w.text); });
        prose = real_words > kMinRealWords;
      }
      return *prose;
    };
    float wide_gap = kWideGutterGap * line.size;
    cuts.clear();
    for (size_t i = 1; i < line.placed.size(); ++i) {
      const Rect& a = page.glyphs[line.placed[i - 1].glyph].bbox;
      const Rect& b = page.glyphs[line.placed[i].glyph].bbox;
      float ca = centre_x(a), cb = centre_x(b);
      bool cut = std::any_of(gutters.begin(), gutters.end(),
                             [&](const Gutter& g) { return ca < g.first && cb > g.second; });
      // In prose, a gap as wide as the gutter itself over its middle is the gutter, even when
      // a bracket or bullet opening the other column reaches into the strip.
      if (!cut) {
        cut = std::any_of(gutters.begin(), gutters.end(),
                          [&](const Gutter& g) {
                            float middle = (g.first + g.second) / 2;
                            return b.x0 - a.x1 >= std::min(wide_gap, g.second - g.first) &&
                                   middle >= a.x1 && middle <= b.x0;
                          }) &&
              is_prose();
      }
      if (cut) cuts.push_back(i);
    }
    if (cuts.empty()) {
      out.push_back(std::move(line));
      continue;
    }
    cuts.push_back(line.placed.size());
    from.resize(line.placed.size());
    for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint32_t>(i);
    size_t start = 0;
    for (size_t end : cuts) {
      Line piece;
      piece.placed.assign(line.placed.begin() + static_cast<std::ptrdiff_t>(start),
                          line.placed.begin() + static_cast<std::ptrdiff_t>(end));
      // The space before a piece's first glyph separated it from the other column, not
      // from a word of its own line.
      piece.placed.front().space_before = false;
      if (split_script_piece(page, piece, out, scratch)) {
        start = end;
        continue;
      }
      recompute_with(page, piece, scratch);
      // A mark that sat level with the other column's text is raised above its own.
      separate_markers(page, piece);
      // Only the words the cut runs through change.
      const RemainingOf earlier{line.words, line.size, line.baseline,
                                std::span<const uint32_t>(from).subspan(start, end - start)};
      segment_words_with(page, piece, scratch, &earlier);
      out.push_back(std::move(piece));
      start = end;
    }
  }
  std::stable_sort(out.begin(), out.end(), line_before);
  return out;
}

namespace {

// The working lists of the calls on one line at a time (line numbers leaving, stray scripts
// joining): made once per thread rather than for every line.
Scratch& thread_scratch() {
  thread_local Scratch scratch;
  return scratch;
}

}  // namespace

void recompute(const PageRaw& page, Line& line) {
  recompute_with(page, line, thread_scratch());
}

void segment_words(const PageRaw& page, Line& line) {
  segment_words_with(page, line, thread_scratch());
}

void segment_remaining_words(const PageRaw& page, Line& line, const RemainingOf& earlier) {
  segment_words_with(page, line, thread_scratch(), &earlier);
}

}  // namespace scrivane
