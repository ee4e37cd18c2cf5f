#include "scrivane/backend/kestrum_backend.h"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kestrum/document.h"
#include "kestrum/font/font.h"
#include "kestrum/metadata.h"
#include "kestrum/page.h"
#include "kestrum/render.h"
#include "scrivane/backend/accents.h"
#include "scrivane/parallel.h"
#include "scrivane/text/unicode.h"

namespace scrivane {

struct KestrumBackend::Reader {
  kestrum::Document document;
  // Pages read ahead of a sequential walk, by index, and where the walk is expected next.
  std::unordered_map<size_t, PageApart> ahead;
  size_t next = 0;
};

namespace {

// From PDF user space (y up) to page space: top-left origin, y down, /Rotate applied.
class PageTransform {
 public:
  PageTransform() = default;
  explicit PageTransform(const kestrum::PageSpace& space) : space_(space) {}

  Point point(float x, float y) const { return convert(space_.point(x, y)); }
  Point direction(float dx, float dy) const { return convert(space_.direction(dx, dy)); }
  Rect rect(const kestrum::Rect& r) const {
    kestrum::Rect mapped = space_.rect(r);
    return {mapped.x0, mapped.y0, mapped.x1, mapped.y1};
  }

  float width() const { return space_.width; }
  float height() const { return space_.height; }
  int32_t rotation() const { return space_.rotation; }

 private:
  static Point convert(kestrum::Point p) { return {p.x, p.y}; }
  kestrum::PageSpace space_;
};

PdfErrorKind kind_of(const kestrum::Error& error) {
  struct Visitor {
    PdfErrorKind operator()(const kestrum::Error::Io&) const { return PdfErrorKind::Io; }
    PdfErrorKind operator()(const kestrum::Error::Parse&) const { return PdfErrorKind::Parse; }
    PdfErrorKind operator()(const kestrum::Error::Password&) const {
      return PdfErrorKind::Password;
    }
    PdfErrorKind operator()(const kestrum::Error::UnsupportedEncryption&) const {
      return PdfErrorKind::UnsupportedEncryption;
    }
    PdfErrorKind operator()(const kestrum::Error::PageOutOfRange&) const {
      return PdfErrorKind::PageOutOfRange;
    }
    PdfErrorKind operator()(const kestrum::Error::Page&) const { return PdfErrorKind::Page; }
    PdfErrorKind operator()(const kestrum::Error::Render&) const { return PdfErrorKind::Render; }
  };
  return std::visit(Visitor{}, error.variant());
}

bool finite(const Rect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

// Clips `r` to the page; false when nothing with positive height and width is left.
bool clip_to_page(Rect& r, float width, float height) {
  r.y0 = std::fmax(r.y0, 0.0f);
  r.y1 = std::fmin(r.y1, height);
  if (!(r.y1 > r.y0)) return false;
  r.x0 = std::fmax(r.x0, 0.0f);
  r.x1 = std::fmin(r.x1, width);
  return r.x1 > r.x0;
}

// At least one code point of 32 or more outside 127..159: controls alone never reach the page.
bool has_printable(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t c = next_scalar(text, i);
    if (c >= 32 && !(c >= 127 && c <= 159)) return true;
  }
  return false;
}

// The letters of the presentation-form ligatures U+FB00..U+FB06, or null.
const char* ligature_letters(char32_t c) {
  static constexpr const char* kLetters[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
  return c >= 0xFB00 && c <= 0xFB06 ? kLetters[c - 0xFB00] : nullptr;
}

// `text` with its ligature characters spelt out; `text` itself when it has none.
std::string_view expand_ligatures(std::string_view text, std::string& scratch) {
  bool any = false;
  for (size_t i = 0; i < text.size() && !any;) any = ligature_letters(next_scalar(text, i));
  if (!any) return text;
  scratch.clear();
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    char32_t c = next_scalar(text, i);
    if (const char* letters = ligature_letters(c)) {
      scratch += letters;
    } else {
      scratch.append(text.substr(start, i - start));
    }
  }
  return scratch;
}

uint16_t glyph_flags(uint16_t reader) {
  uint16_t flags = 0;
  if (reader & kestrum::kFontItalic) flags |= kFlagItalic;
  if (reader & kestrum::kFontSerif) flags |= kFlagSerif;
  if (reader & kestrum::kFontSymbolic) flags |= kFlagSymbolic;
  if (reader & kestrum::kFontFixedPitch) flags |= kFlagFixedPitch;
  if (reader & kestrum::kFontBold) flags |= kFlagBold;
  return flags;
}

// A size from the glyph's box when the reader has none: the extent across the baseline is
// about 0.7 of the size.
float estimated_size(const Rect& box, float angle) {
  float degrees = std::fmod(angle * 57.29578f, 180.0f);
  if (degrees < 0) degrees += 180.0f;
  float extent = std::fabs(degrees - 90.0f) >= 45.0f ? box.height() : box.width();
  return std::isfinite(extent) && extent > 0 ? extent / 0.7f : 1.0f;
}

// A font without a space glyph (TeX's fonts have none) spaces its words by about half its mean
// glyph width.
constexpr float kSpacePerMeanWidth = 0.5f;

// The advance of a space in `font` as a share of the em: its space glyph or half its mean glyph
// width, whichever is smaller; 0 when neither is known. Kept per font for the page's glyphs.
float space_share(const kestrum::Font* font,
                  std::unordered_map<const kestrum::Font*, float>& known) {
  if (font == nullptr) return 0;
  auto [it, added] = known.try_emplace(font, 0.0f);
  if (added) {
    // A subset's "space" is often a code the document never shows, with whatever width the
    // producer left there: half the mean width caps it.
    float estimate = font->average_width() * kSpacePerMeanWidth;
    std::optional<float> space = font->space_width();
    float width = space && estimate > 0 ? std::fmin(*space, estimate) : space.value_or(estimate);
    it->second = std::isfinite(width) && width > 0 ? width / 1000 : 0;
  }
  return it->second;
}

// Character spacing up to this share of the size is tracking, part of the glyph's advance.
constexpr float kMaxTracking = 0.5f;

// Character spacing of at least this share of the size that the content takes back with a kern
// before most letters of a line, keeping it only between words, is the producer's word space
// (a justified line set by a PostScript distiller), not tracking: its glyphs end where their
// widths do. A next glyph takes the spacing back, or keeps it, when it starts within
// kSpacingSlack of the size of where the glyph before it ends without it, or with it.
constexpr float kMinWordSpacing = 0.05f;
constexpr float kSpacingSlack = 0.25f;
// Glyphs of one run of character spacing differ in it by at most this share of the size.
constexpr float kSameSpacing = 0.01f;

// A glyph without text continues the pen of the glyph before it when it starts within this
// share of that glyph's size of where its pen stopped (a kern between letters and a ligature).
constexpr float kPenChainSlack = 0.25f;

// How far (points) a glyph's box may lie outside its clip and still count as shown: the clip is
// tracked as the bounds of its paths, and boxes pass through matrices on the way.
constexpr float kClipSlack = 1.0f;

// A glyph wholly outside the clip in force is not painted. Producers rely on this: a figure
// included as a page of another document carries that page's whole text, clipped to the
// figure's box, so without this the page's text comes out twice.
bool clipped_away(const kestrum::Glyph& g) {
  const kestrum::Rect& c = g.clip;
  const kestrum::Rect& b = g.bbox;
  if (!(std::isfinite(c.x0) && std::isfinite(c.y0) && std::isfinite(c.x1) && std::isfinite(c.y1)))
    return false;
  if (!(c.x1 > c.x0 && c.y1 > c.y0)) return false;
  return b.x1 < c.x0 - kClipSlack || b.x0 > c.x1 + kClipSlack || b.y1 < c.y0 - kClipSlack ||
         b.y0 > c.y1 + kClipSlack;
}

// A glyph drawn smaller than this (points), its box too, paints a speck at most: producers use
// such sizes to hide text (a drawing tool's source kept inside its figure), which is no text of
// the page. A size of 0 means the reader had none, and is estimated instead.
constexpr float kMinVisibleSize = 0.1f;

bool too_small_to_see(const kestrum::Glyph& g) {
  return g.size > 0 && g.size < kMinVisibleSize && g.bbox.width() < kMinVisibleSize &&
         g.bbox.height() < kMinVisibleSize;
}

// Cuts a drawing's bounds to the clip in force, as it is painted: a plot's bars on a log scale
// run far below its frame and are cut there, and without this the figure they make reaches
// over the text under it. False when nothing of it is painted.
bool cut_to_clip(const kestrum::Rect& c, float& x0, float& y0, float& x1, float& y1) {
  if (!(std::isfinite(c.x0) && std::isfinite(c.y0) && std::isfinite(c.x1) && std::isfinite(c.y1)))
    return true;
  if (!(c.x1 > c.x0 && c.y1 > c.y0)) return true;
  if (x1 < c.x0 - kClipSlack || x0 > c.x1 + kClipSlack || y1 < c.y0 - kClipSlack ||
      y0 > c.y1 + kClipSlack)
    return false;
  x0 = std::fmax(x0, c.x0);
  y0 = std::fmax(y0, c.y0);
  x1 = std::fmin(x1, c.x1);
  y1 = std::fmin(y1, c.y1);
  return true;
}

// Turns the reader's glyphs into the page's as the interpreter shows them: the reader's record of
// a glyph is read once, while it is still in cache, and never stored.
class GlyphConverter final : public kestrum::GlyphSink {
 public:
  GlyphConverter(FontTable& fonts, PageRaw& out) : fonts_(fonts), out_(out) {}

  // The page's space, once the page has begun.
  const PageTransform& space() const { return space_; }

  void begin(const kestrum::PageNode& page) override {
    space_ = PageTransform(kestrum::page_space(page.crop_box, page.rotate));
  }
  void expect(size_t glyphs) override { out_.glyphs.reserve(glyphs); }

  void take(const kestrum::Glyph& g) override {
    if (clipped_away(g) || too_small_to_see(g)) return;
    // Most glyphs are one ASCII character: printable from the space to the tilde, and no
    // ligature to spell out.
    const std::string& text = g.text;
    const bool ascii = text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80;
    if (ascii ? text[0] < 32 || text[0] == 127 : !has_printable(text)) {
      // A glyph without text (a ligature the font cannot name) drawn right where the glyph
      // before it stopped still moved the pen on: the gap after it is no word gap. One drawn
      // elsewhere (a figure's label, another line) or a space says nothing about that glyph.
      if (!out_.glyphs.empty() && !g.is_space) {
        Glyph& last = out_.glyphs.back();
        Point start = space_.point(g.origin.x, g.origin.y);
        if (std::fabs(start.x - last.pen_end.x) <= kPenChainSlack * last.size &&
            std::fabs(start.y - last.pen_end.y) <= kPenChainSlack * last.size) {
          last.pen_end = pen_end(g);
          if (!run_ends_.empty()) run_ends_.back() = natural_end(g);
        }
      }
      return;
    }
    std::string_view name = g.base_font.empty() ? g.font_name.view() : g.base_font.view();
    // The same font's glyphs name it with the same text.
    const bool same_name =
        have_last_ && ((name.data() == last_name_.data() && name.size() == last_name_.size()) ||
                       name == last_name_);
    if (!same_name) {
      id_ = fonts_.intern(name);
      flags_ = glyph_flags(g.flags);
      // The name outlives the page's interpretation: the interpreter holds every font shown
      // and every resource name met.
      last_name_ = name;
      have_last_ = true;
    }
    Glyph& glyph = out_.glyphs.emplace_back();
    glyph.bbox = space_.rect(g.bbox);
    glyph.origin = space_.point(g.origin.x, g.origin.y);
    glyph.angle = turn_of(g.angle).page_angle;
    glyph.text = ascii ? GlyphText::character(static_cast<char32_t>(text[0]))
                       : out_.add_expansion(expand_ligatures(text, scratch_));
    glyph.font = id_;
    glyph.flags = flags_;
    glyph.size =
        std::isfinite(g.size) && g.size > 0 ? g.size : estimated_size(glyph.bbox, glyph.angle);
    glyph.color = color_of(g);
    glyph.pen_end = pen_end(g);
    follow_spacing(g, glyph);
    if (g.font.get() != space_font_ || !space_known_) {
      space_font_ = g.font.get();
      space_known_ = true;
      space_width_ = space_share(space_font_, space_widths_);
    }
    glyph.space_width = space_width_;
  }

  // Settles the last run of character spacing; called once the page's content has been shown.
  void finish() { close_spacing_run(); }

 private:
  // The trigonometry of the last angle met: a page's glyphs come in long runs of one angle.
  struct Turn {
    uint32_t bits = 0;
    bool known = false;
    float cos = 0, sin = 0, page_angle = 0;
  };

  const Turn& turn_of(float angle) {
    const uint32_t bits = std::bit_cast<uint32_t>(angle);
    if (!turn_.known || turn_.bits != bits) {
      turn_.bits = bits;
      turn_.known = true;
      turn_.cos = std::cos(angle);
      turn_.sin = std::sin(angle);
      Point dir = space_.direction(turn_.cos, turn_.sin);
      turn_.page_angle = dir.x == 0 && dir.y == 0 ? 0.0f : std::atan2(dir.y, dir.x);
    }
    return turn_;
  }

  // The glyph's colour packed, kept for the run of glyphs painted in it.
  Rgba color_of(const kestrum::Glyph& g) {
    const std::array<uint32_t, 4> bits = {
        std::bit_cast<uint32_t>(g.color.r), std::bit_cast<uint32_t>(g.color.g),
        std::bit_cast<uint32_t>(g.color.b), std::bit_cast<uint32_t>(g.alpha)};
    if (!color_known_ || bits != color_bits_) {
      color_bits_ = bits;
      color_known_ = true;
      color_ = pack_rgba(g.color.r, g.color.g, g.color.b, g.alpha);
    }
    return color_;
  }

  // Where `g` ends by its width alone, without character spacing.
  Point natural_end(const kestrum::Glyph& g) {
    const float natural = g.width / 1000 * g.size;
    const float length = std::isfinite(natural) && natural >= 0 ? natural : g.advance;
    const Turn& t = turn_of(g.angle);
    return space_.point(g.origin.x + length * t.cos, g.origin.y + length * t.sin);
  }

  // Follows the runs of glyphs shown in one font and size with one character spacing, counting
  // for each glyph after the first whether it takes the spacing of the glyph before it back or
  // keeps it. `glyph` is what became of `g` on the page's list, the last glyph there.
  void follow_spacing(const kestrum::Glyph& g, const Glyph& glyph) {
    const float natural = g.width / 1000 * g.size;
    const float spacing = std::isfinite(natural) ? g.advance - natural : 0.0f;
    const bool same = g.font.get() == run_.font &&
                      std::bit_cast<uint32_t>(g.size) == run_.size_bits &&
                      std::bit_cast<uint32_t>(g.angle) == run_.angle_bits &&
                      std::fabs(spacing - run_.spacing) <= kSameSpacing * glyph.size &&
                      out_.glyphs.size() == run_.start + run_ends_.size() + 1;
    if (!same) {
      close_spacing_run();
      run_ = SpacingRun{g.font.get(), std::bit_cast<uint32_t>(g.size),
                        std::bit_cast<uint32_t>(g.angle), spacing, out_.glyphs.size() - 1};
    } else if (spacing >= kMinWordSpacing * glyph.size) {
      // The last glyph's end without the spacing and with it.
      const Point bare = run_ends_.back();
      const Turn& t = turn_of(g.angle);
      const Point step = space_.direction(spacing * t.cos, spacing * t.sin);
      const Point spaced{bare.x + step.x, bare.y + step.y};
      const Point& start = glyph.origin;
      const float to_bare = std::hypot(start.x - bare.x, start.y - bare.y);
      const float to_spaced = std::hypot(start.x - spaced.x, start.y - spaced.y);
      const float slack = kSpacingSlack * glyph.size;
      if (to_bare < to_spaced && to_bare <= slack) {
        ++run_.taken_back;
      } else if (to_spaced <= to_bare && to_spaced <= slack) {
        ++run_.kept;
      }
    }
    run_ends_.push_back(natural_end(g));
  }

  // A run whose glyphs mostly took the spacing back has it between words only: its glyphs end
  // where their widths do, so that the gap the spacing leaves between two words shows.
  void close_spacing_run() {
    if (run_.taken_back > run_.kept) {
      for (size_t k = 0; k < run_ends_.size(); ++k) {
        out_.glyphs[run_.start + k].pen_end = run_ends_[k];
      }
    }
    run_ = SpacingRun{};
    run_ends_.clear();
  }

  // Where the reader's pen stopped after `g`.
  Point pen_end(const kestrum::Glyph& g) {
    float advance = g.advance;
    // Character spacing far beyond any tracking is the producer setting a gap with it (the
    // number of a heading and its first letter, after which the rest is drawn afresh): the
    // glyph itself ends where its width does.
    const float natural = g.width / 1000 * g.size;
    if (std::isfinite(natural) && natural >= 0 && advance - natural > kMaxTracking * g.size) {
      advance = natural;
    }
    const Turn& t = turn_of(g.angle);
    return space_.point(g.origin.x + advance * t.cos, g.origin.y + advance * t.sin);
  }

  PageTransform space_;
  FontTable& fonts_;
  PageRaw& out_;
  std::unordered_map<const kestrum::Font*, float> space_widths_;
  std::string_view last_name_;
  bool have_last_ = false;
  FontId id_ = 0;
  uint16_t flags_ = 0;
  std::string scratch_;
  Turn turn_;
  // The space share of the font of the last glyph, and the colour of the last glyph.
  const kestrum::Font* space_font_ = nullptr;
  bool space_known_ = false;
  float space_width_ = 0;
  std::array<uint32_t, 4> color_bits_{};
  bool color_known_ = false;
  Rgba color_ = 0;
  // The run of glyphs with one character spacing that the last glyph belongs to: its font, size
  // and angle, the spacing (points), its first glyph on the page's list, and how many of its
  // glyphs took the spacing of the glyph before them back or kept it. `run_ends_` has where each
  // of its glyphs ends without the spacing.
  struct SpacingRun {
    const kestrum::Font* font = nullptr;
    uint32_t size_bits = 0;
    uint32_t angle_bits = 0;
    float spacing = 0;
    size_t start = 0;
    size_t taken_back = 0;
    size_t kept = 0;
  };
  SpacingRun run_;
  std::vector<Point> run_ends_;
};

using Segment = kestrum::PathSegment;

bool near(float a, float b) {
  return std::fabs(a - b) <= 0.01f;
}

// A closed axis-aligned quadrilateral drawn with straight lines, tested on user-space points.
bool is_box(std::span<const Segment> piece) {
  Point points[5];
  size_t n = 0;
  for (const Segment& s : piece) {
    switch (s.kind) {
      case Segment::Kind::MoveTo:
        if (n > 0) return false;
        points[n++] = {s.p[0].x, s.p[0].y};
        break;
      case Segment::Kind::LineTo:
        if (n > 0 && near(s.p[0].x, points[n - 1].x) && near(s.p[0].y, points[n - 1].y)) break;
        if (n == 5) return false;
        points[n++] = {s.p[0].x, s.p[0].y};
        break;
      case Segment::Kind::CurveTo:
        return false;
      case Segment::Kind::Close:
        break;
    }
  }
  if (n < 2) return false;
  if (near(points[n - 1].x, points[0].x) && near(points[n - 1].y, points[0].y)) --n;
  if (n != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    const Point& a = points[i];
    const Point& b = points[(i + 1) % 4];
    if (!near(a.x, b.x) && !near(a.y, b.y)) return false;
  }
  return true;
}

void convert_piece(const kestrum::PathItem& path, std::span<const Segment> piece,
                   const PageTransform& space, PageRaw& out) {
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  bool any = false;
  // The point as first operand: a NaN point is passed over, and a bound that meets a zero of the
  // other sign keeps its own.
  for (const Segment& s : piece) {
    for (int k = 0; k < s.points(); ++k) {
      x0 = min_of(s.p[k].x, x0);
      y0 = min_of(s.p[k].y, y0);
      x1 = max_of(s.p[k].x, x1);
      y1 = max_of(s.p[k].y, y1);
      any = true;
    }
  }
  if (!any) return;
  if (!cut_to_clip(path.clip, x0, y0, x1, y1)) return;
  bool filled = path.fill.has_value();
  bool stroked = path.stroke.has_value();
  if (stroked) {
    float grow = std::fmax(path.line_width, 0.1f) / 2;
    x0 -= grow, y0 -= grow, x1 += grow, y1 += grow;
  }
  Rect box = space.rect({x0, y0, x1, y1});
  if (!finite(box) || !clip_to_page(box, space.width(), space.height())) return;

  PathItem item;
  item.bbox = box;
  float w = box.width(), h = box.height();
  if (h <= 3 && w >= 3 * h) {
    item.kind = PathKind::HorizontalRule;
  } else if (w <= 3 && h >= 3 * w) {
    item.kind = PathKind::VerticalRule;
  } else if ((filled || stroked) && is_box(piece)) {
    item.kind = PathKind::Box;
  } else {
    item.kind = PathKind::Other;
  }
  item.thickness = std::fmin(w, h);
  item.filled = filled;
  item.stroked = stroked;
  kestrum::Rgb rgb = filled ? *path.fill : stroked ? *path.stroke : kestrum::Rgb{};
  float alpha = filled ? path.fill_alpha : path.stroke_alpha;
  item.color = pack_rgba(rgb.r, rgb.g, rgb.b, alpha);
  out.paths.push_back(item);
}

void convert_paths(const kestrum::Page& page, const PageTransform& space, PageRaw& out) {
  for (const kestrum::PathItem& path : page.paths) {
    std::span<const Segment> segments = page.segments_of(path);
    // Stroked outlines are often several rules in one path (underlines, table lines): each
    // subpath is a drawing of its own. Filled paths stay whole.
    if (!(path.stroke && !path.fill)) {
      convert_piece(path, segments, space, out);
      continue;
    }
    size_t start = 0;
    for (size_t i = 1; i <= segments.size(); ++i) {
      if (i == segments.size() || segments[i].kind == Segment::Kind::MoveTo) {
        if (i > start) convert_piece(path, segments.subspan(start, i - start), space, out);
        start = i;
      }
    }
  }
}

void convert_images(const kestrum::Page& page, const PageTransform& space, PageRaw& out) {
  for (size_t i = 0; i < page.images.size(); ++i) {
    const kestrum::ImageItem& image = page.images[i];
    Rect box = space.rect(image.bbox);
    if (!finite(box) || !clip_to_page(box, space.width(), space.height())) continue;
    out.images.push_back({box, i, image.width, image.height});
  }
}

}  // namespace

KestrumBackend::KestrumBackend(std::filesystem::path path, std::unique_ptr<Reader> reader)
    : path_(std::move(path)), reader_(std::move(reader)) {}

KestrumBackend::~KestrumBackend() = default;

std::expected<std::unique_ptr<KestrumBackend>, Error> KestrumBackend::open_with_password(
    const std::filesystem::path& path, std::optional<std::string> password) {
  auto fail = [&](const std::string& reason, PdfErrorKind kind) {
    return std::unexpected(Error::pdf_open(fmt::format("{}: {}", path.string(), reason), kind));
  };
  auto fail_io = [&](std::error_code code) { return fail(os_error_text(code), PdfErrorKind::Io); };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail_io(std::error_code(errno, std::system_category()));
  std::error_code code;
  if (std::filesystem::is_directory(path, code))
    return fail_io(std::make_error_code(std::errc::is_a_directory));
  // A file of known size is read at once: growing the buffer byte by byte took a tenth of the
  // conversion time of a small paper and briefly held the file twice. A pipe has no size.
  kestrum::Bytes bytes;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  in.clear();
  in.seekg(0);
  if (size > 0) {
    bytes.resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    bytes.resize(static_cast<size_t>(in.gcount()));
  } else {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (in.bad()) return fail_io(std::make_error_code(std::errc::io_error));

  std::span<const uint8_t> secret;
  if (password) secret = {reinterpret_cast<const uint8_t*>(password->data()), password->size()};
  // A password given for many files at once (a batch) must not lock out those that anyone may
  // open: when it fails, the empty one is tried too.
  const bool retry_empty = !secret.empty();
  auto document = kestrum::Document::from_bytes(retry_empty ? bytes : std::move(bytes), secret);
  if (!document && retry_empty && kind_of(document.error()) == PdfErrorKind::Password) {
    auto open = kestrum::Document::from_bytes(std::move(bytes), {});
    if (open) document = std::move(open);
  }
  if (!document) {
    PdfErrorKind kind = kind_of(document.error());
    // The reader says "invalid password" either way; users need to know whether to give one.
    if (kind == PdfErrorKind::Password)
      return fail(password && !password->empty() ? "wrong password" : "needs a password", kind);
    return fail(document.error().message(), kind);
  }
  auto reader = std::make_unique<Reader>(Reader{std::move(*document), {}, 0});
  return std::unique_ptr<KestrumBackend>(new KestrumBackend(path, std::move(reader)));
}

void KestrumBackend::forget_cached() {
  reader_->document.forget_cached();
}

size_t KestrumBackend::page_count() const {
  return reader_->document.page_count();
}

std::optional<std::string> KestrumBackend::language() const {
  // A language tag is short ASCII ("en-US", "zh-Hant-TW"); anything longer is damage.
  constexpr size_t kMaxTagBytes = 35;
  const kestrum::Document& document = reader_->document;
  std::optional<kestrum::Object> lang = document.dict_get(document.catalog(), "Lang");
  const kestrum::Bytes* bytes = lang ? lang->as_string() : nullptr;
  if (!bytes) return std::nullopt;
  std::span<const uint8_t> b(*bytes);
  // A text string may be UTF-16BE behind its byte-order mark; a tag keeps only its low bytes.
  bool utf16 = b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF;
  std::string tag;
  for (size_t i = utf16 ? 3 : 0; i < b.size() && tag.size() <= kMaxTagBytes; i += utf16 ? 2 : 1) {
    char c = static_cast<char>(b[i]);
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != '_') break;
    tag.push_back(c);
  }
  if (tag.empty() || tag.size() > kMaxTagBytes) return std::nullopt;
  return tag;
}

FileMetadata KestrumBackend::metadata() const {
  kestrum::Metadata read = kestrum::read_metadata(reader_->document);
  auto either = [](std::optional<std::string>& xmp, std::optional<std::string>& info) {
    return xmp ? std::move(xmp) : std::move(info);
  };
  FileMetadata out;
  out.title = either(read.xmp.title, read.info.title);
  out.author = std::move(read.info.author);
  out.creators = std::move(read.xmp.creators);
  out.subject = std::move(read.info.subject);
  out.description = std::move(read.xmp.description);
  out.keywords = either(read.xmp.keywords, read.info.keywords);
  out.subjects = std::move(read.xmp.subjects);
  out.doi = std::move(read.xmp.doi);
  out.journal = std::move(read.xmp.publication);
  out.date = std::move(read.xmp.date);
  return out;
}

namespace {

PageApart prepare(const kestrum::Document& document, size_t index) {
  PageApart prepared;
  PageRaw& out = *prepared.raw;
  GlyphConverter glyphs(prepared.names, out);
  auto page = kestrum::interpret_page(document, index, glyphs);
  glyphs.finish();
  if (!page) {
    prepared.raw =
        std::unexpected(Error::pdf_page(index, page.error().message(), kind_of(page.error())));
    return prepared;
  }
  // The page is held for the whole document: room reserved by the content's estimate and left
  // unused would be held with it.
  if (out.glyphs.capacity() > out.glyphs.size()) out.glyphs.shrink_to_fit();
  const PageTransform& space = glyphs.space();
  out.index = index;
  out.width = space.width();
  out.height = space.height();
  out.rotation = space.rotation();
  compose_accents(out);
  convert_paths(*page, space, out);
  convert_images(*page, space, out);
  return prepared;
}

}  // namespace

PageApart KestrumBackend::page_apart(size_t index) {
  if (index >= page_count()) return {std::unexpected(Error::page_out_of_range(index)), {}};
  return prepare(reader_->document, index);
}

std::expected<PageRaw, Error> KestrumBackend::page(size_t index, FontTable& fonts) {
  if (index >= page_count()) return std::unexpected(Error::page_out_of_range(index));
  Reader& reader = *reader_;
  // Pages asked for in order are interpreted ahead, several at once on the pool: interpretation
  // is the costly part and pages share nothing but the reader's locked caches. Only the font
  // names are given their ids here, one page after another, so ids stay those of a sequential
  // walk. Any other order interprets just the page asked for.
  if (index == reader.next && !reader.ahead.contains(index)) {
    size_t window = std::max<size_t>(2, 2 * std::thread::hardware_concurrency());
    size_t end = std::min(page_count(), index + window);
    std::vector<PageApart> batch = parallel_map_index(
        end - index, [&](size_t k) { return prepare(reader.document, index + k); });
    for (size_t k = 0; k < batch.size(); ++k) reader.ahead.emplace(index + k, std::move(batch[k]));
  }
  reader.next = index + 1;
  if (auto it = reader.ahead.find(index); it != reader.ahead.end()) {
    PageApart prepared = std::move(it->second);
    reader.ahead.erase(it);
    return adopt(std::move(prepared), fonts);
  }
  return adopt(prepare(reader.document, index), fonts);
}

std::expected<std::vector<uint8_t>, Error> KestrumBackend::render_region(size_t index,
                                                                         const Rect& region,
                                                                         float dpi) {
  if (index >= page_count()) return std::unexpected(Error::page_out_of_range(index));
  auto page = kestrum::interpret_page(reader_->document, index);
  auto fail = [&](const kestrum::Error& error) {
    return std::unexpected(Error::pdf_page(index, error.message(), kind_of(error)));
  };
  if (!page) return fail(page.error());
  const kestrum::Rect area{region.x0, region.y0, region.x1, region.y1};
  auto image = kestrum::render_region(*page, reader_->document, area, dpi, {});
  if (!image) return fail(image.error());
  auto png = kestrum::to_png(*image);
  if (!png) return fail(png.error());
  return std::move(*png);
}

namespace {

// How far (points) an image's box may lie from the figure region, or out of its clip, and still
// count as the same: boxes pass through a matrix and float rounding on the way.
constexpr float kImageSlack = 1.0f;

bool overlap(const kestrum::Rect& a, const kestrum::Rect& b) {
  return std::fmin(a.x1, b.x1) > std::fmax(a.x0, b.x0) &&
         std::fmin(a.y1, b.y1) > std::fmax(a.y0, b.y0);
}

bool within(const kestrum::Rect& inner, const kestrum::Rect& outer) {
  return inner.x0 >= outer.x0 - kImageSlack && inner.x1 <= outer.x1 + kImageSlack &&
         inner.y0 >= outer.y0 - kImageSlack && inner.y1 <= outer.y1 + kImageSlack;
}

// The image of `page` that alone makes up `region` (page space), if there is one.
const kestrum::ImageItem* sole_image(const kestrum::Page& page, const Rect& region) {
  const PageTransform transform(kestrum::page_space(page.crop_box, page.rotate));
  const kestrum::Rect wanted{region.x0, region.y0, region.x1, region.y1};
  const kestrum::ImageItem* found = nullptr;
  for (const kestrum::ImageItem& image : page.images) {
    Rect box = transform.rect(image.bbox);
    if (!overlap({box.x0, box.y0, box.x1, box.y1}, wanted)) continue;
    if (found != nullptr) return nullptr;
    found = &image;
  }
  if (found == nullptr) return nullptr;
  Rect box = transform.rect(found->bbox);
  const kestrum::Rect placed{box.x0, box.y0, box.x1, box.y1};
  if (!within(placed, wanted) || !within(wanted, placed)) return nullptr;
  if (!within(found->bbox, found->clip)) return nullptr;
  // Upright: the image's top-left pixel lands at the top left, rows run down the page.
  const kestrum::Matrix m = kestrum::concat(found->image_matrix, page.page_matrix(1));
  if (!(m.a > 0 && m.d > 0 && std::fabs(m.b) <= 1e-3f * m.a && std::fabs(m.c) <= 1e-3f * m.d))
    return nullptr;
  // Nothing painted later may cover it.
  const uint32_t after = found->sequence;
  for (const kestrum::Glyph& g : page.glyphs) {
    bool visible = g.render_mode != 3 && g.render_mode != 7;
    if (visible && g.sequence > after && overlap(g.bbox, found->bbox)) return nullptr;
  }
  for (const kestrum::PathItem& p : page.paths) {
    bool painted = p.fill || p.stroke;
    if (painted && p.sequence > after && overlap(p.bbox, found->bbox)) return nullptr;
  }
  for (const kestrum::ImageItem& other : page.images) {
    if (other.sequence > after && overlap(other.bbox, found->bbox)) return nullptr;
  }
  return found;
}

}  // namespace

std::expected<std::optional<std::vector<uint8_t>>, Error> KestrumBackend::image_region(
    size_t index, const Rect& region) {
  if (index >= page_count()) return std::unexpected(Error::page_out_of_range(index));
  auto page = kestrum::interpret_page(reader_->document, index);
  auto fail = [&](const kestrum::Error& error) {
    return std::unexpected(Error::pdf_page(index, error.message(), kind_of(error)));
  };
  if (!page) return fail(page.error());
  const kestrum::ImageItem* image = sole_image(*page, region);
  if (image == nullptr) return std::nullopt;
  std::optional<kestrum::Rendered> pixels = kestrum::image_pixels(reader_->document, *image);
  if (!pixels) return std::nullopt;
  auto png = kestrum::to_png(*pixels);
  if (!png) return fail(png.error());
  return std::optional<std::vector<uint8_t>>(std::move(*png));
}

}  // namespace scrivane
