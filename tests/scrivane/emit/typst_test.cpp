/*
 * Checks the Typst emitter by building blocks with small helpers and comparing the rendered text
 * with exact expected strings. Each helper sets one payload on a Block: asset, math, reference or
 * table. render_one wraps a single block in a Document whose second field is left empty. The cases
 * cover every block kind, the escaping of inline prose against the conversion of formulas, table
 * calls, and citation links. Link targets depend on which references the same document holds. The
 * expected output joins blocks with a blank line and ends with a newline, so an empty document
 * renders as "\n".
 */
#include "scrivane/emit/typst.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace scrivane::emit::typst {
namespace {

// Sets only the kind and text. Asset, math, reference and table keep their defaults, so the cases
// show how the emitter handles a block that has none of them.
Block block(BlockKind kind, std::string text) {
  Block b;
  b.kind = kind;
  b.text = std::move(text);
  return b;
}

Block of(BlockType type, std::string text) {
  return block(BlockKind::of(type), std::move(text));
}

// Takes the block by value and returns it changed, so calls can nest, as in with_asset(of(...),
// path).
Block with_asset(Block b, std::string asset) {
  b.asset = std::move(asset);
  return b;
}

// The block text stays empty, so the output comes from the math payload alone. The number is
// optional, and without it the emitter still finds a \tag in the LaTeX, as one case shows.
Block equation(std::string latex, std::optional<std::string> number) {
  Block b = of(BlockType::Equation, "");
  b.math = MathData{std::move(latex), std::move(number), 0.9f};
  return b;
}

// Engages an empty Reference and sets only its label. With no label, the emitter anchors the
// reference by its position in the document, as ref-1, ref-2 and so on.
Block reference(std::string text, std::optional<std::string> label) {
  Block b = of(BlockType::Reference, std::move(text));
  b.reference = Reference{};
  b.reference->label = std::move(label);
  return b;
}

// header_rows counts the leading rows whose cells the emitter shades with luma(240), as TableCall
// shows.
Block table(std::vector<std::vector<std::string>> rows, size_t header_rows) {
  Block b = of(BlockType::Table, "");
  b.table = TableData{std::move(rows), header_rows};
  return b;
}

std::string render_one(const Block& b) {
  return render(Document{{b}, std::nullopt});
}

TEST(Typst, ChunkOfEveryKind) {
  struct Case {
    Block block;
    std::string want;
    const char* why;
  };
  // In the last case, the text starts with "(", which Typst would read as arguments to the label
  // call, so the emitter ends the call with ";".
  const Case kCases[] = {
      {of(BlockType::Title, "A Study"), "= A Study\n", "title"},
      {block(BlockKind::heading(1), "Intro"), "== Intro\n", "level 1 heading"},
      {block(BlockKind::heading(0), "Zero"), "== Zero\n", "level 0 reads as 1"},
      {block(BlockKind::heading(7), "Deep"), "====== Deep\n", "levels from 5 up cap at six"},
      {of(BlockType::Paragraph, "see [1] and a_b"), "see \\[1\\] and a\\_b\n", "escaped prose"},
      {of(BlockType::Caption, "Table 1: #s"), "#emph[Table 1: \\#s]\n", "caption"},
      {with_asset(of(BlockType::Figure, "Figure 1: Setup"), "out/figure-001.png"),
       "#figure(\n  image(\"out/figure-001.png\"),\n  caption: [Figure 1: Setup],\n)\n",
       "figure with asset"},
      {with_asset(of(BlockType::Figure, ""), "my \"dir\"/figure-002.png"),
       "#figure(\n  image(\"my \\\"dir\\\"/figure-002.png\"),\n  caption: [],\n)\n",
       "a quotation mark in the path stays inside the string"},
      {of(BlockType::Figure, "Figure 3"), "#emph[Figure 3]\n", "figure without asset"},
      {block(BlockKind::list_item(false), "\u2022 Point <x>"), "- Point \\<x\\>\n", "bullet"},
      {block(BlockKind::list_item(true), "(iv) Fourth"), "+ Fourth\n", "ordered item"},
      {of(BlockType::Footnote, "1 Note."), "#footnote[1 Note.]\n", "footnote"},
      {of(BlockType::Table, ""), "#emph[table]\n", "table without payload"},
      {table({}, 0), "\n", "a table without rows is an empty chunk"},
      {equation("x^2", "4"),
       "#math.equation(block: true, numbering: _ => \"(4)\", $ x^2 $) <eq-4>\n",
       "numbered equation: its own number, and a label"},
      {equation("y", std::nullopt), "$ y $\n", "unnumbered equation"},
      {equation("a`b", "(3a)"),
       "#math.equation(block: true, numbering: _ => \"((3a))\", $ a \\` b $)\n",
       "a number a label cannot hold is shown but not a label"},
      {equation("x = 1 \\tag{2.1}", std::nullopt),
       "#math.equation(block: true, numbering: _ => \"(2.1)\", $ x = 1 $) <eq-2.1>\n",
       "a \\tag is the number"},
      {equation("z", "\"1\""),
       "#math.equation(block: true, numbering: _ => \"(\\\"1\\\")\", $ z $)\n",
       "a quotation mark in the number stays inside the string"},
      {with_asset(equation("x", "1"), "out/equation-001.png"),
       "#figure(image(\"out/equation-001.png\"))\n", "equation image"},
      {of(BlockType::Equation, "x * y"), "x \\* y\n", "equation without math"},
      {reference("[12] A. Smith.", "12"), "#label(\"ref-12\")\\[12\\] A. Smith.\n",
       "reference with label"},
      {reference("A. Smith.", std::nullopt), "#label(\"ref-1\")A. Smith.\n",
       "reference without label: anchored by its position"},
      {reference("x", "a\"b"), "#label(\"ref-a\\\"b\")x\n", "a label cannot close the string"},
      {reference("(1): 94-116.", "5"), "#label(\"ref-5\");(1): 94-116.\n",
       "a parenthesis after the label call would be its arguments"},
  };
  // The why text is streamed into the failure message, so a failing case names itself.
  for (const Case& c : kCases) EXPECT_EQ(render_one(c.block), c.want) << c.why;
}

// inline_text escapes every Typst markup character in prose. It also turns $...$ spans from LaTeX
// into Typst math, where \frac{a}{"b"} becomes frac(a, \" b \"). A line-start marker such as "=",
// "-", "+", "/" or "12." is escaped only at the start of a line. A dollar sign with no partner, or
// one already escaped, stays a literal dollar sign.
TEST(Typst, InlineShowsProseAsItReadsAndFormulasAsTypstMath) {
  struct Case {
    std::string_view text;
    std::string_view want;
    const char* why;
  };
  // "3.1.2 Stimuli" passes unescaped while "12. Methods" does not. Only a number followed by a
  // period and a space could open a numbered list.
  const Case kCases[] = {
      {"a_b [1]", "a\\_b \\[1\\]", "outside maths"},
      {"#*<>@[\\]_`~", "\\#\\*\\<\\>\\@\\[\\\\\\]\\_\\`\\~", "every markup character"},
      {"$a_b [1]$", "$a_b [1]$", "a formula in Typst's math syntax"},
      {"x_1 $x_1$ y_1", "x\\_1 $x_1$ y\\_1", "formulas among prose"},
      {"$\\frac{a}{\"b\"}$", "$frac(a, \\\" b \\\")$", "quotes are escaped in maths too"},
      {"$x$.vd $y$[1] $z$(2)", "$x$.vd $y$\\[1\\] $z$(2)", "what follows a formula is prose"},
      {"a $\\label{x}$ b", "a  b", "a formula with nothing to show leaves nothing"},
      {"costs \\$5 or \\$7", "costs \\$5 or \\$7", "escaped dollars are dollar signs"},
      {"$open _", "\\$open \\_", "an unpaired dollar is a dollar sign"},
      {"a // b /* c */", "a \\// b \\/\\* c \\*/", "no comments"},
      {"= Results", "\\= Results", "no heading"},
      {"- a", "\\- a", "no list"},
      {"+ a", "\\+ a", "no enumeration"},
      {"12. Methods", "12\\. Methods", "no numbered enumeration"},
      {"3.1.2 Stimuli", "3.1.2 Stimuli", "a section number opens none"},
      {"/ term: x", "\\/ term: x", "no term list"},
      {"x\n- y", "x\n\\- y", "every line start counts"},
      {"a - b = c + 1.", "a - b = c + 1.", "inside a line they are text"},
      {"caf\u00e9 = ok", "caf\u00e9 = ok", "other characters pass"},
  };
  for (const Case& c : kCases) EXPECT_EQ(inline_text(c.text), c.want) << c.why;
}

// An empty document renders to a lone newline. A full one starts directly with its content, with
// no import line before the title.
TEST(Typst, NoPackageIsImported) {
  Document doc;
  EXPECT_EQ(render(doc), "\n");
  // The formula in the paragraph keeps its delimiters as inline math. The numbered equation
  // becomes a block equation labelled eq-1.
  doc.blocks = {of(BlockType::Title, "T"), of(BlockType::Paragraph, "with $x$"),
                equation("\\frac{1}{2}", "1")};
  EXPECT_EQ(render(doc),
            "= T\n\nwith $x$\n\n"
            "#math.equation(block: true, numbering: _ => \"(1)\", $ frac(1, 2) $) <eq-1>\n");
}

// The column count is the widest row, 2 here. The shorter row is padded with an empty "[]" cell,
// and every cell is followed by ", ".
TEST(Typst, TableCall) {
  EXPECT_EQ(render_one(table({{"A", "B"}, {"1"}}, 1)),
            "#table(\n  columns: 2,\n"
            "  table.cell(fill: luma(240))[A], table.cell(fill: luma(240))[B], \n"
            "  [1], [], \n)\n");
  // Cells are escaped but not trimmed.
  EXPECT_EQ(render_one(table({{" a_b "}}, 0)), "#table(\n  columns: 1,\n  [ a\\_b ], \n)\n");
  // A dollar sign, a double slash or a backtick in a cell is text, not maths, a comment or
  // raw text running past the cell's bracket.
  EXPECT_EQ(render_one(table({{"$5", "a//b", "`x"}}, 0)),
            "#table(\n  columns: 3,\n  [\\$5], [a\\/\\/b], [\\`x], \n)\n");
}

// Neither reference has a label, so they are anchored by position. The author-year link to #ref-2
// lands on the second reference, Smith.
TEST(Typst, AuthorYearLinksReachUnlabelledReferences) {
  Document doc{{of(BlockType::Paragraph, "as ([Smith, 2019](#ref-2)) showed"),
                reference("Jones, K. (2018). A.", std::nullopt),
                reference("Smith, J. (2019). B.", std::nullopt)},
               std::nullopt};
  EXPECT_EQ(render(doc),
            "as (#link(<ref-2>)[Smith, 2019]) showed\n\n#label(\"ref-1\")Jones, K. (2018). A.\n\n"
            "#label(\"ref-2\")Smith, J. (2019). B.\n");
}

TEST(Typst, CitationLinksAreLinksToTheReferenceLabels) {
  // Spans linked to #ref-N become link calls, and a bracket group made only of links keeps its
  // brackets unescaped. Brackets that hold no link, as in [1-3] and [a], are escaped as prose.
  const std::string cited =
      "as in [[2](#ref-2), [5](#ref-5)], [1-3] and [a] or [[Smith, 2019](#ref-5)].";
  Document doc{
      {of(BlockType::Paragraph, cited), reference("[2] A.", "2"), reference("[5] B.", "5")},
      std::nullopt};
  EXPECT_EQ(render(doc),
            "as in [#link(<ref-2>)[2], #link(<ref-5>)[5]], \\[1-3\\] and \\[a\\] or "
            "[#link(<ref-5>)[Smith, 2019]].\n\n"
            "#label(\"ref-2\")\\[2\\] A.\n\n#label(\"ref-5\")\\[5\\] B.\n");

  struct Case {
    std::string text;
    std::string want;
    const char* why;
  };
  // Every case is rendered against the same four references: labels 2, 7, 7 again and a"b. So the
  // second "7" is expected to be anchored as ref-7-2, and ref-9 has no target.
  const Case kCases[] = {
      {"x [[7](#ref-7)] y", "x [#link(<ref-7>)[7]] y",
       "a label written twice: the first is ref-7, the second ref-7-2"},
      {"x [[7](#ref-7-2)] y", "x [#link(<ref-7-2>)[7]] y", "the second of a label written twice"},
      {"x [[9](#ref-9)] y", "x \\[9\\] y", "nor one that is not written at all"},
      {"x [[2](#ref-2), [9](#ref-9)] y", "x \\[#link(<ref-2>)[2], 9\\] y",
       "a group with a span that cannot link keeps escaped brackets"},
      {"see [Smith_J](#ref-2).x", "see #link(<ref-2>)[Smith\\_J];.x",
       "a lone span: visible text escaped, the call ended before a field access"},
      {"$[[2](#ref-2)]$", "$[[2] (\\# r e f - 2)]$", "nothing is a link inside a formula"},
      {"[[a b](#ref-a\"b)]", "[#link(label(\"ref-a\\\"b\"))[a b]]",
       "an id the short label form cannot hold"},
  };
  for (const Case& c : kCases) {
    Document d{{of(BlockType::Paragraph, c.text), reference("2", "2"), reference("7", "7"),
                reference("7", "7"), reference("q", "a\"b")},
               std::nullopt};
    std::string got = render(d);
    // Only the paragraph is compared: the text before the first blank line, which separates it
    // from the reference blocks.
    EXPECT_EQ(got.substr(0, got.find("\n\n")), c.want) << c.why;
  }
}

}  // namespace
}  // namespace scrivane::emit::typst
