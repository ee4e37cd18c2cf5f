#include "scrivane/headings.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "scrivane/assemble.h"
#include "scrivane/front_lines.h"
#include "scrivane/text/lines.h"
#include "scrivane/text/unicode.h"

namespace scrivane {

namespace {

// The labels of statements and of floats, and the abstract's (lower case, without their full
// stop).
constexpr std::string_view kLabels[] = {
    "theorem",    "lemma",      "corollary",   "proposition", "definition", "remark",
    "example",    "proof",      "claim",       "conjecture",  "note",       "notation",
    "assumption", "hypothesis", "observation", "fact",        "exercise",   "problem",
    "solution",   "algorithm",  "step",        "property",    "question",   "answer",
    "axiom",      "figure",     "fig",         "table",       "tab",        "equation",
    "eq",         "listing",    "scheme",      "box",         "result",     "postulate",
    "abstract",   "summary",    "scholium",    "porism",
};

// The words that label a chapter or a part of a book or thesis, in the languages theses are
// mostly written in.
constexpr std::string_view kChapterLabels[] = {"chapter",  "appendix",      "part",
                                               "chapitre", "annexe",        "kapitel",
                                               "anhang",   "cap\u00EDtulo", "capitolo"};

// A contents page has at least this many lines with dot leaders.
constexpr size_t kMinLeaderLines = 3;
// Dot leaders: at least this many dots in a row, as words of their own or one word.
constexpr size_t kMinLeaderDots = 4;
// Entries of a contents page lie no further than this many of their sizes below its last entry
// with leaders.
constexpr float kEntryReach = 3.5f;
// A word of letters names something when it has at least this many.
constexpr size_t kMinNameLetters = 3;
// A chapter's label is set at least this many body sizes large.
constexpr float kChapterLabelSize = 1.2f;
// A chapter's name lies within this many of its sizes below the chapter's label.
constexpr float kChapterNameGap = 3.0f;
// A running head stands in this top share of its page.
constexpr float kRunningHeadTop = 0.12f;
constexpr float kDefaultPageHeight = 792.0f;

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// `word` without the punctuation that may close or open it.
std::string_view bare(std::string_view word) {
  while (!word.empty() && std::string_view(".,:;)]").contains(word.back())) word.remove_suffix(1);
  while (!word.empty() && std::string_view("([").contains(word.front())) word.remove_prefix(1);
  return word;
}

// A word that numbers something: it holds a digit ("2", "2.1", "A2", ".2"), or is a roman
// numeral or a capital letter.
bool numbers_something(std::string_view word) {
  std::string_view b = bare(word);
  if (b.empty()) return false;
  if (std::ranges::any_of(b, is_ascii_digit) || is_roman_numeral(b)) return true;
  return b.size() == 1 && ((b[0] >= 'A' && b[0] <= 'Z'));
}

size_t letters_in(std::string_view word) {
  size_t letters = 0;
  for (size_t pos = 0; pos < word.size();)
    if (is_alphabetic(next_scalar(word, pos))) ++letters;
  return letters;
}

bool is_page_number(std::string_view word) {
  constexpr size_t kMaxPageDigits = 4;
  if (!word.empty() && word.size() <= kMaxPageDigits && std::ranges::all_of(word, is_ascii_digit))
    return true;
  std::string upper;
  for (char c : word) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  return is_roman_numeral(upper) || upper == "I" || upper == "V" || upper == "X";
}

// The dots a word of leaders holds ("." alone, "....", "…"), 0 for any other word.
size_t leader_dots(std::string_view w) {
  if (!w.empty() && std::ranges::all_of(w, [](char c) { return c == '.'; })) return w.size();
  size_t dots = 0;
  for (size_t pos = 0; pos < w.size();) {
    if (next_scalar(w, pos) != U'\u2026') return 0;
    dots += 3;
  }
  return dots;
}

// Whether `words` are an entry of a table of contents: a name, then dot leaders that run to
// the end of the line or to the page number that ends it ("1.2 Related work . . . . 8"). A
// row of dots alone (a table's ellipsis) is none.
bool has_leaders(const std::vector<std::string_view>& words) {
  size_t end = words.size();
  if (end > 0 && is_page_number(words[end - 1])) --end;
  size_t dots = 0;
  size_t k = end;
  while (k > 0 && leader_dots(words[k - 1]) > 0) dots += leader_dots(words[--k]);
  if (dots < kMinLeaderDots) return false;
  return std::any_of(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(k),
                     [](std::string_view w) { return letters_in(w) >= 2; });
}

bool line_has_leaders(const Line& line) {
  std::vector<std::string_view> words;
  words.reserve(line.words.size());
  for (const Word& w : line.words) words.push_back(w.text);
  return has_leaders(words);
}

// A heading's name for comparing it with another: its words in lower case, without its number
// or chapter label; and its number, if it has one, without closing dots.
struct HeadingKey {
  std::string name;
  std::string number;
};

HeadingKey key_of(std::string_view text) {
  std::vector<std::string_view> words = split_white_space(text);
  size_t first = 0;
  HeadingKey key;
  if (words.size() >= 2 && is_chapter_label(std::string(words[0]) + " " + std::string(words[1]))) {
    key.number = std::string(bare(words[1]));
    first = 2;
  } else if (!words.empty() && section_number_parts(words[0])) {
    std::string_view number = words[0];
    while (number.ends_with('.')) number.remove_suffix(1);
    key.number = std::string(number);
    first = 1;
  }
  // Accents folded away: a running head may be set without them ("Blasius" for "Bläsius").
  for (size_t k = first; k < words.size(); ++k) {
    std::string lower = nfd(to_lower(words[k]));
    for (size_t pos = 0; pos < lower.size();) {
      size_t at = pos;
      char32_t c = next_scalar(lower, pos);
      bool combining = c >= 0x0300 && c <= 0x036F;
      if (!combining && (is_alphabetic(c) || is_numeric(c))) key.name.append(lower, at, pos - at);
    }
    key.name.push_back(' ');
  }
  return key;
}

}  // namespace

bool is_label_word(std::string_view word) {
  std::string lower = to_lower(bare(word));
  return std::ranges::find(kLabels, std::string_view(lower)) != std::end(kLabels);
}

bool is_label_line(std::string_view text) {
  std::vector<std::string_view> words = split_white_space(text);
  if (words.size() < 2 || !is_label_word(words[0]) || !numbers_something(words[1])) return false;
  if (words.size() == 2) return true;
  // The statement's name or source in parentheses after its number, and nothing else.
  std::string_view rest = trim_white_space(text.substr(words[2].data() - text.data()));
  while (!rest.empty() && std::string_view(".:").contains(rest.back())) rest.remove_suffix(1);
  return rest.starts_with('(') && rest.ends_with(')');
}

bool is_listing_line(std::string_view text) {
  std::vector<std::string_view> words = split_white_space(text);
  if (words.size() < 2) return false;
  std::string_view number = words[0];
  if (number.ends_with(':') || number.ends_with('.')) number.remove_suffix(1);
  constexpr size_t kMaxLineNumberDigits = 3;
  if (number.empty() || number.size() > kMaxLineNumberDigits ||
      !std::ranges::all_of(number, is_ascii_digit))
    return false;
  char c = words[1].front();
  return c >= 'a' && c <= 'z';
}

bool may_be_heading(std::string_view text) {
  if (is_front_matter_line(text) || is_label_line(text) || is_listing_line(text)) return false;
  // A word of at least three letters outside the text's formulas ("$…$", which may hold
  // blanks).
  bool in_formula = false;
  for (std::string_view word : split_white_space(text)) {
    size_t dollars = std::ranges::count(word, '$');
    bool outside = !in_formula && dollars == 0;
    if (dollars % 2 == 1) in_formula = !in_formula;
    if (outside && letters_in(word) >= kMinNameLetters) return true;
  }
  return false;
}

bool is_chapter_label(std::string_view text) {
  std::vector<std::string_view> words = split_white_space(text);
  if (words.size() != 2) return false;
  std::string lower = to_lower(words[0]);
  if (std::ranges::find(kChapterLabels, std::string_view(lower)) == std::end(kChapterLabels))
    return false;
  std::string_view number = words[1];
  while (!number.empty() && std::string_view(".:").contains(number.back())) number.remove_suffix(1);
  constexpr size_t kMaxChapterDigits = 3;
  if (!number.empty() && number.size() <= kMaxChapterDigits &&
      std::ranges::all_of(number, is_ascii_digit))
    return true;
  return (number.size() == 1 && std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ").contains(number)) ||
         is_roman_numeral(number);
}

void join_chapter_labels(std::vector<Block>& blocks, std::vector<size_t>& first_lines,
                         float body_size) {
  constexpr size_t kMaxNameWords = 24;
  size_t kept = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (kept > 0) {
      Block& label = blocks[kept - 1];
      const Block& name = blocks[i];
      // The name follows within a few of the label's sizes, and is no numbered section.
      bool named =
          (name.kind.type == BlockType::Heading ||
           (name.kind.type == BlockType::Paragraph && name.size >= label.size &&
            !more_words_than(name.text, kMaxNameWords))) &&
          !numbered_heading(name.text) && !is_chapter_label(name.text) &&
          name.bbox.y0 - label.bbox.y1 <= kChapterNameGap * std::max(label.size, name.size);
      // A book's or thesis's chapter label is set in display type; an appendix's label at the
      // text's size is a heading of its own over its name.
      bool display = label.size >= kChapterLabelSize * body_size;
      if (label.kind.type == BlockType::Heading && is_chapter_label(label.text) &&
          label.page == name.page && named && display) {
        label.text += " " + name.text;
        label.bbox = unite(label.bbox, name.bbox);
        label.size = std::max(label.size, name.size);
        continue;
      }
    }
    if (kept != i) {
      blocks[kept] = std::move(blocks[i]);
      first_lines[kept] = first_lines[i];
    }
    ++kept;
  }
  blocks.resize(kept);
  first_lines.resize(kept);
}

void demote_contents_entries(std::vector<Block>& blocks,
                             const std::vector<std::vector<Line>>& pages) {
  // Where each contents page's entries with leaders end: a chapter may start below them.
  std::vector<std::optional<float>> entries_end(pages.size());
  for (size_t p = 0; p < pages.size(); ++p) {
    size_t leaders = 0;
    float bottom = 0;
    for (const Line& line : pages[p]) {
      if (!line_has_leaders(line)) continue;
      ++leaders;
      bottom = std::max(bottom, line.baseline);
    }
    if (leaders >= kMinLeaderLines) entries_end[p] = bottom;
  }
  std::optional<size_t> page_seen;
  for (Block& b : blocks) {
    if (b.page >= entries_end.size() || !entries_end[b.page]) continue;
    bool first = page_seen != b.page;
    page_seen = b.page;
    // The entries without leaders (a part's or chapter's line) follow the last one closely.
    bool among = b.bbox.y0 <= *entries_end[b.page] + kEntryReach * std::max(b.size, 1.0f);
    if (b.kind.type == BlockType::Heading && among && !(first && !more_words_than(b.text, 3)))
      b.kind = BlockKind::of(BlockType::Paragraph);
  }
}

void demote_repeated_heads(std::vector<Block>& blocks, const std::vector<float>& heights) {
  std::vector<HeadingKey> earlier;
  std::vector<size_t> earlier_pages;
  std::optional<size_t> page_seen;
  for (Block& b : blocks) {
    bool first = page_seen != b.page;
    page_seen = b.page;
    if (b.kind.type != BlockType::Heading) continue;
    HeadingKey key = key_of(b.text);
    float height = b.page < heights.size() ? heights[b.page] : kDefaultPageHeight;
    bool at_top = first && height > 0 && b.bbox.y1 <= kRunningHeadTop * height;
    bool repeats = false;
    for (size_t k = 0; k < earlier.size() && at_top && !repeats; ++k) {
      const HeadingKey& e = earlier[k];
      repeats = earlier_pages[k] < b.page && e.name == key.name && !key.name.empty() &&
                (e.number.empty() || key.number.empty() || e.number == key.number);
    }
    if (repeats) {
      b.kind = BlockKind::of(BlockType::Paragraph);
      continue;
    }
    earlier.push_back(std::move(key));
    earlier_pages.push_back(b.page);
  }
}

}  // namespace scrivane
