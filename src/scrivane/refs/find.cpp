#include "scrivane/refs/find.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "scrivane/refs.h"
#include "scrivane/refs/chars.h"
#include "scrivane/refs/names.h"
#include "scrivane/refs/parse.h"
#include "scrivane/refs/split.h"
#include "scrivane/text/unicode.h"

namespace scrivane {
namespace refs {
namespace {

// Labels are at most three digits, so a label and the blank after it fit in this many
// characters.
constexpr size_t kLabelHeadChars = 8;
// A list without a heading has at least this many entries...
constexpr size_t kMinHeadlessEntries = 3;
// ...of which at least this share name a year (3 in 4) and at least this share open with
// authors (1 in 2), as references do and numbered paragraphs of prose do not.
constexpr size_t kDatedNum = 3, kDatedDen = 4;
constexpr size_t kAuthoredNum = 1, kAuthoredDen = 2;
// Candidate starts of lists without a heading tried per document; each try joins a run of
// blocks, so the count is bounded.
constexpr int kMaxHeadlessTries = 24;
// After a heading set inside a list, the list resumes within this many blocks...
constexpr size_t kMaxApartBlocks = 4;
// ...and after floats' text or a listing set among its entries, within this many.
constexpr size_t kMaxStrayBlocks = 8;
// An entry's names and the year after them lie within this many characters of its start.
constexpr size_t kEntryHeadChars = 2000;
// ...with its next label within this many characters of a block's start.
constexpr size_t kMaxResumeChars = 400;
// A label glued to the prose before it opens a list this far into a paragraph at most.
constexpr size_t kMaxGluedPrefixBytes = 3000;
// Blocks of a list differ in size by at most this many points (footnote-sized entries at the
// foot of a page included).
constexpr float kSizeTolerance = 0.5f;
// A paragraph this long without a year is prose, not the rest of an entry.
constexpr size_t kMinProseBytes = 300;
// Median entries longer than this make no list.
constexpr size_t kMaxMedianEntryChars = 600;

bool is_kind(const Block& block, BlockType type) {
  return block.kind.type == type;
}

// Floats that may sit among the entries without interrupting them.
bool is_float(const Block& block) {
  switch (block.kind.type) {
    case BlockType::Figure:
    case BlockType::Table:
    case BlockType::Equation:
    case BlockType::Caption:
      return true;
    default:
      return false;
  }
}

// Blocks a list passes over: floats, the title, and page or line numbers read as paragraphs.
bool passed_over(const Block& block) {
  return is_float(block) || is_kind(block, BlockType::Title) ||
         (holds_entries(block) && only_numbers(block.text));
}

bool entry_block(const Block& block) {
  return holds_entries(block) && !only_numbers(block.text);
}

std::u32string head_of(std::string_view text, size_t chars) {
  std::u32string head;
  std::string_view t = trim_white_space_start(text);
  for (size_t pos = 0; pos < t.size() && head.size() < chars;) head.push_back(next_scalar(t, pos));
  return head;
}

// The label that opens `text`: its form and number (0 for a key).
struct Lead {
  LabelForm form;
  size_t value;
};

std::optional<Lead> leading_label(std::string_view text) {
  std::u32string head = head_of(text, kLabelHeadChars);
  head.push_back(' ');
  for (LabelForm form :
       {LabelForm::Bracketed, LabelForm::Numbered, LabelForm::Parenthesised, LabelForm::Bare}) {
    size_t value = 0;
    if (label_end(head, 0, form, &value)) return Lead{form, value};
  }
  std::u32string longer = head_of(text, 64);
  if (label_positions(longer, LabelForm::Key) == std::vector<size_t>{0})
    return Lead{LabelForm::Key, 0};
  return std::nullopt;
}

bool ends_with_digit(std::string_view s) {
  std::string_view t = trim_white_space_end(s);
  return !t.empty() && is_digit(static_cast<unsigned char>(t.back()));
}

bool ends_sentence(std::string_view s) {
  return !s.empty() && (s.back() == '.' || s.back() == '!' || s.back() == '?' || s.back() == ':');
}

// The last whitespace character of s[0, end): its start and the offset just past it.
std::optional<std::pair<size_t, size_t>> last_space_before(std::string_view s, size_t end) {
  while (end > 0) {
    size_t start = end;
    if (is_white_space(prev_scalar(s, start))) return std::pair{start, end};
    end = start;
  }
  return std::nullopt;
}

// For a paragraph that closes with a bibliography heading ("... as shown. References"), the byte
// length of the paragraph without it.
std::optional<size_t> heading_at_end(std::string_view text) {
  std::string_view t = trim_white_space_end(text);
  auto last = last_space_before(t, t.size());
  if (!last) return std::nullopt;
  size_t before_end = last->first;
  if (!is_bibliography_heading(t.substr(last->second))) {
    // Two-word headings ("Works Cited"): look one word further back.
    auto prev = last_space_before(t, trim_white_space_end(t.substr(0, last->first)).size());
    if (!prev || !is_bibliography_heading(t.substr(prev->second))) return std::nullopt;
    before_end = prev->first;
  }
  std::string_view before = trim_white_space_end(t.substr(0, before_end));
  if (!ends_sentence(before)) return std::nullopt;
  return before.size();
}

// A heading that is a piece of an entry set apart ("2021. URL https://arxiv.org/abs/2112.07068.
// 4, 7"): it names a year or an address, or its words are parted by commas and end on a number.
bool reads_like_entry(std::string_view text) {
  Chars chars = decode(text);
  for (size_t j = 0; j + 4 <= chars.size(); ++j)
    if (year_at(chars.text, j) != 0) return true;
  return text.contains("http") || text.contains("doi") ||
         (text.contains(',') && ends_with_digit(text));
}

// Whether `block`, after the entries of a list that began with `first`, is no part of it: it
// neither opens an entry nor carries the one before on, and it is set in another size (an
// appendix's heading read as a paragraph, a supplement's title page) or is a long paragraph
// without a year (a caption, prose after the list).
bool ends_the_list(const Block& block, const Block& first, const Block& previous) {
  std::string_view text = trim_white_space(block.text);
  if (opens_entry(text) || continues_entry(text)) return false;
  // An entry broken at a column or page break goes on in the same type; its rest is short.
  std::string_view before = trim_white_space_end(previous.text);
  bool same_size = std::fabs(block.size - first.size) <= kSizeTolerance;
  bool unfinished = !before.empty() && !ends_sentence(before) && before.back() != ')';
  if (same_size && (unfinished || text.size() < kMinProseBytes)) return false;
  if (!same_size && unfinished && text.size() < kMinProseBytes) return false;
  // Entries name years and carry labels; the rest of one carried over names its year too, most
  // often, or runs into the next entry.
  Chars chars = decode(text);
  for (size_t j = 0; j + 4 <= chars.size(); ++j) {
    if (year_at(chars.text, j) != 0) return false;
    size_t value = 0;
    if (j > 0 && is_white_space(chars.text[j - 1]) &&
        label_end(chars.text, j, LabelForm::Bracketed, &value))
      return false;
  }
  return true;
}

// How a list tells its blocks from the text around it.
enum class ListKind : uint8_t {
  Headed,      // under a heading: every paragraph up to the next heading
  Labelled,    // no heading, labels: blocks that open with a label or carry an entry on
  AuthorYear,  // no heading, no labels: blocks that open with authors or carry an entry on
};

// Whether an entry block after the first of a list without a heading belongs to it.
bool belongs(const Block& block, const Block& previous, ListKind kind) {
  std::string_view text = trim_white_space(block.text);
  if (continues_entry(text)) return true;
  std::string_view before = trim_white_space_end(previous.text);
  // An entry broken at a column or page break: the part before ends in mid-sentence.
  if (!before.empty() && !ends_sentence(before) && before.back() != ')') return true;
  if (kind == ListKind::Labelled) return leading_label(text).has_value();
  return opens_with_author(head_of(text, kEntryHeadChars));
}

// The joined text of the entry blocks of [from, to) that are not `apart`, from `run_in` into
// the first.
std::string joined_text(const std::vector<Block>& blocks, size_t from, size_t to, size_t run_in,
                        const std::vector<size_t>& apart) {
  std::string joined;
  for (size_t i = from; i < to; ++i) {
    if (!entry_block(blocks[i]) || std::ranges::find(apart, i) != apart.end()) continue;
    std::string_view text = blocks[i].text;
    if (i == from) text = text.substr(std::min(run_in, text.size()));
    if (!joined.empty()) joined.push_back(' ');
    joined.append(trim_white_space(text));
  }
  return joined;
}

// The label of `form` numbered `value` (or for keys, any key) within the first characters of
// `text` where an entry may start: its character position.
std::optional<size_t> label_near_start(std::string_view text, LabelForm form, size_t low,
                                       size_t high) {
  std::u32string head = head_of(text, kMaxResumeChars);
  if (form == LabelForm::Key) {
    std::vector<size_t> keys = label_positions(head, LabelForm::Key);
    if (keys.empty()) return std::nullopt;
    return keys.front();
  }
  for (size_t i = 0; i < head.size(); ++i) {
    if (i > 0 && !is_white_space(head[i - 1])) continue;
    size_t value = 0;
    if (label_end(head, i, form, &value) && value >= low && value <= high) return i;
  }
  return std::nullopt;
}

// After a heading at `h` inside a labelled list that began at `start`: the first block where the
// list resumes with its next label, when it does within a few blocks.
std::optional<size_t> resumes_after(const std::vector<Block>& blocks, size_t start, size_t run_in,
                                    size_t h, const std::vector<size_t>& apart) {
  Chars joined = decode(joined_text(blocks, start, h, run_in, apart));
  std::vector<size_t> labels = best_label_positions(joined.text);
  if (labels.empty()) return std::nullopt;
  std::optional<Lead> last;
  for (LabelForm form :
       {LabelForm::Bracketed, LabelForm::Numbered, LabelForm::Parenthesised, LabelForm::Bare}) {
    size_t value = 0;
    if (label_end(joined.text, labels.back(), form, &value)) {
      last = Lead{form, value};
      break;
    }
  }
  if (!last) last = Lead{LabelForm::Key, 0};
  for (size_t k = h + 1; k < blocks.size() && k <= h + kMaxApartBlocks; ++k) {
    if (is_kind(blocks[k], BlockType::Heading)) return std::nullopt;
    if (!entry_block(blocks[k])) continue;
    if (label_near_start(blocks[k].text, last->form, last->value + 1, last->value + 3)) return k;
  }
  return std::nullopt;
}

// The blocks of a list that starts at `start`: up to the heading that ends it, passing over
// floats, headings that are pieces of entries and, in labelled lists, a heading with its section
// set between two columns of entries.
Bibliography extent(const std::vector<Block>& blocks, size_t start, size_t run_in, ListKind kind) {
  Bibliography bib;
  bib.start = start;
  bib.run_in = run_in;
  size_t last_entry = start;
  bool any = false;
  bool unlabelled = false;  // the list's first entry opens with no label; known once needed
  bool unlabelled_checked = false;
  size_t j = start;
  while (j < blocks.size()) {
    const Block& b = blocks[j];
    if (passed_over(b)) {
      ++j;
      continue;
    }
    if (holds_entries(b)) {
      // A note at the foot of the page ("20 Documents at ...") among entries without labels.
      if (any && is_kind(b, BlockType::Footnote) && !unlabelled_checked) {
        unlabelled =
            !leading_label(blocks[start].text.substr(std::min(run_in, blocks[start].text.size())));
        unlabelled_checked = true;
      }
      if (any && unlabelled && is_kind(b, BlockType::Footnote) && leading_label(b.text)) {
        bib.apart.push_back(j++);
        continue;
      }
      if (any && ends_the_list(b, blocks[start], blocks[last_entry])) {
        // A running foot, a float's text or a code listing set among the entries: the list
        // goes on after them.
        std::optional<size_t> resumes;
        for (size_t k = j + 1, seen = 0;
             k < blocks.size() && seen < kMaxStrayBlocks && !is_kind(blocks[k], BlockType::Heading);
             ++k) {
          if (passed_over(blocks[k]) || !entry_block(blocks[k])) continue;
          if (opens_entry(blocks[k].text)) {
            resumes = k;
            break;
          }
          ++seen;
        }
        if (!resumes) break;
        for (size_t a = j; a < *resumes; ++a)
          if (entry_block(blocks[a])) bib.apart.push_back(a);
        j = *resumes;
        continue;
      }
      if (any && kind != ListKind::Headed) {
        std::optional<Lead> lead = leading_label(b.text);
        // A label numbered 1 again opens another list.
        if (kind == ListKind::Labelled && lead && lead->value == 1) break;
        if (!belongs(b, blocks[last_entry], kind)) break;
      }
      any = true;
      last_entry = j++;
      continue;
    }
    if (!is_kind(b, BlockType::Heading) || is_bibliography_heading(b.text)) break;
    // A heading read from an entry: the entries go on after it.
    if (any && reads_like_entry(b.text)) {
      size_t k = j + 1;
      while (k < blocks.size() && passed_over(blocks[k])) ++k;
      if (k < blocks.size() && entry_block(blocks[k]) &&
          (kind == ListKind::Headed || belongs(blocks[k], b, kind) ||
           leading_label(blocks[k].text))) {
        bib.pieces.push_back(j);
        last_entry = j++;
        continue;
      }
    }
    if (any && kind != ListKind::AuthorYear) {
      if (std::optional<size_t> k = resumes_after(blocks, start, run_in, j, bib.apart)) {
        for (size_t a = j; a < *k; ++a) bib.apart.push_back(a);
        j = *k;
        continue;
      }
    }
    break;
  }
  bib.end = any ? last_entry + 1 : start;
  std::erase_if(bib.apart, [&](size_t a) { return a >= bib.end; });
  return bib;
}

// Whether the entries of a list without a heading read like references: enough of them, most
// naming a year and opening with authors, none of extreme length.
bool reads_like_references(const std::vector<Block>& blocks, const Bibliography& bib) {
  std::string joined = joined_text(blocks, bib.start, bib.end, bib.run_in, bib.apart);
  for (size_t piece : bib.pieces) {
    joined.push_back(' ');
    joined.append(blocks[piece].text);
  }
  std::optional<LabelForm> form;
  std::vector<std::string> entries = split_entries(joined, {}, &form);
  if (entries.size() < kMinHeadlessEntries) return false;
  size_t dated = 0;
  size_t authored = 0;
  std::vector<size_t> lengths;
  for (const std::string& entry : entries) {
    Reference ref = parse(entry, form == LabelForm::Bare);
    dated += ref.year.has_value();
    authored += !ref.authors.empty();
    lengths.push_back(scalar_count(entry));
  }
  std::sort(lengths.begin(), lengths.end());
  return dated * kDatedDen >= entries.size() * kDatedNum &&
         authored * kAuthoredDen >= entries.size() * kAuthoredNum &&
         lengths[lengths.size() / 2] <= kMaxMedianEntryChars;
}

// A list under a bibliography heading that opens at block i: where its entries begin.
std::optional<Bibliography> headed_at(const std::vector<Block>& blocks, size_t i) {
  const Block& b = blocks[i];
  if (is_kind(b, BlockType::Heading)) {
    // A contents line such as "References 12" is no heading of the bibliography.
    if (is_bibliography_heading(b.text) && !ends_with_digit(b.text))
      return Bibliography{i + 1, 0, 0, std::nullopt, false, {}, {}};
    return std::nullopt;
  }
  // A run-in heading opens small type at a page's foot (read as a footnote) as well.
  if (holds_entries(b) && !is_kind(b, BlockType::Paragraph)) {
    if (std::optional<size_t> offset = opens_bibliography(b.text))
      return Bibliography{i, 0, *offset, std::nullopt, false, {}, {}};
    return std::nullopt;
  }
  if (!is_kind(b, BlockType::Paragraph)) return std::nullopt;
  if (is_bibliography_heading(b.text)) {
    // Contents lines are often set as plain paragraphs; taking one for the heading would turn
    // the contents into references and hide the real bibliography.
    if (ends_with_digit(b.text)) return std::nullopt;
    return Bibliography{i + 1, 0, 0, std::nullopt, false, {}, {}};
  }
  if (std::optional<size_t> offset = opens_bibliography(b.text))
    return Bibliography{i, 0, *offset, std::nullopt, false, {}, {}};
  if (i + 1 < blocks.size()) {
    if (std::optional<size_t> keep = heading_at_end(b.text))
      return Bibliography{i + 1, 0, 0, *keep, false, {}, {}};
  }
  return std::nullopt;
}

// Where a list without a heading may open in block i: at its start with a label numbered 1 or a
// key, or with authors; or inside it, with "[1]" or "1." after the end of a sentence of the
// prose it is glued to. The offset and the kind of list.
std::optional<std::pair<size_t, ListKind>> headless_opening(const Block& block) {
  if (!entry_block(block)) return std::nullopt;
  std::string_view text = block.text;
  size_t lead = text.size() - trim_white_space_start(text).size();
  if (std::optional<Lead> label = leading_label(text)) {
    if (label->value == 1 || label->form == LabelForm::Key)
      return std::pair{lead, ListKind::Labelled};
    return std::nullopt;
  }
  if (opens_with_author(head_of(text, kEntryHeadChars)))
    return std::pair{lead, ListKind::AuthorYear};
  Chars chars = decode(text.substr(0, std::min(text.size(), kMaxGluedPrefixBytes)));
  for (size_t i = 1; i < chars.size(); ++i) {
    if (!is_white_space(chars.text[i - 1])) continue;
    for (LabelForm form : {LabelForm::Bracketed, LabelForm::Numbered}) {
      size_t value = 0;
      if (!label_end(chars.text, i, form, &value) || value != 1) continue;
      size_t j = i - 1;
      while (j > 0 && is_white_space(chars.text[j - 1])) --j;
      if (j > 0 && (chars.text[j - 1] == '.' || chars.text[j - 1] == ':'))
        return std::pair{chars.offsets[i], ListKind::Labelled};
    }
  }
  return std::nullopt;
}

// Whether the list that ends at block `end` stops where lists without headings stop: at the end
// of the document, or before a heading (an appendix, the next chapter, the methods).
bool ends_at_heading(const std::vector<Block>& blocks, size_t end) {
  size_t k = end;
  while (k < blocks.size() && passed_over(blocks[k])) ++k;
  return k == blocks.size() || is_kind(blocks[k], BlockType::Heading);
}

}  // namespace

bool holds_entries(const Block& block) {
  return is_kind(block, BlockType::Paragraph) || is_kind(block, BlockType::Footnote) ||
         is_kind(block, BlockType::ListItem);
}

std::vector<Bibliography> find_bibliographies(const Document& doc) {
  const std::vector<Block>& blocks = doc.blocks;
  std::vector<Bibliography> out;
  int tries = 0;
  size_t i = 0;
  while (i < blocks.size()) {
    if (std::optional<Bibliography> headed = headed_at(blocks, i)) {
      Bibliography bib = extent(blocks, headed->start, headed->run_in, ListKind::Headed);
      bib.cut = headed->cut;
      if (bib.end > bib.start) {
        out.push_back(std::move(bib));
        i = out.back().end;
      } else {
        // A heading with nothing after it: the lists after it are looked for as before.
        i = headed->start;
      }
      continue;
    }
    if (tries < kMaxHeadlessTries) {
      if (std::optional<std::pair<size_t, ListKind>> opening = headless_opening(blocks[i])) {
        ++tries;
        Bibliography bib = extent(blocks, i, opening->first, opening->second);
        bib.keep_before = opening->first > 0;
        bool placed = opening->second == ListKind::Labelled || ends_at_heading(blocks, bib.end);
        if (bib.end > bib.start && placed && reads_like_references(blocks, bib)) {
          out.push_back(std::move(bib));
          i = out.back().end;
          continue;
        }
      }
    }
    ++i;
  }
  return out;
}

std::optional<Bibliography> find_bibliography(const Document& doc) {
  std::vector<Bibliography> all = find_bibliographies(doc);
  if (all.empty()) return std::nullopt;
  return all.front();
}

}  // namespace refs

bool is_bibliography_heading(std::string_view text) {
  if (text.size() > static_cast<size_t>(INT32_MAX)) return false;
  // No heading below has more letters than this, and lowering a letter gives letters: a longer
  // text (most often a whole paragraph) is told apart without being lowered.
  constexpr size_t kMaxHeadingLetters = 15;
  size_t letters = 0;
  for (size_t pos = 0; pos < text.size();) {
    if (is_alphabetic(next_scalar(text, pos)) && ++letters > kMaxHeadingLetters) return false;
  }
  std::string lowered = to_lower(text);
  // Whitespace is dropped with the rest: small capitals set apart from their full-size first
  // letter ("R EFERENCES") and letter-spaced headings read as the word they print.
  std::u32string kept;
  for (size_t pos = 0; pos < lowered.size();) {
    char32_t c = next_scalar(lowered, pos);
    if (is_alphabetic(c)) kept.push_back(c);
  }
  return kept == U"references" || kept == U"workscited" || kept == U"bibliography" ||
         kept == U"literaturecited";
}

std::optional<size_t> opens_bibliography(std::string_view text) {
  struct Opening {
    std::string_view prefix;  // letters only; whitespace may stand between any two of them
    bool bracket;             // the entries may also start with "["
  };
  static constexpr Opening kOpenings[] = {
      {"references", true},
      {"bibliography", false},
      {"workscited", false},
      {"literaturecited", false},
  };
  for (const Opening& opening : kOpenings) {
    // Compared character by character so that the offset after the heading always lies on a
    // character boundary of the original text, whatever its case.
    size_t pos = 0;
    bool match = true;
    for (size_t k = 0; k < opening.prefix.size() && match; ++k) {
      if (k > 0) pos = text.size() - trim_white_space_start(text.substr(pos)).size();
      match = pos < text.size() && refs::simple_lower(next_scalar(text, pos)) ==
                                       static_cast<char32_t>(opening.prefix[k]);
    }
    if (!match) continue;
    std::string_view rest = trim_white_space_start(text.substr(pos));
    std::optional<char32_t> first = first_scalar(rest);
    if (!first) return std::nullopt;
    if (is_uppercase(*first) || (opening.bracket && *first == '['))
      return text.size() - rest.size();
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace scrivane
