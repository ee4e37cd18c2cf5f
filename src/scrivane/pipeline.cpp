#include "scrivane/pipeline.h"

#include <vector>

#include "scrivane/assemble.h"
#include "scrivane/backend/kestrum_backend.h"
#include "scrivane/figure.h"
#include "scrivane/layout/furniture.h"
#include "scrivane/layout/order.h"
#include "scrivane/layout/stats.h"
#include "scrivane/parallel.h"
#include "scrivane/placement.h"
#include "scrivane/refs.h"
#include "scrivane/text/vocab.h"

namespace scrivane {

namespace {

// A page is scanned when it has no glyph and one image covers more than half of it.
bool looks_scanned(const PageRaw& page) {
  if (!page.glyphs.empty()) return false;
  float area = page.width * page.height;
  if (!(area > 0)) return false;
  for (const ImageItem& image : page.images) {
    if (image.bbox.width() * image.bbox.height() / area > 0.5f) return true;
  }
  return false;
}

// The pages' lines, moved out for a stage that works across pages...
std::vector<std::vector<Line>> take_lines(std::vector<PageLayout>& pages) {
  std::vector<std::vector<Line>> lines;
  lines.reserve(pages.size());
  for (PageLayout& page : pages) lines.push_back(std::move(page.lines));
  return lines;
}

// ...and moved back after it.
void give_lines(std::vector<PageLayout>& pages, std::vector<std::vector<Line>> lines) {
  for (size_t i = 0; i < pages.size() && i < lines.size(); ++i)
    pages[i].lines = std::move(lines[i]);
}

}  // namespace

std::optional<std::string> last_normal_component(const std::filesystem::path& path) {
  // Components as a path library sees them: "." entries are no components, ".." is not normal.
  std::string_view s = path.native();
  std::optional<std::string_view> last;
  while (!s.empty()) {
    size_t slash = s.find('/');
    std::string_view part = s.substr(0, slash);
    if (!part.empty() && part != ".") last = part;
    if (slash == std::string_view::npos) break;
    s.remove_prefix(slash + 1);
  }
  if (!last || *last == "..") return std::nullopt;
  return std::string(*last);
}

std::expected<DocRaw, Error> extract_from(PageSource& backend, std::string_view path) {
  DocRaw doc;
  size_t count = backend.page_count();
  doc.pages.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    auto page = backend.page(i, doc.fonts);
    if (!page) return std::unexpected(std::move(page.error()));
    doc.pages.push_back(std::move(*page));
  }
  size_t scanned = 0;
  for (const PageRaw& page : doc.pages) scanned += looks_scanned(page);
  if (2 * scanned > doc.pages.size())
    return std::unexpected(Error::scanned(std::string(path), scanned, doc.pages.size()));
  return doc;
}

std::vector<PageLayout> build_pages(const DocRaw& doc) {
  std::vector<std::vector<Line>> lines =
      parallel_map(doc.pages, [](const PageRaw& page) { return build_lines(page); });
  std::vector<std::vector<Band>> bands = document_bands(doc.pages, lines);
  return parallel_map_index(doc.pages.size(), [&](size_t i) {
    const PageRaw& page = doc.pages[i];
    PageLayout layout;
    if (i < bands.size()) layout.bands = std::move(bands[i]);
    layout.lines = split_at_bands(page, std::move(lines[i]), layout.bands);
    layout.figures = regions(page);
    layout.height = page.height;
    return layout;
  });
}

std::expected<Document, Error> convert_with(const std::filesystem::path& path,
                                            const Options& options) {
  auto backend = KestrumBackend::open_with_password(path);
  if (!backend) return std::unexpected(std::move(backend.error()));
  return convert_from(**backend, path.string(), options);
}

std::expected<Document, Error> convert_from(PageSource& backend, std::string_view path,
                                            const Options& options) {
  auto raw = extract_from(backend, path);
  if (!raw) return std::unexpected(std::move(raw.error()));

  std::vector<PageLayout> pages = build_pages(*raw);
  std::vector<float> heights;
  heights.reserve(pages.size());
  for (const PageLayout& page : pages) heights.push_back(page.height);

  // Running heads and footers, the body size and the vocabulary look across pages at the lines
  // alone; they have them on loan.
  std::vector<std::vector<Line>> lines = take_lines(pages);
  layout::strip(lines, heights);
  Stats stats = Stats::measure(lines);
  give_lines(pages, std::move(lines));
  parallel_for_index(pages.size(), [&](size_t i) {
    pages[i].lines = layout::reading_order(std::move(pages[i].lines));
  });

  // Tables and displayed equations leave the line flow, each keeping the position it had.
  std::vector<std::vector<Rect>> figure_boxes(pages.size());
  std::vector<std::vector<Band>> bands(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    for (const Region& region : pages[i].figures) figure_boxes[i].push_back(region.bbox);
    bands[i] = pages[i].bands;
  }
  LiftedTables lifted = lift_tables(raw->pages, take_lines(pages), figure_boxes, stats.body_size);
  std::vector<LiftedEquation> equations =
      lift_equations(*raw, bands, lifted.lines, lifted.positions);

  Vocabulary vocabulary = Vocabulary::build(lifted.lines);
  Assembled assembled =
      assemble_placed(lifted.lines, heights, vocabulary, stats.body_size, stats.leading);
  Document doc = std::move(assembled.document);
  place_lifted(doc, assembled.first_lines, lifted.positions, std::move(lifted.tables),
               std::move(equations));
  give_lines(pages, std::move(lifted.lines));

  if (options.assets) {
    std::error_code code;
    std::filesystem::create_directories(*options.assets, code);
    if (code) return std::unexpected(Error::io(*options.assets, code));
  }

  extract_bibliography(doc);
  return doc;
}

}  // namespace scrivane
