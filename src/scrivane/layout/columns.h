// Columns: the gutters of a page, found from the horizontal coverage of its glyph boxes, the
// document's typical gutter (its spine) and the horizontal bands each page is cut into, each
// with the gutters that apply inside it. Results are plain values owned by the caller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "scrivane/ir.h"
#include "scrivane/text/lines.h"

namespace scrivane {

// A horizontal slice [top, bottom) of a page with the gutters inside it (at most two).
struct Band {
  std::vector<Gutter> gutters;
  float top = -std::numeric_limits<float>::infinity();
  float bottom = std::numeric_limits<float>::infinity();

  bool operator==(const Band&) const = default;
};

// The gutters, left to right, between the columns that `boxes` form on a page of `width`
// points; none for fewer than 200 boxes or when more than two strips qualify.
std::vector<Gutter> gutters(std::span<const Rect> boxes, float width);

// Appends [start, end) to `result` when that empty run of the coverage histogram, narrowed to
// its emptiest stretch, is wide enough and flanked by enough text to be a gutter.
void push_gutter(std::vector<Gutter>& result, std::span<const uint32_t> histogram, uint32_t peak,
                 uint32_t median, size_t start, size_t end);

// `gutters` over the boxes of the glyphs placed in `lines`, with the page's width.
std::vector<Gutter> page_gutters(const PageRaw& page, std::span<const Line> lines);

// The gutter that most pages with exactly one gutter share, given every page's gutters.
std::optional<Gutter> document_spine(std::span<const std::vector<Gutter>> page_gutters);

// The spine of the even and of the odd pages: the document's `spine`, or where facing pages
// set their text block apart (a wider inner margin), the gutter most pages of that parity
// share when it lies off the document's spine.
std::array<std::optional<Gutter>, 2> parity_spines(
    std::span<const std::vector<Gutter>> page_gutters, const std::optional<Gutter>& spine);

// Where a page's text runs: from the leftmost left edge that at least eight of its lines share
// (within 3 points) to the rightmost right edge they share likewise; nothing without both.
struct TextBlock {
  float left = 0;
  float right = 0;
};
std::optional<TextBlock> text_block(std::span<const Line> lines);

// How far each page's text block (`blocks`, by page) stands from where the pages that show a
// single gutter (`gutters`, by page) mostly set theirs, in whole points: facing pages may set
// the block further out on one side, their columns with it. Pages of another measure, or
// without a block, move as most measured pages of their parity do when those agree. When pages
// that moved show single gutters, none moves unless those agree better once moved back by
// their page's shift than as they stand, around the middle of the block.
std::vector<float> block_shifts(std::span<const std::vector<Gutter>> gutters,
                                std::span<const std::optional<TextBlock>> blocks);

// In a document with fewer than three single-gutter pages, the gutter they all share (within
// 12 points of each other) when it lies near the middle of pages of this `width`; nothing when
// they disagree, it lies off the middle or there are none.
std::optional<Gutter> agreed_gutter(std::span<const std::vector<Gutter>> page_gutters, float width);

// Appends the bands of `lines` (sorted by the top of their box) to `bands`: cuts the group at
// its widest vertical gap, up to four levels deep, until one of the group's gutters lies on the
// spine (centred near it, or holding it whole beside a narrow float) or, with too few glyphs
// to show one, no glyph enters a central spine and running text meets it flush; without a
// spine until the group has a single gutter in the middle of its text.
void search_bands(const PageRaw& page, std::span<const Line* const> lines, unsigned depth,
                  std::vector<Band>& bands, const std::optional<Gutter>& spine);

// The bands of every page, tiling it from -inf to +inf. A page's own gutters make one band
// unless the spine (of its parity, on pages of the usual width, moved with the page's text
// block) is known and none lies on it;
// otherwise the page is searched for bands, and a band the search leaves without columns is
// cut again at the lines that span the spine. Pages and line lists are paired by position, as
// many as the shorter list holds. Page gutters and band searches run on the process-wide pool.
std::vector<std::vector<Band>> document_bands(std::span<const PageRaw> pages,
                                              std::span<const std::vector<Line>> lines);
// The same over pages lent one at a time, as many as `page_widths` (each page's width) holds.
std::vector<std::vector<Band>> document_bands(std::span<const float> page_widths,
                                              const PageLender& lend,
                                              std::span<const std::vector<Line>> lines);
// Called with a page, in the loan that settles its bands, and the bands.
using BandsSettled = std::function<void(size_t index, const PageRaw&, std::vector<Band>&)>;
// The same from each page's own gutters (page_gutters), found in an earlier loan; `settled`
// has each page while it is lent the last time here, so that a caller that reads the page after
// its bands are known needs no loan of its own. Page `i`'s lines are not read once `settled`
// has had page `i`.
std::vector<std::vector<Band>> document_bands(std::span<const float> page_widths,
                                              std::vector<std::vector<Gutter>> own,
                                              const PageLender& lend,
                                              std::span<const std::vector<Line>> lines,
                                              const BandsSettled& settled);

// Moves each line of a few raised, lowered or smaller glyphs (as splitting at `gutters` leaves
// a footnote mark that line building put on a baseline of the other column) into the line of
// its own column it touches, the one with the nearest baseline, as a script; lines left empty
// are dropped.
void rejoin_stray_scripts(const PageRaw& page, std::vector<Line>& lines,
                          std::span<const Gutter> gutters);

// The page's lines split at the gutters of the band each lies in: a band takes the lines whose
// vertical centre lies in [top, bottom), and each band's lines are split and ordered on their
// own, top band first. With no bands the lines are returned as they are.
std::vector<Line> split_at_bands(const PageRaw& page, std::vector<Line> lines,
                                 std::span<const Band> bands);

}  // namespace scrivane
