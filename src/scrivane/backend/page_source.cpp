#include "scrivane/backend/page_source.h"

#include <string>
#include <vector>

namespace scrivane {

// Interning the page's names in their order of first use gives every name the id a page-by-page
// walk would have given it.
std::expected<PageRaw, Error> adopt(PageApart page, FontTable& fonts) {
  if (!page.raw) return page.raw;
  std::vector<FontId> ids;
  ids.reserve(page.names.names.size());
  for (const std::string& name : page.names.names) ids.push_back(fonts.intern(name));
  for (Glyph& glyph : page.raw->glyphs) glyph.font = ids[glyph.font];
  // Moved, not copied: a member of a parameter is no implicit move.
  return std::move(page.raw);
}

}  // namespace scrivane
