// Where the bibliographies of an assembled document lie: lists under a bibliography heading, and
// lists found by their entries alone (a run of blocks that open with labels in sequence, or
// with authors and a year), one or several per document.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "scrivane/doc.h"

namespace scrivane::refs {

// One bibliography in a document's block list.
struct Bibliography {
  size_t start = 0;           // first block of the bibliography
  size_t end = 0;             // one past its last block
  size_t run_in = 0;          // byte offset where the entries begin in blocks[start]'s text
  std::optional<size_t> cut;  // the byte length blocks[start - 1] keeps once the heading
                              // words at its end are removed
  bool keep_before = false;   // blocks[start]'s text before `run_in` stays as a paragraph
  // Blocks of [start, end) that are not the list's although they sit inside it: a heading and
  // its section set between two columns of entries ("Acknowledgments" in a two-column layout).
  std::vector<size_t> apart;
  // Headings of [start, end) that are pieces of entries set apart like headings.
  std::vector<size_t> pieces;
};

// Every bibliography of `doc`, in document order, without changing the document.
std::vector<Bibliography> find_bibliographies(const Document& doc);

// The first of them; nullopt when there is none.
std::optional<Bibliography> find_bibliography(const Document& doc);

// Whether a block of a bibliography may hold entries: paragraphs, and entries that assembly
// read as footnotes (small type at the foot of a page) or list items (numbered "1.").
bool holds_entries(const Block& block);

}  // namespace scrivane::refs
