// The Typst writer: every block of a Document becomes one chunk of Typst markup, chunks
// separated by a blank line. Formulas are written in Typst's own math syntax (typst_math.h),
// so the output compiles with the compiler alone, without any package.
#pragma once

#include <string>
#include <string_view>

#include "scrivane/doc.h"

namespace scrivane::emit::typst {

// The whole document, ending in exactly one newline.
std::string render(const Document& doc);

// Prose escaped for Typst markup, so that it shows as it reads: each inline formula (an
// unescaped "$...$") becomes Typst math, and "\\$" a dollar sign. (The markup word
// "inline" is taken by the language.)
std::string inline_text(std::string_view text);

// A table cell's text escaped for Typst markup. Cells hold page text only (formulas are
// rewritten after tables leave the flow), so a dollar sign is a character here, and a cell
// must not open a comment or raw text that would run past its closing bracket.
std::string table_cell(std::string_view text);

// Appends the #table(...) call of `table` (nothing for an empty table).
void write_table(std::string& out, const TableData& table);

}  // namespace scrivane::emit::typst
