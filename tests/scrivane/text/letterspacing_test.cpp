// Letter-spaced type joined back into words, from glyph runs.
#include "scrivane/text/letterspacing.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "scrivane/text/lines.h"
#include "support/page_builder.h"

namespace scrivane {
namespace {

using testing_support::PageBuilder;

// The words of the one line that `text` makes at size 10, each glyph 5 points wide and followed
// by `letter` points of pen skip; a blank skips `word` points instead.
std::vector<std::string> words_of(std::string_view text, float letter, float word,
                                  uint16_t flags = kFlagSerif) {
  PageBuilder b;
  float x = 72;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = std::min(text.find(' ', start), text.size());
    for (size_t i = start; i < end; ++i)
      x = b.text({.text = text.substr(i, 1), .x = x, .baseline = 100, .flags = flags}) + letter;
    x += word - letter;
    start = end + 1;
  }
  std::vector<Line> lines = build_lines(b.page());
  std::vector<std::string> out;
  if (lines.size() == 1)
    for (const Word& w : lines[0].words) out.push_back(w.text.str());
  return out;
}

TEST(LetterSpacing, SpreadLettersJoinIntoTheirWords) {
  struct Case {
    std::string_view text;
    float letter, word;
    uint16_t flags;
    std::vector<std::string> want;
    const char* why;
  };
  const Case kCases[] = {
      {"1.4 RELATED WORK", 3, 6, kFlagSerif, {"1.4", "RELATED", "WORK"}, "a letter-spaced heading"},
      {"THESIS", 3, 6, kFlagSerif, {"THESIS"}, "one spaced word"},
      {"1 0 0 0 1 0",
       15,
       15,
       kFlagSerif,
       {"1", "0", "0", "0", "1", "0"},
       "a matrix's entries stand a table's width apart"},
      {"abcdef",
       3,
       6,
       kFlagSerif | kFlagItalic,
       {"a", "b", "c", "d", "e", "f"},
       "a formula's italic letters stay apart"},
      {"RELATED", 3, 6, kFlagSerif, {"RELATED"}, "seven letters"},
      {"WORK", 3, 6, kFlagSerif, {"W", "O", "R", "K"}, "too short a run to tell"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(words_of(c.text, c.letter, c.word, c.flags), c.want) << c.why;
}

}  // namespace
}  // namespace scrivane
