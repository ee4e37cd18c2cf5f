// Table detection over the pages of the corpus files that hold tables (their lines built once,
// outside the timing), and over a synthetic page with many rules and many table lines.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scrivane/backend/kestrum_backend.h"
#include "scrivane/figure.h"
#include "scrivane/pipeline.h"
#include "scrivane/table.h"

namespace {

// The corpus files run by BM_DetectCorpus, picked by the benchmark argument; the DenseRange below
// spans every index, so a name added here adds a run.
const char* const kFiles[] = {"article.pdf", "twocolumn.pdf",  "xelatex.pdf", "lualatex.pdf",
                              "dvips.pdf",   "authoryear.pdf", "sample.pdf"};

// One file made ready for detection; lines and regions hold one entry per page and are indexed by
// the same page number as doc.pages.
struct Prepared {
  scrivane::DocRaw doc;
  std::vector<std::vector<scrivane::Line>> lines;
  std::vector<std::vector<scrivane::Rect>> regions;
};

// When the file does not open or extract, the empty Prepared is returned, so the timed loop then
// walks no pages and pages/s stays at zero.
Prepared prepare(const char* name) {
  Prepared out;
  auto path = std::filesystem::path(SCRIVANE_SOURCE_DIR) / "tests" / "corpus" / name;
  auto backend = scrivane::KestrumBackend::open_with_password(path);
  if (!backend) return out;
  auto doc = scrivane::extract_from(**backend, name);
  if (!doc) return out;
  out.doc = std::move(*doc);
  // Only each built page's lines are kept, moved out; the built pages themselves are dropped.
  for (auto& page : scrivane::build_pages(out.doc)) out.lines.push_back(std::move(page.lines));
  for (const auto& page : out.doc.pages) {
    auto& boxes = out.regions.emplace_back();
    // A page without figure regions still gets an empty box list, which keeps regions aligned with
    // doc.pages.
    for (const auto& region : scrivane::regions(page)) boxes.push_back(region.bbox);
  }
  return out;
}

void BM_DetectCorpus(benchmark::State& state) {
  const char* name = kFiles[state.range(0)];
  Prepared p = prepare(name);
  size_t pages = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < p.doc.pages.size(); ++i) {
      auto tables = scrivane::table::detect(p.doc.pages[i], p.lines[i], p.regions[i], 10);
      benchmark::DoNotOptimize(tables);
    }
    // Pages add up across iterations, so the rate counter divides the total by the elapsed time: a
    // 7-page file run 100 times counts 700.
    pages += p.doc.pages.size();
  }
  // The label names the file, since the run's argument shows only its index.
  state.SetLabel(name);
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DetectCorpus)->DenseRange(0, std::size(kFiles) - 1);

// A page-long grid: a rule under every one of `rows` lines of six cells.
void BM_DetectGrid(benchmark::State& state) {
  const auto rows = static_cast<size_t>(state.range(0));
  scrivane::PageRaw page;
  page.width = 612;
  // The page is as tall as the rows at 12 points apart from 72: 16 rows give 72 + 192 = 264.
  page.height = 72 + 12.0f * static_cast<float>(rows);
  std::vector<scrivane::Line> lines;
  for (size_t r = 0; r < rows; ++r) {
    float y = 72 + 12.0f * static_cast<float>(r);
    // Rule r spans 72 to 540 and lies from y - 10 to y - 9.5, between the bottom of line r - 1's
    // box ((y - 12) + 2 = y - 10) and the top of line r's box (y - 8).
    page.paths.push_back({{72, y - 10, 540, y - 9.5f}, scrivane::PathKind::HorizontalRule});
    scrivane::Line& line = lines.emplace_back();
    line.baseline = y;
    line.bbox = {72, y - 8, 540, y + 2};
    for (int c = 0; c < 6; ++c) {
      // Six cells 78 points apart from 72, each 20 wide: x = 72, 150, ..., 462, the last ending at
      // 482, inside the rules' 540.
      float x = 72 + 78.0f * static_cast<float>(c);
      line.words.push_back({"12.5", {x, y - 8, x + 20, y + 2}, 0, 0});
    }
  }
  for (auto _ : state) {
    // No figure regions are passed, so every rule and line is a candidate.
    auto tables = scrivane::table::detect(page, lines, {}, 10);
    benchmark::DoNotOptimize(tables);
  }
  state.SetComplexityN(state.range(0));
}
// Three sizes a factor of four apart, recorded as N through SetComplexityN.
BENCHMARK(BM_DetectGrid)->Arg(16)->Arg(64)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
