/*
 * Pins down how a Document groups its blocks into nested sections and how to_json writes the whole
 * document. Helpers build Blocks with only kind, text and page set; each test fills doc.blocks and
 * checks either sections() or the exact JSON string. The JSON carries the sections computed from
 * the blocks, and the expected strings fix key order and which payloads appear, so any change in
 * the serialiser's field order shows up here byte for byte.
 */
#include "scrivane/doc.h"

#include <gtest/gtest.h>

#include <limits>

namespace scrivane {
namespace {

// Fields left unset keep their defaults, which the JSON tests show as a zero bbox and a size of
// 0.0.
Block block(BlockKind kind, std::string text, size_t page) {
  Block b;
  b.kind = kind;
  b.text = std::move(text);
  b.page = page;
  return b;
}

Block heading(uint8_t level, std::string text, size_t page) {
  return block(BlockKind::heading(level), std::move(text), page);
}

Block paragraph(std::string text, size_t page) {
  return block(BlockKind::of(BlockType::Paragraph), std::move(text), page);
}

// No blocks give no section at all, not even an untitled front one.
TEST(Sections, EmptyDocumentHasNone) {
  Document doc;
  EXPECT_TRUE(doc.sections().empty());
  EXPECT_EQ(to_json(doc, JsonLayout::Compact), R"({"title":null,"blocks":[],"sections":[]})");
}

// Blocks before any heading form one untitled level-0 section over [0, 3). Pages 2, 0, 1 are out
// of order, so first_page and last_page must be the least and greatest page in the section, not
// the pages of its end blocks.
TEST(Sections, NoHeadingsGiveOneFrontSection) {
  Document doc;
  doc.blocks = {paragraph("a", 2), paragraph("b", 0), paragraph("c", 1)};
  auto sections = doc.sections();
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_FALSE(sections[0].title);
  EXPECT_EQ(sections[0].level, 0);
  EXPECT_EQ(sections[0].start, 0u);
  EXPECT_EQ(sections[0].end, 3u);
  EXPECT_EQ(sections[0].first_page, 0u);
  EXPECT_EQ(sections[0].last_page, 2u);
  EXPECT_TRUE(sections[0].children.empty());
}

// Traced: "One" at 1 runs to "Two" at 6, the next level-1 heading; its children are [3, 4) and [4,
// 6), the last closing with its parent. The front section holds only block 0, and "One" gets
// last_page 2, the largest page among blocks 1 to 5.
TEST(Sections, LevelsNestAndCloseAtTheirOwnLevel) {
  Document doc;
  doc.blocks = {
      paragraph("front", 0),  // 0
      heading(1, "One", 0),   // 1
      paragraph("p", 0),      // 2
      heading(2, "1.1", 1),   // 3
      heading(2, "1.2", 1),   // 4: a heading right after a heading is a one-block section
      paragraph("q", 2),      // 5
      heading(1, "Two", 3),   // 6
      paragraph("r", 4),      // 7
  };
  auto s = doc.sections();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].end, 1u) << "front section";
  EXPECT_EQ(*s[1].title, "One");
  EXPECT_EQ(s[1].start, 1u);
  EXPECT_EQ(s[1].end, 6u);
  EXPECT_EQ(s[1].last_page, 2u);
  ASSERT_EQ(s[1].children.size(), 2u);
  EXPECT_EQ(s[1].children[0].start, 3u);
  EXPECT_EQ(s[1].children[0].end, 4u) << "the first child ends where the second starts";
  EXPECT_EQ(s[1].children[1].end, 6u) << "the last child ends with its parent";
  EXPECT_EQ(*s[2].title, "Two");
  EXPECT_EQ(s[2].end, 8u);
  EXPECT_EQ(s[2].first_page, 3u);
}

// A level-0 heading is treated as level 1, so the level-3 heading nests under it although level 2
// is skipped.
TEST(Sections, LevelZeroCountsAsOneAndLevelsMaySkip) {
  Document doc;
  doc.blocks = {heading(0, "A", 0), heading(3, "A.x", 0), heading(1, "B", 1)};
  auto s = doc.sections();
  ASSERT_EQ(s.size(), 2u) << "no front section when the first block is a heading";
  EXPECT_EQ(s[0].level, 1);
  ASSERT_EQ(s[0].children.size(), 1u);
  EXPECT_EQ(s[0].children[0].level, 3);
  EXPECT_EQ(s[1].start, 2u);
}

// Keys follow a fixed order (kind, text, page, bbox, size, then the payloads, asset before math),
// and payloads appear only on blocks that set them. An infinite size is written as null, since
// JSON has no infinity; quote, tab and backslash are escaped while the UTF-8 bytes of é pass
// through. The one section takes its title from the first heading and ends at 5, the block count.
TEST(DocumentJson, CompactLayoutWithPayloads) {
  Document doc;
  doc.title = "T";
  Block h = heading(2, "Intro \"q\"\t\\ \xC3\xA9", 0);
  h.bbox = {1, 2, 3, 4};
  h.size = std::numeric_limits<float>::infinity();
  doc.blocks.push_back(h);
  Block item = block(BlockKind::list_item(false), "x", 0);
  doc.blocks.push_back(item);
  Block table = block(BlockKind::of(BlockType::Table), "", 1);
  table.table = TableData{{{"a", "b"}, {"1"}}, 1};
  doc.blocks.push_back(table);
  Block eq = block(BlockKind::of(BlockType::Equation), "", 1);
  // The null number is left out of the math object, not written as null.
  eq.math = MathData{"x^2", std::nullopt, 0.5f};
  eq.asset = "assets/equation-001.png";
  doc.blocks.push_back(eq);
  Block ref = block(BlockKind::of(BlockType::Reference), "[1] A. B.", 2);
  ref.reference.emplace();
  ref.reference->label = "1";
  ref.reference->raw = "A. B.";
  ref.reference->year = 2019;
  doc.blocks.push_back(ref);

  EXPECT_EQ(
      to_json(doc, JsonLayout::Compact),
      R"({"title":"T","blocks":[)"
      R"({"kind":{"type":"heading","level":2},"text":"Intro \"q\"\t\\ )"
      "\xC3\xA9"
      R"(","page":0,"bbox":{"x0":1.0,"y0":2.0,"x1":3.0,"y1":4.0},"size":null},)"
      R"({"kind":{"type":"list_item","ordered":false},"text":"x","page":0,)"
      R"("bbox":{"x0":0.0,"y0":0.0,"x1":0.0,"y1":0.0},"size":0.0},)"
      R"({"kind":{"type":"table"},"text":"","page":1,"bbox":{"x0":0.0,"y0":0.0,"x1":0.0,"y1":0.0},)"
      R"("size":0.0,"table":{"rows":[["a","b"],["1"]],"header_rows":1}},)"
      R"({"kind":{"type":"equation"},"text":"","page":1,"bbox":{"x0":0.0,"y0":0.0,"x1":0.0,"y1":0.0},)"
      R"("size":0.0,"asset":"assets/equation-001.png","math":{"latex":"x^2","confidence":0.5}},)"
      R"({"kind":{"type":"reference"},"text":"[1] A. B.","page":2,)"
      R"("bbox":{"x0":0.0,"y0":0.0,"x1":0.0,"y1":0.0},"size":0.0,)"
      R"("reference":{"label":"1","raw":"A. B.","year":2019}}],)"
      R"("sections":[{"title":"Intro \"q\"\t\\ )"
      "\xC3\xA9"
      R"(","level":2,"start":0,"end":5,"first_page":0,"last_page":2,"children":[]}]})");
}

// Optional reference fields follow label and raw in the order authors, year, names, venue, volume,
// pages, url, each name written as surname and initials.
TEST(DocumentJson, ReferenceFieldsAfterTheFixedOnes) {
  Document doc;
  Block ref = block(BlockKind::of(BlockType::Reference), "[2] Smith, J. 2019, ApJ, 760, L31", 0);
  Reference& r = ref.reference.emplace();
  r.label = "2";
  r.raw = "Smith, J. 2019, ApJ, 760, L31";
  r.authors = {"Smith, J.", "van der Berg, A."};
  r.year = 2019;
  r.names = {{"Smith", "J."}, {"van der Berg", "A."}};
  r.venue = "ApJ";
  r.volume = "760";
  r.pages = "L31";
  r.url = "https://example.org/a";
  doc.blocks.push_back(ref);
  std::string json = to_json(doc, JsonLayout::Compact);
  EXPECT_TRUE(json.contains(
      R"("reference":{"label":"2","raw":"Smith, J. 2019, ApJ, 760, L31",)"
      R"("authors":["Smith, J.","van der Berg, A."],"year":2019,)"
      R"("names":[{"surname":"Smith","initials":"J."},{"surname":"van der Berg","initials":"A."}],)"
      R"("venue":"ApJ","volume":"760","pages":"L31","url":"https://example.org/a"}})"))
      << json;
}

// A front object goes between title and blocks once front matter holds anything, and the top-level
// title stays null because only front.title is set. An unset email is omitted, yet an empty
// affiliation list, emails and abstract are still written as [], [] and null.
TEST(DocumentJson, FrontMatterAfterTheTitleWhenItSaysAnything) {
  Document doc;
  doc.front.title = "T";
  doc.front.authors = {{"Ada Berg", {0}, "ada@lake.example", std::nullopt}, {"Bo Holm", {}, {}, {}}};
  doc.front.affiliations = {{"Lake Institute", "1"}};
  doc.front.keywords = {"oxygen"};
  doc.front.doi = "10.1000/xyz";
  EXPECT_EQ(to_json(doc, JsonLayout::Compact),
            R"({"title":null,"front":{"title":"T","authors":[{"name":"Ada Berg","affiliations":[0],)"
            R"("email":"ada@lake.example"},{"name":"Bo Holm","affiliations":[]}],)"
            R"("affiliations":[{"text":"Lake Institute","mark":"1"}],"emails":[],"abstract":null,)"
            R"("keywords":["oxygen"],"doi":"10.1000/xyz"},"blocks":[],"sections":[]})");
}

// Pretty layout indents two spaces per level and writes ": " after keys, but keeps an empty array
// as [] on one line and ends with no trailing newline.
TEST(DocumentJson, PrettyLayout) {
  Document doc;
  doc.blocks = {paragraph("p", 0)};
  EXPECT_EQ(to_json(doc, JsonLayout::Pretty),
            "{\n"
            "  \"title\": null,\n"
            "  \"blocks\": [\n"
            "    {\n"
            "      \"kind\": {\n"
            "        \"type\": \"paragraph\"\n"
            "      },\n"
            "      \"text\": \"p\",\n"
            "      \"page\": 0,\n"
            "      \"bbox\": {\n"
            "        \"x0\": 0.0,\n"
            "        \"y0\": 0.0,\n"
            "        \"x1\": 0.0,\n"
            "        \"y1\": 0.0\n"
            "      },\n"
            "      \"size\": 0.0\n"
            "    }\n"
            "  ],\n"
            "  \"sections\": [\n"
            "    {\n"
            "      \"title\": null,\n"
            "      \"level\": 0,\n"
            "      \"start\": 0,\n"
            "      \"end\": 1,\n"
            "      \"first_page\": 0,\n"
            "      \"last_page\": 0,\n"
            "      \"children\": []\n"
            "    }\n"
            "  ]\n"
            "}");
}

}  // namespace
}  // namespace scrivane
