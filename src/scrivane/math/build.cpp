#include "scrivane/math/build.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "scrivane/math/latex.h"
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
// A fraction bar is at least this wide (in dominant sizes) and has material within this many
// points above and below it.
constexpr float kBarWidth = 0.9f;
constexpr float kBarReach = 1.0f;
// A radical's vinculum starts and sits within this many dominant sizes of the sign's top right.
constexpr float kVinculumReach = 0.3f;

bool is_big_operator(char32_t ch) {
  switch (ch) {
    case U'\u220F':
    case U'\u2210':
    case U'\u2211':
    case U'\u222B':
    case U'\u222C':
    case U'\u222E':
    case U'\u22C2':
    case U'\u22C3':
      return true;
    default:
      return false;
  }
}

constexpr char32_t kRadical = U'\u221A';

float overlap_x(const Rect& a, const Rect& b) {
  return std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
}

// The rule that starts at the top right of a radical sign: its vinculum.
const Rect* vinculum(const Item& sign, std::span<const Rect> rules, float c) {
  for (const Rect& rule : rules) {
    if (rule.x0 >= sign.box.x0 && rule.x0 <= sign.box.x1 + kVinculumReach * c &&
        std::fabs(rule.y0 - sign.box.y0) <= kVinculumReach * c && rule.x1 > sign.box.x1)
      return &rule;
  }
  return nullptr;
}

std::optional<Node> optional_region(const std::vector<Item>& items, std::span<const Rect> rules,
                                    float& confidence, unsigned depth);
Node region_at(std::span<const Item> items, std::span<const Rect> rules, float& confidence,
               unsigned depth);

// Appends one symbol's LaTeX to a text run. A prime or superscript after a symbol that
// already carries one would be a double superscript: it starts from an empty base instead
// (two primes in a row combine as they are).
void append_symbol(std::string& run, std::string_view symbol) {
  if (starts_raised(symbol) && ends_raised(run) &&
      !(symbol.front() == '\'' && !run.empty() && run.back() == '\''))
    run += "{}";
  run += symbol;
}

// Everything flat, as ordinary symbols: the reading past the nesting bound.
Node flat(std::span<const Item> items, float& confidence) {
  std::string run;
  for (const Item& item : items) {
    if (item.ch > 0x7F && !latex(item.ch)) confidence *= kPenalty;
    append_symbol(run, symbol_text(item.ch));
  }
  confidence *= kPenalty;
  return Node::text_node(std::move(run));
}

Node horizontal_at(std::span<const Item> items, std::span<const Rect> rules, float& confidence,
                   unsigned depth) {
  if (items.empty()) return Node::row({});
  if (depth > kMaxDepth) return flat(items, confidence);
  const float c = dominant_size(items);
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

  std::vector<Node> out;
  std::string run;
  auto flush = [&] {
    if (run.empty()) return;
    out.push_back(Node::text_node(std::move(run)));
    run.clear();
  };
  std::vector<Item> lower, upper;
  size_t j = 0;
  while (j < items.size()) {
    const Item& v = items[j];
    if (is_big_operator(v.ch) && v.box.height() > kTall * c) {
      flush();
      lower.clear();
      upper.clear();
      size_t k = j + 1;
      for (; k < items.size() && items[k].box.x0 <= v.box.x1; ++k) {
        float middle = (items[k].box.y0 + items[k].box.y1) / 2;
        if (middle < v.box.y0) {
          upper.push_back(items[k]);
        } else if (middle > v.box.y1) {
          lower.push_back(items[k]);
        } else {
          break;
        }
      }
      out.push_back(Node::op(symbol_text(v.ch), optional_region(lower, rules, confidence, depth),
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
          if (j > 0 && v.box.x0 - items[j - 1].box.x1 > kWordGap * c) run.push_back(' ');
          append_symbol(run, "\\sqrt{}");
          ++j;
          continue;
        }
        k = j + 2;
      }
      out.push_back(
          Node::radical(region_at(items.subspan(j + 1, k - j - 1), rules, confidence, depth + 1)));
      j = k;
      continue;
    }
    lower.clear();
    upper.clear();
    size_t k = j + 1;
    for (; k < items.size() && items[k].size <= kScriptSize * c; ++k) {
      if (base - items[k].baseline > kShift * c) {
        upper.push_back(items[k]);
      } else if (items[k].baseline - base > kShift * c) {
        lower.push_back(items[k]);
      } else {
        break;
      }
    }
    if (k > j + 1) {
      flush();
      out.push_back(Node::script(Node::text_node(symbol_text(v.ch)),
                                 optional_region(lower, rules, confidence, depth),
                                 optional_region(upper, rules, confidence, depth)));
      j = k;
      continue;
    }
    if (v.ch > 0x7F && !latex(v.ch)) confidence *= kPenalty;
    // An operator is written with a space after it already.
    bool spaced = run.empty() && !out.empty() && out.back().kind == NodeKind::Operator;
    if (j > 0 && !spaced && v.box.x0 - items[j - 1].box.x1 > kWordGap * c) run.push_back(' ');
    append_symbol(run, symbol_text(v.ch));
    ++j;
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
               unsigned depth) {
  if (items.empty()) return Node::row({});
  if (depth > kMaxDepth) return flat(items, confidence);
  const float z = dominant_size(items);
  const Rect* bar = nullptr;
  for (const Rect& rule : rules) {
    if (!(rule.width() >= kBarWidth * z)) continue;
    bool above = false, below = false;
    for (const Item& item : items) {
      above = above || item.baseline <= rule.y0 + kBarReach;
      below = below || item.baseline >= rule.y1 - kBarReach;
    }
    if (above && below && (!bar || rule.width() >= bar->width())) bar = &rule;
  }
  if (!bar) return horizontal_at(items, rules, confidence, depth);

  const float middle = (bar->y0 + bar->y1) / 2;
  std::vector<Item> numerator, denominator, left, right;
  for (const Item& item : items) {
    if (overlap_x(item.box, *bar) > 0) {
      (item.baseline < middle ? numerator : denominator).push_back(item);
    } else {
      (item.box.x1 <= bar->x0 ? left : right).push_back(item);
    }
  }
  if (numerator.empty() || denominator.empty())
    return horizontal_at(items, rules, confidence, depth);

  std::vector<Rect> remaining;
  for (const Rect& rule : rules) {
    if ((rule.y0 + rule.y1) / 2 != middle) remaining.push_back(rule);
  }
  Node fraction = Node::fraction(region_at(numerator, remaining, confidence, depth + 1),
                                 region_at(denominator, remaining, confidence, depth + 1));
  if (left.empty() && right.empty()) return fraction;
  std::vector<Node> row;
  if (!left.empty()) row.push_back(horizontal_at(left, remaining, confidence, depth + 1));
  row.push_back(std::move(fraction));
  if (!right.empty()) row.push_back(horizontal_at(right, remaining, confidence, depth + 1));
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

Formula build(const PageRaw& page, std::span<const size_t> glyphs) {
  std::vector<Item> items;
  items.reserve(glyphs.size());
  for (size_t index : glyphs) {
    if (index >= page.glyphs.size()) continue;
    const Glyph& glyph = page.glyphs[index];
    char32_t ch = glyph.text.value;
    if (glyph.text.kind == GlyphTextKind::Expanded) {
      if (glyph.text.value >= page.expansions.size()) continue;
      std::optional<char32_t> first = first_scalar(page.expansions[glyph.text.value]);
      if (!first) continue;
      ch = *first;
    }
    if (is_white_space(ch)) continue;
    items.push_back({ch, glyph.bbox, glyph.origin.y, glyph.size});
  }
  Formula formula{Node::row({}), 1.0f};
  if (items.empty()) return formula;
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return total_less(a.box.x0, b.box.x0); });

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
  formula.node = region(items, rules, formula.confidence);
  return formula;
}

Node region(std::span<const Item> items, std::span<const Rect> rules, float& confidence) {
  return region_at(items, rules, confidence, 0);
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
