// The document's vocabulary: how often each word occurs whole inside lines, where no line break
// can have cut it. Block assembly asks it whether the two halves of a word broken across lines
// belong together. Built once per document; read-only afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scrivane/text/lines.h"

namespace scrivane {

class Spelling;

// Not empty, and every character an ASCII letter, a hyphen-minus, or an alphabetic character
// at U+00AA or above (digits, apostrophes and other punctuation make a word uncountable).
bool is_countable(std::string_view word);

class Vocabulary {
 public:
  // Counts the interior words (neither first nor last) of every line with at least 3 words.
  static Vocabulary build(const std::vector<std::vector<Line>>& pages);

  // Counts one occurrence of `word`, lower-cased; an uncountable word is ignored.
  void add(std::string_view word);

  // How often the lower-cased `word` was counted; 0 for an uncountable or unknown word.
  uint32_t count(std::string_view word) const;

  // `head` followed by `tail` when the document uses that word, and at least twice as often as
  // the tail alone; nothing otherwise (also for capitalised tails and joined words of 5
  // characters or fewer).
  std::optional<std::string> rejoin(std::string_view head, std::string_view tail) const;

  // How a word broken at a line end after a hyphen goes on with `tail`, the first word of the
  // next line: `head` and `tail` joined ("fac" "tors" gives "factors"), or the compound with
  // `hyphen` kept between them ("well" "known" gives "well-known"). The document's own use of
  // either form decides first, then the spelling dictionary; without one the hyphen stays.
  // Nothing when `tail` cannot go on a word (it holds more than letters, digits and hyphens).
  std::optional<std::string> mend_hyphenated(std::string_view head, std::string_view hyphen,
                                             std::string_view tail) const;

  // The words mend_hyphenated is likely to ask the dictionary about in `pages`, lines as built in
  // page order (a line may still run across columns): for each word ending in a hyphen at the end
  // of a line or of a column's part of one, its head run together with the likely rest below it
  // (a lookup of the two serves each half too). Empty when no line would lead to a question. A
  // guess, to load ahead what the questions need: the document's counts are not known yet, and
  // lines may still move.
  static std::vector<std::string> expected_questions(const std::vector<std::vector<Line>>& pages);

  // The dictionary mend_hyphenated asks once the document is silent; null for none. It must
  // outlive the vocabulary (Spelling's dictionaries live for the process).
  void use_spelling(const Spelling* spelling);
  // The same, with the dictionary looked up by `find` when the first word needs it: opening one
  // costs a tenth of a second and megabytes that most documents never need. Copies of the
  // vocabulary share the one lookup.
  void use_spelling(std::function<const Spelling*()> find);

  // Number of distinct words counted.
  size_t size() const { return counts_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct LazySpelling {
    std::once_flag once;
    std::function<const Spelling*()> find;
    const Spelling* spelling = nullptr;
  };
  const Spelling* spelling() const;

  std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> counts_;
  std::shared_ptr<LazySpelling> spelling_;
};

}  // namespace scrivane
