// Lifting and placement: tables and displayed equations leave the pages' line flow before
// block assembly, remembering where they stood, and come back between the text blocks after it.
// Lifted records own their payloads; positions are line numbers after reading order.
#pragma once

#include <cstddef>
#include <span>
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
// of the remaining lines as "$...$" words. `lines` and `positions` are paired with the pages
// of `doc` by index and changed in place; a page's bands are those at its `index` in `bands`.
std::vector<LiftedEquation> lift_equations(const DocRaw& doc,
                                           std::span<const std::vector<Band>> bands,
                                           std::vector<std::vector<Line>>& lines,
                                           std::vector<std::vector<size_t>>& positions);

// Replaces the document's blocks by the text blocks with the lifted tables and equations
// placed between them by (page, position). `first_lines` gives, per text block, the index of
// its first line within its page's remaining lines; `positions` maps those indices back.
void place_lifted(Document& doc, std::span<const size_t> first_lines,
                  std::span<const std::vector<size_t>> positions, std::vector<LiftedTable> tables,
                  std::vector<LiftedEquation> equations);

}  // namespace scrivane
