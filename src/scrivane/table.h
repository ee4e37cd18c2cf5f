// Ruled tables: horizontal rules stacked into candidate tables, the text lines between them cut
// into columns and cells. Lines are referred to by index into the page's line list; a Table
// owns its cell strings.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "scrivane/ir.h"
#include "scrivane/text/lines.h"

namespace scrivane::table {

struct Table {
  // One row per baseline, top to bottom; every row has one cell per column.
  std::vector<std::vector<std::string>> rows;
  // The page's lines the table consumed, ordered by baseline.
  std::vector<size_t> lines;
  // From the leftmost rule edge and the first rule's top to the rightmost edge and the last
  // rule's bottom.
  Rect bbox;
  size_t header_rows = 0;
};

// A table caption line ("Table 2:", "TAB. IV."): its baseline and the middle of its box.
struct CaptionLine {
  float baseline = 0;
  float centre = 0;
};

// A column of a table: [x0, x1] in page space.
struct Column {
  float x0 = 0;
  float x1 = 0;
};

std::vector<CaptionLine> caption_lines(std::span<const Line> lines);

// Stacking compares every rule with every stack. A page drawn with more horizontal rules than
// this is a drawing, not a page of tables: only its first rules, top down, are considered.
inline constexpr size_t kMaxRules = 4096;

// The horizontal rules of the page outside `regions` that `detect` looks at, before kMaxRules
// cuts them: the driver warns of a page past it.
size_t rule_count(const PageRaw& page, std::span<const Rect> regions);

// The tables of one page, top to bottom by first rule. `regions` are the page's figure areas
// (rules inside them are not table rules, and they keep rules apart); `body_size` is the
// document's body font size.
std::vector<Table> detect(const PageRaw& page, std::span<const Line> lines,
                          std::span<const Rect> regions, float body_size);

// The columns found from where the words of `rows` (indices into `lines`) sit between `left`
// and `right`; empty when right is not greater than left.
std::vector<Column> columns(std::span<const Line> lines, std::span<const size_t> rows, float left,
                            float right, float body_size);

// A table's rows: one cell per column each, with the baseline of each row.
struct Built {
  std::vector<std::vector<std::string>> cells;
  std::vector<float> baselines;
};

// Orders `rows` (indices into `lines`) by baseline and cuts them into rows of cells; lines on
// one baseline make one row.
Built build(std::span<const Line> lines, std::vector<size_t>& rows, std::span<const Column> columns,
            float body_size);

}  // namespace scrivane::table
