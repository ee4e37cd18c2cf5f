#include "scrivane/assemble.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "scrivane/front_lines.h"
#include "scrivane/headings.h"
#include "scrivane/refs.h"
#include "scrivane/runin.h"
#include "scrivane/text/lines.h"
#include "scrivane/text/unicode.h"
#include "scrivane/text/vocab.h"

namespace scrivane {

namespace {

// Lines of one run differ in size by no more than this (points).
constexpr float kRunSizeTolerance = 0.4f;
// A baseline step beyond this many leadings starts a new run (leadings scaled up for lines set
// larger than the body).
constexpr float kRunBreakGap = 1.45f;
// Headings are set at least this many body sizes, unless numbered or bold.
constexpr float kHeadingSize = 1.06f;
// A heading set this many body sizes large may fill its first line and wrap to a shorter second
// one: text in a size this far above the body's is display type, not a paragraph.
constexpr float kDisplaySize = 1.3f;
// A heading in one full line is set at least this many body sizes large (a section's size in
// the common classes is 1.44 body sizes); a running head set a little larger is not. It has a
// few words: a word alone as wide as the page's widest line is a stamp ("PREPRINT").
constexpr float kDisplayLineSize = 1.4f;
constexpr size_t kDisplayLineWords = 3;
// Footnotes are set below this many body sizes...
constexpr float kFootnoteSize = 0.92f;
// ...and start no higher than this share of the page height.
constexpr float kFootnoteTop = 0.68f;
// A heading's widest line spans at most this share of the page's widest line.
constexpr float kHeadingWidthRatio = 0.9f;
constexpr size_t kHeadingMaxLines = 2;
constexpr size_t kHeadingMaxWords = 14;
// A chapter's name in display type, or a numbered bold heading, may take a line more; the
// latter's name may run to this many words.
constexpr size_t kLongHeadingMaxLines = 3;
constexpr size_t kLongHeadingMaxWords = 24;
// A fragment starts within this many leadings below the paragraph it continues.
constexpr float kMergeGap = 1.6f;
// A fragment beside a paragraph overlaps it by this share of the smaller height.
constexpr float kMergeOverlap = 0.5f;
constexpr size_t kFragmentMaxWords = 3;
// Heading sizes this close (points) count as the same level.
constexpr float kHeadingSizeTolerance = 0.25f;
constexpr uint8_t kMaxHeadingLevel = 6;
// Caption markers are looked for in this many leading characters.
constexpr size_t kCaptionPrefix = 24;
// A caption of at most this many words is its label alone ("TABLE IV", "Fig. 3.").
constexpr size_t kCaptionLabelWords = 2;
// The title is one of this many leading blocks.
constexpr size_t kTitleWindow = 4;
constexpr size_t kTitleMinWords = 2;
constexpr size_t kTitleMaxWords = 25;
// The body counts as set in bold when at least this share of its words is bold.
constexpr float kBoldBodyShare = 0.9f;
// A first page without a title holding no more words than this is a cover sheet with a label
// ("PREPRINT", "Accepted manuscript"): the title is on the page after it.
constexpr size_t kCoverMaxWords = 3;
// A step of an algorithm numbered without a dot has at least this many words, where it holds
// no formula.
constexpr size_t kStepMinWords = 6;
// List items this many blocks apart still form a list.
constexpr size_t kListNeighbourhood = 2;
// An ordered-list marker is shorter than this many bytes.
constexpr size_t kListMarkerBytes = 7;
// A line whose left edge lies this many of its sizes off the line above it is indented or
// hanging: an item's marker, or the text returning to the margin after a list.
constexpr float kItemIndent = 0.5f;
// The line above ended its text when it stops this many of its sizes short of the widest of
// its neighbours.
constexpr float kShortLine = 2.0f;
constexpr float kDefaultPageHeight = 792.0f;
// The Latin blocks end here; below it a letter that is not upper case is lower case.
constexpr char32_t kLatinEnd = 0x250;
// A short line set apart over the text below it (centred or bold, further from the text than
// its lines are from each other) is a heading of at most this many words ("Abstract").
constexpr size_t kSetApartMaxWords = 4;
// ...and at most this share of the width of the line below it.
constexpr float kSetApartWidth = 0.5f;
// A centred heading stands at least this many of its sizes in from the text's left edge.
constexpr float kCentredHeadingInset = 2.0f;
// Centred headings rank above flush ones of their size where there are at least this many.
constexpr size_t kMinCentredPeers = 3;
// A heading's left edge lies within this many of its sizes of the text's below it.
constexpr float kHeadingIndent = 2.0f;
// Centred: its middle lies within this share of the width of the line below from that line's.
constexpr float kCentredShare = 0.05f;
// Further: its step to the next line exceeds the next step by this factor.
constexpr float kSetApartStep = 1.2f;
// The stretch of author lines under the title ends within this many pages.
constexpr size_t kFrontPages = 3;
// Lines of one title lie no further apart than this many of its font sizes, box to box.
constexpr float kTitleLineGap = 0.5f;
// The abstract or the first paragraph of the text: a paragraph of at least this many words
// ending a sentence. Before it, between the title and the first section, lie the author,
// affiliation, address and date lines.
constexpr size_t kOpeningWords = 20;
// A run-in heading's name has at most this many words.
constexpr size_t kRunInMaxWords = 8;
// A heading has at least this many letters.
constexpr size_t kMinHeadingLetters = 2;
// A section's name has a word of at least this many letters.
constexpr size_t kMinNameWord = 3;
// The first word of a section's name has at least this many characters.
constexpr size_t kMinNameLetters = 2;
// A bold line naming a section over plain text spans at most this share of the line below.
constexpr float kNamedLineWidth = 0.85f;
// Words further apart than this many of their line's sizes lie in different columns.
constexpr float kColumnGap = 1.5f;
// A numbered heading line inside a run spans at most this share of its neighbours' width.
constexpr float kHeadingLineWidth = 0.7f;
// ...or it is centred, inset from both ends of its neighbour by at least this many of its sizes.
constexpr float kCentredInset = 1.0f;
// A section number has at most this many parts ("1.2.3.4"), each of at most kMaxNumberDigits
// digits: a longer number in front of a short line is a margin line number or a figure's
// axis label, not a section.
constexpr size_t kMaxNumberParts = 4;
constexpr size_t kMaxNumberDigits = 2;
// A bibliography's hanging indent sets its continuation lines at least this many of their sizes
// in from the line that opens the entry (half an em in some journals; the left edges of lines
// of one column differ by a few hundredths of one)...
constexpr float kMinHang = 0.3f;
// ...and at most this many; further in is a centred or displayed line.
constexpr float kMaxHang = 4.0f;
// Lines within this many of the next ones decide whether a bibliography hangs its entries.
constexpr size_t kHangLookahead = 12;

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_ascii_letter(char c) {
  return is_ascii_upper(c) || (c >= 'a' && c <= 'z');
}

// The first White_Space-separated token of `s`; `end` is set to the byte just past it.
std::string_view first_token(std::string_view s, size_t& end) {
  size_t start = s.size() - trim_white_space_start(s).size();
  end = start;
  while (end < s.size()) {
    size_t next = end;
    if (is_white_space(next_scalar(s, next))) break;
    end = next;
  }
  return s.substr(start, end - start);
}

// Bytes of the hyphen ending `w` ("-", U+2010 or a soft hyphen), 0 when it ends with none.
size_t hyphen_suffix(std::string_view w) {
  if (w.ends_with('-')) return 1;
  if (w.ends_with("\u2010")) return 3;
  if (w.ends_with("\u00AD")) return 2;
  return 0;
}

// Bytes of the opening punctuation in front of a word ("(fac-", "\u201Cwell-"), which stays in
// front of whatever the word becomes.
size_t opening_punctuation(std::string_view w) {
  constexpr std::string_view kOpening[] = {"(", "[", "{", "\"", "'", "\u2018", "\u201C"};
  size_t n = 0;
  bool found = true;
  while (found) {
    found = false;
    for (std::string_view p : kOpening) {
      if (w.substr(n).starts_with(p)) {
        n += p.size();
        found = true;
        break;
      }
    }
  }
  return n;
}

// The length of `word` without the punctuation that may follow a word ("tion," "tion)."), so
// that the rest of a broken word is judged by its letters.
size_t without_trailing_punctuation(std::string_view word) {
  constexpr std::string_view kClosing[] = {".", ",", ";", ":",  "!",      "?",     ")",
                                           "]", "}", "'", "\"", "\u2019", "\u201D"};
  bool trimmed = true;
  while (trimmed && !word.empty()) {
    trimmed = false;
    for (std::string_view p : kClosing) {
      if (word.size() > p.size() && word.ends_with(p)) {
        word.remove_suffix(p.size());
        trimmed = true;
        break;
      }
    }
  }
  return word.size();
}

// The line ending in `w` ends in a hyphen that may break a word.
bool ends_in_break(std::string_view w) {
  size_t hyphen = hyphen_suffix(w);
  return hyphen > 0 && w.size() > hyphen + opening_punctuation(w);
}

// Joins `next` onto `text` across a word broken at the line end; false when it is not broken.
bool join_broken_word(std::string& text, std::string_view next, const Vocabulary& vocabulary) {
  size_t last_space = text.rfind(' ');
  size_t w_start = last_space == std::string::npos ? 0 : last_space + 1;
  w_start += opening_punctuation(std::string_view(text).substr(w_start));
  std::string_view w = std::string_view(text).substr(w_start);
  // The punctuation after the rest of the word stays where it was, after the joined word.
  size_t f_end =
      without_trailing_punctuation(next.substr(0, std::min(next.find(' '), next.size())));
  std::string_view f = next.substr(0, f_end);
  std::optional<std::string> joined;
  if (size_t hyphen = hyphen_suffix(w)) {
    std::string_view head = w.substr(0, w.size() - hyphen);
    if (head.empty()) return false;
    // A soft hyphen only ever marks a break; a visible one may belong to a compound.
    if (w.ends_with("\u00AD"))
      joined = std::string(head).append(f);
    else
      joined = vocabulary.mend_hyphenated(head, w.substr(head.size()), f);
  } else {
    joined = vocabulary.rejoin(w, f);
  }
  if (!joined) return false;
  text.resize(w_start);
  text += *joined;
  text.append(next.substr(f_end));
  return true;
}

// The text of a run: its lines joined by spaces, with words broken at line ends rejoined.
std::string run_text(std::span<const Line> run, const Vocabulary& vocabulary) {
  float right = run.front().bbox.x1;
  for (const Line& line : run) right = std::max(right, line.bbox.x1);
  std::string text = run.front().text();
  for (size_t i = 1; i < run.size(); ++i) {
    const Line& prev = run[i - 1];
    std::string next = run[i].text();
    // A line ending in a hyphen breaks a word wherever its edge lies (a justified line ending in
    // a long unbreakable word falls short); without a hyphen, only a line that runs to the
    // run's right edge can have had a word cut at its end.
    size_t last_space = text.rfind(' ');
    std::string_view last =
        std::string_view(text).substr(last_space == std::string::npos ? 0 : last_space + 1);
    bool full = right - prev.bbox.x1 <= prev.size;
    if ((full || ends_in_break(last)) && join_broken_word(text, next, vocabulary)) continue;
    text.push_back(' ');
    text += next;
  }
  return text;
}

// The number after a caption's marker in capital roman numerals, as several journal classes
// number their tables: the label alone ("TABLE IV", its title on the next line) or closed by a
// full stop or colon ("TABLE I. Parameters"). Running text opens with one too ("Table I lists").
bool roman_caption_number(std::string_view text) {
  size_t end = 0;
  first_token(text, end);
  std::string_view rest = text.substr(end);
  std::string_view number = first_token(rest, end);
  bool alone = trim_white_space(rest.substr(end)).empty();
  bool closed = number.ends_with('.') || number.ends_with(':');
  if (closed) number.remove_suffix(1);
  if (!alone && !closed) return false;
  if (number.size() == 1) return std::string_view("IVX").contains(number[0]);
  return is_roman_numeral(number);
}

bool is_caption(std::string_view text) {
  size_t pos = 0;
  for (size_t n = 0; n < kCaptionPrefix && pos < text.size(); ++n) next_scalar(text, pos);
  std::string prefix = to_lower(text.substr(0, pos));
  constexpr std::string_view kMarkers[] = {"figure", "fig.", "table", "algorithm", "listing"};
  bool marked = std::ranges::any_of(
      kMarkers, [&](std::string_view m) { return std::string_view(prefix).starts_with(m); });
  // Supplementary figures and tables of some journals ("Extended Data Fig. 3 | …").
  constexpr std::string_view kExtended = "extended data ";
  if (prefix.starts_with(kExtended)) return is_caption(text.substr(kExtended.size()));
  // Some journals drop the abbreviation's full stop ("Fig 5. Evolved …").
  constexpr std::string_view kBareFig = "fig ";
  if (prefix.starts_with(kBareFig) && prefix.size() > kBareFig.size() &&
      is_ascii_digit(prefix[kBareFig.size()]))
    return true;
  return marked && (std::ranges::any_of(prefix, is_ascii_digit) || roman_caption_number(text));
}

bool is_bullet(char32_t c) {
  switch (c) {
    case U'*':
    case U'-':
    case U'\u00B7':
    case U'\u2013':
    case U'\u2014':
    case U'\u2022':
    case U'\u2023':
    case U'\u2217':
    case U'\u25AA':
    case U'\u25E6':
      return true;
    default:
      return false;
  }
}

bool is_unordered_item(std::string_view text) {
  if (text.empty()) return false;
  size_t pos = 0;
  if (!is_bullet(next_scalar(text, pos)) || pos >= text.size()) return false;
  return is_white_space(next_scalar(text, pos));
}

// "1.", "(a)", "iv)", "2:", "B." or "(3" followed by more text.
bool is_ordered_item(std::string_view text) {
  size_t end = 0;
  std::string_view token = first_token(text, end);
  if (token.empty() || token.size() >= kListMarkerBytes) return false;
  if (trim_white_space(text.substr(end)).empty()) return false;
  size_t open = 0;
  while (open < token.size() && token[open] == '(') ++open;
  size_t close = token.size();
  while (close > open && std::string_view(").:").contains(token[close - 1])) --close;
  if (open == 0 && close == token.size()) return false;
  std::string_view core = token.substr(open, close - open);
  if (core.empty()) return false;
  if (std::ranges::all_of(core, is_ascii_digit)) return true;
  if (std::ranges::all_of(core, [](char c) { return std::string_view("ivxl").contains(c); }))
    return true;
  return core.size() == 1 && is_ascii_letter(core[0]);
}

// A word of letters only, long enough to name something (not a symbol as "M" or "$x$").
bool is_name_word(std::string_view w) {
  if (scalar_count(w) < kMinNameWord) return false;
  for (size_t pos = 0; pos < w.size();)
    if (!is_alphabetic(next_scalar(w, pos))) return false;
  return true;
}

// A heading names something: a number or a mark alone ("1", "*") is a figure's label, and a
// letter alone a drop capital torn from its line or a panel's label ("T", "b").
bool names_something(std::string_view text) {
  size_t letters = 0;
  for (size_t pos = 0; pos < text.size();)
    if (is_alphabetic(next_scalar(text, pos)) && ++letters >= kMinHeadingLetters) return true;
  return false;
}

// Dates on a title page ("12 March 2023", "Received 4 October 2021") end with a year.
bool ends_with_year(std::string_view text) {
  constexpr size_t kYearDigits = 4;
  size_t digits = 0;
  while (digits < text.size() && is_ascii_digit(text[text.size() - 1 - digits])) ++digits;
  return digits == kYearDigits;
}

// Numbered text that reads on as a sentence ("2. accept or reject the step;"): a list item,
// not a section. Headings start with a capital after their number and end without a comma or
// semicolon.
bool reads_on(std::string_view text) {
  if (text.ends_with(',') || text.ends_with(';')) return true;
  size_t end = 0;
  first_token(text, end);
  std::optional<char32_t> next = first_scalar(trim_white_space(text.substr(end)));
  // Latin letters only: other scripts may have no case to tell.
  return next && *next < kLatinEnd && is_alphabetic(*next) && !is_uppercase(*next);
}

struct PageMeasures {
  float width;   // the widest line, at least 1
  float height;  // the page height
  // The document's body is set in a serif face, so that a line in a sans-serif one stands out.
  bool serif_body = false;
  // Nearly all of the body is set in a bold face (or its fonts claim so): bold sets no line
  // apart.
  bool bold_body = false;
};

// A footnote's mark where its note starts a line: a reference sign ("∗", "†", "‡", "§", "¶",
// "‖") or a number of at most three digits, plain or raised.
bool is_note_mark(std::string_view word) {
  constexpr size_t kMaxMarkDigits = 3;
  if (!word.empty() && word.size() <= kMaxMarkDigits && std::ranges::all_of(word, is_ascii_digit))
    return true;
  size_t pos = 0;
  char32_t c = next_scalar(word, pos);
  if (pos != word.size()) return false;
  return std::u32string_view(U"*\u2217\u2020\u2021\u00A7\u00B6\u2016").contains(c) ||
         c == U'\u00B9' || c == U'\u00B2' || c == U'\u00B3' || (c >= 0x2070 && c <= 0x2079);
}

// Every word of letters on the line is bold (its number and formulas may be set otherwise):
// not a bold lead with the text after it.
bool every_word_bold(const Line& line) {
  return line.bold && std::ranges::all_of(line.words, [](const Word& w) {
           return w.bold || w.text.starts_with('$') || !names_something(w.text);
         });
}

BlockKind classify(std::span<const Line> run, std::string_view text, float size,
                   const PageMeasures& page, float body_size, bool set_apart, const Line* below) {
  if (is_caption(text)) return BlockKind::of(BlockType::Caption);
  // The bibliography's heading alone on its line is a heading however it is set (at body size,
  // centred over the page above references in two columns).
  if (run.size() == 1 && is_bibliography_heading(text)) return BlockKind::heading(1);

  // Display type (a chapter's name) and a numbered bold heading may take a third line.
  bool display = size >= kDisplaySize * body_size;
  bool bold_run = !page.bold_body && std::ranges::all_of(run, &Line::bold);
  size_t max_lines =
      display || (bold_run && numbered_heading(text)) ? kLongHeadingMaxLines : kHeadingMaxLines;
  if (run.size() <= max_lines && may_be_heading(text)) {
    size_t words = count_words(text);
    // A bare number ("1", not "1." or "I.") in front of text set smaller than the body is a
    // footnote's mark or a figure's label, not a section number.
    size_t number_end = 0;
    bool small_bare_number =
        size < kFootnoteSize * body_size && !first_token(text, number_end).contains('.');
    bool numbered = numbered_heading(text) && !small_bare_number && !reads_on(text);
    float widest = 0;
    for (const Line& line : run) widest = std::max(widest, line.bbox.width());
    // Bold formulas are no headings: a bold heading has a word of letters.
    bool all_bold = !page.bold_body && std::ranges::all_of(run, &Line::bold);
    bool all_italic = std::ranges::all_of(run, &Line::italic);
    bool all_sans = page.serif_body && std::ranges::all_of(run, &Line::sans);
    // A numbered line in large type is a heading however much of a narrow column it fills.
    bool large = size >= kHeadingSize * body_size;
    bool wrapped_display =
        (display && run.size() >= 2 && run.back().bbox.width() < run.front().bbox.width()) ||
        (size >= kDisplayLineSize * body_size && run.size() == 1 && words >= kDisplayLineWords);
    // A bold heading set small (in the small capitals of some classes) stands over the text;
    // a drawing's bold labels stand over more small print.
    bool over_text = below != nullptr && below->size >= kFootnoteSize * body_size;
    // A numbered bold heading over plain text may fill its column's measure, and its name may
    // run long.
    bool numbered_bold = numbered && all_bold && std::ranges::all_of(run, every_word_bold);
    size_t max_words = numbered_bold ? kLongHeadingMaxWords : kHeadingMaxWords;
    // A bulleted line is an item however it is set ("• Expectation value" in bold), and text
    // ending in a colon introduces what follows it ("ACM Reference Format:", "where:").
    if (words >= 1 && words <= max_words && (!text.ends_with('.') || numbered) &&
        !text.ends_with(':') && !is_unordered_item(text) &&
        (widest / page.width <= kHeadingWidthRatio || (numbered && large) || numbered_bold ||
         wrapped_display) &&
        names_something(text) &&
        (numbered || large ||
         (all_bold && (size >= kFootnoteSize * body_size || over_text) &&
          std::ranges::any_of(split_white_space(text), is_name_word)) ||
         (set_apart && (words <= kSetApartMaxWords || all_italic || all_sans))))
      return BlockKind::heading(1);
  }

  float top = run.front().bbox.y0;
  for (const Line& line : run) top = std::min(top, line.bbox.y0);
  bool at_foot =
      page.height > 0 && size < kFootnoteSize * body_size && top / page.height >= kFootnoteTop;
  // "∗ Institute of …" at the foot of a page is a note, not an item of a list.
  size_t mark_end = 0;
  if (at_foot && is_note_mark(first_token(text, mark_end)))
    return BlockKind::of(BlockType::Footnote);

  if (is_unordered_item(text)) return BlockKind::list_item(false);
  if (is_ordered_item(text)) return BlockKind::list_item(true);

  if (at_foot) return BlockKind::of(BlockType::Footnote);
  return BlockKind::of(BlockType::Paragraph);
}

// The superscript digits that line building writes for raised digits after a word.
bool is_raised_digit(char32_t c) {
  return c == 0x2070 || c == 0x00B9 || c == 0x00B2 || c == 0x00B3 || (c >= 0x2074 && c <= 0x2079);
}

// A footnote mark raised after a heading's last word ("II. EXPERIMENTAL SETUP0") is no part of
// the heading: the trailing superscript digits or marks of the run's last word leave the text.
void drop_footnote_mark(const Line& last, std::string& text) {
  if (last.words.empty()) return;
  const Word& word = last.words.back();
  size_t raised = 0;
  for (size_t i = word.end; i > word.start && i <= last.placed.size(); --i) {
    if (last.placed[i - 1].script != 1) break;
    ++raised;
  }
  if (raised == 0 || raised >= word.end - word.start) return;
  size_t end = text.size();
  for (size_t n = 0; n < raised && end > 0; ++n) {
    size_t at = end;
    char32_t c = prev_scalar(text, at);
    bool mark = is_ascii_digit(static_cast<char>(c < 0x80 ? c : 0)) || is_raised_digit(c) ||
                c == '*' || std::u32string_view(U"\u2217\u2020\u2021\u00A7\u00B6").contains(c);
    if (!mark) return;
    end = at;
  }
  text.resize(end);
}

// The line reads as the name of a section: words with a capital first, one of them a word of
// letters ("Methods", not symbols as "M N"), and no formula ("$x$", "a = b") among them.
bool reads_as_name(const Line& line) {
  if (line.words.empty()) return false;
  std::string_view first = line.words[0].text;
  // The name after a section's number or letter ("3.1. Constraint …", "a. Static stability").
  bool lettered = first.size() == 2 && first[1] == '.' && first[0] >= 'a' && first[0] <= 'z';
  if ((section_number_parts(first) || lettered) && line.words.size() >= 2)
    first = line.words[1].text;
  std::optional<char32_t> initial = first_scalar(first);
  if (!initial || !is_uppercase(*initial)) return false;
  if (std::ranges::none_of(line.words, [](const Word& w) { return is_name_word(w.text); }))
    return false;
  return std::ranges::none_of(
      line.words, [](const Word& w) { return w.text.contains('$') || w.text.contains('='); });
}

// Two words of the line stand further apart than words of running text ever do.
bool has_column_gap(const Line& line) {
  for (size_t k = 1; k < line.words.size(); ++k)
    if (line.words[k].bbox.x0 - line.words[k - 1].bbox.x1 > kColumnGap * line.size) return true;
  return false;
}

float middle(const Line& line) {
  return (line.bbox.x0 + line.bbox.x1) / 2;
}

// Line `i` is a short line set apart over the text it starts: a bold or italic line over plain
// text, or a line of a few words centred on the next line and further from it than that one is
// from the line after it ("Abstract" over an abstract set in the same size).
bool set_apart_over(std::span<const Line> lines, size_t i) {
  if (i + 2 >= lines.size()) return false;
  const Line& head = lines[i];
  const Line& next = lines[i + 1];
  if (head.words.empty() || head.words.size() > kHeadingMaxWords) return false;
  if (head.words.back().text.ends_with('.')) return false;
  float width = next.bbox.width();
  // A heading starts at the text's left edge (or a paragraph's indent from it) or is centred
  // over it; a bold word amid a drawing's labels does neither.
  float em = std::max(head.size, 1.0f);
  bool placed = std::fabs(head.bbox.x0 - next.bbox.x0) <= kHeadingIndent * em ||
                std::fabs(middle(head) - middle(next)) <= kCentredShare * width;
  if (head.bold && !next.bold && !placed) return false;
  if (head.bold && !next.bold && head.bbox.width() <= kHeadingLineWidth * width) return true;
  // A bold line that reads as a section's name may run longer before the text under it; one
  // with a column's gap between its words is the header row of a table.
  if (head.bold && !next.bold && head.bbox.width() <= kNamedLineWidth * width &&
      reads_as_name(head) && !ends_in_break(head.words.back().text) &&
      !head.text().ends_with(',') && !has_column_gap(head))
    return true;
  // So is a short italic line of words over upright text, where a block starts: the subsection
  // heading of styles that set their headings at body size in italic. Formulas are italic too.
  if (head.italic && !next.italic && !next.bold && head.bbox.width() <= kHeadingLineWidth * width &&
      reads_as_name(head))
    return true;
  // A numbered bold line over plain text is a section's heading however much of a narrow
  // column its name fills; one breaking a word at its end runs on (a footnote's first line).
  if (head.bold && !next.bold && numbered_heading(head.text()) && !reads_on(head.text()) &&
      !ends_in_break(head.words.back().text))
    return true;
  float step = next.baseline - head.baseline;
  float after = lines[i + 2].baseline - next.baseline;
  // A numbered line further from the text below it than that text's lines are from each other
  // is a section's heading set in the text's face ("3.1.2 Synthesizing CSS Selectors").
  std::string text = head.text();
  if (after > 0 && step > kSetApartStep * after && numbered_heading(text) && !reads_on(text) &&
      !text.ends_with('.') && !ends_in_break(head.words.back().text))
    return true;
  if (head.words.size() > kSetApartMaxWords || !(head.bbox.width() <= kSetApartWidth * width))
    return false;
  bool centred = std::fabs(middle(head) - middle(next)) <= kCentredShare * width;
  return centred && after > 0 && step > kSetApartStep * after;
}

// Line `i` is a bold label of a few words over bold text that starts at its left edge ("Title"
// over the title's lines): it stops short of the next line by more than that line's first word,
// which would have fitted after it, so the line was broken by hand, not by filling the measure.
bool label_over(std::span<const Line> lines, size_t i) {
  if (i + 1 >= lines.size()) return false;
  const Line& head = lines[i];
  const Line& next = lines[i + 1];
  if (!head.bold || !next.bold || next.words.empty() || head.words.size() > kSetApartMaxWords)
    return false;
  if (!reads_as_name(head) || head.words.back().text.ends_with('.')) return false;
  float em = std::max(head.size, 1.0f);
  if (std::fabs(head.bbox.x0 - next.bbox.x0) > kItemIndent * em) return false;
  float first_word = next.words.front().bbox.width();
  return next.bbox.x1 - head.bbox.x1 > first_word + em;
}

// Line `i` is centred over the text below it, inset from both its ends, and numbered with a
// dotted number ("2.2. Membership and frequency analysis"): some classes centre subsections
// however long their name. Body text is never inset on both sides; a bare number ("1 School
// of …") marks an affiliation, and a line over a shorter one may be the first of a heading's
// two lines.
bool centred_over_text(std::span<const Line> lines, size_t i, std::string_view text) {
  if (i + 1 >= lines.size()) return false;
  const Line& line = lines[i];
  const Line& below = lines[i + 1];
  size_t end = 0;
  if (!first_token(text, end).contains('.')) return false;
  float inset = kCentredInset * line.size;
  return line.bbox.x0 - below.bbox.x0 >= inset && below.bbox.x1 - line.bbox.x1 >= inset &&
         std::fabs(middle(line) - middle(below)) <= kCentredShare * below.bbox.width();
}

// Line `i` of a document set in a serif face is a heading set in another face (a sans serif),
// as styles do that set headings at body size: a short line naming a section (not a formula),
// not set small (a figure's labels are), standing alone even over another such heading.
bool face_heading(std::span<const Line> lines, size_t i, const PageMeasures& page,
                  float body_size) {
  const Line& line = lines[i];
  if (!page.serif_body || !line.sans || line.words.size() > kHeadingMaxWords) return false;
  if (!(line.size >= kFootnoteSize * body_size) || !reads_as_name(line)) return false;
  if (line.words.back().text.ends_with('.')) return false;
  // Measured against the text two lines either way: a heading may sit between two others.
  float wide = 0;
  for (size_t j = i >= 2 ? i - 2 : 0; j < std::min(lines.size(), i + 3); ++j)
    if (j != i) wide = std::max(wide, lines[j].bbox.width());
  return line.bbox.width() <= kHeadingLineWidth * wide;
}

// Line `i` is a numbered section heading of its own ("A. Quadratic fit") though the text
// below it follows at the usual distance: short beside its neighbours, at body size or more.
// The line's text (its words joined by spaces) opens with an ASCII digit or capital letter
// after any white space, as every token numbered_heading accepts does.
bool opens_like_a_number(const Line& line) {
  for (const Word& word : line.words) {
    for (size_t pos = 0; pos < word.text.size();) {
      char32_t c = next_scalar(word.text, pos);
      if (is_white_space(c)) continue;
      return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    }
  }
  return false;
}

bool heading_line(std::span<const Line> lines, size_t i, float body_size) {
  const Line& line = lines[i];
  if (line.words.empty() || line.words.size() > kHeadingMaxWords) return false;
  if (line.size < kFootnoteSize * body_size) return false;
  // A section number opens with a digit or a capital letter: most lines are ruled out by their
  // first character before their text is put together.
  if (!opens_like_a_number(line)) return false;
  // Measured against the text two lines either way in its column: the line next to it may be
  // the short last line of a paragraph.
  float wide = 0;
  for (size_t j = i >= 2 ? i - 2 : 0; j < std::min(lines.size(), i + 3); ++j) {
    const Rect& box = lines[j].bbox;
    if (j != i && std::max(box.x0, line.bbox.x0) < std::min(box.x1, line.bbox.x1))
      wide = std::max(wide, box.width());
  }
  std::string text = line.text();
  if (!(line.bbox.width() <= kHeadingLineWidth * wide) && !centred_over_text(lines, i, text))
    return false;
  if (!numbered_heading(text) || reads_on(text) || text.ends_with('.')) return false;
  // A section has a name; a number before a lone letter ("1 R") is a piece of a formula.
  return line.words.size() >= 2 && scalar_count(line.words[1].text) >= kMinNameLetters;
}

// A bold line numbered as a section ("2.1 Task definition"), over text or the rest of its name.
bool numbered_bold_line(const Line& line) {
  if (!every_word_bold(line) || line.words.empty() || !opens_like_a_number(line)) return false;
  std::string text = line.text();
  return numbered_heading(text) && !reads_on(text);
}

// Line `i` goes on with the name of the heading that line `first` opens ("2.1 Task definition:
// fast motion" over "detection"): set in the same size and face, it is no section of its own,
// starts no further left than the heading, and the line above it ends no sentence or clause.
// The heading is set apart from the body by its face or size.
bool continues_heading(std::span<const Line> lines, size_t first, size_t i, float body_size) {
  if (i <= first || i - first >= kLongHeadingMaxLines) return false;
  const Line& head = lines[first];
  const Line& line = lines[i];
  const Line& above = lines[i - 1];
  if (line.words.empty() || above.words.empty()) return false;
  // Only a face or size other than the body's tells the name's lines from the text's.
  if (!head.bold && !head.italic && !(head.size >= kHeadingSize * body_size)) return false;
  if (line.bold != head.bold || line.italic != head.italic ||
      std::fabs(line.size - head.size) > kRunSizeTolerance)
    return false;
  if (line.words.size() > kHeadingMaxWords || line.bbox.x0 < head.bbox.x0 - kItemIndent * line.size)
    return false;
  std::string_view last = above.words.back().text;
  if (last.ends_with('.') || last.ends_with(':') || last.ends_with(';') || last.ends_with(','))
    return false;
  std::string text = line.text();
  return !numbered_heading(text) && !text.ends_with('.');
}

// The line opens with a list marker and text. A capital with a full stop ("J. Inst. Actuar.",
// "A. Smith") is an initial where a line starts, not an item's letter.
bool starts_with_marker(const Line& line) {
  if (line.words.size() < 2) return false;
  std::string_view first = line.words[0].text;
  // A first word of a marker's length or longer, without a blank in it, is neither a marker nor
  // a bullet before a blank: most lines are told so without their opening being put together.
  size_t end = 0;
  if (first.size() >= kListMarkerBytes && first_token(first, end).size() == first.size())
    return false;
  std::string head = std::string(first) + " " + line.words[1].text;
  if (is_unordered_item(head)) return true;
  bool initial = first.size() == 2 && is_ascii_upper(first[0]) && first[1] == '.';
  return !initial && is_ordered_item(head);
}

// Line `i` starts with a list marker ("•", "1.", "(a)") that opens an item of its own: the line
// above ended its text (it stops short of its neighbours or ends a clause with ":" or ";"), or
// the marker stands off that line's left edge. A number that merely wraps to a line start in
// running text ("… see Fig.\n2. The …") does neither.
bool opens_item(std::span<const Line> lines, size_t i) {
  if (i == 0 || lines[i - 1].words.empty() || !starts_with_marker(lines[i])) return false;
  const Line& line = lines[i];
  const Line& above = lines[i - 1];
  float em = std::max(line.size, 1.0f);
  if (std::fabs(line.bbox.x0 - above.bbox.x0) > kItemIndent * em) return true;
  std::string_view last = above.words.back().text;
  if (last.ends_with(':') || last.ends_with(';')) return true;
  float right = std::max(line.bbox.x1, above.bbox.x1);
  if (i + 1 < lines.size()) right = std::max(right, lines[i + 1].bbox.x1);
  return above.bbox.x1 < right - kShortLine * em;
}

// Line `i`, set small, opens a note of its own: it starts with a note's mark and the line above
// ended a sentence or stopped short ("† Institute of Meteorology." then "1 Worn pivots …").
bool opens_note(std::span<const Line> lines, size_t i, float body_size) {
  if (i == 0 || lines[i - 1].words.empty() || lines[i].words.size() < 2) return false;
  const Line& line = lines[i];
  const Line& above = lines[i - 1];
  if (!(line.size < kFootnoteSize * body_size) || !is_note_mark(line.words[0].text)) return false;
  std::string_view last = above.words.back().text;
  if (last.ends_with('.') || last.ends_with(':') || last.ends_with(';')) return true;
  float em = std::max(line.size, 1.0f);
  float right = std::max(line.bbox.x1, above.bbox.x1);
  if (i + 1 < lines.size()) right = std::max(right, lines[i + 1].bbox.x1);
  return above.bbox.x1 < right - kShortLine * em;
}

// Line `i` of a run that `first` opened as a list item returns to the margin left of the
// item's marker: the list has ended and the text goes on.
bool leaves_item(std::span<const Line> lines, size_t first, size_t i) {
  if (!starts_with_marker(lines[first])) return false;
  return lines[i].bbox.x0 < lines[first].bbox.x0 - kItemIndent * std::max(lines[i].size, 1.0f);
}

// Line `i` starts a paragraph inside a run of lines: it is set in from the lines around it (a
// first-line indent), or the line above stops short of them.
bool opens_paragraph(std::span<const Line> lines, size_t i) {
  if (i == 0 || lines[i - 1].words.empty()) return true;
  const Line& line = lines[i];
  const Line& above = lines[i - 1];
  const Line* below = i + 1 < lines.size() ? &lines[i + 1] : nullptr;
  float em = std::max(line.size, 1.0f);
  bool indented = line.bbox.x0 - above.bbox.x0 >= kItemIndent * em &&
                  (below == nullptr || line.bbox.x0 - below->bbox.x0 >= kItemIndent * em);
  if (indented) return true;
  float right = std::max(line.bbox.x1, above.bbox.x1);
  if (below != nullptr) right = std::max(right, below->bbox.x1);
  return above.bbox.x1 < right - kShortLine * em;
}

// Appends the block of `run`; `set_apart` as classify takes it.
void add_block(std::span<const Line> run, size_t first_line, size_t page_index,
               const PageMeasures& page, const Vocabulary& vocabulary, float body_size,
               bool set_apart, const Line* below, Assembled& out) {
  std::string joined = run_text(run, vocabulary);
  std::string_view text = trim_white_space(joined);
  if (text.empty()) return;
  Block block;
  block.size = run.front().size;
  block.kind = classify(run, text, block.size, page, body_size, set_apart, below);
  block.text = std::string(text);
  if (block.kind.type == BlockType::Heading) drop_footnote_mark(run.back(), block.text);
  block.page = page_index;
  block.bbox = run.front().bbox;
  for (const Line& line : run) block.bbox = unite(block.bbox, line.bbox);
  out.document.blocks.push_back(std::move(block));
  out.first_lines.push_back(first_line);
}

// Appends the run-in heading of the first `words` words of `run`'s first line, then the
// paragraph of the rest of the run.
void add_run_in(std::span<const Line> run, size_t words, size_t first_line, size_t page_index,
                const PageMeasures& page, const Vocabulary& vocabulary, float body_size,
                Assembled& out) {
  const Line& opening = run.front();
  Block heading;
  heading.kind = BlockKind::heading(1);
  heading.size = opening.size;
  heading.page = page_index;
  heading.bbox = opening.words[0].bbox;
  for (size_t k = 0; k < words; ++k) {
    if (k > 0) heading.text.push_back(' ');
    heading.text += opening.words[k].text;
    heading.bbox = unite(heading.bbox, opening.words[k].bbox);
  }
  // The full stop, colon or dash that ends the name.
  for (std::string_view end : {".", ":", "\u2014"}) {
    if (heading.text.ends_with(end)) {
      heading.text.resize(heading.text.size() - end.size());
      break;
    }
  }
  out.document.blocks.push_back(std::move(heading));
  out.first_lines.push_back(first_line);

  std::vector<Line> rest(run.begin(), run.end());
  Line& line = rest.front();
  line.words.erase(line.words.begin(), line.words.begin() + static_cast<std::ptrdiff_t>(words));
  line.bbox = line.words.front().bbox;
  for (const Word& word : line.words) line.bbox = unite(line.bbox, word.bbox);
  line.bold = false;
  add_block(rest, first_line, page_index, page, vocabulary, body_size, false, nullptr, out);
}

// Where assembly stands relative to the bibliography, carried from page to page.
struct BibliographyState {
  bool inside = false;  // below the bibliography's heading, before the next real heading
  // Whether its entries hang: the first line of an entry at the column's edge, the rest
  // indented. Unknown until two lines of one run differ in their left edges.
  std::optional<bool> hanging;
};

// How far line `b` is indented from line `a` in a hanging indent: positive when `b` sits in
// by a hang's width, negative when it comes back out by one, zero otherwise.
int hang_step(const Line& a, const Line& b) {
  float em = std::max(a.size, 1.0f);
  float d = b.bbox.x0 - a.bbox.x0;
  if (std::fabs(d) <= kMinHang * em || std::fabs(d) >= kMaxHang * em) return 0;
  return d > 0 ? 1 : -1;
}

// Whether line `b` follows line `a` down the same column.
bool follows_in_column(const Line& a, const Line& b, float leading) {
  float step = b.baseline - a.baseline;
  return step > 0 && step <= kRunBreakGap * leading &&
         std::max(a.bbox.x0, b.bbox.x0) < std::min(a.bbox.x1, b.bbox.x1);
}

// Whether the bibliography whose lines start at `from` hangs its entries: the first change of
// left edge down a column steps in (a hanging indent) rather than out (a first-line indent).
std::optional<bool> hangs_from(std::span<const Line> lines, size_t from, float leading) {
  for (size_t i = from + 1; i < lines.size() && i <= from + kHangLookahead; ++i) {
    if (!follows_in_column(lines[i - 1], lines[i], leading)) continue;
    if (int step = hang_step(lines[i - 1], lines[i]); step != 0) return step > 0;
  }
  return std::nullopt;
}

// In a bibliography with hanging entries, whether line `i` sits at the column's edge: the
// nearest change of left edge above it in the column comes out to its edge, or the nearest
// below steps in from it. Continuation lines are never followed by lines set further in.
bool at_hanging_edge(std::span<const Line> lines, size_t i, float leading) {
  for (size_t k = i, n = 0; k > 0 && n < kHangLookahead; --k, ++n) {
    if (!follows_in_column(lines[k - 1], lines[k], leading)) break;
    if (int step = hang_step(lines[k - 1], lines[k]); step != 0) return step < 0;
  }
  for (size_t k = i, n = 0; k + 1 < lines.size() && n < kHangLookahead; ++k, ++n) {
    if (!follows_in_column(lines[k], lines[k + 1], leading)) break;
    if (int step = hang_step(lines[k], lines[k + 1]); step != 0) return step > 0;
  }
  return false;
}

// In a bibliography with hanging entries, line `i` opens an entry: it comes back out to the
// column's edge, or it sits at the edge below a one-line entry.
bool opens_hanging_entry(std::span<const Line> lines, size_t i, float leading) {
  if (int step = hang_step(lines[i - 1], lines[i]); step != 0) return step < 0;
  return at_hanging_edge(lines, i, leading);
}

// A line of an entry that reads like a heading's number ("R. Astron. Soc., 374, 1303", "A. V.,
// Dekel A., 2002"): its words are parted by commas and it cites a number, as no heading does.
bool cites_like_an_entry(std::string_view text) {
  if (!text.contains(',')) return false;
  std::string_view t = trim_white_space_end(text);
  return (!t.empty() && is_ascii_digit(t.back())) ||
         std::ranges::any_of(split_white_space(text), [](std::string_view w) {
           return w.size() >= 5 && std::ranges::all_of(w.substr(0, 4), is_ascii_digit);
         });
}

// Inside the bibliography, a heading that is neither larger nor bolder than the text and reads
// like a piece of an entry is a piece of an entry.
void keep_entries_whole(Block& block, std::span<const Line> run, float body_size) {
  if (block.kind.type != BlockType::Heading || is_bibliography_heading(block.text)) return;
  bool large = block.size >= kHeadingSize * body_size;
  if (large || std::ranges::all_of(run, &Line::bold)) return;
  if (cites_like_an_entry(block.text)) block.kind = BlockKind::of(BlockType::Paragraph);
}

// Follows the blocks made from `run` (from index `made`) into and out of the bibliography: its
// heading opens it, and any other heading left standing closes it.
void track_bibliography(std::vector<Block>& blocks, size_t made, std::span<const Line> run,
                        float body_size, BibliographyState& bib) {
  for (size_t i = made; i < blocks.size(); ++i) {
    if (bib.inside) keep_entries_whole(blocks[i], run, body_size);
    if (blocks[i].kind.type != BlockType::Heading) continue;
    bool opens = is_bibliography_heading(blocks[i].text);
    bib = BibliographyState{opens, std::nullopt};
  }
}

// Phase 1: one page's lines cut into runs, each run one block.
void assemble_page(const std::vector<Line>& lines, size_t page_index, float page_height,
                   bool serif_body, bool bold_body, const Vocabulary& vocabulary, float body_size,
                   float leading, BibliographyState& bib, Assembled& out) {
  PageMeasures page{1.0f, page_height, serif_body, bold_body};
  for (const Line& line : lines) page.width = std::max(page.width, line.bbox.width());

  // In the bibliography a line of an entry may look numbered ("A. M., 1999, ApJ"); no heading
  // cites like that.
  auto heading_at = [&](size_t i) {
    return heading_line(lines, i, body_size) &&
           !(bib.inside && cites_like_an_entry(lines[i].text()));
  };
  // Entries of a bibliography may open with their authors in bold ("Smith, J. 2019. …").
  // Nor does a caption's bold label make one ("Extended Data Figure 7 | …").
  auto run_in_at = [&](size_t i, bool opens) {
    RunIn lead = bib.inside ? RunIn{} : run_in_heading(lines[i], opens);
    return lead.words > 0 && is_caption(lines[i].text()) ? RunIn{} : lead;
  };
  size_t start = 0;
  while (start < lines.size()) {
    if (bib.inside && !bib.hanging) bib.hanging = hangs_from(lines, start, leading);
    bool hanging = bib.inside && bib.hanging == true;
    // A heading's line, or a numbered bold one, may go on with the rest of the name; the first
    // line after it that does not ends the heading.
    // A line that a run-in heading opens is a paragraph's first line, however bold.
    RunIn lead = run_in_at(start, true);
    bool heading_start = lead.words == 0 && heading_at(start);
    bool named_start = heading_start || (lead.words == 0 && !page.bold_body && !bib.inside &&
                                         numbered_bold_line(lines[start]));
    size_t end = start + 1;
    while (end < lines.size()) {
      const Line& prev = lines[end - 1];
      const Line& line = lines[end];
      float step = line.baseline - prev.baseline;
      // Type larger than the body is set with proportionally more leading: the lines of a
      // two-line title are further apart than body lines without starting a new block.
      float scale = body_size > 0 && prev.size > body_size ? prev.size / body_size : 1.0f;
      if (std::fabs(prev.size - line.size) > kRunSizeTolerance || step <= 0 ||
          step > kRunBreakGap * leading * scale)
        break;
      if (named_start) {
        if (continues_heading(lines, start, end, body_size)) {
          ++end;
          continue;
        }
        if (end > start + 1 || heading_start) break;
      }
      // A heading line stands alone even where the text below follows it closely, and a run-in
      // heading starts a paragraph of its own.
      if (heading_at(end) || run_in_at(end, opens_paragraph(lines, end)).words > 0) break;
      if (hanging && opens_hanging_entry(lines, end, leading)) break;
      if (face_heading(lines, end, page, body_size)) break;
      // So does every item of a list, and the text after the list.
      if (opens_item(lines, end) || (lead.words == 0 && leaves_item(lines, start, end)) ||
          opens_note(lines, end, body_size))
        break;
      if (end == start + 1 && lead.words == 0 &&
          (heading_start || set_apart_over(lines, start) ||
           face_heading(lines, start, page, body_size) ||
           (!page.bold_body && label_over(lines, start))))
        break;
      ++end;
    }
    std::span<const Line> run(lines.data() + start, end - start);
    size_t made = out.document.blocks.size();
    if (lead.words > 0) {
      add_run_in(run, lead.words, start, page_index, page, vocabulary, body_size, out);
    } else {
      bool set_apart = end == start + 1 && (set_apart_over(lines, start) ||
                                            face_heading(lines, start, page, body_size));
      const Line* below = end < lines.size() ? &lines[end] : nullptr;
      add_block(run, start, page_index, page, vocabulary, body_size, set_apart, below, out);
    }
    track_bibliography(out.document.blocks, made, run, body_size, bib);
    start = end;
  }
}

bool is_paragraph(const Block& b) {
  return b.kind.type == BlockType::Paragraph;
}

// Phase 2: a short paragraph fragment continues the paragraph it sits below or beside.
bool continues(const Block& a, const Block& b, float leading) {
  if (more_words_than(b.text, kFragmentMaxWords)) return false;
  if (a.page != b.page || !is_paragraph(a) || !is_paragraph(b)) return false;
  std::optional<char32_t> first = first_scalar(b.text);
  bool sentence_ended = a.text.ends_with('.') || a.text.ends_with('!') || a.text.ends_with('?') ||
                        a.text.ends_with(':');
  if (first && is_uppercase(*first) && sentence_ended) return false;
  if (is_bibliography_heading(b.text)) return false;
  const Rect& ra = a.bbox;
  const Rect& rb = b.bbox;
  bool below =
      rb.y0 - ra.y1 <= kMergeGap * leading && std::max(ra.x0, rb.x0) < std::min(ra.x1, rb.x1);
  float overlap = std::min(ra.y1, rb.y1) - std::max(ra.y0, rb.y0);
  bool beside = rb.x0 >= ra.x0 &&
                overlap >= kMergeOverlap * std::max(std::min(ra.height(), rb.height()), 1.0f);
  return below || beside;
}

// A caption of its label alone ("TABLE I" centred over its title, as journal classes set
// table captions) takes the line of text right below it.
bool completes_label(const Block& a, const Block& b, float leading) {
  if (a.kind.type != BlockType::Caption || more_words_than(a.text, kCaptionLabelWords))
    return false;
  if (a.page != b.page || (!is_paragraph(b) && b.kind.type != BlockType::Heading)) return false;
  const Rect& ra = a.bbox;
  const Rect& rb = b.bbox;
  return rb.y0 >= ra.y0 && rb.y0 - ra.y1 <= kMergeGap * leading &&
         std::max(ra.x0, rb.x0) < std::min(ra.x1, rb.x1);
}

void merge_fragments(Assembled& out, float leading) {
  std::vector<Block>& blocks = out.document.blocks;
  size_t kept = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (kept > 0 && (continues(blocks[kept - 1], blocks[i], leading) ||
                     completes_label(blocks[kept - 1], blocks[i], leading))) {
      Block& a = blocks[kept - 1];
      a.text.push_back(' ');
      a.text += blocks[i].text;
      a.bbox = unite(a.bbox, blocks[i].bbox);
      continue;
    }
    if (kept != i) {
      blocks[kept] = std::move(blocks[i]);
      out.first_lines[kept] = out.first_lines[i];
    }
    ++kept;
  }
  blocks.resize(kept);
  out.first_lines.resize(kept);
}

// Phase 3: a list item without another one nearby on its page is a paragraph.
void demote_isolated_items(std::vector<Block>& blocks) {
  std::vector<bool> item(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) item[i] = blocks[i].kind.type == BlockType::ListItem;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (!item[i]) continue;
    size_t lo = i >= kListNeighbourhood ? i - kListNeighbourhood : 0;
    size_t hi = std::min(blocks.size() - 1, i + kListNeighbourhood);
    bool neighbour = false;
    for (size_t j = lo; j <= hi && !neighbour; ++j)
      neighbour = j != i && item[j] && blocks[j].page == blocks[i].page;
    if (!neighbour) blocks[i].kind = BlockKind::of(BlockType::Paragraph);
  }
}

// A journal's or proceedings' name set large in its masthead ("Journal of Statistical
// Software", "Proceedings of the …"): a paper's title does not open so.
bool names_a_journal(std::string_view text) {
  constexpr std::string_view kMastheads[] = {"journal of ",      "proceedings of ",
                                             "transactions on ", "transactions of ",
                                             "annals of ",       "bulletin of "};
  std::string lower = to_lower(text.substr(0, 20));
  return std::ranges::any_of(
      kMastheads, [&](std::string_view m) { return std::string_view(lower).starts_with(m); });
}

// The largest-set title-like block among the first few of page `page`.
std::optional<size_t> title_on(const std::vector<Block>& blocks, size_t page, float body_size) {
  auto first = std::ranges::find_if(blocks, [&](const Block& b) { return b.page >= page; });
  size_t start = static_cast<size_t>(first - blocks.begin());
  std::optional<size_t> chosen;
  size_t chosen_words = 0;
  for (size_t i = start; i < std::min(blocks.size(), start + kTitleWindow); ++i) {
    const Block& b = blocks[i];
    if (b.page != page || !(b.size >= body_size)) continue;
    size_t words = count_words(b.text);
    if (words < kTitleMinWords || words > kTitleMaxWords) continue;
    if (b.text.ends_with('.') || numbered_heading(b.text)) continue;
    if (is_front_matter_line(b.text) || names_a_journal(b.text)) continue;
    if (!chosen || b.size > blocks[*chosen].size ||
        (b.size == blocks[*chosen].size && words >= chosen_words)) {
      chosen = i;
      chosen_words = words;
    }
  }
  return chosen;
}

// Phase 4: the title on page 0, or on page 1 behind a cover sheet.
void choose_title(std::vector<Block>& blocks, float body_size) {
  std::optional<size_t> chosen = title_on(blocks, 0, body_size);
  if (!chosen) {
    size_t cover_words = 0;
    for (const Block& b : blocks)
      if (b.page == 0) cover_words += count_words(b.text);
    if (cover_words > 0 && cover_words <= kCoverMaxWords) chosen = title_on(blocks, 1, body_size);
  }
  if (chosen) blocks[*chosen].kind = BlockKind::of(BlockType::Title);
}

bool same_heading_size(float a, float b);

// Pieces of the title set in the same large type just before or after it (a title over two
// lines cut apart by a gutter or by its wide line spacing) join it.
void join_title_pieces(Assembled& out, float body_size) {
  std::vector<Block>& blocks = out.document.blocks;
  auto title =
      std::ranges::find_if(blocks, [](const Block& b) { return b.kind.type == BlockType::Title; });
  if (title == blocks.end()) return;
  size_t t = static_cast<size_t>(title - blocks.begin());
  auto piece = [&](const Block& a, const Block& b) {
    // b follows a: side by side on one baseline, or on the next line of the title.
    if (a.page != b.page || !(a.size >= kHeadingSize * body_size)) return false;
    if (std::fabs(a.size - b.size) > kRunSizeTolerance) return false;
    if (b.kind.type != BlockType::Heading && b.kind.type != BlockType::Paragraph &&
        b.kind.type != BlockType::Title)
      return false;
    float gap = b.bbox.y0 - a.bbox.y1;
    return gap <= kTitleLineGap * a.size && b.bbox.y1 > a.bbox.y0;
  };
  auto absorb = [&](size_t into, size_t from, bool after) {
    Block& a = blocks[into];
    a.text = after ? a.text + " " + blocks[from].text : blocks[from].text + " " + a.text;
    a.bbox = unite(a.bbox, blocks[from].bbox);
    if (!after) out.first_lines[into] = out.first_lines[from];
    blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(from));
    out.first_lines.erase(out.first_lines.begin() + static_cast<std::ptrdiff_t>(from));
  };
  while (t > 0 && piece(blocks[t - 1], blocks[t]) && blocks[t - 1].kind.type != BlockType::Title) {
    absorb(t, t - 1, false);
    --t;
  }
  while (t + 1 < blocks.size() && piece(blocks[t], blocks[t + 1])) absorb(t, t + 1, true);
}

// Above the title on its page stand a journal's name, an article's type ("RESEARCH ARTICLE")
// and dates, however they are set: no headings. The title set again later (over a supplement)
// is no section either.
void nothing_heads_the_title(std::vector<Block>& blocks) {
  auto title =
      std::ranges::find_if(blocks, [](const Block& b) { return b.kind.type == BlockType::Title; });
  if (title == blocks.end()) return;
  auto letters = [](std::string_view text) {
    std::string out;
    for (size_t pos = 0; pos < text.size();) {
      size_t at = pos;
      char32_t c = next_scalar(text, pos);
      if (is_alphabetic(c) || is_numeric(c)) out.append(text.substr(at, pos - at));
    }
    return to_lower(out);
  };
  std::string title_letters = letters(title->text);
  for (auto b = title + 1; b != blocks.end(); ++b)
    if (b->kind.type == BlockType::Heading && letters(b->text) == title_letters)
      b->kind = BlockKind::of(BlockType::Paragraph);
  for (auto b = blocks.begin(); b != title; ++b)
    if (b->page == title->page && b->kind.type == BlockType::Heading)
      b->kind = BlockKind::of(BlockType::Paragraph);
}

std::string_view first_word(std::string_view text) {
  size_t end = 0;
  return first_token(text, end);
}

bool opens_text(const Block& b) {
  return b.kind.type == BlockType::Paragraph && more_words_than(b.text, kOpeningWords - 1) &&
         (b.text.ends_with('.') || b.text.ends_with('!') || b.text.ends_with('?'));
}

// Author, affiliation, address, e-mail and date lines between the title and the abstract or
// first section are paragraphs, however large or bold they are set. A heading directly over
// the opening text ("Abstract", "Introduction"; not an address) or a numbered one ends that
// stretch; a one-word heading set like a later heading ("Authors", "Keywords") names a section
// within it, where a person's name has at least two words.
void demote_front_matter(std::vector<Block>& blocks) {
  auto title =
      std::ranges::find_if(blocks, [](const Block& b) { return b.kind.type == BlockType::Title; });
  if (title == blocks.end()) return;
  auto end = title + 1;
  std::vector<Block*> front;
  for (; end != blocks.end() && end->page < title->page + kFrontPages; ++end) {
    if (opens_text(*end)) break;
    if (end->kind.type != BlockType::Heading) continue;
    // A heading over the opening text is that text's ("Abstract", "Introduction"), unless the
    // text opens with its own label ("Abstract. We give …"): an author's name stands over it.
    bool opens_over = end + 1 != blocks.end() && opens_text(*(end + 1)) &&
                      !is_label_word(first_word((end + 1)->text));
    // A bare number marks an affiliation as often as a section: the affiliations count up from
    // block to block ("2 European Central Bank", "3 International Monetary Fund").
    auto bare_number = [](const Block& b) -> std::optional<int> {
      size_t number_end = 0;
      std::string_view token = first_token(b.text, number_end);
      if (token.empty() || token.size() > kMaxNumberDigits ||
          !std::ranges::all_of(token, is_ascii_digit))
        return std::nullopt;
      int n = 0;
      for (char c : token) n = n * 10 + (c - '0');
      return n;
    };
    std::optional<int> mark = bare_number(*end);
    bool counted = false;
    if (mark) {
      if (end != blocks.begin()) counted = bare_number(*(end - 1)) == *mark - 1;
      if (end + 1 != blocks.end()) counted = counted || bare_number(*(end + 1)) == *mark + 1;
    }
    bool section = numbered_heading(end->text) && !ends_with_year(end->text) && !counted;
    // An address names its parts apart with commas ("Department of Physics, University of
    // …"), a section's name hardly ever; an e-mail address is no name either.
    bool address = end->text.contains(',') || end->text.contains('@');
    if (section || (!address && opens_over)) break;
    front.push_back(&*end);
  }
  for (Block* b : front) {
    bool named_section =
        count_words(b->text) == 1 && std::any_of(end, blocks.end(), [&](const Block& later) {
          return later.kind.type == BlockType::Heading && same_heading_size(later.size, b->size);
        });
    if (!named_section) b->kind = BlockKind::of(BlockType::Paragraph);
  }
}

// The number of a heading numbered like a list item: one part of digits and a dot ("2."), or a
// bare number before a statement, as the steps of an algorithm are numbered ("3 Compute $h$",
// "1 Given λ, set …"; not "7 Reproduction Package").
std::optional<int> item_number(const Block& b) {
  size_t end = 0;
  std::string_view token = first_token(b.text, end);
  bool dotted = token.ends_with('.');
  std::string_view digits = dotted ? token.substr(0, token.size() - 1) : token;
  if (digits.empty() || digits.size() > kMaxNumberDigits) return std::nullopt;
  bool statement =
      b.text.contains('$') || b.text.contains(',') || more_words_than(b.text, kStepMinWords - 1);
  if (!dotted && !statement) return std::nullopt;
  if (!std::ranges::all_of(digits, is_ascii_digit)) return std::nullopt;
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

// Numbered "headings" at body size that sit among sibling items (an ordered list item next to
// them, or the next or previous number right beside them) are items of that list.
void numbered_items_among_siblings(std::vector<Block>& blocks, float body_size) {
  auto candidate = [&](const Block& b) -> std::optional<int> {
    if (b.kind.type != BlockType::Heading || !(b.size < kHeadingSize * body_size))
      return std::nullopt;
    return item_number(b);
  };
  std::vector<bool> item(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::optional<int> n = candidate(blocks[i]);
    if (!n) continue;
    for (size_t j : {i - 1, i + 1}) {
      if (j >= blocks.size() || blocks[j].page != blocks[i].page) continue;
      const Block& other = blocks[j];
      bool listed = other.kind.type == BlockType::ListItem && other.kind.ordered;
      std::optional<int> m = candidate(other);
      if (listed || (m && (*m == *n + 1 || *m + 1 == *n))) item[i] = true;
    }
  }
  for (size_t i = 0; i < blocks.size(); ++i)
    if (item[i]) blocks[i].kind = BlockKind::list_item(true);
}

bool same_heading_size(float a, float b) {
  return std::fabs(a - b) <= kHeadingSizeTolerance;
}

std::optional<size_t> heading_number_parts(std::string_view text) {
  size_t end = 0;
  std::string_view token = first_token(text, end);
  if (token.empty()) return std::nullopt;
  std::optional<size_t> parts = section_number_parts(token);
  if (!parts) return std::nullopt;
  std::optional<char32_t> next = first_scalar(trim_white_space(text.substr(end)));
  if (!next || !is_alphabetic(*next)) return std::nullopt;
  return parts;
}

}  // namespace

std::optional<size_t> section_number_parts(std::string_view token) {
  std::string_view number = token;
  while (number.ends_with('.')) number.remove_suffix(1);
  if (number.empty()) return std::nullopt;
  size_t parts = 0;
  bool lettered = false;
  while (true) {
    size_t dot = number.find('.');
    std::string_view part = number.substr(0, dot);
    if (part.empty() || ++parts > kMaxNumberParts) return std::nullopt;
    bool digits = part.size() <= kMaxNumberDigits && std::ranges::all_of(part, is_ascii_digit);
    bool letter = (part.size() == 1 && is_ascii_upper(part[0])) || is_roman_numeral(part);
    if (!digits && !letter) return std::nullopt;
    lettered = lettered || letter;
    if (dot == std::string_view::npos) break;
    number.remove_prefix(dot + 1);
  }
  // A bare letter or numeral ("A", "IV") is more likely a word than a section number.
  if (lettered && !token.contains('.')) return std::nullopt;
  return parts;
}

bool is_roman_numeral(std::string_view s) {
  if (s.size() < 2) return false;
  auto digit = [](char c) { return c == 'I' ? 1 : c == 'V' ? 5 : c == 'X' ? 10 : 0; };
  if (!std::ranges::all_of(s, digit)) return false;
  int value = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    int v = digit(s[i]);
    bool later_larger =
        std::any_of(s.begin() + i + 1, s.end(), [&](char c) { return digit(c) > v; });
    value += later_larger ? -v : v;
  }
  if (value < 1 || value > 39) return false;
  std::string canonical(value / 10, 'X');
  int ones = value % 10;
  if (ones == 9) {
    canonical += "IX";
  } else if (ones >= 5) {
    canonical += 'V';
    canonical.append(ones - 5, 'I');
  } else if (ones == 4) {
    canonical += "IV";
  } else {
    canonical.append(ones, 'I');
  }
  return canonical == s;
}

bool numbered_heading(std::string_view text) {
  return heading_number_parts(text).has_value();
}

std::optional<uint8_t> numbering_depth(std::string_view text) {
  std::optional<size_t> parts = heading_number_parts(text);
  if (!parts) return std::nullopt;
  return static_cast<uint8_t>(std::min<size_t>(*parts, kMaxHeadingLevel));
}

namespace {

// The first part of a heading's number ("IV" of "IV.2 Results"), or empty.
std::string_view first_number_part(std::string_view text) {
  if (!numbered_heading(text)) return {};
  size_t end = 0;
  std::string_view token = first_token(text, end);
  return token.substr(0, std::min(token.find('.'), token.size()));
}

// Under sections numbered in roman numerals, a lettered heading ("A. Energy model") is a
// subsection and a numbered one a subsubsection; elsewhere letters number appendices, at the
// depth their parts give.
std::optional<uint8_t> section_depth(std::string_view text, bool roman_sections) {
  std::optional<uint8_t> depth = numbering_depth(text);
  if (!depth || !roman_sections) return depth;
  std::string_view first = first_number_part(text);
  bool letter =
      first.size() == 1 && is_ascii_upper(first[0]) && !std::string_view("IVX").contains(first[0]);
  if (letter) return static_cast<uint8_t>(std::min<int>(*depth + 1, kMaxHeadingLevel));
  // ...and a number of digits alone ("1. KOH model") one below the lettered subsections.
  bool digits = !first.empty() && std::ranges::all_of(first, is_ascii_digit);
  if (digits && *depth == 1)
    return static_cast<uint8_t>(std::min<int>(*depth + 2, kMaxHeadingLevel));
  return depth;
}

// Most words of the lines at body size are set in a serif face.
bool set_in_serif(const std::vector<std::vector<Line>>& pages, float body_size) {
  size_t serif = 0, all = 0;
  for (const std::vector<Line>& lines : pages) {
    for (const Line& line : lines) {
      if (!(std::fabs(line.size - body_size) <= kRunSizeTolerance)) continue;
      all += line.words.size();
      if (line.serif) serif += line.words.size();
    }
  }
  return 2 * serif > all;
}

// Nearly all words of the lines at body size are set in a bold face (or their fonts claim so;
// where the headings are the only bold lines, they are a small share).
bool set_in_bold(const std::vector<std::vector<Line>>& pages, float body_size) {
  size_t bold = 0, all = 0;
  for (const std::vector<Line>& lines : pages) {
    for (const Line& line : lines) {
      if (!(std::fabs(line.size - body_size) <= kRunSizeTolerance)) continue;
      all += line.words.size();
      if (line.bold) bold += line.words.size();
    }
  }
  return all > 0 && static_cast<float>(bold) >= kBoldBodyShare * static_cast<float>(all);
}

}  // namespace

void assign_heading_levels(std::vector<Block>& blocks) {
  struct NumberedSize {
    float size;
    uint8_t depth;
  };
  bool roman_sections = std::ranges::any_of(blocks, [](const Block& b) {
    return b.kind.type == BlockType::Heading && is_roman_numeral(first_number_part(b.text));
  });
  std::vector<NumberedSize> numbered;
  std::vector<float> sizes;
  std::optional<size_t> first_numbered;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    if (b.kind.type != BlockType::Heading) continue;
    // A NaN size matches no other size; ranked, it would only push every real size down a level.
    if (!std::isnan(b.size)) sizes.push_back(b.size);
    std::optional<uint8_t> depth = section_depth(b.text, roman_sections);
    if (depth && !first_numbered) first_numbered = i;
    // A numbered sentence ("2. Update the weights.") tells nothing of the sizes of sections.
    if (depth && !b.text.ends_with('.') &&
        std::ranges::none_of(
            numbered, [&](const NumberedSize& n) { return same_heading_size(n.size, b.size); }))
      numbered.push_back({b.size, *depth});
  }
  float smallest_numbered = std::numeric_limits<float>::infinity();
  for (size_t i = 0; i < blocks.size(); ++i)
    if (blocks[i].kind.type == BlockType::Heading && section_depth(blocks[i].text, roman_sections))
      smallest_numbered = std::min(smallest_numbered, blocks[i].size);
  std::ranges::stable_sort(sizes, [](float a, float b) { return total_less(b, a); });
  std::vector<float> ranks;
  for (float s : sizes)
    if (ranks.empty() || !same_heading_size(s, ranks.back())) ranks.push_back(s);

  for (size_t i = 0; i < blocks.size(); ++i) {
    Block& b = blocks[i];
    if (b.kind.type != BlockType::Heading) continue;
    uint8_t level = 1;
    if (std::optional<uint8_t> depth = section_depth(b.text, roman_sections)) {
      level = *depth;
    } else if (first_numbered && i < *first_numbered && b.size < smallest_numbered &&
               !same_heading_size(b.size, smallest_numbered)) {
      // Front matter before the first numbered section, set smaller than any numbered heading
      // ("Abstract" over the abstract): a top-level section, not a deep one.
      level = 1;
    } else if (auto n = std::ranges::find_if(
                   numbered,
                   [&](const NumberedSize& n) { return same_heading_size(n.size, b.size); });
               n != numbered.end()) {
      level = n->depth;
    } else if (auto r = std::ranges::find_if(ranks,
                                             [&](float s) { return same_heading_size(s, b.size); });
               r != ranks.end()) {
      size_t rank = std::min<size_t>(static_cast<size_t>(r - ranks.begin()), kMaxHeadingLevel - 1);
      level = static_cast<uint8_t>(1 + rank);
    }
    b.kind.level = std::max<uint8_t>(level, 1);
  }
}

namespace {

// Line `head` is centred on the text of its page, well inset from its left edge.
bool centred_on_page(const Line& head, const std::vector<Line>& lines) {
  float left = head.bbox.x0, right = head.bbox.x1;
  for (const Line& line : lines) {
    left = std::min(left, line.bbox.x0);
    right = std::max(right, line.bbox.x1);
  }
  return head.bbox.x0 - left >= kCentredHeadingInset * std::max(head.size, 1.0f) &&
         std::fabs(middle(head) - (left + right) / 2) <= kCentredShare * (right - left);
}

// Headings in italic or run into their paragraph rank below the upright ones on lines of their
// own of the same size and level: styles that set all their headings at body size tell
// subsections by italic ("Known absence" under a bold "Materials and Methods"), and paragraphs
// by running them in ("Partial symmetries. Some …" under "3.2 Constraints"). A numbered
// heading keeps the level its number gives.
void lesser_headings_rank_below(Assembled& out, const std::vector<std::vector<Line>>& pages) {
  std::vector<Block>& blocks = out.document.blocks;
  // Found once for each heading: each is compared with every other one of its level and size.
  std::vector<bool> is_lesser(blocks.size(), false);
  for (size_t k = 0; k < blocks.size(); ++k) {
    const Block& b = blocks[k];
    if (b.kind.type != BlockType::Heading) continue;
    size_t line = out.first_lines[k];
    if (b.page >= pages.size() || line >= pages[b.page].size()) continue;
    const Line& first = pages[b.page][line];
    is_lesser[k] =
        first.italic || (!first.words.empty() && !more_words_than(b.text, first.words.size() - 1));
  }
  // Styles that set every heading in the text's size and face tell their top level by centring
  // it: a heading set flush left ranks below the centred ones of its size, where a few are.
  std::vector<bool> centred(blocks.size(), false);
  for (size_t k = 0; k < blocks.size(); ++k) {
    const Block& b = blocks[k];
    size_t line = out.first_lines[k];
    if (b.kind.type != BlockType::Heading || b.page >= pages.size() || line >= pages[b.page].size())
      continue;
    centred[k] = centred_on_page(pages[b.page][line], pages[b.page]);
  }
  for (size_t k = 0; k < blocks.size(); ++k) {
    const Block& b = blocks[k];
    if (b.kind.type != BlockType::Heading || centred[k] || numbered_heading(b.text)) continue;
    size_t centred_peers = 0;
    for (size_t j = 0; j < blocks.size(); ++j) {
      const Block& other = blocks[j];
      centred_peers += centred[j] && other.kind.type == BlockType::Heading &&
                       other.kind.level == b.kind.level && same_heading_size(other.size, b.size) &&
                       !numbered_heading(other.text);
    }
    if (centred_peers >= kMinCentredPeers) is_lesser[k] = true;
  }
  auto lesser = [&](size_t k) { return is_lesser[k]; };
  std::vector<size_t> lowered;
  for (size_t k = 0; k < blocks.size(); ++k) {
    const Block& b = blocks[k];
    if (b.kind.type != BlockType::Heading || numbered_heading(b.text) || !lesser(k)) continue;
    for (size_t j = 0; j < blocks.size(); ++j) {
      const Block& other = blocks[j];
      if (other.kind.type == BlockType::Heading && other.kind.level == b.kind.level &&
          same_heading_size(other.size, b.size) && !lesser(j)) {
        lowered.push_back(k);
        break;
      }
    }
  }
  for (size_t k : lowered)
    blocks[k].kind.level = std::min<uint8_t>(blocks[k].kind.level + 1, kMaxHeadingLevel);
}

// Unnumbered run-in headings (a paragraph's name opening its text) rank below every heading
// set on a line of its own, as a class sets its paragraphs one level below its lowest section.
void run_in_headings_rank_lowest(Assembled& out, const std::vector<std::vector<Line>>& pages) {
  std::vector<Block>& blocks = out.document.blocks;
  auto run_in = [&](size_t k) {
    const Block& b = blocks[k];
    size_t line = out.first_lines[k];
    if (b.page >= pages.size() || line >= pages[b.page].size()) return false;
    const Line& first = pages[b.page][line];
    return !first.words.empty() && !more_words_than(b.text, first.words.size() - 1);
  };
  uint8_t deepest = 0;
  std::vector<size_t> unnumbered;
  for (size_t k = 0; k < blocks.size(); ++k) {
    if (blocks[k].kind.type != BlockType::Heading) continue;
    if (!run_in(k)) {
      deepest = std::max(deepest, blocks[k].kind.level);
    } else if (!numbered_heading(blocks[k].text)) {
      unnumbered.push_back(k);
    }
  }
  for (size_t k : unnumbered)
    blocks[k].kind.level = std::min<uint8_t>(deepest + 1, kMaxHeadingLevel);
}

}  // namespace

Assembled assemble_placed(const std::vector<std::vector<Line>>& pages,
                          const std::vector<float>& heights, const Vocabulary& vocabulary,
                          float body_size, float leading) {
  Assembled out;
  bool serif_body = set_in_serif(pages, body_size);
  bool bold_body = set_in_bold(pages, body_size);
  BibliographyState bib;
  for (size_t p = 0; p < pages.size(); ++p) {
    float height = p < heights.size() ? heights[p] : kDefaultPageHeight;
    assemble_page(pages[p], p, height, serif_body, bold_body, vocabulary, body_size, leading, bib,
                  out);
  }
  merge_fragments(out, leading);
  numbered_items_among_siblings(out.document.blocks, body_size);
  demote_isolated_items(out.document.blocks);
  choose_title(out.document.blocks, body_size);
  join_title_pieces(out, body_size);
  nothing_heads_the_title(out.document.blocks);
  demote_front_matter(out.document.blocks);
  join_chapter_labels(out.document.blocks, out.first_lines, body_size);
  demote_contents_entries(out.document.blocks, pages);
  demote_repeated_heads(out.document.blocks, heights);
  assign_heading_levels(out.document.blocks);
  lesser_headings_rank_below(out, pages);
  run_in_headings_rank_lowest(out, pages);
  for (const Block& b : out.document.blocks) {
    if (b.kind.type == BlockType::Title) {
      out.document.title = b.text;
      break;
    }
  }
  return out;
}

}  // namespace scrivane
