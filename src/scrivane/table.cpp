#include "scrivane/table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "scrivane/figure.h"

namespace scrivane::table {

namespace {

// Rules further apart than this (in points) never belong to one table.
constexpr float kStackGap = 320.0f;
// The shorter of two stacked rules lies mostly under the longer one...
constexpr float kOverlapRatio = 0.6f;
// ...and is not much shorter: a footnote rule or an underline is not a table rule.
constexpr float kWidthRatio = 0.25f;
// A table has a rule at least this many body sizes wide.
constexpr float kMinWidestRule = 12.0f;
// A point of the table's width belongs to a column when more than this share of the lines
// has a word on it.
constexpr float kOccupancy = 0.34f;
// Column gaps narrower than this many body sizes (and than kMinGapPoints) are word spaces.
constexpr float kGapFactor = 0.55f;
constexpr float kMinGapPoints = 2.0f;
// A rule under part of a table's header (spanning a few of its columns) may be narrower than
// kWidthRatio allows when it lies within the table's width this close (in body sizes) below
// its last rule.
constexpr float kPartialRuleGap = 2.0f;
// Two rules this close (points) over the same extent are one double rule, drawn as two
// strokes: a table opening or closing with one has no row between its strokes.
constexpr float kDoubleRuleGap = 3.0f;
// A band between two rules is prose when most of its lines, and at least this many, are lines
// of running text at least kProseWidth of the table wide: one or two such lines may be a
// spanning header or a wrapped cell.
constexpr size_t kMinProseLines = 3;
constexpr float kProseWidth = 0.5f;
// Table lines whose baselines lie this close (in body sizes) are one row.
constexpr float kSameRow = 0.2f;
// Rule pieces whose tops and bottoms lie this close (points) are at the same height.
constexpr float kSameHeight = 1.0f;
// Pieces of one rule at the same height this close together (points) are one rule: some
// producers draw a rule as one segment per cell.
constexpr float kTouching = 1.0f;
// The column histogram has one counter per point of the table's width. Rules are clipped to
// the page, but a page may be huge: wider tables are not split into columns.
constexpr float kMaxTableWidth = 20000.0f;

// One rule of a stack: the pieces drawn at one height, and the box around them. Pieces apart
// from each other are partial rules such as the ones under a header spanning several columns.
struct RuleRow {
  Rect box;
  std::vector<Rect> pieces;
  // Joined only as a rule under part of the header; a table does not end with one.
  bool partial = false;
};

using Stack = std::vector<RuleRow>;

Rect extent(const Stack& stack) {
  Rect box = stack.front().box;
  for (const RuleRow& row : stack) {
    box.x0 = std::fmin(box.x0, row.box.x0);
    box.x1 = std::fmax(box.x1, row.box.x1);
  }
  box.y1 = stack.back().box.y1;
  return box;
}

float width(const Rect& r) {
  return r.x1 - r.x0;
}

bool same_height(const Rect& a, const Rect& b) {
  return std::fabs(a.y0 - b.y0) <= kSameHeight && std::fabs(a.y1 - b.y1) <= kSameHeight;
}

// A horizontal rule painted as a stretched stencil pixel.
bool painted_horizontal_rule(const ImageItem& image) {
  float w = image.bbox.width(), h = image.bbox.height();
  return painted_rule(image) && h <= 3 && w >= 3 * h;
}

bool inside(const Rect& r, const Rect& region) {
  return region.x0 <= r.x0 && region.y0 <= r.y0 && r.x1 <= region.x1 && r.y1 <= region.y1;
}

// The page's horizontal rules outside figures, in page order.
std::vector<Rect> horizontal_rules(const PageRaw& page, std::span<const Rect> regions) {
  std::vector<Rect> rules;
  for (const PathItem& path : page.paths) {
    if (path.kind == PathKind::HorizontalRule) rules.push_back(path.bbox);
  }
  for (const ImageItem& image : page.images) {
    if (painted_horizontal_rule(image)) rules.push_back(image.bbox);
  }
  std::erase_if(rules, [&](const Rect& r) {
    return std::any_of(regions.begin(), regions.end(),
                       [&](const Rect& region) { return inside(r, region); });
  });
  return rules;
}

// The page's horizontal rules outside figures, top first; pieces of one rule are joined.
std::vector<RuleRow> rules_of(const PageRaw& page, std::span<const Rect> regions) {
  std::vector<Rect> rules = horizontal_rules(page, regions);
  std::stable_sort(rules.begin(), rules.end(), [](const Rect& a, const Rect& b) {
    if (total_order_key(a.y0) != total_order_key(b.y0)) return total_less(a.y0, b.y0);
    return total_less(a.x0, b.x0);
  });
  if (rules.size() > kMaxRules) rules.resize(kMaxRules);
  std::vector<RuleRow> rows;
  for (const Rect& r : rules) {
    if (!rows.empty()) {
      RuleRow& last = rows.back();
      const Rect& piece = last.pieces.back();
      if (same_height(piece, r) && r.x0 - piece.x1 <= kTouching) {
        last.pieces.back() = unite(piece, r);
        last.box = unite(last.box, r);
        continue;
      }
    }
    rows.push_back({r, {r}});
  }
  return rows;
}

// A figure or a table caption lies between rule `l` and the lower rule `r`.
bool separated(const Rect& l, const Rect& r, std::span<const Rect> regions,
               std::span<const CaptionLine> captions) {
  for (const Rect& region : regions) {
    if (l.y1 <= region.y0 && region.y1 <= r.y0) return true;
  }
  float left = std::fmin(l.x0, r.x0), right = std::fmax(l.x1, r.x1);
  for (const CaptionLine& c : captions) {
    if (l.y1 < c.baseline && c.baseline < r.y0 && left <= c.centre && c.centre <= right)
      return true;
  }
  return false;
}

// How well rule `r` continues a stack ending in `l`: the overlap ratio, or -1 when it cannot.
float fit(const Rect& l, const Rect& r, std::span<const Rect> regions,
          std::span<const CaptionLine> captions) {
  if (!(r.y0 - l.y1 <= kStackGap)) return -1;
  float w = std::fmin(width(l), width(r)), big = std::fmax(width(l), width(r));
  float overlap = std::fmin(l.x1, r.x1) - std::fmax(l.x0, r.x0);
  float ratio = overlap / std::fmax(w, 1.0f);
  if (!(ratio >= kOverlapRatio) || !(w / std::fmax(big, 1.0f) >= kWidthRatio)) return -1;
  if (separated(l, r, regions, captions)) return -1;
  return ratio;
}

// Rule `r` is the second stroke of a double rule whose first stroke is `l`.
bool double_rule(const Rect& l, const Rect& r) {
  return r.y0 >= l.y1 && r.y0 - l.y1 <= kDoubleRuleGap && std::fabs(r.x0 - l.x0) <= kTouching &&
         std::fabs(r.x1 - l.x1) <= kTouching;
}

std::vector<Stack> stack_rules(std::vector<RuleRow> rows, std::span<const Rect> regions,
                               std::span<const CaptionLine> captions, float body_size) {
  std::vector<Stack> stacks;
  // The box around each stack's rules, kept as rules join so that a page of many rules
  // stays linear in the number of stacks.
  std::vector<Rect> boxes;
  auto add = [&](size_t s, RuleRow row) {
    Rect& box = boxes[s];
    box = {std::fmin(box.x0, row.box.x0), box.y0, std::fmax(box.x1, row.box.x1), row.box.y1};
    stacks[s].push_back(std::move(row));
  };
  for (RuleRow& row : rows) {
    // A piece beside the last rule of a stack, within the stack's width, is part of that rule
    // (the partial rules under a header that spans columns come as several pieces).
    std::optional<size_t> beside;
    for (size_t s = stacks.size(); s-- > 0 && !beside;) {
      if (same_height(stacks[s].back().box, row.box) && row.box.x0 >= boxes[s].x0 - body_size &&
          row.box.x1 <= boxes[s].x1 + body_size)
        beside = s;
    }
    if (beside) {
      RuleRow& last = stacks[*beside].back();
      last.box = unite(last.box, row.box);
      last.pieces.insert(last.pieces.end(), row.pieces.begin(), row.pieces.end());
      boxes[*beside] = unite(boxes[*beside], row.box);
      continue;
    }
    std::optional<size_t> best;
    float best_ratio = -1;
    for (size_t s = 0; s < stacks.size(); ++s) {
      float ratio = fit(stacks[s].back().box, row.box, regions, captions);
      if (ratio >= 0 && ratio >= best_ratio) {
        best = s;
        best_ratio = ratio;
      }
    }
    for (size_t s = stacks.size(); s-- > 0 && !best;) {
      const Rect& box = boxes[s];
      if (row.box.x0 >= box.x0 - kTouching && row.box.x1 <= box.x1 + kTouching &&
          row.box.y0 > box.y1 && row.box.y0 - box.y1 <= kPartialRuleGap * body_size &&
          !separated(stacks[s].back().box, row.box, regions, captions)) {
        best = s;
        row.partial = true;
      }
    }
    if (best && double_rule(stacks[*best].back().box, row.box)) {
      RuleRow& last = stacks[*best].back();
      last.box = unite(last.box, row.box);
      last.pieces.insert(last.pieces.end(), row.pieces.begin(), row.pieces.end());
      boxes[*best] = unite(boxes[*best], row.box);
    } else if (best) {
      add(*best, std::move(row));
    } else {
      boxes.push_back(row.box);
      stacks.push_back({std::move(row)});
    }
  }
  for (Stack& s : stacks) {
    while (s.size() > 1 && s.back().partial) s.pop_back();
  }
  return stacks;
}

bool kept(const Stack& stack, float body_size) {
  if (stack.size() < 2) return false;
  return std::any_of(stack.begin(), stack.end(), [&](const RuleRow& row) {
    return width(row.box) >= kMinWidestRule * body_size;
  });
}

// The rule that closes the header: the first rule after the top one that spans the table, so
// that partial rules under spanning header cells stay inside the header.
size_t header_rule(const Stack& stack, const Rect& box, float body_size) {
  for (size_t k = 1; k + 1 < stack.size(); ++k) {
    const Rect& r = stack[k].box;
    if (r.x0 <= box.x0 + body_size && r.x1 >= box.x1 - body_size) return k;
  }
  return 1;
}

float min_column_gap(float body_size) {
  return std::fmax(kGapFactor * body_size, kMinGapPoints);
}

// The column holding x, else the nearest one (by its nearer edge; the first on ties).
size_t nearest_column(std::span<const Column> cols, float x) {
  size_t best = 0;
  float best_distance = std::numeric_limits<float>::infinity();
  for (size_t j = 0; j < cols.size(); ++j) {
    if (cols[j].x0 <= x && x <= cols[j].x1) return j;
    float d = std::fmin(std::fabs(x - cols[j].x0), std::fabs(x - cols[j].x1));
    if (d < best_distance) {
      best = j;
      best_distance = d;
    }
  }
  return best;
}

bool trailing_trim(std::string_view& word, std::string_view chars) {
  while (!word.empty() && chars.find(word.back()) != std::string_view::npos) word.remove_suffix(1);
  return !word.empty();
}

bool equals_ascii_lower(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// A header cell printed over a partial rule spans the columns under that rule: its text goes
// into each of them.
void spread_spanning_cells(std::vector<std::vector<std::string>>& cells,
                           std::span<const float> baselines, size_t header_rows, const Stack& stack,
                           size_t header_rule_index, std::span<const Column> cols) {
  for (size_t k = 1; k < header_rule_index; ++k) {
    float above = stack[k - 1].box.y1, below = stack[k].box.y0;
    for (const Rect& piece : stack[k].pieces) {
      std::vector<size_t> spanned;
      for (size_t j = 0; j < cols.size(); ++j) {
        float middle = (cols[j].x0 + cols[j].x1) / 2;
        if (piece.x0 <= middle && middle <= piece.x1) spanned.push_back(j);
      }
      if (spanned.size() < 2) continue;
      for (size_t i = 0; i < header_rows; ++i) {
        float baseline = baselines[i];
        if (!(above < baseline && baseline < below)) continue;
        std::string text;
        for (size_t j : spanned) {
          if (cells[i][j].empty()) continue;
          if (!text.empty()) text += ' ';
          text += cells[i][j];
        }
        for (size_t j : spanned) cells[i][j] = text;
      }
    }
  }
}

}  // namespace

namespace {

// A line of running text: no gap between its words as wide as a column gap, and at least half
// as wide as the table.
bool prose_line(const Line& line, const Rect& box, float body_size) {
  if (!(line.bbox.x1 - line.bbox.x0 >= kProseWidth * width(box))) return false;
  const float min_gap = min_column_gap(body_size);
  for (size_t k = 1; k < line.words.size(); ++k) {
    if (line.words[k].bbox.x0 - line.words[k - 1].bbox.x1 >= min_gap) return false;
  }
  return true;
}

enum class Band { Empty, Rows, Prose };

// What lies between two rules of a stack: nothing, table rows, or prose. A footnote rule at the
// foot of a column, or the rules around an abstract, may stack with a table's rules; the text
// between them is running text.
Band band_between(std::span<const Line> lines, const Rect& above, const Rect& below,
                  const Rect& box, float body_size) {
  size_t band = 0, prose = 0;
  for (const Line& line : lines) {
    float middle = (line.bbox.x0 + line.bbox.x1) / 2;
    if (!(above.y1 < line.baseline && line.baseline < below.y0 && box.x0 - body_size <= middle &&
          middle <= box.x1 + body_size))
      continue;
    ++band;
    if (prose_line(line, box, body_size)) ++prose;
  }
  if (band == 0) return Band::Empty;
  return prose >= kMinProseLines && 2 * prose > band ? Band::Prose : Band::Rows;
}

// Drops the end rules of a stack that prose keeps apart from the rest, and with them the rule
// closing the prose on its other side (the band after it is then empty). Two rules are always
// kept: the stack is then a table or nothing.
void trim_prose_ends(Stack& stack, std::span<const Line> lines, float body_size) {
  for (bool trimmed = false; stack.size() > 2; trimmed = true) {
    Band band = band_between(lines, stack[stack.size() - 2].box, stack.back().box, extent(stack),
                             body_size);
    if (!(band == Band::Prose || (trimmed && band == Band::Empty))) break;
    stack.pop_back();
  }
  for (bool trimmed = false; stack.size() > 2; trimmed = true) {
    Band band = band_between(lines, stack[0].box, stack[1].box, extent(stack), body_size);
    if (!(band == Band::Prose || (trimmed && band == Band::Empty))) break;
    stack.erase(stack.begin());
  }
}

}  // namespace

std::vector<CaptionLine> caption_lines(std::span<const Line> lines) {
  std::vector<CaptionLine> out;
  for (const Line& line : lines) {
    if (line.words.size() < 2) continue;
    std::string_view first = line.words[0].text, second = line.words[1].text;
    if (!trailing_trim(first, ".:")) continue;
    if (!equals_ascii_lower(first, "table") && !equals_ascii_lower(first, "tab")) continue;
    if (!trailing_trim(second, ").:")) continue;
    bool digits =
        std::all_of(second.begin(), second.end(), [](char c) { return c >= '0' && c <= '9'; });
    bool roman = std::all_of(second.begin(), second.end(), [](char c) {
      return std::string_view("IVXL").find(c) != std::string_view::npos;
    });
    if (digits || roman) out.push_back({line.baseline, (line.bbox.x0 + line.bbox.x1) / 2});
  }
  return out;
}

std::vector<Column> columns(std::span<const Line> lines, std::span<const size_t> rows, float left,
                            float right, float body_size) {
  std::vector<Column> out;
  if (!(right > left) || !(right - left <= kMaxTableWidth) || rows.empty()) return out;
  const auto n = static_cast<size_t>(std::ceil(right - left));
  const auto last = static_cast<float>(n);
  std::vector<size_t> count(n + 1, 0);
  // The last line that marked each point: a line counts once however many words cover it.
  std::vector<size_t> marked(n + 1, std::numeric_limits<size_t>::max());
  for (size_t r = 0; r < rows.size(); ++r) {
    for (const Word& word : lines[rows[r]].words) {
      float from = std::fmin(std::floor(std::fmax(word.bbox.x0 - left, 0.0f)), last);
      float to = std::fmin(std::ceil(std::fmax(word.bbox.x1 - left, 0.0f)), last + 1);
      for (auto p = static_cast<size_t>(from); p < static_cast<size_t>(to); ++p) {
        if (marked[p] == r) continue;
        marked[p] = r;
        ++count[p];
      }
    }
  }
  const auto threshold = static_cast<size_t>(std::floor(kOccupancy * rows.size()));
  const float min_gap = min_column_gap(body_size);
  std::optional<size_t> start;
  size_t gap_start = 0, gap = 0;
  for (size_t p = 0; p <= n; ++p) {
    if (count[p] <= threshold) {
      if (start && gap++ == 0) gap_start = p;
      continue;
    }
    if (!start) {
      start = p;
    } else if (gap > 0 && static_cast<float>(gap) >= min_gap) {
      out.push_back({left + static_cast<float>(*start), left + static_cast<float>(gap_start)});
      start = p;
    }
    gap = 0;
  }
  if (start) {
    size_t end = gap > 0 ? gap_start : n + 1;
    out.push_back({left + static_cast<float>(*start), left + static_cast<float>(end)});
  }
  return out;
}

Built build(std::span<const Line> lines, std::vector<size_t>& rows, std::span<const Column> cols,
            float body_size) {
  std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
    return total_less(lines[a].baseline, lines[b].baseline);
  });
  Built out;
  if (cols.empty()) return out;
  const float same_row = kSameRow * body_size;
  const float min_gap = min_column_gap(body_size);
  std::vector<const Word*> words;
  for (size_t first = 0; first < rows.size();) {
    // A row cut at a column gutter comes as several lines on one baseline.
    const float baseline = lines[rows[first]].baseline;
    size_t last = first + 1;
    while (last < rows.size() && lines[rows[last]].baseline - baseline <= same_row) ++last;
    words.clear();
    for (size_t k = first; k < last; ++k) {
      for (const Word& word : lines[rows[k]].words) words.push_back(&word);
    }
    std::stable_sort(words.begin(), words.end(), [](const Word* a, const Word* b) {
      return total_less(a->bbox.x0, b->bbox.x0);
    });
    std::vector<std::string>& row = out.cells.emplace_back(cols.size());
    out.baselines.push_back(baseline);
    // Words closer than a column gap are one phrase and go to one cell together, so a long
    // label reaching over the next column's edge stays whole.
    for (size_t w = 0; w < words.size();) {
      size_t end = w + 1;
      float x1 = words[w]->bbox.x1;
      while (end < words.size() && words[end]->bbox.x0 - x1 < min_gap) {
        x1 = std::fmax(x1, words[end]->bbox.x1);
        ++end;
      }
      std::string& cell = row[nearest_column(cols, (words[w]->bbox.x0 + x1) / 2)];
      for (; w < end; ++w) {
        if (!cell.empty()) cell += ' ';
        cell += words[w]->text;
      }
    }
    first = last;
  }
  return out;
}

size_t rule_count(const PageRaw& page, std::span<const Rect> regions) {
  return horizontal_rules(page, regions).size();
}

std::vector<Table> detect(const PageRaw& page, std::span<const Line> lines,
                          std::span<const Rect> regions, float body_size) {
  std::vector<Table> tables;
  std::vector<RuleRow> rules = rules_of(page, regions);
  if (rules.size() < 2) return tables;
  std::vector<CaptionLine> captions = caption_lines(lines);
  std::vector<Stack> stacks = stack_rules(std::move(rules), regions, captions, body_size);

  std::vector<bool> used(lines.size(), false);
  for (Stack& stack : stacks) {
    trim_prose_ends(stack, lines, body_size);
    if (!kept(stack, body_size)) continue;
    Rect box = extent(stack);
    std::vector<size_t> rows;
    for (size_t i = 0; i < lines.size(); ++i) {
      const Line& line = lines[i];
      float middle = (line.bbox.x0 + line.bbox.x1) / 2;
      if (!used[i] && box.y0 < line.baseline && line.baseline < box.y1 &&
          box.x0 - body_size <= middle && middle <= box.x1 + body_size)
        rows.push_back(i);
    }
    if (rows.empty()) continue;
    std::vector<Column> cols = columns(lines, rows, box.x0, box.x1, body_size);
    if (cols.size() < 2) continue;
    Built built = build(lines, rows, cols, body_size);
    std::vector<std::vector<std::string>>& cells = built.cells;
    bool tabular = std::any_of(cells.begin(), cells.end(), [](const auto& row) {
      return std::count_if(row.begin(), row.end(), [](const auto& c) { return !c.empty(); }) >= 2;
    });
    if (!tabular) continue;
    for (size_t i : rows) used[i] = true;

    size_t header_rows = 0;
    if (stack.size() >= 3) {
      size_t rule = header_rule(stack, box, body_size);
      float bottom = stack[rule].box.y1;
      while (header_rows < cells.size() && built.baselines[header_rows] < bottom) ++header_rows;
      spread_spanning_cells(cells, built.baselines, header_rows, stack, rule, cols);
    }
    tables.push_back({std::move(cells), std::move(rows), box, header_rows});
  }
  return tables;
}

}  // namespace scrivane::table
