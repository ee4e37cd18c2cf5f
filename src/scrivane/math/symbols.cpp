/*
 * Maps single Unicode characters to the LaTeX that writes them. latex() looks a character up first
 * in a sorted table of escapes, operators, arrows, Greek letters and blackboard letters, then
 * falls back to unstyled_latex(). That function uses unstyle() to strip the style from a styled
 * letter or digit and answers with the plain character, or with the table's entry for a plain
 * Greek letter. Every answer is a view into static storage, so callers may keep it after the call.
 */
#include "scrivane/math/symbols.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace scrivane::math {

namespace {

struct Entry {
  char32_t ch;
  std::string_view latex;
};

// Sorted by character for binary search.
constexpr Entry kTable[] = {
    {U'#', "\\#"},
    {U'$', "\\$"},
    {U'%', "\\%"},
    {U'&', "\\&"},
    {U'_', "\\_"},
    {U'{', "\\{"},
    {U'}', "\\}"},
    {U'\u00AC', "\\neg"},
    {U'\u00B0', "^\\circ"},
    {U'\u00B1', "\\pm"},
    {U'\u00B5', "\\mu"},
    {U'\u00B7', "\\cdot"},
    {U'\u00D7', "\\times"},
    {U'\u00F7', "\\div"},
    {U'\u0391', "A"},
    {U'\u0392', "B"},
    {U'\u0393', "\\Gamma"},
    {U'\u0394', "\\Delta"},
    {U'\u0395', "E"},
    {U'\u0396', "Z"},
    {U'\u0397', "H"},
    {U'\u0398', "\\Theta"},
    {U'\u0399', "I"},
    {U'\u039A', "K"},
    {U'\u039B', "\\Lambda"},
    {U'\u039C', "M"},
    {U'\u039D', "N"},
    {U'\u039E', "\\Xi"},
    {U'\u039F', "O"},
    {U'\u03A0', "\\Pi"},
    {U'\u03A1', "P"},
    {U'\u03A3', "\\Sigma"},
    {U'\u03A4', "T"},
    {U'\u03A5', "\\Upsilon"},
    {U'\u03A6', "\\Phi"},
    {U'\u03A7', "X"},
    {U'\u03A8', "\\Psi"},
    {U'\u03A9', "\\Omega"},
    {U'\u03B1', "\\alpha"},
    {U'\u03B2', "\\beta"},
    {U'\u03B3', "\\gamma"},
    {U'\u03B4', "\\delta"},
    {U'\u03B5', "\\varepsilon"},
    {U'\u03B6', "\\zeta"},
    {U'\u03B7', "\\eta"},
    {U'\u03B8', "\\theta"},
    {U'\u03B9', "\\iota"},
    {U'\u03BA', "\\kappa"},
    {U'\u03BB', "\\lambda"},
    {U'\u03BC', "\\mu"},
    {U'\u03BD', "\\nu"},
    {U'\u03BE', "\\xi"},
    {U'\u03BF', "o"},
    {U'\u03C0', "\\pi"},
    {U'\u03C1', "\\rho"},
    {U'\u03C2', "\\varsigma"},
    {U'\u03C3', "\\sigma"},
    {U'\u03C4', "\\tau"},
    {U'\u03C5', "\\upsilon"},
    {U'\u03C6', "\\varphi"},
    {U'\u03C7', "\\chi"},
    {U'\u03C8', "\\psi"},
    {U'\u03C9', "\\omega"},
    {U'\u03D1', "\\vartheta"},
    {U'\u03D5', "\\phi"},
    {U'\u03D6', "\\varpi"},
    {U'\u03F0', "\\varkappa"},
    {U'\u03F1', "\\varrho"},
    {U'\u03F4', "\\Theta"},
    {U'\u03F5', "\\epsilon"},
    {U'\u2013', "-"},
    {U'\u2016', "\\|"},
    {U'\u2020', "\\dagger"},
    {U'\u2021', "\\ddagger"},
    {U'\u2026', "\\dots"},
    {U'\u2032', "'"},
    {U'\u2033', "''"},
    {U'\u2102', "\\mathbb{C}"},
    {U'\u210E', "h"},
    {U'\u210F', "\\hbar"},
    {U'\u2111', "\\Im"},
    {U'\u2113', "\\ell"},
    {U'\u2115', "\\mathbb{N}"},
    {U'\u2119', "\\mathbb{P}"},
    {U'\u211A', "\\mathbb{Q}"},
    {U'\u211C', "\\Re"},
    {U'\u211D', "\\mathbb{R}"},
    {U'\u2124', "\\mathbb{Z}"},
    {U'\u2126', "\\Omega"},
    {U'\u2135', "\\aleph"},
    {U'\u2190', "\\leftarrow"},
    {U'\u2191', "\\uparrow"},
    {U'\u2192', "\\to"},
    {U'\u2193', "\\downarrow"},
    {U'\u2194', "\\leftrightarrow"},
    {U'\u21A6', "\\mapsto"},
    {U'\u21D0', "\\Leftarrow"},
    {U'\u21D1', "\\Uparrow"},
    {U'\u21D2', "\\Rightarrow"},
    {U'\u21D3', "\\Downarrow"},
    {U'\u21D4', "\\Leftrightarrow"},
    {U'\u2200', "\\forall"},
    {U'\u2201', "\\complement"},
    {U'\u2202', "\\partial"},
    {U'\u2203', "\\exists"},
    {U'\u2204', "\\nexists"},
    {U'\u2205', "\\emptyset"},
    {U'\u2206', "\\Delta"},
    {U'\u2207', "\\nabla"},
    {U'\u2208', "\\in"},
    {U'\u2209', "\\notin"},
    {U'\u220A', "\\in"},
    {U'\u220B', "\\ni"},
    {U'\u220F', "\\prod"},
    {U'\u2210', "\\coprod"},
    {U'\u2211', "\\sum"},
    {U'\u2212', "-"},
    {U'\u2213', "\\mp"},
    {U'\u2215', "/"},
    {U'\u2216', "\\setminus"},
    {U'\u2217', "\\ast"},
    {U'\u2218', "\\circ"},
    {U'\u221A', "\\sqrt"},
    {U'\u221D', "\\propto"},
    {U'\u221E', "\\infty"},
    {U'\u2220', "\\angle"},
    {U'\u2223', "\\mid"},
    {U'\u2224', "\\nmid"},
    {U'\u2225', "\\parallel"},
    {U'\u2226', "\\nparallel"},
    {U'\u2227', "\\wedge"},
    {U'\u2228', "\\vee"},
    {U'\u2229', "\\cap"},
    {U'\u222A', "\\cup"},
    {U'\u222B', "\\int"},
    {U'\u222C', "\\iint"},
    {U'\u222D', "\\iiint"},
    {U'\u222E', "\\oint"},
    {U'\u2234', "\\therefore"},
    {U'\u2235', "\\because"},
    {U'\u2236', ":"},
    {U'\u223C', "\\sim"},
    {U'\u223D', "\\sim"},
    {U'\u2243', "\\simeq"},
    {U'\u2245', "\\cong"},
    {U'\u2248', "\\approx"},
    {U'\u224D', "\\asymp"},
    {U'\u2250', "\\doteq"},
    {U'\u225C', "\\triangleq"},
    {U'\u2260', "\\neq"},
    {U'\u2261', "\\equiv"},
    {U'\u2264', "\\leq"},
    {U'\u2265', "\\geq"},
    {U'\u2266', "\\leqq"},
    {U'\u2267', "\\geqq"},
    {U'\u226A', "\\ll"},
    {U'\u226B', "\\gg"},
    {U'\u2270', "\\nleq"},
    {U'\u2271', "\\ngeq"},
    {U'\u227A', "\\prec"},
    {U'\u227B', "\\succ"},
    {U'\u227C', "\\preccurlyeq"},
    {U'\u227D', "\\succcurlyeq"},
    {U'\u2282', "\\subset"},
    {U'\u2283', "\\supset"},
    {U'\u2286', "\\subseteq"},
    {U'\u2287', "\\supseteq"},
    {U'\u2288', "\\nsubseteq"},
    {U'\u228A', "\\subsetneq"},
    {U'\u2293', "\\sqcap"},
    {U'\u2294', "\\sqcup"},
    {U'\u2295', "\\oplus"},
    {U'\u2296', "\\ominus"},
    {U'\u2297', "\\otimes"},
    {U'\u2299', "\\odot"},
    {U'\u22A2', "\\vdash"},
    {U'\u22A4', "\\top"},
    {U'\u22A5', "\\perp"},
    {U'\u22A8', "\\models"},
    {U'\u22C0', "\\bigwedge"},
    {U'\u22C1', "\\bigvee"},
    {U'\u22C2', "\\bigcap"},
    {U'\u22C3', "\\bigcup"},
    {U'\u22C4', "\\diamond"},
    {U'\u22C5', "\\cdot"},
    {U'\u22C6', "\\star"},
    {U'\u22EE', "\\vdots"},
    {U'\u22EF', "\\cdots"},
    {U'\u22F1', "\\ddots"},
    {U'\u2300', "\\emptyset"},
    {U'\u2308', "\\lceil"},
    {U'\u2309', "\\rceil"},
    {U'\u230A', "\\lfloor"},
    {U'\u230B', "\\rfloor"},
    {U'\u2329', "\\langle"},
    {U'\u232A', "\\rangle"},
    {U'\u25A1', "\\square"},
    {U'\u25B3', "\\triangle"},
    {U'\u25E6', "\\circ"},
    {U'\u27E8', "\\langle"},
    {U'\u27E9', "\\rangle"},
    {U'\u27F5', "\\longleftarrow"},
    {U'\u27F6', "\\longrightarrow"},
    {U'\u27F9', "\\Longrightarrow"},
    {U'\u27FA', "\\Longleftrightarrow"},
    {U'\u2A00', "\\bigodot"},
    {U'\u2A01', "\\bigoplus"},
    {U'\u2A02', "\\bigotimes"},
    {U'\u2A04', "\\biguplus"},
    {U'\u2A06', "\\bigsqcup"},
    {U'\u2A7D', "\\leq"},
    {U'\u2A7E', "\\geq"},
    {U'\u2AAF', "\\preceq"},
    {U'\u2AB0', "\\succeq"},
    {U'\U0001D53C', "\\mathbb{E}"},
};

// Both checks run at compile time: the count must be changed with any entry added or removed, and
// the order check keeps the binary search in table_entry valid, since an entry out of order could
// be missed by lower_bound.
static_assert(std::size(kTable) == 215);
static_assert(std::ranges::is_sorted(kTable, {}, &Entry::ch));

// The plain Greek sequence of the styled Greek alphabets, 58 characters per style.
constexpr char32_t kGreek[58] = {
    U'Α', U'Β', U'Γ', U'Δ', U'Ε', U'Ζ', U'Η', U'Θ', U'Ι', U'Κ', U'Λ', U'Μ', U'Ν', U'Ξ', U'Ο',
    U'Π', U'Ρ', U'ϴ', U'Σ', U'Τ', U'Υ', U'Φ', U'Χ', U'Ψ', U'Ω', U'∇', U'α', U'β', U'γ', U'δ',
    U'ε', U'ζ', U'η', U'θ', U'ι', U'κ', U'λ', U'μ', U'ν', U'ξ', U'ο', U'π', U'ρ', U'ς', U'σ',
    U'τ', U'υ', U'φ', U'χ', U'ψ', U'ω', U'∂', U'ϵ', U'ϑ', U'ϰ', U'ϕ', U'ϱ', U'ϖ'};

// Backing store for the one-character answers of unstyled_latex.
constexpr std::string_view kAlphanumerics =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::optional<std::string_view> table_entry(char32_t ch) {
  // lower_bound finds the first entry not below ch; it is a hit only when that entry's character
  // equals ch, so running off the end or landing on a larger character gives nothing.
  const Entry* it = std::ranges::lower_bound(kTable, ch, {}, &Entry::ch);
  if (it == std::end(kTable) || it->ch != ch) return std::nullopt;
  return it->latex;
}

}  // namespace

std::optional<std::string_view> latex(char32_t ch) {
  // The table is tried first, so a character with an entry never goes through unstyle.
  if (auto entry = table_entry(ch)) return entry;
  return unstyled_latex(ch);
}

std::optional<std::string_view> unstyled_latex(char32_t ch) {
  // Characters that unstyle does not recognise get no answer here, even when the table has them;
  // latex() covers those.
  std::optional<char32_t> u = unstyle(ch);
  if (!u) return std::nullopt;
  // unstyle yields ASCII only for letters and digits.
  if (*u < 0x80) return kAlphanumerics.substr(kAlphanumerics.find(static_cast<char>(*u)), 1);
  // A styled Greek letter: the plain letter is in the table, never styled again.
  return table_entry(*u);
}

std::optional<char32_t> unstyle(char32_t ch) {
  // Styled Latin letters come in blocks of 52, 26 capitals then 26 small letters, with 13 blocks
  // in this range; for example ch = 0x1D400 + 52 + 27 gives k = 27 and so 'b'.
  if (ch >= 0x1D400 && ch <= 0x1D6A3) {
    uint32_t k = (ch - 0x1D400) % 52;
    return k < 26 ? U'A' + k : U'a' + (k - 26);
  }
  // The two characters just past the Latin blocks map to i and j.
  if (ch == 0x1D6A4) return U'i';
  if (ch == 0x1D6A5) return U'j';
  // Greek blocks of 58 follow kGreek's order, five blocks in this range; for example 0x1D6A8 + 58
  // + 26 gives index 26, α, which the table writes as \alpha.
  if (ch >= 0x1D6A8 && ch <= 0x1D7C9) return kGreek[(ch - 0x1D6A8) % 58];
  // Digits come in blocks of 10, five in this range; for example 0x1D7CE + 13 gives '3'.
  if (ch >= 0x1D7CE && ch <= 0x1D7FF) return U'0' + (ch - 0x1D7CE) % 10;
  // Anything outside these ranges, plain ASCII included, is not styled and gives nothing.
  return std::nullopt;
}

}  // namespace scrivane::math
