// What a heading's text may be, and the passes over a document's headings once its blocks are
// assembled: a chapter's label joined to its name, tables of contents and running heads that
// repeat a heading made paragraphs again. Pure functions over texts and blocks.
#pragma once

#include <string_view>
#include <vector>

#include "scrivane/doc.h"

namespace scrivane {

struct Line;

// The label of a statement, a float or the abstract, as it opens one ("Theorem", "Proof",
// "Fig.", "Table", "Abstract"): no section's name starts with it.
bool is_label_word(std::string_view word);

// The text is such a label and its number alone, with the statement's name in parentheses at
// most: "Proposition 18", "Figure A2.", "Definition 2 (Norm)", "Result 3".
bool is_label_line(std::string_view text);

// A line of an algorithm's listing: a line number before a keyword or statement in lower case
// ("9 while true do", "15: end for", "24 return P").
bool is_listing_line(std::string_view text);

// Whether `text` can be a heading's: not a front-matter line, a label or a listing's line, and
// naming something in words outside its formulas (a number before a name counts as one).
bool may_be_heading(std::string_view text);

// A chapter's label ("Chapter 3", "CHAPTER 3", "Appendix B", "Part II"): the heading its name
// follows, on the next line or beside it.
bool is_chapter_label(std::string_view text);

// Joins the heading of a chapter's label to the heading of its name right after it on the same
// page ("Chapter 3" over "Improved Methods"), and a chapter's number set after its name
// ("Introduction 1") is kept with it. Chapter labels are display type (1.2 times
// `body_size` or more); `first_lines` follows the blocks.
void join_chapter_labels(std::vector<Block>& blocks, std::vector<size_t>& first_lines,
                         float body_size);

// Pages of a table of contents or of a list of figures or tables: at least a few of their lines
// end in a page number after dot leaders. Their headings, but for the first on the page ("Contents"
// itself), are entries and become paragraphs. `pages` are the lines of each page.
void demote_contents_entries(std::vector<Block>& blocks,
                             const std::vector<std::vector<Line>>& pages);

// A heading at the top of its page that repeats an earlier heading's name (a running head that
// gives the chapter or section, its number perhaps written otherwise) becomes a paragraph.
// `heights` are the pages' heights (792 points where missing).
void demote_repeated_heads(std::vector<Block>& blocks, const std::vector<float>& heights);

}  // namespace scrivane
