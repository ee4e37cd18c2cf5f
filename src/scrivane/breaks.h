// Paragraphs across breaks: a paragraph that a column or page break cut in two comes out of
// block assembly as two blocks, often with a footnote, a caption or a float between them. This
// step joins the halves back into one block and leaves what stood between as blocks of their
// own after it.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "scrivane/assemble.h"
#include "scrivane/placement.h"

namespace scrivane {

struct Line;
class Vocabulary;

// Joins each paragraph block that does not end a sentence, or is followed by a lower-case or
// continuing start, to the paragraph that opens the next column or page when that one's first
// line is not indented. Only footnotes and captions may stand between them (lifted tables may
// too, never a displayed equation). The joined block keeps the first half's page, box and
// first line; the second half's first line is dropped from `assembled.first_lines`, so that
// whatever stood between is placed after the joined paragraph. `pages` are the lines the
// blocks were assembled from, `positions` maps them to their places before lifting (as
// placement reads them), `equations` are the lifted displays, `figures` the figure regions of
// each page (text inside them is a figure's labels, passed over like a caption). A word broken
// by a hyphen at the break is rejoined as block assembly rejoins it across lines. Returns the
// number of joins.
size_t join_across_breaks(Assembled& assembled, const std::vector<std::vector<Line>>& pages,
                          std::span<const std::vector<size_t>> positions,
                          std::span<const LiftedEquation> equations,
                          std::span<const std::vector<Rect>> figures, const Vocabulary& vocabulary);

}  // namespace scrivane
