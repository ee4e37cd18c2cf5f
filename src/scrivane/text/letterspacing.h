// Letter-spaced type: headings and labels set with their letters spread apart ("S P E C T R A L
// D E N S I T Y"), which word segmentation reads as a word per letter, joined back into the words
// they spell by the wider spaces between those words.
#pragma once

#include "scrivane/ir.h"
#include "scrivane/text/lines.h"

namespace scrivane {

// Joins the runs of `line`'s words that are letter-spaced words: at least six words in a row of
// one or two letters or digits each (not italic, as a formula's letters are), whose spaces fall
// into the narrow ones between letters and the wider ones between words. Spaces of a table's or
// a matrix's width are never narrow. `line`'s glyph indices must be valid for `page`.
void join_letter_spaced(const PageRaw& page, Line& line);

}  // namespace scrivane
