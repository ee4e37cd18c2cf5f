// The reader's entry point: a PDF opened from bytes, with its page tree flattened into the pages
// in document order and the attributes each page inherits. A page's own dictionary is read again
// each time the page is asked for, not held: on a long document the page dictionaries and their
// resources would be most of what the reader holds. A Document is immutable once built
// (only the object caches inside its file grow) and may serve several threads at once; it shares
// ownership of its PdfFile, so objects and streams read from it stay valid while it lives.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestrum/error.h"
#include "kestrum/font/system.h"
#include "kestrum/geom.h"
#include "kestrum/object.h"
#include "kestrum/xref.h"

namespace kestrum {

struct Font;           // kestrum/font/font.h
struct PageInherited;  // what a page-tree node passes on to its kids

// The page-tree walk stops once this many pages are collected: bounds the page list a small file
// of repeated references could claim.
inline constexpr size_t kMaxPages = 100'000;
// Nodes deeper than this stop the walk: bounds the stack a degenerate, chain-shaped tree builds.
inline constexpr size_t kMaxTreeDepth = 64;
// The joined content of one page stops growing at this size (each stream is capped on its own by
// kMaxDecodedSize, but a /Contents array may name the same compressed stream many times).
inline constexpr size_t kMaxPageContentSize = kMaxDecodedSize;

// The page size used when no node of the tree gives a media box: US Letter.
inline constexpr Rect kDefaultMediaBox{0, 0, 612, 792};

// One page with the attributes it inherits from its ancestors.
struct PageNode {
  Dict dict;  // the page dictionary itself
  // The inherited /Resources, resolved; an empty Dict when absent or not a dictionary. Never
  // null; pages that inherit one resources dictionary from an ancestor share it.
  std::shared_ptr<const Dict> resources;
  Rect media_box = kDefaultMediaBox;
  // The crop box clipped to the media box; the media box when absent or when they do not overlap.
  Rect crop_box = kDefaultMediaBox;
  int32_t rotate = 0;  // /Rotate as written, not reduced modulo 360
};

// Where the page-tree walk found a page: the page as its parent's /Kids wrote it (a reference,
// or rarely the dictionary itself) and what its ancestors pass on, shared by the kids of a node.
struct PageEntry {
  Object node;
  std::shared_ptr<const PageInherited> inherited;  // never null
};

// The first four numbers of an Array, corners normalised so that x0 <= x1 and y0 <= y1;
// non-numeric elements are skipped. Nothing for anything else or fewer than four numbers.
std::optional<Rect> rect_from(const Object& object);

// From PDF user space to a top-down raster of the page as displayed: the crop box's top-left
// corner (after `rotate`, taken modulo 360; only 90, 180 and 270 turn the page) goes to the
// origin, y grows downward, and both axes are multiplied by `scale`.
Matrix page_matrix(const Rect& crop_box, int32_t rotate, float scale);

// The page as displayed, in points: what page_matrix maps onto.
struct PageSpace {
  Matrix to_page;        // page_matrix at scale 1
  float width = 0;       // of the crop box, exchanged with the height when /Rotate is not a
  float height = 0;      // multiple of 180 (also when it is no multiple of 90 at all)
  int32_t rotation = 0;  // /Rotate reduced into [0, 360)

  Point point(float x, float y) const { return to_page.apply(x, y); }
  // A direction: the mapping without its translation.
  Point direction(float dx, float dy) const {
    return {to_page.a * dx + to_page.c * dy, to_page.b * dx + to_page.d * dy};
  }
  // The bounds of the two mapped corners of `r`. Inline: every glyph's box passes here.
  Rect rect(const Rect& r) const {
    Point a = point(r.x0, r.y0);
    Point b = point(r.x1, r.y1);
    // The far corner as first operand: where the corners' zeros differ in sign, the near one's
    // is kept.
    return {min_of(b.x, a.x), min_of(b.y, a.y), max_of(b.x, a.x), max_of(b.y, a.y)};
  }

 private:
  // fminf and fmaxf inline, bit for bit: `b` unless `a` is the smaller (larger) or `b` is NaN, so
  // of two equal values (zeros of both signs) the second comes back.
  static float min_of(float a, float b) { return a < b || std::isnan(b) ? a : b; }
  static float max_of(float a, float b) { return a > b || std::isnan(b) ? a : b; }
};
PageSpace page_space(const Rect& crop_box, int32_t rotate);

// The fonts a document keeps loaded between pages. A paper has fewer than a hundred font objects;
// a volume of a hundred papers has thousands, each holding its program, encoding and outlines
// (tens of kilobytes), while its pages need only those of the paper at hand. Room for a few
// hundred keeps a document that comes back to its fonts from loading them again.
inline constexpr size_t kCachedFonts = 512;

class Document {
 public:
  // Loads the file (decrypting with `password` when it is encrypted; empty for none), finds the
  // catalog and walks the page tree. Fails with the loading errors of PdfFile::load (Password and
  // UnsupportedEncryption among them), Parse("catalog missing") or
  // Parse("catalog has no /Pages"). A broken page tree is not an error: cycles, non-dictionary
  // nodes and over-deep branches lose pages, and a tree without pages gives zero pages.
  // Fonts without outlines of their own take them from `system_fonts` (null: from none).
  static Result<Document> from_bytes(
      Bytes bytes, std::span<const uint8_t> password = {},
      std::shared_ptr<const SystemFonts> system_fonts = default_system_fonts());

  size_t page_count() const { return pages_.size(); }
  // The page at `index`, its dictionary read again, or PageOutOfRange when
  // index >= page_count().
  Result<PageNode> page_node(size_t index) const;
  // Every page at once, for tests and tools; a long document is better asked page by page.
  std::vector<PageNode> pages() const;

  // The page's content: its /Contents streams decoded and joined, a newline between two of them.
  // Contributions that are not streams or do not decode are skipped; never fails. A page with a
  // single stream shares that stream's decoded buffer. Never null.
  SharedBytes page_content(const PageNode& page) const;

  // `key` of `dict`, references followed; nothing when absent or when it resolves to Null.
  std::optional<Object> dict_get(const Dict& dict, std::string_view key) const;
  // A copy of `object`, or of what it refers to.
  Object resolve(const Object& object) const { return file_->resolve(object); }

  const PdfFile& file() const { return *file_; }
  const std::shared_ptr<const PdfFile>& shared_file() const { return file_; }
  const Dict& trailer() const { return file_->trailer(); }
  const Dict& catalog() const { return catalog_; }
  const std::shared_ptr<const SystemFonts>& system_fonts() const { return system_fonts_; }

  // The font of object `number`, made by `load` the first time any page asks. Fonts are
  // immutable but for their own locked outline caches, so the pages of a document share them:
  // programs, encodings and outlines are read once per document, not once per page. Past
  // kCachedFonts the fonts least recently asked for and held by no page are let go (and loaded
  // again if asked for). Safe from several threads; the lock is held only for the lookup and
  // the insert, never while loading.
  std::shared_ptr<const Font> font(uint32_t number,
                                   const std::function<std::shared_ptr<const Font>()>& load) const;

  // Lets go of the fonts no page holds and of the file's cached objects, for a reader done with
  // the pages for now: they are loaded again if asked for.
  void forget_cached() const;

 private:
  Document(std::shared_ptr<const PdfFile> file, Dict catalog)
      : file_(std::move(file)), catalog_(std::move(catalog)) {}

  struct FontCache {
    struct Entry {
      std::shared_ptr<const Font> font;
      uint64_t asked = 0;  // when it was last asked for, on `clock`
    };
    std::mutex mutex;
    std::unordered_map<uint32_t, Entry> fonts;
    uint64_t clock = 0;

    // Lets go of the least recently asked fonts no page holds, down to `keep`.
    void forget_beyond(size_t keep);
  };

  std::shared_ptr<const PdfFile> file_;  // never null
  Dict catalog_;
  std::vector<PageEntry> pages_;
  std::shared_ptr<const SystemFonts> system_fonts_;
  std::shared_ptr<FontCache> font_cache_ = std::make_shared<FontCache>();
};

}  // namespace kestrum
