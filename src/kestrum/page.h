// The page interpreter: runs page content against a graphics state and records what the page
// draws, in PDF user space (y up, the CTM applied, the page's /Rotate not): one Glyph per shown
// character code (word gaps are the line builder's to find), one PathItem per painted path and one
// ImageItem per placed image, all numbered in paint order. It paints nothing and never fails:
// an operator it cannot use is skipped, a missing resource draws nothing.
//
//   Result<Page> page = interpret_page(document, 0);
//   for (const Glyph& glyph : page->glyphs) use(glyph.text, glyph.bbox, glyph.base_font.view());
//
// A Page owns its records. Everything a record shares with others (its font, the font's base name,
// the font's resource name, decoded inline image data) is reference-counted, so a Page stays valid
// after its Document is gone; only image sources by reference need the document's file to decode.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kestrum/content.h"
#include "kestrum/document.h"
#include "kestrum/error.h"
#include "kestrum/filters.h"
#include "kestrum/font/font.h"
#include "kestrum/geom.h"
#include "kestrum/object.h"

namespace kestrum {

// Content nested deeper than this below the page (forms drawn by forms, Type 3 glyph procedures)
// draws nothing: bounds the recursion of forms and glyphs that draw one another.
inline constexpr int kMaxContentDepth = 12;
// A `q` beyond this many saved states saves nothing (its `Q` restores nothing): bounds the stack
// a run of q operators builds.
inline constexpr size_t kMaxSavedStates = 1024;
// A page records at most this many glyphs, paths and images together, and holds at most this
// many path segments: bounds the memory that a small compressed stream of repeated show or path
// operators could claim. Real pages stay far below both.
inline constexpr size_t kMaxPageRecords = size_t{1} << 20;
inline constexpr size_t kMaxPageSegments = size_t{1} << 22;
static_assert(kMaxPageSegments <= UINT32_MAX, "a path's segments are found by 32-bit index");
// Nested content (forms and Type 3 glyph procedures) of one page stops running once this many
// bytes of it have been interpreted, each run counting as at least kNestedRunCharge bytes: forms
// that each draw another form many times would otherwise take time exponential in their nesting.
// The charge lets a page run 65536 tiny glyph procedures or forms, far more than real pages do.
inline constexpr size_t kMaxNestedContent = kMaxDecodedSize;
inline constexpr size_t kNestedRunCharge = size_t{4} << 10;
// Decoded form and glyph-procedure content is kept for reuse on the page up to this many bytes.
inline constexpr size_t kMaxCachedContent = size_t{64} << 20;
// Nested content of at most this many bytes is taken apart into operations once a page and run
// from those again, up to kMaxParsedOperands operands and kMaxParsedBytes bytes of content kept
// on the page: a glyph procedure runs for every glyph shown in its font. The count alone would
// not bound what arrays and strings inside the operands hold, which grows with the content's
// bytes; many distinct streams of long arrays would otherwise pile up for the whole page.
inline constexpr size_t kMaxParsedContent = size_t{64} << 10;
inline constexpr size_t kMaxParsedOperands = size_t{1} << 16;
inline constexpr size_t kMaxParsedBytes = size_t{4} << 20;

// Text shared by many records without a copy per record, such as the font names of the glyphs
// set in one font. Copying is a reference-count increment; the default is the empty text.
class SharedName {
 public:
  SharedName() = default;
  explicit SharedName(std::string_view text) : text_(std::make_shared<const std::string>(text)) {}
  // `*text`, kept alive by `owner` (the object that holds it); no allocation.
  template <class T>
  SharedName(const std::shared_ptr<T>& owner, const std::string* text) : text_(owner, text) {}

  std::string_view view() const { return text_ ? std::string_view(*text_) : std::string_view(); }
  bool empty() const { return view().empty(); }
  friend bool operator==(const SharedName& a, std::string_view b) { return a.view() == b; }

 private:
  std::shared_ptr<const std::string> text_;  // null for the empty text
};

struct Rgb {
  float r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The graphics state that q saves and Q restores.
struct State {
  SharedName font_name;  // the resource name given to Tf
  Matrix ctm;
  Rect clip;  // tracked only: records outside it are kept
  size_t fill_components = 1;
  size_t stroke_components = 1;
  std::shared_ptr<const Font> font;  // null before Tf, or when the font cannot be found
  Rgb fill;
  Rgb stroke;
  float line_width = 1;
  float fill_alpha = 1;
  float stroke_alpha = 1;
  float font_size = 0;
  float char_spacing = 0;
  float word_spacing = 0;
  float horizontal_scaling = 1;  // a fraction: 1 is 100 %
  float leading = 0;
  float rise = 0;
  int32_t render_mode = 0;
};

// The state a page starts with: identity CTM, black, no font, clipped to `crop_box`.
State initial_state(const Rect& crop_box);

// One shown character code.
struct Glyph {
  std::string text;      // the code's Unicode text without soft hyphens (U+00AD); may be empty
  SharedName font_name;  // the resource name given to Tf
  SharedName base_font;  // the font's /BaseFont
  uint32_t code = 0;
  uint32_t cid = 0;       // the glyph selector
  float width = 0;        // in thousandths of text space
  bool is_space = false;  // the code takes word spacing
  Point origin;           // the pen position (0, rise) of text space, in page space
  Rect bbox;
  Rect clip;  // the bounds of the clip in force when it was shown
  std::shared_ptr<const Font> font;
  Matrix glyph_matrix;  // glyph space to page space
  float advance = 0;    // length of the pen movement, in page space
  float size = 0;       // effective font size: length of the rendering matrix's y axis
  uint16_t flags = 0;   // the font's style bits (kFontBold, ...)
  float angle = 0;      // baseline direction in page space, radians
  int32_t render_mode = 0;
  Rgb color;  // the fill colour
  float alpha = 1;
  uint32_t sequence = 0;

  // Whether the font gave a text for the code, and that text as given when it differs from
  // `text` (it held soft hyphens); see raw_text().
  bool has_raw_text = false;
  std::string raw_with_soft_hyphens;

  // The text as the font decoded it, soft hyphens included; nothing when the font gave none.
  std::optional<std::string_view> raw_text() const {
    if (!has_raw_text) return std::nullopt;
    return raw_with_soft_hyphens.empty() ? std::string_view(text) : raw_with_soft_hyphens;
  }
};

// Its segments are held by the page, all paths' in one array: a vector each took an allocation
// per painted path, a tenth of the interpreter's time on pages of plots. See Page::segments_of.
struct PathItem {
  uint32_t first_segment = 0;  // into Page::segments
  uint32_t segment_count = 0;
  std::optional<Rgb> fill;    // set when the path is filled
  std::optional<Rgb> stroke;  // set when the path is stroked
  Rect bbox;                  // of every point, control points included
  Rect clip;                  // the bounds of the clip in force when it was painted
  float line_width = 1;       // in page units
  float fill_alpha = 1;
  float stroke_alpha = 1;
  uint32_t sequence = 0;
  bool even_odd = false;
};

// Where an image's samples are: an image XObject by reference, decoded only when asked; or the
// data of an inline or direct image, decoded when it was placed.
using ImageSource = std::variant<Ref, Decoded>;

struct ImageItem {
  std::string name;  // the XObject's resource name, "inline" for inline images
  ImageSource source;
  // The unit square with its origin at the image's top-left corner, y down, onto page space.
  Matrix image_matrix;
  Rect bbox;  // the unit square under the CTM
  Rect clip;  // the bounds of the clip in force when it was placed
  uint32_t width = 0;
  uint32_t height = 0;
  Rgb color;  // the fill colour at placement, which paints image masks
  float alpha = 1;
  uint32_t sequence = 0;
  uint8_t bits_per_component = 8;
  bool image_mask = false;
  uint8_t components = 1;

  // The image data: a referenced stream is loaded and decoded now (bytes plus the image filter
  // left, if any); stored data is shared. Fails with the filter errors, or
  // Parse("image object {} is not a stream").
  Result<Decoded> decode(const PdfFile& file) const;
};

// What interpret_page produces.
struct Page {
  size_t index = 0;
  Rect media_box;
  Rect crop_box;
  int32_t rotate = 0;  // as written
  std::vector<Glyph> glyphs;
  std::vector<PathItem> paths;
  std::vector<PathSegment> segments;  // every path's, in page space, in paint order
  std::vector<ImageItem> images;

  // The segments of `path`, one of `paths`; cut to those held.
  std::span<const PathSegment> segments_of(const PathItem& path) const {
    const size_t first = std::min<size_t>(path.first_segment, segments.size());
    const size_t count = std::min<size_t>(path.segment_count, segments.size() - first);
    return std::span<const PathSegment>(segments).subspan(first, count);
  }

  // From PDF user space to a top-down raster of the page as displayed, scaled by `scale`.
  Matrix page_matrix(float scale) const { return kestrum::page_matrix(crop_box, rotate, scale); }
};

// Takes the glyphs of a page as they are shown, in place of Page::glyphs: a caller that turns
// each glyph into a record of its own then needs neither the list nor a copy of it.
class GlyphSink {
 public:
  virtual ~GlyphSink() = default;
  // The page about to be interpreted, before its first glyph.
  virtual void begin(const PageNode& page) { (void)page; }
  // About how many glyphs the page's content may show, said before the first one.
  virtual void expect(size_t glyphs) { (void)glyphs; }
  // `glyph` is the interpreter's own, overwritten by the next one shown.
  virtual void take(const Glyph& glyph) = 0;
};

// The page at `index` of `document` interpreted afresh: its glyphs, paths and images. Only
// PageOutOfRange fails; broken content gives fewer records.
Result<Page> interpret_page(const Document& document, size_t index);
// The same with the glyphs handed to `sink` in the order shown; the page's glyphs stay empty.
Result<Page> interpret_page(const Document& document, size_t index, GlyphSink& sink);

// The glyph's box in page space: the bounds of its outline's points through `glyph_matrix` when
// the font gives an outline, else the nominal box: from 0.2 em below the baseline to 0.8 em
// above it, as wide as the glyph's advance (at least a thousandth of an em), through
// `text_to_page` (the text rendering matrix).
Rect glyph_box(const Font& font, const CodeItem& item, const Matrix& glyph_matrix,
               const Matrix& text_to_page, float width);
// The nominal box alone, which glyph_box gives a glyph without an outline.
Rect nominal_glyph_box(const Matrix& text_to_page, float width);

enum class Operator : uint8_t;  // the content operators the interpreter knows (page.cpp)

// Interprets the content of one page. Not shareable between threads; each page gets its own.
// The document must outlive the interpreter; the records stay valid without either.
class Interpreter {
 public:
  explicit Interpreter(const Document& document);

  // Executes `content` with `resources` from `state`; records accumulate in the interpreter.
  // Content deeper than kMaxContentDepth draws nothing. Returns the state the content leaves
  // (its clip among others), which the caller's own state does not take on.
  State run(std::span<const uint8_t> content, const Dict& resources, const State& state, int depth);

  // The font `name` of the resources' /Font, loaded once per object number (a font written
  // directly in the resources is loaded anew); null when missing.
  std::shared_ptr<const Font> font_for(const Dict& resources, std::string_view name);
  // The colour components that cs, CS and inline images mean by their operand.
  size_t colorspace_components(const Dict& resources, std::span<const Object> operands) const;
  size_t components_of(const Object& space, int depth) const;

  const std::vector<Glyph>& glyphs() const { return glyphs_; }
  const std::vector<PathItem>& paths() const { return paths_; }
  const std::vector<PathSegment>& segments() const { return segments_; }
  const std::vector<ImageItem>& images() const { return images_; }
  // Moves the records into `page`; the interpreter holds none afterwards.
  void take_records(Page& page);
  // Glyphs shown from now on go to `sink` (null: to glyphs()), which must outlive their showing.
  void send_glyphs_to(GlyphSink* sink) { sink_ = sink; }

 private:
  struct Run;
  struct ImageParams {
    uint32_t width = 0;
    uint32_t height = 0;
    bool mask = false;
    uint8_t bits = 8;
    uint8_t components = 1;
  };

  // A font written directly into resources, loaded once per run of the page: content that sets
  // it over and over must not load it over and over. The key is the font dictionary's address,
  // which `keep` holds alive while the entry exists.
  struct DirectFont {
    std::shared_ptr<const Font> font;
    std::shared_ptr<const void> keep[2];
  };

  // The codes of one font as the page's glyphs show them. A page shows the same few codes over
  // and over, and decoding one (ToUnicode, glyph names, ligature shapes, the outline's lookup)
  // costs far more than finding it again; the font keeps the decoded codes for every page, and
  // this entry finds them again for this one.
  using DecodedCode = ShownCode;
  struct FontCodes {
    std::shared_ptr<const Font> font;                 // keeps the key's address from being reused
    SharedName base_font;                             // the font's, for its glyphs
    std::array<const DecodedCode*, 256> one_byte{};   // the codes below 256, once found
    std::unordered_map<uint32_t, DecodedCode> codes;  // those the font keeps no room for
    // The codes from 256 met last, by their low byte: most come again soon, and are then found
    // without hashing nor their glyph selector worked out again.
    struct Recent {
      uint32_t code = 0;
      const DecodedCode* decoded = nullptr;
    };
    std::array<Recent, 256> recent{};
  };

  // Nested content taken apart once: recorded by its first run and replayed by the next ones;
  // content holding an inline image is read anew each time.
  struct ParsedContent {
    KeptOperations operations;  // those the interpreter knows, by their Operator
    bool replayable = false;    // recorded in full
    bool has_inline_image = false;
  };

  // `owner` holds `resources` alive, or is null when the caller does for the whole page.
  // `reuse` names the object the content comes from when it may run again on the page: its
  // operations are then kept for the next runs, within kMaxParsedContent and kMaxParsedOperands.
  State run_content(std::span<const uint8_t> content, const Dict& resources,
                    std::shared_ptr<const void> owner, const State& state, int depth,
                    std::optional<uint32_t> reuse = std::nullopt);
  std::shared_ptr<const Font> set_font(const Run& run, std::string_view name);
  // Returns the operator executed.
  Operator execute(Run& run, Operation& op);
  // A kept operation: any operator known but an inline image.
  void execute(Run& run, Operator kind, std::span<const Object> operands);
  // One family of operators each (see Operator in page.cpp).
  void execute_state(Run& run, Operator kind, std::span<const Object> operands);
  void execute_path(Run& run, Operator kind, std::span<const Object> operands);
  void execute_text_state(Run& run, Operator kind, std::span<const Object> operands);
  void execute_text(Run& run, Operator kind, std::span<const Object> operands);
  void show(Run& run, std::span<const uint8_t> bytes);
  const DecodedCode& decoded_code(FontCodes& codes, uint32_t code);
  void paint(Run& run, bool fill, bool stroke, bool even_odd);
  void add_segment(Run& run, const PathSegment& segment);
  void set_graphics_state(Run& run, std::string_view name);
  void draw_xobject(Run& run, std::string_view name);
  void draw_form(Run& run, const Stream& form, std::optional<Ref> ref,
                 std::shared_ptr<const void> form_owner);
  void draw_inline_image(Run& run, Operation& op);
  void run_glyph_procedure(Run& run, const Font& font, uint32_t code, const Matrix& glyph_matrix);
  std::optional<ImageParams> image_params(const Dict& dict, const Dict* inline_resources) const;
  void push_image(std::string name, const State& state, const ImageParams& params,
                  ImageSource source);
  // Decoded content of a form or glyph procedure, kept by object number; null when it does not
  // decode or the page's budget for nested content is spent.
  SharedBytes nested_content(const Stream& stream, std::optional<Ref> ref);
  const SharedName& intern(std::string_view name);

  // The matrices the glyphs shown in one text state share, composed once for all of them: from
  // one glyph to the next only the text matrix's translation moves. A glyph's own matrices are
  // these with their translations added, by the sums a full product would do in its order, so
  // every bit comes out as that product's.
  struct TextSpace {
    // The bits of the CTM, the font size, the horizontal scaling, the rise and the glyph space
    // (the font matrix or thousandths); then of the text matrix's linear part.
    std::array<uint32_t, 15> state{};
    std::array<uint32_t, 4> linear{};
    bool composed = false;
    Matrix ctm;
    Matrix rendering;  // font size, horizontal scaling and rise
    Matrix glyph_space;
    // The text matrix through the CTM, the text rendering matrix and the glyph matrix; e and f
    // of the last two hold what the translation of the matrix they apply to is added to.
    Matrix text_to_user;
    Matrix trm;
    Matrix glyph;
    float size = 0;   // length of trm's y axis
    float angle = 0;  // of trm's x axis

    // Whether what is composed holds for a glyph shown with `text_matrix`.
    bool fits(const Matrix& text_matrix) const {
      return composed && std::bit_cast<uint32_t>(text_matrix.a) == linear[0] &&
             std::bit_cast<uint32_t>(text_matrix.b) == linear[1] &&
             std::bit_cast<uint32_t>(text_matrix.c) == linear[2] &&
             std::bit_cast<uint32_t>(text_matrix.d) == linear[3];
    }
  };
  // Takes the state the next glyphs are shown in; forgets what was composed when it changed.
  void text_state(const State& state, const Matrix& glyph_space);
  // Composes for `text_matrix`, which the text space does not fit.
  const TextSpace& compose_text_space(const Matrix& text_matrix);
  uint32_t next_sequence();
  // Glyphs, paths and images recorded or sent so far.
  size_t records() const { return glyphs_.size() + sent_ + paths_.size() + images_.size(); }
  bool has_room() const { return records() < kMaxPageRecords; }

  const Document& document_;
  const PdfFile& file_;
  std::vector<Glyph> glyphs_;
  std::vector<PathItem> paths_;
  std::vector<PathSegment> segments_;  // of every recorded path
  std::vector<ImageItem> images_;
  // Where glyphs go instead of glyphs_, the one glyph handed to it (reused: its strings keep
  // their room, and its shared names and font take no reference count for the same font), and
  // how many were sent.
  GlyphSink* sink_ = nullptr;
  Glyph shown_;
  size_t sent_ = 0;
  std::unordered_map<uint32_t, std::shared_ptr<const Font>> fonts_;
  std::unordered_map<const Dict*, DirectFont> direct_fonts_;
  std::unordered_map<std::string, SharedName, NameHash, std::equal_to<>> names_;
  std::vector<uint32_t> active_forms_;  // object numbers of the forms being executed
  std::unordered_map<uint32_t, SharedBytes> content_cache_;
  std::unordered_map<uint32_t, ParsedContent> parsed_cache_;  // nodes stay put as it grows
  size_t parsed_operands_ = 0;
  size_t parsed_bytes_ = 0;  // content taken apart and kept on the page, never given back
  std::unordered_map<const Font*, FontCodes> font_codes_;
  // The entry of the font shown last (entries never move, and each holds its font alive) and
  // the matrices of the text state shown in last: strings of a glyph or two in a row mostly
  // share both.
  const Font* last_font_ = nullptr;
  FontCodes* last_codes_ = nullptr;
  TextSpace text_space_;
  size_t cached_bytes_ = 0;
  size_t nested_bytes_ = 0;
  uint32_t sequence_ = 0;
  // Scratch of each nesting level, reused from one operation to the next; a nested run must not
  // disturb the operation of the level that started it.
  std::array<Operation, kMaxContentDepth + 1> operations_;
};

}  // namespace kestrum
