// Paragraphs joined across column and page breaks, with what stood between kept after them.
#include "scrivane/breaks.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "scrivane/text/lines.h"
#include "scrivane/text/vocab.h"

namespace scrivane {
namespace {

constexpr float kBody = 10;
constexpr float kLeading = 12;

// One line as a test states it; the box spans 0.8 size above and 0.2 size below the baseline.
struct L {
  std::string_view text;
  float baseline = 0;
  float x0 = 72;
  float x1 = 300;
  float size = kBody;
};

Line make_line(const L& l) {
  Line line;
  line.bbox = {l.x0, l.baseline - 0.8f * l.size, l.x1, l.baseline + 0.2f * l.size};
  line.baseline = l.baseline;
  line.size = l.size;
  size_t start = 0;
  while (start <= l.text.size()) {
    size_t end = std::min(l.text.find(' ', start), l.text.size());
    if (end > start)
      line.words.push_back({std::string(l.text.substr(start, end - start)), line.bbox, 0, 0});
    start = end + 1;
  }
  return line;
}

using Pages = std::vector<std::vector<L>>;

struct Joined {
  std::vector<std::string> texts;
  std::vector<size_t> first_lines;
};

// Assembles `pages` under a title line and joins across breaks; `equations` are lifted
// displays (page, position) and `figures` the figure regions per page. The title (line 0 of
// page 0) is left out of the result.
Joined join(const Pages& pages, std::vector<LiftedEquation> equations = {},
            std::vector<std::vector<Rect>> figures = {}, const Vocabulary& vocabulary = {}) {
  std::vector<std::vector<Line>> lines;
  std::vector<std::vector<size_t>> positions;
  for (const auto& page : pages) {
    lines.emplace_back();
    positions.emplace_back();
    if (lines.size() == 1) {
      positions.back().push_back(0);
      lines.back().push_back(make_line({"A Study of Lakes", 40, 72, 540, 16}));
    }
    for (const L& l : page) {
      positions.back().push_back(lines.back().size());
      lines.back().push_back(make_line(l));
    }
  }
  Assembled assembled =
      assemble_placed(lines, std::vector<float>(pages.size(), 792.0f), vocabulary, kBody, kLeading);
  join_across_breaks(assembled, lines, positions, equations, figures, vocabulary);
  Joined out;
  for (size_t k = 0; k < assembled.document.blocks.size(); ++k) {
    const Block& b = assembled.document.blocks[k];
    if (b.kind.type == BlockType::Title) continue;
    out.texts.push_back(b.text);
    out.first_lines.push_back(assembled.first_lines[k]);
  }
  return out;
}

using Texts = std::vector<std::string>;

TEST(JoinAcrossBreaks, ParagraphRunsOnOverAPageBreakPastItsFootnote) {
  // Page 0 ends mid-sentence above a footnote; page 1 goes on without an indent.
  Joined got = join({{{"The lakes were sampled", 600},
                      {"every week in the summer of", 612},
                      {"1 A footnote in small type.", 700, 72, 300, 8}},
                     {{"both years, at noon.", 80}, {"Then the ice came.", 92}}});
  EXPECT_EQ(got.texts,
            (Texts{"The lakes were sampled every week in the summer of both years, at noon. Then "
                   "the ice came.",
                   "1 A footnote in small type."}));
  EXPECT_EQ(got.first_lines, (std::vector<size_t>{1, 3})) << "the footnote keeps its first line";
}

TEST(JoinAcrossBreaks, ColumnBreakOnOnePage) {
  // The left column ends mid-sentence; the right column opens with its continuation.
  Joined got = join({{{"The wind mixed the", 600},
                      {"water column down to the", 612},
                      {"sediment on most days.", 80, 312, 540},
                      {"Calm days were rare.", 92, 312, 540}}});
  EXPECT_EQ(got.texts, (Texts{"The wind mixed the water column down to the sediment on most "
                              "days. Calm days were rare."}));
}

TEST(JoinAcrossBreaks, FootnotesAtAColumnsFootAndLoneMarksArePassedOver) {
  // Footnotes set as bullets under the left column, an ornament over the right one.
  Joined got =
      join({{{"The wind mixed the water", 600},
             {"column down to the", 612},
             {"\u2022 A. Author is with the Lake Institute, at the shore.", 700, 72, 300, 8},
             {"F", 740, 300, 306},
             {"sediment on most days.", 80, 312, 540}}});
  EXPECT_EQ(got.texts.front(),
            "The wind mixed the water column down to the sediment on most days.");
  // A long text in smaller type below the first half is no float: the block under it in the
  // same column, an author's name under an affiliation, is no continuation.
  got = join({{{"0000-0002 · agitter · anthony gitter", 100},
               {"Department of Lakes and Rivers, University of the Northern Shores, Lakeside; "
                "funded by the Foundation for Shallow Water Research and the Lake Council",
                114, 72, 300, 8},
               {"Casey S. Greene", 170}}});
  EXPECT_EQ(got.texts.size(), 3u) << testing::PrintToString(got.texts);
}

TEST(JoinAcrossBreaks, WhatEndsOrOpensAParagraphStaysApart) {
  struct Case {
    Pages pages;
    size_t want;  // blocks after joining
    const char* why;
  };
  const Case kCases[] = {
      {{{{"It ended here.", 700}}, {{"Another paragraph starts.", 80}}}, 2, "a sentence ended"},
      {{{{"It ended here e.g.", 700}}, {{"as shown before.", 80}}}, 1, "a lower-case start"},
      {{{{"It went on with the", 700}},
        {{"Indented first line of a", 80, 90, 300}, {"new paragraph.", 92}}},
       2,
       "an indented first line"},
      {{{{"It went on with the", 700}}, {{"smaller type here", 80, 72, 300, 8}}},
       2,
       "another size is another text"},
      {{{{"It went on with the", 700}, {"below on the same page", 720}}},
       2,
       "no break between them"},
      {{{{"It went on with the", 700}}, {{"[3] A. Author, A title.", 80}}},
       2,
       "a reference entry opens"},
      {{{{"References", 100, 72, 300, 12}, {"A. Author, A title,", 700}},
        {{"and more of it.", 80}}},
       3,
       "nothing joins in the reference list"},
      {{{{"It went on with the pattern", 600}, {".", 700, 200, 203}},
        {{"Lemma 3. Consider a pattern.", 80}}},
       3,
       "a full stop standing alone after a display ends the sentence"},
  };
  for (const Case& c : kCases) {
    Joined got = join(c.pages);
    EXPECT_EQ(got.texts.size(), c.want) << c.why << ": " << got.texts.front();
  }
}

TEST(JoinAcrossBreaks, FloatsBetweenStayOutsideTheJoinedText) {
  // A table caption heads page 1 above the continuation; a figure's label sits in its region.
  Pages pages = {{{"The flux grew with the", 700}},
                 {{"TABLE I. Parameters of the runs", 80, 72, 300, 9},
                  {"0.5", 150, 100, 110},
                  {"bump height until it", 300},
                  {"levelled off.", 312}}};
  std::vector<std::vector<Rect>> figures = {{}, {{90, 140, 200, 200}}};
  Joined got = join(pages, {}, figures);
  EXPECT_EQ(got.texts, (Texts{"The flux grew with the bump height until it levelled off.",
                              "TABLE I. Parameters of the runs", "0.5"}));
  // A displayed equation between the halves belongs to the sentence: no join.
  Joined held = join(pages, {{1, 1, {100, 250, 200, 260}, {}}}, figures);
  EXPECT_EQ(held.texts.size(), 4u);
  // An axis title in the text's own size below the figure (beyond its labels' margin) is the
  // figure's too.
  Pages titled = {{{"The flux grew with the", 700}},
                  {{"0.5", 150, 100, 110},
                   {"Number of runs", 230, 110, 190},
                   {"bump height until it", 300},
                   {"levelled off.", 312}}};
  got = join(titled, {}, figures);
  EXPECT_EQ(got.texts, (Texts{"The flux grew with the bump height until it levelled off.", "0.5",
                              "Number of runs"}));
}

TEST(JoinAcrossBreaks, WordBrokenAtTheBreakIsRejoined) {
  std::vector<Line> known;
  for (int i = 0; i < 3; ++i) known.push_back(make_line({"the stratification of", 0}));
  Vocabulary vocabulary = Vocabulary::build({known});
  Joined got =
      join({{{"The onset of strat-", 700}}, {{"ification was early.", 80}}}, {}, {}, vocabulary);
  EXPECT_EQ(got.texts, (Texts{"The onset of stratification was early."}));
  got = join({{{"The storm was a wind-", 700}}, {{"induced mixing event.", 80}}});
  EXPECT_EQ(got.texts, (Texts{"The storm was a wind-induced mixing event."}))
      << "a compound keeps its hyphen";
}

}  // namespace
}  // namespace scrivane
