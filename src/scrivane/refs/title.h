// The title of a bibliography entry read from the shape of the entry: a quoted title, or the
// text that the author list and the year after it put after them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "scrivane/refs/chars.h"
#include "scrivane/refs/names.h"

namespace scrivane::refs {

// Whether `text` may be a title: 8 to 299 bytes, more than three quarters of its characters
// letters, a span of years counting as one character.
bool acceptable_title(std::string_view text);

// A year printed right after an entry's names: "Smith, J. (2019).", "Smith, J. 2019,",
// "Iacono, M. J., and W. D. Collins, 2008:", "Ahuja, K. 2024.", "(2019a)", "(2019, June)",
// and "(????)" where the year is missing.
struct YearAfterNames {
  size_t start = 0;    // first character of the year (or of its parenthesis)
  size_t end = 0;      // just past the year, its letter and a closing parenthesis
  unsigned value = 0;  // 0 when the year is printed as "????"
};

// The year that follows the names ending at character `names_end` of `t`, if one does.
std::optional<YearAfterNames> year_after_names(std::u32string_view t, size_t names_end);

// What the shape of an entry says about its title.
struct ShapedTitle {
  bool known = false;                // the entry has a shape that places its title
  std::optional<std::string> title;  // the title, when that shape has one
  size_t end = 0;                    // byte offset just past the title in the text read
};

// Reads the title of an entry's text (label removed) from its shape:
// - a quoted title: "T. Varga, “Soil moisture sensing,” Computers ..." (the first quotation in
//   the author-list part of the entry);
// - after the names and a full stop, and the year when one follows, up to the next full stop:
//   "R. Quintero. Log-structured replication.", "Ahuja, K. (2019). Title.", "Carla Vásquez and
//   Ming Zhou. 2019. Title.", "Axelrod RM. The evolution of cooperation.";
// - after the names and a colon, up to the next full stop: "Kirchner, J.: A generic model. In:",
//   and after the year and a colon: "Iacono, M. J., 2008: Radiative forcing. J. Geophys.";
// - after the names and a comma, up to the next comma that is not followed by a lower-case word
//   continuing it or by a span of years: "M. Ricci and G. Bellini, Accumulation of active
//   particles, Phys. Rev. E 94", "Arora, J. S., Introduction to optimum design, 4th ed.";
// - after surname-first names whose last initial is followed by a capitalised word, up to the
//   next full stop: "Adebayo, O. & Lindner, F. Evolutionary origins. Plant Evol. Rev.";
// - none after the names, a year and a comma: "Brennan, M. 1998, A&A".
// Other shapes are not known here.
ShapedTitle shaped_title(std::string_view raw);

// The same, for a text already decoded with its author list read.
ShapedTitle shaped_title(std::string_view raw, const Chars& chars,
                         const std::optional<ListedAuthors>& authors);

}  // namespace scrivane::refs
