/*
 * Checks render's LaTeX for each kind of node: scripts, fractions, radicals, operators with limits
 * and rows. It also covers the spacing and empty groups that keep primes and superscripts from
 * piling up, and the ends_raised and starts_raised tests behind them.
 */
#include "scrivane/math/latex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace scrivane::math {
namespace {

// Wraps Node::text_node so the cases below stay short.
Node text(const char* s) {
  return Node::text_node(s);
}

// Builds a two-node row by moving each node into the vector.
std::vector<Node> nodes(Node a, Node b) {
  std::vector<Node> out;
  out.push_back(std::move(a));
  out.push_back(std::move(b));
  return out;
}

TEST(Latex, WritesEveryKindOfNode) {
  // A script of more than one character is braced, a single character is not: x_{ij} against x^2.
  EXPECT_EQ(render(Node::script(text("x"), text("ij"), std::nullopt)), "x_{ij}");
  EXPECT_EQ(render(Node::script(text("x"), std::nullopt, text("2"))), "x^2");
  // The blank after \alpha is trimmed, and a command in a script is braced.
  EXPECT_EQ(render(Node::script(text("x"), std::nullopt, text("\\alpha "))), "x^{\\alpha}");
  EXPECT_EQ(render(Node::fraction(text("a "), text(" b"))), "\\frac{a}{b}");
  EXPECT_EQ(render(Node::radical(text("x"))), "\\sqrt{x}");
  EXPECT_EQ(render(Node::op("\\sum ", text("i=1"), text("n"))), "\\sum_{i=1}^n");
  EXPECT_EQ(render(Node::row(nodes(Node::op("\\int ", std::nullopt, std::nullopt), text("f")))),
            "\\int f");
  // An empty subscript is still written, as x_{}, and an empty row writes nothing at all.
  EXPECT_EQ(render(Node::script(text("x"), text(""), std::nullopt)), "x_{}");
  EXPECT_EQ(render(Node::row({})), "");
}

// A prime or superscript never piles onto a symbol that already has one, and a lone prime is
// never a bare script: each of these would fail to parse as LaTeX.
TEST(Latex, ScriptsNeverDoubleUp) {
  struct Case {
    Node node;
    const char* want;
  };
  Case cases[] = {
      {Node::row(nodes(Node::script(text("x"), std::nullopt, text("2")), text("'"))), "x^2{}'"},
      {Node::row(nodes(Node::op("\\sum ", text("i"), text("n")), text("^\\circ"))),
       "\\sum_i^n {}^\\circ"},
      {Node::row(nodes(Node::script(text("x"), text("2"), std::nullopt), text("'"))), "x_2'"},
      {Node::script(text("'"), std::nullopt, text("2")), "{'}^2"},
      {Node::script(text("^\\circ"), text("2"), std::nullopt), "{^\\circ}_2"},
      {Node::script(text(""), text("2"), std::nullopt), "{}_2"},
      {Node::script(text("x"), std::nullopt, text("'")), "x^{'}"},
  };
  for (Case& c : cases) EXPECT_EQ(render(c.node), c.want);
  // Trailing blanks are ignored, and a superscript-two character counts as raised as well.
  EXPECT_TRUE(ends_raised("x^\\circ  "));
  EXPECT_TRUE(ends_raised("x\u00B2"));
  EXPECT_FALSE(ends_raised("x_2"));
  EXPECT_TRUE(starts_raised(" 'x"));
  EXPECT_FALSE(starts_raised("x'"));
}

}  // namespace
}  // namespace scrivane::math
