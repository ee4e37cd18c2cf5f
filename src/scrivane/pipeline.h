// The conversion driver: one PDF file to one Document, stage by stage. The per-page stages run
// on the process-wide pool; everything else on the calling thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "scrivane/backend/page_source.h"
#include "scrivane/compress.h"
#include "scrivane/doc.h"
#include "scrivane/error.h"
#include "scrivane/figure.h"
#include "scrivane/ir.h"
#include "scrivane/layout/columns.h"
#include "scrivane/page_ranges.h"
#include "scrivane/text/lines.h"

namespace scrivane {

// A document of more glyphs than this (about 9 MB of them) holds its pages' glyphs packed
// between the stages that read them: whole, a long document's glyphs are most of its memory
// while the document-wide steps run. Papers stay below it (the longest real papers have about
// 100,000) and never pay for packing.
inline constexpr size_t kWholeGlyphs = size_t{1} << 17;
// A document of more glyphs than this (about 1,800 pages of papers) holds none of them between
// the stages: each page is read again when a stage asks for it, three times, which more than
// doubles the time a page takes. Only for documents so long that even their packed glyphs
// (some 8 bytes each, 34 MB here) would weigh: at 1,000 pages they are 19 of 97 MB, which
// reading again would save for 2.1 times the time, a bad trade for a tool asked for speed.
inline constexpr size_t kPackedGlyphs = size_t{1} << 22;

struct Options {
  // Figures and doubtful equations are rasterised into it when set (created if missing).
  std::optional<std::filesystem::path> assets = std::nullopt;
  float figure_dpi = 150;
  Caveman caveman = Caveman::Off;
  // Opens files encrypted with a user password; none tries the empty one.
  std::optional<std::string> password = std::nullopt;
  // The pages to convert, as the user numbers them (from 1); none: every page. The blocks keep
  // the page numbers of the whole document.
  std::vector<PageRange> pages = {};
  // Glyphs held whole before pages are packed (kWholeGlyphs), and held at all before pages are
  // read again for each loan (kPackedGlyphs); the output depends on neither.
  size_t whole_glyphs = kWholeGlyphs;
  size_t packed_glyphs = kPackedGlyphs;
};

std::expected<Document, Error> convert_with(const std::filesystem::path& path,
                                            const Options& options);
// The conversion of an opened source; `path` names it in messages. Pages chosen past the end
// of the document fail with PageSelection before any page is read.
std::expected<Document, Error> convert_from(PageSource& backend, std::string_view path,
                                            const Options& options);

// Every page of `backend` with one shared font table; refuses documents that look scanned.
std::expected<DocRaw, Error> extract_from(PageSource& backend, std::string_view path);

// What the driver keeps of one page from stage to stage.
struct PageLayout {
  std::vector<Line> lines;  // split at the gutters of their bands; later in reading order
  std::vector<Band> bands;  // top to bottom, tiling the page
  std::vector<Region> figures;
  float height = 0;  // of the page, in points
};

// Every page's lines, built and split band by band, with its bands, figure regions and height.
std::vector<PageLayout> build_pages(const DocRaw& doc);

// Where a conversion writes its pictures, and how blocks refer to them.
struct Assets {
  std::filesystem::path dir;
  std::string prefix;  // the directory's last component (or "assets"), as blocks refer to it
  float dpi = 150;
};

// The assets directory of `options`, created with its missing parents; nothing without one.
// Fails with Io naming the directory.
std::expected<std::optional<Assets>, Error> prepare_assets(const Options& options);

// Places the figures (`regions` of each page, by page index): each turns its caption block
// into a figure or is inserted as one, with its picture written into `assets` when given; then
// the labels inside them leave the text. Fails on the first picture that cannot be rendered
// or written.
std::expected<void, Error> place_figures(PageSource& backend, const std::optional<Assets>& assets,
                                         std::span<const std::vector<Rect>> regions, Document& doc);

// Writes "equation-NNN.png" for every equation whose LaTeX is doubtful (confidence below 0.55),
// its box grown by 4 points on each side, and sets the block's asset.
std::expected<void, Error> write_equation_images(PageSource& backend, const Assets& assets,
                                                 Document& doc);

// The last component of `path` when it is a normal one (not "..", not a root), as raw bytes.
std::optional<std::string> last_normal_component(const std::filesystem::path& path);

}  // namespace scrivane
