// Formula building: positioned glyphs judged to be mathematics become a small formula tree,
// read from geometry alone (fraction bars, baseline shifts, sizes, big operators, radicals),
// with a confidence that drops at everything the tree cannot express. Pure functions; the
// caller owns the returned tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scrivane/ir.h"

namespace scrivane::math {

// What a font's name says about the letters set in it. Extension: the big operators, radicals
// and delimiters of a maths extension font, whose glyphs hang below their origin.
enum class Alphabet : uint8_t { Plain, Italic, Blackboard, Fraktur, Script, Extension };
Alphabet font_alphabet(std::string_view name);

// One glyph taking part in a formula.
struct Item {
  char32_t ch = 0;
  Rect box;
  float baseline = 0;  // y of the glyph's origin
  float size = 0;      // font size
  // An ASCII letter set upright: part of an operator name such as "exp" when its neighbours
  // spell one.
  bool upright = false;
  Alphabet alphabet = Alphabet::Plain;
  char32_t accent = 0;  // a spacing accent found over the glyph, 0 for none
};

enum class NodeKind : uint8_t { Text, Row, Script, Fraction, Radical, Operator };

struct Node {
  NodeKind kind = NodeKind::Row;
  // Text: LaTeX written as it is; Operator: the operator's LaTeX.
  std::string text;
  // Row: its nodes in order; Script: {base}; Fraction: {numerator, denominator};
  // Radical: {radicand}.
  std::vector<Node> children;
  std::unique_ptr<Node> lower;  // Script: subscript; Operator: lower limit
  std::unique_ptr<Node> upper;  // Script: superscript; Operator: upper limit; Radical: index

  static Node text_node(std::string latex);
  static Node row(std::vector<Node> nodes);
  static Node script(Node base, std::optional<Node> sub, std::optional<Node> sup);
  static Node fraction(Node numerator, Node denominator);
  static Node radical(Node radicand);
  static Node op(std::string latex, std::optional<Node> lower, std::optional<Node> upper);
};

// A formula tree and how far it can be trusted, in [0, 1].
struct Formula {
  Node node;
  float confidence = 1;
};

// An equation number and the baseline of the line that carries it.
struct Tag {
  float y = 0;
  std::string number;
};

// The formula of the page glyphs at `glyphs` (indices outside the page are skipped) and the
// page's horizontal rules near them. `alphabets` holds font_alphabet per FontId; fonts past its
// end are plain. `base`, when positive, is the size of the text around the formula: its
// symbols at that size are the base that scripts attach to; without one the glyphs are a
// displayed formula, laid out in rows, matrices and cases (layout()), and `tags` are the
// numbers of its rows.
// `bars` are fraction bars known from elsewhere that the page does not draw.
Formula build(const PageRaw& page, std::span<const size_t> glyphs,
              std::span<const Alphabet> alphabets = {}, float base = 0,
              std::span<const Rect> bars = {}, std::span<const Tag> tags = {});

// The formula of a display whose rows are known (the glyphs of each row in `rows`, top to
// bottom): the rows laid out one by one and aligned at a relation they share.
Formula build_rows(const PageRaw& page, std::span<const std::vector<size_t>> rows,
                   std::span<const Alphabet> alphabets, std::span<const Rect> bars,
                   std::span<const Tag> tags);

// Fractions: splits `items` (sorted by x0) at the widest fraction bar among `rules` and
// recurses; without one, horizontal(). `confidence` is multiplied by every penalty met.
// `base`, when positive, is the size of the symbols that scripts attach to (a part of a larger
// formula, where the scripts may outnumber their bases).
Node region(std::span<const Item> items, std::span<const Rect> rules, float& confidence,
            float base = 0);

// One line of symbols, left to right: big operators with limits, radicals, scripts and
// ordinary symbols with word gaps.
Node horizontal(std::span<const Item> items, std::span<const Rect> rules, float& confidence);

// The font size that covers most height among `items`; 10 when there are none.
float dominant_size(std::span<const Item> items);

// Whether `name` is an operator name set upright in formulas ("exp", "max").
bool is_operator_name(std::string_view name);

// The delimiter a glyph stands for: the character itself when it is one, the delimiter of a
// piece of a tall delimiter built from parts; 0 otherwise.
char32_t delimiter_of(char32_t ch);

// Sums, products, integrals and the other operators that take limits.
bool is_big_operator(char32_t ch);

// Pieces of one tall delimiter stacked in a column become one item. Returns false, leaving
// `out` alone, when there is nothing to merge.
bool merge_stacked(std::span<const Item> items, std::vector<Item>& out, float c);

// The LaTeX of one ordinary symbol: a command is followed by a space so that it never runs
// into the next letter.
std::string symbol_text(char32_t ch);

}  // namespace scrivane::math
