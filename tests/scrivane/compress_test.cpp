/*
 * Checks the caveman-style compression of prose and the two Unicode helpers it relies on. Each
 * table-driven test gives an input and the expected result at each level, and runs every case
 * under its stated reason. Light drops articles, copulas and stock phrases. Hard also drops
 * prepositions and conjunctions. Off must give the input back unchanged. Citations, bracket groups
 * and dollar-delimited mathematics are kept whole or split into words of their own, and a dropped
 * word that opened a sentence passes its capital to the next kept word.
 */
#include "scrivane/compress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace scrivane {
namespace {

// Every case is checked at all three levels, so each input also serves as an identity check for
// Off.
TEST(Compress, TextAtBothLevels) {
  struct Case {
    const char* text;
    const char* light;
    const char* hard;
    const char* why;
  };
  // For example, "The results are shown in the table." at Light loses "The", "are" and the second
  // "the", and "Results" takes the capital. Hard also drops "in", giving "Results shown table.".
  const Case kCases[] = {
      {"The results are shown in the table.", "Results shown in table.", "Results shown table.",
       "articles and copulas go; prepositions only at hard"},
      {"The model is trained with a large number of examples.", "Model trained with many examples.",
       "Model trained many examples.", "a stock phrase is replaced before words are dropped"},
      {"In order to test it, we note that $x = 1$.", "To test it, $x = 1$ .", "Test, $x = 1$ .",
       "two stock phrases; the full stop after mathematics stays a word of its own"},
      {"The cost is \\$5 and the rate is $r$.", "Cost \\$5 and rate $r$ .", "Cost \\$5 rate $r$ .",
       "an escaped dollar sign is prose, not a formula"},
      {"Furthermore, the method works.", "Method works.", "Method works.",
       "an opener with its comma leaves"},
      {"furthermore the method works", "Method works", "Method works",
       "an opener without a comma leaves too"},
      {"IN PARTICULAR, the bound holds.", "Bound holds.", "Bound holds.",
       "openers match in any case"},
      {"Overallocation is the problem.", "Overallocation problem.", "Overallocation problem.",
       "an opener must be followed by a comma or a blank"},
      {"we denote that x", "We denote x", "We denote x",
       "\"note that\" needs a boundary; \"that\" goes on its own"},
      {"The cat (the) sat.", "Cat) sat.", "Cat) sat.",
       "a dropped word hands on its closing parenthesis, not its opening one"},
      {"It is.", "It.", "", "at hard no word is left to carry the full stop"},
      {"costs $5 and $6", "Costs $5 and $ 6", "Costs $5 and $ 6",
       "a span runs from one dollar sign to the next"},
      {"($x$)", "( $x$ )", "( $x$ )", "mathematics stands as a word of its own"},
      {"the value $a$ is the rate", "Value $a$ rate", "Value $a$ rate",
       "a span whose text is a listed word is kept"},
      {"the cost is $5", "Cost $5", "Cost $5", "an unpaired dollar sign leaves the rest as prose"},
      {"It is important to note that the bound holds.", "Bound holds.", "Bound holds.",
       "a phrase that opens the text leaves nothing behind"},
      {"Due to the fact that it was cold, the lake froze.", "Because it cold, lake froze.",
       "Because cold, lake froze.", "a phrase replaced in full"},
      {"the ATHEIST is there", "ATHEIST", "ATHEIST", "words are compared whole"},
      {"They proved it in [[2](#ref-2), [3](#ref-3)].",
       "They proved it in [[2](#ref-2), [3](#ref-3)].", "Proved [[2](#ref-2), [3](#ref-3)].",
       "a citation group with its links stays whole, its full stop attached"},
      {"as shown by [Smith and Jones, 2019](#ref-4), the effect is real",
       "As shown by [Smith and Jones, 2019](#ref-4), effect real",
       "Shown [Smith and Jones, 2019](#ref-4), effect real", "an author-year link keeps its words"},
      {"as in the study (Lachance and Duval, 2008; see also Brekke, 1951a).",
       "As in study (Lachance and Duval, 2008; see also Brekke, 1951a).",
       "Study (Lachance and Duval, 2008; see also Brekke, 1951a).",
       "an author-year citation in parentheses stays whole"},
      {"the rate (in the year 2008) is best", "Rate (in year 2008) best", "Rate year 2008) best",
       "a parenthesis with a year but no name is prose"},
      {"the market (Gale $1959), n$ is the set $c$", "Market (Gale $1959), n$ set $c$",
       "Market (Gale $1959), n$ set $c$",
       "a parenthesis holding a dollar sign is no citation: the mathematics pairs as before"},
      {"the [x, $b] of the $c$ set", "[x, $b] of the $ c$ set", "[x, $b] of the $ c$ set",
       "a bracket group with an odd number of dollar signs leaves them to the mathematics"},
      {"the interval [0, 1] of the line", "Interval [0, 1] of line", "Interval [0, 1] line",
       "a bracket group that is no link stays whole too"},
      {"the [open bracket is the problem", "[open bracket problem", "[open bracket problem",
       "an unclosed bracket is text"},
      {"the states (a) and (b) of Appendix A are a pair", "States (a) and (b) of Appendix A pair",
       "States (a) (b) Appendix A pair", "single-letter labels are no articles"},
      {"It fails. Note that the bound holds. In order to see it, add A. Smith's term.",
       "It fails. Bound holds. To see it, add A. Smith's term.",
       "Fails. Bound holds. See, add A. Smith's term.",
       "a phrase opening a sentence hands on its capital; an initial is no article"},
      {"Figure 2: A map of the lake. 3) A list entry", "Figure 2: Map of lake. 3) List entry",
       "Figure 2: Map lake. 3) List entry", "a capital A after a colon or a marker too"},
      {"See the table. A row is a case.", "See table. Row case.", "See table. Row case.",
       "a capital A that opens a sentence is an article; its capital passes on"},
      {"It rains. The lake is full, e.g. the north basin.",
       "It rains. Lake full, e.g. north basin.", "Rains. Lake full, e.g. north basin.",
       "only a dropped capital passes on, so abbreviations stay as they were"},
      {"the mRNA is stable", "mRNA stable", "mRNA stable",
       "a word in mixed case is not capitalised"},
      {"a) the first case", "a) first case", "a) first case",
       "a list marker keeps its letter and its case"},
      {"The \x01"
       "0\x01 cat",
       "0 cat", "0 cat", "stray placeholder marks in the input are dropped"},
      {"", "", "", "empty stays empty"},
  };
  // SCOPED_TRACE attaches the case's reason to any failure in this iteration, so a broken case
  // names the rule it exercises.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(compress_text_at(c.text, Caveman::Light), c.light) << c.text;
    EXPECT_EQ(compress_text_at(c.text, Caveman::Hard), c.hard) << c.text;
    // Off must return the input byte for byte, including stray placeholder marks and the empty
    // string.
    EXPECT_EQ(compress_text_at(c.text, Caveman::Off), c.text);
  }
}

// Brackets that cannot be a citation do not keep prose from being compressed.
TEST(Compress, LongOrUnclosedBracketsAreProse) {
  // 200 repetitions make the bracket's content 1600 bytes long, so the bracket cannot be read as a
  // citation and its words are compressed like prose.
  std::string inside;
  for (int i = 0; i < 200; ++i) inside += "the cat ";
  // The opening bracket goes with the first "the", as any opening punctuation of a dropped word.
  std::string want = "Cat";
  // The first "the" is dropped together with the "[", and "cat" takes the capital. Every later
  // "the" goes too, leaving 200 "cat"s followed by the closing bracket as a separate word.
  for (int i = 1; i < 200; ++i) want += " cat";
  EXPECT_EQ(compress_text_at("[" + inside + "]", Caveman::Light), want + " ]");
  // 100000 opening brackets with no closing one stay as text; only "the" is dropped from what
  // follows them.
  std::string unclosed(100000, '[');
  EXPECT_EQ(compress_text_at(unclosed + " the end", Caveman::Light), unclosed + " end");
}

// capitalise upper-cases only the first character and uses the full case mapping, so the result
// may be longer than the input. Text opening with punctuation, such as "(a)", is left as it is.
TEST(Compress, Capitalise) {
  EXPECT_EQ(capitalise(""), "");
  EXPECT_EQ(capitalise("method"), "Method");
  EXPECT_EQ(capitalise("émile"), "Émile");
  EXPECT_EQ(capitalise("ßig"), "SSig") << "the full mapping may lengthen the text";
  EXPECT_EQ(capitalise("(a)"), "(a)");
}

// lowercase_prefix_len compares the start of the text with the lower-case prefix, ignoring case,
// and returns how many bytes of the text matched, or nullopt if the prefix does not match.
TEST(Compress, LowercasePrefixLen) {
  struct Case {
    const char* text;
    const char* prefix;
    std::optional<size_t> want;
    const char* why;
  };
  // Lengths are in the text's UTF-8 bytes. "ÉTÉ" is 2+1+2 = 5 bytes, and the Kelvin sign is 3
  // bytes plus "ey" for 5. U+0130 lower-cases to "i" plus a combining dot, so the single "i" does
  // not match it in full.
  const Case kCases[] = {
      {"Furthermore, x", "furthermore", 11, "ASCII in any case"},
      {"furthermore", "furthermore, ", std::nullopt, "the text is too short"},
      {"Further", "furthermore", std::nullopt, "a shorter text is no match"},
      {"ÉTÉ est", "été", 5, "the length counts the text's bytes"},
      {"\u212Aey", "key", 5, "the Kelvin sign lower-cases to k"},
      {"\u0130x", "i", std::nullopt, "a character whose mapping is longer must match in full"},
      {"anything", "", 0, "an empty prefix matches at once"},
  };
  // Each case is traced by its reason, as in the compression table above.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(lowercase_prefix_len(c.text, c.prefix), c.want) << c.text;
  }
}

}  // namespace
}  // namespace scrivane
