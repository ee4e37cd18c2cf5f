// A bibliography's text cut into entries: at labels that follow one sequence ("[1]", "2.",
// "(3)", a bare "4 " before a capital, alphabetic keys "[BR87a]" and "[Smith, 2019]" in order), or
// at the names that open author-year entries ("Smith, J.", "van der Berg, A. 2019", "Adhikari
// S., 2014", "—. 2012b"). Also the tests that tell an entry's opening from its continuation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivane::refs {

// The shapes of entry labels: "[n]", "n." and "(n)" (the last two followed by whitespace), a
// bare "n" between the end of one entry and a capital ("... (2018). 2 Z. Chen"), and an
// alphabetic key in brackets ("[BR87a]", "[Abeles, 1982]").
enum class LabelForm : uint8_t { Bracketed, Numbered, Parenthesised, Bare, Key };

// Where the numeric label of `form` that starts at character i ends (its last digit's
// successor), with its number in `value`; nothing when no such label starts there. Keys have no
// number: for them nothing is returned.
std::optional<size_t> label_end(std::u32string_view chars, size_t i, LabelForm form, size_t* value);

// Character positions of labels of `form` in sequence, each at the start or after whitespace:
// numbers 1, 2, 3 ... (a label may skip one or two numbers lost from the text where it follows
// the end of an entry), or distinct keys in alphabetical order of their first letters.
std::vector<size_t> label_positions(std::u32string_view chars, LabelForm form);

// The longest of the label sequences of all forms (the first form in the order above on a tie),
// and that form in `form` when given.
std::vector<size_t> best_label_positions(std::u32string_view chars, LabelForm* form = nullptr);

// Whether an author-year entry opens at character k (k >= 1) of `t`: after the end of the
// previous entry, names that open an entry.
bool opens_author_entry(std::u32string_view t, size_t k);

// Whether `t` opens like an author-year entry: names with initials after a capitalised surname,
// or names of any shape with the year right after them, or the dash that repeats the authors
// of the entry before.
bool opens_with_author(std::u32string_view t);

// Whether `text` opens an entry: with a label, with names (as opens_with_author), or with the
// name of a group or body and the year in parentheses ("Bureau of Meteorology (2013).").
bool opens_entry(std::string_view text);

// Whether `text` opens with names that a comma or a colon ends, with two names or more ("M.
// Baskes, Modified embedded-atom potentials"), or with one name given first and a full stop
// ("Max M. Weber. The Protestant Ethic"), as entries open where their labels are not printed;
// a journal's abbreviation ("J. Chem. Phys.") does not.
bool opens_with_names(std::string_view text);

// Whether a year in parentheses stands near the start of `text`, as after an author-year entry's
// names ("Alter, P, Dreissen, A, and Luo, FL (2012)").
bool dated_early(std::string_view text);

// Character positions where author-year entries open, 0 first.
std::vector<size_t> author_year_boundaries(std::u32string_view t);

// Splits the joined text of a bibliography into entries (labels included, each trimmed). Where
// the text has no labels, the entries open at the names of author-year entries and at the
// byte offsets `openings` (the starts of paragraphs that open entries).
// `form`, when given, is told the form of the labels the text was cut at (nothing when it was
// cut at names).
std::vector<std::string> split_entries(std::string_view text,
                                       const std::vector<size_t>& openings = {},
                                       std::optional<LabelForm>* form = nullptr);

// Whether a paragraph of the bibliography carries on the entry before it rather than opening
// one: an entry's continuation at the top of a column or page ("214–36.", "(1992) 2727.",
// "t.umd.edu/data").
bool continues_entry(std::string_view text);

// Whether `text` is only numbers: a page number, or the column of line numbers beside a page.
bool only_numbers(std::string_view text);

// `text` without the page numbers that the foot of its page (page index `page`, or the next
// one when the paragraph runs on) left between two entries or after the last.
std::string without_folios(std::string_view text, size_t page);

}  // namespace scrivane::refs
