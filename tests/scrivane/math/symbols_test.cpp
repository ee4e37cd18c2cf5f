/*
 * Checks the maps from single characters to LaTeX. latex returns a command or an escaped
 * character, or nothing for characters that need no mapping. unstyle and unstyled_latex take
 * styled mathematical alphanumerics back to their plain letter, digit or Greek command.
 */
#include "scrivane/math/symbols.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace scrivane::math {
namespace {

TEST(Symbols, TableAndStyledAlphanumerics) {
  struct Case {
    char32_t ch;
    std::optional<std::string_view> want;
    const char* why;
  };
  const Case kCases[] = {
      {U'α', "\\alpha", "Greek small letter"},
      {U'Α', "A", "a Greek capital that looks Latin is the Latin letter"},
      {U'ℝ', "\\mathbb{R}", "letterlike double-struck"},
      {U'\U0001D53C', "\\mathbb{E}", "the one double-struck letter in the table"},
      {U'&', "\\&", "TeX special characters are escaped"},
      {U'°', "^\\circ", "degree sign"},
      {U'\u2212', "-", "minus sign"},
      {U'\U0001D465', "x", "mathematical italic x"},
      {U'\U0001D6FC', "\\alpha", "mathematical italic alpha"},
      {U'\U0001D7CF', "1", "mathematical bold digit one"},
      {U'\U0001D6A4', "i", "dotless i"},
      {U'\U0001D7C9', "\\varpi", "the last styled Greek character"},
      {U'x', std::nullopt, "ASCII letters have no entry"},
      {U'+', std::nullopt, "nor ASCII operators"},
      {U'\uE000', std::nullopt, "private use"},
      {U'\U0001D7CC', std::nullopt, "a gap in the block"},
  };
  // Each case expects an exact string or nothing at all.
  for (const Case& c : kCases) EXPECT_EQ(latex(c.ch), c.want) << c.why;
}

TEST(Symbols, UnstyleAndUnstyledLatex) {
  EXPECT_EQ(unstyle(U'\U0001D400'), U'A');  // bold A
  // 0x1D433 is 51 past 0x1D400: 26 capitals and then 25 small letters, which lands on z.
  EXPECT_EQ(unstyle(U'\U0001D433'), U'z');  // bold z
  // One more step starts the next style, so the count comes back to A.
  EXPECT_EQ(unstyle(U'\U0001D434'), U'A');  // italic A: the next style starts over
  EXPECT_EQ(unstyle(U'\U0001D7FF'), U'9');  // monospace 9
  EXPECT_EQ(unstyle(U'x'), std::nullopt);
  EXPECT_EQ(unstyled_latex(U'\U0001D6E4'), "\\Gamma");  // italic capital gamma
  EXPECT_EQ(unstyled_latex(U'ℝ'), std::nullopt);        // outside the block
}

}  // namespace
}  // namespace scrivane::math
