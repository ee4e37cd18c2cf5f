// Mathematics detection: which lines of a page are displayed equations (a seed line of mostly
// mathematical glyphs, centred or numbered, grown over the limits, fraction parts and small
// print around it) and which runs of words inside a text line are inline formulas. Both hand
// the chosen glyphs to build(). Lines mean something only with the page they were built from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scrivane/ir.h"
#include "scrivane/math/build.h"
#include "scrivane/text/lines.h"

namespace scrivane::math {

// A font of mathematics, by name (any case): the TeX and OpenType maths families, or any name
// with "MATH" in it except "MATHEMATICA".
bool is_math_font(std::string_view name);

// is_math_font over a document's font table, computed once per conversion.
class MathFonts {
 public:
  explicit MathFonts(const FontTable& fonts);
  bool contains(FontId id) const { return id < flags_.size() && flags_[id]; }
  // font_alphabet per FontId, for build().
  std::span<const Alphabet> alphabets() const { return alphabets_; }

 private:
  std::vector<bool> flags_;
  std::vector<Alphabet> alphabets_;
};

// Whether `c` lies in the Greek, letterlike, arrow, operator or mathematical alphanumeric
// blocks.
inline bool in_math_block(char32_t c) {
  if (c < 0x0370) return false;  // Latin text, the most of any page, in one test
  return (c <= 0x03FF) || (c >= 0x2100 && c <= 0x214F) || (c >= 0x2190 && c <= 0x21FF) ||
         (c >= 0x2200 && c <= 0x23FF) || (c >= 0x27C0 && c <= 0x27EF) ||
         (c >= 0x2900 && c <= 0x297F) || (c >= 0x2A00 && c <= 0x2AFF) ||
         (c >= 0x1D400 && c <= 0x1D7FF);
}

// Whether the page glyph at `index` is mathematical: set in a maths font, or one character of
// the Greek, letterlike, arrow, operator or mathematical alphanumeric blocks. Inline: it is
// asked of every glyph of a page, several times.
inline bool is_math_glyph(const PageRaw& page, const MathFonts& fonts, size_t index) {
  if (index >= page.glyphs.size()) return false;
  const Glyph& glyph = page.glyphs[index];
  if (fonts.contains(glyph.font)) return true;
  return glyph.text.kind == GlyphTextKind::Char && in_math_block(glyph.text.value);
}

enum class WordClass : uint8_t { Math = 0, Neutral = 1, Text = 2 };

// Math when any glyph of the word is mathematical; neutral when its text is only digits and
// the punctuation of formulas; text otherwise.
WordClass classify(const PageRaw& page, const MathFonts& fonts, const Line& line, const Word& word);

// classify() of each word of `line`, in order. The steps below that take a line's classes
// take them from here (a page asks both of most of its lines), or find them when given none.
std::vector<WordClass> classify_words(const PageRaw& page, const MathFonts& fonts,
                                      const Line& line);

// An equation number such as "(12)" ending the line, set apart from what precedes it.
struct TrailingNumber {
  std::optional<std::string> number;  // without its parentheses
  size_t keep = 0;  // placed glyphs before the number; all of them when there is none
};
TrailingNumber trailing_number(const PageRaw& page, const Line& line, float right_edge);

// An equation number such as "(1.2)" opening the line, set well apart from the formula after
// it (numbers on the left).
struct LeadingNumber {
  std::optional<std::string> number;  // without its parentheses
  size_t skip = 0;  // placed glyphs up to and including the ")"; 0 when there is none
};
LeadingNumber leading_number(const PageRaw& page, const Line& line);

// What one line shows of being a displayed equation.
struct Evidence {
  std::optional<std::string> number;
  size_t skip = 0;  // placed glyphs of a number on the left, before the formula
  size_t keep = 0;
  size_t glyphs = 0;
  size_t math = 0;
  float ratio = 0;  // math / glyphs, 0 without glyphs
  size_t words = 0;
  size_t text_words = 0;
  float left = 0;   // line x0 minus the column's left edge
  float right = 0;  // the column's right edge minus line x1
  bool centred = false;
};
Evidence evidence(const PageRaw& page, const MathFonts& fonts, const Line& line, const Rect& column,
                  std::span<const WordClass> classes = {});

// The first `glyphs` placed glyphs of a grown line, prose letters that stay in the text flow.
struct LeadingProse {
  size_t line = 0;
  size_t glyphs = 0;
};

// A displayed equation: the page lines it covers (sorted), its seed line's evidence, the
// formula, the seed's index and the box of the chosen glyphs.

struct Display {
  std::vector<size_t> lines;
  std::vector<LeadingProse> leading_prose;  // lines of `lines` that keep their first glyphs
  Evidence evidence;
  Node node;
  float confidence = 1;
  size_t seed = 0;
  Rect box;
  std::vector<size_t> glyphs;  // the page glyphs of the formula
  std::vector<Rect> bars;      // fraction bars the page does not draw
};

// The displayed equation seeded at line `n` within `column` (only its x0 and x1 are read), or
// nothing. Lines flagged in `taken` are never grown into; lines past its end count as free.
// `seed_classes`: the classes of line `n`'s words. `beside` accepts a seed that is neither
// centred nor numbered: a row set right under or over another display.
std::optional<Display> display(const PageRaw& page, const MathFonts& fonts,
                               std::span<const Line> lines, size_t n, const Rect& column,
                               const std::vector<bool>& taken,
                               std::span<const WordClass> seed_classes = {}, bool beside = false);

// One inline formula: placed glyphs [start, end) of line `line`.
struct Span {
  Node node;
  float confidence = 1;
  size_t line = 0;
  size_t start = 0;
  size_t end = 0;
};

// The inline formulas of line `i`, left to right; `classes`: those of its words.
std::vector<Span> spans(const PageRaw& page, const MathFonts& fonts, std::span<const Line> lines,
                        size_t i, std::span<const WordClass> classes = {});

}  // namespace scrivane::math
