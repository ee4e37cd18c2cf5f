// Lifting and placement: tables and displayed equations leave each page's reading-ordered
// lines before block assembly, remembering the position (the line's index after reading
// order) they were taken from, and are placed back between the text blocks by it.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "scrivane/doc.h"
#include "scrivane/ir.h"
#include "scrivane/layout/columns.h"
#include "scrivane/text/lines.h"

namespace scrivane {

// A displayed equation taken out of the line flow of page `page` at `position`.
struct LiftedEquation {
  size_t page = 0;
  size_t position = 0;
  Rect box;
  MathData math;
};

// Lifts the displayed equations of every page (on the pool) and rewrites the inline formulas
// of the remaining lines as "$...$" words. `lines` and `positions` are paired with the pages
// of `doc` by index and changed in place; a page's bands are those at its `index` in `bands`.
std::vector<LiftedEquation> lift_equations(const DocRaw& doc,
                                           std::span<const std::vector<Band>> bands,
                                           std::vector<std::vector<Line>>& lines,
                                           std::vector<std::vector<size_t>>& positions);

// Replaces the document's blocks by the text blocks merged with the lifted equations by key
// (page, position): a text block's position is that of its first line, found through
// `first_lines` (its index in its page's remaining lines) and `positions`.
void place_lifted(Document& doc, std::span<const size_t> first_lines,
                  std::span<const std::vector<size_t>> positions,
                  std::vector<LiftedEquation> equations);

}  // namespace scrivane
