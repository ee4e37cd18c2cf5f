// Region rendering: rasterises a rectangle of an interpreted page into RGBA pixels (anti-aliased,
// over an optional white background) and encodes them as PNG. It paints what the interpreter
// recorded, in paint order: filled and stroked paths, glyphs through their outlines, and images
// of raw samples or JPEG data (an image XObject's /SMask and /Indexed palette are applied).
// There is no clipping, no blending beyond source-over, no shading and no other image format;
// anything it cannot paint is left out, never an error.
//
//   Result<Rendered> image = render_region(page, document, Rect{72, 72, 300, 200}, 150, {});
//   Result<std::vector<uint8_t>> png = image ? to_png(*image) : ...;
//
// Each call owns its pixmap and buffers; calls on different pages or regions may run at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "kestrum/error.h"
#include "kestrum/font/glyph.h"
#include "kestrum/geom.h"

namespace kestrum {

class Document;
struct Page;
struct Glyph;
struct PathItem;
struct ImageItem;

// A pixmap side is clamped to this many pixels (20000 × 20000 × 4 bytes is 1.6 GB): bounds the
// memory a region at a huge resolution claims. The scale is kept, so the rest is cut off.
inline constexpr uint32_t kMaxPixmapSide = 20000;
// Images wider than this are not painted.
inline constexpr uint32_t kMaxImageWidth = 536'870'911;
// One image is unpacked into at most this many pixels (256 MB of RGBA): a larger one is
// sampled every 2nd, 4th, ... pixel in both directions until it fits, so that a small stream
// claiming huge dimensions cannot claim an unbounded buffer. A JPEG whose own header declares
// more is not decoded at all, since the decoder would allocate its full size.
inline constexpr uint64_t kMaxImagePixels = uint64_t{1} << 26;
// Neither side of an unpacked image exceeds this: the rasteriser takes no larger source.
inline constexpr uint32_t kMaxImageSide = 32767;

struct RenderOptions {
  bool background = true;  // fill with opaque white first
  bool glyphs = true;
  bool paths = true;
  bool images = true;
};

// One record to paint, and its place in the paint order (the record's sequence number).
struct Item {
  std::variant<const PathItem*, const Glyph*, const ImageItem*> record;
  uint32_t order = 0;
};

struct Rendered {
  uint32_t width = 0;
  uint32_t height = 0;
  // width × height pixels, rows top to bottom, each R, G, B, A with straight alpha.
  std::vector<uint8_t> pixels;
};

// A path in device pixels, ready for the rasteriser: MoveTo, LineTo, CurveTo and Close only,
// every contour starting with its MoveTo.
struct DevicePath {
  std::vector<PathCmd> commands;
};

struct PixmapSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The pixmap for a region of `width` × `height` points at `scale` pixels per point: each side
// rounded up, saturated into 32 bits and clamped into 1..kMaxPixmapSide.
PixmapSize pixmap_size(float width, float height, float scale);

// Renders `region` of `page` (page space: top-left origin, y down, rotation applied, points;
// the whole page when absent) at `dpi`. `document` supplies the image data. Fails with Render:
// "bad dpi {}", "region does not overlap the page" or "cannot allocate {}x{} pixmap".
Result<Rendered> render_region(const Page& page, const Document& document,
                               std::optional<Rect> region, float dpi, const RenderOptions& options);

// A PNG file (8-bit RGBA, not interlaced) of the pixels; fails with Render "png encode: {}".
Result<std::vector<uint8_t>> to_png(const Rendered& image);

// The commands mapped through `matrix`. Commands before the first MoveTo are dropped, a MoveTo
// right after a MoveTo replaces it, a second Close adds nothing, and a line or curve after a
// Close starts at the contour's MoveTo again. Nothing when fewer than two commands remain or a
// mapped point is not finite.
std::optional<DevicePath> build_path(std::span<const PathCmd> commands, const Matrix& matrix);
std::optional<DevicePath> build_path(std::span<const PathSegment> segments, const Matrix& matrix);

}  // namespace kestrum
