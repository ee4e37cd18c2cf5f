// Glyph names of TeX's own fonts (Computer Modern, the AMS symbol fonts, Euler, LaTeX's symbol
// font) that the glyph list does not know. A PDF made without ToUnicode maps (pdfTeX before it
// wrote them by default, most papers before about 2016) gives its TeX fonts' glyphs no text but
// by these names: without them CMSY's prime, nabla and the AMS relations came out as nothing.
#pragma once

#include <optional>
#include <string_view>

namespace kestrum {

// The character of a TeX font's glyph name, or nothing for a name these fonts do not use (or
// use for a piece of a larger sign: the extension and bottom pieces of delimiters, the bar
// of \mapsto, the tips of horizontal braces; or for an accent as wide as a word, which no one
// letter carries).
std::optional<char32_t> tex_glyph_lookup(std::string_view name);

// LaTeX's symbol font (lasy) numbers its glyphs a1, a2, ...: the character of such a name in
// that font; nothing for names it does not draw a sign with.
std::optional<char32_t> lasy_glyph_lookup(std::string_view name);

// Whether a font is LaTeX's symbol font, by its base name (LASY10, ABCDEF+LASYB10).
bool is_lasy_font(std::string_view base_name);

// Whether a font is one of LaTeX's picture fonts (line10, linew10, lcircle10, lcirclew10):
// their numbered glyphs are pieces of lines and circles, no text.
bool is_picture_font(std::string_view base_name);

}  // namespace kestrum
