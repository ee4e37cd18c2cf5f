// Block assembly: the text lines left on each page become title, heading, paragraph, caption,
// list-item and footnote blocks, and headings get their levels. Pure functions; the caller owns
// what they return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "scrivane/doc.h"

namespace scrivane {

struct Line;
class Vocabulary;

// The text blocks of a document and, for each block in the same order, the index of its first
// line within its page's line list (placement slots lifted tables and equations in by it).
struct Assembled {
  Document document;
  std::vector<size_t> first_lines;
};

// `pages`: the remaining lines of each page, in reading order (the page index is the position
// in this list); `heights`: page heights, a page without an entry counting as 792 points;
// `body_size` and `leading`: the document's body font size and baseline distance.
Assembled assemble_placed(const std::vector<std::vector<Line>>& pages,
                          const std::vector<float>& heights, const Vocabulary& vocabulary,
                          float body_size, float leading);

// The text opens with a section number such as "2.3", "IV." or "A.1" followed by a word.
bool numbered_heading(std::string_view text);

// How many parts the section number of a numbered heading has (at most 6); absent otherwise.
std::optional<uint8_t> numbering_depth(std::string_view text);

// The number of "."-separated parts of a section number ("2.3.1" 3, "IV." 1, "A.2" 2), or
// nothing when `token` is not one: at most 4 parts, each of at most 2 digits, one capital letter
// or a roman numeral; a letter or numeral alone ("A", "IV") needs a full stop.
std::optional<size_t> section_number_parts(std::string_view token);

// "II" to "XXXIX" in canonical spelling; single letters are not accepted.
bool is_roman_numeral(std::string_view s);

// Sets the level of every heading block, from its numbering or from the rank of its size.
void assign_heading_levels(std::vector<Block>& blocks);

}  // namespace scrivane
