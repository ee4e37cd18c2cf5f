/*
 * Checks extract_front, which reads a title page's blocks and lines, plus the file's metadata,
 * into doc.front: authors, marked affiliations, e-mails, abstract, keywords and DOI. It also
 * rewrites some blocks in place. The Page helper builds the document blocks and the FrontLine list
 * together, and extract_front needs both. A line can join the block before it while still staying
 * its own FrontLine with its own pieces. The tests set doc.title by hand to the title block's text
 * before the call.
 */
#include "scrivane/front/front.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace scrivane {
namespace {

// A title page built line by line: each line is its own block unless `join` puts it into the
// block before, 12 points apart, 10 points high.
struct Page {
  Document doc;
  std::vector<FrontLine> lines;
  float y = 50;

  // Text is laid out 6 points per character. Each piece starts 60 points after the one before
  // ends, so names placed side by side form columns that later lines can line up with. For
  // example, "Kevin Ellis" (66 points) spans 72 to 138, and the next piece starts at 198.
  void add(BlockKind kind, const std::string& text, float size = 10, bool join = false,
           std::vector<std::string> pieces = {}) {
    Rect box{72, y, 72 + 6.0f * static_cast<float>(text.size()), y + 10};
    FrontLine line;
    line.bbox = box;
    line.size = size;
    // A line without pieces is one piece holding its whole text.
    if (pieces.empty()) pieces.push_back(text);
    float x = box.x0;
    for (const std::string& piece : pieces) {
      float width = 6.0f * static_cast<float>(piece.size());
      line.pieces.push_back({x, x + width, piece});
      x += width + 60;
    }
    lines.push_back(line);
    // Joining grows the last block's text and box, but the FrontLine is still added above. So
    // lines can outnumber blocks.
    if (join && !doc.blocks.empty()) {
      Block& last = doc.blocks.back();
      last.text += " " + text;
      last.bbox = unite(last.bbox, box);
    } else {
      // The remaining payload fields stay empty.
      doc.blocks.push_back({kind, text, 0, box, size, {}, {}, {}, {}});
    }
    // Every line moves down 12 points, joined or not, so boxes never overlap.
    y += 12;
  }
};

// Marks come both as formulas ($1,\ast$) and as superscript characters. The affiliation is given
// as a heading on purpose, and the e-mail line groups two users in braces behind the ∗ mark.
TEST(Front, TitleBlockWithMarksGroupedMailAndAbstract) {
  Page page;
  page.add(BlockKind::of(BlockType::Title), "Oxygen in Small Lakes", 17);
  page.add(BlockKind::of(BlockType::Paragraph),
           "Ada Berg $1,\\ast$ , Bo Holm², and Cy de Vries $1,2$");
  page.add(BlockKind::heading(2), "1 Department of Limnology, Uppsala University, Sweden");
  page.add(BlockKind::of(BlockType::Paragraph), "2 Lake Institute, Norrmark");
  page.add(BlockKind::of(BlockType::Paragraph), "∗ {ada.berg, cy.devries}@limno.example");
  page.add(BlockKind::heading(1), "Abstract");
  page.add(BlockKind::of(BlockType::Paragraph),
           "We measured oxygen in lakes. Keywords: oxygen; lakes.");
  page.add(BlockKind::heading(1), "1 Introduction");
  page.doc.title = "Oxygen in Small Lakes";

  // Empty metadata, so everything must come from the page.
  extract_front(page.doc, page.lines, FileMetadata{});
  const Front& front = page.doc.front;
  ASSERT_EQ(front.authors.size(), 3u);
  EXPECT_EQ(front.authors[0].name, "Ada Berg");
  EXPECT_EQ(front.authors[2].name, "Cy de Vries");
  ASSERT_EQ(front.affiliations.size(), 2u);
  EXPECT_EQ(front.affiliations[0].mark, "1");
  EXPECT_EQ(front.affiliations[1].text, "Lake Institute, Norrmark");
  // Affiliation marks map to indices in order of appearance: mark 1 is index 0 and mark 2 is index
  // 1. Cy, marked 1,2, gets both.
  EXPECT_EQ(front.authors[0].affiliations, (std::vector<size_t>{0}));
  EXPECT_EQ(front.authors[1].affiliations, (std::vector<size_t>{1}));
  EXPECT_EQ(front.authors[2].affiliations, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(front.authors[0].email, "ada.berg@limno.example");
  EXPECT_EQ(front.authors[1].email, std::nullopt);
  EXPECT_EQ(front.authors[2].email, "cy.devries@limno.example");
  // The abstract ends where its paragraph's "Keywords:" begins, and the keywords split at
  // semicolons without the final period.
  EXPECT_EQ(front.abstract, "We measured oxygen in lakes.");
  EXPECT_EQ(front.keywords, (std::vector<std::string>{"oxygen", "lakes"}));
  // The affiliation taken for a heading is a paragraph again; the section heading stays; the
  // marks written as formulas are marks.
  EXPECT_EQ(page.doc.blocks[2].kind, BlockKind::of(BlockType::Paragraph));
  EXPECT_EQ(page.doc.blocks[7].kind, BlockKind::heading(1));
  // Formula marks are rewritten into superscript characters in the author block's own text.
  EXPECT_EQ(page.doc.blocks[1].text, "Ada Berg¹,∗ , Bo Holm², and Cy de Vries¹,²");
}

// The author, affiliation and e-mail lines are joined into one block, but their FrontLine pieces
// keep the columns. Each author is expected to take the affiliation and e-mail in their own
// column.
TEST(Front, AuthorsSideBySideOverTheirAffiliations) {
  Page page;
  page.add(BlockKind::of(BlockType::Title), "Learning to Draw", 17);
  page.add(BlockKind::of(BlockType::Paragraph), "Kevin Ellis Daniel Ritchie", 10, false,
           {"Kevin Ellis", "Daniel Ritchie"});
  page.add(BlockKind::of(BlockType::Paragraph), "MIT Brown University", 10, true,
           {"MIT", "Brown University"});
  page.add(BlockKind::of(BlockType::Paragraph), "ellisk@mit.edu daniel@brown.edu", 10, true,
           {"ellisk@mit.edu", "daniel@brown.edu"});
  page.add(BlockKind::heading(1), "1 Introduction");
  page.doc.title = "Learning to Draw";

  extract_front(page.doc, page.lines, FileMetadata{});
  const Front& front = page.doc.front;
  ASSERT_EQ(front.authors.size(), 2u);
  ASSERT_EQ(front.affiliations.size(), 2u);
  // at(0) throws if an author got no affiliation, so the test fails rather than reading outside
  // the list.
  EXPECT_EQ(front.affiliations[front.authors[0].affiliations.at(0)].text, "MIT");
  EXPECT_EQ(front.affiliations[front.authors[1].affiliations.at(0)].text, "Brown University");
  EXPECT_EQ(front.authors[1].email, "daniel@brown.edu");
}

// The page names no authors in a form the parser takes. The metadata author string "Ada Berg; Bo
// Holm" is accepted because the surnames Berg and Holm appear in the page text. The subjects are
// not taken because the page prints no keywords line. The DOI is copied as it is.
TEST(Front, TheFilesOwnMetadataFillsWhatThePageDoesNotSay) {
  Page page;
  page.add(BlockKind::of(BlockType::Title), "Lakes", 17);
  page.add(BlockKind::of(BlockType::Paragraph), "by the Berg and Holm lake group");
  page.add(BlockKind::heading(1), "1 Introduction");
  page.doc.title = "Lakes";
  FileMetadata metadata;
  metadata.author = "Ada Berg; Bo Holm";
  metadata.subjects = {"Oxygen", "never printed"};
  metadata.doi = "10.1000/xyz";
  extract_front(page.doc, page.lines, metadata);
  const Front& front = page.doc.front;
  ASSERT_EQ(front.authors.size(), 2u);  // their surnames are on the page
  EXPECT_EQ(front.authors[1].name, "Bo Holm");
  EXPECT_TRUE(front.keywords.empty());  // a keyword the page does not print: none taken
  EXPECT_EQ(front.doi, "10.1000/xyz");
}

}  // namespace
}  // namespace scrivane
