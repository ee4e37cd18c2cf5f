/*
 * Checks math_from_latex, which turns a LaTeX formula into a Typst math body and moves any \tag
 * into a separate field. Each test is a table of Case rows run through expect_all, which compares
 * the body only and prints the reason and input on failure. The last test feeds broken LaTeX and
 * uses balanced() to check that the output never leaves a string, bracket or call open.
 */
#include "scrivane/emit/typst_math.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace scrivane::emit::typst {
namespace {

struct Case {
  std::string_view latex;
  std::string_view want;
  const char* why;
};

// Walks the half-open range [begin, end); the tag is ignored here and checked in its own test.
void expect_all(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c)
    EXPECT_EQ(math_from_latex(c->latex).body, c->want) << c->why << ": " << c->latex;
}

TEST(TypstMath, SymbolsAndScripts) {
  // Adjacent letters get a space because Typst would read xy as one name; a script on more than
  // one item is parenthesised; a prime after a subscript becomes ^prime; a script on nothing
  // attaches to ""; epsilon and phi swap with their var forms; a bare slash is escaped so Typst
  // builds no fraction. Layout-only commands such as \displaystyle, \label and \nonumber vanish,
  // and unknown commands show their name in quotes.
  const Case kCases[] = {
      {"xy", "x y", "adjacent letters would make one name"},
      {"x^2 + x^{10} + x_{\\alpha}", "x^2 + x^(10) + x_alpha", "scripts, grouped past one item"},
      {"x_{ij}^{n+1}", "x_(i j)^(n + 1)", "both scripts"},
      {"f'(x) + f''", "f' (x) + f''", "primes"},
      {"x_a'", "x_a^prime", "a prime after a subscript is a superscript"},
      {"{}^{14}C", "\"\"^(14) C", "a script on nothing"},
      {"{a+b}^2", "lr(a + b)^2", "a group carrying a script stays one"},
      {"3.14 + 2x", "3.14 + 2 x", "numbers"},
      {"\\alpha \\epsilon \\varepsilon \\phi \\varphi", "alpha epsilon.alt epsilon phi.alt phi",
       "LaTeX's forms, which Typst names the other way"},
      {"a \\leq b \\neq c \\to \\infty \\cdot \\pm",
       "a lt.eq b eq.not c arrow.r infinity dot.op plus.minus", "symbol names"},
      {"A \\cap B \\cup C", "A ∩ B ∪ C", "symbols whose names moved are characters"},
      {"\\not= \\not\\in \\not\\prec", "eq.not in.not ⊀", "negations"},
      {"\\not\\heartsuit", "cancel(♡)", "a negation without its own symbol"},
      {"a/b", "a \\/ b", "a slash is not a fraction"},
      {"\\text{\"q\"} \\# \\$", "\"\\\"q\\\"\" \\# \\$", "characters that are Typst syntax"},
      {"\\surd x \\sqrt", "\\√ x \\√", "a root sign alone"},
      {"√2", "\\√ 2", "the builder's character, which Typst reads as a root"},
      {"\\mathbb{R}^n \\mathcal{L} \\mathfrak{g}", "bb(R)^n cal(L) frak(g)", "alphabets"},
      {"\\mathbf{x} \\boldsymbol{\\mu}", "upright(bold(x)) bold(mu)", "bold, upright or not"},
      {"\\mathrm{d}x \\mathrm{max}", "upright(d) x \"max\"", "upright letters and words"},
      {"\\hat{x} \\tilde{y} \\bar{z} \\vec{v} \\dot{q} \\ddot{q}",
       "hat(x) tilde(y) macron(z) arrow(v) dot(q) dot.double(q)", "accents"},
      {"\\overline{AB} \\underbrace{a+b}_{n}", "overline(A B) underbrace(a + b, n)",
       "lines and braces with their annotation"},
      {"x \\in \\unknownmacro", "x in \"unknownmacro\"", "an unknown command shows its name"},
      {"a\\,b\\;c\\quad d", "a thin b thick c quad d", "spacing"},
      {"\\displaystyle x \\label{eq} \\nonumber", "x", "what only steers LaTeX"},
  };
  expect_all(std::begin(kCases), std::end(kCases));
}

TEST(TypstMath, StructuresBecomeCalls) {
  // Inside call arguments commas and colons are escaped so they neither split nor name arguments,
  // and an empty argument becomes "". An operator Typst lacks becomes op("name"), with limits:
  // #true for the starred form. \left and \right become lr(...), a "." side is dropped, and fixed
  // \big sizes keep only the delimiter, escaped.
  const Case kCases[] = {
      {"\\frac{a}{b} + \\dfrac12", "frac(a, b) + frac(1, 2)", "fractions, braced or not"},
      {"\\frac{a,b}{c:d}", "frac(a\\, b, c\\: d)", "argument syntax inside a call is escaped"},
      {"\\frac{}{x}", "frac(\"\", x)", "an empty argument"},
      {"\\sqrt{x} + \\sqrt[3]{x}", "sqrt(x) + root(3, x)", "roots"},
      {"\\binom{n}{k}", "binom(n, k)", "binomials"},
      {"\\sum_{i=1}^{n} x_i", "sum_(i = 1)^n x_i", "a large operator with limits"},
      {"\\int_0^\\infty e^{-x} dx", "integral_0^infinity e^(- x) d x", "an integral"},
      {"\\sin x + \\lim_{x \\to 0} f", "sin x + lim_(x arrow.r 0) f", "operators Typst defines"},
      {"\\operatorname{tr} A + \\operatorname*{argmax}_x",
       "op(\"tr\") A + op(\"argmax\", limits: #true)_x", "operators it does not"},
      {"\\left( \\frac{a}{b} \\right)", "lr(\\( frac(a, b) \\))", "delimiters that grow"},
      {"\\left. f \\right|_{0}^{1}", "lr(f \\|)_0^1", "a side without a delimiter"},
      {"\\left\\{ x, y \\right\\}", "lr(\\{ x\\, y \\})", "the inside of lr is a call's"},
      {"\\big( x \\Big]", "\\( x \\]", "fixed sizes keep the delimiter"},
      {"\\overset{!}{=} \\underset{x}{\\min}", "limits(=)^(!) limits(min)_(x)",
       "something set over or under"},
      {"\\text{if } x > 0", "\"if \" x > 0", "text"},
      {"\\textbf{a} \\text{b $x$ c}", "bold(\"a\") \"b \" x \" c\"", "styled text, maths in text"},
  };
  expect_all(std::begin(kCases), std::end(kCases));
}

TEST(TypstMath, DelimitersPairWithinTheirStretch) {
  // Bare delimiters stay bare only when they pair within their stretch; a partnerless opening or
  // closing is escaped so the Typst parser sees no open group. Inside a call every bracket is
  // escaped, and a bracket carrying a script cannot open a pair.
  const Case kCases[] = {
      {"f(x, y)", "f (x, y)", "a pair stays bare"},
      {"[0, 1)", "[0, 1)", "any opening pairs with any closing, as in Typst"},
      {"(a", "\\(a", "an opening without its pair is escaped"},
      {"a]", "a\\]", "a closing without its pair too"},
      {"\\frac{[a]}{2}", "frac(\\[a\\], 2)", "inside a call brackets are escaped"},
      {"(_5)", "\\(_5\\)", "a bracket carrying a script cannot open a pair"},
      {"\\langle x \\rangle", "⟨x⟩", "angle brackets"},
      {"\\{ x \\}", "{x}", "braces"},
  };
  expect_all(std::begin(kCases), std::end(kCases));
}

TEST(TypstMath, Environments) {
  const Case kCases[] = {
      {"\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}", "mat(a, b; c, d)", "parentheses"},
      {"\\begin{bmatrix} 1 \\\\ 2 \\\\ \\end{bmatrix}", "mat(delim: \"[\", 1; 2)",
       "brackets; a final break adds no row"},
      {"\\begin{vmatrix} a & b \\\\ c \\end{vmatrix}", "mat(delim: \"|\", a, b; c, \"\")",
       "short rows are filled"},
      {"\\begin{array}{cc} x, & y \\end{array}", "mat(delim: #none, x\\,, y)",
       "arrays lose their column specification"},
      {"\\begin{cases} 1 & \\text{if } x \\\\ 0 & \\text{else} \\end{cases}",
       "cases(1 & \"if \" x, 0 & \"else\")", "cases"},
      {"\\begin{aligned} a &= b \\\\ &= c \\end{aligned}", "a & = b \\ & = c",
       "alignment as Typst writes it"},
      {"\\left\\{ \\begin{array}{ll} a & b \\end{array} \\right.",
       "lr(\\{ mat(delim: #none, a, b))", "an array inside delimiters"},
      {"x \\\\ y \\\\", "x \\ y", "line breaks outside an environment; the last adds none"},
  };
  expect_all(std::begin(kCases), std::end(kCases));
}

TEST(TypstMath, TagIsTakenOut) {
  // The \tag argument moves into tag and out of the body; \tag* is read the same way, and a
  // formula with no tag leaves the optional empty.
  Formula f = math_from_latex("E = mc^2 \\tag{3.1}");
  EXPECT_EQ(f.body, "E = m c^2");
  EXPECT_EQ(f.tag, "3.1");
  EXPECT_EQ(math_from_latex("\\tag*{A}").tag, "A");
  EXPECT_FALSE(math_from_latex("x").tag);
}

// Bare parentheses and brackets outside strings balance, and no call is left open: what the
// Typst parser needs to read the rest of the document.
bool balanced(std::string_view typst) {
  // depth counts open bare ( and [; in_string is set between unescaped double quotes, where
  // brackets do not count.
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < typst.size(); ++i) {
    char c = typst[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    // A backslash outside a string escapes the next character, so escaped delimiters such as \(
    // are skipped and not counted.
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '"') in_string = true;
    if (c == '(' || c == '[') ++depth;
    if (c == ')' || c == ']') --depth;
    // Failing as soon as depth drops below zero catches a closer that comes before its opener,
    // which the final count alone would miss.
    if (depth < 0) return false;
  }
  // An unclosed opener leaves depth above zero: a raw "(a" ends at 1 and fails.
  return depth == 0 && !in_string;
}

TEST(TypstMath, MalformedLatexStillYieldsBalancedTypst) {
  // Inputs cover unclosed groups, stray closers, commands missing arguments, environments without
  // an end, a lone backslash and bytes that are not valid UTF-8.
  const std::string_view kInputs[] = {
      "\\frac{a",
      "}}x{{",
      "\\end{cases} x",
      "\\left( x",
      "x \\right)",
      "x^",
      "_",
      "\\sqrt[3",
      "\\begin{pmatrix} a & b",
      "\\text{open",
      "\\",
      "\\frac",
      "(((",
      ")))",
      "a & b \\\\ c",
      "\\left\\{ \\begin{aligned} a \\\\ b \\end{aligned}",
      "\\overbrace{x}^",
      "\\operatorname{",
      "x_{(}",
      "\\not",
      "\xff\xfe",
  };
  for (std::string_view latex : kInputs) {
    std::string body = math_from_latex(latex).body;
    EXPECT_TRUE(balanced(body)) << latex << " -> " << body;
  }
  // Nesting far deeper than any formula is cut off, not followed down the stack.
  std::string deep(100000, '{');
  deep += "x";
  EXPECT_TRUE(balanced(math_from_latex(deep).body));
  // 5000 unclosed \frac{ openings: whatever part of the chain the converter keeps must still come
  // out closed for balanced() to pass.
  std::string fractions;
  for (int i = 0; i < 5000; ++i) fractions += "\\frac{";
  EXPECT_TRUE(balanced(math_from_latex(fractions).body));
}

}  // namespace
}  // namespace scrivane::emit::typst
