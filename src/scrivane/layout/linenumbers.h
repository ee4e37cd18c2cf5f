// Line numbers: the column of small, mostly consecutive integers that review copies and
// preprints print in a margin or between the text columns. They are found per page on the
// built lines and taken out of them before gutters are looked for, so that they neither glue
// onto the text nor fill the gutter they stand in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "scrivane/ir.h"
#include "scrivane/text/lines.h"

namespace scrivane::layout {

// Longer digit runs are years, identifiers or data, not line numbers.
inline constexpr size_t kMaxLineNumberDigits = 5;

// One number standing alone on its baseline: a run of digit glyphs with no other glyph close
// beside it.
struct NumberToken {
  size_t line = 0;  // index of the line that holds it
  // Its glyphs' indices in that line's placed list (numbers on neighbouring baselines that a
  // line took in together interleave there).
  std::array<size_t, kMaxLineNumberDigits> placed{};
  size_t digits = 0;
  Rect bbox;
  float baseline = 0;  // origin y of its first glyph
  float size = 0;
  uint32_t value = 0;
};

// The numbers standing alone in the page's lines, in line order.
std::vector<NumberToken> number_tokens(const PageRaw& page, const std::vector<Line>& lines);

// Where a line-number column stands: the x its numbers are aligned on, left or right.
struct NumberColumn {
  bool right = false;
  float x = 0;

  bool operator==(const NumberColumn&) const = default;
};

// The tokens that form a line-number column: at least five at one x (left or right aligned), no
// larger than the page's body text, counting up down the page by a steady step at a steady
// spacing of one line of the text beside them per step, over a good part of the text's
// height, with no other text in their strip. Where `known` columns of other pages stand, three
// numbers counting up with nothing else in their strip are enough (a page of displays breaks
// the spacing). Returns indices into `tokens`, ascending; the columns found go to `found`.
// `judged`, when given, holds whether each group of aligned numbers examined counts lines, in
// the order examined: filled by a first call, read by later ones on the same lines and tokens.
std::vector<size_t> line_number_column(const PageRaw& page, const std::vector<Line>& lines,
                                       const std::vector<NumberToken>& tokens,
                                       std::span<const NumberColumn> known = {},
                                       std::vector<NumberColumn>* found = nullptr,
                                       std::vector<int8_t>* judged = nullptr);

// What the first look at a page's lines found, which strip_line_numbers reuses on the same lines
// rather than searching them again.
struct NumberSearch {
  size_t lines = 0;                   // how many lines were searched
  std::vector<NumberToken> tokens;    // empty when too few to form a column
  std::vector<NumberColumn> columns;  // by the page alone
  std::vector<int8_t> judged;         // see line_number_column
};
NumberSearch search_numbers(const PageRaw& page, const std::vector<Line>& lines);

// The line-number columns of the page, by the page alone.
std::vector<NumberColumn> number_columns(const PageRaw& page, const std::vector<Line>& lines);

// The columns that at least two pages show (by `number_columns` of each page).
std::vector<NumberColumn> document_number_columns(std::span<const std::vector<NumberColumn>> pages);

// Removes the page's line numbers from its lines: their glyphs leave the lines, the lines are
// derived again and those left without glyphs are dropped. Returns how many numbers it removed.
// `first`, when given, is search_numbers of the same lines.
size_t strip_line_numbers(const PageRaw& page, std::vector<Line>& lines,
                          std::span<const NumberColumn> known = {},
                          const NumberSearch* first = nullptr);

}  // namespace scrivane::layout
