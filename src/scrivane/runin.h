// Run-in headings: the name of a paragraph or subsection set at the start of its paragraph's
// first line, in its own style, with the text running on after it ("2.1. Functional equations.
// For …", "Partial symmetries. Some …", "1) Initialization: The …"). Pure functions of a line.
#pragma once

#include <cstddef>

namespace scrivane {

struct Line;

// What opens the line, if it is a run-in heading: how many of its words the heading takes
// (its number among them), and whether it is numbered as a section ("3.2.1", "A.", "IV.").
struct RunIn {
  size_t words = 0;
  bool numbered = false;
};

// The run-in heading opening `line`, or none (`words` 0). A run-in heading is a name set in
// bold, or in italic within upright text, that a full stop or colon closes or that a wide space
// parts from the text (as a paragraph heading is set), with the text in the regular face after
// it on the same line; or a section number followed by such a name, where the change of style
// alone ends it. `opens_paragraph` says that the line starts a paragraph (its run, an indent, a
// short line above): a bold name after a section number needs no such sign, anything else does.
// Not run-in headings: a list item's bold lead ("1. Bold lead. …"), a statement's label
// ("Theorem 2.", "Proof.", "Definition 3 (Norm)."), a caption's label ("Figure A2.") and a name
// without a word of letters.
RunIn run_in_heading(const Line& line, bool opens_paragraph);

}  // namespace scrivane
