/*
 * Tests find_bibliographies, which scans a Document's blocks and reports each reference list as a
 * half-open range of block indices. Cases cover a list found from its labelled entries before an
 * appendix, one list at each chapter's end, and lists under headings. Runs of numbered steps or
 * author-year paragraphs with no heading must not be taken as lists.
 */
#include "scrivane/refs/find.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace scrivane::refs {
namespace {

// Builds a block of the given type. Headings get level 1 and every block gets the same size of 10,
// so cases differ only in type and text.
Block block(BlockType type, std::string text) {
  Block b;
  b.kind = type == BlockType::Heading ? BlockKind::heading(1) : BlockKind::of(type);
  b.text = std::move(text);
  b.size = 10;
  return b;
}
Block para(std::string text) {
  return block(BlockType::Paragraph, std::move(text));
}

TEST(Find, ListsByTheirHeadingsAndByTheirEntries) {
  struct Case {
    std::vector<Block> blocks;
    std::vector<std::pair<size_t, size_t>> want;  // [start, end) of each list
    const char* why;
  };
  const Case kCases[] = {
      {{para("Body."), para("[1] A. One, Title, J. 1, 2016."),
        para("[2] B. Two, Title, J. 2, 2014."), para("[3] C. Three, Title, J. 3, 2019."),
        block(BlockType::Heading, "Appendix A"), para("More.")},
       {{1, 4}},
       "a labelled list before an appendix"},
      {{para("[1] A. One, Title, J. 1, 2016. [2] B. Two, Title, J. 2, 2014."),
        para("[3] C. Three, Title, J. 3, 2019."), block(BlockType::Heading, "Chapter 2"),
        para("More."), para("[1] D. Four, Title, J. 4, 2018. [2] E. Five, Title, J. 5, 2017."),
        para("[3] F. Six, Title, J. 6, 2015.")},
       {{0, 2}, {4, 6}},
       "a list at each chapter's end"},
      {{block(BlockType::Heading, "References"), para("[1] A. One, Title, J. 1, 2016."),
        block(BlockType::Heading, "Supplementary information"), para("Text."),
        block(BlockType::Heading, "Bibliography"), para("[1] B. Two, Title, J. 2, 2014.")},
       {{1, 2}, {5, 6}},
       "two headings, two lists"},
      {{para("1. First we count the cells of each kind on the slide."),
        para("2. Then we measure their widths and lengths."),
        para("3. Last we weigh them all together.")},
       {},
       "numbered steps name no years and no authors"},
      {{para("Body."), para("Smith, J., 2019. Alpha study. Journal 3, 1-9."),
        para("Jones, K., 2020. Beta study. Journal 4, 1-9."),
        para("Ng, A., 2021. Gamma study. Journal 5, 1-9."), para("Thanks to all of you.")},
       {},
       "author-year entries without a heading end the body or stand before a heading"},
  };
  // Ranges are compared as pairs. {1, 4} means blocks 1, 2 and 3, which are the three labelled
  // entries between the body paragraph and the appendix heading.
  for (const Case& c : kCases) {
    Document doc;
    // Only the blocks are set on the Document; its other fields keep their defaults.
    doc.blocks = c.blocks;
    std::vector<std::pair<size_t, size_t>> got;
    for (const Bibliography& bib : find_bibliographies(doc)) got.emplace_back(bib.start, bib.end);
    EXPECT_EQ(got, c.want) << c.why;
  }
}

}  // namespace
}  // namespace scrivane::refs
