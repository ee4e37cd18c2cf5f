// How the stages fuzzer reads its input, shared with the seed generator: the bytes are a
// program that draws page primitives (runs of text, single glyphs, rules, rule grids, images,
// new pages), so that a few bytes make a page the stages after the backend can read.
//
//   byte 0          options: which glyph budgets the driver holds pages by (see kHolds)
//   byte 1          size of the first page (index into kPageSizes)
//   then ops        op byte (Op, modulo kOpCount) and its operands; a missing byte reads 0
//
// Coordinates are two bytes: values below kExtremeFrom are v / 64 - 64 points (a page and a
// margin around it at 1/64 point), the last ones pick an extreme from kExtremeCoords. Sizes
// are one byte into kSizes. A style byte picks a font (low three bits, into kFonts) and adds
// style flags (high bits). Text bytes are ASCII below 0x80, a symbol or ligature from
// kSymbols up to 0xBF, and a whole word from kWords (followed by a space) above.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scrivane/ir.h"

namespace fuzz_input {

enum class Op : uint8_t {
  Run,     // x:2 y:2 size style angle length text...
  Glyph,   // text x0:2 y0:2 x1:2 y1:2 size style
  Rule,    // kind x0:2 y0:2 x1:2 y1:2 thickness fill
  Image,   // x0:2 y0:2 x1:2 y1:2
  Page,    // size
  Repeat,  // count step: the last run again `count` times, each `step` / 4 points lower
  Grid,    // rows cols x:2 y:2 width height: rules around rows × cols cells of the given size
};
inline constexpr uint8_t kOpCount = 7;

// Budgets that keep one input's cost linear and small: past them further primitives are
// dropped. Large pages are the benchmarks' business; here a stage whose cost grows faster than
// its input shows as a slow input well below them.
inline constexpr size_t kMaxGlyphs = 40'000;
inline constexpr size_t kMaxPaths = 8'000;
inline constexpr size_t kMaxImages = 256;
inline constexpr size_t kMaxPages = 6;
inline constexpr uint8_t kMaxRunLength = 96;

// Glyph budgets of the driver (whole, packed) by the option byte modulo their count: the
// defaults, then budgets small enough that pages are packed, then not held at all and read
// again for each loan.
struct Hold {
  size_t whole;
  size_t packed;
};
inline constexpr Hold kHolds[] = {{size_t{1} << 17, size_t{1} << 22},
                                  {size_t{1} << 17, size_t{1} << 22},
                                  {64, size_t{1} << 22},
                                  {16, 256}};

struct PageSize {
  float width, height;
};
inline constexpr PageSize kPageSizes[] = {
    {612, 792}, {595, 842}, {792, 612}, {0, 0}, {100, 100}, {1e5f, 1e5f}, {300, 5000}, {612, 1},
};

inline constexpr float kSizes[] = {
    10, 10, 10, 9, 12, 8, 14.4f, 17.28f, 6, 5, 24, 0, 0.05f, 1, 1000, 1e30f,
};

inline constexpr uint16_t kExtremeFrom = 0xFFF0;
inline constexpr float kExtremeCoords[] = {
    -std::numeric_limits<float>::max(),
    std::numeric_limits<float>::max(),
    -1e30f,
    1e30f,
    -1e9f,
    1e9f,
    -0.0f,
    1e-30f,
    -1e-30f,
    1e6f,
    -1e6f,
    16777216.0f,
    33554436.0f,
    8388608.5f,
    std::numeric_limits<float>::denorm_min(),
    std::numeric_limits<float>::min(),
};

struct FontStyle {
  std::string_view name;
  uint16_t flags;
};
inline constexpr FontStyle kFonts[] = {
    {"CMR10", scrivane::kFlagSerif},
    {"CMBX12", scrivane::kFlagSerif | scrivane::kFlagBold},
    {"CMMI10", scrivane::kFlagSerif | scrivane::kFlagItalic | scrivane::kFlagSymbolic},
    {"CMSY10", scrivane::kFlagSymbolic},
    {"CMTI10", scrivane::kFlagSerif | scrivane::kFlagItalic},
    {"Helvetica-Bold", scrivane::kFlagBold},
    {"CMTT10", scrivane::kFlagFixedPitch},
    {"CMEX10", scrivane::kFlagSymbolic},
};

// Added to the font's flags by the high bits of a style byte.
inline constexpr uint16_t kStyleFlags[] = {scrivane::kFlagItalic, scrivane::kFlagBold,
                                           scrivane::kFlagSymbolic, scrivane::kFlagFixedPitch,
                                           scrivane::kFlagSerif};

inline constexpr float kAngles[] = {
    0,
    0,
    0,
    0,
    std::numbers::pi_v<float> / 2,
    -std::numbers::pi_v<float> / 2,
    std::numbers::pi_v<float>,
    0.2f,
};

// Text byte 0x80 + i. Several scalar values (a ligature, a base and its accent) or none make an
// expanded glyph.
inline constexpr std::string_view kSymbols[] = {
    "∑",          "∫",      "−",      "×",      "≤",
    "≥",          "≠",      "∞",      "√",      "α",
    "β",          "γ",      "λ",      "π",      "σ",
    "θ",          "∂",      "∇",      "∈",      "→",
    "⇒",          "±",      "·",      "′",      "•",
    "†",          "‡",      "§",      "¶",      "–",
    "—",          "…",      "fi",     "ffl",    "",
    "e\u0301",    "\u0301", "\u00a0", "\u200b", "\ufffd",
    "\U0001d465", "𝔼",      "ℝ",      "⟨",      "⟩",
    "‖",          "∥",      "\t",     "\u2028", std::string_view("\0", 1),
    "\"",         "\\",     "$",      "#",      "*",
    "_",          "|",      "<",      ">",      "&",
    "{",          "}",      "^",      "~",
};

// Text byte 0xC0 + i: words that steer the stages (headings, captions, references, lists).
inline constexpr std::string_view kWords[] = {
    "Abstract",
    "1",
    "Introduction",
    "2.1",
    "References",
    "Bibliography",
    "Table",
    "Figure",
    "Fig.",
    "1:",
    "et",
    "al.",
    "(2019).",
    "2020.",
    "doi:10.1145/3597503.3639187",
    "arXiv:2101.00001",
    "[12]",
    "[1]",
    "1.",
    "(a)",
    "Theorem",
    "Proof.",
    "Keywords:",
    "where",
    "the",
    "of",
    "and",
    "In",
    "Proceedings",
    "Journal",
    "vol.",
    "pp.",
    "https://example.org/x",
    "Smith,",
    "J.,",
    "Lemma",
    "Definition",
    "Acknowledgments",
    "Appendix",
    "A.",
    "(1)",
    "(12)",
    "x",
    "=",
    "+",
    "f(x)",
    "sin",
    "log",
    "lim",
    "n",
    "i=1",
    "Conclusion",
    "Results",
    "Methods",
    "and",
    "we",
    "show",
    "that",
    "is",
    "a",
    "Eq.",
    "Section",
    "Algorithm",
};

// The page primitives an input draws, and the driver's glyph budgets.
struct Drawn {
  std::vector<scrivane::PageRaw> pages;
  Hold hold = kHolds[0];
};

class PageProgram {
 public:
  explicit PageProgram(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  Drawn run() {
    Drawn out;
    out.hold = kHolds[byte() % std::size(kHolds)];
    new_page(out);
    while (at_ < bytes_.size()) {
      switch (static_cast<Op>(byte() % kOpCount)) {
        case Op::Run:
          text_run(out.pages.back());
          break;
        case Op::Glyph:
          single_glyph(out.pages.back());
          break;
        case Op::Rule:
          rule(out.pages.back());
          break;
        case Op::Image:
          image(out.pages.back());
          break;
        case Op::Page:
          new_page(out);
          break;
        case Op::Repeat:
          repeat(out.pages.back());
          break;
        case Op::Grid:
          grid(out.pages.back());
          break;
      }
    }
    return out;
  }

 private:
  uint8_t byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
  uint16_t word() {
    uint16_t high = byte();
    return static_cast<uint16_t>(high << 8 | byte());
  }
  float coord() {
    uint16_t v = word();
    if (v >= kExtremeFrom) return kExtremeCoords[(v - kExtremeFrom) % std::size(kExtremeCoords)];
    return static_cast<float>(v) / 64 - 64;
  }
  scrivane::Rect box() {
    scrivane::Rect r;
    r.x0 = coord();
    r.y0 = coord();
    r.x1 = coord();
    r.y1 = coord();
    return r;
  }
  float size() { return kSizes[byte() % std::size(kSizes)]; }

  struct Style {
    scrivane::FontId font;
    uint16_t flags;
  };
  Style style() {
    uint8_t b = byte();
    Style s{static_cast<scrivane::FontId>(b & 7), kFonts[b & 7].flags};
    for (size_t bit = 0; bit < std::size(kStyleFlags); ++bit) {
      if (b & (8u << bit)) s.flags |= kStyleFlags[bit];
    }
    return s;
  }

  void new_page(Drawn& out) {
    const PageSize size = kPageSizes[byte() % std::size(kPageSizes)];
    if (out.pages.size() >= kMaxPages) return;
    scrivane::PageRaw& page = out.pages.emplace_back();
    page.index = out.pages.size() - 1;
    page.width = size.width;
    page.height = size.height;
  }

  // Appends the glyph of text byte `t` at the pen, which it moves on.
  void put(scrivane::PageRaw& page, uint8_t t, const Style& style, float size, float angle) {
    if (t >= 0xC0) {
      for (char c : kWords[(t - 0xC0) % std::size(kWords)])
        put_text(page, std::string_view(&c, 1), style, size, angle);
      put_text(page, " ", style, size, angle);
    } else if (t >= 0x80) {
      put_text(page, kSymbols[(t - 0x80) % std::size(kSymbols)], style, size, angle);
    } else {
      char c = static_cast<char>(t);
      put_text(page, std::string_view(&c, 1), style, size, angle);
    }
  }

  void put_text(scrivane::PageRaw& page, std::string_view text, const Style& style, float size,
                float angle) {
    if (glyphs_ >= kMaxGlyphs) return;
    ++glyphs_;
    const float advance = (style.flags & scrivane::kFlagFixedPitch ? 0.525f : 0.5f) * size;
    scrivane::Glyph& g = page.glyphs.emplace_back();
    g.text = page.add_expansion(text);
    g.origin = pen_;
    g.size = size;
    g.angle = angle;
    g.font = style.font;
    g.flags = style.flags;
    g.color = 0xFF000000;
    g.space_width = 0.25f;
    const float dx = advance * cos_, dy = advance * sin_;
    g.pen_end = {pen_.x + dx, pen_.y + dy};
    // The box of an upright glyph reaches 0.75 size above the baseline and 0.25 below; turned
    // glyphs get the box of the turned one.
    const scrivane::Point up{0.75f * size * sin_, -0.75f * size * cos_};
    const scrivane::Point down{-0.25f * size * sin_, 0.25f * size * cos_};
    const scrivane::Point corners[] = {{pen_.x + up.x, pen_.y + up.y},
                                       {pen_.x + down.x, pen_.y + down.y},
                                       {g.pen_end.x + up.x, g.pen_end.y + up.y},
                                       {g.pen_end.x + down.x, g.pen_end.y + down.y}};
    g.bbox = {corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const scrivane::Point& p : corners) g.bbox = scrivane::unite(g.bbox, {p.x, p.y, p.x, p.y});
    pen_ = g.pen_end;
  }

  void set_angle(float angle) {
    cos_ = std::cos(angle);
    sin_ = std::sin(angle);
  }

  void text_run(scrivane::PageRaw& page) {
    const scrivane::Point start{coord(), coord()};
    const float glyph_size = size();
    const Style s = style();
    const float angle = kAngles[byte() % std::size(kAngles)];
    const uint8_t length = static_cast<uint8_t>(byte() % (kMaxRunLength + 1));
    set_angle(angle);
    pen_ = start;
    const size_t first = page.glyphs.size();
    for (uint8_t i = 0; i < length; ++i) put(page, byte(), s, glyph_size, angle);
    last_run_ = {&page, first, page.glyphs.size()};
  }

  void single_glyph(scrivane::PageRaw& page) {
    const uint8_t t = byte();
    const scrivane::Rect b = box();
    const float glyph_size = size();
    const Style s = style();
    set_angle(0);
    pen_ = {b.x0, b.y1};
    const size_t first = page.glyphs.size();
    put(page, t, s, glyph_size, 0);
    for (size_t i = first; i < page.glyphs.size(); ++i) page.glyphs[i].bbox = b;
  }

  void repeat(scrivane::PageRaw& page) {
    const uint8_t count = byte();
    const float step = static_cast<float>(byte()) / 4;
    if (last_run_.page != &page) return;
    const size_t first = last_run_.first, end = last_run_.end;
    for (int k = 1; k <= count; ++k) {
      const float dy = step * static_cast<float>(k);
      for (size_t i = first; i < end && glyphs_ < kMaxGlyphs; ++i, ++glyphs_) {
        scrivane::Glyph g = page.glyphs[i];
        g.bbox.y0 += dy;
        g.bbox.y1 += dy;
        g.origin.y += dy;
        g.pen_end.y += dy;
        page.glyphs.push_back(g);
      }
    }
  }

  void add_path(scrivane::PageRaw& page, const scrivane::Rect& b, scrivane::PathKind kind,
                float thickness, bool filled, bool stroked) {
    if (paths_ >= kMaxPaths) return;
    ++paths_;
    page.paths.push_back({b, kind, thickness, 0xFF000000, filled, stroked});
  }

  void rule(scrivane::PageRaw& page) {
    const auto kind = static_cast<scrivane::PathKind>(byte() % 4);
    const scrivane::Rect b = box();
    const float thickness = static_cast<float>(byte()) / 16;
    const uint8_t fill = byte();
    add_path(page, b, kind, thickness, fill & 1, fill & 2);
  }

  void grid(scrivane::PageRaw& page) {
    const uint8_t rows = byte(), cols = byte();
    const float x = coord(), y = coord();
    const float w = 1 + static_cast<float>(byte()) / 2, h = 1 + static_cast<float>(byte()) / 8;
    const float right = x + w * cols, bottom = y + h * rows;
    for (int r = 0; r <= rows; ++r) {
      const float at = y + h * static_cast<float>(r);
      add_path(page, {x, at - 0.2f, right, at + 0.2f}, scrivane::PathKind::HorizontalRule, 0.4f,
               true, false);
    }
    for (int c = 0; c <= cols; ++c) {
      const float at = x + w * static_cast<float>(c);
      add_path(page, {at - 0.2f, y, at + 0.2f, bottom}, scrivane::PathKind::VerticalRule, 0.4f,
               true, false);
    }
  }

  void image(scrivane::PageRaw& page) {
    const scrivane::Rect b = box();
    if (page.images.size() >= kMaxImages) return;
    page.images.push_back({b, page.images.size(), 16, 16});
  }

  struct LastRun {
    const scrivane::PageRaw* page = nullptr;
    size_t first = 0, end = 0;
  };

  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  size_t glyphs_ = 0;
  size_t paths_ = 0;
  scrivane::Point pen_;
  float cos_ = 1, sin_ = 0;
  LastRun last_run_;
};

// Writes inputs of the program above, for the seed generator.
class PageWriter {
 public:
  explicit PageWriter(uint8_t options = 0, uint8_t page_size = 0) {
    out_ += static_cast<char>(options);
    out_ += static_cast<char>(page_size);
  }

  // A run of `text` (ASCII, one glyph a byte) from (x, y).
  PageWriter& run(float x, float y, uint8_t size, uint8_t style, std::string_view text,
                  uint8_t angle = 0) {
    op(Op::Run);
    coord(x);
    coord(y);
    out_ += static_cast<char>(size);
    out_ += static_cast<char>(style);
    out_ += static_cast<char>(angle);
    out_ += static_cast<char>(text.size());
    out_ += text;
    return *this;
  }
  PageWriter& repeat(uint8_t count, float step) {
    op(Op::Repeat);
    out_ += static_cast<char>(count);
    out_ += static_cast<char>(static_cast<uint8_t>(step * 4));
    return *this;
  }
  PageWriter& rule(scrivane::PathKind kind, const scrivane::Rect& b) {
    op(Op::Rule);
    out_ += static_cast<char>(kind);
    box(b);
    out_ += static_cast<char>(8);
    out_ += static_cast<char>(1);
    return *this;
  }
  PageWriter& grid(uint8_t rows, uint8_t cols, float x, float y, uint8_t width, uint8_t height) {
    op(Op::Grid);
    out_ += static_cast<char>(rows);
    out_ += static_cast<char>(cols);
    coord(x);
    coord(y);
    out_ += static_cast<char>(width);
    out_ += static_cast<char>(height);
    return *this;
  }
  PageWriter& image(const scrivane::Rect& b) {
    op(Op::Image);
    box(b);
    return *this;
  }
  PageWriter& page(uint8_t size = 0) {
    op(Op::Page);
    out_ += static_cast<char>(size);
    return *this;
  }

  const std::string& bytes() const { return out_; }

 private:
  void op(Op o) { out_ += static_cast<char>(o); }
  void coord(float v) {
    auto w = static_cast<uint16_t>((v + 64) * 64);
    out_ += static_cast<char>(w >> 8);
    out_ += static_cast<char>(w & 0xFF);
  }
  void box(const scrivane::Rect& b) {
    coord(b.x0);
    coord(b.y0);
    coord(b.x1);
    coord(b.y1);
  }

  std::string out_;
};

}  // namespace fuzz_input
