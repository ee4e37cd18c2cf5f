#include "scrivane/breaks.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "scrivane/refs.h"
#include "scrivane/text/lines.h"
#include "scrivane/text/unicode.h"
#include "scrivane/text/vocab.h"

namespace scrivane {

namespace {

// A first line set in by more than this share of its size opens a paragraph.
constexpr float kIndentShare = 0.5f;
// The second line of a block lies within its box, give or take this much (points).
constexpr float kBoxSlack = 0.5f;
// Text whose first (or last) this many words hold at least kMinNames words of kLongWord
// letters or more, this share of them capitalised, names things rather than running on.
constexpr size_t kNameWords = 10;
constexpr size_t kLongWord = 4;
constexpr size_t kMinNames = 3;
constexpr float kNameShare = 0.6f;
// An axis title or a panel's name: at most this many words within this many points of a
// figure's region.
constexpr size_t kMaxTitleWords = 6;
constexpr float kTitleMargin = 36.0f;
// A block of fewer words is a label ("(c) (d)"), not a paragraph cut by a break.
constexpr size_t kMinProseWords = 4;
// Sizes this close (points) are one size, as within a run of lines.
constexpr float kSizeTolerance = 0.4f;
// A short block in another size between the halves (a running head left in, the second line
// of a caption) is passed over like a float.
constexpr size_t kMaxAsideWords = 20;

struct Key {
  size_t page;
  size_t position;
  auto operator<=>(const Key&) const = default;
};

bool is_paragraph(const Block& b) {
  return b.kind.type == BlockType::Paragraph;
}

// Footnotes and captions stand between the halves of a paragraph without ending it.
bool passes_over(const Block& b) {
  return b.kind.type == BlockType::Footnote || b.kind.type == BlockType::Caption;
}

// The text ends a sentence: ".", "!", "?" or ":" before any closing quotes and brackets.
bool ends_sentence(std::string_view text) {
  text = trim_white_space_end(text);
  constexpr std::string_view kClosing[] = {")", "]", "'", "\"", "\u2019", "\u201D"};
  bool trimmed = true;
  while (trimmed && !text.empty()) {
    trimmed = false;
    for (std::string_view c : kClosing) {
      if (text.ends_with(c)) {
        text.remove_suffix(c.size());
        trimmed = true;
      }
    }
  }
  return text.ends_with('.') || text.ends_with('!') || text.ends_with('?') || text.ends_with(':');
}

// The text ends with an abbreviation whose full stop ends no sentence ("e.g.", "et al.").
bool ends_with_abbreviation(std::string_view text) {
  text = trim_white_space_end(text);
  constexpr std::string_view kAbbreviations[] = {" e.g.", " i.e.", " al.",  " cf.", " vs.",
                                                 " Fig.", " Eq.",  " Ref.", " No."};
  return std::ranges::any_of(kAbbreviations, [&](std::string_view a) { return text.ends_with(a); });
}

// The text can go on a sentence: it opens with a letter, punctuation that cannot open one, or
// an opening bracket or quote; a number or a formula's remnant opens something else.
bool opens_continuation(std::string_view text) {
  std::optional<char32_t> first = first_scalar(trim_white_space_start(text));
  if (!first) return false;
  if (is_alphabetic(*first)) {
    // A lone capitalised word is a label or a heading ("Abstract").
    return more_words_than(text, 1) || !is_uppercase(*first);
  }
  // A number goes on a sentence when a lower-case word follows it ("74 to 29 kg").
  if (is_numeric(*first)) {
    std::string_view rest = trim_white_space_start(text);
    rest = trim_white_space_start(rest.substr(std::min(rest.find(' '), rest.size())));
    std::optional<char32_t> next = first_scalar(rest);
    return next && is_alphabetic(*next) && !is_uppercase(*next);
  }
  return std::u32string_view(U",;)](\u201C\u2018\"'").contains(*first);
}

// The last few words of the text.
std::string_view tail_words(std::string_view text) {
  text = trim_white_space_end(text);
  size_t at = text.size();
  for (size_t words = 0; words < kNameWords && at > 0;) {
    size_t space = text.rfind(' ', at - 1);
    if (space == std::string_view::npos) return text;
    at = space;
    ++words;
  }
  return text.substr(at);
}

// The first few words are mostly capitalised: names, affiliations, a title, a table's header
// or a reference's authors rather than running prose.
bool names_things(std::string_view text) {
  size_t seen = 0, long_words = 0, capitalised = 0;
  std::string_view rest = trim_white_space_start(text);
  while (!rest.empty() && seen < kNameWords) {
    size_t end = std::min(rest.find(' '), rest.size());
    std::string_view word = rest.substr(0, end);
    ++seen;
    size_t letters = 0;
    for (size_t pos = 0; pos < word.size();) letters += is_alphabetic(next_scalar(word, pos));
    if (letters >= kLongWord) {
      ++long_words;
      std::optional<char32_t> first = first_scalar(word);
      capitalised += first && is_uppercase(*first);
    }
    rest = trim_white_space_start(rest.substr(end));
  }
  return capitalised >= kMinNames &&
         static_cast<float>(capitalised) >= kNameShare * static_cast<float>(long_words);
}

// The text goes on a sentence: a lower-case letter or punctuation that cannot open one.
bool continues_sentence(std::string_view text) {
  std::optional<char32_t> first = first_scalar(trim_white_space_start(text));
  if (!first) return false;
  if (is_alphabetic(*first)) return !is_uppercase(*first);
  return std::u32string_view(U",;)]").contains(*first);
}

// Whether the block's first line is set in from its second, as a paragraph's first line is.
bool indented(const Block& block, size_t first, const std::vector<Line>& lines) {
  if (first + 1 >= lines.size()) return false;
  const Line& a = lines[first];
  const Line& b = lines[first + 1];
  if (!(b.baseline > a.baseline) || b.bbox.y1 > block.bbox.y1 + kBoxSlack) return false;
  return a.bbox.x0 - b.bbox.x0 > kIndentShare * a.size;
}

// Whether `b` starts the next column or page after `a` (or lies past a float below it).
bool after_break(const Block& a, const Block& b, bool over_float) {
  if (b.page > a.page) return true;
  if (b.page != a.page) return false;
  float width = a.bbox.x1 - a.bbox.x0;
  bool next_column = b.bbox.y0 < a.bbox.y1 && b.bbox.x0 >= a.bbox.x0 + width / 2;
  bool below_float = over_float && b.bbox.y0 >= a.bbox.y1 &&
                     std::fmin(a.bbox.x1, b.bbox.x1) > std::fmax(a.bbox.x0, b.bbox.x0);
  return next_column || below_float;
}

// The halves of a paragraph are set in one size.
bool same_size(const Block& a, const Block& b) {
  return std::fabs(a.size - b.size) <= kSizeTolerance;
}

// Text in smaller type than the paragraph below its first half, whatever block assembly made
// of it: footnotes taken for a list or for paragraphs, at the foot of the column.
bool footnote_below(const Block& b, const Block& paragraph, const Block& half) {
  return (is_paragraph(b) || b.kind.type == BlockType::ListItem) &&
         b.size < paragraph.size - kSizeTolerance && b.page == half.page &&
         b.bbox.y0 >= half.bbox.y1 - kBoxSlack;
}

// A block of one character: an ornament or a stray mark, never a paragraph's continuation. A
// lone full stop is the end of a sentence closed after a display, and ends the paragraph.
bool is_lone_mark(const Block& b) {
  std::string_view text = trim_white_space(b.text);
  return scalar_count(text) <= 1 && !ends_sentence(text);
}

// A float's caption, whatever block assembly made of it ("TABLE I", "Fig. 3").
bool opens_caption(std::string_view text) {
  size_t end = 0;
  text = trim_white_space_start(text);
  while (end < text.size() && text[end] != ' ') ++end;
  std::string word = to_lower(text.substr(0, end));
  if (word != "figure" && word != "fig." && word != "table" && word != "algorithm" &&
      word != "listing")
    return false;
  std::string_view rest = trim_white_space_start(text.substr(end));
  size_t label = 0;
  while (label < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[label])) != 0))
    ++label;
  std::string_view number = rest.substr(0, label);
  bool roman = !number.empty() && std::ranges::all_of(number, [](char c) {
    return std::string_view("IVXLC").contains(c);
  });
  bool digits = !number.empty() && std::isdigit(static_cast<unsigned char>(number[0])) != 0;
  return roman || digits;
}

// "[12] ..." or "12. ...": an entry of a numbered list of references.
bool opens_entry(std::string_view text) {
  text = trim_white_space_start(text);
  size_t digits_from = text.starts_with('[') ? 1 : 0;
  size_t end = digits_from;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == digits_from || end >= text.size()) return false;
  return digits_from == 1 ? text[end] == ']' : text[end] == '.';
}

// The text up to its first run-in full stop or colon ("References. [1] ..."), at most a line.
std::string_view first_words(std::string_view text) {
  constexpr size_t kHeadingBytes = 40;
  text = text.substr(0, std::min(text.size(), kHeadingBytes));
  size_t stop = text.find_first_of(".:");
  return stop == std::string_view::npos ? std::string_view() : text.substr(0, stop);
}

// A figure's own text: its labels as figure placement takes them, and a short title set no
// larger than the text (`size`) just beyond them, as an axis title may stand. Block assembly
// may make such a title a heading; between the halves of a sentence it is none.
bool inside_figure(const Block& block, std::span<const std::vector<Rect>> figures, float size = 0) {
  if (block.page >= figures.size()) return false;
  return std::ranges::any_of(figures[block.page], [&](const Rect& r) {
    if (is_figure_label(block, {block.page, r})) return true;
    if (!(block.size <= size + kSizeTolerance) || more_words_than(block.text, kMaxTitleWords))
      return false;
    const Rect& b = block.bbox;
    return b.x0 >= r.x0 - kTitleMargin && b.x1 <= r.x1 + kTitleMargin &&
           b.y0 >= r.y0 - kTitleMargin && b.y1 <= r.y1 + kTitleMargin;
  });
}

// Appends `next` to `text` across the break, rejoining a word a hyphen cut there.
void append_across(std::string& text, std::string_view next, const Vocabulary& vocabulary) {
  next = trim_white_space(next);
  size_t last_space = text.rfind(' ');
  size_t w_start = last_space == std::string::npos ? 0 : last_space + 1;
  std::string_view w = std::string_view(text).substr(w_start);
  size_t hyphen = w.ends_with('-') ? 1 : w.ends_with("\u2010") ? 3 : 0;
  size_t f_end = std::min(next.find(' '), next.size());
  std::string_view f = next.substr(0, f_end);
  if (hyphen > 0 && w.size() > hyphen && continues_sentence(f)) {
    std::string_view head = w.substr(0, w.size() - hyphen);
    // Without the vocabulary's word the hyphen stays: a compound broken at its own hyphen.
    std::string word = vocabulary.rejoin(head, f).value_or(std::string(w).append(f));
    text.resize(w_start);
    text += word;
    text.append(next.substr(f_end));
    return;
  }
  text.push_back(' ');
  text.append(next);
}

}  // namespace

size_t join_across_breaks(Assembled& assembled, const std::vector<std::vector<Line>>& pages,
                          std::span<const std::vector<size_t>> positions,
                          std::span<const LiftedEquation> equations,
                          std::span<const std::vector<Rect>> figures,
                          const Vocabulary& vocabulary) {
  std::vector<Block>& blocks = assembled.document.blocks;
  std::vector<size_t>& first_lines = assembled.first_lines;
  const size_t n = std::min(blocks.size(), first_lines.size());
  auto key_of = [&](size_t k) {
    const Block& b = blocks[k];
    size_t line = first_lines[k];
    size_t position = b.page < positions.size() && line < positions[b.page].size()
                          ? positions[b.page][line]
                          : line;
    return Key{b.page, position};
  };
  // A displayed equation between the halves belongs to the text around it.
  auto equation_between = [&](size_t a, size_t b) {
    Key from = key_of(a), to = key_of(b);
    return std::ranges::any_of(equations, [&](const LiftedEquation& e) {
      Key k{e.page, e.position};
      // Labels of a figure taken for a formula are the figure's, not the text's.
      Block where;
      where.page = e.page;
      where.bbox = e.bbox;
      return from < k && k < to && !inside_figure(where, figures);
    });
  };

  std::vector<bool> joined(n, false);
  size_t joins = 0;
  for (size_t a = 0; a < n; ++a) {
    // Entries of a reference list rarely end with a full stop; they are not paragraphs.
    if (is_bibliography_heading(blocks[a].text) ||
        is_bibliography_heading(first_words(blocks[a].text)))
      break;
    // A list item runs on across a break as a paragraph does.
    bool prose = (is_paragraph(blocks[a]) || blocks[a].kind.type == BlockType::ListItem) &&
                 more_words_than(blocks[a].text, kMinProseWords - 1);
    if (joined[a] || !prose || inside_figure(blocks[a], figures)) continue;
    size_t tail = a;  // the last half joined so far
    // Floats and asides may stand between the halves anywhere; text below them in the same
    // column may go on the paragraph.
    auto float_between = [&](const Block& b) {
      return passes_over(b) || inside_figure(b, figures) || opens_caption(b.text) ||
             (is_paragraph(b) && !same_size(b, blocks[a]) &&
              !more_words_than(b.text, kMaxAsideWords)) ||
             inside_figure(b, figures, blocks[a].size);
    };
    // Footnotes at the foot of the first half's column and lone marks are passed over too, but
    // the second half must then open another column or page.
    auto foot_between = [&](const Block& b) {
      return footnote_below(b, blocks[a], blocks[tail]) || is_lone_mark(b);
    };
    while (true) {
      size_t b = tail + 1;
      bool over_float = false;
      while (b < n && (joined[b] || float_between(blocks[b]) || foot_between(blocks[b]))) {
        over_float = over_float || (!joined[b] && float_between(blocks[b]));
        ++b;
      }
      if (b >= n || !is_paragraph(blocks[b]) || opens_entry(blocks[b].text) ||
          is_bibliography_heading(blocks[b].text))
        break;
      const Block& next = blocks[b];
      if (!same_size(next, blocks[a]) || !after_break(blocks[tail], next, over_float)) break;
      bool goes_on = (!ends_sentence(blocks[a].text) || ends_with_abbreviation(blocks[a].text)) &&
                     opens_continuation(next.text) && !names_things(tail_words(blocks[a].text)) &&
                     !names_things(next.text);
      const std::vector<Line>* lines = next.page < pages.size() ? &pages[next.page] : nullptr;
      if (!goes_on || (lines && indented(next, first_lines[b], *lines)) ||
          equation_between(tail, b))
        break;
      append_across(blocks[a].text, next.text, vocabulary);
      joined[b] = true;
      tail = b;
      ++joins;
    }
  }
  if (joins == 0) return 0;
  size_t kept = 0;
  for (size_t k = 0; k < blocks.size(); ++k) {
    if (k < n && joined[k]) continue;
    if (kept != k) {
      blocks[kept] = std::move(blocks[k]);
      if (k < first_lines.size()) first_lines[kept] = first_lines[k];
    }
    ++kept;
  }
  blocks.resize(kept);
  first_lines.resize(std::min(first_lines.size(), kept));
  return joins;
}

}  // namespace scrivane
