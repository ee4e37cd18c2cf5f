#include "kestrum/render.h"

#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "kestrum/cairo_library.h"
#include "kestrum/checked.h"
#include "kestrum/document.h"
#include "kestrum/font/font.h"
#include "kestrum/page.h"

namespace kestrum {

namespace {

// The rasteriser keeps coordinates in 24.8 fixed point, which wraps around beyond about ±8
// million pixels; points further out are pulled in to this distance, still far off any pixmap.
constexpr float kMaxDeviceCoordinate = float(1 << 22);
// A progressive JPEG stops decoding after this many scans: each scan revisits the whole image,
// so a small file of empty scans would otherwise take time in proportion to their number.
constexpr int kMaxJpegScans = 1000;
// The JPEG decoder's own working memory (coefficient buffers of progressive images among it)
// stays below this; a file that needs more is not painted.
constexpr long kMaxJpegMemory = 512L << 20;

// Stroke widths are capped at this many pixels: a wider stroke covers any pixmap anyway.
constexpr float kMaxStrokeWidth = kMaxDeviceCoordinate;
constexpr float kMinStrokeWidth = 0.1f;

float clamp01(float v) {
  return v > 0 ? (v < 1 ? v : 1) : 0;  // NaN gives 0
}

struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
};

// A colour with any NaN component is opaque black.
Rgba paint_color(const Rgb& c, float alpha) {
  if (std::isnan(c.r) || std::isnan(c.g) || std::isnan(c.b) || std::isnan(alpha)) return {};
  return {clamp01(c.r), clamp01(c.g), clamp01(c.b), clamp01(alpha)};
}

// Collects mapped commands under the rules of build_path.
class PathBuilder {
 public:
  PathBuilder(const Matrix& matrix, DevicePath& out) : m_(matrix), out_(out) {
    out_.commands.clear();
  }

  void move(float x, float y) {
    const Point p = map(x, y);
    start_ = p;
    started_ = true;
    closed_ = false;
    if (!out_.commands.empty() && out_.commands.back().kind == PathCmd::Kind::MoveTo) {
      out_.commands.back() = PathCmd::move_to(p.x, p.y);
    } else {
      out_.commands.push_back(PathCmd::move_to(p.x, p.y));
    }
  }
  void line(float x, float y) {
    if (!begin_segment()) return;
    const Point p = map(x, y);
    out_.commands.push_back(PathCmd::line_to(p.x, p.y));
  }
  void curve(float x1, float y1, float x2, float y2, float x, float y) {
    if (!begin_segment()) return;
    const Point a = map(x1, y1), b = map(x2, y2), p = map(x, y);
    out_.commands.push_back(PathCmd::curve_to(a.x, a.y, b.x, b.y, p.x, p.y));
  }
  void close() {
    if (!started_ || closed_) return;
    closed_ = true;
    out_.commands.push_back(PathCmd::close());
  }
  // Whether the commands make a path: two or more, every point finite.
  bool finish() const {
    if (out_.commands.size() < 2) return false;
    for (const PathCmd& c : out_.commands) {
      if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.x1) ||
          !std::isfinite(c.y1) || !std::isfinite(c.x2) || !std::isfinite(c.y2)) {
        return false;
      }
    }
    return true;
  }

 private:
  bool begin_segment() {
    if (!started_) return false;
    if (closed_) out_.commands.push_back(PathCmd::move_to(start_.x, start_.y));
    closed_ = false;
    return true;
  }
  Point map(float x, float y) const { return m_.apply(x, y); }

  Matrix m_;
  DevicePath& out_;
  Point start_;
  bool started_ = false;
  bool closed_ = false;
};

bool build_into(std::span<const PathCmd> commands, const Matrix& matrix, DevicePath& out) {
  PathBuilder b(matrix, out);
  for (const PathCmd& c : commands) {
    switch (c.kind) {
      case PathCmd::Kind::MoveTo:
        b.move(c.x, c.y);
        break;
      case PathCmd::Kind::LineTo:
        b.line(c.x, c.y);
        break;
      case PathCmd::Kind::CurveTo:
        b.curve(c.x1, c.y1, c.x2, c.y2, c.x, c.y);
        break;
      case PathCmd::Kind::Close:
        b.close();
        break;
    }
  }
  return b.finish();
}

bool build_into(std::span<const PathSegment> segments, const Matrix& matrix, DevicePath& out) {
  PathBuilder b(matrix, out);
  for (const PathSegment& s : segments) {
    switch (s.kind) {
      case PathSegment::Kind::MoveTo:
        b.move(s.p[0].x, s.p[0].y);
        break;
      case PathSegment::Kind::LineTo:
        b.line(s.p[0].x, s.p[0].y);
        break;
      case PathSegment::Kind::CurveTo:
        b.curve(s.p[0].x, s.p[0].y, s.p[1].x, s.p[1].y, s.p[2].x, s.p[2].y);
        break;
      case PathSegment::Kind::Close:
        b.close();
        break;
    }
  }
  return b.finish();
}

double to_cairo(float v) {
  return std::clamp(v, -kMaxDeviceCoordinate, kMaxDeviceCoordinate);
}

// Sets `path` as the context's current path.
void trace(const CairoLibrary& cairo, cairo_t* cr, const DevicePath& path) {
  cairo.new_path(cr);
  for (const PathCmd& c : path.commands) {
    switch (c.kind) {
      case PathCmd::Kind::MoveTo:
        cairo.move_to(cr, to_cairo(c.x), to_cairo(c.y));
        break;
      case PathCmd::Kind::LineTo:
        cairo.line_to(cr, to_cairo(c.x), to_cairo(c.y));
        break;
      case PathCmd::Kind::CurveTo:
        cairo.curve_to(cr, to_cairo(c.x1), to_cairo(c.y1), to_cairo(c.x2), to_cairo(c.y2),
                       to_cairo(c.x), to_cairo(c.y));
        break;
      case PathCmd::Kind::Close:
        cairo.close_path(cr);
        break;
    }
  }
}

// The bounds of every point of the path, control points included.
Rect bounds_of(const DevicePath& path) {
  Rect r{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
         -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  auto add = [&r](float x, float y) {
    r.x0 = std::min(r.x0, x);
    r.y0 = std::min(r.y0, y);
    r.x1 = std::max(r.x1, x);
    r.y1 = std::max(r.y1, y);
  };
  for (const PathCmd& c : path.commands) {
    if (c.kind == PathCmd::Kind::Close) continue;
    if (c.kind == PathCmd::Kind::CurveTo) {
      add(c.x1, c.y1);
      add(c.x2, c.y2);
    }
    add(c.x, c.y);
  }
  return r;
}

// The colours of an /Indexed image by index, as opaque pixels.
using Palette = std::array<uint32_t, 256>;

// An unpacked image in the rasteriser's pixel format: premultiplied 0xAARRGGBB words.
struct ImageBuffer {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t step = 1;  // buffer pixel (x, y) shows source pixel (x × step, y × step)
  std::vector<uint32_t> pixels;
};

constexpr uint32_t opaque(uint32_t r, uint32_t g, uint32_t b) {
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

uint32_t to_byte(float v) {
  return v > 0 ? (v < 255 ? static_cast<uint32_t>(v) : 255) : 0;  // NaN gives 0
}

// Sizes `buffer` for an image of w × h source pixels, every step-th pixel of it when the whole
// would exceed kMaxImagePixels or kMaxImageSide. False when the buffer cannot be had.
bool size_buffer(uint32_t w, uint32_t h, ImageBuffer& buffer) {
  uint64_t step = 1;
  auto side = [&step](uint32_t n) { return (uint64_t{n} + step - 1) / step; };
  while (side(w) * side(h) > kMaxImagePixels || side(w) > kMaxImageSide ||
         side(h) > kMaxImageSide) {
    step *= 2;
  }
  buffer.width = static_cast<uint32_t>(side(w));
  buffer.height = static_cast<uint32_t>(side(h));
  buffer.step = static_cast<uint32_t>(step);
  buffer.pixels.clear();
  try {
    buffer.pixels.resize(size_t{buffer.width} * buffer.height);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Sample value 0..255 of the `bits`-wide field at bit `at` of `row`; bytes past its end read 0.
inline uint32_t sample(std::span<const uint8_t> row, uint64_t at, uint32_t bits) {
  const uint64_t byte = at >> 3;
  auto get = [&row](uint64_t i) -> uint32_t { return i < row.size() ? row[i] : 0; };
  switch (bits) {
    case 8:
    case 16:
      return get(byte);
    case 1:
    case 2:
    case 4: {
      const uint32_t shift = 8 - bits - static_cast<uint32_t>(at & 7);
      const uint32_t field = (get(byte) >> shift) & ((1u << bits) - 1);
      return field * 255 / ((1u << bits) - 1);
    }
    default:
      return 0;
  }
}

// The unscaled field of 1, 2, 4 or 8 bits at bit `at` (the first byte of 16), as a palette
// index; bytes past the row's end read 0.
inline uint32_t index(std::span<const uint8_t> row, uint64_t at, uint32_t bits) {
  const uint64_t byte = at >> 3;
  const uint32_t value = byte < row.size() ? row[byte] : 0;
  if (bits >= 8) return value;
  return (value >> (8 - bits - static_cast<uint32_t>(at & 7))) & ((1u << bits) - 1);
}

// Raw samples, most significant bit first, rows starting on byte boundaries; /Decode is not
// applied. Image masks paint `mask_color` where the sample is 0.
// Samples, or palette indices when `palette` is given (an /Indexed image: the index is the
// sample's own field, not scaled).
void unpack_samples(const ImageItem& image, std::span<const uint8_t> data, ImageBuffer& buffer,
                    const Palette* palette = nullptr) {
  const uint32_t bits = image.bits_per_component < 2 ? 1 : image.bits_per_component;
  const uint32_t n = image.components == 0 ? 1 : image.components;
  const uint64_t pixel_bits = uint64_t{n} * bits;
  const uint64_t row_bytes = (uint64_t{image.width} * pixel_bits + 7) / 8;
  const uint32_t mask_color = opaque(to_byte(image.color.r * 255), to_byte(image.color.g * 255),
                                     to_byte(image.color.b * 255));
  const uint64_t step = buffer.step;
  for (uint32_t by = 0; by < buffer.height; ++by) {
    const uint64_t start = saturating_mul<uint64_t>(by * step, row_bytes);
    std::span<const uint8_t> row;
    if (start < data.size())
      row = data.subspan(start, std::min<uint64_t>(row_bytes, data.size() - start));
    uint32_t* out = buffer.pixels.data() + size_t{by} * buffer.width;
    // Whole rows of bytes, the common case, go without the per-sample bounds and bit fields.
    if (bits == 8 && step == 1 && row.size() == row_bytes && !image.image_mask) {
      const uint8_t* in = row.data();
      if (palette != nullptr && n == 1) {
        for (uint32_t x = 0; x < buffer.width; ++x) out[x] = (*palette)[in[x]];
        continue;
      }
      if (n == 1) {
        for (uint32_t x = 0; x < buffer.width; ++x) out[x] = opaque(in[x], in[x], in[x]);
        continue;
      }
      if (n == 3) {
        for (uint32_t x = 0; x < buffer.width; ++x, in += 3) out[x] = opaque(in[0], in[1], in[2]);
        continue;
      }
    }
    for (uint32_t bx = 0; bx < buffer.width; ++bx) {
      const uint64_t at = bx * step * pixel_bits;
      const uint32_t s0 = sample(row, at, bits);
      if (image.image_mask) {
        out[bx] = s0 == 0 ? mask_color : 0;
        continue;
      }
      if (palette != nullptr) {
        out[bx] = (*palette)[index(row, at, bits)];
        continue;
      }
      if (n == 3) {
        out[bx] = opaque(s0, sample(row, at + bits, bits), sample(row, at + 2 * bits, bits));
      } else if (n == 4) {
        const float k = 1 - static_cast<float>(sample(row, at + 3 * bits, bits)) / 255;
        out[bx] = opaque(to_byte((255 - s0) * k),
                         to_byte((255 - static_cast<float>(sample(row, at + bits, bits))) * k),
                         to_byte((255 - static_cast<float>(sample(row, at + 2 * bits, bits))) * k));
      } else {
        out[bx] = opaque(s0, s0, s0);
      }
    }
  }
}

// An /Indexed image's colours by index, opaque; indices past hival take the table's bytes all the
// same, 0 where the table ends.
bool read_palette(const Document& document, const Object& written, Palette& palette) {
  const Object space = document.resolve(written);
  const Array* items = space.as_array();
  if (items == nullptr || items->size() < 4) return false;
  const Object family = document.resolve((*items)[0]);
  const std::string* name = family.as_name();
  if (name == nullptr || (*name != "Indexed" && *name != "I")) return false;
  const size_t n = Interpreter(document).components_of((*items)[1], 0);
  const Object table = document.resolve((*items)[3]);
  std::span<const uint8_t> bytes;
  Result<Decoded> decoded = std::unexpected(Error::parse(""));
  if (const Bytes* text = table.as_string()) {
    bytes = *text;
  } else if (const Stream* stream = table.as_stream()) {
    decoded = document.file().decode(*stream);
    if (!decoded) return false;
    bytes = decoded->view();
  } else {
    return false;
  }
  for (size_t i = 0; i < palette.size(); ++i) {
    auto at = [&](size_t k) -> uint32_t {
      const size_t j = i * n + k;
      return j < bytes.size() ? bytes[j] : 0;
    };
    if (n == 3) {
      palette[i] = opaque(at(0), at(1), at(2));
    } else if (n == 4) {
      const uint32_t k = 255 - at(3);
      palette[i] =
          opaque((255 - at(0)) * k / 255, (255 - at(1)) * k / 255, (255 - at(2)) * k / 255);
    } else {
      palette[i] = opaque(at(0), at(0), at(0));
    }
  }
  return true;
}

// Multiplies each pixel of `image` (the record's w × h) by the grey of the soft mask's pixel
// (mask_w × mask_h, in `mask`) at the same place in the unit square. `columns` is scratch.
void apply_soft_mask(ImageBuffer& image, uint32_t w, uint32_t h, const ImageBuffer& mask,
                     uint32_t mask_w, uint32_t mask_h, std::vector<uint32_t>& columns) {
  auto to_mask = [&mask](uint32_t b, uint32_t step, uint32_t side, uint32_t mask_side,
                         uint32_t last) {
    const uint64_t m = uint64_t{b} * step * mask_side / side / mask.step;
    return static_cast<uint32_t>(std::min<uint64_t>(m, last));
  };
  columns.resize(image.width);
  for (uint32_t bx = 0; bx < image.width; ++bx) {
    columns[bx] = to_mask(bx, image.step, w, mask_w, mask.width - 1);
  }
  for (uint32_t by = 0; by < image.height; ++by) {
    const uint32_t* mask_row =
        mask.pixels.data() +
        size_t{to_mask(by, image.step, h, mask_h, mask.height - 1)} * mask.width;
    uint32_t* row = image.pixels.data() + size_t{by} * image.width;
    for (uint32_t bx = 0; bx < image.width; ++bx) {
      const uint32_t alpha = mask_row[columns[bx]] & 0xFF;
      const uint32_t p = row[bx];
      auto times = [alpha](uint32_t c) { return (c * alpha + 127) / 255; };
      row[bx] = (times(p >> 24) << 24) | (times((p >> 16) & 0xFF) << 16) |
                (times((p >> 8) & 0xFF) << 8) | times(p & 0xFF);
    }
  }
}

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

void jpeg_quiet(j_common_ptr) {}

void jpeg_progress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) {
    jpeg_fail(cinfo);
  }
}

// Decodes JPEG `data` into the buffer sized for the record's w × h: pixel (x, y) takes the
// JPEG's colour where x and y lie inside both, the rest stays transparent (cropped or padded,
// not scaled). False when the data does not decode or declares more than kMaxImagePixels.
// Holds no object with a destructor between setjmp and the decoder's calls, which may jump.
bool decode_jpeg(std::span<const uint8_t> data, uint32_t w, uint32_t h, ImageBuffer& buffer,
                 std::vector<uint8_t>& row) {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  jpeg_progress_mgr progress{};
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpeg_fail;
  errors.manager.output_message = jpeg_quiet;
  progress.progress_monitor = jpeg_progress;
  jpeg_create_decompress(&cinfo);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.mem->max_memory_to_use = kMaxJpegMemory;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
      uint64_t{cinfo.image_width} * cinfo.image_height > kMaxImagePixels) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  // Adobe's CMYK JPEGs store inverted inks.
  const bool inverted = cmyk && cinfo.saw_Adobe_marker;
  const uint32_t jw = cinfo.output_width;
  const uint32_t columns = std::min(w, jw);
  const uint32_t rows = std::min<uint32_t>(h, cinfo.output_height);
  bool have_row = true;
  try {
    row.resize(size_t{jw} * 4);  // bounded by kMaxImagePixels
  } catch (const std::bad_alloc&) {
    have_row = false;
  }
  if (!have_row) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < rows) {
    const uint32_t y = cinfo.output_scanline;
    JSAMPROW line = row.data();
    if (jpeg_read_scanlines(&cinfo, &line, 1) != 1) break;
    if (y % buffer.step != 0) continue;
    uint32_t* out = buffer.pixels.data() + size_t{y / buffer.step} * buffer.width;
    for (uint32_t bx = 0, x = 0; x < columns; ++bx, x += buffer.step) {
      const uint8_t* p = row.data() + size_t{x} * 4;
      if (!cmyk) {
        out[bx] = opaque(p[0], p[1], p[2]);
      } else if (inverted) {
        out[bx] = opaque(p[0] * p[3] / 255u, p[1] * p[3] / 255u, p[2] * p[3] / 255u);
      } else {
        out[bx] = opaque((255u - p[0]) * (255u - p[3]) / 255u, (255u - p[1]) * (255u - p[3]) / 255u,
                         (255u - p[2]) * (255u - p[3]) / 255u);
      }
    }
  }
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool is_jpeg(std::string_view filter) {
  return filter == "DCTDecode" || filter == "DCT";
}

// Unpacks or decodes images into premultiplied pixels, with their palette and soft mask, reusing
// its buffers from image to image.
class ImageDecoder {
 public:
  explicit ImageDecoder(const Document& document) : document_(document) {}

  // The pixels of `image` in buffer(); false when it cannot be painted (unsupported filter,
  // damaged data, no memory).
  bool decode(const ImageItem& image) {
    const uint32_t w = image.width, h = image.height;
    if (w == 0 || h == 0 || w > kMaxImageWidth) return false;
    Result<Decoded> data = image.decode(document_.file());
    if (!data) return false;
    if (data->image_filter && !is_jpeg(*data->image_filter)) return false;  // JPX, CCITT, JBIG2
    // An image XObject's dictionary may give what the record does not: a palette and a soft
    // mask.
    std::optional<Object> soft_mask;
    const Palette* palette = nullptr;
    if (const Ref* ref = std::get_if<Ref>(&image.source); ref != nullptr && !image.image_mask) {
      const Object object = document_.resolve(Object(*ref));
      if (const Stream* stream = object.as_stream()) {
        std::optional<Object> space = document_.dict_get(stream->dict, "ColorSpace");
        if (space && read_palette(document_, *space, palette_)) palette = &palette_;
        soft_mask = document_.dict_get(stream->dict, "SMask");
      }
    }
    if (!fill(image, w, h, *data, buffer_, palette)) return false;
    if (soft_mask && soft_mask->as_stream() != nullptr) mask(*soft_mask->as_stream(), w, h);
    return true;
  }

  ImageBuffer& buffer() { return buffer_; }

 private:
  // Unpacks or decodes the data of a w × h image into `buffer`; false when it cannot be painted.
  bool fill(const ImageItem& image, uint32_t w, uint32_t h, const Decoded& data,
            ImageBuffer& buffer, const Palette* palette) {
    if (!size_buffer(w, h, buffer)) return false;
    if (!data.image_filter) {
      unpack_samples(image, data.view(), buffer, palette);
      return true;
    }
    return decode_jpeg(data.view(), w, h, buffer, row_);
  }

  // Applies the soft mask `stream` to buffer_; a mask that cannot be read leaves it opaque.
  void mask(const Stream& stream, uint32_t w, uint32_t h) {
    Result<Decoded> data = document_.file().decode(stream);
    if (!data || (data->image_filter && !is_jpeg(*data->image_filter))) return;
    auto number = [&](std::string_view key, int64_t fallback) {
      std::optional<Object> value = document_.dict_get(stream.dict, key);
      std::optional<int64_t> n = value ? value->as_int() : std::nullopt;
      return std::clamp<int64_t>(n.value_or(fallback), 0, std::numeric_limits<uint32_t>::max());
    };
    ImageItem grey;
    grey.width = static_cast<uint32_t>(number("Width", 0));
    grey.height = static_cast<uint32_t>(number("Height", 0));
    grey.bits_per_component =
        static_cast<uint8_t>(std::clamp<int64_t>(number("BitsPerComponent", 8), 1, 16));
    grey.components = 1;
    if (grey.width == 0 || grey.height == 0 || grey.width > kMaxImageWidth) return;
    if (!fill(grey, grey.width, grey.height, *data, mask_buffer_, nullptr)) return;
    apply_soft_mask(buffer_, w, h, mask_buffer_, grey.width, grey.height, columns_);
  }

  const Document& document_;
  ImageBuffer buffer_;
  ImageBuffer mask_buffer_;
  Palette palette_;
  std::vector<uint8_t> row_;
  std::vector<uint32_t> columns_;
};

// The painter of one call: the pixmap's context and the scratch reused from item to item.
class Painter {
 public:
  Painter(const CairoLibrary& cairo, cairo_t* cr, const Document& document, uint32_t width,
          uint32_t height, const Matrix& device)
      : cairo_(cairo), cr_(cr), width_(width), height_(height), device_(device), images_(document) {
    scale_ = std::sqrt(device.a * device.a + device.b * device.b);
  }

  void path(const PathItem& item, std::span<const PathSegment> segments) {
    if (!item.fill && !item.stroke) return;
    if (!build_into(segments, device_, scratch_)) return;
    float width = item.line_width * scale_;
    if (!(width >= kMinStrokeWidth)) width = kMinStrokeWidth;  // NaN too
    width = std::min(width, kMaxStrokeWidth);
    // A miter join reaches at most twice the width (the miter limit 4 times half of it) out.
    if (!visible(bounds_of(scratch_), item.stroke ? 2 * width + 1 : 1)) return;
    trace(cairo_, cr_, scratch_);
    if (item.fill) {
      set_color(paint_color(*item.fill, item.fill_alpha));
      cairo_.set_fill_rule(cr_, item.even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      cairo_.fill_preserve(cr_);
    }
    if (item.stroke) {
      set_color(paint_color(*item.stroke, item.stroke_alpha));
      cairo_.set_line_width(cr_, width);
      cairo_.set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
      cairo_.set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
      cairo_.set_miter_limit(cr_, 4);
      cairo_.stroke_preserve(cr_);
    }
    cairo_.new_path(cr_);
  }

  void glyph(const Glyph& glyph) {
    if (!glyph.font) return;
    const Matrix matrix = concat(glyph.glyph_matrix, device_);
    // The record's box holds the outline's points, so a glyph off the pixmap is not outlined.
    if (!visible(apply_rect(device_, glyph.bbox), 1)) return;
    CodeItem item;
    item.code = glyph.code;
    item.cid = glyph.cid;
    item.width = glyph.width;
    item.space = glyph.is_space;
    if (std::optional<std::string_view> text = glyph.raw_text()) item.text = std::string(*text);
    std::shared_ptr<const Outline> outline = glyph.font->outline(item);
    if (!outline || !build_into(outline->commands, matrix, scratch_)) return;
    trace(cairo_, cr_, scratch_);
    set_color(paint_color(glyph.color, glyph.alpha));
    cairo_.set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_.fill(cr_);
  }

  void image(const ImageItem& image) {
    const Matrix placed = concat(image.image_matrix, device_);
    if (!visible(apply_rect(placed, Rect{0, 0, 1, 1}), 1)) return;
    if (!images_.decode(image)) return;
    ImageBuffer& buffer = images_.buffer();
    // The buffer's pixels onto the unit square, then onto the page and the pixmap.
    const Matrix m = concat(Matrix::scale(1.0f / static_cast<float>(buffer.width),
                                          1.0f / static_cast<float>(buffer.height)),
                            placed);
    cairo_matrix_t to_device;
    cairo_.matrix_init(&to_device, m.a, m.b, m.c, m.d, m.e, m.f);
    cairo_matrix_t check = to_device;
    if (cairo_.matrix_invert(&check) != CAIRO_STATUS_SUCCESS) return;  // flat or not finite
    cairo_surface_t* source = cairo_.image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(buffer.pixels.data()), CAIRO_FORMAT_ARGB32,
        static_cast<int>(buffer.width), static_cast<int>(buffer.height),
        static_cast<int>(buffer.width * 4));
    if (cairo_.surface_status(source) == CAIRO_STATUS_SUCCESS) {
      cairo_.save(cr_);
      cairo_.transform(cr_, &to_device);
      cairo_.set_source_surface(cr_, source, 0, 0);
      // Bilinear where the image is enlarged; where it is reduced, as figures of scans and
      // plots exported at print resolution are, plain bilinear sampling would skip most source
      // pixels and break up thin lines and small lettering, so the reduction averages them.
      cairo_.pattern_set_filter(cairo_.get_source(cr_), CAIRO_FILTER_GOOD);
      cairo_.new_path(cr_);
      cairo_.rectangle(cr_, 0, 0, buffer.width, buffer.height);
      cairo_.clip(cr_);
      cairo_.paint_with_alpha(cr_, clamp01(image.alpha));
      cairo_.restore(cr_);
    }
    cairo_.surface_destroy(source);
  }

 private:
  void set_color(const Rgba& c) { cairo_.set_source_rgba(cr_, c.r, c.g, c.b, c.a); }

  // Whether `box` (device pixels), grown by `margin` on every side, meets the pixmap.
  bool visible(const Rect& box, float margin) const {
    return box.x0 - margin < static_cast<float>(width_) && box.x1 + margin > 0 &&
           box.y0 - margin < static_cast<float>(height_) && box.y1 + margin > 0;
  }

  const CairoLibrary& cairo_;
  cairo_t* cr_;
  uint32_t width_;
  uint32_t height_;
  Matrix device_;
  float scale_ = 1;
  DevicePath scratch_;
  ImageDecoder images_;
};

// Premultiplied native-endian 0xAARRGGBB words become R, G, B, A bytes with straight alpha, in
// place.
void to_straight_alpha(std::vector<uint8_t>& pixels) {
  for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    uint32_t word;
    std::memcpy(&word, &pixels[i], 4);
    const uint32_t a = word >> 24;
    uint32_t rgb[3] = {(word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF};
    if (a < 255) {
      // min(255, floor(c × 255 / a + 0.5)) in integers.
      for (uint32_t& c : rgb) c = a == 0 ? 0 : std::min(255u, (2 * c * 255 + a) / (2 * a));
    }
    pixels[i] = static_cast<uint8_t>(rgb[0]);
    pixels[i + 1] = static_cast<uint8_t>(rgb[1]);
    pixels[i + 2] = static_cast<uint8_t>(rgb[2]);
    pixels[i + 3] = static_cast<uint8_t>(a);
  }
}

void collect(const Page& page, const RenderOptions& options, std::vector<Item>& items) {
  items.reserve((options.paths ? page.paths.size() : 0) +
                (options.glyphs ? page.glyphs.size() : 0) +
                (options.images ? page.images.size() : 0));
  if (options.paths) {
    for (const PathItem& p : page.paths) items.push_back({&p, p.sequence});
  }
  if (options.glyphs) {
    for (const Glyph& g : page.glyphs) {
      // Modes 3 and 7 are invisible text; every other mode is painted as filled outlines.
      if (g.render_mode != 3 && g.render_mode != 7) items.push_back({&g, g.sequence});
    }
  }
  if (options.images) {
    for (const ImageItem& i : page.images) items.push_back({&i, i.sequence});
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.order < b.order; });
}

struct PngWriter {
  std::vector<uint8_t> bytes;
  std::string error;
};

[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
  static_cast<PngWriter*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

void png_append(png_structp png, png_bytep data, size_t size) {
  bool grown = true;
  try {
    auto& bytes = static_cast<PngWriter*>(png_get_io_ptr(png))->bytes;
    bytes.insert(bytes.end(), data, data + size);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  if (!grown) png_error(png, "out of memory");
}

void png_flush(png_structp) {}

// Writes the image into `writer`; false with writer.error set on failure. Holds no object with
// a destructor between setjmp and the encoder's calls, which may jump.
bool write_png(const Rendered& image, PngWriter& writer) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, png_fail, png_quiet);
  if (png == nullptr) {
    writer.error = "cannot create the encoder";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    writer.error = "cannot create the encoder";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &writer, png_append, png_flush);
  // Half the time of the default level on page-sized images, for a few per cent more bytes.
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t stride = size_t{image.width} * 4;
  for (uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels.data() + y * stride);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

PixmapSize pixmap_size(float width, float height, float scale) {
  auto side = [scale](float points) {
    const float pixels = std::ceil(points * scale);
    uint32_t n = 0;
    if (pixels >= 4294967295.0f) {
      n = std::numeric_limits<uint32_t>::max();
    } else if (pixels > 0) {
      n = static_cast<uint32_t>(pixels);
    }
    return std::clamp<uint32_t>(n, 1, kMaxPixmapSide);
  };
  return {side(width), side(height)};
}

std::optional<DevicePath> build_path(std::span<const PathCmd> commands, const Matrix& matrix) {
  DevicePath path;
  if (!build_into(commands, matrix, path)) return std::nullopt;
  return path;
}

std::optional<DevicePath> build_path(std::span<const PathSegment> segments, const Matrix& matrix) {
  DevicePath path;
  if (!build_into(segments, matrix, path)) return std::nullopt;
  return path;
}

Result<Rendered> render_region(const Page& page, const Document& document,
                               std::optional<Rect> region, float dpi,
                               const RenderOptions& options) {
  const float scale = dpi / 72;
  if (!(scale > 0) || !std::isfinite(scale)) {
    return std::unexpected(Error::render(fmt::format("bad dpi {}", dpi)));
  }
  float page_width = page.crop_box.width();
  float page_height = page.crop_box.height();
  if (page.rotate % 180 != 0) std::swap(page_width, page_height);
  Rect clip{0, 0, page_width, page_height};
  if (region) {
    // Written so that a NaN side falls back to the page's edge.
    if (region->x0 > 0) clip.x0 = region->x0;
    if (region->y0 > 0) clip.y0 = region->y0;
    if (region->x1 < page_width) clip.x1 = region->x1;
    if (region->y1 < page_height) clip.y1 = region->y1;
  }
  if (!(clip.width() > 0 && clip.height() > 0)) {
    return std::unexpected(Error::render("region does not overlap the page"));
  }
  const CairoLibrary* library = cairo_library();
  if (library == nullptr) return std::unexpected(Error::render("cannot load the rasteriser"));
  const CairoLibrary& cairo = *library;
  const PixmapSize size = pixmap_size(clip.width(), clip.height(), scale);
  auto no_pixmap = [&size] {
    return std::unexpected(
        Error::render(fmt::format("cannot allocate {}x{} pixmap", size.width, size.height)));
  };

  // The pixmap is the result's own buffer: the rasteriser paints into it, and it is converted
  // to straight alpha in place.
  Rendered out;
  out.width = size.width;
  out.height = size.height;
  try {
    out.pixels.resize(size_t{size.width} * size.height * 4);
  } catch (const std::bad_alloc&) {
    return no_pixmap();
  }
  if (options.background) std::fill(out.pixels.begin(), out.pixels.end(), uint8_t{0xFF});
  cairo_surface_t* surface = cairo.image_surface_create_for_data(
      out.pixels.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(size.width),
      static_cast<int>(size.height), static_cast<int>(size.width * 4));
  if (cairo.surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo.surface_destroy(surface);
    return no_pixmap();
  }
  cairo_t* cr = cairo.create(surface);
  if (cairo.status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo.destroy(cr);
    cairo.surface_destroy(surface);
    return no_pixmap();
  }

  const Matrix device =
      concat(page.page_matrix(scale), Matrix::translate(-clip.x0 * scale, -clip.y0 * scale));
  std::vector<Item> items;
  collect(page, options, items);
  {
    Painter painter(cairo, cr, document, size.width, size.height, device);
    for (const Item& item : items) {
      if (auto* p = std::get_if<const PathItem*>(&item.record)) {
        painter.path(**p, page.segments_of(**p));
      } else if (auto* g = std::get_if<const Glyph*>(&item.record)) {
        painter.glyph(**g);
      } else {
        painter.image(*std::get<const ImageItem*>(item.record));
      }
    }
  }
  cairo.destroy(cr);
  cairo.surface_flush(surface);
  cairo.surface_destroy(surface);
  to_straight_alpha(out.pixels);
  return out;
}

std::optional<Rendered> image_pixels(const Document& document, const ImageItem& image) {
  ImageDecoder decoder(document);
  if (!decoder.decode(image)) return std::nullopt;
  const ImageBuffer& buffer = decoder.buffer();
  Rendered out;
  out.width = buffer.width;
  out.height = buffer.height;
  try {
    out.pixels.resize(buffer.pixels.size() * 4);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  std::memcpy(out.pixels.data(), buffer.pixels.data(), out.pixels.size());
  to_straight_alpha(out.pixels);
  return out;
}

Result<std::vector<uint8_t>> to_png(const Rendered& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != size_t{image.width} * image.height * 4) {
    return std::unexpected(Error::render("png encode: pixel buffer does not match the size"));
  }
  PngWriter writer;
  if (!write_png(image, writer)) {
    return std::unexpected(Error::render(fmt::format("png encode: {}", writer.error)));
  }
  return std::move(writer.bytes);
}

}  // namespace kestrum
