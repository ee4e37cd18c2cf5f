#include "scrivane/math/build.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "scrivane/math/latex.h"
#include "scrivane/math/layout.h"
#include "scrivane/math/symbols.h"
#include "scrivane/text/unicode.h"

namespace scrivane::math {

namespace {

// Every penalty multiplies the confidence by this.
constexpr float kPenalty = 0.75f;
// Sizes within this of a bucket's size (or of the dominant size) count as that size.
constexpr float kSizeTolerance = 0.3f;
// Size buckets of dominant_size: a formula of glyphs in thousands of distinct sizes would
// otherwise compare every glyph with every bucket.
constexpr size_t kMaxSizeBuckets = 64;
// The base size of a formula is the largest size holding at least this share of the weight
// of the heaviest size.
constexpr float kBaseShare = 0.35f;
// Nesting of fractions, scripts, limits and radicals. Each level needs a smaller set of items,
// but a crafted page could still nest thousands deep; past this the rest is read flat.
constexpr unsigned kMaxDepth = 48;
// Rules this close to the formula vertically still take part (fraction bars of a formula
// whose glyph boxes stop short of the bar).
constexpr float kRuleReach = 2.0f;
// In units of the formula's dominant size c:
constexpr float kTall = 1.1f;         // a big operator taller than this takes limits
constexpr float kScriptSize = 0.92f;  // scripts are at most this large
constexpr float kShift = 0.12f;       // scripts sit at least this far off the base line
constexpr float kWordGap = 0.28f;     // a gap wider than this is written as a space
// A fraction bar is at least this wide (in dominant sizes; the bar of T/s is narrower than
// one size) and has material within this many points above and below it.
constexpr float kBarWidth = 0.3f;
constexpr float kBarReach = 1.0f;
// A radical's vinculum starts and sits within this many dominant sizes of the sign's top right.
constexpr float kVinculumReach = 0.3f;
// Limits and accents are gathered only in formulas of at most this many glyphs: the searches
// are quadratic, and a longer "formula" is prose or a table read as one.
constexpr size_t kMaxGather = 400;
// Glyphs of one limit row stand at most this far apart (in dominant sizes; a relation in a
// limit keeps its spaces).
constexpr float kLimitGap = 0.5f;
// The index of a radical stands over the left part of its sign: within this share of the
// sign's width, starting at most this many dominant sizes left of it.
constexpr float kIndexShare = 0.7f;
constexpr float kIndexReach = 0.6f;
// The confidence pays for at most this many symbols that a line has no place for: past it the
// formula is doubtful enough.
constexpr size_t kMaxMisplaced = 3;
// A symbol of full size this far (in dominant sizes) off the base line is stacked material.
constexpr float kStackedOff = 0.45f;
// Glyphs overlapping this much of the smaller box both ways are printed one over the other.
constexpr float kOverprint = 0.6f;
// A box whose bottom is at most this share of its height below the glyph's origin stands on
// the origin.
constexpr float kStandsOn = 0.3f;
// Ligatures longer than this are not letters of a formula.
constexpr size_t kMaxLigature = 3;
// An accent sits over the symbol it overlaps by at least this share of the narrower width.
constexpr float kAccentOverlap = 0.3f;

}  // namespace

bool is_big_operator(char32_t ch) {
  switch (ch) {
    case U'\u220F':
    case U'\u2210':
    case U'\u2211':
    case U'\u222B':
    case U'\u222C':
    case U'\u222D':
    case U'\u222E':
    case U'\u22C0':
    case U'\u22C1':
    case U'\u22C2':
    case U'\u22C3':
    case U'\u2A00':
    case U'\u2A01':
    case U'\u2A02':
    case U'\u2A04':
    case U'\u2A06':
      return true;
    default:
      return false;
  }
}

namespace {

// The large form of a binary operator whose glyph is drawn big (some fonts map the large
// \bigwedge to the plain wedge): written as the large operator.
std::optional<std::string_view> enlarged(char32_t ch) {
  switch (ch) {
    case U'\u2227':
      return "\\bigwedge";
    case U'\u2228':
      return "\\bigvee";
    case U'\u2229':
      return "\\bigcap";
    case U'\u222A':
      return "\\bigcup";
    case U'\u2295':
      return "\\bigoplus";
    case U'\u2297':
      return "\\bigotimes";
    case U'\u2299':
      return "\\bigodot";
    case U'\u2294':
      return "\\bigsqcup";
    default:
      return std::nullopt;
  }
}

// The accent command of a spacing accent set over a symbol, or of its combining mark.
std::optional<std::string_view> accent_command(char32_t ch) {
  switch (ch) {
    case U'\u02D9':
    case U'\u0307':
      return "\\dot";
    case U'\u00A8':
    case U'\u0308':
      return "\\ddot";
    case U'^':
    case U'\u02C6':
    case U'\u0302':
      return "\\hat";
    case U'~':
    case U'\u02DC':
    case U'\u0303':
      return "\\tilde";
    case U'\u00AF':
    case U'\u02C9':
    case U'\u0304':
      return "\\bar";
    case U'\u00B4':
    case U'\u02CA':
    case U'\u0301':
      return "\\acute";
    case U'`':
    case U'\u02CB':
    case U'\u0300':
      return "\\grave";
    case U'\u02C7':
    case U'\u030C':
      return "\\check";
    case U'\u02D8':
    case U'\u0306':
      return "\\breve";
    case U'\u20D7':
      return "\\vec";
    default:
      return std::nullopt;
  }
}

// Operator names set upright, each written as its command. Sorted.
constexpr std::array<std::string_view, 32> kOperatorNames = {
    "Pr",  "arccos", "arcsin", "arctan", "arg", "cos", "cosh", "cot", "coth", "csc",    "deg",
    "det", "dim",    "exp",    "gcd",    "hom", "inf", "ker",  "lg",  "lim",  "liminf", "limsup",
    "ln",  "log",    "max",    "min",    "sec", "sin", "sinh", "sup", "tan",  "tanh"};
// The longest operator name.
constexpr size_t kMaxOperatorName = 6;

constexpr char32_t kRadical = U'\u221A';

float overlap_x(const Rect& a, const Rect& b) {
  return std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
}

// The rule that starts at the top right of a radical sign: its vinculum. Signs drawn from an
// extension font may be boxed off their true place; the rule then still starts at the sign's
// right edge, somewhere over its height.
const Rect* vinculum(const Item& sign, std::span<const Rect> rules, float c) {
  const Rect* best = nullptr;
  for (const Rect& rule : rules) {
    if (!(rule.x0 >= sign.box.x0 && rule.x0 <= sign.box.x1 + kVinculumReach * c &&
          rule.x1 > sign.box.x1 && rule.y0 >= sign.box.y0 - kVinculumReach * c &&
          rule.y1 <= sign.box.y1 + kVinculumReach * c))
      continue;
    if (!best || std::fabs(rule.y0 - sign.box.y0) < std::fabs(best->y0 - sign.box.y0)) best = &rule;
  }
  return best;
}

std::optional<Node> optional_region(const std::vector<Item>& items, std::span<const Rect> rules,
                                    float& confidence, unsigned depth);
Node region_at(std::span<const Item> items, std::span<const Rect> rules, float& confidence,
               unsigned depth, float base = 0);

// Appends one symbol's LaTeX to a text run. A prime or superscript after a symbol that
// already carries one would be a double superscript: it starts from an empty base instead
// (two primes in a row combine as they are).
void append_symbol(std::string& run, std::string_view symbol) {
  // A negation slash set over a relation: the negated relation's own command.
  if (run.ends_with("\\not ") && (symbol == "=" || symbol == "\\in ")) {
    run.resize(run.size() - 5);
    run += symbol == "=" ? "\\neq " : "\\notin ";
    return;
  }
  if (starts_raised(symbol) && ends_raised(run) &&
      !(symbol.front() == '\'' && !run.empty() && run.back() == '\''))
    run += "{}";
  run += symbol;
}

// The LaTeX of one item as an ordinary symbol: its alphabet and its accent applied.
std::string item_text(const Item& item) {
  std::string text = symbol_text(item.ch);
  const char* alphabet = nullptr;
  char32_t ch = item.ch;
  if (ch >= 0x1D538 && ch <= 0x1D56B) {
    alphabet = "\\mathbb";
  } else if (ch >= 0x1D504 && ch <= 0x1D537) {
    alphabet = "\\mathfrak";
  } else if (ch >= 0x1D49C && ch <= 0x1D4CF) {
    alphabet = "\\mathcal";
  } else if (ch < 0x80 && is_alphabetic(ch)) {
    switch (item.alphabet) {
      case Alphabet::Blackboard:
        alphabet = "\\mathbb";
        break;
      case Alphabet::Fraktur:
        alphabet = "\\mathfrak";
        break;
      case Alphabet::Script:
        alphabet = "\\mathcal";
        break;
      default:
        break;
    }
  }
  if (alphabet && text.size() == 1) text = std::string(alphabet) + "{" + text + "}";
  if (item.accent) {
    if (std::optional<std::string_view> accent = accent_command(item.accent)) {
      while (!text.empty() && text.back() == ' ') text.pop_back();
      text = std::string(*accent) + "{" + text + "}";
    }
  }
  return text;
}

// Spacing accents over a neighbour become that neighbour's accent and leave the list. Returns
// false (and leaves `out` alone) when there is none.
bool attach_accents(std::span<const Item> items, std::vector<Item>& out) {
  if (items.size() > kMaxGather) return false;
  bool any = std::any_of(items.begin(), items.end(),
                         [](const Item& item) { return accent_command(item.ch).has_value(); });
  if (!any) return false;
  out.assign(items.begin(), items.end());
  std::vector<bool> gone(out.size(), false);
  for (size_t a = 0; a < out.size(); ++a) {
    if (!accent_command(out[a].ch)) continue;
    const Rect& box = out[a].box;
    float middle = (box.y0 + box.y1) / 2;
    std::optional<size_t> best;
    float best_overlap = 0;
    for (size_t b = 0; b < out.size(); ++b) {
      if (b == a || gone[b] || out[b].accent || accent_command(out[b].ch)) continue;
      const Rect& base = out[b].box;
      float overlap = overlap_x(box, base);
      float narrower = std::fmin(box.width(), base.width());
      if (!(overlap > kAccentOverlap * narrower) || !(middle < (base.y0 + base.y1) / 2) ||
          !(box.y1 <= base.y0 + 0.6f * base.height()))
        continue;
      if (!best || overlap > best_overlap) {
        best = b;
        best_overlap = overlap;
      }
    }
    if (!best) continue;
    out[*best].accent = out[a].ch;
    gone[a] = true;
  }
  size_t kept = 0;
  for (size_t k = 0; k < out.size(); ++k) {
    if (!gone[k]) out[kept++] = out[k];
  }
  out.resize(kept);
  return true;
}

}  // namespace

// The delimiter a piece of a tall delimiter stands for (fonts build big brackets from a top,
// extensions and a bottom); the character itself when it is a delimiter; 0 otherwise.
char32_t delimiter_of(char32_t ch) {
  if (ch >= 0x239B && ch <= 0x239D) return U'(';
  if (ch >= 0x239E && ch <= 0x23A0) return U')';
  if (ch >= 0x23A1 && ch <= 0x23A3) return U'[';
  if (ch >= 0x23A4 && ch <= 0x23A6) return U']';
  if ((ch >= 0x23A7 && ch <= 0x23A9) || ch == 0x23AA) return U'{';
  if (ch >= 0x23AB && ch <= 0x23AD) return U'}';
  if (ch == 0x23AE) return U'\u222B';
  switch (ch) {
    case U'(':
    case U')':
    case U'[':
    case U']':
    case U'{':
    case U'}':
    case U'|':
    case U'\u2016':
    case U'\u2223':
    case U'\u2225':
      return ch;
    default:
      return 0;
  }
}

namespace {}  // namespace

// Pieces of one tall delimiter stacked in a column (the same delimiter, overlapping
// horizontally, touching vertically) become one item. Returns false, leaving `out` alone,
// when there is nothing to merge.
bool merge_stacked(std::span<const Item> items, std::vector<Item>& out, float c) {
  auto stacked = [&](const Item& a, const Item& b) {
    char32_t d = delimiter_of(a.ch);
    if (!d || delimiter_of(b.ch) != d) return false;
    float narrower = std::fmin(a.box.width(), b.box.width());
    float gap = std::fmax(a.box.y0, b.box.y0) - std::fmin(a.box.y1, b.box.y1);
    return overlap_x(a.box, b.box) > 0.5f * narrower && gap <= kShift * c &&
           std::fabs((a.box.y0 + a.box.y1) - (b.box.y0 + b.box.y1)) > 0.5f * narrower;
  };
  bool any = false;
  for (size_t i = 0; i < items.size() && !any; ++i) {
    for (size_t k = i + 1; k < items.size() && items[k].box.x0 < items[i].box.x1 && !any; ++k)
      any = stacked(items[i], items[k]);
  }
  if (!any) return false;
  std::vector<Item> merged;
  merged.reserve(items.size());
  std::vector<bool> gone(items.size(), false);
  for (size_t i = 0; i < items.size(); ++i) {
    if (gone[i]) continue;
    Item piece = items[i];
    for (size_t k = i + 1; k < items.size() && items[k].box.x0 < piece.box.x1; ++k) {
      if (gone[k] || !stacked(piece, items[k])) continue;
      piece.box = unite(piece.box, items[k].box);
      piece.ch = delimiter_of(piece.ch);
      gone[k] = true;
    }
    merged.push_back(piece);
  }
  out = std::move(merged);
  return true;
}

namespace {

// Whether `item` stands stacked over or under the big operator `op`: centred within its width
// and clear of its box vertically, at script size.
// At script size and wholly over or under the operator's box.
bool clear_of(const Rect& op, const Item& item, float c) {
  float middle = (item.box.y0 + item.box.y1) / 2;
  return item.size <= kScriptSize * c && (middle < op.y0 || middle > op.y1);
}

bool stacked_limit(const Rect& op, const Item& item, float c) {
  float centre = (item.box.x0 + item.box.x1) / 2;
  return clear_of(op, item, c) && centre >= op.x0 && centre <= op.x1;
}

// The operators that take limits over and under them: big operators, and the letters of an
// operator name (max, lim) at full size, which limits set under them may interleave with.
std::vector<std::vector<size_t>> limit_takers(std::span<const Item> items, float c) {
  std::vector<std::vector<size_t>> takers;
  std::vector<size_t> letters;
  auto close_name = [&] {
    std::string name;
    for (size_t k : letters) name.push_back(static_cast<char>(items[k].ch));
    if (letters.size() > 1 && is_operator_name(name)) takers.push_back(letters);
    letters.clear();
  };
  for (size_t k = 0; k < items.size(); ++k) {
    const Item& item = items[k];
    if (is_big_operator(item.ch) || enlarged(item.ch)) takers.push_back({k});
    if (!item.upright || item.size <= kScriptSize * c) continue;
    if (!letters.empty()) {
      const Item& last = items[letters.back()];
      if (!(std::fabs(item.baseline - last.baseline) <= kShift * c &&
            item.box.x0 - last.box.x1 <= kWordGap * c && letters.size() < kMaxOperatorName))
        close_name();
    }
    letters.push_back(k);
  }
  close_name();
  return takers;
}

// Limits set over and under a big operator or an operator name, wherever their left edges fall,
// move to just after it. Returns false, leaving `out` alone, when nothing moves.
bool gather_limits(std::span<const Item> items, std::vector<Item>& out, float c) {
  if (items.size() > kMaxGather) return false;
  std::vector<std::vector<size_t>> takers = limit_takers(items, c);
  if (takers.empty()) return false;
  // owner[k]: the taker item k belongs to (as a member or a limit), or none.
  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  std::vector<size_t> owner(items.size(), kNone);
  for (size_t t = 0; t < takers.size(); ++t) {
    for (size_t k : takers[t]) owner[k] = t;
  }
  bool any = false;
  for (size_t t = 0; t < takers.size(); ++t) {
    Rect box = items[takers[t].front()].box;
    for (size_t k : takers[t]) box = unite(box, items[k].box);
    std::vector<size_t> limits;
    for (size_t k = 0; k < items.size(); ++k) {
      if (owner[k] == kNone && stacked_limit(box, items[k], c)) {
        limits.push_back(k);
        owner[k] = t;
      }
    }
    // The rest of the limit rows beside them.
    for (size_t q = 0; q < limits.size(); ++q) {
      const Item& limit = items[limits[q]];
      for (size_t k = 0; k < items.size(); ++k) {
        if (owner[k] != kNone || !clear_of(box, items[k], c)) continue;
        if (std::fabs(limit.baseline - items[k].baseline) <= kShift * c &&
            std::fmax(limit.box.x0, items[k].box.x0) - std::fmin(limit.box.x1, items[k].box.x1) <=
                kLimitGap * c) {
          limits.push_back(k);
          owner[k] = t;
        }
      }
    }
    any = any || !limits.empty();
  }
  if (!any) return false;
  out.clear();
  out.reserve(items.size());
  std::vector<bool> written(takers.size(), false);
  for (size_t j = 0; j < items.size(); ++j) {
    size_t t = owner[j];
    if (t == kNone) {
      out.push_back(items[j]);
      continue;
    }
    if (written[t]) continue;
    written[t] = true;
    for (size_t k : takers[t]) out.push_back(items[k]);
    size_t first = out.size();
    for (size_t k = 0; k < items.size(); ++k) {
      if (owner[k] == t && std::find(takers[t].begin(), takers[t].end(), k) == takers[t].end())
        out.push_back(items[k]);
    }
    // Limit rows keep their left-to-right order.
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                     [](const Item& a, const Item& b) { return total_less(a.box.x0, b.box.x0); });
  }
  return true;
}

// The operator name spelt by the upright letters from `j` on, as its command, with the number
// of items it takes; nothing when they spell none. The letters touch and share a baseline.
std::optional<std::pair<std::string, size_t>> operator_name(std::span<const Item> items, size_t j,
                                                            float c) {
  auto joined = [&](const Item& a, const Item& b) {
    return a.upright && b.upright && std::fabs(b.baseline - a.baseline) <= kShift * c &&
           std::fabs(b.size - a.size) <= kSizeTolerance && b.box.x0 - a.box.x1 <= kWordGap * c;
  };
  if (!items[j].upright || (j > 0 && joined(items[j - 1], items[j]))) return std::nullopt;
  std::string name(1, static_cast<char>(items[j].ch));
  size_t k = j + 1;
  for (; k < items.size() && joined(items[k - 1], items[k]); ++k) {
    if (name.size() == kMaxOperatorName) return std::nullopt;
    name.push_back(static_cast<char>(items[k].ch));
  }
  if (!std::ranges::binary_search(kOperatorNames, std::string_view(name))) return std::nullopt;
  return std::pair{"\\" + name + " ", k - j};
}

// A character beyond ASCII that LaTeX has no command for here: the negation slash and the
// accents that symbol_text writes as commands have one.
bool unwritten(char32_t ch) {
  if (ch <= 0x7F || latex(ch)) return false;
  if (ch >= 0x0300 && ch <= 0x036F) return symbol_text(ch).empty();
  return true;
}

// How many primes a character writes: ′ and ' one, ″ two, ‴ three; 0 for any other.
size_t prime_count(char32_t ch) {
  switch (ch) {
    case U'\'':
    case U'\u2032':
      return 1;
    case U'\u2033':
      return 2;
    case U'\u2034':
      return 3;
    default:
      return 0;
  }
}

// Whether the ordinary symbol at `j` stands where a line of symbols on base line `base` has no
// place for it: a symbol of full size well off the line (a numerator or limit whose bar or
// operator was not found), a script with nothing to attach to, or a glyph printed over its
// neighbour. Delimiters and operators, sized and placed by their contents, are not judged.
bool unplaced(std::span<const Item> items, size_t j, float base, float c) {
  auto free_placed = [](const Item& item) {
    return delimiter_of(item.ch) || is_big_operator(item.ch) || enlarged(item.ch) ||
           item.ch == kRadical || accent_command(item.ch) ||
           (item.ch >= 0x0300 && item.ch <= 0x036F) || item.ch == U'/' || prime_count(item.ch) > 0;
  };
  const Item& v = items[j];
  if (free_placed(v)) return false;
  const float off = std::fabs(v.baseline - base);
  if (v.size > kScriptSize * c ? off > kStackedOff * c : off > kShift * c) return true;
  if (j == 0 || free_placed(items[j - 1])) return false;
  const Rect& a = items[j - 1].box;
  const Rect& b = v.box;
  float across = overlap_x(a, b), down = std::fmin(a.y1, b.y1) - std::fmax(a.y0, b.y0);
  return across > kOverprint * std::fmin(a.width(), b.width()) &&
         down > kOverprint * std::fmin(a.height(), b.height());
}

// Whether scripts on `ch` are more likely parts of something the rebuild missed (limits of an
// operator it did not see, a fraction's parts) than scripts: on a relation, a sign or an
// opening bracket, or a lone upper limit on a big operator.
bool odd_base(char32_t ch, bool has_lower) {
  switch (ch) {
    case U'=':
    case U'<':
    case U'>':
    case U'+':
    case U'-':
    case U'\u2212':
    case U'\u00D7':
    case U'\u00B7':
    case U'\u22C5':
    case U'\u2264':
    case U'\u2265':
    case U'\u2248':
    case U'\u2261':
    case U'(':
    case U'[':
    case U'{':
      return true;
    default:
      return (is_big_operator(ch) || enlarged(ch)) && !has_lower;
  }
}

// A word gap: one blank, none after a command that already ends in one.
void append_space(std::string& run) {
  if (run.empty() || run.back() != ' ') run.push_back(' ');
}

// Everything flat, as ordinary symbols: the reading past the nesting bound.
Node flat(std::span<const Item> items, float& confidence) {
  std::string run;
  for (const Item& item : items) {
    if (unwritten(item.ch)) confidence *= kPenalty;
    append_symbol(run, item_text(item));
  }
  confidence *= kPenalty;
  return Node::text_node(std::move(run));
}

// The size of the formula's symbols: `base` (the size of the text around an inline formula)
// when some item has it, else dominant_size. Scripts can outweigh their base (w_{j+1}).
float base_size(std::span<const Item> items, float base) {
  if (base > 0 && std::any_of(items.begin(), items.end(), [&](const Item& item) {
        return std::fabs(item.size - base) <= kSizeTolerance;
      }))
    return base;
  return dominant_size(items);
}

Node horizontal_at(std::span<const Item> items, std::span<const Rect> rules, float& confidence,
                   unsigned depth, float hint = 0) {
  if (items.empty()) return Node::row({});
  if (depth > kMaxDepth) return flat(items, confidence);
  std::vector<Item> merged, accented, gathered;
  if (merge_stacked(items, merged, base_size(items, hint))) items = merged;
  if (attach_accents(items, accented)) items = accented;
  const float c = base_size(items, hint);
  if (gather_limits(items, gathered, c)) items = gathered;
  std::vector<float> baselines;
  baselines.reserve(items.size());
  for (const Item& item : items) {
    if (std::fabs(item.size - c) <= kSizeTolerance) baselines.push_back(item.baseline);
  }
  if (baselines.empty()) {
    for (const Item& item : items) baselines.push_back(item.baseline);
  }
  std::sort(baselines.begin(), baselines.end(), total_less);
  const float base = baselines[baselines.size() / 2];

  // The index of a radical: small items over the left part of its sign (\sqrt[3]{x}).
  std::vector<bool> index_item(items.size(), false);
  bool any_index = false;
  for (size_t r = 0; r < items.size() && items.size() <= kMaxGather; ++r) {
    const Item& sign = items[r];
    if (sign.ch != kRadical) continue;
    const float sign_middle = (sign.box.y0 + sign.box.y1) / 2;
    for (size_t k = 0; k < items.size(); ++k) {
      const Item& item = items[k];
      if (k == r || item.ch == kRadical || !(item.size <= kScriptSize * c)) continue;
      if (item.box.x0 >= sign.box.x0 - kIndexReach * c &&
          item.box.x1 <= sign.box.x0 + kIndexShare * sign.box.width() &&
          (item.box.y0 + item.box.y1) / 2 < sign_middle && item.box.y1 <= sign_middle) {
        index_item[k] = true;
        any_index = true;
      }
    }
  }
  auto index_of = [&](size_t r) {
    std::vector<Item> index;
    const Item& sign = items[r];
    for (size_t k = 0; any_index && k < items.size(); ++k) {
      const Item& item = items[k];
      if (index_item[k] && item.box.x0 >= sign.box.x0 - kIndexReach * c &&
          item.box.x1 <= sign.box.x0 + kIndexShare * sign.box.width())
        index.push_back(item);
    }
    return index;
  };

  std::vector<Node> out;
  std::string run;
  auto flush = [&] {
    if (run.empty()) return;
    out.push_back(Node::text_node(std::move(run)));
    run.clear();
  };
  std::vector<Item> lower, upper;
  size_t misplaced = 0;
  size_t j = 0;
  while (j < items.size()) {
    const Item& v = items[j];
    if (index_item[j]) {
      ++j;
      continue;
    }
    std::optional<std::string_view> large = enlarged(v.ch);
    // A big operator drawn tall, or one with limits stacked over or under it (glyph boxes
    // of large operators are not always drawn to their height).
    if ((is_big_operator(v.ch) || large) &&
        (v.box.height() > kTall * c ||
         (j + 1 < items.size() && stacked_limit(v.box, items[j + 1], c)))) {
      flush();
      lower.clear();
      upper.clear();
      size_t k = j + 1;
      // Limits start over the operator; a limit row may run on past its right edge.
      for (; k < items.size() && (items[k].box.x0 <= v.box.x1 ||
                                  (clear_of(v.box, items[k], c) &&
                                   items[k].box.x0 - items[k - 1].box.x1 <= kLimitGap * c));
           ++k) {
        float middle = (items[k].box.y0 + items[k].box.y1) / 2;
        if (middle < v.box.y0) {
          upper.push_back(items[k]);
        } else if (middle > v.box.y1) {
          lower.push_back(items[k]);
        } else {
          break;
        }
      }
      // An upper limit alone is most often the lower one lost elsewhere.
      if (lower.empty() && !upper.empty()) confidence *= kPenalty;
      out.push_back(Node::op(large ? std::string(*large) : symbol_text(v.ch),
                             optional_region(lower, rules, confidence, depth),
                             optional_region(upper, rules, confidence, depth)));
      j = k;
      continue;
    }
    if (v.ch == kRadical) {
      flush();
      size_t k = j + 1;
      while (k < items.size() && items[k].box.x0 < v.box.x1) ++k;
      if (k == j + 1) {
        // The sign's glyph box ends where the radicand begins; the vinculum drawn from the
        // sign's top over the radicand shows how far it reaches.
        if (const Rect* bar = vinculum(v, rules, c)) {
          while (k < items.size() && items[k].box.x0 < bar->x1 &&
                 (items[k].box.y0 + items[k].box.y1) / 2 > bar->y1)
            ++k;
        }
      }
      if (k == j + 1) {
        confidence *= kPenalty;
        if (j + 1 == items.size()) {
          // A radical sign with nothing after it: an empty radicand keeps the LaTeX whole.
          if (j > 0 && v.box.x0 - items[j - 1].box.x1 > kWordGap * c) append_space(run);
          append_symbol(run, "\\sqrt{}");
          ++j;
          continue;
        }
        k = j + 2;
      }
      std::vector<Item> radicand;
      for (size_t q = j + 1; q < k; ++q) {
        if (!index_item[q]) radicand.push_back(items[q]);
      }
      Node node = Node::radical(region_at(radicand, rules, confidence, depth + 1));
      std::vector<Item> index = index_of(j);
      if (!index.empty())
        node.upper = std::make_unique<Node>(region_at(index, rules, confidence, depth + 1));
      out.push_back(std::move(node));
      j = k;
      continue;
    }
    // The symbol: one item, or the letters of an operator name.
    std::string symbol;
    size_t taken = 1;
    if (auto name = operator_name(items, j, c)) {
      symbol = std::move(name->first);
      taken = name->second;
    } else {
      symbol = item_text(v);
    }
    lower.clear();
    upper.clear();
    size_t k = j + taken;
    for (; k < items.size() && items[k].size <= kScriptSize * c && !index_item[k]; ++k) {
      if (base - items[k].baseline > kShift * c) {
        upper.push_back(items[k]);
      } else if (items[k].baseline - base > kShift * c) {
        lower.push_back(items[k]);
      } else {
        break;
      }
    }
    // Primes raised after a symbol are written as primes (x', f''), not as a superscript.
    std::string primes;
    if (!upper.empty() && std::all_of(upper.begin(), upper.end(),
                                      [](const Item& item) { return prime_count(item.ch) > 0; })) {
      for (const Item& item : upper) primes.append(prime_count(item.ch), '\'');
      upper.clear();
      if (lower.empty() && taken == 1) {
        if (unwritten(v.ch)) confidence *= kPenalty;
        bool spaced = run.empty() && !out.empty() && out.back().kind == NodeKind::Operator;
        if (j > 0 && !spaced && v.box.x0 - items[j - 1].box.x1 > kWordGap * c) append_space(run);
        append_symbol(run, symbol);
        run += primes;
        j = k;
        continue;
      }
    }
    if (k > j + taken) {
      flush();
      if (taken == 1 && odd_base(v.ch, !lower.empty())) confidence *= kPenalty;
      // An operator name takes its scripts as limits would: \max_{x}.
      if (taken > 1) {
        out.push_back(Node::op(std::move(symbol), optional_region(lower, rules, confidence, depth),
                               optional_region(upper, rules, confidence, depth)));
      } else {
        out.push_back(Node::script(Node::text_node(std::move(symbol)),
                                   optional_region(lower, rules, confidence, depth),
                                   optional_region(upper, rules, confidence, depth)));
      }
      run = std::move(primes);
      j = k;
      continue;
    }
    if (taken == 1 && unwritten(v.ch)) confidence *= kPenalty;
    if (taken == 1 && misplaced < kMaxMisplaced && unplaced(items, j, base, c)) {
      confidence *= kPenalty;
      ++misplaced;
    }
    // An operator is written with a space after it already.
    bool spaced = run.empty() && !out.empty() && out.back().kind == NodeKind::Operator;
    if (j > 0 && !spaced && v.box.x0 - items[j - 1].box.x1 > kWordGap * c) append_space(run);
    append_symbol(run, symbol);
    j += taken;
  }
  flush();
  if (out.size() == 1) return std::move(out.front());
  return Node::row(std::move(out));
}

std::optional<Node> optional_region(const std::vector<Item>& items, std::span<const Rect> rules,
                                    float& confidence, unsigned depth) {
  if (items.empty()) return std::nullopt;
  return region_at(items, rules, confidence, depth + 1);
}

Node region_at(std::span<const Item> items, std::span<const Rect> rules, float& confidence,
               unsigned depth, float base) {
  if (items.empty()) return Node::row({});
  if (depth > kMaxDepth) return flat(items, confidence);
  const float z = base_size(items, base);
  // Candidate bars, widest first (a later rule first among equally wide ones): the first that
  // splits the items into a numerator and a denominator is the bar.
  std::vector<const Rect*> candidates;
  for (const Rect& rule : rules) {
    if (!(rule.width() >= kBarWidth * z)) continue;
    bool above = false, below = false;
    for (const Item& item : items) {
      above = above || item.baseline <= rule.y0 + kBarReach;
      below = below || item.baseline >= rule.y1 - kBarReach;
    }
    if (above && below) candidates.push_back(&rule);
  }
  // A bar under a radical's vinculum belongs to the radicand, read with the radical.
  for (const Item& sign : items) {
    if (sign.ch != kRadical || candidates.empty()) continue;
    const Rect* over = vinculum(sign, rules, z);
    if (!over) continue;
    std::erase_if(candidates, [&](const Rect* rule) {
      return rule == over || (rule->x0 >= over->x0 - kBarReach &&
                              rule->x1 <= over->x1 + kBarReach && rule->y0 > over->y1);
    });
  }
  std::reverse(candidates.begin(), candidates.end());
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Rect* a, const Rect* b) { return total_less(b->width(), a->width()); });
  const Rect* bar = nullptr;
  std::vector<Item> numerator, denominator, left, right;
  for (const Rect* candidate : candidates) {
    const float middle = (candidate->y0 + candidate->y1) / 2;
    numerator.clear();
    denominator.clear();
    left.clear();
    right.clear();
    for (const Item& item : items) {
      if (overlap_x(item.box, *candidate) > 0) {
        (item.baseline < middle ? numerator : denominator).push_back(item);
      } else {
        (item.box.x1 <= candidate->x0 ? left : right).push_back(item);
      }
    }
    if (numerator.empty() || denominator.empty()) continue;
    // Limits under a big operator over a bar that is none (a bar guessed where a blank
    // stretch held stacked lines): the operator takes them.
    bool operator_over = std::any_of(numerator.begin(), numerator.end(), [](const Item& item) {
      return is_big_operator(item.ch) || enlarged(item.ch);
    });
    bool limits_under = std::all_of(denominator.begin(), denominator.end(),
                                    [&](const Item& item) { return item.size <= kScriptSize * z; });
    if (operator_over && limits_under) continue;
    bar = candidate;
    break;
  }
  if (!bar) return horizontal_at(items, rules, confidence, depth, base);

  // Every other rule stays: fractions side by side have their bars at one height.
  std::vector<Rect> remaining;
  for (const Rect& rule : rules) {
    if (&rule != bar) remaining.push_back(rule);
  }
  Node fraction = Node::fraction(region_at(numerator, remaining, confidence, depth + 1),
                                 region_at(denominator, remaining, confidence, depth + 1));
  if (left.empty() && right.empty()) return fraction;
  std::vector<Node> row;
  // The material beside the bar may hold fractions of its own.
  if (!left.empty()) row.push_back(region_at(left, remaining, confidence, depth + 1, base));
  row.push_back(std::move(fraction));
  if (!right.empty()) row.push_back(region_at(right, remaining, confidence, depth + 1, base));
  return Node::row(std::move(row));
}

}  // namespace

Node Node::text_node(std::string latex) {
  Node node;
  node.kind = NodeKind::Text;
  node.text = std::move(latex);
  return node;
}

Node Node::row(std::vector<Node> nodes) {
  Node node;
  node.kind = NodeKind::Row;
  node.children = std::move(nodes);
  return node;
}

Node Node::script(Node base, std::optional<Node> sub, std::optional<Node> sup) {
  Node node;
  node.kind = NodeKind::Script;
  node.children.push_back(std::move(base));
  if (sub) node.lower = std::make_unique<Node>(std::move(*sub));
  if (sup) node.upper = std::make_unique<Node>(std::move(*sup));
  return node;
}

Node Node::fraction(Node numerator, Node denominator) {
  Node node;
  node.kind = NodeKind::Fraction;
  node.children.push_back(std::move(numerator));
  node.children.push_back(std::move(denominator));
  return node;
}

Node Node::radical(Node radicand) {
  Node node;
  node.kind = NodeKind::Radical;
  node.children.push_back(std::move(radicand));
  return node;
}

Node Node::op(std::string latex, std::optional<Node> lower, std::optional<Node> upper) {
  Node node;
  node.kind = NodeKind::Operator;
  node.text = std::move(latex);
  if (lower) node.lower = std::make_unique<Node>(std::move(*lower));
  if (upper) node.upper = std::make_unique<Node>(std::move(*upper));
  return node;
}

namespace {

// The items of the page glyphs at `glyphs`, in their order.
std::vector<Item> make_items(const PageRaw& page, std::span<const size_t> glyphs,
                             std::span<const Alphabet> alphabets) {
  std::vector<Item> items;
  items.reserve(glyphs.size());
  for (size_t index : glyphs) {
    if (index >= page.glyphs.size()) continue;
    const Glyph& glyph = page.glyphs[index];
    Alphabet alphabet = glyph.font < alphabets.size() ? alphabets[glyph.font] : Alphabet::Plain;
    auto add = [&](char32_t ch, Rect box) {
      if (is_white_space(ch)) return;
      // A glyph of an extension font hangs from its origin; a box that stands on the origin
      // instead (one taken from another font's outline) is moved down below it.
      if (alphabet == Alphabet::Extension && box.y1 <= glyph.origin.y + kStandsOn * box.height()) {
        const float height = box.height();
        box.y0 = glyph.origin.y;
        box.y1 = glyph.origin.y + height;
      }
      bool upright = ch < 0x80 && is_alphabetic(ch) && alphabet != Alphabet::Italic &&
                     !(glyph.flags & kFlagItalic);
      items.push_back({ch, box, glyph.origin.y, glyph.size, upright, alphabet});
    };
    // A letter that carries an accent composed on the page (Ṗ): the letter, with the first of
    // its marks that has a command as its accent.
    auto add_accented = [&](std::string_view text) {
      std::string parts = nfd(text);
      size_t pos = 0;
      const char32_t base = next_scalar(parts, pos);
      if (pos >= parts.size() || !is_alphabetic(base)) return false;
      while (pos < parts.size()) {
        const char32_t mark = next_scalar(parts, pos);
        if (!accent_command(mark)) continue;
        add(base, glyph.bbox);
        items.back().accent = mark;
        return true;
      }
      return false;
    };
    if (glyph.text.kind == GlyphTextKind::Char) {
      std::string one;
      append_utf8(one, glyph.text.value);
      if (glyph.text.value < 0x80 || !add_accented(one)) add(glyph.text.value, glyph.bbox);
      continue;
    }
    if (glyph.text.value >= page.expansions.size()) continue;
    // A ligature of letters ("ff" in a subscript "eff") stands for all of them: its box is
    // shared out evenly. Other expansions keep their first character.
    std::string_view text = page.expansions[glyph.text.value];
    size_t count = scalar_count(text);
    bool letters = count > 1 && count <= kMaxLigature;
    for (size_t pos = 0; letters && pos < text.size();)
      letters = is_alphabetic(next_scalar(text, pos));
    if (!letters) {
      if (add_accented(text)) continue;
      if (std::optional<char32_t> first = first_scalar(text)) add(*first, glyph.bbox);
      continue;
    }
    float width = glyph.bbox.width() / static_cast<float>(count);
    size_t n = 0;
    for (size_t pos = 0; pos < text.size(); ++n) {
      char32_t ch = next_scalar(text, pos);
      float x0 = glyph.bbox.x0 + width * static_cast<float>(n);
      add(ch, Rect{x0, glyph.bbox.y0, x0 + width, glyph.bbox.y1});
    }
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return total_less(a.box.x0, b.box.x0); });
  return items;
}

// The page's horizontal rules near the items (at least one), and `bars`.
std::vector<Rect> rules_near(const PageRaw& page, std::span<const Item> items,
                             std::span<const Rect> bars) {
  Rect extent = items.front().box;
  for (const Item& item : items) extent = unite(extent, item.box);
  std::vector<Rect> rules;
  for (const PathItem& path : page.paths) {
    if (path.kind != PathKind::HorizontalRule) continue;
    const Rect& r = path.bbox;
    if (overlap_x(r, extent) > 0 &&
        std::min(r.y1, extent.y1) - std::max(r.y0, extent.y0) > -kRuleReach)
      rules.push_back(r);
  }
  rules.insert(rules.end(), bars.begin(), bars.end());
  return rules;
}

}  // namespace

Formula build(const PageRaw& page, std::span<const size_t> glyphs,
              std::span<const Alphabet> alphabets, float base, std::span<const Rect> bars,
              std::span<const Tag> tags) {
  Formula formula{Node::row({}), 1.0f};
  std::vector<Item> items = make_items(page, glyphs, alphabets);
  if (items.empty()) return formula;
  std::vector<Rect> rules = rules_near(page, items, bars);
  if (base > 0) {
    formula.node = region_at(items, rules, formula.confidence, 0, base);
    return formula;
  }
  formula.node = layout(items, rules, tags, formula.confidence);
  formula.confidence *= balance_factor(render(formula.node));
  return formula;
}

Formula build_rows(const PageRaw& page, std::span<const std::vector<size_t>> rows,
                   std::span<const Alphabet> alphabets, std::span<const Rect> bars,
                   std::span<const Tag> tags) {
  Formula formula{Node::row({}), 1.0f};
  std::vector<std::vector<Item>> row_items;
  std::vector<Item> all;
  for (const std::vector<size_t>& row : rows) {
    row_items.push_back(make_items(page, row, alphabets));
    all.insert(all.end(), row_items.back().begin(), row_items.back().end());
  }
  if (all.empty()) return formula;
  std::vector<Rect> rules = rules_near(page, all, bars);
  formula.node = layout_rows(std::move(row_items), rules, tags, formula.confidence);
  formula.confidence *= balance_factor(render(formula.node));
  return formula;
}

namespace {

// A name of at most kMaxOperatorName bytes as one number: its bytes in order, its length in the
// top byte (so that a name and the same name with NUL bytes after it differ).
constexpr uint64_t packed_name(std::string_view name) {
  uint64_t packed = static_cast<uint64_t>(name.size()) << 56;
  for (size_t i = 0; i < name.size(); ++i)
    packed |= static_cast<uint64_t>(static_cast<uint8_t>(name[i])) << (8 * i);
  return packed;
}
static_assert(kMaxOperatorName < 8);

constexpr std::array<uint64_t, kOperatorNames.size()> kPackedOperatorNames = [] {
  std::array<uint64_t, kOperatorNames.size()> packed{};
  for (size_t i = 0; i < packed.size(); ++i) packed[i] = packed_name(kOperatorNames[i]);
  std::ranges::sort(packed);
  return packed;
}();

}  // namespace

bool is_operator_name(std::string_view name) {
  // Asked of every word of prose: most are told by their length alone, the rest by comparing
  // numbers rather than strings.
  if (name.size() < 2 || name.size() > kMaxOperatorName) return false;
  return std::ranges::binary_search(kPackedOperatorNames, packed_name(name));
}

Alphabet font_alphabet(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  auto has = [&](std::string_view fragment) { return upper.find(fragment) != std::string::npos; };
  if (has("CMEX") || has("EXTENSION") || has("TXEX") || has("PXEX") || has("ESINT"))
    return Alphabet::Extension;
  if (has("MSBM") || has("BBOLD") || has("DSROM")) return Alphabet::Blackboard;
  if (has("EUFM") || has("EUFB")) return Alphabet::Fraktur;
  if (has("RSFS") || has("EUSM") || has("EUSB")) return Alphabet::Script;
  if (has("CMMI") || has("TXMI") || has("PXMI") || has("MATHITALIC") || has("ITALIC") ||
      has("OBLIQUE") || has("CMTI") || has("LMMI"))
    return Alphabet::Italic;
  return Alphabet::Plain;
}

Node region(std::span<const Item> items, std::span<const Rect> rules, float& confidence,
            float base) {
  return region_at(items, rules, confidence, 0, base);
}

Node horizontal(std::span<const Item> items, std::span<const Rect> rules, float& confidence) {
  return horizontal_at(items, rules, confidence, 0);
}

float dominant_size(std::span<const Item> items) {
  struct Bucket {
    float size;
    float weight;
  };
  std::vector<Bucket> buckets;
  for (const Item& item : items) {
    float weight = std::fmax(item.box.height(), 0.1f);
    auto it = std::find_if(buckets.begin(), buckets.end(), [&](const Bucket& b) {
      return std::fabs(b.size - item.size) <= kSizeTolerance;
    });
    if (it != buckets.end()) {
      it->weight += weight;
    } else if (buckets.size() < kMaxSizeBuckets) {
      buckets.push_back({item.size, weight});
    }
  }
  if (buckets.empty()) return 10.0f;
  const Bucket* heaviest = &buckets.front();
  for (const Bucket& b : buckets) {
    if (b.weight >= heaviest->weight) heaviest = &b;
  }
  // Scripts can outweigh their bases (h_{n+1} has three script glyphs to one base): a larger
  // size that still carries a good share of the weight is the base size.
  const Bucket* best = heaviest;
  for (const Bucket& b : buckets) {
    if (b.size > best->size && b.weight >= kBaseShare * heaviest->weight) best = &b;
  }
  return best->size;
}

std::string symbol_text(char32_t ch) {
  if (std::optional<std::string_view> s = latex(ch)) {
    if (s->empty()) return {};
    if (s->front() == '\\') return std::string(*s) + ' ';
    return std::string(*s);
  }
  // Characters the table leaves alone but LaTeX would read as syntax, and characters that
  // have no business in a LaTeX source (controls, private use, non-characters).
  if (ch == U'\\') return "\\backslash ";
  if (ch == U'^') return "\\hat{}";
  // Combining marks cannot follow a command, a brace or a blank; the common ones become their
  // LaTeX accents (over nothing), the slash overlay a negation of what follows it.
  if (ch >= 0x0300 && ch <= 0x036F) {
    switch (ch) {
      case U'\u0300':
        return "\\grave{}";
      case U'\u0301':
        return "\\acute{}";
      case U'\u0302':
        return "\\hat{}";
      case U'\u0303':
        return "\\tilde{}";
      case U'\u0304':
        return "\\bar{}";
      case U'\u0306':
        return "\\breve{}";
      case U'\u0307':
        return "\\dot{}";
      case U'\u0308':
        return "\\ddot{}";
      case U'\u030C':
        return "\\check{}";
      case U'\u0338':
        return "\\not ";
      default:
        return {};
    }
  }
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || (ch >= 0xD800 && ch <= 0xDFFF) ||
      (ch >= 0xE000 && ch <= 0xF8FF) || ch >= 0xF0000)
    return {};
  std::string out;
  append_utf8(out, ch);
  return out;
}

}  // namespace scrivane::math
