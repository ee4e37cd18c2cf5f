/*
 * Tests the document vocabulary. It covers which words are counted from a document's lines,
 * case-insensitive lookup, and rejoining a word split at a line end by comparing the joined word's
 * count with its tail's. It also covers mending hyphenated breaks from the document's words first
 * and from a spelling dictionary only when those cannot decide. Small helpers build Line values
 * from blank-separated text, or from words placed at x positions, so each test states its input
 * inline. The dictionary test is skipped unless an en_US dictionary is found, and the lookup test
 * counts calls to a dictionary factory shared by copies.
 */
#include "scrivane/text/vocab.h"

#include "scrivane/text/spelling.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivane {
namespace {

// A line whose words are the blank-separated parts of `text` (only the word texts matter here).
Line line(std::string_view text) {
  Line l;
  size_t start = 0;
  // The `<=` lets the piece after the last blank be taken. When find returns npos, min clamps the
  // end to text.size().
  while (start <= text.size()) {
    size_t end = std::min(text.find(' ', start), text.size());
    // end > start drops the empty pieces left by doubled, leading or trailing blanks. Each word's
    // remaining fields are left empty or zero.
    if (end > start) l.words.push_back({std::string(text.substr(start, end - start)), {}, 0, 0});
    // After the last piece, start becomes text.size() + 1, which ends the loop. For "a b": "a" is
    // taken and start becomes 2; then end is clamped to 3, "b" is taken, and start becomes 4.
    start = end + 1;
  }
  return l;
}

// `word` as the middle word of `times` three-word lines.
std::vector<Line> interior(std::string_view word, int times) {
  std::vector<Line> lines;
  // Three words make `word` interior, because a line's first and last words are never counted.
  for (int i = 0; i < times; ++i) lines.push_back(line("the " + std::string(word) + " of"));
  return lines;
}

Vocabulary vocabulary(std::vector<std::vector<Line>> pages) {
  return Vocabulary::build(pages);
}

TEST(Vocabulary, CountsOnlyInteriorWordsOfLinesWithThreeOrMoreWords) {
  // Counting spans pages: "middle" gets one count from the first page and two from the second.
  Vocabulary v = vocabulary({
      {line("first middle last"), line("two words"), line("alone")},
      {line("a Middle b MIDDLE c"), line("x it's y"), line("x abc123 y"),
       line("x state-of-the-art y")},
  });
  EXPECT_EQ(v.count("middle"), 3u) << "counting and lookup ignore case";
  EXPECT_EQ(v.count("MiDDle"), 3u);
  EXPECT_EQ(v.count("first"), 0u) << "a line's first word may be the tail of a broken word";
  EXPECT_EQ(v.count("last"), 0u) << "a line's last word may be the head of a broken word";
  EXPECT_EQ(v.count("two"), 0u);
  EXPECT_EQ(v.count("words"), 0u);
  EXPECT_EQ(v.count("alone"), 0u);
  // In "a Middle b MIDDLE c" every word but a and c is interior, so b counts once.
  EXPECT_EQ(v.count("b"), 1u);
  EXPECT_EQ(v.count("it's"), 0u) << "apostrophes make a word uncountable";
  EXPECT_EQ(v.count("abc123"), 0u) << "digits make a word uncountable";
  EXPECT_EQ(v.count("state-of-the-art"), 1u) << "hyphen-minus is part of a word";
  EXPECT_EQ(v.count("unknown"), 0u);
  EXPECT_EQ(v.count(""), 0u);
}

TEST(Vocabulary, NonAsciiWordsShareOneCountAcrossCase) {
  // Only each line's middle word counts, so ÉCOLE and école add to one entry.
  Vocabulary v = vocabulary({{line("la ÉCOLE est"), line("une école ici"), line("une Straße da")}});
  EXPECT_EQ(v.count("école"), 2u);
  EXPECT_EQ(v.count("ÉCOLE"), 2u);
  // STRASSE lowercases to strasse, a different key that was never counted.
  EXPECT_EQ(v.count("STRASSE"), 0u) << "lower-casing, not case folding: ß stays ß";
  EXPECT_EQ(v.count("straße"), 1u);
}

TEST(Vocabulary, Countable) {
  struct Case {
    std::string_view word;
    bool want;
    const char* why;
  };
  const Case kCases[] = {
      {"word", true, "ASCII letters"},
      {"well-known", true, "hyphen-minus inside"},
      {"-", true, "a lone hyphen-minus"},
      {"naïve", true, "alphabetic above U+00AA"},
      {"λόγος", true, "Greek"},
      {"ª", true, "U+00AA is the first non-ASCII character allowed"},
      {"", false, "empty"},
      {"x2", false, "digit"},
      {"don't", false, "apostrophe"},
      {"well\u2010known", false, "U+2010 HYPHEN is not hyphen-minus"},
      {"end.", false, "punctuation"},
      {"a\u00B5b", true, "micro sign is alphabetic"},
      {"a\u00A9b", false, "copyright sign is not alphabetic"},
      {"Na\u00EFve", true, "capital ASCII before a letter beyond it"},
      {"d\u00E9j\u00E0-vu!", false, "punctuation after letters beyond ASCII"},
  };
  // Each row also goes into a fresh Vocabulary. add must store exactly the countable words, so
  // size and count are 1 or 0 as is_countable says.
  for (const Case& c : kCases) {
    EXPECT_EQ(is_countable(c.word), c.want) << c.why;
    // Counting agrees, for ASCII words read without decoding too.
    Vocabulary v;
    v.add(c.word);
    EXPECT_EQ(v.size(), c.want ? 1u : 0u) << c.why;
    EXPECT_EQ(v.count(c.word), c.want ? 1u : 0u) << c.why;
  }
}

TEST(Vocabulary, Rejoin) {
  std::vector<Line> lines = interior("representation", 3);
  for (auto l : interior("form", 10)) lines.push_back(l);
  for (auto l : interior("reform", 15)) lines.push_back(l);
  for (auto l : interior("perform", 20)) lines.push_back(l);
  for (auto l : interior("input", 4)) lines.push_back(l);
  for (auto l : interior("straße", 1)) lines.push_back(l);
  for (auto l : interior("préécole", 5)) lines.push_back(l);
  // Counts are representation 3, form 10, reform 15, perform 20, input 4, straße 1 and préécole 5;
  // the rows below compare them.
  Vocabulary v = vocabulary({lines});

  struct Case {
    std::string_view head, tail;
    std::optional<std::string> want;
    const char* why;
  };
  const Case kCases[] = {
      {"repre", "sentation", "representation", "joined word known, tail unknown"},
      {"REPRE", "sentation", "REPREsentation", "the answer keeps the pieces' own case"},
      {"repre", "Sentation", std::nullopt, "a capitalised tail starts a new word"},
      {"state", "of-the-art", std::nullopt, "stateof-the-art was never counted"},
      {"in", "put", std::nullopt, "a joined word of 5 characters never rejoins"},
      {"re", "form", std::nullopt, "reform 15 < 2 x form 10"},
      {"per", "form", "perform", "perform 20 >= 2 x form 10"},
      {"repre", "s", std::nullopt, "a tail of one character"},
      {"rep're", "sentation", std::nullopt, "head with an apostrophe"},
      {"repre", "sentation.", std::nullopt, "tail with punctuation"},
      {"", "representation", std::nullopt, "empty head: the tail alone is never twice itself"},
      {"stra", "ße", "straße", "non-ASCII tail; 6 characters though 7 bytes"},
      {"", "", std::nullopt, "nothing at all"},
      {"pré", "École", std::nullopt, "a tail capitalised outside ASCII"},
      {"pré", "école", "préécole", "the same tail in lower case"},
  };
  // The rows follow one rule. The joined word must be over five characters, with both pieces
  // countable and the tail not capitalised. It must also be counted at least twice as often as the
  // tail alone. For example, re + form gives reform 15 < 2 × 10, so no; per + form gives 20 ≥ 2 ×
  // 10, so perform. An empty head joins representation to itself: 3 < 2 × 3.
  for (const Case& c : kCases)
    EXPECT_EQ(v.rejoin(c.head, c.tail), c.want) << c.head << "|" << c.tail << ": " << c.why;
}

// Line-end hyphens, with the document's words first and then the system's en_US dictionary.
TEST(Vocabulary, MendHyphenated) {
  // The name check skips the test unless the dictionary found is exactly en_US, since the
  // expectations assume its word list.
  const Spelling* en = Spelling::find("en-US");
  if (!en || en->name() != "en_US") GTEST_SKIP() << "hunspell-en-us is not installed";
  std::vector<Line> lines = interior("zone-map", 2);
  for (auto l : interior("zonemap", 1)) lines.push_back(l);
  for (auto l : interior("preprint", 1)) lines.push_back(l);
  for (auto l : interior("data-set", 1)) lines.push_back(l);
  // zone-map is counted twice and zonemap once, and preprint and data-set once each; these counts
  // decide the rows that cite the document.
  Vocabulary v = vocabulary({lines});
  // Here the dictionary is given directly; the lookup test below passes a factory instead.
  v.use_spelling(en);
  struct Case {
    std::string_view head, tail;
    std::optional<std::string> want;
    const char* why;
  };
  const Case kCases[] = {
      {"fac", "tors", "factors", "a dictionary word, used once in the document"},
      {"Septem", "ber", "September", "a capitalised dictionary word"},
      {"physi", "cal", "physical", ""},
      {"trun", "cations", "truncations", "an inflected form"},
      {"Kowal", "czyk", "Kowalczyk", "a name: the head alone is not a word"},
      {"well", "known", "well-known", "both halves words, the joined form not"},
      {"Wind", "induced", "Wind-induced", ""},
      {"high", "frequency", "high-frequency", ""},
      {"state", "of-the-art", "state-of-the-art", "the tail is a compound of words"},
      {"state-of-the", "art", "state-of-the-art", "the head is one"},
      {"zone", "map", "zone-map", "the document writes the compound more often"},
      {"pre", "print", "preprint", "the document writes the word, the compound never"},
      {"data", "set", "data-set", "the document's compound beats the dictionary's dataset"},
      {"Runge", "Kutta", "Runge-Kutta", "a capitalised tail is a name of its own"},
      {"INTRO", "DUCTION", "INTRODUCTION", "a word set in capitals"},
      {"COVID", "19", "COVID-19", "digits"},
      {"x", "axis", "x-axis", "a single letter is never left by a break"},
      {"see", "(left)", std::nullopt, "punctuation cannot go on a word"},
      {"see", "", std::nullopt, "nothing follows"},
  };
  // The middle argument is the hyphen printed at the break, and a kept hyphen is written back as
  // that same text.
  for (const Case& c : kCases)
    EXPECT_EQ(v.mend_hyphenated(c.head, "-", c.tail), c.want)
        << c.head << "|" << c.tail << " " << c.why;
  EXPECT_EQ(v.mend_hyphenated("well", "\u2010", "known"), "well\u2010known")
      << "a kept hyphen is the one printed";
}

TEST(Vocabulary, MendHyphenatedWithoutADictionary) {
  std::vector<Line> lines = interior("preprint", 1);
  Vocabulary v = vocabulary({lines});
  // With no dictionary and no count for factors, the break is kept as printed rather than joined.
  EXPECT_EQ(v.mend_hyphenated("fac", "-", "tors"), "fac-tors") << "nothing says it is a word";
  // preprint was counted once, which is enough to join the pieces without a dictionary.
  EXPECT_EQ(v.mend_hyphenated("pre", "-", "print"), "preprint") << "the document says so";
}

// Opening a dictionary costs a tenth of a second and megabytes: only a break the document's own
// words cannot decide may open it, and then once, whichever copy of the vocabulary asks.
TEST(Vocabulary, LooksUpTheDictionaryOnlyWhenTheDocumentIsSilent) {
  std::vector<Line> lines = interior("preprint", 1);
  Vocabulary v = vocabulary({lines});
  int lookups = 0;
  // The factory counts its calls and returns null, as if no dictionary were installed, so broken
  // words it is asked about keep their hyphen.
  v.use_spelling([&lookups]() -> const Spelling* {
    ++lookups;
    return nullptr;
  });
  // The copy is taken before any lookup, yet must see the lookup made later through v: the
  // factory's result is shared between copies.
  Vocabulary copy = v;
  EXPECT_EQ(v.mend_hyphenated("pre", "-", "print"), "preprint");
  // A digit tail keeps the hyphen on its form alone, without asking the dictionary.
  EXPECT_EQ(v.mend_hyphenated("COVID", "-", "19"), "COVID-19");
  EXPECT_EQ(lookups, 0) << "the document and the word's form decided";
  // Neither factors nor its pieces are in the document, so this is the first call to the factory.
  EXPECT_EQ(v.mend_hyphenated("fac", "-", "tors"), "fac-tors");
  // The copy reuses the lookup v already made, so the count stays 1; the null dictionary leaves
  // the hyphen in place.
  EXPECT_EQ(copy.mend_hyphenated("trun", "-", "cations"), "trun-cations");
  EXPECT_EQ(lookups, 1) << "one lookup, shared by the copy";
}

// A line of 10-point words, each starting at the x given with it, 5 points a letter wide.
Line placed(std::initializer_list<std::pair<std::string_view, float>> words) {
  Line l;
  l.size = 10;
  for (auto [text, x] : words) {
    // Width is 5 points per byte, not per character, so a word with non-ASCII letters comes out
    // wider.
    const float width = 5.0f * static_cast<float>(text.size());
    // Every word of every line gets y from 0 to 10, so lines differ only in their x positions and
    // their order in the list.
    l.words.push_back({std::string(text), {x, 0, x + width, 10}, 0, 0});
  }
  return l;
}

// What a document's lines, as built, lead assembly to ask the dictionary: nothing at all for most
// lines, and for a word broken at a line end its halves run together, wherever the column's next
// line stands.
TEST(Vocabulary, ExpectedQuestions) {
  struct Case {
    std::vector<Line> lines;
    std::vector<std::string> want;
    const char* why;
  };
  // Words at x 300 or beyond model a second column. In the row with the other column's line
  // between, fac- at x 10 is continued by tors on the third line. That line is the next one with a
  // word in the left column, since the middle line holds only c at 300.
  const Case kCases[] = {
      {{placed({{"no", 0}, {"break", 15}}), placed({{"here", 0}})}, {}, "no line ends in a hyphen"},
      {{placed({{"the", 0}, {"fac-", 20}}), placed({{"tors", 0}, {"are", 25}})},
       {"factors"},
       "a broken word"},
      {{placed({{"the", 0}, {"(fac\u2010", 20}}), placed({{"tors),", 0}})},
       {"factors"},
       "a hyphen U+2010, punctuation around the halves"},
      {{placed({{"12", 0}, {"fac-", 15}}), placed({{"13", 0}, {"tors", 15}})},
       {"factors"},
       "margin line numbers"},
      {{placed({{"the", 0}, {"fac\u00AD", 20}}), placed({{"tors", 0}})},
       {},
       "a soft hyphen is joined without asking"},
      {{placed({{"COVID-", 0}}), placed({{"19", 0}}), placed({{"non-", 0}}),
        placed({{"Gaussian", 0}}), placed({{"x-", 0}}), placed({{"axis", 0}}),
        placed({{"see-", 0}}), placed({{"(left)", 0}})},
       {},
       "digits, a name, a single letter, punctuation: decided without asking"},
      {{placed({{"pre-", 0}, {"and", 25}, {"post-", 45}}), placed({{"processing", 0}})},
       {"postprocessing"},
       "a hyphen inside a line breaks nothing"},
      {{placed({{"in", 0}, {"humani-", 15}, {"used", 300}, {"to", 325}, {"cre-", 340}}),
        placed({{"ties,", 0}, {"and", 30}, {"ate", 300}, {"the", 320}})},
       {"create", "humanities"},
       "a line across two columns: each column's rest stands below it"},
      {{placed({{"the", 20}, {"fac-", 40}}), placed({{"tors", 0}})},
       {"factors"},
       "the first line of an indented paragraph"},
      {{placed({{"a", 0}, {"fac-", 10}, {"b", 300}}), placed({{"c", 300}}),
        placed({{"tors", 0}, {"d", 300}})},
       {"factors"},
       "the other column's line between"},
      {{placed({{"the", 0}, {"fac-", 20}})}, {}, "a page's last line: blocks end with pages"},
  };
  // Braces make each case a single page of lines. In the two-column row the answer lists create
  // before humanities, even though humani- comes first on its line.
  for (const Case& c : kCases)
    EXPECT_EQ(Vocabulary::expected_questions({c.lines}), c.want) << c.why;
}

TEST(Vocabulary, AddStoresOnlyCountableWords) {
  Vocabulary v;
  // Word and word share one lowercase key, so size is 1 and count is 2. it's and the empty string
  // are refused and leave no entry.
  v.add("Word");
  v.add("word");
  v.add("it's");
  v.add("");
  EXPECT_EQ(v.count("word"), 2u);
  EXPECT_EQ(v.size(), 1u);
}

}  // namespace
}  // namespace scrivane
