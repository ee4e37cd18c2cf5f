// Bibliography and citations: finds the bibliographies of an assembled document, replaces their
// paragraphs by one reference block per entry with the entry's parsed fields, and links the
// citations in the prose to those entries. Nothing here fails: a document without a recognisable
// bibliography is left as it was. All text is UTF-8; offsets are byte offsets unless they are
// said to count characters (Unicode scalar values).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scrivane/doc.h"
#include "scrivane/refs/cite.h"
#include "scrivane/refs/find.h"
#include "scrivane/refs/parse.h"
#include "scrivane/refs/split.h"

namespace scrivane {

// Finds the bibliographies of `doc` (under their headings or by their entries alone), turns the
// paragraphs of each into reference blocks (the other blocks that sat among them follow the
// references) and links the citations of the prose to them: the citations before a list and
// after the one before it to that list, those after the last list to the last.
void extract_bibliography(Document& doc);

// Whether `text` is a bibliography heading ("References", "7. Bibliography", "WORKS CITED").
bool is_bibliography_heading(std::string_view text);

// For a paragraph that starts with a run-in bibliography heading ("References [1] ..."), the byte
// offset where the first entry begins.
std::optional<size_t> opens_bibliography(std::string_view text);

}  // namespace scrivane
