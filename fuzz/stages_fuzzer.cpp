// The stages after the backend, fed page primitives drawn straight from the bytes (see
// page_input.h): the whole driver from line building to the bibliography runs on them through
// a page source of its own, without images or caveman, and every writer renders the document.
// Each output must be valid UTF-8, and each writer's must end in exactly one newline.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrum/utf8.h"
#include "page_input.h"
#include "scrivane/backend/page_source.h"
#include "scrivane/doc.h"
#include "scrivane/emit/markdown.h"
#include "scrivane/emit/text.h"
#include "scrivane/emit/typst.h"
#include "scrivane/error.h"
#include "scrivane/pipeline.h"

namespace {

// Pages drawn by the input, lent to the driver as a backend lends a file's. Nothing is
// rendered: the driver asks for pictures only with an assets directory, which is never given.
class DrawnPages final : public scrivane::PageSource {
 public:
  explicit DrawnPages(std::vector<scrivane::PageRaw> pages) : pages_(std::move(pages)) {
    for (const auto& font : fuzz_input::kFonts) names_.intern(font.name);
  }

  size_t page_count() const override { return pages_.size(); }
  std::expected<scrivane::PageRaw, scrivane::Error> page(size_t index,
                                                         scrivane::FontTable& fonts) override {
    return scrivane::adopt(page_apart(index), fonts);
  }
  scrivane::PageApart page_apart(size_t index) override {
    scrivane::PageApart apart;
    if (index >= pages_.size()) {
      apart.raw = std::unexpected(scrivane::Error::page_out_of_range(index));
    } else {
      apart.raw = pages_[index];
      apart.names = names_;
    }
    return apart;
  }
  std::expected<std::vector<uint8_t>, scrivane::Error> render_region(size_t, const scrivane::Rect&,
                                                                     float) override {
    __builtin_trap();
  }
  std::expected<std::optional<std::vector<uint8_t>>, scrivane::Error> image_region(
      size_t, const scrivane::Rect&) override {
    __builtin_trap();
  }

 private:
  std::vector<scrivane::PageRaw> pages_;
  scrivane::FontTable names_;
};

void check_utf8(std::string_view text) {
  if (!kestrum::is_valid_utf8(text)) __builtin_trap();
}

// A writer's output: valid UTF-8 ending in exactly one newline.
void check_written(std::string_view text) {
  check_utf8(text);
  if (text.empty() || text.back() != '\n' || (text.size() > 1 && text[text.size() - 2] == '\n'))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input::Drawn drawn = fuzz_input::PageProgram(std::span(data, size)).run();
  scrivane::Options options;
  options.whole_glyphs = drawn.hold.whole;
  options.packed_glyphs = drawn.hold.packed;
  DrawnPages pages(std::move(drawn.pages));
  auto doc = scrivane::convert_from(pages, "drawn", options);
  // Drawn pages fail only as a scanned document: images over pages without glyphs.
  if (!doc) return 0;
  check_utf8(scrivane::to_json(*doc, scrivane::JsonLayout::Compact));
  check_written(scrivane::emit::markdown::render(*doc));
  check_written(scrivane::emit::typst::render(*doc));
  check_written(scrivane::emit::text::render(*doc));
  return 0;
}
