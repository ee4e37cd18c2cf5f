#include "scrivane/math/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "scrivane/math/latex.h"
#include "scrivane/text/unicode.h"

namespace scrivane::math {

namespace {

constexpr float kPenalty = 0.75f;
// In units of the display's dominant size c:
constexpr float kScriptSize = 0.92f;    // smaller items are scripts or limits
constexpr float kAxis = 0.25f;          // the maths axis above the baseline
constexpr float kTallDelimiter = 1.5f;  // a delimiter taller than this was sized to its contents
constexpr float kRowGap = 0.8f;         // row axes further apart than this are separate rows
constexpr float kRowWidth = 2.5f;       // a row of fewer than two items is at least this wide
constexpr float kStackReach = 1.6f;     // material this close above or below a bar is stacked on it
constexpr float kStackOverlap = 0.3f;   // glyph boxes may reach this far across the bar
constexpr float kNestedBar = 2.0f;      // a bar this close to a wider one is inside its fraction
constexpr float kOnAxis = 0.4f;         // a relation of a row lies this close to its axis
constexpr float kAlign = 0.3f;          // relations of rows this close in x share a column
constexpr float kCellGap = 0.8f;        // cells of a matrix or of cases stand this far apart
constexpr float kLimitReach = 1.0f;     // limits sit this close over or under their operator
constexpr float kLimitSide = 0.2f;      // and their middles at most this far beside it
constexpr float kScriptReach = 0.5f;    // scripts of a closing delimiter start this close to it
// Displays of more items are read by region() alone: a page of prose taken for one formula
// would make the searches below quadratic for nothing.
constexpr size_t kMaxItems = 1500;
// Delimiters nest at most this deep; past it the rest is read by region().
constexpr unsigned kMaxDepth = 16;
constexpr size_t kNone = std::numeric_limits<size_t>::max();

float centre_x(const Rect& r) {
  return (r.x0 + r.x1) / 2;
}
float middle_y(const Rect& r) {
  return (r.y0 + r.y1) / 2;
}

// Big operators and radical signs, sized to what they hold, and the binary operators that
// some fonts draw large for the big ones (\bigwedge set as a wedge).
bool is_operator_item(const Item& item) {
  switch (item.ch) {
    case U'\u221A':
    case U'\u2227':
    case U'\u2228':
    case U'\u2229':
    case U'\u222A':
    case U'\u2295':
    case U'\u2297':
    case U'\u2299':
    case U'\u2294':
      return true;
    default:
      return is_big_operator(item.ch);
  }
}

// Spacing accents and combining marks: set over a symbol, they belong to its row.
bool is_accent(char32_t ch) {
  return ch == U'^' || ch == U'~' || ch == U'`' || ch == U'\u00A8' || ch == U'\u00AF' ||
         ch == U'\u00B4' || (ch >= 0x02C6 && ch <= 0x02DD) || (ch >= 0x0300 && ch <= 0x036F) ||
         ch == U'\u20D7';
}

// The delimiter a tall item stands for, 0 for none.
char32_t tall_delimiter(char32_t ch) {
  switch (ch) {
    case U'\u27E8':
    case U'\u27E9':
    case U'\u2308':
    case U'\u2309':
    case U'\u230A':
    case U'\u230B':
      return ch;
    case U'\u2223':
      return U'|';
    case U'\u2225':
      return U'\u2016';
    default:
      break;
  }
  char32_t d = delimiter_of(ch);
  return d == U'\u222B' ? 0 : d;
}

// The closing partner of an opening delimiter; 0 for a closing one.
char32_t partner(char32_t open) {
  switch (open) {
    case U'(':
      return U')';
    case U'[':
      return U']';
    case U'{':
      return U'}';
    case U'|':
      return U'|';
    case U'\u2016':
      return U'\u2016';
    case U'\u27E8':
      return U'\u27E9';
    case U'\u2308':
      return U'\u2309';
    case U'\u230A':
      return U'\u230B';
    default:
      return 0;
  }
}

std::string_view delimiter_latex(char32_t d) {
  switch (d) {
    case U'{':
      return "\\{";
    case U'}':
      return "\\}";
    case U'\u2016':
      return "\\|";
    case U'\u27E8':
      return "\\langle";
    case U'\u27E9':
      return "\\rangle";
    case U'\u2308':
      return "\\lceil";
    case U'\u2309':
      return "\\rceil";
    case U'\u230A':
      return "\\lfloor";
    case U'\u230B':
      return "\\rfloor";
    case U'(':
      return "(";
    case U')':
      return ")";
    case U'[':
      return "[";
    case U']':
      return "]";
    case U'|':
      return "|";
    default:
      return ".";
  }
}

// The matrix environment that a pair of delimiters writes; empty when there is none.
std::string_view matrix_environment(char32_t open, char32_t close) {
  if (open == U'(' && close == U')') return "pmatrix";
  if (open == U'[' && close == U']') return "bmatrix";
  if (open == U'{' && close == U'}') return "Bmatrix";
  if (open == U'|' && close == U'|') return "vmatrix";
  if (open == U'\u2016' && close == U'\u2016') return "Vmatrix";
  return {};
}

bool tall(const Item& item, float c) {
  return tall_delimiter(item.ch) && item.box.height() > kTallDelimiter * c;
}

// Rules with material right above and right below them: the bars of fractions.
std::vector<Rect> fraction_bars(std::span<const Item> items, std::span<const Rect> rules, float c) {
  std::vector<Rect> bars;
  for (const Rect& rule : rules) {
    bool above = false, below = false;
    for (const Item& item : items) {
      float x = centre_x(item.box);
      if (x < rule.x0 || x > rule.x1) continue;
      if (middle_y(item.box) < middle_y(rule)) {
        above = above || rule.y0 - item.box.y1 <= kStackReach * c;
      } else {
        below = below || item.box.y0 - rule.y1 <= kStackReach * c;
      }
    }
    if (above && below) bars.push_back(rule);
  }
  return bars;
}

struct Rows {
  std::vector<float> axes;  // top to bottom
  std::vector<size_t> row;  // per item: its row, or kNone for a delimiter spanning rows
};

size_t nearest(const std::vector<float>& axes, float y) {
  size_t best = 0;
  for (size_t r = 1; r < axes.size(); ++r) {
    if (std::fabs(axes[r] - y) < std::fabs(axes[best] - y)) best = r;
  }
  return best;
}

// Rows of the items: the maths axes of their full-size symbols, a fraction's parts counted on
// the axis of its bar, further apart than a line gap. Scripts, limits and operators join the
// row nearest them; a tall delimiter that reaches over two rows' axes joins none.
Rows find_rows(std::span<const Item> items, std::span<const Rect> rules, float c) {
  Rows rows;
  const std::vector<Rect> bars = fraction_bars(items, rules, c);
  // A bar inside a wider fraction's numerator or denominator is on that fraction's axis.
  std::vector<size_t> order(bars.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return bars[a].width() > bars[b].width(); });
  std::vector<float> bar_key(bars.size());
  for (size_t a = 0; a < order.size(); ++a) {
    const Rect& r = bars[order[a]];
    bar_key[order[a]] = middle_y(r);
    float best = kNestedBar * c;
    for (size_t b = 0; b < a; ++b) {
      const Rect& q = bars[order[b]];
      float d = std::fabs(middle_y(r) - middle_y(q));
      if (centre_x(r) >= q.x0 && centre_x(r) <= q.x1 && d > 0 && d <= best) {
        best = d;
        bar_key[order[a]] = bar_key[order[b]];
      }
    }
  }
  std::vector<float> key(items.size(), std::numeric_limits<float>::quiet_NaN());
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    // Delimiters and operators are sized to their rows and, drawn from an extension font, often
    // boxed off their true place: they join the rows that the other symbols set.
    if (is_operator_item(item) || tall_delimiter(item.ch) || is_accent(item.ch)) continue;
    std::optional<size_t> on;
    float best = kStackReach * c;
    for (size_t b = 0; b < bars.size(); ++b) {
      const Rect& bar = bars[b];
      float x = centre_x(item.box);
      if (x < bar.x0 || x > bar.x1) continue;
      float d = middle_y(item.box) < middle_y(bar) ? bar.y0 - item.box.y1 : item.box.y0 - bar.y1;
      if (d >= -kStackOverlap * c && d <= best) {
        best = d;
        on = b;
      }
    }
    if (on) {
      key[i] = bar_key[*on];
    } else if (item.size > kScriptSize * c) {
      key[i] = item.baseline - kAxis * c;
    }
  }
  // Clusters of keys, each a candidate row.
  std::vector<size_t> keyed;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!std::isnan(key[i])) keyed.push_back(i);
  }
  if (keyed.empty()) return rows;
  std::stable_sort(keyed.begin(), keyed.end(),
                   [&](size_t a, size_t b) { return total_less(key[a], key[b]); });
  std::vector<std::vector<size_t>> clusters{{keyed.front()}};
  for (size_t k = 1; k < keyed.size(); ++k) {
    if (key[keyed[k]] - key[keyed[k - 1]] > kRowGap * c) clusters.emplace_back();
    clusters.back().push_back(keyed[k]);
  }
  // A cluster without a letter or digit (accents, a bar of dots) is no row.
  for (const std::vector<size_t>& cluster : clusters) {
    bool operand = std::any_of(cluster.begin(), cluster.end(), [&](size_t i) {
      return is_alphabetic(items[i].ch) || is_numeric(items[i].ch);
    });
    if (operand || clusters.size() == 1) rows.axes.push_back(key[cluster[cluster.size() / 2]]);
  }
  if (rows.axes.empty()) rows.axes.push_back(key[clusters.front().front()]);
  rows.row.assign(items.size(), kNone);
  for (size_t i = 0; i < items.size(); ++i) {
    if (!std::isnan(key[i])) rows.row[i] = nearest(rows.axes, key[i]);
  }
  // Operators and delimiters by their middles; a delimiter over two axes spans rows.
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    if (!std::isnan(key[i]) || !(is_operator_item(item) || tall_delimiter(item.ch))) continue;
    size_t covered = 0;
    for (float axis : rows.axes) covered += axis >= item.box.y0 && axis <= item.box.y1;
    if (tall(item, c) && covered >= 2) continue;
    rows.row[i] = nearest(rows.axes, middle_y(item.box));
  }
  // Limits go with their operator, other scripts with the row nearest them.
  for (size_t i = 0; i < items.size(); ++i) {
    if (!std::isnan(key[i]) || is_operator_item(items[i]) || tall_delimiter(items[i].ch)) continue;
    const Item& item = items[i];
    std::optional<size_t> op;
    for (size_t k = 0; k < items.size() && !op; ++k) {
      const Rect& b = items[k].box;
      if (!is_operator_item(items[k]) || rows.row[k] == kNone) continue;
      float x = centre_x(item.box);
      float d = middle_y(item.box) < middle_y(b) ? b.y0 - item.box.y1 : item.box.y0 - b.y1;
      if (x >= b.x0 - kLimitSide * c && x <= b.x1 + kLimitSide * c && d <= kLimitReach * c) op = k;
    }
    rows.row[i] = op ? rows.row[*op] : nearest(rows.axes, middle_y(item.box));
  }
  return rows;
}

Node layout_at(std::span<const Item> items, std::span<const Rect> rules, std::span<const Tag> tags,
               float base, float& confidence, unsigned depth);

// A part of the display (a row, a cell, the contents of delimiters), its symbols of the
// display's size `c` the base of its scripts.
std::string render_region(std::span<const Item> items, std::span<const Rect> rules, float c,
                          float& confidence, unsigned depth) {
  if (items.empty()) return {};
  return render(layout_at(items, rules, {}, c, confidence, depth + 1));
}

// The items of each row, left to right.
std::vector<std::vector<Item>> split_rows(std::span<const Item> items, const Rows& rows) {
  std::vector<std::vector<Item>> out(rows.axes.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (rows.row[i] != kNone) out[rows.row[i]].push_back(items[i]);
  }
  return out;
}

// The cells of a row of a matrix or of cases: runs of items set apart by wide gaps.
std::vector<std::vector<Item>> cells_of(const std::vector<Item>& row, float c) {
  std::vector<std::vector<Item>> cells;
  float reach = -std::numeric_limits<float>::infinity();
  for (const Item& item : row) {
    if (cells.empty() || item.box.x0 - reach > kCellGap * c) cells.emplace_back();
    cells.back().push_back(item);
    reach = std::fmax(reach, item.box.x1);
  }
  return cells;
}

float span_x0(const std::vector<Item>& items) {
  float x = std::numeric_limits<float>::infinity();
  for (const Item& item : items) x = std::fmin(x, item.box.x0);
  return x;
}
float span_x1(const std::vector<Item>& items) {
  float x = -std::numeric_limits<float>::infinity();
  for (const Item& item : items) x = std::fmax(x, item.box.x1);
  return x;
}

// The rows between a pair of tall delimiters (or after a lone brace) as a grid of cells:
// "a & b \\ c & d".
std::string grid(const std::vector<std::vector<Item>>& rows, std::span<const Rect> rules,
                 bool cases, float c, float& confidence, unsigned depth) {
  if (rows.empty()) return {};
  std::vector<std::vector<std::vector<Item>>> cells;
  size_t widest = 0;
  for (const std::vector<Item>& row : rows) {
    cells.push_back(cells_of(row, c));
    if (cells.back().size() > cells[widest].size()) widest = cells.size() - 1;
  }
  std::string out;
  bool ragged = false;
  for (size_t r = 0; r < cells.size(); ++r) {
    if (r > 0) out += " \\\\ ";
    std::vector<std::vector<Item>> columns;
    if (cases) {
      // The value, then the condition with whatever else the row holds.
      columns.push_back(cells[r].front());
      if (cells[r].size() > 1) {
        columns.emplace_back();
        for (size_t k = 1; k < cells[r].size(); ++k)
          columns.back().insert(columns.back().end(), cells[r][k].begin(), cells[r][k].end());
      }
    } else {
      // Each cell in the column of the widest row it overlaps most, or lies nearest to.
      const auto& reference = cells[widest];
      columns.resize(reference.size());
      ragged = ragged || cells[r].size() != reference.size();
      for (const std::vector<Item>& cell : cells[r]) {
        float x0 = span_x0(cell), x1 = span_x1(cell), middle = (x0 + x1) / 2;
        size_t best = 0;
        float best_score = -std::numeric_limits<float>::infinity();
        for (size_t k = 0; k < reference.size(); ++k) {
          float rx0 = span_x0(reference[k]), rx1 = span_x1(reference[k]);
          float overlap = std::fmin(x1, rx1) - std::fmax(x0, rx0);
          float score = overlap > 0 ? overlap : -std::fabs(middle - (rx0 + rx1) / 2);
          if (score > best_score) {
            best_score = score;
            best = k;
          }
        }
        columns[best].insert(columns[best].end(), cell.begin(), cell.end());
      }
    }
    for (size_t k = 0; k < columns.size(); ++k) {
      if (k > 0) out += " & ";
      std::sort(columns[k].begin(), columns[k].end(),
                [](const Item& a, const Item& b) { return total_less(a.box.x0, b.box.x0); });
      out += render_region(columns[k], rules, c, confidence, depth);
    }
  }
  if (ragged) confidence *= kPenalty;
  return out;
}

// Rows aligned at a relation they share: "a &= b \\ &= c", in aligned (or align* when rows
// carry numbers of their own), or gathered when they share none.
Node aligned(std::vector<std::vector<Item>> row_items, const std::vector<float>& axes,
             std::span<const Rect> rules, std::span<const Tag> tags, float c, float& confidence,
             unsigned depth) {
  // The column: the relation position that most rows have a relation at (the leftmost of
  // those), else the first relation of the first row that has one. Relations inside brackets
  // take no part: rows whose left sides end alike have those at one position too.
  std::vector<std::vector<bool>> top(row_items.size());
  for (size_t r = 0; r < row_items.size(); ++r) {
    int depth = 0;
    for (const Item& item : row_items[r]) {
      char32_t d = tall_delimiter(item.ch);
      if (d == U'(' || d == U'[' || d == U'{' || d == U'\u27E8') ++depth;
      if ((d == U')' || d == U']' || d == U'}' || d == U'\u27E9') && depth > 0) --depth;
      top[r].push_back(depth == 0);
    }
  }
  auto on_axis = [&](size_t r, size_t k) {
    const Item& item = row_items[r][k];
    return top[r][k] && is_relation(item.ch) && item.size > kScriptSize * c &&
           std::fabs(middle_y(item.box) - axes[r]) <= kOnAxis * c;
  };
  std::optional<float> column;
  size_t votes = 1;
  for (size_t r = 0; r < row_items.size(); ++r) {
    for (size_t k = 0; k < row_items[r].size(); ++k) {
      if (!on_axis(r, k)) continue;
      float x = row_items[r][k].box.x0;
      if (!column) column = x;
      size_t n = 0;
      for (size_t q = 0; q < row_items.size(); ++q) {
        bool any = false;
        for (size_t i = 0; i < row_items[q].size() && !any; ++i)
          any = on_axis(q, i) && std::fabs(row_items[q][i].box.x0 - x) <= kAlign * c;
        n += any;
      }
      if (n > votes || (n == votes && n > 1 && x < *column)) {
        votes = n;
        column = x;
      }
    }
  }
  std::vector<std::string> numbers(row_items.size());
  size_t numbered = 0;
  for (const Tag& tag : tags) {
    size_t r = nearest(axes, tag.y - kAxis * c);
    if (numbers[r].empty() && !tag.number.empty()) {
      numbers[r] = tag.number;
      ++numbered;
    }
  }
  std::string body;
  bool any_column = false;
  for (size_t r = 0; r < row_items.size(); ++r) {
    const std::vector<Item>& row = row_items[r];
    if (r > 0) body += " \\\\ ";
    if (row.empty()) continue;
    std::optional<size_t> at;
    if (column) {
      for (size_t k = 0; k < row.size() && !at; ++k) {
        if (on_axis(r, k) && std::fabs(row[k].box.x0 - *column) <= kAlign * c) at = k;
      }
    }
    if (at) {
      std::vector<Item> left(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(*at));
      std::vector<Item> right(row.begin() + static_cast<std::ptrdiff_t>(*at), row.end());
      body += render_region(left, rules, c, confidence, depth);
      body += " &";
      body += render_region(right, rules, c, confidence, depth);
      any_column = true;
    } else if (column && span_x0(row) >= *column - kAlign * c) {
      // A continuation starting right of the column: "&+ d".
      body += "& " + render_region(row, rules, c, confidence, depth);
      any_column = true;
    } else {
      body += render_region(row, rules, c, confidence, depth);
    }
    if (numbered >= 2 && !numbers[r].empty()) body += " \\tag{" + numbers[r] + "}";
  }
  std::string_view environment =
      numbered >= 2 ? (any_column ? "align*" : "gather*") : (any_column ? "aligned" : "gathered");
  std::string out = "\\begin{" + std::string(environment) + "} " + body + " \\end{" +
                    std::string(environment) + "}";
  return Node::text_node(std::move(out));
}

// Scripts set right after a closing delimiter: "^{2}", "_{x=0}".
std::string delimiter_scripts(std::span<const Item> after, const Item& close,
                              std::span<const Rect> rules, float c, size_t& used, float& confidence,
                              unsigned depth) {
  std::vector<Item> upper, lower;
  float reach = close.box.x1;
  used = 0;
  for (const Item& item : after) {
    if (!(item.size <= kScriptSize * c) || item.box.x0 - reach > kScriptReach * c) break;
    (middle_y(item.box) < middle_y(close.box) ? upper : lower).push_back(item);
    reach = std::fmax(reach, item.box.x1);
    ++used;
  }
  std::string out;
  auto add = [&](char mark, const std::vector<Item>& part) {
    if (part.empty()) return;
    std::string r = render_region(part, rules, c, confidence, depth);
    out += mark;
    if (scalar_count(r) == 1 && r != "\\") {
      out += r;
    } else {
      out += "{" + r + "}";
    }
  };
  add('_', lower);
  add('^', upper);
  return out;
}

Node layout_at(std::span<const Item> items, std::span<const Rect> rules, std::span<const Tag> tags,
               float base, float& confidence, unsigned depth) {
  if (items.empty()) return Node::row({});
  if (items.size() > kMaxItems || depth > kMaxDepth) return region(items, rules, confidence, base);
  // The size of the whole display where this part has symbols of it.
  auto size_of = [&](std::span<const Item> part) {
    bool has_base = base > 0 && std::any_of(part.begin(), part.end(), [&](const Item& item) {
                      return std::fabs(item.size - base) <= 0.3f;
                    });
    return has_base ? base : dominant_size(part);
  };
  float c = size_of(items);
  std::vector<Item> merged;
  if (merge_stacked(items, merged, c)) {
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Item& a, const Item& b) { return total_less(a.box.x0, b.box.x0); });
    items = merged;
    c = size_of(items);
  }
  const Rows rows = find_rows(items, rules, c);
  if (rows.axes.empty()) return region(items, rules, confidence, base);

  // The first opening delimiter sized to its contents, over every row, and its partner.
  std::optional<size_t> open, close;
  for (size_t i = 0; i < items.size() && !open; ++i) {
    const Item& item = items[i];
    char32_t d = tall_delimiter(item.ch);
    if (!tall(item, c) || !partner(d)) continue;
    bool over_all = std::all_of(rows.axes.begin(), rows.axes.end(), [&](float axis) {
      return axis >= item.box.y0 && axis <= item.box.y1;
    });
    if (!over_all) continue;
    // Its partner: the first tall closing delimiter of its height after it, nested pairs of
    // the same kind skipped.
    unsigned nesting = 0;
    std::optional<size_t> found;
    for (size_t k = i + 1; k < items.size() && !found; ++k) {
      const Item& other = items[k];
      if (!tall(other, c)) continue;
      float overlap = std::fmin(other.box.y1, item.box.y1) - std::fmax(other.box.y0, item.box.y0);
      if (!(overlap > 0.5f * std::fmin(other.box.height(), item.box.height()))) continue;
      char32_t e = tall_delimiter(other.ch);
      if (e == partner(d)) {
        if (nesting == 0) {
          found = k;
        } else {
          --nesting;
        }
      } else if (e == d) {
        ++nesting;
      }
    }
    // A lone tall bar is no opening; a lone brace opens cases.
    if (!found && d != U'{') continue;
    open = i;
    close = found;
  }
  if (!open && rows.axes.size() >= 2) {
    // Delimiters boxed smaller than they are drawn (an extension font's glyphs often are): a
    // pair that holds every item of two or more rows, the other rows wholly outside it.
    for (size_t i = 0; i < items.size() && !open; ++i) {
      char32_t d = tall_delimiter(items[i].ch);
      if (!partner(d)) continue;
      for (size_t k = i + 1; k < items.size() && !open; ++k) {
        if (tall_delimiter(items[k].ch) != partner(d)) continue;
        const float from = centre_x(items[i].box), to = centre_x(items[k].box);
        std::vector<int> inside(rows.axes.size(), 0), outside(rows.axes.size(), 0);
        for (size_t q = 0; q < items.size(); ++q) {
          if (q == i || q == k || rows.row[q] == kNone) continue;
          float x = centre_x(items[q].box);
          (x > from && x < to ? inside : outside)[rows.row[q]] = 1;
        }
        size_t held = 0;
        bool clean = true;
        for (size_t r = 0; r < rows.axes.size(); ++r) {
          held += inside[r] && !outside[r];
          clean = clean && !(inside[r] && outside[r]);
        }
        if (held >= 2 && clean) {
          open = i;
          close = k;
        }
      }
    }
  }
  if (open) {
    const Item& left = items[*open];
    const float start = centre_x(left.box);
    const float end = close ? centre_x(items[*close].box) : std::numeric_limits<float>::infinity();
    std::vector<Item> before, inner, after;
    for (size_t i = 0; i < items.size(); ++i) {
      if (i == *open || (close && i == *close)) continue;
      float x = centre_x(items[i].box);
      (x < start ? before : x > end ? after : inner).push_back(items[i]);
    }
    std::string middle;
    char32_t d = tall_delimiter(left.ch);
    char32_t e = close ? tall_delimiter(items[*close].ch) : 0;
    const Rows inner_rows = find_rows(inner, rules, c);
    if (inner_rows.axes.size() >= 2) {
      std::vector<std::vector<Item>> grid_rows = split_rows(inner, inner_rows);
      // An axis that ended up with no items (all nearer another) is no row.
      std::erase_if(grid_rows, [](const std::vector<Item>& row) { return row.empty(); });
      std::string_view environment = matrix_environment(d, e);
      bool cases = d == U'{' && !close;
      std::string cells = grid(grid_rows, rules, cases, c, confidence, depth);
      if (cases) {
        middle = "\\begin{cases} " + cells + " \\end{cases}";
      } else if (!environment.empty()) {
        middle = "\\begin{" + std::string(environment) + "} " + cells + " \\end{" +
                 std::string(environment) + "}";
      } else {
        middle = "\\left" + std::string(delimiter_latex(d)) + " \\begin{matrix} " + cells +
                 " \\end{matrix} \\right" + std::string(delimiter_latex(e));
      }
    } else {
      middle = "\\left" + std::string(delimiter_latex(d)) + " " +
               render_region(inner, rules, c, confidence, depth) + " \\right" +
               std::string(delimiter_latex(e));
    }
    size_t used = 0;
    if (close) middle += delimiter_scripts(after, items[*close], rules, c, used, confidence, depth);
    std::vector<Node> parts;
    if (!before.empty()) parts.push_back(layout_at(before, rules, {}, c, confidence, depth + 1));
    parts.push_back(Node::text_node(std::move(middle)));
    std::span<const Item> rest = std::span<const Item>(after).subspan(used);
    if (!rest.empty()) {
      parts.push_back(Node::text_node(" "));
      parts.push_back(layout_at(rest, rules, {}, c, confidence, depth + 1));
    }
    if (parts.size() == 1) return std::move(parts.front());
    return Node::row(std::move(parts));
  }
  if (rows.axes.size() >= 2) {
    std::vector<std::vector<Item>> row_items = split_rows(items, rows);
    // Spanning delimiters that the rows do not pair: left in the row nearest their middle.
    for (size_t i = 0; i < items.size(); ++i) {
      if (rows.row[i] != kNone) continue;
      auto& row = row_items[nearest(rows.axes, middle_y(items[i].box))];
      row.insert(std::upper_bound(
                     row.begin(), row.end(), items[i],
                     [](const Item& a, const Item& b) { return total_less(a.box.x0, b.box.x0); }),
                 items[i]);
      confidence *= kPenalty;
    }
    return aligned(std::move(row_items), rows.axes, rules, tags, c, confidence, depth);
  }
  return region(items, rules, confidence, base);
}

}  // namespace

bool is_relation(char32_t ch) {
  switch (ch) {
    case U'=':
    case U'<':
    case U'>':
    case U'\u2264':
    case U'\u2265':
    case U'\u2A7D':
    case U'\u2A7E':
    case U'\u2248':
    case U'\u2261':
    case U'\u223C':
    case U'\u2243':
    case U'\u2245':
    case U'\u221D':
    case U'\u2260':
    case U'\u225C':
    case U'\u2250':
    case U'\u226A':
    case U'\u226B':
    case U'\u2208':
    case U'\u2209':
    case U'\u2282':
    case U'\u2283':
    case U'\u2286':
    case U'\u2287':
    case U'\u2192':
    case U'\u21D2':
    case U'\u21D4':
    case U'\u27F9':
    case U'\u27FA':
    case U'\u2254':
      return true;
    default:
      return false;
  }
}

float balance_factor(std::string_view latex) {
  long round = 0, square = 0, brace = 0, sized = 0;
  for (size_t i = 0; i < latex.size(); ++i) {
    char ch = latex[i];
    if (ch == '\\' && i + 1 < latex.size()) {
      char next = latex[i + 1];
      if (next == '{' || next == '}') {
        brace += next == '{' ? 1 : -1;
        ++i;
        continue;
      }
      if (latex.substr(i + 1).starts_with("left")) ++sized;
      if (latex.substr(i + 1).starts_with("right")) --sized;
      if (next == '(' || next == ')' || next == '[' || next == ']' || next == '\\') {
        ++i;  // an escaped character or a row break
        continue;
      }
      continue;
    }
    if (ch == '(') ++round;
    if (ch == ')') --round;
    if (ch == '[') ++square;
    if (ch == ']') --square;
  }
  float factor = 1;
  for (long count : {round, square, brace, sized}) {
    if (count != 0) factor *= kPenalty;
  }
  return factor;
}

Node layout_rows(std::vector<std::vector<Item>> rows, std::span<const Rect> rules,
                 std::span<const Tag> tags, float& confidence) {
  std::vector<Item> all;
  for (const std::vector<Item>& row : rows) all.insert(all.end(), row.begin(), row.end());
  if (all.empty()) return Node::row({});
  std::stable_sort(all.begin(), all.end(),
                   [](const Item& a, const Item& b) { return total_less(a.box.x0, b.box.x0); });
  const float c = dominant_size(all);
  // Rows that are stacked parts of fewer rows (a numerator and limits found apart from their
  // line) are laid out together.
  if (rows.size() == 1 || find_rows(all, rules, c).axes.size() < rows.size())
    return layout_at(all, rules, tags, 0, confidence, 0);
  // A row that holds rows of its own (two lines grown into one) gives each of them.
  std::vector<std::vector<Item>> flat;
  for (std::vector<Item>& row : rows) {
    std::stable_sort(row.begin(), row.end(),
                     [](const Item& a, const Item& b) { return total_less(a.box.x0, b.box.x0); });
    const Rows inner = find_rows(row, rules, c);
    bool spanning = std::find(inner.row.begin(), inner.row.end(), kNone) != inner.row.end();
    if (inner.axes.size() < 2 || spanning) {
      flat.push_back(std::move(row));
      continue;
    }
    for (std::vector<Item>& part : split_rows(row, inner)) {
      if (!part.empty()) flat.push_back(std::move(part));
    }
  }
  rows = std::move(flat);
  // Each row's axis from its symbols of the display's size on their baselines.
  std::vector<float> axes;
  for (const std::vector<Item>& row : rows) {
    std::vector<float> keys;
    for (const Item& item : row) {
      if (item.size > kScriptSize * c && !is_operator_item(item) && !tall_delimiter(item.ch))
        keys.push_back(item.baseline - kAxis * c);
    }
    if (keys.empty()) {
      for (const Item& item : row) keys.push_back(middle_y(item.box));
    }
    if (keys.empty()) keys.push_back(axes.empty() ? 0 : axes.back());
    std::sort(keys.begin(), keys.end(), total_less);
    axes.push_back(keys[keys.size() / 2]);
  }
  // Operators, radicals and delimiters go by where they stand: detection may have grown a
  // row over a neighbour's tall sign.
  std::vector<std::vector<Item>> placed(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    for (const Item& item : rows[r]) {
      bool sized = is_operator_item(item) || tall_delimiter(item.ch);
      placed[sized ? nearest(axes, middle_y(item.box)) : r].push_back(item);
    }
  }
  for (std::vector<Item>& row : placed) {
    std::stable_sort(row.begin(), row.end(),
                     [](const Item& a, const Item& b) { return total_less(a.box.x0, b.box.x0); });
  }
  return aligned(std::move(placed), axes, rules, tags, c, confidence, 0);
}

Node layout(std::span<const Item> items, std::span<const Rect> rules, std::span<const Tag> tags,
            float& confidence) {
  return layout_at(items, rules, tags, 0, confidence, 0);
}

}  // namespace scrivane::math
