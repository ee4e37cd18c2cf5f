// Accents built from two glyphs: fonts without accented letters (TeX's OT1 and other Type 1
// encodings) print a spacing accent over or under a letter. Composing the pair back into one
// character keeps "Vásquez" a word instead of "Va´squez".
#pragma once

#include <optional>

#include "scrivane/ir.h"

namespace scrivane {

// The combining mark that a spacing accent character (´ ¨ ˆ ˜ ¸ ˇ ˘ ˚ ¯ ˙ ˝ ` ˛) stands for, or
// the mark itself for a combining mark U+0300..U+036F other than the overlays; nothing for any
// other character.
std::optional<char32_t> combining_mark_of(char32_t accent);

// Joins every accent glyph that overlaps a letter drawn just before or just after it (in the
// page's glyph order, which is the content stream's) into that letter: the letter's text
// becomes the NFC form of letter and mark, and the accent glyph is removed from the page. The
// letter keeps its box, pen end and font.
void compose_accents(PageRaw& page);

}  // namespace scrivane
