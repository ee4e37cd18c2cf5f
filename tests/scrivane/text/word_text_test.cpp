#include "scrivane/text/word_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scrivane {
namespace {

// Texts on both sides of the inline limit, and at it: each edit must give what the same edit
// gives a std::string, wherever the text was kept before and after.
TEST(WordText, EditsGiveWhatAStringGives) {
  const std::string kTexts[] = {
      "",
      "a",
      std::string(WordText::kInline, 'x'),
      std::string(WordText::kInline + 1, 'y'),
      "quantum-mechanical\xE2\x80\x90",
      std::string("nul\0inside", 10),
  };
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    WordText word(text);
    EXPECT_EQ(word.view(), text);
    EXPECT_EQ(word.size(), text.size());
    EXPECT_EQ(word.empty(), text.empty());
    for (const std::string& more : kTexts) {
      WordText joined = word;
      joined += more;
      EXPECT_EQ(joined.view(), text + more);
    }
    for (size_t count : {size_t{0}, size_t{3}, WordText::kInline, WordText::kInline + 4}) {
      WordText cut = word;
      std::string want = text;
      cut.resize(count, '-');
      want.resize(count, '-');
      EXPECT_EQ(cut.view(), want);
    }
    EXPECT_EQ(word.view(), text) << "copies leave the original as it was";
  }
}

TEST(WordText, MovedTextLeavesItsSourceEmpty) {
  for (const std::string& text : {std::string("short"), std::string(40, 'z')}) {
    WordText from(text);
    WordText to(std::move(from));
    EXPECT_EQ(to.view(), text);
    EXPECT_TRUE(from.empty());
    WordText again("earlier text that was long");
    again = std::move(to);
    EXPECT_EQ(again.view(), text);
    EXPECT_TRUE(to.empty());
  }
  // Moved about in a vector as it grows, as a line's words are.
  std::vector<WordText> words;
  for (int k = 0; k < 100; ++k) words.emplace_back(std::string(static_cast<size_t>(k), 'w'));
  for (int k = 0; k < 100; ++k) EXPECT_EQ(words[k].size(), static_cast<size_t>(k));
}

TEST(WordText, TextTakenFromItselfIsKept) {
  for (const std::string& text : {std::string("abcdef"), std::string(30, 'q')}) {
    WordText word(text);
    word += word.view();
    EXPECT_EQ(word.view(), text + text);
    word = word.substr(1, text.size());
    EXPECT_EQ(word.view(), (text + text).substr(1, text.size()));
  }
}

}  // namespace
}  // namespace scrivane
