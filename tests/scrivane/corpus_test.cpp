// The whole pipeline over the real PDFs of tests/corpus.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "scrivane/backend/kestrum_backend.h"
#include "scrivane/doc.h"
#include "scrivane/emit/markdown.h"
#include "scrivane/layout/columns.h"
#include "scrivane/layout/furniture.h"
#include "scrivane/pipeline.h"
#include "scrivane/text/lines.h"
#include "support/paths.h"

namespace scrivane {
namespace {

using testing_support::corpus_file;

std::expected<Document, Error> convert_corpus(const std::string& name,
                                              std::optional<std::string> password = {}) {
  auto backend = KestrumBackend::open_with_password(corpus_file(name), std::move(password));
  if (!backend) return std::unexpected(backend.error());
  return convert_from(**backend, name, Options{});
}

// Every file of the corpus goes through every stage; the scanned one is refused.
TEST(Corpus, EveryFileConverts) {
  struct Case {
    const char* name;
    const char* password;
    bool scanned;
  };
  const Case kCases[] = {
      {"article.pdf", nullptr, false},
      {"article-objstm.pdf", nullptr, false},
      {"authoryear.pdf", nullptr, false},
      {"dvips.pdf", nullptr, false},
      {"lualatex.pdf", nullptr, false},
      {"mixed.pdf", nullptr, false},
      {"sample.pdf", nullptr, false},
      {"scanned.pdf", nullptr, true},
      {"short.pdf", nullptr, false},
      {"twocolumn.pdf", nullptr, false},
      {"twocolumn-linearized.pdf", nullptr, false},
      {"twoside.pdf", nullptr, false},
      {"xelatex.pdf", nullptr, false},
      {"aastex.pdf", nullptr, false},
      {"acmart.pdf", nullptr, false},
      {"amsart.pdf", nullptr, false},
      {"bitmap.pdf", nullptr, false},
      {"elsarticle.pdf", nullptr, false},
      {"ieee-conference.pdf", nullptr, false},
      {"ieee-journal.pdf", nullptr, false},
      {"libreoffice.pdf", nullptr, false},
      {"llncs.pdf", nullptr, false},
      {"manuscript.pdf", nullptr, false},
      {"report.pdf", nullptr, false},
      {"revtex.pdf", nullptr, false},
      {"typst.pdf", nullptr, false},
      {"short-r2-rc4-40.pdf", nullptr, false},
      {"short-r2-rc4-40-secret.pdf", "secret", false},
      {"short-r3-rc4-128.pdf", nullptr, false},
      {"short-r3-rc4-128-secret.pdf", "secret", false},
      {"short-r4-aes-128.pdf", nullptr, false},
      {"short-r4-aes-128-secret.pdf", "secret", false},
      {"short-r6-aes-256.pdf", nullptr, false},
      {"short-r6-aes-256-secret.pdf", "secret", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto password = c.password ? std::optional<std::string>(c.password) : std::nullopt;
    auto doc = convert_corpus(c.name, password);
    if (c.scanned) {
      ASSERT_FALSE(doc);
      EXPECT_NE(doc.error().get<Error::Scanned>(), nullptr) << doc.error().text();
      continue;
    }
    ASSERT_TRUE(doc) << doc.error().text();
    EXPECT_FALSE(doc->blocks.empty());
    EXPECT_FALSE(emit::markdown::render(*doc).empty());
  }
  // The encrypted copies carry the same text as their source.
  auto source = convert_corpus("short.pdf");
  ASSERT_TRUE(source);
  for (const char* name : {"short-r2-rc4-40.pdf", "short-r6-aes-256.pdf"}) {
    auto copy = convert_corpus(name);
    ASSERT_TRUE(copy);
    EXPECT_EQ(emit::markdown::render(*copy), emit::markdown::render(*source)) << name;
  }
}

struct Heading {
  std::string text;
  int level;
  bool operator==(const Heading&) const = default;
};

std::vector<Heading> headings(const Document& doc) {
  std::vector<Heading> out;
  for (const Block& b : doc.blocks)
    if (b.kind.type == BlockType::Heading) out.push_back({b.text, b.kind.level});
  return out;
}

// The index of the paragraph that holds `sentence` whole, or -1.
int paragraph_with(const Document& doc, std::string_view sentence) {
  for (size_t i = 0; i < doc.blocks.size(); ++i) {
    const Block& b = doc.blocks[i];
    if (b.kind.type == BlockType::Paragraph && b.text.find(sentence) != std::string::npos)
      return static_cast<int>(i);
  }
  return -1;
}

// Each sentence whole in a paragraph, none in a paragraph before the previous one's.
void expect_paragraphs_in_order(const Document& doc, std::span<const char* const> sentences) {
  int previous = 0;
  for (const char* sentence : sentences) {
    int index = paragraph_with(doc, sentence);
    EXPECT_GE(index, previous) << sentence;
    previous = std::max(previous, index);
  }
}

// The labels of the reference blocks, in order.
std::vector<std::string> reference_labels(const Document& doc) {
  std::vector<std::string> labels;
  for (const Block& b : doc.blocks)
    if (b.kind.type == BlockType::Reference && b.reference && b.reference->label)
      labels.push_back(*b.reference->label);
  return labels;
}

TEST(Corpus, OneColumnArticleStructure) {
  auto doc = convert_corpus("article.pdf");
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ(doc->title, "Adaptive Step Control for Stiff Reaction–Diffusion Solvers");

  std::vector<Heading> got = headings(*doc);
  const Heading kSections[] = {
      {"1 Introduction", 1},     {"2 Method", 1},
      {"2.1 Discretisation", 2}, {"2.2 Error estimate and controller", 2},
      {"3 Experiments", 1},      {"4 Discussion", 1},
      {"References", 1},
  };
  // The section headings appear in this order with these levels (other short lines, such as the
  // date under the title, may read as headings too).
  auto at = got.begin();
  for (const Heading& want : kSections) {
    at = std::find(at, got.end(), want);
    EXPECT_NE(at, got.end()) << want.text << " level " << want.level;
  }

  // Sentences whole inside one paragraph, in reading order, across line and page breaks.
  const char* kSentences[] = {
      "Implicit and linearly implicit methods remove the stability restriction of the fast scale",
      "In this note we make three contributions:",
      "The remainder of the paper is organised as follows.",
      "The filtered controller is a drop-in replacement for the classical one",
      "Two questions remain open.",
  };
  expect_paragraphs_in_order(*doc, kSentences);

  // The numbered bibliography: five entries with their labels, and the citations link to them.
  EXPECT_EQ(reference_labels(*doc), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  int intro = paragraph_with(*doc, "reaction kinetics");
  ASSERT_GE(intro, 0);
  EXPECT_NE(doc->blocks[intro].text.find("reaction kinetics [[2](#ref-2)]"), std::string::npos);
  EXPECT_NE(doc->blocks[intro].text.find("[[1](#ref-1), [3](#ref-3)]"), std::string::npos);
  std::string markdown = emit::markdown::render(*doc);
  EXPECT_NE(markdown.find("<a id=\"ref-5\"></a>[5] M. Kowalczyk."), std::string::npos);
}

TEST(Corpus, TwoColumnPagesHaveTheirGutter) {
  auto backend = KestrumBackend::open_with_password(corpus_file("twocolumn.pdf"));
  ASSERT_TRUE(backend);
  auto raw = extract_from(**backend, "twocolumn.pdf");
  ASSERT_TRUE(raw) << raw.error().text();
  ASSERT_EQ(raw->pages.size(), 6u);
  // Every page after the title page sets its text in two columns 18 points apart.
  for (size_t i = 1; i < raw->pages.size(); ++i) {
    std::vector<Gutter> gutters = page_gutters(raw->pages[i], build_lines(raw->pages[i]));
    ASSERT_EQ(gutters.size(), 1u) << "page " << i;
    EXPECT_NEAR(gutters[0].first, 289, 3) << "page " << i;
    EXPECT_NEAR(gutters[0].second, 307, 3) << "page " << i;
  }
  // The title page has a full-width band above its columns.
  std::vector<PageLayout> built = build_pages(*raw);
  ASSERT_EQ(built[0].bands.size(), 2u);
  EXPECT_TRUE(built[0].bands[0].gutters.empty());
  EXPECT_EQ(built[0].bands[1].gutters.size(), 1u);
}

// No line that the layout stages hand on runs across the gap between two columns: two of its
// glyphs in a row stand on either side of the strip the printed page leaves empty between
// them. Titles, abstracts and floats that span both columns cross the strip with ordinary word
// spaces, never with a jump over all of it. Judged on line geometry, not on text.
TEST(Corpus, NoLineJumpsAColumnGutter) {
  struct Case {
    const char* name;
    float x0, x1;  // the empty strip between the columns on the printed pages
    // The strip on odd pages (even indices) where facing pages set it elsewhere.
    float odd_x0 = 0, odd_x1 = 0;
  };
  const Case kCases[] = {
      {"twocolumn.pdf", 288, 307},    {"ieee-conference.pdf", 301, 311},
      {"ieee-journal.pdf", 301, 311}, {"revtex.pdf", 300, 316},
      {"elsarticle.pdf", 289, 306},   {"acmart.pdf", 296, 317},
      {"aastex.pdf", 293, 320},       {"libreoffice.pdf", 289, 306},
      {"typst.pdf", 291, 306},        {"twoside.pdf", 307, 316, 279, 288},
  };
  // Glyph boxes may reach a little into the strip (italic overhang, kerning).
  constexpr float kInset = 1.5f;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto backend = KestrumBackend::open_with_password(corpus_file(c.name));
    ASSERT_TRUE(backend);
    auto raw = extract_from(**backend, c.name);
    ASSERT_TRUE(raw) << raw.error().text();
    std::vector<PageLayout> built = build_pages(*raw);
    std::vector<std::vector<Line>> pages;
    std::vector<float> heights;
    for (PageLayout& layout : built) {
      pages.push_back(std::move(layout.lines));
      heights.push_back(layout.height);
    }
    layout::strip(pages, heights);
    for (size_t i = 0; i < pages.size(); ++i) {
      const PageRaw& page = raw->pages[i];
      const bool odd = i % 2 == 0 && c.odd_x1 > c.odd_x0;
      const float x0 = odd ? c.odd_x0 : c.x0, x1 = odd ? c.odd_x1 : c.x1;
      for (const Line& line : pages[i]) {
        for (size_t k = 1; k < line.placed.size(); ++k) {
          const Rect& a = page.glyphs[line.placed[k - 1].glyph].bbox;
          const Rect& b = page.glyphs[line.placed[k].glyph].bbox;
          EXPECT_FALSE(a.x1 <= x0 + kInset && b.x0 >= x1 - kInset)
              << "page " << i << ": " << line.text();
        }
      }
    }
  }
}

TEST(Corpus, TwoColumnArticleStructure) {
  auto doc = convert_corpus("twocolumn.pdf");
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ(doc->title, "Seasonal Variability of Dissolved Oxygen in Shallow Temperate Lakes")
      << "both lines of the title";

  std::vector<Heading> got = headings(*doc);
  const Heading kSections[] = {
      {"1 Introduction", 1}, {"2 Study Sites and Methods", 1},
      {"2.1 Lakes", 2},      {"2.2 Instruments", 2},
      {"3 Results", 1},      {"3.2 Oxygen depletion", 2},
      {"4 Discussion", 1},   {"5 Conclusions", 1},
      {"References", 1},
  };
  auto at = got.begin();
  for (const Heading& want : kSections) {
    at = std::find(at, got.end(), want);
    EXPECT_NE(at, got.end()) << want.text << " level " << want.level;
  }

  // Running heads and page numbers are gone.
  for (const Block& b : doc->blocks) {
    EXPECT_EQ(b.text.find("I. Lindqvist, P. Moreau and K. Takahashi"), std::string::npos);
    EXPECT_NE(b.text, "Dissolved oxygen in shallow temperate lakes");
    bool page_number = b.text == std::to_string(b.page + 1);
    EXPECT_FALSE(page_number && b.bbox.y0 > 700) << "page number on page " << b.page;
  }

  // Sentences whole in one paragraph, in reading order: the left column of a page before its
  // right column, words hyphenated at line ends joined again (the document uses them whole).
  const char* kSentences[] = {
      "Dissolved oxygen is one of the most informative variables in freshwater ecology.",
      "and its oxygen is gradually consumed until the autumnal overturn",
      "Temperature was recorded every five minutes and oxygen every ten minutes [[3](#ref-3)].",
      "Lake Kallmyren stratified least often, whereas the sheltered Lake Aspvik stratified most "
      "often",
      "Episodes began on average after two consecutive days on which the wind speed at noon",
      "within twelve hours of the breakdown of stratification, and in the remaining seven",
  };
  expect_paragraphs_in_order(*doc, kSentences);

  EXPECT_EQ(reference_labels(*doc),
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));
}

// Numbered displayed equations come out as equation blocks with their number and LaTeX in
// which their main symbols can be recognised; inline formulas stay in the prose as $...$.
TEST(Corpus, EquationsWithTheirNumbersAndLatex) {
  struct Case {
    const char* file;
    std::vector<std::pair<std::string, std::string>> equations;  // number, LaTeX fragment
    const char* inline_formula;
  };
  const Case kCases[] = {
      {"article.pdf",
       {{"1", "\\frac{dU}{dt}"}, {"2", "\\frac{U_{n+1}"}, {"3", "h_{n-1}"}},
       "$h^{-2}"},
      {"xelatex.pdf", {{"1", "\\lambda _{eff}"}, {"2", "2R_i"}}, "$c_p"},
      {"lualatex.pdf",
       {{"1", "\\mathbb{P}"},
        {"2", "(1 -u^2)^{m-n}"},
        {"3", "\\leq 2\\sqrt{d - 1}"},
        {"4", "\\mathbb{E}"},
        {"5", "\\frac{d - 1}"}},
       "$m = nd/2$"},
      {"dvips.pdf", {{"1", "t_c -t_s"}, {"2", "\\frac{b -b_{\\max}}{r_{rep}}"}}, "$t_a$"},
      // Numbers on the left.
      {"amsart.pdf",
       {{"1.1", "\\frac{1}{kn + 1}"},
        {"1.2", "(n \\to \\infty )"},
        {"2.1", "F_{j+1}(x)"},
        {"3.1", "\\frac{\\lambda _w}{n}"}},
       "$\\gcd (a, b) = 1$"},
      // Variables in the text font's italic.
      {"elsarticle.pdf", {{"1", "D_{eff} =D_m\\frac{D_a + 2D_m"}}, nullptr},
      {"twocolumn.pdf", {{"1", "S =\\frac{g}{A_0}\\int _0^{z_m}"}}, nullptr},
      {"manuscript.pdf", {{"1", "\\sum_{j\\neq i} \\exp (-\\alpha d_{ij})"}}, nullptr},
      {"sample.pdf", {{"1", "Q(h) = a(h -h_0)^b"}}, "$h_0"},
      {"short.pdf", {{"1", "M(t) =M_0"}}, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    auto doc = convert_corpus(c.file);
    ASSERT_TRUE(doc) << doc.error().text();
    std::vector<std::pair<std::string, std::string>> numbered;
    for (const Block& block : doc->blocks) {
      if (block.math && block.math->number) {
        EXPECT_EQ(block.kind.type, BlockType::Equation);
        numbered.emplace_back(*block.math->number, block.math->latex);
      }
    }
    ASSERT_EQ(numbered.size(), c.equations.size());
    for (size_t i = 0; i < numbered.size(); ++i) {
      EXPECT_EQ(numbered[i].first, c.equations[i].first);
      EXPECT_NE(numbered[i].second.find(c.equations[i].second), std::string::npos)
          << numbered[i].second;
    }
    if (c.inline_formula) {
      EXPECT_NE(emit::markdown::render(*doc).find(c.inline_formula), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace scrivane

namespace scrivane {
namespace {

using Rows = std::vector<std::vector<std::string>>;

std::vector<const TableData*> tables_of(const Document& doc) {
  std::vector<const TableData*> out;
  for (const Block& b : doc.blocks) {
    if (b.table) out.push_back(&*b.table);
  }
  return out;
}

// Booktabs with header cells spanning columns over partial rules, and a grid with a rule under
// every row: both whole, with their header rows.
TEST(Corpus, TablesComeOutWithTheirCells) {
  struct Case {
    const char* name;
    Rows rows;
    size_t header_rows;
    bool caption = true;
  };
  const Case kCases[] = {
      {"article.pdf",
       {{"Problem", "Accepted", "Accepted", "Rejected", "Rejected", "Saving"},
        {"", "PI", "F3", "PI", "F3", "(%)"},
        {"Brusselator", "1 204", "1 087", "96", "21", "18.4"},
        {"Gray–Scott", "3 512", "2 960", "410", "57", "31.2"},
        {"FitzHugh–Nagumo", "2 248", "1 931", "188", "40", "22.7"}},
       2},
      {"lualatex.pdf",
       {{"𝑑", "𝑛", "median excess", "Ramanujan"},
        {"3", "1 000", "+0.0192", "0.31"},
        {"3", "10 000", "+0.0057", "0.38"},
        {"3", "100 000", "+0.0016", "0.41"},
        {"4", "1 000", "+0.0143", "0.34"},
        {"4", "10 000", "+0.0041", "0.40"},
        {"7", "10 000", "\u22120.0008", "0.53"}},
       1,
       // The radical of the caption's formula is set above its line and opens the block.
       false},
      {"dvips.pdf",
       {{"Load (%)", "p50", "p99", "p99.9", "max"},
        {"20", "1.8", "3.1", "4.6", "11.2"},
        {"40", "1.9", "3.4", "5.2", "14.9"},
        {"60", "2.1", "4.0", "6.3", "21.7"},
        {"80", "2.6", "9.8", "41.5", "187.0"},
        {"90", "3.0", "27.4", "118.0", "402.3"},
        {"100", "3.9", "71.6", "305.2", "1 240.8"}},
       1},
      {"authoryear.pdf",
       {{"Language", "Words", "Epenthesis", "Deletion", "Retained"},
        {"Kasanje coast", "512", "431", "58", "23"},
        {"Tumbe islands", "447", "352", "71", "24"},
        {"Lower Ngoma", "359", "301", "22", "36"},
        {"Total", "1 318", "1 084", "151", "83"}},
       1},
      {"sample.pdf",
       {{"Method", "NSE", "Bias (%)", "Reaches with NSE > 0.5"},
        {"Rating curve with prior", "0.81", "\u22123.2", "34"},
        {"Rating curve without prior", "0.64", "\u22127.9", "27"},
        {"Hydrological model only", "0.47", "+18.5", "17"}},
       1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto doc = convert_corpus(c.name);
    ASSERT_TRUE(doc) << doc.error().text();
    std::vector<const TableData*> tables = tables_of(*doc);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]->rows, c.rows);
    EXPECT_EQ(tables[0]->header_rows, c.header_rows);
    // The caption stays a caption block of its own, and no row is left in the prose.
    auto caption = std::find_if(doc->blocks.begin(), doc->blocks.end(), [](const Block& b) {
      return b.kind.type == BlockType::Caption && b.text.starts_with("Table 1");
    });
    if (c.caption) {
      EXPECT_NE(caption, doc->blocks.end());
    }
    for (const Block& b : doc->blocks) {
      if (b.table) continue;
      for (const auto& row : c.rows) {
        std::string line;
        for (const std::string& cell : row) line += (line.empty() ? "" : " ") + cell;
        EXPECT_EQ(b.text.find(line), std::string::npos) << line;
      }
    }
  }
}

TEST(Corpus, TwoTablesInOneColumnAndSevenColumnsUnderSpanningHeaders) {
  auto doc = convert_corpus("twocolumn.pdf");
  ASSERT_TRUE(doc);
  std::vector<const TableData*> tables = tables_of(*doc);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0]->header_rows, 2u);
  EXPECT_EQ(tables[0]->rows.size(), 6u);
  EXPECT_EQ(tables[0]->rows[1],
            (std::vector<std::string>{"", "(ha)", "depth (m)", "depth (m)", "(µg l−\u00B9)"}));
  EXPECT_EQ(tables[1]->header_rows, 1u);
  EXPECT_EQ(tables[1]->rows.size(), 9u);
  EXPECT_EQ(tables[1]->rows[2], (std::vector<std::string>{"", "2", "8", "6.5", "1.7", "2.3"}));

  auto xe = convert_corpus("xelatex.pdf");
  ASSERT_TRUE(xe);
  tables = tables_of(*xe);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0]->header_rows, 2u);
  EXPECT_EQ(tables[0]->rows[0], (std::vector<std::string>{"Layer", "20 °C", "20 °C", "20 °C",
                                                          "900 °C", "900 °C", "900 °C"}));
  EXPECT_EQ(tables[0]->rows[1], (std::vector<std::string>{"(µm)", "measured", "RoM", "model",
                                                          "measured", "RoM", "model"}));
  EXPECT_EQ(tables[0]->rows.size(), 7u);
}

}  // namespace
}  // namespace scrivane
