// Author names as bibliography entries and author-year citations print them: name particles,
// the characters of surnames, and the author list that opens an entry, read name by name into
// the name as written and its surname and initials.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// How one name is printed.
enum class NameShape : uint8_t {
  InitialsFirst,  // "M. T. Bizley", "S. van den Berg", "J. Richard Büchi", "L Aarssen"
  SurnameFirst,  // "Bizley, M. T.", "van den Berg, S.", "Cano Rodríguez, J. L.", "Abadie, Alberto"
  SurnameInitials,  // "Bizley MT", "Adhikari S.", "Chamberlain R. T."
  GivenFirst,       // "Kabir Ahuja", "Noah A. Smith", "Marten van Schijndel"
  Group,            // "Planck Collaboration", "The HDF Group"
};

// One name of an author list, by character positions in the text it was read from.
struct ListedName {
  size_t start = 0;  // the name as written: [start, end)
  size_t end = 0;
  size_t surname_start = 0;  // its surname, particles included ("van der Berg")
  size_t surname_end = 0;
  std::u32string initials;  // the given names as initials: "M. T.", "J.-P."; empty for a group
  NameShape shape = NameShape::InitialsFirst;
  bool full_given = false;  // a surname-first name with its given name in full ("Abadie, Alberto")
};

// The author list that opens a text.
struct ListedAuthors {
  std::vector<ListedName> names;  // at least one
  size_t end = 0;                 // just past the last name, or past "et al." when it follows
  bool et_al = false;             // the list ends with "et al."
};

// Which shapes may open a list.
enum class NameShapes : uint8_t {
  All,     // any shape; full given names and groups included
  Dotted,  // only initials with full stops before or after a surname ("M. Bizley", "Bizley, M.")
};

// Reads the author list that starts at character `at` of `t`: names of one shape joined by
// commas, semicolons, "and" or "&", up to the first text that is no name. The first name sets
// the shape of the rest, except that after a surname-first name the others may also put their
// initials or given names first ("Iacono, M. J., J. S. Delamere", "Abadie, Alberto, and Ann
// Lee"); groups may stand anywhere. Nothing when no name of the allowed shapes starts there.
std::optional<ListedAuthors> read_author_list(std::u32string_view t, size_t at = 0,
                                              NameShapes shapes = NameShapes::All);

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

// The author list at the start of `t` when its names all have initials with full stops, before
// or after the surname; nothing when `t` does not open with such a name (full given names,
// "Smith J", a title).
std::optional<AuthorList> read_authors(std::u32string_view t);

}  // namespace scrivane::refs
