// Running headers and footers: the lines at a page's extremes (its first and last rows) that
// are only a page number, whose normalised text (signature) recurs at the extremes of many
// pages or of many pages of one parity when the heads alternate, or that stand where such a
// line stands on other pages. Works on the whole document at once; never fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scrivane/text/lines.h"

namespace scrivane::layout {

// Rows (lines sharing a baseline) at each end of a page that may hold furniture: a head, a
// second head line or a rule's caption, a page number.
inline constexpr size_t kExtremeRows = 3;
// Share of the pages (of all, or of one parity) a signature must reach...
inline constexpr float kRecurrence = 0.5f;
// ...and never fewer pages than this: a line seen once is not furniture by repetition.
inline constexpr size_t kMinRecurrence = 2;

enum class Edge : uint8_t { Top, Bottom };
enum class Parity : uint8_t { Even, Odd };

// Where a line stands among its page's rows: at which end and how many rows in (0 for the
// first or last row).
struct Extreme {
  Edge edge = Edge::Top;
  size_t depth = 0;
};

// For each line of a page, its place among the first and last kExtremeRows rows (the nearer
// end when a short page puts a row within reach of both), or nullopt for the body in between.
std::vector<std::optional<Extreme>> extremes(const std::vector<Line>& lines);

// The line's text without whitespace, each run of ASCII digits as one "#", all else in its
// full lowercase mapping: "Page 12 of 30" gives "page#of#".
std::string signature(const Line& line);

// The text is only a page number: digits or a roman numeral, alone, after "Page", as "N of M"
// or "Page N of M", or between dashes ("– 4 –").
bool is_page_number(std::string_view text);

using Tally = std::unordered_map<std::string, size_t>;

// Signature counts over the extreme lines of the pages, each signature counted at most once
// per page.
struct Tallies {
  Tally global;                 // pages with the signature at either end
  std::array<Tally, 4> banded;  // pages of one parity, the first page aside, at one end

  Tally& band(Edge edge, Parity parity) { return banded[slot(edge, parity)]; }
  const Tally& band(Edge edge, Parity parity) const { return banded[slot(edge, parity)]; }

 private:
  static size_t slot(Edge edge, Parity parity) {
    return static_cast<size_t>(edge) * 2 + static_cast<size_t>(parity);
  }
};

// Counts the signatures of the extreme lines of the first min(pages, heights) pages that have
// a positive height and are set no larger than `body_size` (after the first page, also larger
// lines that are not bold: heads some classes set a size above the body).
Tallies tally(const std::vector<std::vector<Line>>& pages, std::span<const float> heights,
              float body_size);

// Pages of a parity among `page_count` pages that can carry an alternating head: index 0 is
// even, and the first page (a title page) is left out.
size_t pages_of_parity(size_t page_count, Parity parity);

// The signatures that recur at one end among pages of one parity (sorted), or nullopt when
// that parity has fewer than two pages besides the first or no signature at that end at all.
std::optional<std::vector<std::string>> alternates(const Tallies& tallies, Edge edge, Parity parity,
                                                   size_t page_count);

// Removes the running headers, footers and page numbers from the first min(pages, heights)
// pages, keeping the order of the rest; returns the number of lines removed. From each end
// of a page, rows are removed while all their lines are furniture.
size_t strip(std::vector<std::vector<Line>>& pages, std::span<const float> heights);

}  // namespace scrivane::layout
