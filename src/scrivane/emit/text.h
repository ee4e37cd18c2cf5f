// The plain-text writer: the blocks' texts in reading order with no markup, for indexing.
// Tables become tab-separated rows and equations their LaTeX.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scrivane/doc.h"

namespace scrivane::emit::text {

// The whole document, blocks separated by one blank line, ending in exactly one newline.
std::string render(const Document& doc);

// The layout every writer shares: appends each block of `doc` to `out` as `write` writes it,
// one blank line between blocks, and ends `out` with exactly one newline, however many the
// text before it ended with.
void append_blocks(std::string& out, const Document& doc,
                   const std::function<void(std::string&, const Block&)>& write);

// A link to a reference as the citation linker writes it into block text:
// "[" visible "](#ref-" id ")". The visible text holds no bracket and the id no bracket,
// parenthesis or whitespace; neither is empty. Each writer draws these its own way.
struct LinkSpan {
  std::string_view visible;
  std::string_view id;  // without "ref-"
  size_t end = 0;       // one past the closing parenthesis
};

// The link span that starts at byte `at` of `text`, or nothing.
std::optional<LinkSpan> link_at(std::string_view text, size_t at);

// The anchor id (without "ref-") of every block of `doc`, by block index: a reference's label,
// with "-2", "-3" after it where an earlier reference has the same label (a second
// bibliography numbered from 1 again);
// when no reference of the document has a label (author-year lists), its 1-based position
// among the reference blocks, the id that author-year citation links name. Empty for other
// blocks and for unlabelled references beside labelled ones.
std::vector<std::string> reference_ids(const Document& doc);

}  // namespace scrivane::emit::text
