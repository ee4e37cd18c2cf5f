/*
 * Checks the plain-text emitter: render writes each block as its readable text with blank lines
 * between, dropping Markdown-only decoration, and link_at and reference_ids are tested directly.
 * render_between sets a block between two one-character paragraphs so each chunk can be seen with
 * its separators, empty chunks included.
 */
#include "scrivane/emit/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace scrivane::emit::text {
namespace {

Block block(BlockKind kind, std::string text) {
  Block b;
  b.kind = kind;
  b.text = std::move(text);
  return b;
}

Block of(BlockType type, std::string text) {
  return block(BlockKind::of(type), std::move(text));
}

Block table(std::vector<std::vector<std::string>> rows) {
  Block b = of(BlockType::Table, "");
  b.table = TableData{std::move(rows), 1};
  return b;
}

std::string render_between(const Block& b) {
  return render(Document{{of(BlockType::Paragraph, "<"), b, of(BlockType::Paragraph, ">")}, {}});
}

TEST(PlainText, ChunkOfEveryKind) {
  Block equation = of(BlockType::Equation, "ignored");
  equation.math = MathData{"x^2", "3", 0.9f};
  Block figure = of(BlockType::Figure, "Figure 1: *Setup*");
  figure.asset = "out/figure-001.png";
  Block reference = of(BlockType::Reference, "[1] A. Smith.");
  reference.reference.emplace();
  reference.reference->label = "1";
  reference.reference->raw = "A. Smith.";

  struct Case {
    Block block;
    std::string_view want;
    const char* why;
  };
  // List items are indented two spaces and keep their marker; figures and references show only
  // their text; an equation with math shows bare LaTeX, not the block text or its number; table
  // rows are tab-separated without padding, and a table with no rows or no payload is an empty
  // chunk still framed by blank lines.
  const Case kCases[] = {
      {of(BlockType::Title, "# Title"), "# Title", "no escaping"},
      {block(BlockKind::heading(2), "Intro"), "Intro", "heading"},
      {of(BlockType::Caption, "Table 1: x"), "Table 1: x", "caption"},
      {figure, "Figure 1: *Setup*", "figure text only, no asset"},
      {block(BlockKind::list_item(true), "2. Second"), "  2. Second", "marker stays"},
      {of(BlockType::Footnote, "1 Note"), "1 Note", "footnote"},
      {reference, "[1] A. Smith.", "reference text only, no anchor"},
      {equation, "x^2", "LaTeX without delimiters or number"},
      {of(BlockType::Equation, "x = y"), "x = y", "equation without math"},
      {table({{"a", "b"}, {"1", "2"}}), "a\tb\n1\t2", "tab-separated rows"},
      {table({{"a", "b", "c"}, {"1"}}), "a\tb\tc\n1", "short rows are not padded"},
      {table({}), "", "a table without rows"},
      {of(BlockType::Table, ""), "", "a table without payload"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(render_between(c.block), "<\n\n" + std::string(c.want) + "\n\n>\n") << c.why;
  }
}

// Trailing empty chunks, here a figure with no text, add no blank line after the last text.
TEST(PlainText, DocumentFraming) {
  EXPECT_EQ(render(Document{}), "\n");
  Document doc{{block(BlockKind::heading(1), "Intro"), of(BlockType::Paragraph, "Body.")}, {}};
  EXPECT_EQ(render(doc), "Intro\n\nBody.\n");
  doc.blocks.push_back(of(BlockType::Figure, ""));
  EXPECT_EQ(render(doc), "Intro\n\nBody.\n") << "trailing empty chunks leave one newline";
}

// The citation linker's text: a group, a range it left alone, a bracket that is no citation and
// an author-year link.
constexpr std::string_view kCited =
    "as in [[2](#ref-2), [5](#ref-5)], [1-3] and [a] or [[Smith, 2019](#ref-5)].";

// A link [x](#ref-id) becomes x, so the group reads [2, 5]; brackets that are not links stay as
// written.
TEST(PlainText, CitationLinksReadAsTheirText) {
  Document doc{{of(BlockType::Paragraph, std::string(kCited)),
                block(BlockKind::list_item(false), "- see [[2](#ref-2)]")},
               {}};
  EXPECT_EQ(render(doc), "as in [2, 5], [1-3] and [a] or [Smith, 2019].\n\n  - see [2]\n");
}

// Escaped dollars outside maths become plain $, but the \$ inside the $...$ pair is left to the
// maths.
TEST(PlainText, EscapedDollarSignsReadAsDollarSigns) {
  Document doc{{of(BlockType::Paragraph, "costs \\$5 for $\\$x$ [[2](#ref-2)] \\$")}, {}};
  EXPECT_EQ(render(doc), "costs $5 for $\\$x$ [2] $\n");
}

// link_at matches only at the '[' that opens [visible](#ref-id): the target must follow the ']'
// directly, the visible text and id must be non-empty, and the id holds no white space. A match
// returns the visible text, the id and end, one past the closing ')', which the loop checks
// through text[end - 1].
TEST(PlainText, LinkSpans) {
  struct Case {
    std::string_view text;
    size_t at;
    std::optional<std::pair<std::string_view, std::string_view>> want;  // visible, id
    const char* why;
  };
  const Case kCases[] = {
      {"[2](#ref-2)", 0, {{"2", "2"}}, "a numeric label"},
      {"x [Smith, 2019](#ref-k7) y", 2, {{"Smith, 2019", "k7"}}, "any visible text"},
      {"[[2](#ref-2)]", 0, std::nullopt, "the group's own bracket opens no span"},
      {"[[2](#ref-2)]", 1, {{"2", "2"}}, "the span inside it"},
      {"[2](#ref-2", 0, std::nullopt, "unclosed target"},
      {"[2](#ref-)", 0, std::nullopt, "empty id"},
      {"[](#ref-2)", 0, std::nullopt, "empty visible text"},
      {"[2](#ref-a b)", 0, std::nullopt, "white space in the id"},
      {"[2](#fig-2)", 0, std::nullopt, "another kind of target"},
      {"[2] (#ref-2)", 0, std::nullopt, "a space before the target"},
  };
  for (const Case& c : kCases) {
    std::optional<LinkSpan> got = link_at(c.text, c.at);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.why;
    if (!got) continue;
    EXPECT_EQ(got->visible, c.want->first) << c.why;
    EXPECT_EQ(got->id, c.want->second) << c.why;
    EXPECT_EQ(c.text[got->end - 1], ')') << c.why;
  }
}

Block reference(std::optional<std::string> label) {
  Block b = of(BlockType::Reference, "entry");
  b.reference = Reference{};
  b.reference->label = std::move(label);
  return b;
}

// reference_ids gives one entry per block, empty for non-references. When no reference has a
// label, each is numbered by its 1-based position among references, skipping the figure; beside a
// labelled reference, the unlabelled one gets no id.
TEST(PlainText, ReferenceIds) {
  struct Case {
    std::vector<Block> blocks;
    std::vector<std::string> want;
    const char* why;
  };
  const Case kCases[] = {
      {{of(BlockType::Paragraph, "x"), reference("12"), reference("b")}, {"", "12", "b"}, "labels"},
      {{of(BlockType::Paragraph, "x"), reference(std::nullopt), of(BlockType::Figure, ""),
        reference(std::nullopt)},
       {"", "1", "", "2"},
       "positions among the references when none has a label"},
      {{reference("1"), reference(std::nullopt)},
       {"1", ""},
       "beside labelled references an unlabelled one has none: its position could name another"},
  };
  for (const Case& c : kCases) EXPECT_EQ(reference_ids(Document{c.blocks, {}}), c.want) << c.why;
}

}  // namespace
}  // namespace scrivane::emit::text
