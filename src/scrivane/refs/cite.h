// Citations in the prose linked to the entries of the bibliography, written into block text as
// Markdown links "[visible](#ref-ID)" that every writer draws its own way: numeric groups
// "[2, 5]" and ranges "[3]–[5]", "[1–3]" by their labels, author-year citations
// "(Smith, 2019)" and "Smith et al. (2021)" by the one entry with that surname and year.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace scrivane::refs {

// Labels compare by exact text; the set looks them up by string_view.
using LabelSet = std::set<std::string, std::less<>>;

// The anchor ids (without "ref-") of labels whose id is not the label itself: where several
// bibliographies print the same label, the second one's "1" is anchored as "1-2" (see
// emit::text::reference_ids).
using LabelIds = std::map<std::string, std::string, std::less<>>;

// `text` with every bracketed group whose items are all known labels or ranges of them
// rewritten as links, each number of a range its own: "[2, 5]" becomes
// "[[2](#ref-2), [5](#ref-5)]", "[3]–[5]" and "[3–5]" become "[[3](#ref-3), [4](#ref-4),
// [5](#ref-5)]". Brackets inside "$...$" formulas and right after a relation ("b ∈ [1, 3]")
// are mathematics and stay as they are.
std::string link_citations(std::string_view text, const LabelSet& labels, const LabelIds& ids = {});

// The digit a superscript digit ("¹", "⁵") stands for, or -1.
int raised_digit(char32_t c);

// `text` with every group of raised numbers after a word ("lineages¹,²", "forest³–⁵") whose
// numbers are all known labels rewritten as links, each number its own: "[¹](#ref-1),[²](#ref-2)".
// Raised numbers after a digit or a word of one or two letters are exponents ("10³", "km²"),
// and a single one that is in `footnote_marks` (the marks of the footnotes on its page) calls a
// footnote; both stay as they are.
std::string link_raised_citations(std::string_view text, const LabelSet& labels,
                                  const LabelSet& footnote_marks, const LabelIds& ids = {});

// An entry of an author-year bibliography as citations find it.
struct CitedEntry {
  std::string id;        // the anchor id without "ref-"
  std::string_view raw;  // the entry's text; its authors stand before its year
  uint16_t year = 0;
};

// Links author-year citations to the entries of one bibliography.
class AuthorYearLinks {
 public:
  explicit AuthorYearLinks(const std::vector<CitedEntry>& entries);

  // `text` with each author-year citation linked to the single entry whose authors include the
  // cited surname and whose year is the cited year (with its letter, "2019a", when one is
  // given): "(Brekke, 1951; Lachance and Duval, 2008)" becomes "([Brekke, 1951](#ref-1);
  // [Lachance and Duval, 2008](#ref-4))" and "Smith et al. (2021)" becomes "[Smith et al.
  // (2021)](#ref-6)". A citation that matches no entry, or more than one, stays as it is; so do
  // formulas and existing links.
  std::string link(std::string_view text) const;

 private:
  struct Entry {
    std::string id;
    std::u32string authors;  // the entry's text before its year
    std::u32string raw;
    uint16_t year = 0;
  };

  const Entry* match(const std::vector<std::u32string>& surnames, unsigned year, char letter) const;
  void link_plain(std::string_view text, std::string& out) const;

  std::vector<Entry> entries_;
};

}  // namespace scrivane::refs
