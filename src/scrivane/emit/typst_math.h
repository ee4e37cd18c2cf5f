// Formulas in Typst's own math syntax, translated from the LaTeX the converter builds (and the
// LaTeX of papers in general: fractions, scripts, roots, accents, fonts, \left...\right, matrix,
// cases and alignment environments, \tag), so that the Typst output compiles with the compiler
// alone. What Typst cannot say the same way comes out as close as it can, never as markup that
// fails to compile: an unknown command shows as its name in upright text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace scrivane::emit::typst {

struct Formula {
  // What stands between the "$" delimiters; no blank at either end.
  std::string body;
  // The text of a \tag{...} in the formula (the first one), which Typst shows as the equation's
  // number rather than inside it.
  std::optional<std::string> tag;
};

// `latex` is a formula's LaTeX without delimiters. Never fails: malformed LaTeX (unbalanced
// braces, a missing argument, a stray \end) still yields Typst that compiles.
Formula math_from_latex(std::string_view latex);

}  // namespace scrivane::emit::typst
