// Lifting and placement: tables and displayed equations leave the pages' line flow before
// block assembly, remembering where they stood, and come back between the text blocks after it.
// Figures come in after placement: each takes over its caption block or is inserted by its
// position, and the labels drawn inside it leave the text.
// Lifted records own their payloads; positions are line numbers after reading order.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "scrivane/doc.h"
#include "scrivane/ir.h"
#include "scrivane/layout/columns.h"
#include "scrivane/text/lines.h"

namespace scrivane {

struct LiftedTable {
  size_t page = 0;
  size_t position = 0;
  Rect bbox;
  TableData table;
};

struct LiftedEquation {
  size_t page = 0;
  size_t position = 0;
  Rect bbox;
  MathData math;
};

// What lift_tables leaves: the tables of all pages in page order, and per page the lines not
// taken with, for each, its position before lifting.
struct LiftedTables {
  std::vector<LiftedTable> tables;
  std::vector<std::vector<Line>> lines;
  std::vector<std::vector<size_t>> positions;
};

// Detects the tables of every page on the pool. `pages` and `lines` pair by position; the
// figure regions of a page are looked up by its index (none past the end of `regions`).
LiftedTables lift_tables(std::span<const PageRaw> pages, std::vector<std::vector<Line>> lines,
                         std::span<const std::vector<Rect>> regions, float body_size);

// Lifts the displayed equations of every page (on the pool) and rewrites the inline formulas
// of the remaining lines as "$...$" words; the dollar signs of the text itself become "\\$", so
// that an unescaped one always delimits a formula. `lines` and `positions` are paired with the
// pages of `doc` by index and changed in place; a page's bands are those at its `index` in `bands`.
std::vector<LiftedEquation> lift_equations(const DocRaw& doc,
                                           std::span<const std::vector<Band>> bands,
                                           std::vector<std::vector<Line>>& lines,
                                           std::vector<std::vector<size_t>>& positions);
// The same over `count` pages lent one at a time, their glyphs' fonts named by `fonts`.
std::vector<LiftedEquation> lift_equations(const FontTable& fonts, size_t count,
                                           const PageLender& lend,
                                           std::span<const std::vector<Band>> bands,
                                           std::vector<std::vector<Line>>& lines,
                                           std::vector<std::vector<size_t>>& positions);

// Replaces the document's blocks by the text blocks with the lifted tables and equations
// placed between them by (page, position). `first_lines` gives, per text block, the index of
// its first line within its page's remaining lines; `positions` maps those indices back.
void place_lifted(Document& doc, std::span<const size_t> first_lines,
                  std::span<const std::vector<size_t>> positions, std::vector<LiftedTable> tables,
                  std::vector<LiftedEquation> equations);

// One figure of the document: its page index and its region on that page.
struct FigureAt {
  size_t page = 0;
  Rect region;
};

// The caption block of a figure: a caption on the same page overlapping the region
// horizontally, at most 90 points below or above it (overlapping it vertically counts as
// nearer still); the nearest wins, the earlier block on a tie.
std::optional<size_t> caption_for(const Document& doc, size_t page, const Rect& region);

// Inserts a figure block (box = region, no text, the given asset) after the last block of the
// page that ends above the region and overlaps it horizontally; without one, before the page's
// first block (at the end when every block is on an earlier page).
void insert_figure(Document& doc, size_t page, const Rect& region,
                   std::optional<std::string> asset);

// The figure's region grown over the labels drop_text_inside_figures removes for it, so that
// its picture shows them.
Rect with_labels(const Document& doc, const FigureAt& figure);

// Whether the block is a label of the figure, as drop_text_inside_figures judges it.
bool is_figure_label(const Block& block, const FigureAt& figure);

// Removes the short text blocks (at most 12 words; not captions, figures, tables or
// equations) that lie inside a figure's region grown by 18 points, or by 18 points around the
// region and the labels found so (an axis's title under its tick numbers): axis labels, tick
// numbers and legends that would otherwise read as paragraphs and headings.
void drop_text_inside_figures(Document& doc, std::span<const FigureAt> figures);

}  // namespace scrivane
