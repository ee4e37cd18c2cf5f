// Encodings and glyph names: the four base encodings, a simple font's code-to-name table, and
// the rules that turn a glyph name into Unicode text. Everything here is pure and never fails;
// an unknown name simply has no text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrum/filters.h"
#include "kestrum/object.h"

namespace kestrum {

enum class BaseEncoding : uint8_t { Standard = 0, WinAnsi = 1, MacRoman = 2, Symbol = 3 };

// A simple font's glyph names by one-byte code; an empty name means the code has none. Always
// 256 entries for simple and Type 3 fonts, empty for Type 0 fonts.
using GlyphNames = std::vector<std::string>;

// The name of `code` in a base encoding, or nullopt when the table has none there.
std::optional<std::string_view> base_encoding_name(BaseEncoding table, uint8_t code);

// The code-to-name table of a font from its /Encoding (references followed through `resolver`),
// its base font name, whether it is symbolic and, for a Type 1 program, the program's bytes
// (empty for other programs or none).
GlyphNames build_encoding(const Dict& font, std::string_view base_name, bool symbolic,
                          std::span<const uint8_t> type1_program, const Resolver& resolver);

// The text of a glyph name: the glyph list, uniXXXX and uXXXX names, TeX math names, pieces
// and size variants of large delimiters and operators, and suffixed names such as a.sc.
// Bottom and middle pieces of built-up delimiters give the empty text.
std::optional<std::string> glyph_name_to_unicode(std::string_view name);

// Fonts whose glyph names only number their glyphs (Type 3 fonts of bitmap glyphs, among
// others): a97, c65, cid123, or g3A in hexadecimal. LaTeX's symbol font numbers its glyphs
// too, but its numbers are no character codes.
enum class CodedNames : uint8_t { None, Decimal, Hex, Lasy };

// How a font's names number its glyphs: Hex when every name is g and two hexadecimal digits
// (with at least one letter among them, or some name that is not decimal), Decimal when every
// name is a, c, g or cid and decimal digits, None otherwise or when the font names nothing.
// Empty names and .notdef are ignored.
CodedNames coded_names(const GlyphNames& names);

// The text of a numbered glyph name: the number is a character code, read through the
// Standard encoding, or as the character itself where that table has no name for it (control
// characters give no text); for Lasy, the sign the symbol font draws under that name. Nothing
// when the name is not numbered as `kind` says.
std::optional<std::string> coded_name_to_unicode(std::string_view name, CodedNames kind);

// The glyph list alone (binary search).
std::optional<char32_t> plain_lookup(std::string_view name);

// The text for a character that some producers put in U+F020..U+F0FF for symbol fonts: the text
// of the Symbol encoding's glyph for the low byte; any other character, or one whose Symbol
// glyph has no text, as it is.
std::string undo_symbol_pua(char32_t c);
inline bool is_symbol_pua(char32_t c) {
  return c >= 0xF020 && c <= 0xF0FF;
}

// The text of a piece of a large delimiter, or of a sans-serif sign, that symbol fonts put at
// U+F8E5..U+F8FE: the top piece of a brace, bracket or parenthesis gives the delimiter (as the
// piece names do), the other pieces nothing; any other character as it is.
std::string undo_piece_pua(char32_t c);
inline bool is_piece_pua(char32_t c) {
  return c >= 0xF8E5 && c <= 0xF8FE;
}

// The private-use areas: the basic plane's and planes 15 and 16. Such a character means
// something only inside the font that drew it.
inline bool is_private_use(char32_t c) {
  return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) ||
         (c >= 0x100000 && c <= 0x10FFFD);
}
bool has_private_use(std::string_view text);
// `text` without its private-use characters.
std::string without_private_use(std::string_view text);

// Font-name hints. The name is read after its last "+" (dropping a subset tag such as ABCDEF+)
// and compared without regard to ASCII case; `lower_needle` is lower-case ASCII.
std::string_view strip_subset_tag(std::string_view base_name);
bool base_name_has(std::string_view base_name, std::string_view lower_needle);

}  // namespace kestrum
