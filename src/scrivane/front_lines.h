// Lines of a paper's front matter that are told by what they say: affiliations, e-mail
// addresses and the keywords' label. However they are set (bold, large, numbered like a
// section), such lines are neither headings nor the title. Pure functions of a block's or a
// line's text.
#pragma once

#include <string_view>

namespace scrivane {

// An author's affiliation: an institution's name or address ("Department of Physics,
// University of …", "1 Johns Hopkins University", "* Independent Researcher, Chester, UK"),
// with or without the mark that ties it to its authors.
bool is_affiliation(std::string_view text);

// The text gives an e-mail address ("jane@uni.edu", "{a,b}@lab.org") or opens with an e-mail
// or correspondence label ("E-mail:", "Corresponding author").
bool is_email_line(std::string_view text);

// The text opens with the label of a paper's keywords ("Keywords:", "Key words —", "Index
// Terms").
bool is_keywords_line(std::string_view text);

// Any of the three above: a line of the front matter that is no heading.
bool is_front_matter_line(std::string_view text);

}  // namespace scrivane
