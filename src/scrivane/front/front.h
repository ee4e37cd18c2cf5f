// The front matter of a paper as data: authors with their affiliations and e-mails, the
// abstract, keywords and identifiers, read from the blocks and lines of the first pages and
// checked against what the file says about itself. Nothing here fails: what cannot be read is
// left empty.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "scrivane/doc.h"
#include "scrivane/ir.h"
#include "scrivane/text/lines.h"

namespace scrivane {

// Pages of the document whose lines the front matter reads.
inline constexpr size_t kFrontPages = 2;

// One line of an early page as the front matter reads it. A line whose words stand apart by a
// column's gap (authors set side by side, each over their affiliation) keeps its pieces apart.
struct FrontLine {
  struct Piece {
    float x0 = 0, x1 = 0;
    // The words joined by blanks; a character the page raised at the end of a word (a mark) is
    // preceded by '\x1F'.
    std::string text;
  };
  size_t page = 0;
  Rect bbox;
  float size = 0;
  bool bold = false;
  std::vector<Piece> pieces;

  // The pieces joined by blanks.
  std::string text() const;
};

// The lines of the first kFrontPages pages (the pages are given in order, lines in reading order).
std::vector<FrontLine> front_lines(const std::vector<std::vector<Line>>& pages);

// Fills doc.front. Blocks of the title page that are author, affiliation or e-mail lines are
// never headings: those assembly took for headings become paragraphs, and marks written as
// formulas there ("$1,2$") are written as marks ("¹,²").
void extract_front(Document& doc, const std::vector<FrontLine>& lines,
                   const FileMetadata& metadata);

}  // namespace scrivane
