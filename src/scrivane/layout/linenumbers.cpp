#include "scrivane/layout/linenumbers.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

namespace scrivane::layout {

namespace {

// Digits of one number are set tight; a wider step starts another number.
constexpr float kDigitGap = 0.35f;
// A glyph this close (in token sizes) beside a number makes it part of the text ("2023,",
// "[12]", "x1"); line numbers stand at least this far from the lines they count.
constexpr float kIsolationGap = 0.8f;
// Glyphs overlapping a token's height by this share of its size stand on its baseline.
constexpr float kSameBaseline = 0.3f;
// Line numbers are set at the text's size or smaller.
constexpr float kMaxSizeRatio = 1.05f;
// Numbers whose edges lie this close (points) to their neighbour's stand at one x...
constexpr float kAlignStep = 0.75f;
// ...as long as the whole column stays within this width.
constexpr float kAlignSpread = 2.0f;
// Fewer numbers than this could be anything: a list, a few tick labels, headings.
constexpr size_t kMinNumbers = 5;
// Where other pages show a column (on at least this many pages), this many numbers counting
// up (this share of neighbours) are enough.
constexpr size_t kMinKnownNumbers = 3;
constexpr size_t kMinKnownPages = 2;
constexpr float kKnownUpShare = 0.8f;
// Share of neighbouring numbers that must count up by the column's step, and of those that
// must be set at its usual spacing.
constexpr float kSequenceShare = 0.6f;
// Numbering every line, or every n-th line up to this n.
constexpr uint32_t kMaxStep = 10;
// One step covers at most this many body sizes down the page (a double-spaced line is about
// two): numbered references or headings are further apart.
constexpr float kMaxSpacing = 3.0f;
// A spacing within this share of the usual one is regular.
constexpr float kSpacingTolerance = 0.25f;
// The column spans at least this share of the height of the page's text: a table's row
// numbers or an algorithm's line numbers fill only part of it.
constexpr float kMinSpanShare = 0.3f;
// Lines of other text crossing the column's strip, as a share of its numbers (a full-width
// float may cross the gap between two columns).
constexpr float kMaxCrossingShare = 0.2f;
// A line above the numbers that runs this many body sizes past both sides of their strip is a
// full-width title or abstract over numbered columns.
constexpr float kFullWidthReach = 3.0f;
// Text starting or ending within this many body sizes of the numbers is what they count...
constexpr float kNearText = 4.0f;
// ...and its lines lie this many body sizes apart (double spacing included): one step of the
// numbers covers one of its lines, where numbered references or list items cover several.
constexpr float kMinLeading = 0.5f;
constexpr float kMaxLeading = 4.0f;

bool is_digit(const PageRaw& page, const Placed& p) {
  const Glyph& g = page.glyphs[p.glyph];
  return g.text.kind == GlyphTextKind::Char && g.text.value >= '0' && g.text.value <= '9';
}

// The glyph stands on the token's baseline: it overlaps the token's box vertically.
bool beside(const Rect& glyph, const Rect& token, float size) {
  return min_of(glyph.y1, token.y1) - max_of(glyph.y0, token.y0) > kSameBaseline * size;
}

float body_size_of(const std::vector<Line>& lines) {
  SizeHistogram sizes;
  for (const Line& line : lines) sizes.add(line.size, static_cast<float>(line.placed.size()));
  std::optional<float> mode = sizes.mode();
  return mode && *mode > 0 ? *mode : 10.0f;
}

enum class Align : uint8_t { Left, Right };

float edge(const NumberToken& t, Align align) {
  return align == Align::Left ? t.bbox.x0 : t.bbox.x1;
}

// What a line holds beside a column's strip, leaving the column's own glyphs aside. Lines are
// not yet split at gutters, so one line may hold text on both sides of a strip between two
// columns without crossing it.
struct Beside {
  std::optional<Rect> box;                                     // of the line's other glyphs
  bool crosses = false;                                        // a glyph of it stands in the strip
  float left_end = -std::numeric_limits<float>::infinity();    // of its glyphs left of the strip
  float right_start = std::numeric_limits<float>::infinity();  // of its glyphs right of it
};

std::vector<Beside> survey(const PageRaw& page, const std::vector<Line>& lines,
                           const std::vector<NumberToken>& tokens,
                           const std::vector<size_t>& column, const Rect& strip) {
  // The column's own glyphs as (line, place), in order: met one after another below.
  std::vector<std::pair<size_t, size_t>> own;
  for (size_t t : column) {
    const NumberToken& token = tokens[t];
    for (size_t d = 0; d < token.digits; ++d) own.emplace_back(token.line, token.placed[d]);
  }
  std::ranges::sort(own);
  auto next_own = own.begin();
  std::vector<Beside> out(lines.size());
  for (size_t l = 0; l < lines.size(); ++l) {
    Beside& b = out[l];
    Rect other;
    bool any = false;
    const std::vector<Placed>& placed = lines[l].placed;
    while (next_own != own.end() && next_own->first < l) ++next_own;
    for (size_t k = 0; k < placed.size(); ++k) {
      while (next_own != own.end() && next_own->first == l && next_own->second < k) ++next_own;
      if (next_own != own.end() && next_own->first == l && next_own->second == k) continue;
      const Rect& box = page.glyphs[placed[k].glyph].bbox;
      other = any ? unite(other, box) : box;
      any = true;
      if (box.x1 <= strip.x0) {
        b.left_end = max_of(b.left_end, box.x1);
      } else if (box.x0 >= strip.x1) {
        b.right_start = min_of(b.right_start, box.x0);
      } else {
        b.crosses = true;
      }
    }
    if (any) b.box = other;
  }
  return out;
}

// Lines of other text through the column's strip: beside or below the numbers, or above them
// unless they run well past the strip on both sides (a full-width title or abstract over two
// numbered columns). Body text never crosses a margin.
float crossings(const std::vector<Beside>& lines, const Rect& strip, float body_size) {
  const float wide = kFullWidthReach * body_size;
  size_t count = 0;
  for (const Beside& line : lines) {
    if (!line.box || !line.crosses) continue;
    const Rect& box = *line.box;
    float middle = (box.y0 + box.y1) / 2;
    if (middle < strip.y0 && box.x0 <= strip.x0 - wide && box.x1 >= strip.x1 + wide) continue;
    ++count;
  }
  return static_cast<float>(count);
}

// The usual baseline distance of the text set right beside the column, on the side that has
// more of it; none with too few lines to tell.
std::optional<float> leading_beside(const std::vector<Beside>& lines, const Rect& strip,
                                    float body_size) {
  const float near = kNearText * body_size;
  std::vector<float> left, right;
  for (const Beside& line : lines) {
    if (!line.box) continue;
    float middle = (line.box->y0 + line.box->y1) / 2;
    if (middle < strip.y0 || middle > strip.y1) continue;
    if (line.right_start - strip.x1 <= near) right.push_back(line.box->y1);
    if (strip.x0 - line.left_end <= near) left.push_back(line.box->y1);
  }
  std::vector<float>& side = right.size() >= left.size() ? right : left;
  std::sort(side.begin(), side.end(), total_less);
  std::vector<float> gaps;
  for (size_t k = 1; k < side.size(); ++k) {
    float gap = side[k] - side[k - 1];
    if (gap > kMinLeading * body_size && gap < kMaxLeading * body_size) gaps.push_back(gap);
  }
  if (gaps.size() < kMinNumbers - 1) return std::nullopt;
  std::sort(gaps.begin(), gaps.end(), total_less);
  return gaps[gaps.size() / 2];
}

// The strip a column of numbers (sorted by baseline) covers: from the first number's top to the
// last one's bottom, as wide as the widest.
Rect strip_of(const std::vector<NumberToken>& tokens, const std::vector<size_t>& column) {
  Rect strip{std::numeric_limits<float>::infinity(), tokens[column.front()].bbox.y0,
             -std::numeric_limits<float>::infinity(), tokens[column.back()].bbox.y1};
  for (size_t t : column) {
    strip.x0 = std::fmin(strip.x0, tokens[t].bbox.x0);
    strip.x1 = std::fmax(strip.x1, tokens[t].bbox.x1);
  }
  return strip;
}

// Whether `column` counts lines (indices into `tokens`, at least kMinNumbers) down the page.
bool counts_lines(const PageRaw& page, const std::vector<Line>& lines,
                  const std::vector<NumberToken>& tokens, std::vector<size_t> column,
                  float body_size, float text_height) {
  std::stable_sort(column.begin(), column.end(), [&](size_t a, size_t b) {
    return total_less(tokens[a].baseline, tokens[b].baseline);
  });
  const size_t pairs = column.size() - 1;
  std::map<uint32_t, size_t> steps;
  for (size_t k = 0; k < pairs; ++k) {
    uint32_t a = tokens[column[k]].value, b = tokens[column[k + 1]].value;
    if (b > a) ++steps[b - a];
  }
  if (steps.empty()) return false;
  auto [step, count] = *std::max_element(steps.begin(), steps.end(), [](auto& x, auto& y) {
    return x.second < y.second;  // the smaller step on a tie
  });
  if (step > kMaxStep || static_cast<float>(count) < kSequenceShare * static_cast<float>(pairs))
    return false;

  std::vector<float> spacing;
  for (size_t k = 0; k < pairs; ++k) {
    const NumberToken& a = tokens[column[k]];
    const NumberToken& b = tokens[column[k + 1]];
    if (b.value > a.value && b.value - a.value == step)
      spacing.push_back((b.baseline - a.baseline) / static_cast<float>(step));
  }
  std::vector<float> sorted = spacing;
  std::sort(sorted.begin(), sorted.end(), total_less);
  float usual = sorted[sorted.size() / 2];
  if (!(usual > 0) || usual > kMaxSpacing * body_size) return false;
  size_t regular = std::count_if(spacing.begin(), spacing.end(), [&](float s) {
    return std::fabs(s - usual) <= kSpacingTolerance * usual;
  });
  if (static_cast<float>(regular) < kSequenceShare * static_cast<float>(spacing.size()))
    return false;

  const NumberToken& first = tokens[column.front()];
  const NumberToken& last = tokens[column.back()];
  if (last.baseline - first.baseline < kMinSpanShare * text_height) return false;

  const Rect strip = strip_of(tokens, column);
  std::vector<Beside> rest = survey(page, lines, tokens, column, strip);
  if (crossings(rest, strip, body_size) > kMaxCrossingShare * static_cast<float>(column.size()))
    return false;
  std::optional<float> leading = leading_beside(rest, strip, body_size);
  return leading && std::fabs(usual - *leading) <= kSpacingTolerance * *leading;
}

// Whether `column` counts up down the page with no other text in its strip: enough where
// other pages show a line-number column at its x.
bool counts_up(const PageRaw& page, const std::vector<Line>& lines,
               const std::vector<NumberToken>& tokens, std::vector<size_t> column,
               float body_size) {
  std::stable_sort(column.begin(), column.end(), [&](size_t a, size_t b) {
    return total_less(tokens[a].baseline, tokens[b].baseline);
  });
  size_t up = 0;
  for (size_t k = 0; k + 1 < column.size(); ++k)
    up += tokens[column[k + 1]].value > tokens[column[k]].value;
  if (static_cast<float>(up) < kKnownUpShare * static_cast<float>(column.size() - 1)) return false;
  const Rect strip = strip_of(tokens, column);
  std::vector<Beside> rest = survey(page, lines, tokens, column, strip);
  return crossings(rest, strip, body_size) <= kMaxCrossingShare * static_cast<float>(column.size());
}

}  // namespace

NumberSearch search_numbers(const PageRaw& page, const std::vector<Line>& lines) {
  NumberSearch search;
  search.lines = lines.size();
  search.tokens = number_tokens(page, lines);
  if (search.tokens.size() >= kMinNumbers) {
    line_number_column(page, lines, search.tokens, {}, &search.columns, &search.judged);
  }
  // Too few for any column: stripping stops at the count.
  if (search.tokens.size() < kMinKnownNumbers) search.tokens = {};
  return search;
}

std::vector<NumberColumn> number_columns(const PageRaw& page, const std::vector<Line>& lines) {
  return search_numbers(page, lines).columns;
}

std::vector<NumberColumn> document_number_columns(
    std::span<const std::vector<NumberColumn>> pages) {
  std::vector<NumberColumn> out;
  for (size_t i = 0; i < pages.size(); ++i) {
    for (const NumberColumn& c : pages[i]) {
      auto same = [&](const NumberColumn& o) {
        return o.right == c.right && std::fabs(o.x - c.x) <= kAlignSpread;
      };
      if (std::ranges::any_of(out, same)) continue;
      size_t shown = 0;
      for (const auto& other : pages) shown += std::ranges::any_of(other, same);
      if (shown >= kMinKnownPages) out.push_back(c);
    }
  }
  return out;
}

std::vector<NumberToken> number_tokens(const PageRaw& page, const std::vector<Line>& lines) {
  std::vector<NumberToken> out;
  std::vector<uint8_t> used;
  for (size_t l = 0; l < lines.size(); ++l) {
    const std::vector<Placed>& placed = lines[l].placed;
    const size_t n = placed.size();
    used.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
      if (used[i] || !is_digit(page, placed[i])) continue;
      const Glyph& head = page.glyphs[placed[i].glyph];
      NumberToken token{l, {}, 0, head.bbox, head.origin.y, head.size, 0};
      token.placed[token.digits++] = i;
      used[i] = 1;
      bool too_long = false;
      // The following digits on the same baseline, in x order, skipping glyphs of others.
      for (size_t j = i + 1; j < n; ++j) {
        const Glyph& g = page.glyphs[placed[j].glyph];
        if (!beside(g.bbox, token.bbox, token.size)) continue;
        if (!is_digit(page, placed[j]) || !(g.bbox.x0 - token.bbox.x1 < kDigitGap * token.size))
          break;
        if (token.digits == kMaxLineNumberDigits) {
          too_long = true;
          break;
        }
        token.placed[token.digits++] = j;
        used[j] = 1;
        token.bbox = unite(token.bbox, g.bbox);
        token.size = std::fmax(token.size, g.size);
      }
      if (too_long || !(token.size > 0)) continue;
      // Alone on its baseline: nothing else near it on either side. A number in running text
      // has a neighbour next to it in the line: the glyphs are looked at from the token outwards.
      float reach = kIsolationGap * token.size;
      auto crowds = [&](size_t k) {
        const Rect& box = page.glyphs[placed[k].glyph].bbox;
        bool near = box.x1 > token.bbox.x0 - reach && box.x0 < token.bbox.x1 + reach;
        return near && beside(box, token.bbox, token.size);
      };
      // The token's own glyphs lie in [first, last].
      const size_t first = i, last = token.placed[token.digits - 1];
      bool alone = true;
      for (size_t k = first + 1; k < last && alone; ++k) {
        alone = std::find(token.placed.begin(), token.placed.begin() + token.digits, k) !=
                    token.placed.begin() + token.digits ||
                !crowds(k);
      }
      for (size_t d = 1; alone && (d <= first || last + d < n); ++d) {
        alone = !(d <= first && crowds(first - d)) && !(last + d < n && crowds(last + d));
      }
      if (!alone) continue;
      for (size_t d = 0; d < token.digits; ++d)
        token.value =
            token.value * 10 + (page.glyphs[placed[token.placed[d]].glyph].text.value - '0');
      out.push_back(token);
    }
  }
  return out;
}

std::vector<size_t> line_number_column(const PageRaw& page, const std::vector<Line>& lines,
                                       const std::vector<NumberToken>& tokens,
                                       std::span<const NumberColumn> known,
                                       std::vector<NumberColumn>* found,
                                       std::vector<int8_t>* judged) {
  const float body_size = body_size_of(lines);
  float top = std::numeric_limits<float>::infinity();
  float bottom = -std::numeric_limits<float>::infinity();
  for (const Line& line : lines) {
    top = std::fmin(top, line.bbox.y0);
    bottom = std::fmax(bottom, line.bbox.y1);
  }
  const float text_height = bottom > top ? bottom - top : 0.0f;

  std::vector<size_t> candidates;
  for (size_t t = 0; t < tokens.size(); ++t) {
    if (tokens[t].size <= kMaxSizeRatio * body_size) candidates.push_back(t);
  }
  std::vector<bool> chosen(tokens.size(), false);
  // Groups are formed alike on every call over the same tokens: the g-th is the same group.
  const bool recording = judged != nullptr && judged->empty();
  size_t g = 0;
  for (Align align : {Align::Left, Align::Right}) {
    std::stable_sort(candidates.begin(), candidates.end(), [&](size_t a, size_t b) {
      return total_less(edge(tokens[a], align), edge(tokens[b], align));
    });
    for (size_t i = 0; i < candidates.size();) {
      size_t j = i + 1;
      float first = edge(tokens[candidates[i]], align);
      while (j < candidates.size()) {
        float here = edge(tokens[candidates[j]], align);
        if (here - edge(tokens[candidates[j - 1]], align) > kAlignStep ||
            here - first > kAlignSpread)
          break;
        ++j;
      }
      bool at_known = std::ranges::any_of(known, [&](const NumberColumn& c) {
        return c.right == (align == Align::Right) && std::fabs(c.x - first) <= kAlignSpread;
      });
      int8_t verdict = -1;
      if (j - i >= (at_known ? kMinKnownNumbers : kMinNumbers)) {
        std::vector<size_t> column(candidates.begin() + static_cast<std::ptrdiff_t>(i),
                                   candidates.begin() + static_cast<std::ptrdiff_t>(j));
        if (!recording && judged != nullptr && g < judged->size() && (*judged)[g] >= 0) {
          verdict = (*judged)[g];
        } else {
          verdict = counts_lines(page, lines, tokens, column, body_size, text_height) ? 1 : 0;
        }
        if (verdict == 1) {
          for (size_t t : column) chosen[t] = true;
          if (found) found->push_back({align == Align::Right, first});
        } else if (at_known && counts_up(page, lines, tokens, column, body_size)) {
          for (size_t t : column) chosen[t] = true;
        }
      }
      if (recording) judged->push_back(verdict);
      ++g;
      i = j;
    }
  }
  std::vector<size_t> out;
  for (size_t t = 0; t < tokens.size(); ++t) {
    if (chosen[t]) out.push_back(t);
  }
  return out;
}

size_t strip_line_numbers(const PageRaw& page, std::vector<Line>& lines,
                          std::span<const NumberColumn> known, const NumberSearch* first) {
  if (first != nullptr && first->lines != lines.size()) first = nullptr;
  std::vector<NumberToken> own;
  if (first == nullptr) own = number_tokens(page, lines);
  const std::vector<NumberToken>& tokens = first != nullptr ? first->tokens : own;
  if (tokens.size() < kMinKnownNumbers) return 0;
  std::vector<int8_t> judged = first != nullptr ? first->judged : std::vector<int8_t>{};
  std::vector<size_t> column =
      line_number_column(page, lines, tokens, known, nullptr, first != nullptr ? &judged : nullptr);
  if (column.empty()) return 0;

  std::vector<std::vector<uint8_t>> drop(lines.size());
  for (size_t t : column) {
    const NumberToken& token = tokens[t];
    std::vector<uint8_t>& marks = drop[token.line];
    marks.resize(lines[token.line].placed.size(), 0);
    for (size_t d = 0; d < token.digits; ++d) marks[token.placed[d]] = 1;
  }
  std::vector<uint32_t> from;
  std::vector<Word> words;
  for (size_t l = 0; l < lines.size(); ++l) {
    if (drop[l].empty()) continue;
    Line& line = lines[l];
    std::vector<Placed>& placed = line.placed;
    from.clear();
    size_t kept = 0;
    bool gap = false;
    for (size_t k = 0; k < placed.size(); ++k) {
      if (drop[l][k]) {
        gap = kept > 0;
        continue;
      }
      // Where a number stood between two glyphs, a word ends.
      if (gap) placed[k].space_before = true;
      gap = false;
      from.push_back(static_cast<uint32_t>(k));
      placed[kept++] = placed[k];
    }
    placed.resize(kept);
    if (placed.empty()) continue;
    // The first glyph left starts the line, whatever stood before it.
    placed.front().space_before = false;
    const float size = line.size, baseline = line.baseline;
    words.swap(line.words);
    recompute(page, line);
    // The words beside the number stay as they were.
    segment_remaining_words(page, line, {words, size, baseline, from});
  }
  std::erase_if(lines, [](const Line& line) { return line.placed.empty(); });
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    if (total_order_key(a.baseline) != total_order_key(b.baseline))
      return total_less(a.baseline, b.baseline);
    return total_less(a.bbox.x0, b.bbox.x0);
  });
  return column.size();
}

}  // namespace scrivane::layout
