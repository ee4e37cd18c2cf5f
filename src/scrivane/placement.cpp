#include "scrivane/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "scrivane/math/detect.h"
#include "scrivane/math/latex.h"
#include "scrivane/math/rows.h"
#include "scrivane/parallel.h"
#include "scrivane/table.h"
#include "scrivane/text/unicode.h"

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

// A caption further than this (points) from a figure belongs to something else.
constexpr float kMaxCaptionGap = 90.0f;
// Labels drawn inside a figure stick out of its drawings by up to this much (points): tick
// numbers left of an axis, a legend in the margin.
constexpr float kLabelMargin = 18.0f;
// Longer texts inside a figure region are prose set beside a small drawing, not its labels,
// unless at least this share of their words are tick numbers and symbols: the labels of an axis
// that block assembly ran together into one paragraph.
constexpr size_t kMaxLabelWords = 12;
constexpr float kLabelWordShare = 2.0f / 3.0f;
// A word with this many letters in a row is a word of prose.
constexpr size_t kProseLetters = 3;
// A block counts as inside when this share of its area lies in the grown region.
constexpr float kInsideShare = 0.8f;
// Floor of a block's area, so that a flat box still compares (2^-23).
constexpr float kMinBlockArea = 1.1920929e-7f;

// The two boxes share some horizontal extent; a NaN edge gives way to the other box's.
bool overlaps_horizontally(const Rect& a, const Rect& b) {
  return std::fmin(a.x1, b.x1) > std::fmax(a.x0, b.x0);
}

// Kinds that are figure labels when they are short and inside a figure.
bool may_be_label(BlockType type) {
  return type != BlockType::Caption && type != BlockType::Figure && type != BlockType::Table &&
         type != BlockType::Equation;
}

bool inside(const Rect& block, const Rect& region) {
  float cx = (block.x0 + block.x1) / 2, cy = (block.y0 + block.y1) / 2;
  if (cx >= region.x0 && cx <= region.x1 && cy >= region.y0 && cy <= region.y1) return true;
  float w = std::fmin(block.x1, region.x1) - std::fmax(block.x0, region.x0);
  float h = std::fmin(block.y1, region.y1) - std::fmax(block.y0, region.y0);
  if (!(w > 0 && h > 0)) return false;
  float area = std::fmax(block.width() * block.height(), kMinBlockArea);
  return w * h >= kInsideShare * area;
}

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
  word.bold = mostly_bold(page, line, start, end);
  word.italic = mostly_italic(page, line, start, end);
  return word;
}

// Whether a part of a word glues to the formula beside it: it meets the formula with
// punctuation or a hyphen ("($x$", "$x$.", "$L_1$-adaptive"), not with a letter of prose run
// into it.
bool glues(std::string_view text, bool before) {
  if (text.empty()) return false;
  size_t at = text.size();
  char32_t c = before ? prev_scalar(text, at) : first_scalar(text).value_or(0);
  return !is_alphabetic(c) && !(c >= U'0' && c <= U'9');
}

// A dollar sign of the page's own text (currency, code) becomes "\\$": in the text of blocks an
// unescaped "$" only ever delimits a formula that lifting made, so writers need not guess.
void escape_dollars(WordText& text) {
  if (text.find('$') == std::string_view::npos) return;
  std::string out;
  out.reserve(text.size() + 4);
  for (char c : text) {
    if (c == '$') out.push_back('\\');
    out.push_back(c);
  }
  text = std::move(out);
}

// Replaces the words covered by each span that has LaTeX with one "$...$" word. A word the
// spans cover only in part (prose letters run into a formula) keeps its other parts.
void rewrite_inline(const PageRaw& page, Line& line, const std::vector<math::Span>& spans) {
  std::vector<std::string> latex;
  latex.reserve(spans.size());
  for (const math::Span& span : spans) latex.push_back(math::render(span.node));
  std::vector<Word> words;
  words.reserve(line.words.size() + 2);
  for (Word& word : line.words) {
    size_t at = word.start;  // the first glyph of the word not yet written
    bool split = false;
    for (size_t s = 0; s < spans.size(); ++s) {
      const math::Span& span = spans[s];
      if (!(span.start < word.end && word.start < span.end) || latex[s].empty()) continue;
      split = true;
      if (at < span.start) {
        words.push_back(part_of(page, line, at, span.start));
        escape_dollars(words.back().text);
      }
      // Written already when the last word reaches into the span (a word that only opened
      // with punctuation glued to it starts before the span, but ends past its start).
      if (words.empty() || words.back().end <= span.start) {
        // Punctuation the formula's word opened with stays glued to it: "($x$".
        if (!words.empty() && words.back().end == span.start && words.back().start >= word.start &&
            glues(words.back().text, true)) {
          words.back().text += "$" + latex[s] + "$";
          words.back().end = span.end;
        } else {
          words.push_back({"$" + latex[s] + "$", word.bbox, static_cast<uint32_t>(span.start),
                           static_cast<uint32_t>(span.end)});
        }
      }
      at = std::max(at, span.end);
    }
    if (!split) {
      escape_dollars(word.text);
      words.push_back(std::move(word));
    } else if (at < word.end) {
      // Punctuation closing the word stays glued to the formula: "$x$.".
      Word rest = part_of(page, line, at, word.end);
      escape_dollars(rest.text);
      if (glues(rest.text, false) && !words.empty() && words.back().end == at) {
        words.back().text += rest.text;
        words.back().end = rest.end;
      } else {
        words.push_back(std::move(rest));
      }
    }
  }
  line.words = std::move(words);
}

// Cuts a line back to its first `count` placed glyphs, prose letters one byte each: a word cut
// through keeps the letters before the cut.
void keep_leading_glyphs(const PageRaw& page, Line& line, size_t count) {
  if (count == 0 || count >= line.placed.size()) return;
  std::vector<Word> words;
  for (Word& word : line.words) {
    if (word.start >= count) break;
    if (word.end > count) {
      word.text.resize(std::min(word.text.size(), count - word.start));
      word.end = count;
      std::optional<Rect> box;
      for (size_t k = word.start; k < word.end; ++k) {
        size_t index = line.placed[k].glyph;
        if (index >= page.glyphs.size()) continue;
        box = box ? unite(*box, page.glyphs[index].bbox) : page.glyphs[index].bbox;
      }
      if (box) word.bbox = *box;
    }
    words.push_back(std::move(word));
  }
  if (words.empty()) return;
  line.words = std::move(words);
  line.placed.resize(count);
  line.bbox = line.words.front().bbox;
  for (const Word& word : line.words) line.bbox = unite(line.bbox, word.bbox);
}

std::vector<LiftedEquation> lift_page(const PageRaw& page, const math::MathFonts& fonts,
                                      std::span<const Band> bands, std::vector<Line>& lines,
                                      std::vector<size_t>& positions) {
  std::vector<LiftedEquation> lifted;
  const Rect extent = text_extent(lines);
  std::vector<bool> consumed(lines.size(), false);
  // Each line's words are classified once, for its evidence as a display's seed and again for
  // its inline formulas; a line whose leading glyphs are cut off is classified anew.
  std::vector<std::vector<math::WordClass>> classes(lines.size());
  std::vector<bool> classified(lines.size(), false);
  auto classes_of = [&](size_t j) -> std::span<const math::WordClass> {
    if (!classified[j]) {
      classes[j] = math::classify_words(page, fonts, lines[j]);
      classified[j] = true;
    }
    return classes[j];
  };
  // Numbered lines seed first: a numbered equation grows over the numerators and delimiter
  // pieces above it, which would otherwise seed an unnumbered display of their own. Rows set
  // right beside a display seed last, without being centred or numbered.
  std::vector<math::Display> displays;
  auto take = [&](math::Display found) {
    auto keeps_prose = [&](size_t m) {
      return std::any_of(found.leading_prose.begin(), found.leading_prose.end(),
                         [m](const math::LeadingProse& l) { return l.line == m; });
    };
    for (size_t m : found.lines) {
      if (m < consumed.size() && !keeps_prose(m)) consumed[m] = true;
    }
    // The prose letters that open a grown line stay, ahead of the display, in the flow.
    for (const math::LeadingProse& l : found.leading_prose) {
      keep_leading_glyphs(page, lines[l.line], l.glyphs);
      classified[l.line] = false;
    }
    displays.push_back(std::move(found));
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t j = 0; j < lines.size(); ++j) {
      if (consumed[j]) continue;
      auto [left, right] = column_span(lines[j], extent, bands);
      bool numbered = math::trailing_number(page, lines[j], right).number.has_value() ||
                      math::leading_number(page, lines[j]).number.has_value();
      if (numbered != (pass == 0)) continue;
      std::optional<math::Display> found = math::display(
          page, fonts, lines, j, Rect{left, extent.y0, right, extent.y1}, consumed, classes_of(j));
      if (found && !math::render(found->node).empty()) take(std::move(*found));
    }
  }
  for (bool grown = !displays.empty(); grown;) {
    grown = false;
    for (size_t j = 0; j < lines.size(); ++j) {
      if (consumed[j]) continue;
      auto [left, right] = column_span(lines[j], extent, bands);
      const Rect column{left, extent.y0, right, extent.y1};
      if (!math::beside_display(displays, lines, lines[j], column)) continue;
      std::optional<math::Display> found =
          math::display(page, fonts, lines, j, column, consumed, classes_of(j), true);
      if (found && !math::render(found->node).empty()) {
        take(std::move(*found));
        grown = true;
      }
    }
  }
  for (const std::vector<size_t>& group : math::display_groups(displays, lines, consumed)) {
    std::vector<math::Display> parts;
    std::optional<math::Display> joined;
    if (group.size() > 1) {
      for (size_t k : group) parts.push_back(std::move(displays[k]));
      joined = math::join_rows(page, fonts, lines, parts);
    } else {
      parts.push_back(std::move(displays[group.front()]));
    }
    if (joined) {
      parts.clear();
      parts.push_back(std::move(*joined));
    }
    for (math::Display& found : parts) {
      std::string latex = math::render(found.node);
      if (latex.empty()) continue;
      std::optional<size_t> first;
      for (size_t m : found.lines) {
        bool prose = std::any_of(found.leading_prose.begin(), found.leading_prose.end(),
                                 [m](const math::LeadingProse& l) { return l.line == m; });
        if (m < consumed.size() && !prose && (!first || m < *first)) first = m;
      }
      size_t at = first.value_or(found.seed);
      size_t position = at < positions.size() ? positions[at] : at;
      lifted.push_back(
          {page.index, position, found.box,
           MathData{std::move(latex), std::move(found.evidence.number), found.confidence}});
    }
  }

  for (size_t i = 0; i < lines.size(); ++i) {
    if (consumed[i]) continue;
    std::vector<math::Span> found = math::spans(page, fonts, lines, i, classes_of(i));
    if (!found.empty()) {
      rewrite_inline(page, lines[i], found);
    } else {
      for (Word& word : lines[i].words) escape_dollars(word.text);
    }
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

bool prose_word(std::string_view word) {
  size_t run = 0;
  for (size_t pos = 0; pos < word.size();) {
    char32_t c = next_scalar(word, pos);
    run = is_alphabetic(c) ? run + 1 : 0;
    if (run >= kProseLetters) return true;
  }
  return false;
}

// Short, or made mostly of numbers and symbols.
bool label_text(std::string_view text) {
  std::vector<std::string_view> words = split_white_space(text);
  if (words.size() <= kMaxLabelWords) return true;
  size_t prose = std::count_if(words.begin(), words.end(), prose_word);
  return static_cast<float>(words.size() - prose) >= kLabelWordShare * words.size();
}

// A label text block inside the figure's region grown by the label margin.
bool is_label_of(const Block& block, const FigureAt& figure) {
  if (block.page != figure.page || !may_be_label(block.kind.type)) return false;
  // Where it stands first: most blocks of the page stand elsewhere, and reading the text costs.
  const Rect& r = figure.region;
  return inside(block.bbox, {r.x0 - kLabelMargin, r.y0 - kLabelMargin, r.x1 + kLabelMargin,
                             r.y1 + kLabelMargin}) &&
         label_text(block.text);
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
  return lift_equations(
      doc.fonts, doc.pages.size(), [&](size_t i, const auto& use) { use(doc.pages[i]); }, bands,
      lines, positions);
}

std::vector<LiftedEquation> lift_equations(const FontTable& font_table, size_t count,
                                           const PageLender& lend,
                                           std::span<const std::vector<Band>> bands,
                                           std::vector<std::vector<Line>>& lines,
                                           std::vector<std::vector<size_t>>& positions) {
  const math::MathFonts fonts(font_table);
  size_t pages = std::min(count, lines.size());
  if (positions.size() < pages) positions.resize(pages);
  std::vector<std::vector<LiftedEquation>> per_page = parallel_map_index(pages, [&](size_t i) {
    std::vector<LiftedEquation> lifted;
    lend(i, [&](const PageRaw& page) {
      std::span<const Band> page_bands = page.index < bands.size()
                                             ? std::span<const Band>(bands[page.index])
                                             : std::span<const Band>();
      lifted = lift_page(page, fonts, page_bands, lines[i], positions[i]);
    });
    return lifted;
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

std::optional<size_t> caption_for(const Document& doc, size_t page, const Rect& region) {
  std::optional<size_t> best;
  float best_gap = 0;
  for (size_t k = 0; k < doc.blocks.size(); ++k) {
    const Block& block = doc.blocks[k];
    if (block.kind.type != BlockType::Caption || block.page != page) continue;
    if (!overlaps_horizontally(region, block.bbox)) continue;
    // Below the figure the gap is measured down from it, otherwise up to it: a caption
    // overlapping the figure gets a negative gap and wins.
    float gap = region.y1 <= block.bbox.y0 ? block.bbox.y0 - region.y1 : region.y0 - block.bbox.y1;
    if (!(gap <= kMaxCaptionGap)) continue;
    if (!best || total_less(gap, best_gap)) {
      best = k;
      best_gap = gap;
    }
  }
  return best;
}

void insert_figure(Document& doc, size_t page, const Rect& region,
                   std::optional<std::string> asset) {
  size_t at = doc.blocks.size();
  bool found = false;
  for (size_t k = doc.blocks.size(); k-- > 0;) {
    const Block& block = doc.blocks[k];
    if (block.page == page && region.y0 >= block.bbox.y1 &&
        overlaps_horizontally(region, block.bbox)) {
      at = k + 1;
      found = true;
      break;
    }
  }
  if (!found) {
    auto first = std::find_if(doc.blocks.begin(), doc.blocks.end(),
                              [&](const Block& b) { return b.page >= page; });
    at = static_cast<size_t>(first - doc.blocks.begin());
  }
  Block figure;
  figure.kind = BlockKind::of(BlockType::Figure);
  figure.page = page;
  figure.bbox = region;
  figure.asset = std::move(asset);
  doc.blocks.insert(doc.blocks.begin() + static_cast<std::ptrdiff_t>(at), std::move(figure));
}

bool is_figure_label(const Block& block, const FigureAt& figure) {
  return is_label_of(block, figure);
}

namespace {

// The figure's region grown over the labels around it, once: an axis's title lies beside its
// tick numbers, further from the drawing than the label margin reaches. One step only, so that
// labels never chain on into the text around the figure.
FigureAt labelled_area(const Document& doc, const FigureAt& figure) {
  FigureAt area = figure;
  for (const Block& block : doc.blocks)
    if (is_label_of(block, figure)) area.region = unite(area.region, block.bbox);
  return area;
}

}  // namespace

Rect with_labels(const Document& doc, const FigureAt& figure) {
  FigureAt area = labelled_area(doc, figure);
  Rect out = figure.region;
  for (const Block& block : doc.blocks) {
    if (is_label_of(block, area)) out = unite(out, block.bbox);
  }
  return out;
}

void drop_text_inside_figures(Document& doc, std::span<const FigureAt> figures) {
  if (figures.empty()) return;
  std::vector<FigureAt> areas;
  areas.reserve(figures.size());
  for (const FigureAt& f : figures) areas.push_back(labelled_area(doc, f));
  std::erase_if(doc.blocks, [&](const Block& block) {
    return std::any_of(areas.begin(), areas.end(),
                       [&](const FigureAt& f) { return is_label_of(block, f); });
  });
}

}  // namespace scrivane
