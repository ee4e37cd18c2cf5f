// The symbol table of formula building: Unicode characters to LaTeX, with the styles of the
// Mathematical Alphanumeric Symbols undone. Returned views point into static storage.
#pragma once

#include <optional>
#include <string_view>

namespace scrivane::math {

// The LaTeX of `ch` from the table, else unstyled_latex(ch).
std::optional<std::string_view> latex(char32_t ch);

// For a styled letter, digit or Greek letter: the plain letter or digit, or the LaTeX of the
// plain Greek letter. Absent for every other character.
std::optional<std::string_view> unstyled_latex(char32_t ch);

// The plain character under a mathematical style (bold, italic, script, double-struck, ...);
// absent outside the Mathematical Alphanumeric Symbols block.
std::optional<char32_t> unstyle(char32_t ch);

}  // namespace scrivane::math
