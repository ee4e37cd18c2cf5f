// Rendering of figure regions at 150 dpi, the resolution the converter saves figures at. The
// regions are the ones figure detection finds on the corpus files (TikZ plots), and the box of
// a page-sized scan. Two measures per file: painting alone, on pages interpreted once
// (pixels/s counts the pixmap's pixels), and the backend's whole call, which interprets the page
// afresh, paints and encodes the PNG, as the converter does for each figure.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kestrum/document.h"
#include "kestrum/page.h"
#include "kestrum/render.h"
#include "scrivane/backend/kestrum_backend.h"
#include "scrivane/figure.h"

namespace {

constexpr float kDpi = 150;

std::string corpus_path(const char* name) {
  return std::string(SCRIVANE_SOURCE_DIR) + "/tests/corpus/" + name;
}

struct Figure {
  size_t page = 0;
  scrivane::Rect region;
};

// The figure regions of every page, through the backend and figure detection, and the box of
// every placed image (figure detection leaves out a page that is one scan).
std::vector<Figure> figures_of(scrivane::KestrumBackend& backend) {
  std::vector<Figure> out;
  scrivane::FontTable fonts;
  for (size_t i = 0; i < backend.page_count(); ++i) {
    auto page = backend.page(i, fonts);
    if (!page) continue;
    std::vector<scrivane::Region> found = scrivane::regions(*page);
    for (const scrivane::Region& r : found) out.push_back({i, r.bbox});
    if (found.empty()) {
      for (const scrivane::ImageItem& image : page->images) out.push_back({i, image.bbox});
    }
  }
  return out;
}

// One iteration renders one figure, the file's figures in turn, so the time is per figure.
void report(benchmark::State& state, size_t figures, double pixels) {
  state.counters["figures"] = static_cast<double>(figures);
  if (pixels > 0) {
    state.counters["pixels/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate);
  }
}

void BM_PaintFigures(benchmark::State& state, const char* name) {
  auto backend = scrivane::KestrumBackend::open_with_password(corpus_path(name));
  std::ifstream in(corpus_path(name), std::ios::binary);
  auto document = kestrum::Document::from_bytes(
      {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  if (!backend || !document) {
    state.SkipWithError("the corpus file did not open");
    return;
  }
  const std::vector<Figure> figures = figures_of(**backend);
  if (figures.empty()) {
    state.SkipWithError("no figure regions");
    return;
  }
  std::vector<kestrum::Page> pages;
  for (size_t i = 0; i < document->page_count(); ++i)
    pages.push_back(*kestrum::interpret_page(*document, i));
  double pixels = 0;
  size_t next = 0;
  for (auto _ : state) {
    const Figure& f = figures[next++ % figures.size()];
    const kestrum::Rect region{f.region.x0, f.region.y0, f.region.x1, f.region.y1};
    auto image = kestrum::render_region(pages[f.page], *document, region, kDpi, {});
    if (!image) {
      state.SkipWithError(image.error().message().c_str());
      return;
    }
    pixels += static_cast<double>(image->width) * image->height;
    benchmark::DoNotOptimize(image->pixels.data());
  }
  report(state, figures.size(), pixels);
}

void BM_BackendFigurePng(benchmark::State& state, const char* name) {
  auto backend = scrivane::KestrumBackend::open_with_password(corpus_path(name));
  if (!backend) {
    state.SkipWithError("the corpus file did not open");
    return;
  }
  const std::vector<Figure> figures = figures_of(**backend);
  if (figures.empty()) {
    state.SkipWithError("no figure regions");
    return;
  }
  size_t next = 0;
  for (auto _ : state) {
    const Figure& f = figures[next++ % figures.size()];
    auto png = (*backend)->render_region(f.page, f.region, kDpi);
    if (!png) {
      state.SkipWithError(png.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(png->data());
  }
  report(state, figures.size(), 0);
}

BENCHMARK_CAPTURE(BM_PaintFigures, twocolumn, "twocolumn.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintFigures, scanned, "scanned.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BackendFigurePng, twocolumn, "twocolumn.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BackendFigurePng, scanned, "scanned.pdf")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
