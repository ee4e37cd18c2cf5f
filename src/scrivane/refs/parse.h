// One bibliography entry read into its fields: label, authors (as printed and as surname and
// initials), title, venue, year, volume, pages, DOI, arXiv identifier and URL. Missing parts
// leave their field empty; nothing here fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scrivane/doc.h"

namespace scrivane::refs {

// A half-open range of character positions.
struct CharRange {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const CharRange&) const = default;
};

// The identifier after the first "arXiv:" (any ASCII case), if one follows it.
std::optional<CharRange> arxiv_span(std::u32string_view chars);

// The entry's label without its brackets or punctuation ("12", "Smi+19", "Abeles, 1982") and
// the text after it; no label and the whole entry when it opens with none. A bare number before
// a capital ("4 Hubert Comon") is a label only with `bare`: where the entries were cut at such
// numbers, not where a stray number (a line number) stands before one.
std::pair<std::optional<std::string>, std::string_view> split_label(std::string_view entry,
                                                                    bool bare = false);

// Parses one entry into its fields; `bare` as for split_label.
Reference parse(std::string_view entry, bool bare = false);

// Byte offset of the full stop that ends the author list of an entry's text, read from its
// punctuation alone: the first full stop after a parenthesised year or a word of two letters or
// more, followed by a blank.
std::optional<size_t> author_boundary(std::string_view text);

// The authors named at the start of `segment`, one per name as printed ("Smith, J.", "A.
// Smith", "Planck Collaboration"); empty when it opens with no name.
std::vector<std::string> find_authors(std::string_view segment);

}  // namespace scrivane::refs
