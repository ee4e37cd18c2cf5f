/*
 * Builds and serialises the page records. pack_rgba turns colour components into an Rgba.
 * add_expansion stores a glyph's text either inline as one scalar value or as an index into the
 * page's expansions, and text_of reads it back as UTF-8. FontTable::intern gives each distinct
 * font name an id equal to its position in names. write_json for a DocRaw writes the font table
 * and then each page, and each page writes its glyphs, paths, images and expansions inside nested
 * objects and arrays opened and closed on the JsonWriter.
 */
#include "scrivane/ir.h"

#include <cmath>

#include "scrivane/text/unicode.h"

namespace scrivane {

namespace {

// Maps a component to 0..255. Values at or below 0 give 0, and so does NaN, since every comparison
// with it fails. Values at or above 1 give 255, and anything between is scaled and rounded half
// away from zero, e.g. 0.5 → 127.5 → 128.
uint32_t channel(float c) {
  if (!(c > 0)) return 0;  // below 0, and NaN
  if (c >= 1) return 255;
  return static_cast<uint32_t>(std::lround(c * 255.0f));
}

// The one scalar value that `text` encodes; false when it holds more, none or broken UTF-8.
bool single_scalar(std::string_view text, char32_t& out) {
  if (text.empty()) return false;
  size_t pos = 0;
  char32_t c = next_scalar(text, pos);
  // Leftover bytes after the first scalar mean more than one, so the result is false. A decoded
  // U+FFFD counts as broken input unless the text is exactly the encoded replacement character.
  if (pos != text.size() || (c == 0xFFFD && text != "\uFFFD")) return false;
  out = c;
  return true;
}

}  // namespace

Rgba pack_rgba(float r, float g, float b, float a) {
  // Alpha goes in the top byte; for example (1, 0, 0, 1) packs to 0xFFFF0000.
  return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

GlyphText PageRaw::add_expansion(std::string_view text) {
  char32_t c;
  // Every call that is not a single scalar appends a new entry, even for text added before, so the
  // returned index is always the last position.
  if (single_scalar(text, c)) return GlyphText::character(c);
  expansions.emplace_back(text);
  return GlyphText::expanded(static_cast<uint32_t>(expansions.size() - 1));
}

std::string_view PageRaw::text_of(const Glyph& glyph, std::string& scratch) const {
  if (glyph.text.kind == GlyphTextKind::Expanded) {
    if (glyph.text.value < expansions.size()) return expansions[glyph.text.value];
    return {};
  }
  // For Char glyphs the view points into `scratch` and is valid only until `scratch` changes;
  // Expanded views point into this page's expansions.
  scratch.clear();
  if (glyph.text.value < 0x80) {
    scratch.push_back(static_cast<char>(glyph.text.value));  // most glyphs: one ASCII byte
  } else {
    append_utf8(scratch, glyph.text.value);
  }
  return scratch;
}

std::string PageRaw::text_of(const Glyph& glyph) const {
  std::string scratch;
  // Copies the view so the result does not depend on the local scratch buffer.
  return std::string(text_of(glyph, scratch));
}

FontId FontTable::intern(std::string_view name) {
  // The transparent Hash and std::equal_to<> let a string_view be looked up without first building
  // a std::string.
  if (auto it = index_.find(name); it != index_.end()) return it->second;
  auto id = static_cast<FontId>(names.size());
  names.emplace_back(name);
  // The key is its own string copy, and the id equals the name's position in names, so name(id)
  // indexes names directly.
  index_.emplace(names.back(), id);
  return id;
}

std::string_view FontTable::name(FontId id) const {
  return id < names.size() ? std::string_view(names[id]) : std::string_view();
}

const char* path_kind_name(PathKind kind) {
  switch (kind) {
    case PathKind::HorizontalRule:
      return "HorizontalRule";
    case PathKind::VerticalRule:
      return "VerticalRule";
    case PathKind::Box:
      return "Box";
    case PathKind::Other:
      return "Other";
  }
  // Reached only for a value outside the four enumerators.
  return "Other";
}

void write_json(JsonWriter& out, const Rect& rect) {
  out.begin_object();
  out.member("x0", rect.x0);
  out.member("y0", rect.y0);
  out.member("x1", rect.x1);
  out.member("y1", rect.y1);
  out.end_object();
}

void write_json(JsonWriter& out, const Glyph& glyph) {
  out.begin_object();
  out.key("text");
  out.begin_object();
  if (glyph.text.kind == GlyphTextKind::Char) {
    std::string ch;
    append_utf8(ch, glyph.text.value);
    out.member("Char", std::string_view(ch));
  } else {
    // An Expanded glyph is written as its index, which a reader resolves against the page's
    // "expansions" array.
    out.member_unsigned("Expanded", glyph.text.value);
  }
  out.end_object();
  out.key("bbox");
  write_json(out, glyph.bbox);
  out.key("origin");
  out.begin_object();
  out.member("x", glyph.origin.x);
  out.member("y", glyph.origin.y);
  out.end_object();
  // A FontId, resolved against the document's "fonts" → "names" array.
  out.member_unsigned("font", glyph.font);
  out.member("size", glyph.size);
  out.member("angle", glyph.angle);
  out.member_unsigned("flags", glyph.flags);
  out.member_unsigned("color", glyph.color);
  // Spaces are no longer generated between words (line building finds word gaps), but the
  // member stays in the format.
  out.member("generated", false);
  out.end_object();
}

void write_json(JsonWriter& out, const PathItem& path) {
  out.begin_object();
  out.key("bbox");
  write_json(out, path.bbox);
  out.member("kind", path_kind_name(path.kind));
  out.member("thickness", path.thickness);
  out.member_unsigned("color", path.color);
  out.member("filled", path.filled);
  out.member("stroked", path.stroked);
  out.end_object();
}

void write_json(JsonWriter& out, const ImageItem& image) {
  out.begin_object();
  out.key("bbox");
  write_json(out, image.bbox);
  out.member_unsigned("object_index", image.object_index);
  out.member_unsigned("pixel_width", image.pixel_width);
  out.member_unsigned("pixel_height", image.pixel_height);
  out.end_object();
}

void write_json(JsonWriter& out, const PageRaw& page) {
  out.begin_object();
  out.member_unsigned("index", page.index);
  out.member("width", page.width);
  out.member("height", page.height);
  out.member_integer("rotation", page.rotation);
  out.key("glyphs");
  out.begin_array();
  for (const Glyph& glyph : page.glyphs) write_json(out, glyph);
  out.end_array();
  out.key("paths");
  out.begin_array();
  for (const PathItem& path : page.paths) write_json(out, path);
  out.end_array();
  out.key("images");
  out.begin_array();
  for (const ImageItem& image : page.images) write_json(out, image);
  out.end_array();
  out.key("expansions");
  out.begin_array();
  for (const std::string& text : page.expansions) out.string(text);
  out.end_array();
  out.end_object();
}

void write_json(JsonWriter& out, const FontTable& fonts) {
  out.begin_object();
  out.key("names");
  out.begin_array();
  for (const std::string& name : fonts.names) out.string(name);
  out.end_array();
  out.end_object();
}

void write_json(JsonWriter& out, const DocRaw& doc) {
  out.begin_object();
  out.key("fonts");
  // Fonts come before pages so that glyph font ids can be resolved once the pages are read.
  write_json(out, doc.fonts);
  out.key("pages");
  out.begin_array();
  for (const PageRaw& page : doc.pages) write_json(out, page);
  out.end_array();
  out.end_object();
}

}  // namespace scrivane
