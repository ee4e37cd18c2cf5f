// The title of a bibliography entry read from the shape of the entry: a quoted title, or the
// text that the author list's shape puts after it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace scrivane::refs {

// Whether `text` may be a title: 8 to 299 bytes, more than three quarters of its characters
// letters, a span of years counting as one character.
bool acceptable_title(std::string_view text);

// What the shape of an entry says about its title.
struct ShapedTitle {
  bool known = false;                // the entry has a shape that places its title
  std::optional<std::string> title;  // the title, when that shape has one
};

// Reads the title of an entry's text (label removed) from its shape:
// - a quoted title: "T. Varga, “Soil moisture sensing,” Computers ..." (the first quotation in
//   the author-list part of the entry);
// - after initials-first names and a comma, up to the next comma that is not followed by a
//   lower-case word continuing it or by a span of years: "M. Ricci and G. Bellini, Accumulation
//   of active particles, Phys. Rev. E 94", "A. Virtanen, Expansion, mixing and spectral gaps,
//   Lecture Notes";
// - after names and a colon, up to the next full stop: "Kirchner, J.: A generic model. In: ...";
// - after surname-first names whose last initial is followed by a capitalised word, up to the
//   next full stop: "Adebayo, O. & Lindner, F. Evolutionary origins. Plant Evol. Rev.";
// - none after surname-first names followed by a year and a comma: "Brennan, M. 1998, A&A".
// Other shapes are not known here.
ShapedTitle shaped_title(std::string_view raw);

}  // namespace scrivane::refs
