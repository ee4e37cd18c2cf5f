/*
 * Interprets a page's content stream to collect its glyphs, painted paths and images, each with
 * its position, colour, clip and draw order. interpret fetches the page node and its content, and
 * Interpreter::run passes the bytes to run_content. run_content parses the operations, or replays
 * a recorded list, and hands each one to execute, which picks a handler from the Operator ranges;
 * the handlers update the per-run state held in Run. Form XObjects and Type 3 glyph procedures
 * enter run_content again one depth deeper with a copied State. They share the Interpreter's
 * record vectors, font and content caches, and budgets. take_records then moves the records into
 * the Page.
 */
#include "kestrum/page.h"

#include "kestrum/font/glyph.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "kestrum/font/encoding.h"

namespace kestrum {

// The operators the interpreter knows, family by family in this order: graphics state and
// colour, path construction and painting, text state, text positioning and showing, external
// objects. `execute` dispatches on the ranges.
enum class Operator : uint8_t {
  // Must stay first: execute returns it without running anything, and run_content never records
  // it.
  Unknown,
  Save,
  Restore,
  Concat,
  LineWidth,
  GraphicsState,
  FillGray,
  StrokeGray,
  FillRgb,
  StrokeRgb,
  FillCmyk,
  StrokeCmyk,
  FillSpace,
  StrokeSpace,
  FillColor,
  // Last of the state family: execute sends every operator up to here to execute_state, so a new
  // state operator must be added before it.
  StrokeColor,
  MoveTo,
  LineTo,
  CurveTo,
  CurveFromCurrent,
  CurveToEnd,
  ClosePath,
  Rectangle,
  Fill,
  FillEvenOdd,
  Stroke,
  CloseStroke,
  FillStroke,
  FillStrokeEvenOdd,
  CloseFillStroke,
  CloseFillStrokeEvenOdd,
  EndPath,
  // Last of the path family; the range from MoveTo to here goes to execute_path.
  Clip,
  BeginText,
  EndText,
  CharSpacing,
  WordSpacing,
  Scaling,
  Leading,
  Rise,
  RenderMode,
  // Last of the text state family, which begins at BeginText.
  SetFont,
  MoveText,
  MoveTextLeading,
  TextMatrix,
  NextLine,
  Show,
  NextLineShow,
  SpacingNextLineShow,
  // Last of the text family; only XObject and InlineImage follow, and each is handled on its own.
  ShowArray,
  XObject,
  InlineImage,
};

namespace {

// Operators are at most three bytes long; their bytes and length make one switch key.
constexpr uint32_t op_key(std::string_view s) {
  // Example: "cm" gives 2 << 24 | 'm' << 8 | 'c', which is 0x02006D63. The length byte keeps a
  // short name from matching a longer one whose extra bytes are zero.
  uint32_t key = static_cast<uint32_t>(s.size()) << 24;
  for (size_t i = 0; i < s.size() && i < 3; ++i) {
    key |= static_cast<uint32_t>(static_cast<uint8_t>(s[i])) << (8 * i);
  }
  return key;
}

Operator classify(std::string_view s) {
  // op_key keeps only three bytes and the low bits of the length, so without this check a long
  // name could share a key with a short operator.
  if (s.empty() || s.size() > 3) return Operator::Unknown;
  // clang-format off
  switch (op_key(s)) {
    case op_key("q"): return Operator::Save;
    case op_key("Q"): return Operator::Restore;
    case op_key("cm"): return Operator::Concat;
    case op_key("w"): return Operator::LineWidth;
    case op_key("gs"): return Operator::GraphicsState;
    case op_key("g"): return Operator::FillGray;
    case op_key("G"): return Operator::StrokeGray;
    case op_key("rg"): return Operator::FillRgb;
    case op_key("RG"): return Operator::StrokeRgb;
    case op_key("k"): return Operator::FillCmyk;
    case op_key("K"): return Operator::StrokeCmyk;
    case op_key("cs"): return Operator::FillSpace;
    case op_key("CS"): return Operator::StrokeSpace;
    case op_key("sc"): return Operator::FillColor;
    // sc and scn share one handler, as do SC and SCN; set_color skips pattern names among their
    // operands.
    case op_key("scn"): return Operator::FillColor;
    case op_key("SC"): return Operator::StrokeColor;
    case op_key("SCN"): return Operator::StrokeColor;
    case op_key("m"): return Operator::MoveTo;
    case op_key("l"): return Operator::LineTo;
    case op_key("c"): return Operator::CurveTo;
    case op_key("v"): return Operator::CurveFromCurrent;
    case op_key("y"): return Operator::CurveToEnd;
    case op_key("h"): return Operator::ClosePath;
    case op_key("re"): return Operator::Rectangle;
    case op_key("f"): return Operator::Fill;
    case op_key("F"): return Operator::Fill;
    case op_key("f*"): return Operator::FillEvenOdd;
    case op_key("S"): return Operator::Stroke;
    case op_key("s"): return Operator::CloseStroke;
    case op_key("B"): return Operator::FillStroke;
    case op_key("B*"): return Operator::FillStrokeEvenOdd;
    case op_key("b"): return Operator::CloseFillStroke;
    case op_key("b*"): return Operator::CloseFillStrokeEvenOdd;
    case op_key("n"): return Operator::EndPath;
    case op_key("W"): return Operator::Clip;
    // W* clips like W: only the bounding box of the path is kept, so the fill rule makes no
    // difference here.
    case op_key("W*"): return Operator::Clip;
    case op_key("BT"): return Operator::BeginText;
    case op_key("ET"): return Operator::EndText;
    case op_key("Tc"): return Operator::CharSpacing;
    case op_key("Tw"): return Operator::WordSpacing;
    case op_key("Tz"): return Operator::Scaling;
    case op_key("TL"): return Operator::Leading;
    case op_key("Ts"): return Operator::Rise;
    case op_key("Tr"): return Operator::RenderMode;
    case op_key("Tf"): return Operator::SetFont;
    case op_key("Td"): return Operator::MoveText;
    case op_key("TD"): return Operator::MoveTextLeading;
    case op_key("Tm"): return Operator::TextMatrix;
    case op_key("T*"): return Operator::NextLine;
    case op_key("Tj"): return Operator::Show;
    case op_key("'"): return Operator::NextLineShow;
    case op_key("\""): return Operator::SpacingNextLineShow;
    case op_key("TJ"): return Operator::ShowArray;
    case op_key("Do"): return Operator::XObject;
    case op_key("BI"): return Operator::InlineImage;
    default: return Operator::Unknown;
  }
  // clang-format on
}

std::optional<float> number(const Object& object) {
  std::optional<double> n = object.as_number();
  if (!n) return std::nullopt;
  return static_cast<float>(*n);
}

// The first N operands as numbers, or false when there are fewer or one of them is not a number.
template <size_t N>
bool numbers(std::span<const Object> operands, float (&out)[N]) {
  // On failure `out` may already hold some of the leading values; callers use it only on success.
  if (operands.size() < N) return false;
  for (size_t i = 0; i < N; ++i) {
    std::optional<float> n = number(operands[i]);
    if (!n) return false;
    out[i] = *n;
  }
  return true;
}

float number_or(std::span<const Object> operands, float fallback) {
  if (operands.empty()) return fallback;
  // Only the first operand is read; a missing or non-numeric one gives the fallback.
  return number(operands[0]).value_or(fallback);
}

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

// Mentions of an object are followed through the file's object cache and never copied: the
// result points into the caller's object or into `holder`. Nothing for an absent value, Null, or
// a reference chain that does not end.
const Object* follow(const PdfFile& file, const Object* value, SharedObject& holder) {
  // Each fetch replaces `holder`, which may release the object `value` points into, so the object
  // number is read before the assignment. After kMaxResolveFetches fetches the chain is given up
  // as endless.
  for (int fetches = 0; value != nullptr && value->is_ref(); ++fetches) {
    if (fetches >= kMaxResolveFetches) return nullptr;
    const uint32_t number = value->as_ref()->num;
    holder = file.get(number);
    value = holder.get();
  }
  return value == nullptr || value->is_null() ? nullptr : value;
}

const Object* lookup(const PdfFile& file, const Dict& dict, std::string_view key,
                     SharedObject& holder) {
  return follow(file, dict.get(key), holder);
}

// A Dict, or the dictionary of a Stream.
const Dict* lookup_dict(const PdfFile& file, const Dict& dict, std::string_view key,
                        SharedObject& holder) {
  const Object* value = lookup(file, dict, key, holder);
  return value != nullptr ? value->dict_or_stream_dict() : nullptr;
}

// The numbers among the array's elements, references followed, up to `out`'s size; how many.
size_t array_numbers(const PdfFile& file, const Object& array, std::span<float> out) {
  const Array* items = array.as_array();
  if (items == nullptr) return 0;
  size_t n = 0;
  for (const Object& item : *items) {
    // Non-numeric elements, and references that lead nowhere, are skipped without being counted. A
    // result equal to out.size() therefore means that many numbers were found, not that they were
    // the first elements.
    if (n == out.size()) break;
    SharedObject holder;
    const Object* value = follow(file, &item, holder);
    if (std::optional<float> v = value != nullptr ? number(*value) : std::nullopt) out[n++] = *v;
  }
  return n;
}

uint32_t clamp_u32(int64_t v) {
  return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<uint32_t>::max()));
}

float column_length(float x, float y) {
  // The length of one matrix column such as (a, b), that is, the factor by which the matrix scales
  // that axis.
  return std::sqrt(x * x + y * y);
}

Rect segment_bounds(std::span<const PathSegment> segments) {
  // A default-built Rect when no segment has a point; otherwise the smallest box holding every
  // point the segments carry.
  bool any = false;
  Rect box;
  for (const PathSegment& segment : segments) {
    for (int i = 0; i < segment.points(); ++i) {
      const Point p = segment.p[i];
      if (!any) {
        box = {p.x, p.y, p.x, p.y};
        any = true;
        continue;
      }
      box.x0 = std::min(box.x0, p.x);
      box.y0 = std::min(box.y0, p.y);
      box.x1 = std::max(box.x1, p.x);
      box.y1 = std::max(box.y1, p.y);
    }
  }
  return box;
}

void set_color(Rgb& color, size_t& components, size_t n, std::span<const Object> operands) {
  float v[4];
  // Only the first four numbers are stored, but all of them are counted.
  size_t collected = 0;
  for (const Object& operand : operands) {
    std::optional<float> value = number(operand);
    if (!value) continue;  // pattern names and the like
    if (collected < 4) v[collected] = *value;
    ++collected;
  }
  // When the smaller of n and the count of numbers found is not 1, 3 or 4, the colour stays as it
  // was. The component count is still set to n.
  switch (std::min(n, collected)) {
    case 1:
      color = {clamp01(v[0]), clamp01(v[0]), clamp01(v[0])};
      break;
    case 3:
      color = {clamp01(v[0]), clamp01(v[1]), clamp01(v[2])};
      break;
    case 4: {
      // CMYK to RGB. Example: 0 0 0 0.25 gives k = 0.75 and the colour (0.75, 0.75, 0.75).
      const float k = 1 - clamp01(v[3]);
      color = {(1 - clamp01(v[0])) * k, (1 - clamp01(v[1])) * k, (1 - clamp01(v[2])) * k};
      break;
    }
    default:
      break;
  }
  components = n;
}

}  // namespace

namespace {

Result<Page> interpret(const Document& document, size_t index, GlyphSink* sink) {
  Result<PageNode> node = document.page_node(index);
  if (!node) return std::unexpected(node.error());
  const PageNode& page_node = *node;
  SharedBytes content = document.page_content(page_node);
  Interpreter interpreter(document);
  // The sink learns of the page before any glyph, so the expect call that run_content makes comes
  // after begin.
  if (sink != nullptr) sink->begin(page_node);
  interpreter.send_glyphs_to(sink);
  // The page's content starts at depth 0 with the crop box as its clip.
  interpreter.run(*content, *page_node.resources, initial_state(page_node.crop_box), 0);
  Page page;
  page.index = index;
  page.media_box = page_node.media_box;
  page.crop_box = page_node.crop_box;
  page.rotate = page_node.rotate;
  interpreter.take_records(page);
  return page;
}

}  // namespace

Result<Page> interpret_page(const Document& document, size_t index) {
  return interpret(document, index, nullptr);
}

Result<Page> interpret_page(const Document& document, size_t index, GlyphSink& sink) {
  return interpret(document, index, &sink);
}

State initial_state(const Rect& crop_box) {
  State state;
  // Records start clipped to the crop box; paint and draw_form only narrow the clip from there.
  state.clip = crop_box;
  return state;
}

Rect glyph_box(const Font& font, const CodeItem& item, const Matrix& glyph_matrix,
               const Matrix& text_to_page, float width) {
  // A tight box from the outline when the font gives one with a point, control points included.
  if (std::optional<Rect> box = font.outline_box(item)) return apply_rect(glyph_matrix, *box);
  return nominal_glyph_box(text_to_page, width);
}

Rect nominal_glyph_box(const Matrix& text_to_page, float width) {
  const Matrix thousandths = concat(Matrix::scale(0.001f, 0.001f), text_to_page);
  // In thousandths of text space, so a width of 500 spans half a unit. The box runs from -200 to
  // 800 vertically, and a width below one is widened to one so that the box keeps some area.
  return apply_rect(thousandths, Rect{0, -200, std::max(width, 1.0f), 800});
}

Result<Decoded> ImageItem::decode(const PdfFile& file) const {
  // Data decoded at draw time (inline and direct images) is returned as it is; an image met by
  // reference is fetched and decoded only now.
  if (const Decoded* data = std::get_if<Decoded>(&source)) return *data;
  const Ref ref = std::get<Ref>(source);
  SharedObject holder = file.get(ref.num);
  SharedObject chain;
  // The fetched object may itself be a reference, so the chain is followed further with a second
  // holder.
  const Object* object = follow(file, holder.get(), chain);
  const Stream* stream = object != nullptr ? object->as_stream() : nullptr;
  if (stream == nullptr) {
    return std::unexpected(Error::parse(fmt::format("image object {} is not a stream", ref.num)));
  }
  return file.decode(*stream);
}

// One execution of content: the state it changes, its saved states, text matrices and path.
struct Interpreter::Run {
  Run(const Dict& resources, std::shared_ptr<const void> owner, const State& state, int depth)
      : resources(resources), owner(std::move(owner)), state(state), depth(depth) {}

  // Borrowed: valid only while `owner`, or the caller for the page's own resources, keeps the
  // dictionary alive.
  const Dict& resources;
  std::shared_ptr<const void> owner;  // keeps `resources` alive; null for the page's own
  // A copy: changes inside this run, q and Q included, never reach the caller, which gets the
  // final state back from run_content.
  State state;
  int depth;
  Matrix text_matrix;
  // The start of the current line, moved by Td, TD, T* and Tm; the text matrix also advances with
  // each glyph.
  Matrix line_matrix;
  std::vector<State> saved;
  size_t unsaved = 0;  // q operators beyond kMaxSavedStates, matched by the next Q operators
  std::vector<PathSegment> path;
  // In device space, after the CTM. v uses it as its first control point, and h returns it to
  // `start`.
  Point current;
  Point start;
  // Set by W or W* and consumed by the next painting operator, which narrows the clip to the box
  // of its path.
  bool clip_pending = false;
};

Interpreter::Interpreter(const Document& document) : document_(document), file_(document.file()) {}

void Interpreter::take_records(Page& page) {
  page.glyphs = std::move(glyphs_);
  page.paths = std::move(paths_);
  page.segments = std::move(segments_);
  page.images = std::move(images_);
  // Moved-from vectors are only valid but unspecified; clearing them leaves the interpreter with
  // empty records.
  glyphs_.clear();
  paths_.clear();
  segments_.clear();
  images_.clear();
}

uint32_t Interpreter::next_sequence() {
  const uint32_t sequence = sequence_;
  // Saturates: once the counter reaches its maximum, every later record shares that value instead
  // of wrapping to 0, so sequences never go backwards.
  if (sequence_ != std::numeric_limits<uint32_t>::max()) ++sequence_;
  return sequence;
}

const SharedName& Interpreter::intern(std::string_view name) {
  auto it = names_.find(name);
  // Each distinct font name is stored once and shared by every glyph that uses it.
  if (it == names_.end()) it = names_.emplace(std::string(name), SharedName(name)).first;
  return it->second;
}

State Interpreter::run(std::span<const uint8_t> content, const Dict& resources, const State& state,
                       int depth) {
  State end = run_content(content, resources, nullptr, state, depth);
  // The caller vouches for its resources only during the call.
  direct_fonts_.clear();
  return end;
}

State Interpreter::run_content(std::span<const uint8_t> content, const Dict& resources,
                               std::shared_ptr<const void> owner, const State& state, int depth,
                               std::optional<uint32_t> reuse) {
  // A negative depth is treated as the page's own level; beyond kMaxContentDepth nothing runs, and
  // the state comes back unchanged.
  if (depth < 0) depth = 0;
  if (depth > kMaxContentDepth) return state;
  // Only for the first top-level run, before any glyph has been recorded or sent.
  if (depth == 0 && glyphs_.empty() && sent_ == 0) {
    // Shown text takes a few bytes of content per glyph; the cap keeps a page of paths from
    // reserving room for glyphs it does not have.
    constexpr size_t kReservedGlyphs = 8192;
    // Example: 100000 bytes of content suggest 25000 glyphs, which is capped at 8192.
    const size_t expected = std::min(content.size() / 4, kReservedGlyphs);
    if (sink_ != nullptr) {
      sink_->expect(expected);
    } else {
      glyphs_.reserve(expected);
    }
  }
  Run run(resources, std::move(owner), state, depth);
  ParsedContent* record = nullptr;
  size_t most_operands = 0;
  if (reuse) {
    // One entry per object number; `added` tells whether this is the first visit.
    auto [it, added] = parsed_cache_.try_emplace(*reuse);
    ParsedContent& parsed = it->second;
    // A finished recording is replayed through the operator-code overload of execute, with no
    // parsing, and the state it leaves is returned as for a parse.
    if (parsed.replayable) {
      const KeptOperations& kept = parsed.operations;
      for (const KeptOperations::Step& step : kept.steps()) {
        execute(run, static_cast<Operator>(step.code), kept.operands(step));
      }
      return std::move(run.state);
    }
    // Every operand takes at least two bytes, itself and what separates it from the next. An
    // entry met unfinished is being recorded by a run further up, or could not be.
    most_operands = content.size() / 2 + 1;
    // Recorded only on the first visit and only within the page's byte and operand budgets. The
    // std::min terms keep the subtractions from wrapping once a budget is used up. A refused first
    // visit is not tried again, because later visits find `added` false.
    if (added && content.size() <= kMaxParsedContent &&
        content.size() <= kMaxParsedBytes - std::min(parsed_bytes_, kMaxParsedBytes) &&
        most_operands <= kMaxParsedOperands - std::min(parsed_operands_, kMaxParsedOperands)) {
      record = &parsed;
      // Charged at the upper bound before parsing; the charge is trimmed to what was actually kept
      // afterwards.
      parsed_operands_ += most_operands;
      parsed_bytes_ += content.size();
    }
  }
  ContentParser parser(content);
  // One Operation per depth: a nested run started from inside execute must not overwrite the
  // operation, and its operands, of the run that called it.
  Operation& op = operations_[depth];
  while (parser.next(op)) {
    const Operator kind = execute(run, op);
    // Unknown operators run as nothing and are not kept. Once an inline image is met, the
    // recording is emptied and the entry never becomes replayable, since a replay cannot rebuild
    // inline data.
    if (record != nullptr && kind != Operator::Unknown && !record->has_inline_image) {
      if (kind == Operator::InlineImage) {
        record->has_inline_image = true;
        record->operations.clear();
      } else {
        record->operations.keep(static_cast<uint8_t>(kind), op);
      }
    }
  }
  if (record != nullptr) {
    record->replayable = !record->has_inline_image;
    // The charge becomes what was kept.
    parsed_operands_ -= most_operands - std::min(most_operands, record->operations.operand_count());
  }
  return std::move(run.state);
}

Operator Interpreter::execute(Run& run, Operation& op) {
  const Operator kind = classify(op.op);
  const std::span<const Object> operands = op.operands;
  if (kind == Operator::Unknown) return kind;
  // The ranges follow the enum order; each family ends at the operator named in its comparison.
  if (kind <= Operator::StrokeColor) {
    execute_state(run, kind, operands);
  } else if (kind <= Operator::Clip) {
    execute_path(run, kind, operands);
  } else if (kind <= Operator::SetFont) {
    execute_text_state(run, kind, operands);
  } else if (kind <= Operator::ShowArray) {
    execute_text(run, kind, operands);
  } else if (kind == Operator::XObject) {
    if (!operands.empty() && operands[0].is_name()) draw_xobject(run, *operands[0].as_name());
  } else {
    // Only InlineImage is left here; it needs the whole Operation for its inline data.
    draw_inline_image(run, op);
  }
  return kind;
}

// Replay path: takes recorded codes and operands. It has no inline-image branch, as recordings
// never hold one.
void Interpreter::execute(Run& run, Operator kind, std::span<const Object> operands) {
  if (kind <= Operator::StrokeColor) return execute_state(run, kind, operands);
  if (kind <= Operator::Clip) return execute_path(run, kind, operands);
  if (kind <= Operator::SetFont) return execute_text_state(run, kind, operands);
  if (kind <= Operator::ShowArray) return execute_text(run, kind, operands);
  if (kind == Operator::XObject) {
    if (!operands.empty() && operands[0].is_name()) draw_xobject(run, *operands[0].as_name());
  }
}

// q, Q, cm, w, gs and the colour operators.
void Interpreter::execute_state(Run& run, Operator kind, std::span<const Object> operands) {
  State& s = run.state;
  switch (kind) {
    case Operator::Save:
      // Up to kMaxSavedStates states are kept, and further q operators are only counted. The Q
      // operators that match them then drop nothing an outer q saved. Example: with the stack
      // full, q q Q Q Q uncounts twice and then restores the top saved state.
      if (run.saved.size() < kMaxSavedStates) {
        run.saved.push_back(s);
      } else {
        ++run.unsaved;
      }
      return;
    case Operator::Restore:
      // A Q with nothing saved is ignored.
      if (run.unsaved > 0) {
        --run.unsaved;
      } else if (!run.saved.empty()) {
        s = std::move(run.saved.back());
        run.saved.pop_back();
      }
      return;
    case Operator::Concat: {
      float m[6];
      // The new matrix is applied before the current CTM (m × CTM); fewer than six numbers change
      // nothing.
      if (numbers(operands, m)) s.ctm = concat(Matrix{m[0], m[1], m[2], m[3], m[4], m[5]}, s.ctm);
      return;
    }
    case Operator::LineWidth: {
      float w[1];
      if (numbers(operands, w)) s.line_width = w[0];
      return;
    }
    case Operator::GraphicsState:
      if (!operands.empty() && operands[0].is_name()) {
        set_graphics_state(run, *operands[0].as_name());
      }
      return;
    case Operator::FillGray:
      return set_color(s.fill, s.fill_components, 1, operands);
    case Operator::StrokeGray:
      return set_color(s.stroke, s.stroke_components, 1, operands);
    case Operator::FillRgb:
      return set_color(s.fill, s.fill_components, 3, operands);
    case Operator::StrokeRgb:
      return set_color(s.stroke, s.stroke_components, 3, operands);
    case Operator::FillCmyk:
      return set_color(s.fill, s.fill_components, 4, operands);
    case Operator::StrokeCmyk:
      return set_color(s.stroke, s.stroke_components, 4, operands);
    // Choosing a space resets the colour to a default Rgb. A Pattern space gives 0 components, and
    // later sc or scn operators then leave the colour untouched.
    case Operator::FillSpace:
      s.fill_components = colorspace_components(run.resources, operands);
      s.fill = {};
      return;
    case Operator::StrokeSpace:
      s.stroke_components = colorspace_components(run.resources, operands);
      s.stroke = {};
      return;
    case Operator::FillColor:
      // The component count of the current space decides how many operands are read.
      return set_color(s.fill, s.fill_components, s.fill_components, operands);
    case Operator::StrokeColor:
      return set_color(s.stroke, s.stroke_components, s.stroke_components, operands);
    default:
      return;
  }
}

// Path construction, painting and clipping.
void Interpreter::execute_path(Run& run, Operator kind, std::span<const Object> operands) {
  State& s = run.state;
  switch (kind) {
    case Operator::MoveTo: {
      float v[2];
      if (!numbers(operands, v)) return;
      // Points are mapped to device space as they are added, so a cm later in the path does not
      // move the points already in it.
      const Point p = s.ctm.apply(v[0], v[1]);
      add_segment(run, PathSegment::move_to(p));
      run.current = run.start = p;
      return;
    }
    case Operator::LineTo: {
      float v[2];
      if (!numbers(operands, v)) return;
      const Point p = s.ctm.apply(v[0], v[1]);
      add_segment(run, PathSegment::line_to(p));
      run.current = p;
      return;
    }
    case Operator::CurveTo: {
      float v[6];
      if (!numbers(operands, v)) return;
      const Point end = s.ctm.apply(v[4], v[5]);
      add_segment(run,
                  PathSegment::curve_to(s.ctm.apply(v[0], v[1]), s.ctm.apply(v[2], v[3]), end));
      run.current = end;
      return;
    }
    case Operator::CurveFromCurrent: {
      float v[4];
      if (!numbers(operands, v)) return;
      const Point end = s.ctm.apply(v[2], v[3]);
      // v: the first control point is the current point.
      add_segment(run, PathSegment::curve_to(run.current, s.ctm.apply(v[0], v[1]), end));
      run.current = end;
      return;
    }
    case Operator::CurveToEnd: {
      float v[4];
      if (!numbers(operands, v)) return;
      const Point end = s.ctm.apply(v[2], v[3]);
      // y: the second control point is the end point.
      add_segment(run, PathSegment::curve_to(s.ctm.apply(v[0], v[1]), end, end));
      run.current = end;
      return;
    }
    case Operator::ClosePath:
      // A close without a subpath does nothing; it would otherwise paint a path of no points.
      if (!run.path.empty()) add_segment(run, PathSegment::close());
      // Even with no path, the current point returns to the subpath start.
      run.current = run.start;
      return;
    case Operator::Rectangle: {
      float v[4];
      if (!numbers(operands, v)) return;
      const auto [x, y, w, h] = v;
      const Point origin = s.ctm.apply(x, y);
      add_segment(run, PathSegment::move_to(origin));
      add_segment(run, PathSegment::line_to(s.ctm.apply(x + w, y)));
      add_segment(run, PathSegment::line_to(s.ctm.apply(x + w, y + h)));
      add_segment(run, PathSegment::line_to(s.ctm.apply(x, y + h)));
      add_segment(run, PathSegment::close());
      // An h after re therefore returns to the rectangle's first corner.
      run.current = run.start = origin;
      return;
    }
    case Operator::Fill:
      return paint(run, true, false, false);
    case Operator::FillEvenOdd:
      return paint(run, true, false, true);
    case Operator::Stroke:
      return paint(run, false, true, false);
    case Operator::CloseStroke:
      if (!run.path.empty()) add_segment(run, PathSegment::close());
      return paint(run, false, true, false);
    case Operator::FillStroke:
      return paint(run, true, true, false);
    case Operator::FillStrokeEvenOdd:
      return paint(run, true, true, true);
    case Operator::CloseFillStroke:
      if (!run.path.empty()) add_segment(run, PathSegment::close());
      return paint(run, true, true, false);
    case Operator::CloseFillStrokeEvenOdd:
      if (!run.path.empty()) add_segment(run, PathSegment::close());
      return paint(run, true, true, true);
    case Operator::EndPath:
      // n paints nothing, but it still applies a pending clip and discards the path.
      return paint(run, false, false, false);
    case Operator::Clip:
      // Applied by the next painting operator, which sees the whole path. The clip kept is the
      // path's bounding box, not its shape.
      run.clip_pending = true;
      return;
    default:
      return;
  }
}

// BT, ET and the text state operators.
void Interpreter::execute_text_state(Run& run, Operator kind, std::span<const Object> operands) {
  State& s = run.state;
  switch (kind) {
    case Operator::BeginText:
      // BT starts both matrices at identity; ET keeps them, so a show after ET still uses them.
      run.text_matrix = run.line_matrix = Matrix::identity();
      return;
    case Operator::EndText:
      return;
    case Operator::CharSpacing:
      s.char_spacing = number_or(operands, 0);
      return;
    case Operator::WordSpacing:
      s.word_spacing = number_or(operands, 0);
      return;
    case Operator::Scaling:
      // Tz 100 is stored as 1.0; a missing operand counts as 100.
      s.horizontal_scaling = number_or(operands, 100) / 100;
      return;
    case Operator::Leading:
      s.leading = number_or(operands, 0);
      return;
    case Operator::Rise:
      s.rise = number_or(operands, 0);
      return;
    case Operator::RenderMode: {
      // A non-integer operand gives mode 0; large values are clamped to the int32 range.
      const int64_t mode = operands.empty() ? 0 : operands[0].as_int().value_or(0);
      s.render_mode = static_cast<int32_t>(std::clamp<int64_t>(
          mode, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
      return;
    }
    case Operator::SetFont:
      // The size is set even when the name is missing. A font that fails to load leaves `font`
      // null, and show then records nothing.
      s.font_size = operands.size() > 1 ? number(operands[1]).value_or(0) : 0;
      if (!operands.empty() && operands[0].is_name()) {
        const std::string& name = *operands[0].as_name();
        s.font_name = intern(name);
        s.font = set_font(run, name);
      }
      return;
    default:
      return;
  }
}

// Text positioning and showing.
void Interpreter::execute_text(Run& run, Operator kind, std::span<const Object> operands) {
  State& s = run.state;
  switch (kind) {
    case Operator::MoveText:
    case Operator::MoveTextLeading: {
      float v[2];
      if (!numbers(operands, v)) return;
      // TD also sets the leading to minus its ty, so a later T* moves by the same amount.
      if (kind == Operator::MoveTextLeading) s.leading = -v[1];
      // Moves from the start of the line, not from where the last glyph left the text matrix.
      run.line_matrix = concat(Matrix::translate(v[0], v[1]), run.line_matrix);
      run.text_matrix = run.line_matrix;
      return;
    }
    case Operator::TextMatrix: {
      float m[6];
      if (!numbers(operands, m)) return;
      run.text_matrix = run.line_matrix = Matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
      return;
    }
    case Operator::NextLine:
    case Operator::NextLineShow:
    case Operator::SpacingNextLineShow: {
      size_t shown = 0;
      if (kind == Operator::SpacingNextLineShow) {
        if (operands.size() > 0) {
          if (std::optional<float> aw = number(operands[0])) s.word_spacing = *aw;
        }
        if (operands.size() > 1) {
          if (std::optional<float> ac = number(operands[1])) s.char_spacing = *ac;
        }
        // For " the string is the third operand; for ' it is the first.
        shown = 2;
      }
      run.line_matrix = concat(Matrix::translate(0, -s.leading), run.line_matrix);
      run.text_matrix = run.line_matrix;
      if (kind != Operator::NextLine && operands.size() > shown) {
        if (const Bytes* text = operands[shown].as_string()) show(run, *text);
      }
      return;
    }
    case Operator::Show:
      if (!operands.empty()) {
        if (const Bytes* text = operands[0].as_string()) show(run, *text);
      }
      return;
    case Operator::ShowArray: {
      const Array* items = operands.empty() ? nullptr : operands[0].as_array();
      if (items == nullptr) return;
      for (const Object& item : *items) {
        if (const Bytes* text = item.as_string()) {
          show(run, *text);
        } else if (std::optional<float> n = number(item)) {
          // A number in a TJ array moves the text matrix by -n thousandths of the font size,
          // scaled horizontally. Example: -250 at 10 points and 100% scaling moves 2.5 units to
          // the right.
          const float tx = -*n / 1000 * s.font_size * s.horizontal_scaling;
          run.text_matrix = concat(Matrix::translate(tx, 0), run.text_matrix);
        }
      }
      return;
    }
    default:
      return;
  }
}

void Interpreter::add_segment(Run& run, const PathSegment& segment) {
  // The cap counts the segments already recorded for the page plus the path under construction;
  // segments past it are dropped one by one.
  if (segments_.size() + run.path.size() >= kMaxPageSegments) return;
  run.path.push_back(segment);
}

void Interpreter::paint(Run& run, bool fill, bool stroke, bool even_odd) {
  const State& s = run.state;
  // Taken before the path is cleared, and used both for the clip and for the record.
  const Rect box = segment_bounds(run.path);
  // The clip narrows before the record is made, and `s` refers to run.state. A path that is
  // clipped and painted at once is therefore recorded with its own box as part of its clip.
  if (run.clip_pending) {
    run.clip_pending = false;
    // Comparisons are written so that a NaN coordinate keeps the old bound.
    if (box.x1 - box.x0 > 0 && box.y1 - box.y0 > 0) {
      Rect& clip = run.state.clip;
      if (box.x0 > clip.x0) clip.x0 = box.x0;
      if (box.y0 > clip.y0) clip.y0 = box.y0;
      if (box.x1 < clip.x1) clip.x1 = box.x1;
      if (box.y1 < clip.y1) clip.y1 = box.y1;
    }
  }
  // Nothing is recorded for an empty path, for n, or when has_room() is false; the path is cleared
  // in every case.
  if (!run.path.empty() && (fill || stroke) && has_room()) {
    PathItem& item = paths_.emplace_back();
    // Appended to the page's segments: the path under construction keeps its room for the next.
    item.first_segment = static_cast<uint32_t>(segments_.size());
    item.segment_count = static_cast<uint32_t>(run.path.size());
    segments_.insert(segments_.end(), run.path.begin(), run.path.end());
    if (fill) item.fill = s.fill;
    if (stroke) item.stroke = s.stroke;
    item.bbox = box;
    item.clip = s.clip;
    // The width is scaled by the larger of the CTM's two axis scales. Example: w 1 under a CTM
    // scaling x by 2 and y by 3 records 3.
    item.line_width =
        s.line_width * std::max(column_length(s.ctm.a, s.ctm.b), column_length(s.ctm.c, s.ctm.d));
    item.fill_alpha = s.fill_alpha;
    item.stroke_alpha = s.stroke_alpha;
    item.sequence = next_sequence();
    item.even_odd = even_odd;
  }
  run.path.clear();
}

void Interpreter::set_graphics_state(Run& run, std::string_view name) {
  SharedObject states_holder, holder;
  // The ExtGState dictionary and the named entry each get their own holder, since the second
  // lookup must not release the first.
  const Dict* states = lookup_dict(file_, run.resources, "ExtGState", states_holder);
  const Dict* gs = states != nullptr ? lookup_dict(file_, *states, name, holder) : nullptr;
  if (gs == nullptr) return;
  State& s = run.state;
  SharedObject value_holder;
  // `value_holder` is reused: each value is read before the next lookup may replace what it points
  // into.
  if (const Object* lw = lookup(file_, *gs, "LW", value_holder)) {
    if (std::optional<float> v = number(*lw)) s.line_width = *v;
  }
  if (const Object* ca = lookup(file_, *gs, "ca", value_holder)) {
    // Alphas are clamped to 0..1; LW is taken unclamped.
    if (std::optional<float> v = number(*ca)) s.fill_alpha = clamp01(*v);
  }
  if (const Object* ca = lookup(file_, *gs, "CA", value_holder)) {
    if (std::optional<float> v = number(*ca)) s.stroke_alpha = clamp01(*v);
  }
  // Only the size: the font itself would need a resource name that the state cannot give.
  if (const Object* font = lookup(file_, *gs, "Font", value_holder)) {
    const Array* entry = font->as_array();
    if (entry != nullptr && entry->size() > 1) {
      SharedObject size_holder;
      const Object* size = follow(file_, &(*entry)[1], size_holder);
      if (std::optional<float> v = size != nullptr ? number(*size) : std::nullopt) {
        s.font_size = *v;
      }
    }
  }
}

std::shared_ptr<const Font> Interpreter::font_for(const Dict& resources, std::string_view name) {
  SharedObject fonts_holder;
  const Dict* fonts = lookup_dict(file_, resources, "Font", fonts_holder);
  const Object* entry = fonts != nullptr ? fonts->get(name) : nullptr;
  if (entry == nullptr) return nullptr;
  const std::optional<Ref> ref = entry->as_ref();
  // Fonts given by reference are cached by object number, first in this interpreter and then
  // through the document.
  if (ref) {
    if (auto it = fonts_.find(ref->num); it != fonts_.end()) return it->second;
  }
  SharedObject holder;
  const Object* resolved = follow(file_, entry, holder);
  const Dict* dict = resolved != nullptr ? resolved->dict_or_stream_dict() : nullptr;
  if (dict == nullptr) return nullptr;
  // A direct font dictionary has no number to cache it by and is loaded anew.
  if (!ref) return Font::load(file_, *dict, document_.system_fonts());
  std::shared_ptr<const Font> font =
      document_.font(ref->num, [&] { return Font::load(file_, *dict, document_.system_fonts()); });
  fonts_.emplace(ref->num, font);
  return font;
}

std::shared_ptr<const Font> Interpreter::set_font(const Run& run, std::string_view name) {
  SharedObject fonts_holder;
  const Dict* fonts = lookup_dict(file_, run.resources, "Font", fonts_holder);
  const Object* entry = fonts != nullptr ? fonts->get(name) : nullptr;
  // A missing entry or a reference goes to font_for; only direct dictionaries are handled here.
  if (entry == nullptr || entry->is_ref()) return font_for(run.resources, name);
  const Dict* dict = entry->dict_or_stream_dict();
  if (dict == nullptr) return nullptr;
  // Direct fonts are cached by dictionary address. The entry keeps the run's owner and the Font
  // dictionary's holder, so the dictionary stays alive and its address cannot be reused while the
  // entry lasts. run clears this cache on return.
  if (auto it = direct_fonts_.find(dict); it != direct_fonts_.end()) return it->second.font;
  std::shared_ptr<const Font> font = Font::load(file_, *dict, document_.system_fonts());
  direct_fonts_.emplace(dict, DirectFont{font, {run.owner, std::move(fonts_holder)}});
  return font;
}

size_t Interpreter::colorspace_components(const Dict& resources,
                                          std::span<const Object> operands) const {
  // A missing operand, or one that is not a name, counts as one component.
  if (operands.empty() || !operands[0].is_name()) return 1;
  const std::string& name = *operands[0].as_name();
  // Abbreviated names, as inline images use them, and device names are recognised before the
  // ColorSpace resources are consulted.
  if (name == "G" || name == "CalGray" || name == "DeviceGray") return 1;
  if (name == "RGB" || name == "Lab" || name == "CalRGB" || name == "DeviceRGB") return 3;
  if (name == "CMYK" || name == "DeviceCMYK") return 4;
  if (name == "Pattern") return 0;
  SharedObject spaces_holder, holder;
  const Dict* spaces = lookup_dict(file_, resources, "ColorSpace", spaces_holder);
  const Object* space = spaces != nullptr ? lookup(file_, *spaces, name, holder) : nullptr;
  // A name not found in the resources counts as one component.
  return space != nullptr ? components_of(*space, 0) : 1;
}

size_t Interpreter::components_of(const Object& written, int depth) const {
  // Colour spaces nest only through arrays of arrays; this bounds a chain of them.
  constexpr int kMaxSpaceDepth = 4;
  // Past the depth bound, or for anything that does not resolve, one component is assumed.
  if (depth > kMaxSpaceDepth) return 1;
  SharedObject holder;
  const Object* space = follow(file_, &written, holder);
  if (space == nullptr) return 1;
  // A name on its own: any name other than the RGB-like ones and DeviceCMYK, DeviceGray included,
  // gives 1.
  if (const std::string* name = space->as_name()) {
    if (*name == "Lab" || *name == "CalRGB" || *name == "DeviceRGB") return 3;
    if (*name == "DeviceCMYK") return 4;
    return 1;
  }
  const Array* items = space->as_array();
  if (items == nullptr || items->empty()) return 1;
  SharedObject first_holder;
  const Object* first = follow(file_, &(*items)[0], first_holder);
  if (first == nullptr) return 1;
  if (const std::string* family = first->as_name()) {
    // Indexed gives 1 whatever its base, as each sample is a single index.
    if (*family == "I" || *family == "Indexed") return 1;
    if (*family == "Lab" || *family == "CalRGB") return 3;
    if (*family == "CalGray" || *family == "Separation") return 1;
    if (*family == "Pattern") return 0;
    SharedObject second_holder;
    const Object* second = items->size() > 1 ? follow(file_, &(*items)[1], second_holder) : nullptr;
    if (*family == "DeviceN") {
      const Array* names = second != nullptr ? second->as_array() : nullptr;
      // DeviceN counts its array of colourant names; for example, [/DeviceN [/Cyan /Magenta] ...]
      // gives 2.
      return names != nullptr ? names->size() : 1;
    }
    if (*family == "ICCBased") {
      const Stream* profile = second != nullptr ? second->as_stream() : nullptr;
      SharedObject n_holder;
      const Object* n = profile != nullptr ? lookup(file_, profile->dict, "N", n_holder) : nullptr;
      std::optional<int64_t> count = n != nullptr ? n->as_int() : std::nullopt;
      // ICCBased takes /N from its profile stream, clamped to 1..4, or 3 when /N is absent or not
      // an integer.
      return count ? static_cast<size_t>(std::clamp<int64_t>(*count, 1, 4)) : 3;
    }
  }
  // Other arrays, such as [/DeviceRGB], are resolved through their first element one level deeper.
  return components_of(*first, depth + 1);
}

const Interpreter::DecodedCode& Interpreter::decoded_code(FontCodes& codes, uint32_t code) {
  // Three levels: a direct table for codes below one_byte.size(), then a 256-slot table of recent
  // codes indexed by the low byte, then the font's own kept codes or this interpreter's per-font
  // map. The map calls shown_code once per code. Example: code 0x1234 fills slot 0x34 and is
  // evicted by a later 0x5634.
  if (code < codes.one_byte.size()) {
    if (codes.one_byte[code] != nullptr) return *codes.one_byte[code];
  } else if (const FontCodes::Recent& recent = codes.recent[code & 0xFF];
             recent.decoded != nullptr && recent.code == code) {
    // Reached only when the slot holds this very code, since codes with equal low bytes share a
    // slot.
    return *recent.decoded;
  }
  const DecodedCode* kept = codes.font->kept_code(code);
  if (kept == nullptr) {
    auto [it, added] = codes.codes.try_emplace(code);
    if (added) it->second = codes.font->shown_code(code);
    kept = &it->second;
  }
  const DecodedCode& decoded = *kept;
  if (code < codes.one_byte.size()) {
    codes.one_byte[code] = &decoded;
  } else {
    codes.recent[code & 0xFF] = {code, &decoded};
  }
  return decoded;
}

void Interpreter::show(Run& run, std::span<const uint8_t> bytes) {
  const State& s = run.state;
  if (!s.font || !has_room()) return;
  const Font& font = *s.font;
  // No code is longer than four bytes: what lies beyond the page's remaining room for records
  // could not be recorded, so it is not decoded either.
  const size_t room = kMaxPageRecords - records();
  // Example: with room for 10 records, a 100-byte string is cut to its first 40 bytes.
  if (bytes.size() / 4 > room) bytes = bytes.first(room * 4);
  // The last font's entry is kept, so that a run of shows in one font skips the map lookup.
  if (last_font_ != &font) {
    last_codes_ = &font_codes_[&font];
    last_font_ = &font;
  }
  FontCodes& codes = *last_codes_;
  // Filled on the first show in this font; the entry then holds a reference to the font.
  if (!codes.font) {
    codes.font = s.font;
    codes.base_font = SharedName(s.font, &font.base_name);
  }

  const bool type3 = font.kind == FontKind::Type3;
  const Matrix font_matrix{font.font_matrix[0], font.font_matrix[1], font.font_matrix[2],
                           font.font_matrix[3], font.font_matrix[4], font.font_matrix[5]};
  // Type 3 widths are in glyph space, which the font matrix maps to text space; all other widths
  // are thousandths of text space.
  const float width_scale = type3 ? font.font_matrix[0] : 0.001f;
  const float tfs = s.font_size;
  const float th = s.horizontal_scaling;
  // Sets up the part of the text space that depends only on the state, once per string.
  // compose_text_space adds the text matrix only when the cached space does not fit it.
  text_state(s, type3 ? font_matrix : Matrix::scale(0.001f, 0.001f));

  for (size_t pos = 0; pos < bytes.size();) {
    const uint32_t code = font.next_code(bytes, pos);
    // A glyph procedure run below may decode codes of its own: the entry stays where it is, but
    // nothing of it is used after that run.
    const DecodedCode& decoded = decoded_code(codes, code);
    const CodeItem& item = decoded.item;
    const TextSpace& space =
        text_space_.fits(run.text_matrix) ? text_space_ : compose_text_space(run.text_matrix);
    // The translations of the text matrix through the CTM, of the text rendering matrix and of
    // the glyph matrix.
    const Matrix& tm = run.text_matrix;
    const Matrix& ctm = space.ctm;
    // The text matrix translation taken through the CTM. Added to the rendering matrix's
    // translation, it gives the glyph's origin in device space.
    const float user_e = tm.e * ctm.a + tm.f * ctm.c + ctm.e;
    const float user_f = tm.e * ctm.b + tm.f * ctm.d + ctm.f;
    const Point origin{space.trm.e + user_e, space.trm.f + user_f};
    const Matrix glyph_matrix{space.glyph.a,
                              space.glyph.b,
                              space.glyph.c,
                              space.glyph.d,
                              space.glyph.e + origin.x,
                              space.glyph.f + origin.y};
    // Width in thousandths of text space for every kind of font. Example: a Type 3 width of 500
    // with a font matrix scale of 0.002 gives 1000.
    const float width = item.width * width_scale * 1000;
    // The advance in text space: glyph width times font size, plus character spacing, plus word
    // spacing for a space code, all times horizontal scaling. Example: width 500 at 10 points,
    // with no spacing and 100% scaling, advances 5.
    const float tx = (width / 1000 * tfs + s.char_spacing + (item.space ? s.word_spacing : 0)) * th;
    // The advance vector in user space, from the first column of text_to_user; its length becomes
    // glyph.advance.
    const Point advance{tx * space.text_to_user.a, tx * space.text_to_user.b};

    if (has_room()) {
      // Before the text moves.
      const Rect bbox = decoded.outline
                            ? apply_rect(glyph_matrix, *decoded.outline)
                            : nominal_glyph_box(Matrix{space.trm.a, space.trm.b, space.trm.c,
                                                       space.trm.d, origin.x, origin.y},
                                                width);
      // Built in place: a Glyph is large enough for moves to show. Every field is set, the
      // one handed to a sink being the last glyph's.
      Glyph& glyph = sink_ != nullptr ? shown_ : glyphs_.emplace_back();
      glyph.text = decoded.text;
      glyph.font_name = s.font_name;
      glyph.base_font = codes.base_font;
      glyph.code = item.code;
      glyph.cid = item.cid;
      glyph.width = width;
      glyph.is_space = item.space;
      glyph.origin = origin;
      glyph.bbox = bbox;
      glyph.clip = s.clip;
      glyph.font = s.font;
      glyph.glyph_matrix = glyph_matrix;
      glyph.advance = column_length(advance.x, advance.y);
      glyph.size = space.size;
      glyph.flags = font.flags;
      glyph.angle = space.angle;
      glyph.render_mode = s.render_mode;
      glyph.color = s.fill;
      glyph.alpha = s.fill_alpha;
      glyph.has_raw_text = decoded.has_text;
      glyph.raw_with_soft_hyphens = decoded.raw;
      glyph.sequence = next_sequence();
      if (sink_ != nullptr) {
        ++sent_;
        sink_->take(glyph);
      }
    }

    // The procedure runs one depth deeper with the glyph matrix as its CTM. At the depth limit it
    // is skipped, while the glyph itself is still recorded.
    if (type3 && run.depth < kMaxContentDepth) {
      run_glyph_procedure(run, font, code, glyph_matrix);
      // Text the procedure shows composes for a state of its own.
      text_state(s, font_matrix);
    }
    // The text matrix moves only after the glyph is recorded and its procedure run, so both see
    // the position before the move.
    run.text_matrix = concat(Matrix::translate(tx, 0), run.text_matrix);
  }
}

void Interpreter::text_state(const State& state, const Matrix& glyph_space) {
  const Matrix& m = state.ctm;
  const Matrix& g = glyph_space;
  // The key holds raw bit patterns: equal bits mean an identical state, and a NaN matches itself,
  // which a float comparison would not allow.
  const std::array<uint32_t, 15> key = {std::bit_cast<uint32_t>(m.a),
                                        std::bit_cast<uint32_t>(m.b),
                                        std::bit_cast<uint32_t>(m.c),
                                        std::bit_cast<uint32_t>(m.d),
                                        std::bit_cast<uint32_t>(m.e),
                                        std::bit_cast<uint32_t>(m.f),
                                        std::bit_cast<uint32_t>(state.font_size),
                                        std::bit_cast<uint32_t>(state.horizontal_scaling),
                                        std::bit_cast<uint32_t>(state.rise),
                                        std::bit_cast<uint32_t>(g.a),
                                        std::bit_cast<uint32_t>(g.b),
                                        std::bit_cast<uint32_t>(g.c),
                                        std::bit_cast<uint32_t>(g.d),
                                        std::bit_cast<uint32_t>(g.e),
                                        std::bit_cast<uint32_t>(g.f)};
  TextSpace& space = text_space_;
  if (space.composed && key == space.state) return;
  space.state = key;
  // Clearing `composed` makes the next glyph compose the text space again.
  space.composed = false;
  space.ctm = state.ctm;
  const float tfs = state.font_size;
  // The text rendering scale: font size times horizontal scaling across, font size up, and the
  // rise as its vertical translation.
  space.rendering = Matrix{tfs * state.horizontal_scaling, 0, 0, tfs, 0, state.rise};
  space.glyph_space = glyph_space;
}

const Interpreter::TextSpace& Interpreter::compose_text_space(const Matrix& text_matrix) {
  TextSpace& space = text_space_;
  // Only the linear part of the text matrix is stored as the key of this composition; translations
  // are left out, as show adds them per glyph.
  space.linear = {std::bit_cast<uint32_t>(text_matrix.a), std::bit_cast<uint32_t>(text_matrix.b),
                  std::bit_cast<uint32_t>(text_matrix.c), std::bit_cast<uint32_t>(text_matrix.d)};
  space.composed = true;
  // The linear parts are those of the full products; their translations are summed per glyph.
  const Matrix& r = space.rendering;
  const Matrix& g = space.glyph_space;
  space.text_to_user = concat(text_matrix, space.ctm);
  const Matrix& u = space.text_to_user;
  space.trm = concat(r, u);
  // Only the rise passes into trm's translation; the text matrix translation is added per glyph in
  // show.
  space.trm.e = r.e * u.a + r.f * u.c;
  space.trm.f = r.e * u.b + r.f * u.d;
  const Matrix& t = space.trm;
  space.glyph = concat(g, t);
  // Likewise, the glyph matrix keeps only the glyph space's own translation taken through trm.
  space.glyph.e = g.e * t.a + g.f * t.c;
  space.glyph.f = g.e * t.b + g.f * t.d;
  // The size is the length of trm's vertical column, so horizontal scaling does not change it; the
  // angle is that of trm's horizontal axis.
  space.size = column_length(t.c, t.d);
  space.angle = std::atan2(t.b, t.a);
  return space;
}

void Interpreter::run_glyph_procedure(Run& run, const Font& font, uint32_t code,
                                      const Matrix& glyph_matrix) {
  // Only codes with a glyph name that /CharProcs maps to a stream are drawn.
  const std::string_view name = font.glyph_name(code);
  if (name.empty()) return;
  const Object* entry = font.char_procs.get(name);
  if (entry == nullptr) return;
  SharedObject holder;
  const Object* resolved = follow(file_, entry, holder);
  const Stream* procedure = resolved != nullptr ? resolved->as_stream() : nullptr;
  if (procedure == nullptr) return;
  SharedBytes content = nested_content(*procedure, entry->as_ref());
  if (!content) return;
  State state = run.state;
  // The procedure draws in glyph space: the copied state's CTM is the glyph matrix, so its points
  // land where the glyph goes.
  state.ctm = glyph_matrix;
  // A Type 3 font without resources of its own draws with those of the content showing it.
  // A glyph procedure mostly runs again: it is taken apart once for the page.
  const std::optional<uint32_t> reuse =
      entry->as_ref() ? std::optional<uint32_t>(entry->as_ref()->num) : std::nullopt;
  if (font.resources.empty()) {
    run_content(*content, run.resources, run.owner, state, run.depth + 1, reuse);
  } else {
    // With resources of its own, the procedure's owner is the font, which keeps those resources
    // alive.
    run_content(*content, font.resources, run.state.font, state, run.depth + 1, reuse);
  }
}

SharedBytes Interpreter::nested_content(const Stream& stream, std::optional<Ref> ref) {
  // Once the page's nested budget is spent, no further form or glyph procedure runs.
  if (nested_bytes_ >= kMaxNestedContent) return nullptr;
  SharedBytes bytes;
  if (ref) {
    if (auto it = content_cache_.find(ref->num); it != content_cache_.end()) bytes = it->second;
  }
  if (!bytes) {
    Result<Decoded> decoded = file_.decode(stream);
    if (!decoded) return nullptr;
    bytes = std::move(decoded->bytes);
    // Only content reached by reference is cached, and only while the total stays within
    // kMaxCachedContent. Since additions never pass that total, the subtraction cannot wrap.
    if (ref && bytes->size() <= kMaxCachedContent - cached_bytes_) {
      cached_bytes_ += bytes->size();
      content_cache_.emplace(ref->num, bytes);
    }
  }
  // Each run costs at least kNestedRunCharge, so many tiny procedures still use up the budget.
  nested_bytes_ += std::max(bytes->size(), kNestedRunCharge);
  return bytes;
}

void Interpreter::draw_xobject(Run& run, std::string_view name) {
  SharedObject xobjects_holder, holder;
  const Dict* xobjects = lookup_dict(file_, run.resources, "XObject", xobjects_holder);
  const Object* entry = xobjects != nullptr ? xobjects->get(name) : nullptr;
  if (entry == nullptr) return;
  const std::optional<Ref> ref = entry->as_ref();
  const Object* resolved = follow(file_, entry, holder);
  const Stream* stream = resolved != nullptr ? resolved->as_stream() : nullptr;
  if (stream == nullptr) return;
  SharedObject subtype_holder;
  const Object* subtype = lookup(file_, stream->dict, "Subtype", subtype_holder);
  if (subtype == nullptr || !subtype->is_name()) return;
  if (subtype->is_name("Form")) {
    // What holds the form's stream alive: the file's object, or whatever holds the dictionary
    // it is written in.
    std::shared_ptr<const void> owner = holder            ? holder
                                        : xobjects_holder ? xobjects_holder
                                                          : run.owner;
    return draw_form(run, *stream, ref, std::move(owner));
  }
  // Any other subtype must be Image, and an image is recorded only while the page has room.
  if (!subtype->is_name("Image") || !has_room()) return;
  std::optional<ImageParams> params = image_params(stream->dict, nullptr);
  if (!params) return;
  // An image given by reference keeps only its Ref; ImageItem::decode fetches and decodes it when
  // asked.
  if (ref) return push_image(std::string(name), run.state, *params, *ref);
  // A direct image stream lives only in its resources, so its data is taken now.
  Result<Decoded> decoded = file_.decode(*stream);
  if (!decoded) return;
  push_image(std::string(name), run.state, *params, std::move(*decoded));
}

void Interpreter::draw_form(Run& run, const Stream& form, std::optional<Ref> ref,
                            std::shared_ptr<const void> form_owner) {
  // A form drawing itself, directly or through others, is drawn once.
  if (ref && std::ranges::find(active_forms_, ref->num) != active_forms_.end()) return;
  if (run.depth >= kMaxContentDepth) return;  // its content would draw nothing
  // A form drawn a second time on the page is likely drawn more: it is taken apart once then.
  const bool again = ref && content_cache_.contains(ref->num);
  // `again` is taken before this call, which caches the content on the first drawing. The second
  // drawing therefore records a parse, and later ones replay it.
  SharedBytes content = nested_content(form, ref);
  if (!content) return;

  State state = run.state;
  SharedObject holder;
  if (const Object* matrix = lookup(file_, form.dict, "Matrix", holder)) {
    float m[6];
    if (array_numbers(file_, *matrix, m) == 6) {
      // The form matrix is applied before the current CTM; a /Matrix without six numbers is
      // ignored.
      state.ctm = concat(Matrix{m[0], m[1], m[2], m[3], m[4], m[5]}, state.ctm);
    }
  }
  if (const Object* box = lookup(file_, form.dict, "BBox", holder)) {
    float v[4];
    if (array_numbers(file_, *box, v) == 4) {
      // The box is normalised corner by corner, mapped to device space and intersected with the
      // clip. A result with no area leaves the clip as it was.
      const Rect bbox{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
                      std::max(v[1], v[3])};
      const Rect clipped = intersect(state.clip, apply_rect(state.ctm, bbox));
      if (has_area(clipped)) state.clip = clipped;
    }
  }
  SharedObject resources_holder;
  const Dict* own = lookup_dict(file_, form.dict, "Resources", resources_holder);
  // The resources' owner: their own holder when they were fetched by reference, the form's owner
  // when they are written inside the form dictionary, and otherwise the caller's owner along with
  // the caller's resources.
  std::shared_ptr<const void> owner = resources_holder ? resources_holder
                                      : own != nullptr ? std::move(form_owner)
                                                       : run.owner;

  // Pushed only around the nested run, so a form drawn twice in sequence is not mistaken for
  // recursion.
  if (ref) active_forms_.push_back(ref->num);
  run_content(*content, own != nullptr ? *own : run.resources, std::move(owner), state,
              run.depth + 1, again ? std::optional<uint32_t>(ref->num) : std::nullopt);
  if (ref) active_forms_.pop_back();
}

std::optional<Interpreter::ImageParams> Interpreter::image_params(
    const Dict& dict, const Dict* inline_resources) const {
  ImageParams params;
  SharedObject holder;
  auto dimension = [&](std::string_view key) -> uint32_t {
    const Object* value = lookup(file_, dict, key, holder);
    std::optional<int64_t> n = value != nullptr ? value->as_int() : std::nullopt;
    // Negative sizes clamp to 0 and so refuse the image, as do missing or non-integer ones.
    return n ? clamp_u32(*n) : 0;
  };
  params.width = dimension("Width");
  params.height = dimension("Height");
  if (params.width == 0 || params.height == 0) return std::nullopt;
  const Object* mask = lookup(file_, dict, "ImageMask", holder);
  // Only the boolean true marks a mask.
  params.mask = mask != nullptr && mask->as_bool() == true;
  const Object* bits = lookup(file_, dict, "BitsPerComponent", holder);
  std::optional<int64_t> b = bits != nullptr ? bits->as_int() : std::nullopt;
  // Bits are clamped to 1..16; when missing they default to 1 for a mask and 8 otherwise.
  params.bits = b ? static_cast<uint8_t>(std::clamp<int64_t>(*b, 1, 16)) : (params.mask ? 1 : 8);
  if (params.mask) {
    params.components = 1;
    return params;
  }
  const Object* space = lookup(file_, dict, "ColorSpace", holder);
  size_t components = 1;
  if (space == nullptr) {
    // No /ColorSpace: a Null object resolves to nothing and counts as one component.
    components = components_of(Object(), 0);
  } else if (inline_resources != nullptr && space->is_name()) {
    // A named inline space is looked up in the page's resources, abbreviations included.
    components = colorspace_components(*inline_resources, std::span<const Object>(space, 1));
  } else {
    components = components_of(*space, 0);
  }
  // Clamped to at least 1, so a Pattern space's 0 is recorded as one component.
  params.components = static_cast<uint8_t>(std::clamp<size_t>(components, 1, 255));
  return params;
}

void Interpreter::push_image(std::string name, const State& state, const ImageParams& params,
                             ImageSource source) {
  ImageItem& image = images_.emplace_back();
  const Matrix& m = state.ctm;
  image.name = std::move(name);
  image.source = std::move(source);
  // The CTM with the unit square flipped vertically: (u, v) maps to where the CTM maps (u, 1 - v),
  // so v = 0 lands at the CTM's y = 1.
  image.image_matrix = {m.a, m.b, -m.c, -m.d, m.c + m.e, m.d + m.f};
  // The image fills the CTM's image of the unit square.
  image.bbox = apply_rect(m, Rect{0, 0, 1, 1});
  image.clip = state.clip;
  image.width = params.width;
  image.height = params.height;
  image.color = state.fill;
  image.alpha = state.fill_alpha;
  image.sequence = next_sequence();
  image.bits_per_component = params.bits;
  image.image_mask = params.mask;
  image.components = params.components;
}

void Interpreter::draw_inline_image(Run& run, Operation& op) {
  if (op.operands.empty() || !op.inline_data || !has_room()) return;
  const Dict* dict = op.operands[0].as_dict();
  if (dict == nullptr) return;
  std::optional<ImageParams> params = image_params(*dict, &run.resources);
  if (!params) return;
  // The inline data is moved out of the Operation into a shared buffer.
  auto raw = std::make_shared<const Bytes>(std::move(*op.inline_data));
  // Decoded at once, as inline data exists only inside this content.
  Result<Decoded> decoded = decode(*dict, raw, FileResolver(file_));
  if (!decoded) return;
  push_image("inline", run.state, *params, std::move(*decoded));
}

}  // namespace kestrum
