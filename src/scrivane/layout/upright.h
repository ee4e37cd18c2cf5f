// Pages set sideways: a landscape table or figure placed on a portrait page by turning its
// content a quarter, so that most of the page's glyphs run up or down the page. Line building
// takes upright glyphs only, so such a page is first seen turned, its text running left to
// right; the rest of the pipeline then reads it like any other page.
#pragma once

#include <vector>

#include "scrivane/backend/page_source.h"
#include "scrivane/ir.h"

namespace scrivane::layout {

// A page turned by fewer glyphs than this holds labels, a stamp or a small sideways float, not
// text to read.
inline constexpr size_t kMinTurnedGlyphs = 100;
// Share of a page's glyphs that must run sideways: a sideways table carries its caption along,
// leaving only the running head and page number upright, while a sideways plot under an
// upright caption keeps the caption, which turning the page would lose.
inline constexpr float kMinTurnedShare = 0.9f;

// How a page is turned to read it.
enum class Turn : uint8_t {
  None,
  Clockwise,         // its text ran up the page
  CounterClockwise,  // its text ran down the page
};

// The turn that makes the page's glyphs upright: nearly all of them (kMinTurnedShare) run up
// (or down) the page, within a few degrees, and there are at least kMinTurnedGlyphs of them.
Turn sideways(const PageRaw& page);

// The page as seen after `turn`: glyph boxes, origins and pen ends, path and image boxes in the
// turned page's space (rules exchange their kind), glyph angles turned with it, width and
// height exchanged. Glyphs upright before the turn (a page number) now run sideways.
void turn_page(PageRaw& page, Turn turn);

// A box of the page turned by `turn` back in the space of the page as displayed; `width` and
// `height` are the displayed page's.
Rect unturn(const Rect& box, Turn turn, float width, float height);

// The pages of a document with its sideways pages turned, as a source of images: regions of a
// turned page (in its turned space) are cut from the page as displayed. Pages themselves come
// from the wrapped source unchanged. Holds a reference to `source`, which must outlive it.
class SidewaysSource : public PageSource {
 public:
  // Turns every sideways page of `pages` (see `sideways`) and remembers how.
  SidewaysSource(PageSource& source, std::vector<PageRaw>& pages);
  // Pages are added one by one, in order, as they are read.
  explicit SidewaysSource(PageSource& source) : source_(source) {}
  // Turns the next page if it is sideways and remembers how.
  void add(PageRaw& page);

  Turn turn(size_t index) const { return index < turns_.size() ? turns_[index].turn : Turn::None; }

  size_t page_count() const override { return source_.page_count(); }
  std::optional<std::string> language() const override { return source_.language(); }
  std::expected<PageRaw, Error> page(size_t index, FontTable& fonts) override {
    return source_.page(index, fonts);
  }
  PageApart page_apart(size_t index) override { return source_.page_apart(index); }
  std::expected<std::vector<uint8_t>, Error> render_region(size_t index, const Rect& region,
                                                           float dpi) override;
  std::expected<std::optional<std::vector<uint8_t>>, Error> image_region(
      size_t index, const Rect& region) override;
  void forget_cached() override { source_.forget_cached(); }

 private:
  struct Turned {
    Turn turn = Turn::None;
    float width = 0, height = 0;  // the page as displayed
  };
  Rect displayed(size_t index, const Rect& region) const;

  PageSource& source_;
  std::vector<Turned> turns_;
};

}  // namespace scrivane::layout
