#include "scrivane/math/detect.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "scrivane/math/symbols.h"
#include "scrivane/text/unicode.h"

namespace scrivane::math {

namespace {

// Name fragments of the TeX and OpenType maths fonts.
constexpr std::array<std::string_view, 20> kMathFontNames = {
    "CMMI", "CMSY", "CMEX",     "CMBSY",    "MSAM",   "MSBM",    "EUFM",
    "EUSM", "RSFS", "STIXMATH", "XITSMATH", "LMMATH", "MATHJAX", "MATHITALIC",
    "TXMI", "TXSY", "TXEX",     "PXMI",     "PXSY",   "PXEX"};

// A seed is rejected when fewer than this many glyphs, or this share, are mathematical, or
// when more than one word in this many is prose.
constexpr size_t kMinMathGlyphs = 2;
constexpr float kMinMathRatio = 0.1f;
constexpr size_t kWordsPerTextWord = 4;
// Centred: both margins within this many font sizes of each other, and the left one wider.
constexpr float kCentreTolerance = 2.0f;
// Equation numbers: at most this many characters between the parentheses; the gap before the
// "(" wider than kWideGap sizes, or than kNarrowGap sizes when the line ends within
// kNearRight sizes of the column's right edge.
constexpr size_t kMaxNumberLength = 5;
constexpr float kWideGap = 2.0f;
constexpr float kNarrowGap = 0.6f;
constexpr float kNearRight = 1.5f;
// Growing a display: a joining line has at most this many operand words, lies within kGrowGap sizes
// of the equation vertically and within one size of it horizontally.
constexpr size_t kMaxGrowWords = 6;
constexpr float kGrowGap = 0.6f;
// Lines smaller than this (in seed sizes) are limits, scripts or small print.
constexpr float kSmallLine = 0.92f;
// A tall symbol whose box is taller than this many of its font sizes spans several lines.
constexpr float kTallGlyph = 1.1f;
// A blank stretch of a seed line this many sizes wide can hold stacked material.
constexpr float kOpening = 2.0f;
// A bar the page does not draw sits this many sizes above the baseline (the maths axis),
// inset this many sizes from the glyphs beside it, and is drawn this thick (points) each way.
constexpr float kAxisHeight = 0.25f;
constexpr float kBarInset = 0.1f;
constexpr float kBarHalf = 0.2f;
// A lone italic letter is judged by this many words on either side of it.
constexpr std::ptrdiff_t kProseNeighbours = 4;
// A word with this many letters in a row is prose.
constexpr size_t kProseRun = 3;
// A script stands this many sizes off the baseline of the glyph it follows.
constexpr float kScriptShift = 0.12f;
// A tall delimiter split off into a line of its own reaches this many seed sizes into the
// equation's box.
constexpr float kDelimiterReach = 0.5f;
// A number split off its equation stands on the seed's baseline, within this many sizes.
constexpr float kSameBaseline = 0.3f;

// A spacing accent, set over a symbol (a hat, a dot, a bar, a tilde).
bool is_accent(char32_t c) {
  return c == U'\u00A8' || c == U'\u00AF' || c == U'\u00B4' || (c >= 0x02C6 && c <= 0x02DD) ||
         c == U'~' || c == U'`' || c == U'^';
}

bool is_neutral_char(char32_t c) {
  if (c >= U'0' && c <= U'9') return true;
  // Spacing accents over a symbol of the formula (a hat or a dot set on a line of its own).
  if (is_accent(c)) return true;
  return c < 0x80 && std::string_view("!'()*+,-./:;<=>[]^_|").find(static_cast<char>(c)) !=
                         std::string_view::npos;
}

bool is_tall_symbol(char32_t c) {
  switch (c) {
    case U'\u220F':
    case U'\u2210':
    case U'\u2211':
    case U'\u221A':
    case U'\u222B':
    case U'\u222C':
    case U'\u222E':
    case U'\u22C2':
    case U'\u22C3':
    case U'\u2308':
    case U'\u2309':
    case U'\u230A':
    case U'\u230B':
    case U'\u27E8':
    case U'\u27E9':
    case U'(':
    case U')':
    case U'[':
    case U']':
    case U'{':
    case U'|':
    case U'}':
      return true;
    default:
      return false;
  }
}

// The character a glyph stands for in a formula: its Char, or the first character of its
// expansion; nothing for an empty or unknown expansion.
std::optional<char32_t> glyph_char(const PageRaw& page, const Glyph& glyph) {
  if (glyph.text.kind == GlyphTextKind::Char) return glyph.text.value;
  if (glyph.text.value >= page.expansions.size()) return std::nullopt;
  return first_scalar(page.expansions[glyph.text.value]);
}

const Glyph* placed_glyph(const PageRaw& page, const Line& line, size_t k) {
  size_t index = line.placed[k].glyph;
  return index < page.glyphs.size() ? &page.glyphs[index] : nullptr;
}

std::vector<Rect> horizontal_rules(const PageRaw& page) {
  std::vector<Rect> rules;
  for (const PathItem& path : page.paths) {
    if (path.kind == PathKind::HorizontalRule) rules.push_back(path.bbox);
  }
  return rules;
}

bool has_text_word(const PageRaw& page, const MathFonts& fonts, const Line& line) {
  return std::any_of(line.words.begin(), line.words.end(), [&](const Word& word) {
    return classify(page, fonts, line, word) == WordClass::Text;
  });
}

// A word of prose: of class text, with kProseRun letters in a row.
bool has_prose_word(const PageRaw& page, const MathFonts& fonts, const Line& line) {
  return std::any_of(line.words.begin(), line.words.end(), [&](const Word& word) {
    size_t run = 0;
    for (size_t pos = 0; pos < word.text.size() && run < kProseRun;)
      run = is_alphabetic(next_scalar(word.text, pos)) ? run + 1 : 0;
    return run >= kProseRun && classify(page, fonts, line, word) == WordClass::Text;
  });
}

// Words with a letter or digit: a binary operator set apart by the spaces of a formula is no
// word of its length.
size_t operand_words(const Line& line) {
  return static_cast<size_t>(std::count_if(line.words.begin(), line.words.end(), [](const Word& w) {
    for (size_t pos = 0; pos < w.text.size();) {
      char32_t c = next_scalar(w.text, pos);
      if (is_alphabetic(c) || is_numeric(c)) return true;
    }
    return false;
  }));
}

// Operators that may be drawn large: sums, products, integrals and the big forms of the
// logical and set operators (some fonts map those to the small ones).
bool is_large_operator(char32_t c) {
  return c == U'\u2227' || c == U'\u2228' || c == U'\u2229' || c == U'\u222A' ||
         (c >= 0x22C0 && c <= 0x22C3) || (c >= 0x2A00 && c <= 0x2A06);
}

// Every glyph of the line is a spacing accent.
bool only_accents(const PageRaw& page, const Line& line) {
  bool any = false;
  for (const Placed& p : line.placed) {
    if (p.glyph >= page.glyphs.size()) continue;
    std::optional<char32_t> c = glyph_char(page, page.glyphs[p.glyph]);
    if (!c || is_white_space(*c)) continue;
    if (!is_accent(*c)) return false;
    any = true;
  }
  return any;
}

// Every glyph of the line is a tall symbol, or a script smaller than `small` beside one.
bool all_tall_symbols(const PageRaw& page, const Line& line, float small) {
  bool any = false;
  for (const Placed& p : line.placed) {
    if (p.glyph >= page.glyphs.size()) continue;
    const Glyph& glyph = page.glyphs[p.glyph];
    std::optional<char32_t> c = glyph_char(page, glyph);
    if (!c || is_white_space(*c)) continue;
    if (is_tall_symbol(*c) || is_large_operator(*c)) {
      any = true;
    } else if (!(glyph.size < small)) {
      return false;
    }
  }
  return any;
}

// The equation number alone on a line: "(", 1 to 5 letters, digits or dots, ")".
std::optional<std::string> lone_number(const PageRaw& page, const Line& line) {
  std::string number;
  size_t seen = 0;
  bool closed = false;
  for (const Placed& p : line.placed) {
    if (p.glyph >= page.glyphs.size()) continue;
    std::optional<char32_t> c = glyph_char(page, page.glyphs[p.glyph]);
    if (!c || is_white_space(*c)) continue;
    if (closed) return std::nullopt;
    char32_t ch = *c;
    if (seen++ == 0) {
      if (ch != U'(') return std::nullopt;
    } else if (ch == U')') {
      closed = true;
    } else if ((ch >= U'0' && ch <= U'9') || (ch >= U'a' && ch <= U'z') ||
               (ch >= U'A' && ch <= U'Z') || ch == U'.') {
      if (number.size() == kMaxNumberLength) return std::nullopt;
      number.push_back(static_cast<char>(ch));
    } else {
      return std::nullopt;
    }
  }
  if (!closed || number.empty()) return std::nullopt;
  return number;
}

// A word set in the text font's italic that reads as a formula: its letters at full size are
// italic, and it is one such letter or carries a script (a smaller glyph off the baseline),
// as in A_0 or D_eff. In a line set mostly in italic only words with scripts count: a lone
// letter there is as likely a word of italic prose.
bool italic_formula(const PageRaw& page, const Line& line, const Word& word) {
  size_t end = std::min<size_t>(word.end, line.placed.size());
  float big = 0;
  bool italic = false;
  for (size_t k = word.start; k < end; ++k) {
    if (const Glyph* g = placed_glyph(page, line, k)) {
      big = std::fmax(big, g->size);
      italic = italic || (g->flags & kFlagItalic);
    }
  }
  // One letter with a subscript right after it (n_{g,d}) is a formula in any style: fonts
  // that carry no style (bitmap fonts) set variables too. A raised mark may be a footnote's.
  if (end - word.start >= 2) {
    const Glyph* base = placed_glyph(page, line, word.start);
    const Glyph* sub = placed_glyph(page, line, word.start + 1);
    // Sizes first: most words have no script, and their characters need not be read.
    if (base && sub && base->size >= kSmallLine * big && sub->size < kSmallLine * big &&
        sub->origin.y - base->origin.y > kScriptShift * big) {
      std::optional<char32_t> c = glyph_char(page, *base);
      std::optional<char32_t> d = glyph_char(page, *sub);
      // The script a letter or digit: an accent set low (a composed letter) is none.
      if (c && d && is_alphabetic(*c) && (is_alphabetic(*d) || (*d >= U'0' && *d <= U'9')))
        return true;
    }
  }
  // Only italic letters count below: an upright word, most of prose, is no formula.
  if (!italic) return false;
  size_t letters = 0;
  bool script = false;
  const Glyph* last_full = nullptr;
  for (size_t k = word.start; k < end; ++k) {
    const Glyph* g = placed_glyph(page, line, k);
    if (!g) continue;
    std::optional<char32_t> c = glyph_char(page, *g);
    if (!c) return false;
    bool full = g->size >= kSmallLine * big;
    if (!full) {
      script = script ||
               (last_full && std::fabs(g->origin.y - last_full->origin.y) > kScriptShift * big);
      continue;
    }
    last_full = g;
    if (!is_alphabetic(*c)) continue;
    if (!(g->flags & kFlagItalic)) return false;
    ++letters;
  }
  if (letters == 0) return false;
  if (script || letters > 1) return script;
  // A lone italic letter: a variable unless the words around it are italic prose (an italic
  // title opening with "A", a theorem's text).
  auto first = line.words.begin(), last = line.words.end();
  if (&word >= line.words.data() && &word < line.words.data() + line.words.size()) {
    auto at = line.words.begin() + (&word - line.words.data());
    first = at - std::min<std::ptrdiff_t>(kProseNeighbours, at - line.words.begin());
    last = at + std::min<std::ptrdiff_t>(kProseNeighbours + 1, line.words.end() - at);
  }
  return std::none_of(first, last, [&](const Word& w) {
    size_t run = 0;
    for (size_t k = w.start; k < std::min<size_t>(w.end, line.placed.size()); ++k) {
      const Glyph* g = placed_glyph(page, line, k);
      std::optional<char32_t> c = g ? glyph_char(page, *g) : std::nullopt;
      run = c && is_alphabetic(*c) && (g->flags & kFlagItalic) ? run + 1 : 0;
      if (run >= kProseRun) return true;
    }
    return false;
  });
}

// A word whose letters spell an operator name set upright in formulas ("min", "log{").
bool operator_word(std::string_view text) {
  std::string letters;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = next_scalar(text, pos);
    if (!is_alphabetic(c)) continue;
    if (c >= 0x80 || letters.size() > 8) return false;
    letters.push_back(static_cast<char>(c));
  }
  return is_operator_name(letters);
}

// A numbered line that states a relation and holds no word of prose: an equation even in
// fonts that say nothing (bitmap fonts, a text font for the variables).
bool numbered_relation(const PageRaw& page, const Line& line, const Evidence& e) {
  if (!e.number) return false;
  bool relation = false;
  // The current run of letters, and whether it has a small letter.
  std::string letters;
  size_t run = 0;
  bool small = false;
  // A run of three letters or more is a word of prose, unless it is all capitals (HTURB, RMSE
  // name terms) or spells an operator name (min, log).
  auto prose = [&] { return run >= kProseRun && small && !is_operator_name(letters); };
  const size_t end = std::min(e.keep, line.placed.size());
  for (size_t k = e.skip; k < end; ++k) {
    const Glyph* glyph = placed_glyph(page, line, k);
    std::optional<char32_t> c = glyph ? glyph_char(page, *glyph) : std::nullopt;
    if (!c) continue;
    relation = relation || *c == U'=' || *c == U'<' || *c == U'>' ||
               (*c >= 0x2243 && *c <= 0x2265) || *c == U'\u2208';
    // Prose is written in Latin letters: a Greek letter beside others is a product of symbols.
    if (is_alphabetic(*c) && *c < 0x0250) {
      ++run;
      small = small || !is_uppercase(*c);
      if (*c < 0x80) letters.push_back(static_cast<char>(*c));
      continue;
    }
    if (prose()) return false;
    run = 0;
    small = false;
    letters.clear();
  }
  if (prose()) return false;
  return relation;
}

// An upright ASCII letter outside the maths fonts at full size on the line's baseline: a letter
// of prose.
bool prose_letter(const PageRaw& page, const MathFonts& fonts, const Line& line, size_t k) {
  size_t index = line.placed[k].glyph;
  if (index >= page.glyphs.size() || is_math_glyph(page, fonts, index)) return false;
  const Glyph& glyph = page.glyphs[index];
  std::optional<char32_t> c = glyph_char(page, glyph);
  // Italic is prose only in an italic line (a theorem's text); elsewhere it is a variable.
  bool upright = !(glyph.flags & kFlagItalic) && glyph.font < fonts.alphabets().size() &&
                 fonts.alphabets()[glyph.font] != Alphabet::Italic;
  // Latin letters, accented ones included (Latin-1 and Extended-A/B, without × and ÷).
  bool latin = c && (*c < 0x80 || (*c >= 0xC0 && *c <= 0x24F && *c != 0xD7 && *c != 0xF7));
  return latin && is_alphabetic(*c) && (upright || line.italic) &&
         glyph.size >= kSmallLine * line.size &&
         std::fabs(glyph.origin.y - line.baseline) <= kScriptShift * line.size;
}

// A glyph smaller than the line's text and off its baseline.
bool script_glyph(const PageRaw& page, const Line& line, size_t k) {
  size_t index = line.placed[k].glyph;
  if (index >= page.glyphs.size()) return false;
  const Glyph& glyph = page.glyphs[index];
  return glyph.size < kSmallLine * line.size &&
         std::fabs(glyph.origin.y - line.baseline) > kScriptShift * line.size;
}

// A mark that calls a footnote or an affiliation: a star, a dagger, a section sign, a digit.
bool footnote_mark(const PageRaw& page, const Line& line, size_t k) {
  size_t index = line.placed[k].glyph;
  if (index >= page.glyphs.size()) return false;
  std::optional<char32_t> c = glyph_char(page, page.glyphs[index]);
  if (!c) return false;
  return (*c >= U'0' && *c <= U'9') || *c == U'*' || *c == U'\u2217' || *c == U'\u2020' ||
         *c == U'\u2021' || *c == U'\u00A7' || *c == U'\u00B6' || *c == U'\u22C6';
}

// A word that is a bracketed group of numbers ("[3]", "[2, 5]", "[3–5]."), sentence punctuation
// after it aside: a citation, where the brackets of a formula hold letters or stand apart.
bool is_citation_group(std::string_view word) {
  while (!word.empty() && std::string_view(",.;:").contains(word.back())) word.remove_suffix(1);
  if (word.size() < 3 || word.front() != '[' || word.back() != ']') return false;
  std::string_view inner = word.substr(1, word.size() - 2);
  if (inner.front() < '0' || inner.front() > '9') return false;
  for (size_t pos = 0; pos < inner.size();) {
    char32_t c = next_scalar(inner, pos);
    if (!(c >= '0' && c <= '9') && c != ',' && c != '-' && c != 0x2013) return false;
  }
  return true;
}

// The inline formula over placed glyphs [from, to) of line `i`, without sentence punctuation at
// its end; nothing unless it holds a mathematical glyph or a formula word in the text italic,
// and two or more characters or one mathematical letter.
std::optional<Span> span_of(const PageRaw& page, const MathFonts& fonts, const Line& line, size_t i,
                            size_t from, size_t to, std::vector<size_t>& glyphs) {
  auto character = [&](size_t k) -> std::optional<char32_t> {
    size_t index = line.placed[k].glyph;
    if (index >= page.glyphs.size()) return std::nullopt;
    std::optional<char32_t> c = glyph_char(page, page.glyphs[index]);
    if (c && is_white_space(*c)) return std::nullopt;
    return c;
  };
  // Sentence punctuation after a formula, and brackets it does not open or close, stay prose.
  // depth: openings less closings over [from, to), kept up to date as the ends are trimmed.
  auto bracket = [](std::optional<char32_t> c) {
    return !c ? 0 : (*c == U'(' || *c == U'[') ? 1 : (*c == U')' || *c == U']') ? -1 : 0;
  };
  int depth = 0;
  for (size_t k = from; k < to; ++k) depth += bracket(character(k));
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    while (from < to && !character(from)) ++from;
    while (to > from && !character(to - 1)) --to;
    if (from == to) break;
    char32_t last = *character(to - 1), first = *character(from);
    // A hyphen that joins the formula to a word after it ("L_1-adaptive") belongs to the word.
    bool joining = (last == U'-' || last == U'\u2010') && to < line.placed.size() &&
                   character(to) && is_alphabetic(*character(to));
    // An opening bracket never ends a formula: it opens the prose after it ("x_i (or").
    if (joining || std::u32string_view(U",.;:([").find(last) != std::u32string_view::npos ||
        ((last == U')' || last == U']') && depth < 0)) {
      depth -= bracket(last);
      --to;
      trimmed = true;
    } else if ((first == U'(' || first == U'[') && depth > 0) {
      depth -= bracket(first);
      ++from;
      trimmed = true;
    }
  }
  size_t chars = 0;
  bool math = false, letter = false;
  for (size_t k = from; k < to; ++k) {
    std::optional<char32_t> c = character(k);
    if (!c) continue;
    ++chars;
    if (is_math_glyph(page, fonts, line.placed[k].glyph)) {
      math = true;
      // A letter written as itself (a Greek letter alone reads well as it is in prose).
      std::optional<std::string_view> latex_of = latex(*c);
      letter = letter || (*c < 0x80 && is_alphabetic(*c)) ||
               (latex_of && latex_of->size() == 1 && is_alphabetic(latex_of->front()));
    }
  }
  if (!math) {
    for (const Word& word : line.words) {
      if (word.start < to && from < word.end && italic_formula(page, line, word)) math = true;
    }
  }
  if (!math || chars == 0 || (chars == 1 && !letter)) return std::nullopt;
  glyphs.clear();
  for (size_t k = from; k < to; ++k) glyphs.push_back(line.placed[k].glyph);
  Formula formula = build(page, glyphs, fonts.alphabets(), line.size);
  Span span;
  span.node = std::move(formula.node);
  span.confidence = formula.confidence;
  span.line = i;
  span.start = from;
  span.end = to;
  return span;
}

}  // namespace

bool is_math_font(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (std::string_view fragment : kMathFontNames) {
    if (upper.find(fragment) != std::string::npos) return true;
  }
  return upper.find("MATH") != std::string::npos && upper.find("MATHEMATICA") == std::string::npos;
}

MathFonts::MathFonts(const FontTable& fonts) {
  flags_.reserve(fonts.names.size());
  alphabets_.reserve(fonts.names.size());
  for (const std::string& name : fonts.names) {
    flags_.push_back(is_math_font(name));
    alphabets_.push_back(font_alphabet(name));
  }
}

WordClass classify(const PageRaw& page, const MathFonts& fonts, const Line& line,
                   const Word& word) {
  size_t end = std::min<size_t>(word.end, line.placed.size());
  for (size_t k = word.start; k < end; ++k) {
    if (is_math_glyph(page, fonts, line.placed[k].glyph)) return WordClass::Math;
  }
  if (word.text.empty()) return WordClass::Text;
  bool neutral = true;
  for (size_t pos = 0; pos < word.text.size() && neutral;)
    neutral = is_neutral_char(next_scalar(word.text, pos));
  if (neutral) return WordClass::Neutral;
  return italic_formula(page, line, word) ? WordClass::Math : WordClass::Text;
}

std::vector<WordClass> classify_words(const PageRaw& page, const MathFonts& fonts,
                                      const Line& line) {
  std::vector<WordClass> classes;
  classes.reserve(line.words.size());
  for (const Word& word : line.words) classes.push_back(classify(page, fonts, line, word));
  return classes;
}

TrailingNumber trailing_number(const PageRaw& page, const Line& line, float right_edge) {
  TrailingNumber none{std::nullopt, line.placed.size()};
  // The last non-white glyphs, backwards: ")", the number, "(", and the glyph before it.
  struct Seen {
    char32_t ch;
    size_t position;
    Rect box;
  };
  std::array<Seen, kMaxNumberLength + 3> tail;
  size_t count = 0;
  for (size_t k = line.placed.size(); k-- > 0;) {
    const Glyph* glyph = placed_glyph(page, line, k);
    if (!glyph) continue;
    std::optional<char32_t> c = glyph_char(page, *glyph);
    if (!c || is_white_space(*c)) continue;
    tail[count++] = {*c, k, glyph->bbox};
    if (count == 1) {
      if (*c != U')') return none;
    } else if (tail[count - 2].ch == U'(') {
      break;  // the glyph before the "("
    } else if (*c == U'(') {
      if (count == 2) return none;  // nothing between the parentheses
    } else {
      bool allowed = (*c >= U'0' && *c <= U'9') || (*c >= U'a' && *c <= U'z') ||
                     (*c >= U'A' && *c <= U'Z') || *c == U'.';
      if (!allowed || count - 1 > kMaxNumberLength) return none;
    }
  }
  // A "(" that is the line's first character, or no "(" at all, is no number.
  if (count < 4 || tail[count - 2].ch != U'(') return none;
  const Seen& open = tail[count - 2];
  const Seen& before = tail[count - 1];
  float h = line.size;
  float gap = open.box.x0 - before.box.x1;
  bool accepted =
      gap > kWideGap * h || (gap > kNarrowGap * h && right_edge - line.bbox.x1 <= kNearRight * h);
  if (!accepted) return none;
  std::string number;
  for (size_t k = count - 2; k-- > 1;) append_utf8(number, tail[k].ch);
  return {std::move(number), open.position};
}

LeadingNumber leading_number(const PageRaw& page, const Line& line) {
  std::string number;
  std::optional<Rect> close;  // the ")" once seen
  size_t seen = 0;
  for (size_t k = 0; k < line.placed.size(); ++k) {
    const Glyph* glyph = placed_glyph(page, line, k);
    if (!glyph) continue;
    std::optional<char32_t> c = glyph_char(page, *glyph);
    if (!c || is_white_space(*c)) continue;
    if (close) {
      // The formula starts well clear of the number.
      if (!(glyph->bbox.x0 - close->x1 > kWideGap * line.size)) return {};
      return {std::move(number), k};
    }
    if (seen++ == 0) {
      if (*c != U'(') return {};
    } else if (*c == U')') {
      if (number.empty()) return {};
      close = glyph->bbox;
    } else if ((*c >= U'0' && *c <= U'9') || (*c >= U'a' && *c <= U'z') ||
               (*c >= U'A' && *c <= U'Z') || *c == U'.') {
      if (number.size() == kMaxNumberLength) return {};
      number.push_back(static_cast<char>(*c));
    } else {
      return {};
    }
  }
  return {};  // a number alone, or no number
}

Evidence evidence(const PageRaw& page, const MathFonts& fonts, const Line& line, const Rect& column,
                  std::span<const WordClass> classes) {
  Evidence e;
  e.glyphs = line.placed.size();
  for (const Placed& p : line.placed) e.math += is_math_glyph(page, fonts, p.glyph);
  e.words = line.words.size();
  const bool given = classes.size() == line.words.size();
  for (size_t w = 0; w < line.words.size(); ++w) {
    const Word& word = line.words[w];
    WordClass c = given ? classes[w] : classify(page, fonts, line, word);
    // An operator name (min, log) is set upright in formulas: no prose.
    e.text_words += c == WordClass::Text && !operator_word(word.text);
    // A formula in the text font's italic counts all its glyphs.
    if (c == WordClass::Math && italic_formula(page, line, word)) {
      size_t end = std::min<size_t>(word.end, line.placed.size());
      for (size_t k = word.start; k < end; ++k)
        e.math += !is_math_glyph(page, fonts, line.placed[k].glyph);
    }
  }
  e.ratio = e.glyphs ? static_cast<float>(e.math) / static_cast<float>(e.glyphs) : 0.0f;
  TrailingNumber number = trailing_number(page, line, column.x1);
  e.number = std::move(number.number);
  e.keep = number.keep;
  if (!e.number) {
    LeadingNumber leading = leading_number(page, line);
    e.number = std::move(leading.number);
    e.skip = leading.skip;
  }
  e.left = line.bbox.x0 - column.x0;
  e.right = column.x1 - line.bbox.x1;
  float s = line.size;
  e.centred = std::fabs(e.left - e.right) <= kCentreTolerance * s && kCentreTolerance * s < e.left;
  return e;
}

std::optional<Display> display(const PageRaw& page, const MathFonts& fonts,
                               std::span<const Line> lines, size_t n, const Rect& column,
                               const std::vector<bool>& taken,
                               std::span<const WordClass> seed_classes, bool beside) {
  if (n >= lines.size() || lines[n].placed.empty()) return std::nullopt;
  const Line& seed = lines[n];
  Evidence e = evidence(page, fonts, seed, column, seed_classes);
  if ((e.math < kMinMathGlyphs || e.ratio < kMinMathRatio ||
       e.words < kWordsPerTextWord * e.text_words) &&
      !numbered_relation(page, seed, e))
    return std::nullopt;
  // A number that line building or gutter splitting left as a line of its own, on the seed's
  // baseline to its right.
  std::optional<size_t> number_line;
  if (!e.number) {
    for (size_t m = 0; m < lines.size() && !number_line; ++m) {
      if (m == n || (m < taken.size() && taken[m])) continue;
      const Line& line = lines[m];
      if (!(std::fabs(line.baseline - seed.baseline) <= kSameBaseline * seed.size) ||
          !(line.bbox.x0 > seed.bbox.x1))
        continue;
      std::optional<std::string> number = lone_number(page, line);
      float gap = line.bbox.x0 - seed.bbox.x1;
      float h = seed.size;
      if (number && (gap > kWideGap * h ||
                     (gap > kNarrowGap * h && column.x1 - line.bbox.x1 <= kNearRight * h))) {
        e.number = std::move(number);
        number_line = m;
      }
    }
  }
  if (!e.centred && !e.number && !beside) return std::nullopt;

  std::optional<Rect> box;
  std::vector<size_t> chosen;  // glyph indices of the equation so far
  auto add_glyph = [&](size_t index) {
    if (index >= page.glyphs.size()) return;
    chosen.push_back(index);
    box = box ? unite(*box, page.glyphs[index].bbox) : page.glyphs[index].bbox;
  };
  size_t keep = std::min(e.keep, seed.placed.size());
  size_t skip = std::min(e.skip, keep);
  for (size_t k = skip; k < keep; ++k) add_glyph(seed.placed[k].glyph);
  if (!box) box = seed.bbox;
  const float s = seed.size;
  const std::vector<Rect> rules = horizontal_rules(page);
  // Blank stretches of the seed between its glyphs, wider than two sizes.
  std::vector<std::pair<float, float>> openings;
  {
    std::vector<Rect> boxes;
    for (size_t k = skip; k < keep; ++k) {
      const Glyph* glyph = placed_glyph(page, seed, k);
      std::optional<char32_t> c = glyph ? glyph_char(page, *glyph) : std::nullopt;
      if (c && !is_white_space(*c)) boxes.push_back(glyph->bbox);
    }
    std::sort(boxes.begin(), boxes.end(),
              [](const Rect& a, const Rect& b) { return total_less(a.x0, b.x0); });
    float reach = boxes.empty() ? 0 : boxes.front().x1;
    for (size_t k = 1; k < boxes.size(); ++k) {
      if (boxes[k].x0 - reach > kOpening * s) openings.emplace_back(reach, boxes[k].x0);
      reach = std::fmax(reach, boxes[k].x1);
    }
  }
  std::vector<bool> stacked(openings.size(), false);

  auto joins = [&](size_t m) {
    if (m < taken.size() && taken[m]) return false;
    const Line& line = lines[m];
    if (line.placed.empty()) return false;
    // Delimiters with their scripts can run to many words; other lines are short.
    const bool delimiters = all_tall_symbols(page, line, kSmallLine * std::fmax(s, line.size));
    // A line of numerators or denominators holds a few words for each bar right beside it.
    size_t bars_beside = 0;
    for (const Rect& rule : rules) {
      float off = std::fmin(std::fabs(rule.y0 - line.bbox.y1), std::fabs(line.bbox.y0 - rule.y1));
      if (off <= kGrowGap * s &&
          std::fmin(rule.x1, line.bbox.x1) - std::fmax(rule.x0, line.bbox.x0) > 0)
        ++bars_beside;
    }
    // Scripts and limits set apart as a line of their own hold as many words as the line below.
    const bool small = line.size < kSmallLine * s;
    if (operand_words(line) > kMaxGrowWords * std::max<size_t>(1, bars_beside) && !delimiters &&
        !small)
      return false;
    if (trailing_number(page, line, column.x1).number || leading_number(page, line).number)
      return false;
    float line_middle = (line.bbox.y0 + line.bbox.y1) / 2;
    float box_middle = (box->y0 + box->y1) / 2;
    float gap = line_middle < box_middle ? box->y0 - line.bbox.y1 : line.bbox.y0 - box->y1;
    if (!(gap <= kGrowGap * s)) return false;
    // Within the column and reaching the equation's box widened by s: a fraction that opens
    // the equation stands left of a seed that starts at its "=".
    if (!(line.bbox.x1 >= box->x0 - s && line.bbox.x0 <= box->x1 + s && line.bbox.x0 >= column.x0 &&
          line.bbox.x1 <= column.x1))
      return false;
    Rect both = unite(line.bbox, *box);
    // Words of prose; short upright words (the "d" of ds, dt) are no prose in a stacked part.
    const bool prose = has_prose_word(page, fonts, line);
    // A fraction bar between the line and the equation: one spanning the line, or one over
    // part of it (a numerator beside other stacked material) that leaves the line wholly on
    // its side.
    bool under_bar = std::any_of(rules.begin(), rules.end(), [&](const Rect& rule) {
      float middle = (rule.y0 + rule.y1) / 2;
      if (!(middle > both.y0 && middle < both.y1)) return false;
      if (rule.x0 <= line.bbox.x0 + s && rule.x1 >= line.bbox.x1 - s) return true;
      if (prose) return false;
      // The line sits right on the bar, on its side of it.
      float off = line_middle < box_middle ? rule.y0 - line.bbox.y1 : line.bbox.y0 - rule.y1;
      bool beside = (line_middle < box_middle ? middle >= line_middle : middle <= line_middle) &&
                    off <= kGrowGap * s;
      return beside && std::fmin(rule.x1, line.bbox.x1) - std::fmax(rule.x0, line.bbox.x0) > 0 &&
             rule.x0 >= column.x0 && rule.x1 <= column.x1;
    });
    // Stacked over a blank stretch of the seed: a numerator or denominator whose bar the page
    // does not draw as a rule.
    for (size_t o = 0; o < openings.size() && !prose && !under_bar; ++o) {
      if (line.bbox.x0 >= openings[o].first && line.bbox.x1 <= openings[o].second) {
        stacked[o] = true;
        return true;
      }
    }
    // Upright words (atol, \mathrm{eff}) are prose-like, but not between a fraction's bar and
    // the rest of the equation.
    if (!under_bar && has_text_word(page, fonts, line)) return false;
    if (under_bar || line.size < kSmallLine * s) return true;
    if (delimiters) return true;
    // Accents set on a line of their own over the equation's symbols.
    if (only_accents(page, line) && line.bbox.x0 >= box->x0 && line.bbox.x1 <= box->x1) return true;
    // Big delimiters that line building set apart from the formula they enclose.
    for (const Placed& p : line.placed) {
      if (p.glyph >= page.glyphs.size()) continue;
      const Glyph& glyph = page.glyphs[p.glyph];
      std::optional<char32_t> c = glyph_char(page, glyph);
      if (c && is_tall_symbol(*c) && glyph.bbox.height() > kTallGlyph * glyph.size &&
          std::fmin(glyph.bbox.y1, box->y1) - std::fmax(glyph.bbox.y0, box->y0) >
              kDelimiterReach * s)
        return true;
    }
    for (size_t index : chosen) {
      const Glyph& glyph = page.glyphs[index];
      std::optional<char32_t> c = glyph_char(page, glyph);
      if (c && is_tall_symbol(*c) && glyph.bbox.height() > kTallGlyph * glyph.size &&
          glyph.bbox.x0 <= line.bbox.x0 + s && glyph.bbox.x1 >= line.bbox.x1 - s)
        return true;
    }
    return false;
  };
  std::vector<size_t> members{n};
  std::vector<LeadingProse> leading;
  auto join = [&](size_t m) {
    const Line& line = lines[m];
    // Prose letters that open the line, set apart from the rest by a blank stretch: the end of
    // the sentence that introduces the display ("is"), which line building put on the line of
    // a numerator or of a delimiter's top.
    size_t from = 0;
    const Glyph* last_letter = nullptr;
    size_t k = 0;
    for (; k < line.placed.size(); ++k) {
      const Glyph* glyph = placed_glyph(page, line, k);
      std::optional<char32_t> c = glyph ? glyph_char(page, *glyph) : std::nullopt;
      if (c && is_white_space(*c)) continue;
      // Upright letters of a text font at full size; off the line's baseline, which a tall
      // delimiter may set.
      bool upright = glyph && !(glyph->flags & kFlagItalic) &&
                     glyph->font < fonts.alphabets().size() &&
                     fonts.alphabets()[glyph->font] != Alphabet::Italic;
      if (!upright || !c || *c >= 0x80 || !is_alphabetic(*c) ||
          is_math_glyph(page, fonts, line.placed[k].glyph) || glyph->size < kSmallLine * line.size)
        break;
      last_letter = glyph;
    }
    const Glyph* next = k < line.placed.size() ? placed_glyph(page, line, k) : nullptr;
    if (last_letter && next && next->bbox.x0 - last_letter->bbox.x1 > kOpening * s) {
      from = k;
      leading.push_back({m, k});
    }
    for (size_t g = from; g < line.placed.size(); ++g) add_glyph(line.placed[g].glyph);
    if (from == 0) box = unite(*box, line.bbox);
    members.push_back(m);
  };
  auto first_kept = [&](size_t m) {
    for (const LeadingProse& l : leading) {
      if (l.line == m) return l.glyphs;
    }
    return size_t{0};
  };
  for (size_t m = n; m-- > 0 && joins(m);) join(m);
  for (size_t m = n + 1; m < lines.size() && joins(m); ++m) join(m);
  std::sort(members.begin(), members.end());
  std::vector<size_t> covered = members;
  if (number_line) {
    covered.insert(std::upper_bound(covered.begin(), covered.end(), *number_line), *number_line);
  }

  std::vector<size_t> glyphs;
  glyphs.reserve(chosen.size());
  for (size_t m : members) {
    size_t from = m == n ? skip : first_kept(m);
    size_t count = m == n ? keep : lines[m].placed.size();
    for (size_t k = from; k < count; ++k) glyphs.push_back(lines[m].placed[k].glyph);
  }
  // The bar of each blank stretch that took stacked lines, on the seed's maths axis.
  std::vector<Rect> bars;
  for (size_t o = 0; o < openings.size(); ++o) {
    // A stretch that holds a drawn rule has its bars already.
    bool drawn = std::any_of(rules.begin(), rules.end(), [&](const Rect& rule) {
      return rule.x0 < openings[o].second && rule.x1 > openings[o].first && rule.y0 <= box->y1 &&
             rule.y1 >= box->y0;
    });
    if (!stacked[o] || drawn) continue;
    float axis = seed.baseline - kAxisHeight * s;
    bars.push_back({openings[o].first + kBarInset * s, axis - kBarHalf,
                    openings[o].second - kBarInset * s, axis + kBarHalf});
  }
  std::vector<Tag> tags;
  if (e.number) tags.push_back({seed.baseline, *e.number});
  Formula formula = build(page, glyphs, fonts.alphabets(), 0, bars, tags);
  Display result;
  result.lines = std::move(covered);
  result.leading_prose = std::move(leading);
  result.evidence = std::move(e);
  result.node = std::move(formula.node);
  result.confidence = formula.confidence;
  result.seed = n;
  result.box = *box;
  result.glyphs = std::move(glyphs);
  result.bars = std::move(bars);
  return result;
}

std::vector<Span> spans(const PageRaw& page, const MathFonts& fonts, std::span<const Line> lines,
                        size_t i, std::span<const WordClass> given) {
  std::vector<Span> out;
  if (i >= lines.size() || lines[i].words.empty()) return out;
  const Line& line = lines[i];
  std::vector<WordClass> classes;
  if (given.size() == line.words.size()) {
    classes.assign(given.begin(), given.end());
  } else {
    classes = classify_words(page, fonts, line);
  }
  for (size_t w = 0; w < line.words.size(); ++w) {
    const Word& word = line.words[w];
    // An operator name ("log", "max") between formula words belongs to the formula.
    if (classes[w] == WordClass::Text && is_operator_name(word.text) && word.start < word.end &&
        prose_letter(page, fonts, line, word.start))
      classes[w] = WordClass::Neutral;
  }

  std::vector<size_t> glyphs;
  size_t w = 0;
  while (w < line.words.size()) {
    if (classes[w] == WordClass::Text) {
      ++w;
      continue;
    }
    size_t first = w;
    bool any_math = false;
    for (; w < line.words.size() && classes[w] != WordClass::Text; ++w)
      any_math = any_math || classes[w] == WordClass::Math;
    if (!any_math) continue;
    size_t run_start = line.words[first].start;
    // A citation set apart after a formula ("at t = 0 [3].") ends it.
    size_t last = w;
    if (last - first >= 2 && is_citation_group(line.words[last - 1].text)) --last;
    size_t run_end = std::min<size_t>(line.words[last - 1].end, line.placed.size());
    // Line building may leave no gap between a formula and a prose word next to it ("t_ais",
    // "andk_P"): two or more upright letters outside the maths fonts, at full size on the
    // baseline and spelling no operator name, are prose, and the run is cut around them.
    size_t from = run_start, k = run_start;
    std::string letters;
    while (k < run_end) {
      if (!prose_letter(page, fonts, line, k)) {
        ++k;
        continue;
      }
      size_t past = k;
      letters.clear();
      for (; past < run_end && prose_letter(page, fonts, line, past); ++past) {
        if (std::optional<char32_t> c = glyph_char(page, page.glyphs[line.placed[past].glyph]))
          append_utf8(letters, *c);
      }
      // Letters carrying a script are a unit of the formula (yr^{-1}); a footnote mark after a
      // word (Name*, Name^1) is no such script.
      bool scripted =
          past < run_end && script_glyph(page, line, past) && !footnote_mark(page, line, past);
      if (past - k >= 2 && !is_operator_name(letters) && !scripted) {
        if (std::optional<Span> span = span_of(page, fonts, line, i, from, k, glyphs))
          out.push_back(std::move(*span));
        from = past;
      }
      k = past;
    }
    if (std::optional<Span> span = span_of(page, fonts, line, i, from, run_end, glyphs))
      out.push_back(std::move(*span));
  }
  return out;
}

}  // namespace scrivane::math
