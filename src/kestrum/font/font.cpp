#include "kestrum/font/font.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kestrum/font/metrics.h"
#include "kestrum/font/tex_names.h"
#include "kestrum/utf8.h"
#include "kestrum/xref.h"

namespace kestrum {

namespace {

// A /W range "c last width" sets at most this many CIDs past c: a range such as
// [0 4294967295 500] must not make the loader walk four billion CIDs. (The widths are stored
// as runs, so the bound is about what the entry means, not about memory.)
constexpr uint64_t kMaxWidthRun = 65536;

constexpr float kDefaultSimpleWidth = 500;
constexpr float kDefaultCompositeWidth = 1000;

// `value` itself, or what it refers to; nullptr for an absent or Null value.
const Object* follow(const Object* value, const Resolver& resolver, Object& holder) {
  if (value != nullptr && value->is_ref()) {
    holder = resolver.resolve(*value);
    value = &holder;
  }
  return value == nullptr || value->is_null() ? nullptr : value;
}

const Object* lookup(const Dict& dict, std::string_view key, const Resolver& resolver,
                     Object& holder) {
  return follow(dict.get(key), resolver, holder);
}

const Dict* lookup_dict(const Dict& dict, std::string_view key, const Resolver& resolver,
                        Object& holder) {
  const Object* value = lookup(dict, key, resolver, holder);
  return value != nullptr ? value->dict_or_stream_dict() : nullptr;
}

std::optional<double> lookup_number(const Dict* dict, std::string_view key,
                                    const Resolver& resolver) {
  if (dict == nullptr) return std::nullopt;
  Object holder;
  const Object* value = lookup(*dict, key, resolver, holder);
  return value != nullptr ? value->as_number() : std::nullopt;
}

uint32_t clamp_u32(const Object& number) {
  int64_t value = number.as_int().value_or(0);
  return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<uint32_t>::max()));
}

// The decoded bytes of a stream; null when `value` is not a stream, its filters fail, or it
// stops at an image filter (whose output is not the data itself).
SharedBytes decoded_stream(const Object* value, const Resolver& resolver) {
  const Stream* stream = value != nullptr ? value->as_stream() : nullptr;
  if (stream == nullptr) return nullptr;
  Result<Decoded> decoded = decode(*stream, resolver);
  if (!decoded || decoded->image_filter) return nullptr;
  return decoded->bytes;
}

bool name_has_any(std::string_view base_name, std::initializer_list<std::string_view> hints) {
  return std::ranges::any_of(hints,
                             [&](std::string_view h) { return base_name_has(base_name, h); });
}

// Whether a text holds anything but white space and control characters: producers that cannot
// name a ligature give it no text, or a space.
bool has_letters(const std::optional<std::string>& text) {
  if (!text) return false;
  for (size_t pos = 0; pos < text->size();) {
    char32_t c = next_utf8(*text, pos);
    bool blank = c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x00AD || c == 0x1680 ||
                 (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
                 c == 0x205F || c == 0x3000 || c == 0xFEFF;
    if (!blank) return true;
  }
  return false;
}

bool contains_pua(std::string_view text, bool symbol) {
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = next_utf8(text, pos);
    if (is_piece_pua(c) || (symbol && is_symbol_pua(c))) return true;
  }
  return false;
}

// `text` with the private-use characters of symbol fonts replaced by their text: delimiter pieces
// always, the U+F020..U+F0FF block when `symbol` says the text came from a ToUnicode map.
std::string undo_pua(std::string text, bool symbol) {
  if (!contains_pua(text, symbol)) return text;
  std::string undone;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = next_utf8(text, pos);
    if (is_piece_pua(c)) {
      undone += undo_piece_pua(c);
    } else if (symbol) {
      undone += undo_symbol_pua(c);
    } else {
      append_utf8(undone, c);
    }
  }
  return undone;
}

void load_type0(Font& font, const Dict& dict, const Resolver& resolver) {
  Object holder;
  font.composite.emplace();
  const Object* encoding = lookup(dict, "Encoding", resolver, holder);
  SharedBytes cmap_bytes = decoded_stream(encoding, resolver);
  // Predefined CMaps are never loaded, so every named encoding reads as Identity-H.
  font.composite->encoding = cmap_bytes ? CMap::parse(*cmap_bytes) : CMap::identity();

  Object descendants_holder, descendant_holder;
  const Object* descendant = lookup(dict, "DescendantFonts", resolver, descendants_holder);
  if (descendant != nullptr && descendant->is_array()) {
    const Array& array = *descendant->as_array();
    descendant = array.empty() ? nullptr : follow(&array[0], resolver, descendant_holder);
  }
  static const Dict kEmpty;
  const Dict* cid_font = descendant != nullptr ? descendant->dict_or_stream_dict() : nullptr;
  if (cid_font == nullptr) cid_font = &kEmpty;

  Object descriptor_holder, map_holder;
  const Dict* descriptor = lookup_dict(*cid_font, "FontDescriptor", resolver, descriptor_holder);
  font.composite->cid_to_gid =
      decoded_stream(lookup(*cid_font, "CIDToGIDMap", resolver, map_holder), resolver);
  font.widths = composite_widths(*cid_font, resolver);
  font.flags = derive_flags(descriptor, font.base_name, resolver);
  font.program = load_program(descriptor, resolver);
  font.symbolic = true;
}

void load_type3(Font& font, const Dict& dict, const Resolver& resolver) {
  Object holder;
  if (const Object* matrix = lookup(dict, "FontMatrix", resolver, holder);
      matrix != nullptr && matrix->is_array()) {
    std::vector<float> numbers;
    for (const Object& raw : *matrix->as_array()) {
      Object element_holder;
      const Object* element = follow(&raw, resolver, element_holder);
      if (auto number = element != nullptr ? element->as_number() : std::nullopt) {
        numbers.push_back(static_cast<float>(*number));
      }
      if (numbers.size() == 6) break;
    }
    if (numbers.size() == 6) std::ranges::copy(numbers, font.font_matrix.begin());
  }
  font.glyph_names = build_encoding(dict, "", true, {}, resolver);
  font.widths = simple_widths(dict, nullptr, resolver);
  Object procs_holder, resources_holder;
  if (const Dict* procs = lookup_dict(dict, "CharProcs", resolver, procs_holder)) {
    font.char_procs = *procs;
  }
  // Only the names of glyphs the font draws say how it names them: an /Encoding that lays its
  // numbered names (a97, a98, ...) over a base encoding leaves that table's names (space, A,
  // ...) at the codes no procedure draws.
  GlyphNames drawn(font.glyph_names.size());
  for (size_t code = 0; code < font.glyph_names.size(); ++code) {
    if (font.char_procs.get(font.glyph_names[code]) != nullptr)
      drawn[code] = font.glyph_names[code];
  }
  font.coded_names = coded_names(font.char_procs.empty() ? font.glyph_names : drawn);
  if (const Dict* resources = lookup_dict(dict, "Resources", resolver, resources_holder)) {
    font.resources = *resources;
  }
  font.flags = kFontSymbolic;
  font.symbolic = true;
}

void load_simple(Font& font, const Dict& dict, const Resolver& resolver) {
  Object descriptor_holder;
  const Dict* descriptor = lookup_dict(dict, "FontDescriptor", resolver, descriptor_holder);
  font.flags = derive_flags(descriptor, font.base_name, resolver);
  font.symbolic = (font.flags & kFontSymbolic) != 0;
  font.program = load_program(descriptor, resolver);
  std::span<const uint8_t> type1;
  if (font.program.kind == ProgramKind::Type1) type1 = *font.program.bytes;
  font.glyph_names = build_encoding(dict, font.base_name, font.symbolic, type1, resolver);
  // The dingbats fonts name their glyphs a1, a2, ... without meaning character codes, and so
  // do LaTeX's symbol font (signs of its own) and its picture fonts (pieces of lines).
  if (is_lasy_font(font.base_name)) {
    font.coded_names = CodedNames::Lasy;
  } else if (!base_name_has(font.base_name, "dingbat") && !is_picture_font(font.base_name)) {
    font.coded_names = coded_names(font.glyph_names);
  }
  font.widths = simple_widths(dict, descriptor, resolver);
}

}  // namespace

std::shared_ptr<const Font> Font::load(const Resolver& resolver, const Dict& dict,
                                       std::shared_ptr<const SystemFonts> system_fonts) {
  auto font = std::make_shared<Font>();
  font->system_fonts = std::move(system_fonts);
  Object holder;
  const Object* subtype = lookup(dict, "Subtype", resolver, holder);
  Object base_holder;
  if (const Object* base = lookup(dict, "BaseFont", resolver, base_holder);
      base && base->is_name()) {
    font->base_name = *base->as_name();
  }
  if (subtype != nullptr && subtype->is_name("Type0")) {
    font->kind = FontKind::Type0;
    load_type0(*font, dict, resolver);
  } else if (subtype != nullptr && subtype->is_name("Type3")) {
    font->kind = FontKind::Type3;
    load_type3(*font, dict, resolver);
  } else {
    load_simple(*font, dict, resolver);
  }
  font->to_unicode = load_to_unicode(dict.get("ToUnicode"), resolver);
  return font;
}

std::shared_ptr<const Font> Font::load(const PdfFile& file, const Dict& dict,
                                       std::shared_ptr<const SystemFonts> system_fonts) {
  // A loaded font keeps what it makes of its program, widths and maps, and the document keeps
  // the font: the streams behind them need not stay in the file's cache.
  return load(FileResolver(file, true), dict, std::move(system_fonts));
}

// TeX's bold faces carry their weight only in a short name ("CMBX10", "CMB10", "CMSSBX10",
// "SFBX1200", "SFSX1000"), and their descriptors give no weight and stems below the bold width
// (CMBX10: StemV 114), so the name is the one sign that they are bold: bold extended roman,
// italic, slanted and small capitals, sans bold extended and demibold.
bool tex_bold_name(std::string_view base_name) {
  std::string name(strip_subset_tag(base_name));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  constexpr std::string_view kPrefixes[] = {"cmbx", "cmssbx", "cmssdc", "cmmib", "cmbsy",
                                            "ecbx", "ecbi",   "ecbl",   "ecxc",  "ecsx",
                                            "sfbx", "sfbi",   "sfbl",   "sfxc",  "sfsx"};
  if (std::ranges::any_of(kPrefixes, [&](std::string_view p) { return name.starts_with(p); }))
    return true;
  // "cmb10", the bold face of normal width; "cmbright" and the like are not bold.
  return name.size() > 3 && name.starts_with("cmb") && name[3] >= '0' && name[3] <= '9';
}

uint16_t derive_flags(const Dict* descriptor, std::string_view base_name,
                      const Resolver& resolver) {
  int64_t f = 0;
  if (descriptor != nullptr) {
    Object holder;
    const Object* value = lookup(*descriptor, "Flags", resolver, holder);
    f = value != nullptr ? value->as_int().value_or(0) : 0;
  }
  auto has = [&](std::initializer_list<std::string_view> hints) {
    return name_has_any(base_name, hints);
  };
  bool symbolic = (f & 4) != 0 && (f & 32) == 0;
  bool serif =
      (f & 2) != 0 || has({"times", "roman", "georgia", "garamond", "minion", "cambria", "book"});
  uint16_t flags = serif ? (symbolic ? kFontSerif | kFontSymbolic : kFontSerif)
                         : (symbolic ? kFontSymbolic : kFontSansSerif);
  if ((f & 1) != 0 || has({"courier", "mono"})) flags |= kFontFixedPitch;

  std::optional<double> angle = lookup_number(descriptor, "ItalicAngle", resolver);
  if ((f & 64) != 0 || (angle && std::fabs(*angle) > 0.5) || has({"italic", "oblique"})) {
    flags |= kFontItalic;
  }
  std::optional<double> weight = lookup_number(descriptor, "FontWeight", resolver);
  std::optional<double> stem = lookup_number(descriptor, "StemV", resolver);
  if ((f & 262144) != 0 || (weight && *weight >= 600) || (stem && *stem >= 120) ||
      has({"bold", "black", "heavy"}) || tex_bold_name(base_name)) {
    flags |= kFontBold;
  }
  if ((f & 8) != 0 || has({"script"})) flags |= kFontScript;
  if ((f & 65536) != 0) flags |= kFontAllCaps;
  if ((f & 131072) != 0) flags |= kFontSmallCaps;
  return flags;
}

// A Type 1 program is read only for the encoding in its clear-text part (the glyphs after eexec
// are never interpreted), so a compressed one is inflated no further than that part: /Length1,
// or this much when the length is missing or implausible.
constexpr size_t kType1ClearTextGuess = size_t{256} << 10;

SharedBytes type1_clear_text(const Object* file, const Resolver& resolver) {
  const Stream* stream = file != nullptr ? file->as_stream() : nullptr;
  if (stream == nullptr) return nullptr;
  Object filter_holder, params_holder;
  const Object* filter = lookup(stream->dict, "Filter", resolver, filter_holder);
  const Object* params = lookup(stream->dict, "DecodeParms", resolver, params_holder);
  bool flate_only =
      filter != nullptr && params == nullptr &&
      (filter->is_name("FlateDecode") || (filter->is_array() && filter->as_array()->size() == 1 &&
                                          (*filter->as_array())[0].is_name("FlateDecode")));
  if (!flate_only) return decoded_stream(file, resolver);
  size_t limit = kType1ClearTextGuess;
  if (auto length = lookup_number(&stream->dict, "Length1", resolver);
      length && *length >= 1 && *length < static_cast<double>(kMaxDecodedSize)) {
    limit = static_cast<size_t>(*length);
  }
  Result<Bytes> clear = flate_decode(stream->bytes(), limit);
  if (!clear) return nullptr;
  return std::make_shared<const Bytes>(std::move(*clear));
}

Program load_program(const Dict* descriptor, const Resolver& resolver) {
  if (descriptor == nullptr) return {};
  constexpr std::pair<std::string_view, ProgramKind> kFiles[] = {{"FontFile2", ProgramKind::Sfnt},
                                                                 {"FontFile3", ProgramKind::Cff},
                                                                 {"FontFile", ProgramKind::Type1}};
  for (auto [key, kind] : kFiles) {
    Object holder;
    const Object* file = lookup(*descriptor, key, resolver, holder);
    SharedBytes bytes = kind == ProgramKind::Type1 ? type1_clear_text(file, resolver)
                                                   : decoded_stream(file, resolver);
    if (!bytes) continue;
    if (kind == ProgramKind::Cff) {
      Object subtype_holder;
      const Object* subtype = lookup(file->as_stream()->dict, "Subtype", resolver, subtype_holder);
      if (subtype != nullptr && subtype->is_name("OpenType")) kind = ProgramKind::Sfnt;
    }
    return Program{kind, std::move(bytes)};
  }
  return {};
}

SimpleWidths simple_widths(const Dict& font, const Dict* descriptor, const Resolver& resolver) {
  SimpleWidths result;
  Object holder;
  if (const Object* first = lookup(font, "FirstChar", resolver, holder);
      first && first->is_number()) {
    result.first_code = clamp_u32(*first);
  }
  Object widths_holder;
  if (const Object* widths = lookup(font, "Widths", resolver, widths_holder);
      widths != nullptr && widths->is_array()) {
    result.widths.reserve(widths->as_array()->size());
    for (const Object& raw : *widths->as_array()) {
      Object element_holder;
      const Object* element = follow(&raw, resolver, element_holder);
      std::optional<double> width = element != nullptr ? element->as_number() : std::nullopt;
      result.widths.push_back(static_cast<float>(width.value_or(0)));
    }
  }
  if (auto missing = lookup_number(descriptor, "MissingWidth", resolver)) {
    result.missing_width = static_cast<float>(*missing);
  }
  return result;
}

CompositeWidths composite_widths(const Dict& cid_font, const Resolver& resolver) {
  CompositeWidths result;
  result.default_width =
      static_cast<float>(lookup_number(&cid_font, "DW", resolver).value_or(kDefaultCompositeWidth));
  Object holder;
  const Object* w = lookup(cid_font, "W", resolver, holder);
  if (w == nullptr || !w->is_array()) return result;
  const Array& entries = *w->as_array();
  // Each element resolved at most once; holders only fill for references.
  std::vector<Object> holders(entries.size());
  auto element = [&](size_t i) -> const Object* {
    if (i >= entries.size()) return nullptr;
    return follow(&entries[i], resolver, holders[i]);
  };
  for (size_t i = 0; i < entries.size();) {
    const Object* start = element(i);
    if (start == nullptr || !start->is_number()) {
      ++i;
      continue;
    }
    uint32_t first = clamp_u32(*start);
    if (i + 1 >= entries.size()) break;
    const Object* second = element(i + 1);
    if (second != nullptr && second->is_array()) {
      const Array& list = *second->as_array();
      for (size_t k = 0; k < list.size() && uint64_t{first} + k <= UINT32_MAX; ++k) {
        Object width_holder;
        const Object* width = follow(&list[k], resolver, width_holder);
        if (auto value = width != nullptr ? width->as_number() : std::nullopt) {
          uint32_t cid = first + static_cast<uint32_t>(k);
          result.widths.assign(cid, cid, static_cast<float>(*value));
        }
      }
      i += 2;
      continue;
    }
    uint32_t last = second != nullptr && second->is_number() ? clamp_u32(*second) : first;
    const Object* width = element(i + 2);
    float value = width != nullptr && width->is_number() ? static_cast<float>(*width->as_number())
                                                         : result.default_width;
    if (last >= first) {
      uint64_t end = std::min<uint64_t>(last, uint64_t{first} + kMaxWidthRun);
      result.widths.assign(first, static_cast<uint32_t>(end), value);
    }
    i += 3;
  }
  return result;
}

std::string_view Font::glyph_name(uint32_t code) const {
  return code < glyph_names.size() ? std::string_view(glyph_names[code]) : std::string_view();
}

std::vector<CodeItem> Font::decode(std::span<const uint8_t> bytes) const {
  std::vector<CodeItem> items;
  decode(bytes, items);
  return items;
}

void Font::decode(std::span<const uint8_t> bytes, std::vector<CodeItem>& out) const {
  out.clear();
  out.reserve(bytes.size());
  for (size_t pos = 0; pos < bytes.size();) {
    uint32_t cid = 0;
    const uint32_t code = next_code(bytes, pos, cid);
    out.push_back(decode_code(code, cid));
  }
}

uint32_t Font::next_code(std::span<const uint8_t> bytes, size_t& pos, uint32_t& cid) const {
  const uint32_t code = next_code(bytes, pos);
  cid = cid_of(code);
  return code;
}

uint32_t Font::next_code(std::span<const uint8_t> bytes, size_t& pos) const {
  if (composite) return composite->encoding.codespace().next(bytes, pos);
  return bytes[pos++];
}

uint32_t Font::cid_of(uint32_t code) const {
  return composite ? composite->encoding.cid(code) : code;
}

CodeItem Font::decode_code(uint32_t code, uint32_t cid) const {
  CodeItem item;
  item.text = unicode_for(code);
  item.code = code;
  item.cid = cid;
  item.width = width_for(code, cid);
  item.space = !composite && code == 32;
  if (!has_letters(item.text) &&
      (program.kind == ProgramKind::Sfnt || program.kind == ProgramKind::Cff)) {
    // The glyph's own name in the program still says what it is (fi, f_f_i, uniFB01).
    std::string name = program_glyph_name(item);
    std::optional<std::string> named;
    if (!name.empty()) named = glyph_name_to_unicode(name);
    if (has_letters(named)) {
      item.text = std::move(named);
    } else if (std::string ligature = ligature_text(item); !ligature.empty()) {
      // Nothing names it, but it has the shape of letters the font shows elsewhere.
      item.text = std::move(ligature);
    }
  }
  if (item.text && has_private_use(*item.text)) item.text = public_text(item);
  return item;
}

std::optional<std::string> Font::public_text(const CodeItem& item) const {
  // The glyph's name may say what the character stands for (a piece of a large delimiter:
  // bracketleftbig, parenlefttp); a name that says nothing, or only names the private
  // character (uniE22F), leaves the private characters out, and a glyph that has nothing else
  // (an icon) no text at all.
  std::string name = program.kind == ProgramKind::Sfnt || program.kind == ProgramKind::Cff
                         ? program_glyph_name(item)
                         : std::string(glyph_name(item.code));
  if (!name.empty()) {
    std::optional<std::string> named = glyph_name_to_unicode(name);
    if (named) named = undo_pua(std::move(*named), false);
    if (named && !has_private_use(*named)) return named;
  }
  if (std::optional<char32_t> letter = private_alphabet_letter(item.code)) {
    std::string text;
    append_utf8(text, *letter);
    return text;
  }
  std::string kept = without_private_use(*item.text);
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::optional<char32_t> Font::private_alphabet_letter(uint32_t code) const {
  // Math fonts keep alphabets of their own (calligraphic, script) in the private-use area and
  // map their letter codes onto it: the letters A to Z (or a to z) all map onto 26 private
  // characters in a row. The letter a code shows is then the code itself.
  if (composite || !to_unicode) return std::nullopt;
  for (char32_t first : {U'A', U'a'}) {
    if (code < first || code > first + 25) continue;
    auto single = [&](uint32_t c) -> std::optional<char32_t> {
      std::optional<std::string> text = to_unicode->unicode(c);
      if (!text || text->empty()) return std::nullopt;
      size_t pos = 0;
      char32_t value = next_utf8(*text, pos);
      if (pos != text->size() || !is_private_use(value)) return std::nullopt;
      return value;
    };
    std::optional<char32_t> start = single(first);
    if (!start) return std::nullopt;
    for (uint32_t step = 1; step < 26; ++step) {
      if (single(first + step) != *start + step) return std::nullopt;
    }
    return static_cast<char32_t>(code);
  }
  return std::nullopt;
}

namespace {

constexpr std::string_view kSoftHyphen = "\xC2\xAD";  // U+00AD in UTF-8

void remove_soft_hyphens(std::string& text) {
  size_t at = text.find(kSoftHyphen);
  if (at == std::string::npos) return;
  size_t out = at;
  for (size_t in = at; in < text.size();) {
    if (text.compare(in, kSoftHyphen.size(), kSoftHyphen) == 0) {
      in += kSoftHyphen.size();
    } else {
      text[out++] = text[in++];
    }
  }
  text.resize(out);
}

}  // namespace

ShownCode Font::shown_code(uint32_t code) const {
  ShownCode shown;
  shown.item = decode_code(code, cid_of(code));
  shown.has_text = shown.item.text.has_value();
  if (shown.has_text) {
    shown.text = std::move(*shown.item.text);
    shown.item.text.reset();
    if (shown.text.find(kSoftHyphen) != std::string::npos) {
      shown.raw = shown.text;
      remove_soft_hyphens(shown.text);
    }
  }
  CodeItem probe = shown.item;
  if (shown.has_text) probe.text = shown.raw.empty() ? shown.text : shown.raw;
  shown.outline = outline_box(probe);
  return shown;
}

const ShownCode* Font::kept_code(uint32_t code) const {
  {
    std::lock_guard lock(shown_mutex);
    if (auto it = shown_cache.find(code); it != shown_cache.end()) return &it->second;
    if (shown_cache.size() >= kMaxKeptCodes) return nullptr;
  }
  // Decoded without the lock: two pages meeting a new code at once may both decode it, and the
  // first answer kept is the one given.
  ShownCode shown = shown_code(code);
  std::lock_guard lock(shown_mutex);
  if (auto it = shown_cache.find(code); it != shown_cache.end()) return &it->second;
  if (shown_cache.size() >= kMaxKeptCodes) return nullptr;
  return &shown_cache.emplace(code, std::move(shown)).first->second;
}

std::optional<std::string> Font::unicode_for(uint32_t code) const {
  if (to_unicode) {
    if (std::optional<std::string> text = to_unicode->unicode(code)) {
      return undo_pua(std::move(*text), true);
    }
  }
  std::string_view name = glyph_name(code);
  if (name.empty()) return std::nullopt;
  if (coded_names != CodedNames::None) {
    if (std::optional<std::string> text = coded_name_to_unicode(name, coded_names)) return text;
  }
  std::optional<std::string> text = glyph_name_to_unicode(name);
  if (text) return undo_pua(std::move(*text), false);
  return text;
}

float Font::width_for(uint32_t code, uint32_t cid) const {
  if (const auto* composite_widths = std::get_if<CompositeWidths>(&widths)) {
    const float* width = composite_widths->widths.find(cid);
    return width != nullptr ? *width : composite_widths->default_width;
  }
  const SimpleWidths& simple = std::get<SimpleWidths>(widths);
  if (code >= simple.first_code && code - simple.first_code < simple.widths.size()) {
    return simple.widths[code - simple.first_code];
  }
  std::string_view name = glyph_name(code);
  // Base-14 names promise the standard metrics, which beat a producer's /MissingWidth.
  if (name_has_any(base_name,
                   {"helvetica", "courier", "times", "symbol", "zapfdingbats", "arial"})) {
    if (auto width = builtin_width(base_name, name)) return *width;
  }
  if (simple.missing_width) return *simple.missing_width;
  if (auto width = builtin_width(base_name, name)) return *width;
  return kDefaultSimpleWidth;
}

std::optional<float> Font::space_width() const {
  if (kind != FontKind::Simple) return std::nullopt;
  for (uint32_t code = 0; code < glyph_names.size(); ++code) {
    if (glyph_names[code] == "space") return width_for(code, code);
  }
  return std::nullopt;
}

float Font::average_width() const {
  if (kind == FontKind::Type3) return 0;
  double sum = 0;
  size_t count = 0;
  auto add = [&](float width, size_t times) {
    if (width > 0 && std::isfinite(width))
      sum += static_cast<double>(width) * times, count += times;
  };
  if (const auto* composite_widths = std::get_if<CompositeWidths>(&widths)) {
    for (const auto& [first, run] : composite_widths->widths.items()) {
      add(run.value, static_cast<size_t>(run.last - first) + 1);
    }
    if (count == 0) add(composite_widths->default_width, 1);
  } else {
    for (float width : std::get<SimpleWidths>(widths).widths) add(width, 1);
  }
  return count > 0 ? static_cast<float>(sum / static_cast<double>(count)) : 0;
}

}  // namespace kestrum
