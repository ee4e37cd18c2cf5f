// The driver's own steps, run over corpus files.
#include "scrivane/pipeline.h"

#include <gtest/gtest.h>

#include <string>

#include "scrivane/text/unicode.h"
#include "support/paths.h"

namespace scrivane {
namespace {

using testing_support::corpus_file;

std::expected<Document, Error> convert_at(const std::string& name, Caveman level) {
  Options options;
  options.caveman = level;
  return convert_with(corpus_file(name), options);
}

bool is_prose(BlockType type) {
  return type == BlockType::Paragraph || type == BlockType::Caption || type == BlockType::Figure ||
         type == BlockType::ListItem || type == BlockType::Footnote;
}

// Caveman compression rewrites prose only: the title, headings and references keep their text,
// while paragraphs and captions lose words and keep their citation links.
TEST(Pipeline, CavemanCompressesProseOnly) {
  auto plain = convert_at("article.pdf", Caveman::Off);
  ASSERT_TRUE(plain) << plain.error().text();
  for (Caveman level : {Caveman::Light, Caveman::Hard}) {
    SCOPED_TRACE(static_cast<int>(level));
    auto doc = convert_at("article.pdf", level);
    ASSERT_TRUE(doc) << doc.error().text();
    ASSERT_EQ(doc->blocks.size(), plain->blocks.size());
    EXPECT_EQ(doc->title, plain->title);
    size_t shortened = 0, kept = 0;
    bool caption_shortened = false;
    for (size_t i = 0; i < doc->blocks.size(); ++i) {
      const Block& before = plain->blocks[i];
      const Block& after = doc->blocks[i];
      ASSERT_EQ(after.kind, before.kind);
      if (!is_prose(before.kind.type)) {
        EXPECT_EQ(after.text, before.text);
        EXPECT_EQ(after.reference, before.reference);
        kept += before.kind.type == BlockType::Title || before.kind.type == BlockType::Heading ||
                before.kind.type == BlockType::Reference;
        continue;
      }
      size_t words = count_words(after.text);
      EXPECT_LE(words, count_words(before.text)) << before.text;
      if (words < count_words(before.text)) {
        ++shortened;
        caption_shortened |= before.kind.type == BlockType::Caption;
      }
      for (std::string_view link : {"[[2](#ref-2)]", "[[1](#ref-1), [3](#ref-3)]"}) {
        if (before.text.find(link) == std::string::npos) continue;
        EXPECT_NE(after.text.find(link), std::string::npos) << after.text;
      }
    }
    EXPECT_GE(kept, 15u) << "the title, the headings and the five references";
    EXPECT_GE(shortened, 10u);
    EXPECT_TRUE(caption_shortened);
  }
}

}  // namespace
}  // namespace scrivane
