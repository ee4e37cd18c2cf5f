// LaTeX writing of formula trees. Every string written parses as LaTeX maths: scripts that
// would pile onto a symbol already carrying one start from an empty base instead.
#pragma once

#include <string>
#include <string_view>

#include "scrivane/math/build.h"

namespace scrivane::math {

// The node's LaTeX, trimmed of whitespace at both ends.
std::string render(const Node& node);

// Appends the node's LaTeX to `out`.
void write(std::string& out, const Node& node);

// Appends a script or limit: a single safe character bare, anything else in braces.
void script(std::string& out, const Node& node);

// Appends "{", s, "}".
void braced_str(std::string& out, std::string_view s);

// Whether LaTeX `s` (leading blanks aside) starts with a prime or a superscript, which would
// attach to whatever symbol stands before it.
bool starts_raised(std::string_view s);

// Whether LaTeX `s` (trailing blanks aside) ends with a symbol that already carries a
// superscript: a prime, ^\circ or a Unicode superscript character.
bool ends_raised(std::string_view s);

}  // namespace scrivane::math
