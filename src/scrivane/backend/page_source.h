// The interface through which the driver and the diagnostics obtain pages as page primitives
// and rasterised regions as PNG bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "scrivane/error.h"
#include "scrivane/ir.h"

namespace scrivane {

// A page read apart from the document's font table: its glyphs' font ids index `names`, the
// page's own font names in the order of first use, until `adopt` gives them the document's.
struct PageApart {
  std::expected<PageRaw, Error> raw = PageRaw{};
  FontTable names;
};

class PageSource {
 public:
  virtual ~PageSource() = default;

  virtual size_t page_count() const = 0;
  // The document's natural language as the file states it (a tag such as "en-GB"); nothing
  // when it states none.
  virtual std::optional<std::string> language() const { return std::nullopt; }
  // What the file says about itself; empty when it says nothing.
  virtual FileMetadata metadata() const { return {}; }
  // Page `index` (from 0) as primitives; interns its font names into `fonts`.
  virtual std::expected<PageRaw, Error> page(size_t index, FontTable& fonts) = 0;
  // Page `index` read apart (see PageApart). Unlike `page`, safe to call for several pages at
  // once from different threads.
  virtual PageApart page_apart(size_t index) = 0;
  // The PNG bytes of `region` (page space) of page `index`, rendered at `dpi`.
  virtual std::expected<std::vector<uint8_t>, Error> render_region(size_t index, const Rect& region,
                                                                   float dpi) = 0;
  // The PNG of the one image that `region` of page `index` shows, from the image's own pixels:
  // an image placed upright exactly over the region, not clipped and with nothing painted over
  // it. Nothing when the region shows more than that or the image cannot be decoded.
  virtual std::expected<std::optional<std::vector<uint8_t>>, Error> image_region(
      size_t index, const Rect& region) = 0;
  // Lets go of what the source caches to read pages faster (fonts, objects): for a caller done
  // reading pages for a while. Pages read later are the same, only slower.
  virtual void forget_cached() {}
};

// The page with its font names interned into `fonts`. Pages adopted one after another in page
// order get the ids that a page-by-page walk gives.
std::expected<PageRaw, Error> adopt(PageApart page, FontTable& fonts);

}  // namespace scrivane
