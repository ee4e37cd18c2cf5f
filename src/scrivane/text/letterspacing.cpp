#include "scrivane/text/letterspacing.h"

#include <algorithm>
#include <string>
#include <vector>

#include "scrivane/text/unicode.h"

namespace scrivane {

namespace {

// A letter-spaced run has at least this many words of one or two characters, most of them one.
constexpr size_t kMinRun = 6;
constexpr float kMinSingleShare = 0.8f;
// Letters are joined across spaces narrower than this many times the run's middle space and
// this many of the line's sizes; the space between letter-spaced letters is at most the latter.
constexpr float kWordSpaceRatio = 1.6f;
constexpr float kMaxLetterSpace = 0.5f;

// A word that may be one letter of letter-spaced type: one or two letters or digits ("AT" kerned
// together), or a full stop, apostrophe or hyphen between them, none of it italic.
bool letter_like(const PageRaw& page, const Line& line, const Word& word, bool& single) {
  std::string_view text = word.text;
  size_t count = 0;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = next_scalar(text, pos);
    bool mark = c == U'.' || c == U'\'' || c == U'\u2019' || c == U'-';
    if (!is_alphabetic(c) && !is_numeric(c) && !mark) return false;
    ++count;
  }
  if (count == 0 || count > 2) return false;
  for (uint32_t k = word.start; k < word.end && k < line.placed.size(); ++k)
    if (page.glyphs[line.placed[k].glyph].flags & kFlagItalic) return false;
  single = count == 1;
  return true;
}

}  // namespace

void join_letter_spaced(const PageRaw& page, Line& line) {
  std::vector<Word>& words = line.words;
  if (words.size() < kMinRun || !(line.size > 0)) return;
  std::vector<bool> join(words.size(), false);  // join word k to the word before it
  bool any = false;
  size_t k = 0;
  while (k < words.size()) {
    size_t start = k, singles = 0;
    bool single = false;
    while (k < words.size() && letter_like(page, line, words[k], single)) {
      singles += single;
      ++k;
    }
    size_t end = k;
    if (end == start) {
      ++k;
      continue;
    }
    size_t length = end - start;
    if (length < kMinRun ||
        static_cast<float>(singles) < kMinSingleShare * static_cast<float>(length))
      continue;
    std::vector<float> gaps;
    for (size_t i = start + 1; i < end; ++i)
      gaps.push_back(words[i].bbox.x0 - words[i - 1].bbox.x1);
    std::vector<float> sorted = gaps;
    std::ranges::nth_element(sorted, sorted.begin() + sorted.size() / 2);
    float middle = sorted[sorted.size() / 2];
    float limit = kMaxLetterSpace * line.size;
    if (!(middle < limit)) continue;
    float threshold = std::min(kWordSpaceRatio * middle, limit);
    for (size_t i = start + 1; i < end; ++i) {
      if (gaps[i - start - 1] < threshold) {
        join[i] = true;
        any = true;
      }
    }
  }
  if (!any) return;
  std::vector<Word> joined;
  joined.reserve(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    if (!join[i] || joined.empty()) {
      joined.push_back(words[i]);
      continue;
    }
    Word& w = joined.back();
    std::string text(w.text);
    text += words[i].text;
    w.text = text;
    w.bbox = unite(w.bbox, words[i].bbox);
    w.end = words[i].end;
    w.bold = w.bold && words[i].bold;
  }
  words = std::move(joined);
}

}  // namespace scrivane
