#include "scrivane/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "scrivane/math/detect.h"
#include "scrivane/math/latex.h"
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

// The smallest box holding every line of the page; all zero without lines.
Rect text_extent(std::span<const Line> lines) {
  if (lines.empty()) return {};
  Rect extent = lines.front().bbox;
  for (const Line& line : lines) {
    extent.x0 = std::min(extent.x0, line.bbox.x0);
    extent.y0 = std::min(extent.y0, line.bbox.y0);
    extent.x1 = std::max(extent.x1, line.bbox.x1);
    extent.y1 = std::max(extent.y1, line.bbox.y1);
  }
  return extent;
}

// The horizontal span of the column `line` stands in: the text extent, narrowed to the gutters
// around the line when its band has gutters and the line crosses none of them.
std::pair<float, float> column_span(const Line& line, const Rect& extent,
                                    std::span<const Band> bands) {
  float left = extent.x0, right = extent.x1;
  float c = (line.bbox.y0 + line.bbox.y1) / 2;
  auto band = std::find_if(bands.begin(), bands.end(),
                           [&](const Band& b) { return b.top <= c && c < b.bottom; });
  if (band == bands.end() || band->gutters.empty()) return {left, right};
  for (const Gutter& g : band->gutters) {
    if (line.bbox.x0 < g.first && line.bbox.x1 > g.second) return {left, right};
  }
  float m = (line.bbox.x0 + line.bbox.x1) / 2;
  float narrowed_left = left, narrowed_right = right;
  for (const Gutter& g : band->gutters) {
    if (m >= g.second) {
      narrowed_left = std::max(narrowed_left, g.second);
    } else if (m <= g.first) {
      narrowed_right = std::min(extent.x1, g.first);
      break;
    }
  }
  if (narrowed_left >= narrowed_right) return {left, right};
  return {narrowed_left, narrowed_right};
}

// The word over placed glyphs [start, end) of `line`.
Word part_of(const PageRaw& page, const Line& line, size_t start, size_t end) {
  Word word;
  word.start = start;
  word.end = end;
  std::string scratch;
  bool first = true;
  for (size_t k = start; k < end; ++k) {
    size_t index = line.placed[k].glyph;
    if (index >= page.glyphs.size()) continue;
    const Glyph& glyph = page.glyphs[index];
    word.text += page.text_of(glyph, scratch);
    word.bbox = first ? glyph.bbox : unite(word.bbox, glyph.bbox);
    first = false;
  }
  return word;
}

// Replaces the words covered by each span that has LaTeX with one "$...$" word. A word the
// span covers only in part (prose letters run into the formula) keeps its other part.
void rewrite_inline(const PageRaw& page, Line& line, const std::vector<math::Span>& spans) {
  std::vector<Word> words;
  words.reserve(line.words.size() + 2);
  for (Word& word : line.words) {
    auto span = std::find_if(spans.begin(), spans.end(), [&](const math::Span& s) {
      return s.start < word.end && word.start < s.end;
    });
    if (span == spans.end()) {
      words.push_back(std::move(word));
      continue;
    }
    std::string latex = math::render(span->node);
    if (latex.empty()) {
      words.push_back(std::move(word));
      continue;
    }
    if (word.start < span->start) words.push_back(part_of(page, line, word.start, span->start));
    if (words.empty() || words.back().start < span->start)
      words.push_back({"$" + latex + "$", word.bbox, span->start, span->end});
    if (word.end > span->end) words.push_back(part_of(page, line, span->end, word.end));
  }
  line.words = std::move(words);
}

std::vector<LiftedEquation> lift_page(const PageRaw& page, const math::MathFonts& fonts,
                                      std::span<const Band> bands, std::vector<Line>& lines,
                                      std::vector<size_t>& positions) {
  std::vector<LiftedEquation> lifted;
  const Rect extent = text_extent(lines);
  std::vector<bool> consumed(lines.size(), false);
  // Numbered lines seed first: a numbered equation grows over the numerators and delimiter
  // pieces above it, which would otherwise seed an unnumbered display of their own.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t j = 0; j < lines.size(); ++j) {
      if (consumed[j]) continue;
      auto [left, right] = column_span(lines[j], extent, bands);
      bool numbered = math::trailing_number(page, lines[j], right).number.has_value();
      if (numbered != (pass == 0)) continue;
      std::optional<math::Display> found =
          math::display(page, fonts, lines, j, Rect{left, extent.y0, right, extent.y1}, consumed);
      if (!found) continue;
      std::string latex = math::render(found->node);
      if (latex.empty()) continue;
      for (size_t m : found->lines) {
        if (m < consumed.size()) consumed[m] = true;
      }
      size_t first = found->lines.empty() ? j : found->lines.front();
      size_t position = first < positions.size() ? positions[first] : first;
      lifted.push_back(
          {page.index, position, found->box,
           MathData{std::move(latex), std::move(found->evidence.number), found->confidence}});
    }
  }

  for (size_t i = 0; i < lines.size(); ++i) {
    if (consumed[i]) continue;
    std::vector<math::Span> found = math::spans(page, fonts, lines, i);
    if (!found.empty()) rewrite_inline(page, lines[i], found);
  }

  if (std::find(consumed.begin(), consumed.end(), true) != consumed.end()) {
    std::vector<Line> kept_lines;
    std::vector<size_t> kept_positions;
    kept_lines.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      if (consumed[i]) continue;
      kept_lines.push_back(std::move(lines[i]));
      if (i < positions.size()) kept_positions.push_back(positions[i]);
    }
    for (size_t i = lines.size(); i < positions.size(); ++i) kept_positions.push_back(positions[i]);
    lines = std::move(kept_lines);
    positions = std::move(kept_positions);
  }
  return lifted;
}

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

std::vector<LiftedEquation> lift_equations(const DocRaw& doc,
                                           std::span<const std::vector<Band>> bands,
                                           std::vector<std::vector<Line>>& lines,
                                           std::vector<std::vector<size_t>>& positions) {
  const math::MathFonts fonts(doc.fonts);
  size_t pages = std::min(doc.pages.size(), lines.size());
  if (positions.size() < pages) positions.resize(pages);
  std::vector<std::vector<LiftedEquation>> per_page = parallel_map_index(pages, [&](size_t i) {
    const PageRaw& page = doc.pages[i];
    std::span<const Band> page_bands = page.index < bands.size()
                                           ? std::span<const Band>(bands[page.index])
                                           : std::span<const Band>();
    return lift_page(page, fonts, page_bands, lines[i], positions[i]);
  });
  std::vector<LiftedEquation> all;
  for (auto& page : per_page) std::move(page.begin(), page.end(), std::back_inserter(all));
  return all;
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
