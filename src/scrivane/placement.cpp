#include "scrivane/placement.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "scrivane/parallel.h"
#include "scrivane/table.h"

namespace scrivane {

namespace {

struct PageLift {
  std::vector<LiftedTable> tables;
  std::vector<Line> lines;
  std::vector<size_t> positions;
};

struct Key {
  size_t page;
  size_t position;
  auto operator<=>(const Key&) const = default;
};

// Text blocks whose first line cannot be looked up sort after everything of their page.
constexpr size_t kUnknownPosition = std::numeric_limits<size_t>::max();

}  // namespace

LiftedTables lift_tables(std::span<const PageRaw> pages, std::vector<std::vector<Line>> lines,
                         std::span<const std::vector<Rect>> regions, float body_size) {
  // Line lists without a page (there are none in a conversion) keep all their lines.
  lines.resize(std::max(lines.size(), pages.size()));
  std::vector<PageLift> lifted = parallel_map_index(lines.size(), [&](size_t i) {
    std::vector<Line>& page_lines = lines[i];
    PageLift out;
    std::vector<table::Table> tables;
    if (i < pages.size()) {
      const PageRaw& page = pages[i];
      std::span<const Rect> page_regions;
      if (page.index < regions.size()) page_regions = regions[page.index];
      tables = table::detect(page, page_lines, page_regions, body_size);
    }
    std::vector<bool> used(page_lines.size(), false);
    for (table::Table& t : tables) {
      size_t position = page_lines.size();
      for (size_t k : t.lines) {
        used[k] = true;
        position = std::min(position, k);
      }
      out.tables.push_back({pages[i].index, position, t.bbox, {std::move(t.rows), t.header_rows}});
    }
    out.lines.reserve(page_lines.size());
    out.positions.reserve(page_lines.size());
    for (size_t k = 0; k < page_lines.size(); ++k) {
      if (used[k]) continue;
      out.lines.push_back(std::move(page_lines[k]));
      out.positions.push_back(k);
    }
    return out;
  });

  LiftedTables out;
  out.lines.reserve(lifted.size());
  out.positions.reserve(lifted.size());
  for (PageLift& page : lifted) {
    std::move(page.tables.begin(), page.tables.end(), std::back_inserter(out.tables));
    out.lines.push_back(std::move(page.lines));
    out.positions.push_back(std::move(page.positions));
  }
  return out;
}

void place_lifted(Document& doc, std::span<const size_t> first_lines,
                  std::span<const std::vector<size_t>> positions, std::vector<LiftedTable> tables,
                  std::vector<LiftedEquation> equations) {
  std::vector<std::pair<Key, Block>> lifted;
  lifted.reserve(tables.size() + equations.size());
  for (LiftedTable& t : tables) {
    Block b;
    b.kind = BlockKind::of(BlockType::Table);
    b.page = t.page;
    b.bbox = t.bbox;
    b.table = std::move(t.table);
    lifted.emplace_back(Key{t.page, t.position}, std::move(b));
  }
  for (LiftedEquation& e : equations) {
    Block b;
    b.kind = BlockKind::of(BlockType::Equation);
    b.page = e.page;
    b.bbox = e.bbox;
    b.math = std::move(e.math);
    lifted.emplace_back(Key{e.page, e.position}, std::move(b));
  }
  std::stable_sort(lifted.begin(), lifted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<Block> merged;
  merged.reserve(doc.blocks.size() + lifted.size());
  size_t next = 0;
  for (size_t k = 0; k < doc.blocks.size(); ++k) {
    Block& block = doc.blocks[k];
    size_t position = kUnknownPosition;
    if (k < first_lines.size() && block.page < positions.size() &&
        first_lines[k] < positions[block.page].size())
      position = positions[block.page][first_lines[k]];
    Key key{block.page, position};
    while (next < lifted.size() && lifted[next].first <= key)
      merged.push_back(std::move(lifted[next++].second));
    merged.push_back(std::move(block));
  }
  while (next < lifted.size()) merged.push_back(std::move(lifted[next++].second));
  doc.blocks = std::move(merged);
}

}  // namespace scrivane
