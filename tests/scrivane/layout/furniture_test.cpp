#include "scrivane/layout/furniture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivane::layout {
namespace {

constexpr float kHeight = 792;
// Body lines of each page of `document`, between these shares of the height.
constexpr size_t kBodyLines = 8;

// A line whose words are the blank-separated parts of `text`, its baseline at `baseline`.
Line at(float baseline, std::string_view text, float size = 10) {
  Line line;
  line.baseline = baseline;
  line.bbox = {72, line.baseline - 8, 540, line.baseline + 2};
  line.size = size;
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = std::min(text.find(' ', from), text.size());
    line.words.push_back({std::string(text.substr(from, end - from)), line.bbox, 0, 0});
    from = end + 1;
  }
  return line;
}

// The same with its baseline at the given share of the page height.
Line make_line(std::string_view text, float relative_height = 0.5f) {
  return at(relative_height * kHeight, text);
}

Line top(std::string_view text) {
  return make_line(text, 0.05f);
}
Line bottom(std::string_view text) {
  return make_line(text, 0.95f);
}
Line body(std::string_view text) {
  return make_line(text, 0.5f);
}

// Text of body line `j` of page `i`, different on every page even without its digits.
std::string body_text(size_t i, size_t j) {
  return std::string("text ") + static_cast<char>('a' + i % 26) + static_cast<char>('a' + j);
}

std::vector<std::string> texts(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const Line& line : lines) out.push_back(line.text());
  return out;
}

// `count` pages of kBodyLines lines of running text each, with whatever `furnish` adds.
template <class F>
std::vector<std::vector<Line>> document(size_t count, F&& furnish) {
  std::vector<std::vector<Line>> pages(count);
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = 0; j < kBodyLines; ++j)
      pages[i].push_back(make_line(body_text(i, j), 0.2f + 0.08f * static_cast<float>(j)));
    furnish(i, pages[i]);
  }
  return pages;
}

// Every page holds its running text and nothing else, in order.
void expect_only_text(const std::vector<std::vector<Line>>& pages, const char* why) {
  for (size_t i = 0; i < pages.size(); ++i) {
    std::vector<std::string> want;
    for (size_t j = 0; j < kBodyLines; ++j) want.push_back(body_text(i, j));
    EXPECT_EQ(texts(pages[i]), want) << why << ", page " << i;
  }
}

std::vector<float> heights(size_t count) {
  return std::vector<float>(count, kHeight);
}

TEST(Furniture, SignatureFoldsCaseSpacingAndNumbers) {
  struct Case {
    std::string_view text;
    std::string_view want;
    const char* why;
  };
  const Case kCases[] = {
      {"Page 12 of 30", "page#of#", "numbers become #, blanks vanish, case folds"},
      {"1 2", "##", "a blank between digits starts a new number"},
      {"a1b22c", "a#b#c", "a run of digits is one #"},
      {"PAGE  12", "page#", "an empty word between two blanks changes nothing"},
      {"Vol.\u00a07\u2003(2021)", "vol.#(#)", "Unicode white space is dropped too"},
      {"\u0130stanbul", "i\u0307stanbul", "dotted capital I lowercases to two characters"},
      {"\u03a3\u0391\u03a3", "\u03c3\u03b1\u03c3", "each character mapped alone, no final sigma"},
      {"\uff11\uff12", "\uff11\uff12", "only ASCII digits are numbers"},
      {"", "", "an empty line"},
  };
  for (const Case& c : kCases) EXPECT_EQ(signature(make_line(c.text)), c.want) << c.why;
  EXPECT_EQ(signature(make_line("Page 3")), signature(make_line("PAGE  12")));
}

TEST(Furniture, SignatureReadsABrokenSequenceAsOneCharacter) {
  EXPECT_EQ(signature(make_line("a\xE2\x80"
                                "b\xC3")),
            "a\uFFFDb\uFFFD");
  // Cut short at the end of a word, before the space, it is still one character.
  EXPECT_EQ(signature(make_line("a\xE2\x80 b\xF0\x9F 1")), "a\uFFFDb\uFFFD#");
}

TEST(Furniture, PageNumberForms) {
  struct Case {
    std::string_view text;
    bool want;
  };
  const Case kCases[] = {
      {"7", true},
      {"iv", true},
      {"XII", true},
      {"Page 3", true},
      {"page 3 of 12", true},
      {"3 of 12", true},
      {"\u2013 4 \u2013", true},
      {"- 4 -", true},
      {"2023.", false},
      {"Page", false},
      {"iiii", false},
      {"mix up", false},
      {"3 of", false},
      {"Table 3", false},
      {"123456", false},
      {"", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(is_page_number(c.text), c.want) << c.text;
}

TEST(Furniture, ExtremesAreTheFirstAndLastRows) {
  // Eight rows; the second holds two lines on one baseline (a head's left and right parts).
  std::vector<Line> lines;
  for (float y : {100, 120, 140, 160, 180, 200, 220}) lines.push_back(at(y, "row"));
  lines.push_back(at(120.5f, "right part"));
  auto places = extremes(lines);
  ASSERT_EQ(places.size(), 8u);
  EXPECT_EQ(places[0]->edge, Edge::Top);
  EXPECT_EQ(places[0]->depth, 0u);
  EXPECT_EQ(places[1]->depth, 1u);
  EXPECT_EQ(places[7]->depth, 1u) << "same row as line 1";
  EXPECT_EQ(places[2]->depth, 2u);
  EXPECT_EQ(places[3], std::nullopt) << "the body between";
  EXPECT_EQ(places[4]->edge, Edge::Bottom);
  EXPECT_EQ(places[4]->depth, 2u);
  EXPECT_EQ(places[6]->depth, 0u);
  // Three rows: each counts from the nearer end, the middle one from the top.
  auto few = extremes({at(100, "a"), at(120, "b"), at(140, "c")});
  EXPECT_EQ(few[1]->edge, Edge::Top);
  EXPECT_EQ(few[1]->depth, 1u);
  EXPECT_EQ(few[2]->edge, Edge::Bottom);
  EXPECT_EQ(few[2]->depth, 0u);
}

TEST(Furniture, PageNumbersGoOnDocumentsOfAnyLength) {
  for (size_t count : {1, 2, 3}) {
    auto pages = document(
        count, [](size_t i, auto& lines) { lines.push_back(bottom(std::to_string(i + 1))); });
    EXPECT_EQ(strip(pages, heights(count)), count) << count << " pages";
    expect_only_text(pages, "page numbers");
  }
  // A number standing alone in the body, or above a last line that is not furniture, stays.
  auto kept = document(2, [](size_t i, auto& lines) {
    lines.insert(lines.begin() + 4, body("12"));
    lines.push_back(make_line(std::to_string(i + 1), 0.85f));
    lines.push_back(bottom(body_text(i, 10)));
  });
  EXPECT_EQ(strip(kept, heights(2)), 0u);
}

TEST(Furniture, HeadsCarryingThePageNumber) {
  // amsart on four pages: authors with the number on odd pages, the title on the one even
  // page after the first; the title page has neither.
  auto four = document(4, [](size_t i, auto& lines) {
    if (i % 2 == 1)
      lines.insert(lines.begin(), top(std::to_string(i + 1) + " A. AUTHOR AND B. AUTHOR"));
    if (i == 2) lines.insert(lines.begin(), top("THE TITLE " + std::to_string(i + 1)));
  });
  EXPECT_EQ(strip(four, heights(4)), 3u);
  // Three pages: "2 Authors" and "Title 3" each once, the number running with the page.
  auto three = document(3, [](size_t i, auto& lines) {
    if (i == 1) lines.insert(lines.begin(), top("2 Authors et al."));
    if (i == 2) lines.insert(lines.begin(), top("A Title 3"));
  });
  EXPECT_EQ(strip(three, heights(3)), 2u);
  // A number that does not run with the page index is text.
  auto stray = document(3, [](size_t i, auto& lines) {
    if (i == 1) lines.insert(lines.begin(), top("In 1999 it rained 7"));
    if (i == 2) lines.insert(lines.begin(), top("A Title 12"));
  });
  EXPECT_EQ(strip(stray, heights(3)), 0u);
}

TEST(Furniture, HeadsNamingATwoPageDocument) {
  // Page two's head seen once: it names the title (set large on page one) or the authors.
  struct Case {
    std::vector<std::string> row;
    float baseline;
    size_t removed;
    const char* why;
  };
  const float head = 0.05f * kHeight;
  const float tight = 0.2f * kHeight - 12;  // ordinary leading above the first body line
  const Case cases[] = {
      {{"Okoro and Mendes", "Lakes in winter"}, head, 2, "authors and a run of the title"},
      {{"DSD '23, Porto Alegre", "Brandt et al."}, head, 2, "venue and an author head"},
      {{"Lakes in winter"}, tight, 0, "a line of text close above the next"},
      {{"Winter and spring lakes"}, head, 0, "words of the title, not a run of it"},
      {{"as shown by Brandt et al. in their survey"}, head, 0, "a sentence naming authors"},
  };
  for (const Case& c : cases) {
    auto pages = document(2, [&](size_t i, auto& lines) {
      if (i == 0) lines.insert(lines.begin(), at(head, "The Lakes in Winter", 17));
      if (i == 1) {
        for (const std::string& text : c.row) lines.insert(lines.begin(), at(c.baseline, text, 8));
      }
    });
    EXPECT_EQ(strip(pages, heights(2)), c.removed) << c.why;
  }
}

TEST(Furniture, HeadsBelowAFixedShareOfThePageAreFound) {
  // A head at 15 % of the height, above the first body line, on each of three pages.
  auto pages = document(3, [](size_t, auto& lines) {
    lines.insert(lines.begin(), make_line("Journal of Things", 0.15f));
  });
  EXPECT_EQ(strip(pages, heights(3)), 3u);
}

TEST(Furniture, PageNumbersOnFourPages) {
  auto pages = document(4, [](size_t i, auto& lines) {
    lines.insert(lines.begin(), top("A paper about things"));
    lines.push_back(bottom(std::to_string(i + 3)));
  });
  EXPECT_EQ(strip(pages, heights(4)), 8u);
  expect_only_text(pages, "head and page number");
}

// Ten pages, each given a top line by `head`; the number of lines strip removes.
struct HeadCase {
  std::vector<std::string> heads;  // per page, "" for none, "/" between two heads
  size_t want;
  const char* why;
};

TEST(Furniture, RecurrenceThresholds) {
  const std::string a = "Authors et al.";
  const std::string t = "A Title";
  const HeadCase kCases[] = {
      {{a, a, a, a, a, "", "", "", "", ""}, 5, "five of ten pages reach the threshold"},
      {{a, a, a, a, "", "", "", "", "", ""}, 0, "four of ten do not"},
      {{"", t, a, t, a, t, a, t, a, t},
       9,
       "the title reaches 5 of 10, the author line 4 but the top edge alternates"},
      {{"", "", a, t, a, t, a, t, "", ""},
       6,
       "three pages of each parity are enough when the heads alternate"},
      {{"", "", a, t, a, t, "", "", "", ""}, 0, "two of the five odd pages are not enough"},
      {{"", "", a, t, "", "", "", "", "", ""}, 0, "one page of each parity is not"},
      {{a, t, a, t, a, t, a, t, a, t}, 10, "alternating heads on every page pass globally"},
      {{"", "", a, "", a, "", a, "", "", ""}, 0, "a parity list without a counterpart"},
      {{a, a + "/" + t, a, a + "/" + t, a, a, "", t, "", ""},
       7,
       "the odd list holds everything of the even list: no alternation; the title stays "
       "under a head, but alone on page 7 it stands where the heads stand"},
  };
  for (const HeadCase& c : kCases) {
    auto pages = document(c.heads.size(), [&](size_t i, auto& lines) {
      std::string_view heads = c.heads[i];
      float baseline = 0.05f * kHeight;
      while (!heads.empty()) {
        size_t end = std::min(heads.find('/'), heads.size());
        lines.insert(lines.begin(), at(baseline, heads.substr(0, end)));
        baseline += 12;
        heads.remove_prefix(std::min(end + 1, heads.size()));
      }
    });
    EXPECT_EQ(strip(pages, heights(pages.size())), c.want) << c.why;
    for (size_t i = 0; i < pages.size(); ++i)
      EXPECT_EQ(pages[i][pages[i].size() - kBodyLines].text(), body_text(i, 0)) << c.why;
  }
}

TEST(Furniture, HeadsSetLargerThanTheBodyGo) {
  // Alternating heads a size above the body, the even one carrying the page number in front,
  // the odd one behind; the title page has none, and its title is larger still.
  auto pages = document(8, [](size_t i, auto& lines) {
    const float head = 0.05f * kHeight;
    const std::string number = std::to_string(i + 1);
    if (i == 0) {
      lines.insert(lines.begin(), at(head, "Lakes in Winter", 17));
    } else if (i % 2 == 0) {
      lines.insert(lines.begin(), at(head, number + " Okoro et al.", 12));
    } else {
      lines.insert(lines.begin(), at(head, "Lakes in Winter " + number, 12));
    }
  });
  EXPECT_EQ(strip(pages, heights(8)), 7u);
  EXPECT_EQ(pages[0].front().text(), "Lakes in Winter");
  pages.erase(pages.begin());
  for (size_t i = 0; i < pages.size(); ++i)
    EXPECT_EQ(pages[i].front().text(), body_text(i + 1, 0)) << "page " << i + 1;

  // A heading a size above the body opening one page stays.
  auto headed = document(8, [](size_t i, auto& lines) {
    if (i == 3) lines.insert(lines.begin(), at(0.05f * kHeight, "3 Results", 12));
  });
  EXPECT_EQ(strip(headed, heights(8)), 0u);
}

TEST(Furniture, FootOnEveryPageOfOneParityGoes) {
  // A foot on every even page after the first and nothing at the odd pages' feet to alternate
  // with; on all but one of them it is still a foot, on three of four it is not.
  struct Case {
    size_t pages;
    size_t skipped;  // an even page without the foot, 0 for none
    size_t want;
    const char* why;
  };
  const Case kCases[] = {
      {27, 0, 13, "thirteen even pages of thirteen"},
      {23, 6, 10, "ten of eleven"},
      {9, 6, 0, "three of four"},
      {7, 0, 0, "three even pages are too few"},
  };
  for (const Case& c : kCases) {
    auto pages = document(c.pages, [&](size_t i, auto& lines) {
      if (i > 0 && i % 2 == 0 && i != c.skipped) lines.push_back(bottom("CVIT 2016"));
    });
    EXPECT_EQ(strip(pages, heights(c.pages)), c.want) << c.why;
  }
}

TEST(Furniture, ParityRuleLeavesTheFirstPageAside) {
  // Five pages: the author line on pages 2 and 4 is on both even pages after the first, the
  // title on both odd pages.
  auto pages = document(5, [](size_t i, auto& lines) {
    if (i == 2 || i == 4) lines.insert(lines.begin(), top("Authors"));
    if (i == 1 || i == 3) lines.insert(lines.begin(), top("Title"));
  });
  Tallies tallies = tally(pages, heights(5), 10);
  EXPECT_EQ(alternates(tallies, Edge::Top, Parity::Odd, 5), std::vector<std::string>{"title"});
  EXPECT_EQ(alternates(tallies, Edge::Top, Parity::Even, 5), std::vector<std::string>{"authors"});
  EXPECT_TRUE(alternates(tallies, Edge::Bottom, Parity::Even, 5)->empty()) << "nothing recurs";
  EXPECT_EQ(alternates(tallies, Edge::Top, Parity::Odd, 3), std::nullopt) << "one odd page";
  EXPECT_EQ(strip(pages, heights(5)), 4u);
  expect_only_text(pages, "alternating heads");
}

TEST(Furniture, TextIsNeverFurniture) {
  // A line repeated in the body of every page, and at the top of some.
  auto repeated = document(6, [](size_t i, auto& lines) {
    lines.insert(lines.begin() + 4, body("Draft"));
    if (i < 4) lines.insert(lines.begin(), top("Draft"));
  });
  EXPECT_EQ(strip(repeated, heights(6)), 0u);
  // The same for a long line, written otherwise in the body past its first bytes; a body line
  // that only begins like the head does not keep it.
  for (const auto& [in_body, kept] : {std::pair{"Preprint \u00DCNDER  Review 2023", true},
                                      std::pair{"Preprint under revision", false}}) {
    auto long_head = document(6, [&](size_t i, auto& lines) {
      lines.insert(lines.begin() + 4, body(in_body));
      if (i < 4) lines.insert(lines.begin(), top("PREPRINT \u00FCnder review 12"));
    });
    EXPECT_EQ(strip(long_head, heights(6)), kept ? 0u : 4u) << in_body;
  }
  // A title set larger than the body opening page one, repeated as the head of the others.
  auto titled = document(4, [](size_t i, auto& lines) {
    lines.insert(lines.begin(), at(0.05f * kHeight, "Lakes in Winter", i == 0 ? 17 : 9));
  });
  EXPECT_EQ(strip(titled, heights(4)), 3u);
  EXPECT_EQ(titled[0].front().text(), "Lakes in Winter");
  // A heading that happens to open a page, once.
  auto headed = document(4, [](size_t i, auto& lines) {
    if (i == 2) lines.insert(lines.begin(), top("3 Results"));
  });
  EXPECT_EQ(strip(headed, heights(4)), 0u);
  // Furniture is peeled from the ends: a head under a first row of text stays.
  auto buried = document(4, [](size_t, auto& lines) {
    lines.insert(lines.begin(), make_line("Journal of Things", 0.1f));
    lines.insert(lines.begin(), at(20, "a first line of text"));
  });
  for (size_t i = 0; i < buried.size(); ++i) buried[i][0].words[0].text = body_text(i, 20);
  EXPECT_EQ(strip(buried, heights(4)), 0u);
}

TEST(Furniture, TitlePageNoticeDatingTheCopyGoes) {
  struct Case {
    std::vector<Line> lines;  // added to the title page
    size_t removed;
    const char* why;
  };
  // Notices are set smaller than the body text.
  auto small = [](float share, std::string_view text) { return at(share * kHeight, text, 8); };
  const Case cases[] = {
      {{small(0.05f, "Draft version March 12, 2023")}, 1, "a draft's notice at the top"},
      {{small(0.95f, "Preprint submitted to Lake Letters"), small(0.95f, "12 Mar 2023")},
       2,
       "a preprint's notice at the foot, date apart"},
      {{small(0.05f, "Draft version March 12, 2023"),
        small(0.05f + 10 / kHeight, "Typeset using a style")},
       2,
       "with the notice's second row"},
      {{small(0.95f, "Preprint submitted to Lake Letters 12 Mar 2023"),
        small(0.9f, "* Corresponding author")},
       1,
       "a footnote above the notice stays"},
      {{small(0.05f,
              "Mon. Not. R. Soc. 000, 1-9 () Printed 23 June 2016 (MN style file v2.2) "
              "set by the authors")},
       1,
       "a journal's long notice"},
      {{at(0.05f * kHeight, "Lakes in March 2023", 17)}, 0, "a title naming a date"},
      {{small(0.5f, "Draft version March 12, 2023")}, 0, "a dated line in the body"},
      {{make_line("the ice broke up in March 2023.", 0.8f)}, 0, "text in the body's size"},
      {{small(0.05f, "Draft version 12, 2023")}, 0, "no month, no date"},
  };
  for (const Case& c : cases) {
    auto pages = document(3, [&](size_t i, auto& lines) {
      if (i == 0) lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    });
    EXPECT_EQ(strip(pages, heights(3)), c.removed) << c.why;
  }
}

TEST(Furniture, HeadsRepeatedInTheTitlePagesNoticeGo) {
  // The title page's copyright notice names the venue the other pages carry as their head.
  auto pages = document(4, [](size_t i, auto& lines) {
    if (i == 0) lines.insert(lines.begin() + 4, body("Conf '20, June 2020, Munich"));
    if (i > 0) lines.insert(lines.begin(), top("Conf '20, June 2020, Munich"));
  });
  EXPECT_EQ(strip(pages, heights(4)), 3u);
  EXPECT_EQ(pages[0][4].text(), "Conf '20, June 2020, Munich") << "the notice itself stays";
}

TEST(Furniture, BothEndsOfOnePageCountOnce) {
  // On pages 0 to 3 of ten, twice on page 3: four pages, below the threshold of five.
  auto pages = document(10, [](size_t i, auto& lines) {
    if (i < 4) lines.insert(lines.begin(), top("Draft"));
    if (i == 3) lines.push_back(bottom("Draft"));
  });
  Tallies tallies = tally(pages, heights(10), 10);
  EXPECT_EQ(tallies.global.at("draft"), 4u);
  EXPECT_EQ(tallies.band(Edge::Bottom, Parity::Odd).at("draft"), 1u);
  EXPECT_EQ(strip(pages, heights(10)), 0u);
}

TEST(Furniture, PagesWithoutHeightKeepTheirLines) {
  // Page 3 has no height: its footer stays and its header does not count.
  auto pages = document(4, [](size_t i, auto& lines) {
    lines.push_back(bottom(std::to_string(i + 1)));
    if (i == 0 || i == 3) lines.insert(lines.begin(), top("Header"));
  });
  std::vector<float> h = heights(4);
  h[3] = 0;
  EXPECT_EQ(strip(pages, h), 3u);
  EXPECT_EQ(pages[0].front().text(), "Header") << "once among the pages that count";
  EXPECT_EQ(pages[3].size(), kBodyLines + 2);
}

TEST(Furniture, PagesBeyondTheHeightsAreKept) {
  auto pages =
      document(5, [](size_t i, auto& lines) { lines.push_back(bottom(std::to_string(i + 1))); });
  EXPECT_EQ(strip(pages, heights(3)), 3u);
  EXPECT_EQ(pages[3].size(), kBodyLines + 1);
  EXPECT_EQ(pages[4].size(), kBodyLines + 1);
}

}  // namespace
}  // namespace scrivane::layout
