// Author names as bibliography entries and author-year citations print them: name particles,
// the characters of surnames, and the author list that opens an entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace scrivane::refs {

// The simple (one-to-one) lowercase mapping of a character.
char32_t simple_lower(char32_t c);

// Whether `word` is a name particle ("van", "de", "von", ...), in any case.
bool is_particle(std::u32string_view word);

// Whether `c` may continue a surname after its capital: letters, hyphens, apostrophes and the
// spacing accents of decomposed letters ("Stro¨m").
bool is_surname_char(char32_t c);

// Where a surname starting at character `at` ends: particles each followed by one space, then a
// capital and at least one more surname character. Nothing when none starts there.
std::optional<size_t> surname_end(std::u32string_view t, size_t at);

enum class NameOrder : uint8_t {
  InitialsFirst,  // "M. T. Bizley", "S. van den Berg"
  SurnameFirst,   // "Bizley, M. T.", "van den Berg, S."
};

// The author list that opens an entry, read as far as its names keep one of the two shapes and
// are joined by commas, "and" or "&".
struct AuthorList {
  size_t names = 0;  // names read, at least one
  size_t end = 0;    // character position just past the last name
  NameOrder order = NameOrder::InitialsFirst;
};

// The author list at the start of `t`, or nothing when `t` does not open with a name of either
// shape (full given names, "Smith J", a title).
std::optional<AuthorList> read_authors(std::u32string_view t);

}  // namespace scrivane::refs
