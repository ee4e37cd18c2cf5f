#include "scrivane/runin.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scrivane/assemble.h"
#include "scrivane/front_lines.h"
#include "scrivane/headings.h"
#include "scrivane/text/lines.h"
#include "scrivane/text/unicode.h"

namespace scrivane {

namespace {

// A run-in heading's name has at most this many words.
constexpr size_t kMaxNameWords = 12;
// A word of letters of at least this many characters names something.
constexpr size_t kMinNameLetters = 3;
// The space after a paragraph heading is a quad or so: at least this many of the line's sizes,
// and at least this many times the line's other spaces (a justified line stretches them all).
constexpr float kWideSpace = 0.75f;
constexpr float kWideSpaceRatio = 1.6f;
// Some classes part the heading by half a quad only; where a sentence starts after it, a space
// this much wider than the others does.
constexpr float kSentenceSpaceRatio = 1.15f;

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// `word` without the punctuation that may close it.
std::string_view bare(std::string_view word) {
  while (!word.empty() && std::string_view(".,:;)]").contains(word.back())) word.remove_suffix(1);
  while (!word.empty() && std::string_view("([").contains(word.front())) word.remove_prefix(1);
  return word;
}

// A word that numbers something: it holds a digit ("2", "2.1", "A2").
bool numbers_something(std::string_view word) {
  return std::ranges::any_of(bare(word), is_ascii_digit);
}

bool is_name_word(std::string_view word) {
  std::string_view b = bare(word);
  size_t letters = 0;
  for (size_t pos = 0; pos < b.size();)
    if (is_alphabetic(next_scalar(b, pos))) ++letters;
  return letters >= kMinNameLetters;
}

bool closes_name(std::string_view word) {
  return word.ends_with('.') || word.ends_with(':') || word.ends_with("\u2014");
}

// The marker of an item of a numbered list in the style some journals number their lowest
// sections with: "1)", "a)", "(a)", "(iv)".
bool is_item_number(std::string_view word) {
  std::string_view core = word;
  if (core.starts_with('(')) core.remove_prefix(1);
  if (!core.ends_with(')')) return false;
  core.remove_suffix(1);
  if (core.empty() || core.size() > 3) return false;
  return std::ranges::all_of(core, is_ascii_digit) ||
         (core.size() == 1 && core[0] >= 'a' && core[0] <= 'z') ||
         std::ranges::all_of(core, [](char c) { return std::string_view("ivx").contains(c); });
}

enum class Style { None, Bold, Italic };

Style style_of(const Word& word) {
  if (word.bold) return Style::Bold;
  if (word.italic) return Style::Italic;
  return Style::None;
}

// A word that is a formula of its own ("$x$"), which keeps no style of the text around it.
bool is_formula(std::string_view word) {
  return word.starts_with('$');
}

// The space between words k - 1 and k is at least `ratio` times the line's other spaces (a
// justified line stretches them all) and at least `least` of the line's size.
bool wide_space_before(const Line& line, size_t k, float ratio, float least) {
  const std::vector<Word>& words = line.words;
  float gap = words[k].bbox.x0 - words[k - 1].bbox.x1;
  if (!(gap >= least * line.size)) return false;
  std::vector<float> others;
  for (size_t i = 1; i < words.size(); ++i)
    if (i != k) others.push_back(words[i].bbox.x0 - words[i - 1].bbox.x1);
  if (others.empty()) return true;
  std::ranges::nth_element(others, others.begin() + others.size() / 2);
  return gap >= ratio * others[others.size() / 2];
}

}  // namespace

RunIn run_in_heading(const Line& line, bool opens_paragraph) {
  const std::vector<Word>& words = line.words;
  if (words.size() < 2) return {};
  // A section number: several parts ("2.1", "3.2.1."), or a capital or roman numeral closed by
  // a full stop ("A.", "IV."). A one-part number of digits opens an item of a list.
  size_t first = 0;
  bool numbered = false;
  bool item_numbered = false;
  if (std::optional<size_t> parts = section_number_parts(words[0].text)) {
    bool digits = std::ranges::all_of(bare(words[0].text), is_ascii_digit);
    if (*parts < 2 && digits) return {};
    numbered = true;
    first = 1;
  } else if (is_item_number(words[0].text)) {
    item_numbered = true;
    first = 1;
  }
  if (first >= words.size()) return {};
  Style style = style_of(words[first]);
  if (style == Style::None) return {};
  // An item's number starts a heading only in italic ("1) Initialization:"): in bold it is a
  // list's item.
  if (item_numbered && style != Style::Italic) return {};
  if (!numbered && !opens_paragraph) return {};
  std::optional<char32_t> initial = first_scalar(words[first].text);
  if (!initial || !is_uppercase(*initial)) return {};
  if (is_label_word(words[first].text)) return {};

  // The name runs while the style lasts, through formulas set inside it; a full stop or colon
  // ends it early.
  auto in_style = [&](size_t k) { return style_of(words[k]) == style; };
  size_t end = first;
  while (end < words.size() && end < first + kMaxNameWords && !closes_name(words[end].text)) {
    if (in_style(end)) {
      ++end;
    } else if (is_formula(words[end].text) && end + 1 < words.size() && in_style(end + 1)) {
      end += 2;
    } else {
      break;
    }
  }
  if (end >= words.size()) return {};
  bool closed = in_style(end) && closes_name(words[end].text);
  if (closed) ++end;
  // Text in another style follows on the line: most of the rest.
  if (end >= words.size() || in_style(end)) return {};
  size_t styled_after = 0;
  for (size_t k = end; k < words.size(); ++k) styled_after += in_style(k);
  if (2 * styled_after > words.size() - end) return {};

  const std::string_view closing = words[end - 1].text;
  const std::string_view next = words[end].text;
  // A dash parts the name from the text ("Kepler-1 —— This star …"); a colon set apart from
  // the name, or inside the formula after it ("Input $: x, y$"), closes it as a label's.
  closed = closed || next.starts_with("\u2014");
  if (next.starts_with(':') || next.starts_with("$:")) return {};
  // A colon closes a label ("Input:", "Note:") as often as a heading; in italic after an item's
  // number it closes the heading of the lowest sections of some journals.
  if (closed && closing.ends_with(':') && !item_numbered && !numbered) return {};
  if (item_numbered && !closing.ends_with(':')) return {};
  // A name closed by an initial is an author's ("Smith, J."), as a bibliography sets it.
  if (closed && bare(closing).size() == 1 && !is_ascii_digit(bare(closing)[0])) return {};
  if (!closed) {
    // Without punctuation, a paragraph's heading is parted from its text by a wide space, or by
    // a somewhat wider one where a new sentence starts after it.
    std::optional<char32_t> next_initial = first_scalar(next);
    bool sentence = next_initial && is_uppercase(*next_initial);
    if (!wide_space_before(line, end, sentence ? kSentenceSpaceRatio : kWideSpaceRatio,
                           sentence ? 0.0f : kWideSpace))
      return {};
  }

  // A name: a word of letters that is not a statement's or a float's label ("Theorem 3 (Norm).",
  // "Figure A2.").
  std::span<const Word> name(words.data() + first, end - first);
  if (std::ranges::none_of(name, [](const Word& w) { return is_name_word(w.text); })) return {};
  // A name and a number is the label of a numbered thing ("Height 3.", "Case 2:").
  if (name.size() == 2 && numbers_something(name[1].text)) return {};
  std::string text = line.text();
  if (is_front_matter_line(text)) return {};
  return {end, numbered};
}

}  // namespace scrivane
