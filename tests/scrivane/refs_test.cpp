/*
 * Checks the references pass of scrivane, from its smallest steps up to the whole run over a
 * Document. The steps covered are recognising a heading, locating the bibliography, finding label
 * positions, splitting text into entries, parsing an entry into fields, and linking bracketed,
 * author-year and raised citations. Small helpers build Blocks whose box and size are derived from
 * the page number, so later checks can tell which source paragraph an entry took its geometry
 * from. Most tests are tables of rows: an input, an expected result and a reason that is streamed
 * into the failure message. No state is shared between tests; each row builds its own Document.
 */
#include "scrivane/refs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace scrivane {
namespace {

using refs::CharRange;
using refs::LabelSet;

// Builds a block of the given type whose box and size both follow from page. For page 3 the box is
// {30, 20, 300, 43} and the size is 12, which is exactly what NumericBibliographyUnderHeading
// expects of its first entry. For page 0 the box is {0, 20, 300, 40} and the size is 9.
Block make(BlockType type, std::string text, size_t page = 0) {
  Block b;
  // Heading blocks go through BlockKind::heading with argument 1, and every other type goes
  // through BlockKind::of. This helper therefore cannot make a heading with any other argument.
  b.kind = type == BlockType::Heading ? BlockKind::heading(1) : BlockKind::of(type);
  b.text = std::move(text);
  b.page = page;
  b.bbox = {10.0f * page, 20, 300, 40.0f + page};
  // Because size rises with page, a paragraph on page 3 has size 12 against 9 for entries on page
  // 0. ListsPassOverWhatIsSetAmongTheirEntries relies on that difference to end a list.
  b.size = 9.0f + page;
  return b;
}

// Shorthand for the most common block type. The heading always lands on page 0, with box {0, 20,
// 300, 40} and size 9.
Block heading(std::string text) {
  return make(BlockType::Heading, std::move(text));
}
Block para(std::string text, size_t page = 0) {
  return make(BlockType::Paragraph, std::move(text), page);
}

// Collects the block texts in order, so a whole document after the pass can be compared with one
// expected vector. That comparison catches blocks that were split, merged, dropped or moved.
std::vector<std::string> texts(const Document& doc) {
  std::vector<std::string> out;
  for (const Block& b : doc.blocks) out.push_back(b.text);
  return out;
}

// Works like texts() but reads kind.type. It is used where the pass retypes blocks to Reference or
// moves figures and equations behind the entries.
std::vector<BlockType> types(const Document& doc) {
  std::vector<BlockType> out;
  for (const Block& b : doc.blocks) out.push_back(b.kind.type);
  return out;
}

// Widens each byte to one char32_t, which yields one code point per character only for ASCII
// input. Every caller passes ASCII, so the positions that label_positions and arxiv_span return
// are counted in characters of the shown text.
std::u32string u32(std::string_view ascii) {
  return std::u32string(ascii.begin(), ascii.end());
}

// ---- Headings -------------------------------------------------------------------------------

TEST(Refs, BibliographyHeadings) {
  // Each row holds an input, the expected answer and a reason. The reason is streamed into the
  // failure message so that a failing row names itself.
  struct Case {
    const char* text;
    bool want;
    const char* why;
  };
  // After numbering, outer whitespace and punctuation are dropped, the remaining letters must
  // spell one heading name in any case, with letter spacing and inner blanks ignored. "Literature
  // Cited" has the most letters, 15, so "Literature Citeds" at 16 is rejected. A non-ASCII letter
  // counts as a letter and so breaks the match.
  const Case kCases[] = {
      {"References", true, "plain"},
      {"REFERENCES", true, "any case"},
      {"7. References", true, "numbering is dropped"},
      {"  Bibliography: ", true, "punctuation and outer whitespace are dropped"},
      {"Works Cited", true, "two words"},
      {"Literature Cited", true, "two words"},
      {"Literature  Cited", true, "inner whitespace does not count"},
      {"R EFERENCES", true, "small capitals apart from their full-size capital"},
      {"B I B L I O G R A P H Y", true, "letter-spaced"},
      {"L I T E R A T U R E   C I T E D .", true, "the heading of the most letters, spaced out"},
      {"Literature Citeds", false, "one letter more than the longest heading"},
      {"References and Notes", false, "more words"},
      {"Reference", false, "singular"},
      {"Referen\xc3\xa7"
       "es",
       false, "a non-ASCII letter stays a letter"},
      {"", false, "empty"},
  };
  // EXPECT_EQ rather than ASSERT_EQ, so every row is checked even after an earlier row fails.
  for (const Case& c : kCases) EXPECT_EQ(is_bibliography_heading(c.text), c.want) << c.why;
}

TEST(Refs, RunInHeadingOpensTheBibliography) {
  struct Case {
    const char* text;
    std::optional<size_t> want;
    const char* why;
  };
  // The expected value is the byte offset where the first entry starts, past the heading word and
  // any whitespace after it. "References [1] A. One" gives 10 letters plus a blank, 11.
  // "REFERENCES\t Smith, J." gives 10 plus a tab and a blank, 12. The Kelvin row gives 3 bytes for
  // "WOR", 3 for the sign, 7 for "S CITED" and 1 for the blank, 14, so the offset never falls
  // inside the sign. nullopt means the text after the heading reads as prose, a page number or
  // nothing.
  const Case kCases[] = {
      {"References [1] A. One", 11, "a bracketed label follows"},
      {"REFERENCES\t Smith, J.", 12, "any case; the offset skips the whitespace"},
      {"ReferencesSmith, J.", 10, "no blank needed"},
      {"References and notes", std::nullopt, "a lower-case word is prose"},
      {"References 12", std::nullopt, "a page number is no entry"},
      {"References", std::nullopt, "nothing after the heading"},
      {"Bibliography Smith", 13, ""},
      {"Bibliography [1] x", std::nullopt, "only References may run into a bracket"},
      {"Works cited Smith", 12, ""},
      {"Literature Cited Smith", 17, ""},
      {"Refs Smith", std::nullopt, "too short"},
      {"WOR\xe2\x84\xaaS CITED Smith", 14, "a Kelvin sign reads as k; the offset stays whole"},
      {"References \xc3\x89tienne, A.", 11, "a non-ASCII capital starts an entry"},
      {"R EFERENCES [1] N. Haddad", 12, "small capitals apart from their full-size capital"},
      {"R EFERENCES and notes", std::nullopt, "spaced, and still prose after it"},
  };
  // The input itself is streamed rather than the reason, because some rows leave the reason empty.
  for (const Case& c : kCases) EXPECT_EQ(opens_bibliography(c.text), c.want) << c.text;
}

// Each dotted capital takes two UTF-8 bytes, so "Bibliography" spans 14 bytes here and the blank
// brings the expected offset to 15. The offset is therefore counted in bytes of the input, not in
// lowercased characters.
TEST(Refs, RunInHeadingReadsACapitalIWithDotAsI) {
  // Compared one character at a time, so U+0130 takes its one-character lowercase "i", not
  // the two-character full mapping.
  EXPECT_EQ(opens_bibliography("B\u0130BL\u0130OGRAPHY Smith"), 15u);
}

// ---- Finding --------------------------------------------------------------------------------

TEST(Refs, FindsTheBibliographyFourWays) {
  // Where the bibliography lies: its blocks, the run-in offset and the cut of the block before.
  struct Bibliography {
    // start and end bound the entry blocks as a half-open range of indices. In the first row the
    // heading is block 1, the entries are blocks 2 and 3, and the next heading at index 4 is end.
    size_t start;
    size_t end;
    // The byte offset inside block start where the entries begin after a run-in heading. It is 0
    // when the heading stood on its own.
    size_t run_in;
    // Set when the heading words end the block before start; that block keeps only this many
    // bytes. "We are done. References" keeps 12, the length of "We are done.".
    std::optional<size_t> cut;
  };
  struct Case {
    std::vector<Block> blocks;
    std::optional<Bibliography> want;
    const char* why;
  };
  // The rows cover four ways to find the list: a heading block, a heading set as a paragraph, a
  // run-in heading, and heading words at the end of a paragraph after a sentence. For "Thanks to
  // all!  Works Cited" the cut is 14, the length of "Thanks to all!", so both blanks are cut as
  // well. The heading also needs a block after it; a heading as the last block, or a last
  // paragraph ending in the words, yields nothing.
  const Case kCases[] = {
      {{para("a"), heading("References"), para("[1] x"), para("[2] y"), heading("A"), para("z")},
       Bibliography{2, 4, 0, std::nullopt},
       "a heading; the next heading ends it"},
      {{heading("References 12"), para("[1] x")}, std::nullopt, "a contents line"},
      {{para("References 12"), para("[1] x")}, std::nullopt, "a contents line set as a paragraph"},
      {{para("REFERENCES"), para("[1] x"), make(BlockType::Title, "T"), para("[2] y")},
       Bibliography{1, 4, 0, std::nullopt},
       "a paragraph heading; a title does not end it"},
      {{para("x"), para("References [1] A"), para("[2] B")},
       Bibliography{1, 3, 11, std::nullopt},
       "run-in heading"},
      {{para("We are done. References"), para("[1] x")},
       Bibliography{1, 2, 0, 12},
       "a paragraph ending in the heading"},
      {{para("Thanks to all! R EFERENCES"), para("[1] x")},
       Bibliography{1, 2, 0, 14},
       "small capitals at the end of a paragraph"},
      {{para("Thanks to all!  Works Cited"), para("[1] x")},
       Bibliography{1, 2, 0, 14},
       "two heading words at the end"},
      {{para("as described in References"), para("[1] x")},
       std::nullopt,
       "the heading words must follow a sentence"},
      {{para("We are done. References")}, std::nullopt, "the last block never ends in it"},
      {{para("x"), heading("Bibliography")},
       std::nullopt,
       "a heading as the last block heads no bibliography"},
  };
  // Each row copies its blocks into a fresh Document, so the const table is never changed between
  // rows.
  for (const Case& c : kCases) {
    Document doc;
    doc.blocks = c.blocks;
    std::optional<refs::Bibliography> got = refs::find_bibliography(doc);
    // ASSERT rather than EXPECT, because the field checks below dereference got and c.want, which
    // is only valid when both hold a value.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.why;
    if (!got) continue;
    EXPECT_EQ(got->start, c.want->start) << c.why;
    EXPECT_EQ(got->end, c.want->end) << c.why;
    EXPECT_EQ(got->run_in, c.want->run_in) << c.why;
    EXPECT_EQ(got->cut, c.want->cut) << c.why;
  }
}

// ---- Splitting ------------------------------------------------------------------------------

TEST(Refs, LabelPositionsFollowTheSequence) {
  using enum refs::LabelForm;
  struct Case {
    const char* text;
    refs::LabelForm form;
    std::vector<size_t> want;
    const char* why;
  };
  // Each result is the index, in UTF-32 characters, where an accepted label starts. Only labels
  // that continue the count from 1 are kept. In "[1] a [3] b [2] c" the [3] at 6 is skipped and
  // the [2] at 12 is taken. In "[1] a [2] b [1] c [3] d" the second [1] at 12 is passed over, so
  // [3] at 18 continues from 2. "x[1] a [1] b" gives 7 because the first [1] follows a letter.
  const Case kCases[] = {
      {"[1] a [2] b", Bracketed, {0, 6}, "in sequence"},
      {"[1] a [3] b [2] c", Bracketed, {0, 12}, "a label out of sequence is ignored"},
      {"[3] a [1] b [2] c", Bracketed, {6, 12}, "a label before [1] does not count"},
      {"[1] a [2] b [1] c [3] d", Bracketed, {0, 6, 18}, "a restart at 1 is not followed"},
      {"x[1] a [1] b", Bracketed, {7}, "a label must start the text or follow whitespace"},
      {"[01] a [2] b", Bracketed, {0, 7}, "leading zeros are digits like any other"},
      {"[1000] a", Bracketed, {}, "at most three digits"},
      {"1. a 2. b 2. c", Numbered, {0, 5}, "numbered"},
      {"1.5 a 1. b", Numbered, {6}, "the full stop must be followed by whitespace"},
      {"1.", Numbered, {}, "nothing after the full stop"},
      {"(1) a (2) b", Parenthesised, {0, 6}, "parenthesised"},
      {"(1)a (1) b", Parenthesised, {5}, "the parenthesis must be followed by whitespace"},
  };
  // The form comes from the row, so each text is scanned for one kind of label only.
  for (const Case& c : kCases)
    EXPECT_EQ(refs::label_positions(u32(c.text), c.form), c.want) << c.why;
}

// Joins times copies of word with single blanks, and returns an empty string when times is 0. For
// ("words", 75) the result is 75 times 5 letters plus 74 blanks, 449 characters.
std::string repeat(std::string_view word, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) {
    if (i) out += ' ';
    out += word;
  }
  return out;
}

// With its full stop the filler is 450 characters, so "Smith, J. " plus filler is 460. That pushes
// the median entry of the long row above the 400 limit named in its reason.
TEST(Refs, SplitEntries) {
  // Entries of about 450 characters each.
  const std::string filler = repeat("words", 75) + ".";
  struct Case {
    std::string text;
    std::vector<std::string> want;
    const char* why;
  };
  // When both bracketed and numbered labels appear, the form with more labels in sequence decides
  // the split, and brackets win a tie. Without labels, text splits before an author name followed
  // by a year, but only when at least three entries result and their median length is not above
  // 400. Otherwise the whole text, trimmed, is one entry, and text of whitespace alone gives none.
  // A surname must be under 31 characters, and a particle such as "Le" followed by a comma counts
  // as a surname.
  const Case kCases[] = {
      {"Preamble [1] A. One. [2] B. Two.",
       {"[1] A. One.", "[2] B. Two."},
       "text before the first label is dropped"},
      {"[1] A [3] C [2] B", {"[1] A [3] C", "[2] B"}, "labels out of sequence stay inside"},
      {"1. A. One 2. B. Two [1] X",
       {"1. A. One", "2. B. Two [1] X"},
       "the longer list of labels wins"},
      {"[1] a 1. b [2] c 2. d", {"[1] a 1. b", "[2] c 2. d"}, "a tie goes to brackets"},
      {"Smith, J. (2019). Alpha. van Dijk, A. (2020). Beta. Jones, K. (2021). Gamma.",
       {"Smith, J. (2019). Alpha.", "van Dijk, A. (2020). Beta.", "Jones, K. (2021). Gamma."},
       "author-year entries, one behind a particle"},
      {"Smith, J. 2019. Alpha. Le, T. 2020. Beta. Jones, K. 2021. Gamma. Ng, A. 2022. Delta.",
       {"Smith, J. 2019. Alpha.", "Le, T. 2020. Beta.", "Jones, K. 2021. Gamma.",
        "Ng, A. 2022. Delta."},
       "a particle followed by a comma is a surname: Le, T. starts an entry"},
      {"Smith, J. 2019. Alpha. Jones, K. 2020. Beta. Ng, A. 2021. With J. Brown, L. Gamma.",
       {"Smith, J. 2019. Alpha.", "Jones, K. 2020. Beta.", "Ng, A. 2021. With J. Brown, L. Gamma."},
       "the full stop of a lone initial starts no entry"},
      {"Smith, J. 2019. Alpha. Jones, K. 2020. Beta.",
       {"Smith, J. 2019. Alpha. Jones, K. 2020. Beta."},
       "two author-year entries are not enough"},
      {"Smith, J. 2019. Alpha. Jones, K. 2020. Beta. Abcdefghijklmnopqrstuvwxyzabcde, K. 2021. "
       "Gamma.",
       {"Smith, J. 2019. Alpha. Jones, K. 2020. Beta. Abcdefghijklmnopqrstuvwxyzabcde, K. 2021. "
        "Gamma."},
       "a surname of 31 characters starts no entry"},
      {"Smith, J. " + filler + " Jones, K. " + filler + " Brown, L. " + filler,
       {"Smith, J. " + filler + " Jones, K. " + filler + " Brown, L. " + filler},
       "a median entry above 400 characters means the boundaries are false"},
      {"Smith, J. 2019. Alpha. Jones, K. " + filler + " Brown, L. 2021. Gamma.",
       {"Smith, J. 2019. Alpha.", "Jones, K. " + filler, "Brown, L. 2021. Gamma."},
       "one long entry does not stop the split"},
      {"  A single entry.  ", {"A single entry."}, "no split: the whole text, trimmed"},
      {" \t ", {}, "nothing"},
  };
  for (const Case& c : kCases) EXPECT_EQ(refs::split_entries(c.text), c.want) << c.why;
}

// ---- Parsing --------------------------------------------------------------------------------

TEST(Refs, ParseEntries) {
  // The fields every entry is read into; the rest are tested apart.
  struct Fields {
    // The label without its brackets, full stop or parenthesis: "12" from "12. ", "Smi+19" from
    // "[Smi+19]" and "4" from "(4)".
    std::optional<std::string> label;
    // The entry after its label, trimmed at both ends; the label is never part of it.
    std::string raw;
    std::vector<std::string> authors;
    std::optional<std::string> title;
    // The year as a number with any letter suffix dropped, so "(2020a)" gives 2020.
    std::optional<uint16_t> year;
    std::optional<std::string> doi;
    std::optional<std::string> arxiv;
  };
  struct Case {
    const char* entry;
    Fields want;
    const char* why;
  };
  // The title is taken from the first sentence-like candidate after the author list that has at
  // least 8 bytes and is not all digits, trying at most three candidates. In the row with Short,
  // Tiny and Small all three candidates fail, so "Another one here" is never reached. A year is
  // skipped inside a page range or at five digits; 1800 counts while 1700 and 2101 do not. A DOI
  // needs at least two prefix digits and a non-empty suffix, and a blank after a broken slash or
  // dot is closed up.
  const Case kCases[] = {
      {"[1] A. Smith. Deep things. 2019.",
       {"1", "A. Smith. Deep things. 2019.", {"A. Smith"}, "Deep things", 2019, {}, {}},
       "one author with initials first"},
      {"Smith, J. (2019). A study of things. Journal.",
       {{},
        "Smith, J. (2019). A study of things. Journal.",
        {"Smith, J."},
        "A study of things",
        2019,
        {},
        {}},
       "author-year entry without a label"},
      {"12. Smith, J. and Doe, K. (2020a). Learning to parse. Proc. doi:10.1000/xyz123.",
       {"12",
        "Smith, J. and Doe, K. (2020a). Learning to parse. Proc. doi:10.1000/xyz123.",
        {"Smith, J.", "Doe, K."},
        "Learning to parse",
        2020,
        "10.1000/xyz123",
        {}},
       "numbered label, year with a letter, DOI behind doi:"},
      {"3) Lee, A. (2018). Paper title here. Journal, pp. 1995-2001.",
       {"3",
        "Lee, A. (2018). Paper title here. Journal, pp. 1995-2001.",
        {"Lee, A."},
        "Paper title here",
        2018,
        {},
        {}},
       "a page range next to the year is no year"},
      {"Kim, B. (2017). Title of a paper. arXiv:2001.01234.",
       {{},
        "Kim, B. (2017). Title of a paper. arXiv:2001.01234.",
        {"Kim, B."},
        "Title of a paper",
        2017,
        {},
        "2001.01234"},
       "the arXiv identifier holds no year; its full stop is dropped"},
      {"arXiv:2001.01234", {{}, "arXiv:2001.01234", {}, {}, {}, {}, "2001.01234"}, "arXiv alone"},
      {"[Smi+19]   Smith, J. (2019). Title words here.  ",
       {"Smi+19",
        "Smith, J. (2019). Title words here.",
        {"Smith, J."},
        "Title words here",
        2019,
        {},
        {}},
       "an alphanumeric label; raw is trimmed"},
      {"[a label that is too long] Text.",
       {{}, "[a label that is too long] Text.", {}, {}, {}, {}, {}},
       "more than 12 bytes in brackets is no label"},
      {"2019. Something.",
       {{}, "2019. Something.", {}, "Something", 2019, {}, {}},
       "four digits are no label"},
      {"Doe, J. (2001). 1234 5678 90. Real title words. X.",
       {{},
        "Doe, J. (2001). 1234 5678 90. Real title words. X.",
        {"Doe, J."},
        "Real title words",
        2001,
        {},
        {}},
       "a candidate of digits is passed over"},
      {"Ab, C. (2001). Short. Another one here. X.",
       {{},
        "Ab, C. (2001). Short. Another one here. X.",
        {"Ab, C."},
        "Another one here",
        2001,
        {},
        {}},
       "a candidate under 8 bytes is passed over"},
      {"Ab, C. (2001). Short. Tiny. Small. Another one here.",
       {{}, "Ab, C. (2001). Short. Tiny. Small. Another one here.", {"Ab, C."}, {}, 2001, {}, {}},
       "at most three candidates"},
      {"Doe, J. (2001).\xc2\xa0"
       "A title of things.",
       {{},
        "Doe, J. (2001).\xc2\xa0"
        "A title of things.",
        {"Doe, J."},
        {},
        2001,
        {},
        {}},
       "a wide blank after the author list leaves no title"},
      {"See https://doi.org/10.5555/ab.c12, 1700 and 2101.",
       {{}, "See https://doi.org/10.5555/ab.c12, 1700 and 2101.", {}, {}, {}, "10.5555/ab.c12", {}},
       "a resolver address; years out of range"},
      {"x 10.1/abc 10.12/. 10.34/x",
       {{}, "x 10.1/abc 10.12/. 10.34/x", {}, {}, {}, "10.34/x", {}},
       "a one-digit prefix and an empty suffix are no DOI"},
      {"Pages 1995\xe2\x80\x93"
       "2001 and 12019 and 1800.",
       {{},
        "Pages 1995\xe2\x80\x93"
        "2001 and 12019 and 1800.",
        {},
        {},
        1800,
        {},
        {}},
       "an en dash makes a range; five digits are no year"},
      {"(4) Lee, A. (2018). Paper title here.",
       {"4", "Lee, A. (2018). Paper title here.", {"Lee, A."}, "Paper title here", 2018, {}, {}},
       "a parenthesised label"},
      {"[2] C. Okoro and E. Lindahl, \u201cMicroseismic noise on a shelf,\u201d J. Coastal "
       "Seismol., vol. 9, 2018, doi: 10.5555/ jcs.2018.09.211.",
       {"2",
        "C. Okoro and E. Lindahl, \u201cMicroseismic noise on a shelf,\u201d J. Coastal "
        "Seismol., vol. 9, 2018, doi: 10.5555/ jcs.2018.09.211.",
        {"C. Okoro", "E. Lindahl"},
        "Microseismic noise on a shelf",
        2018,
        "10.5555/jcs.2018.09.211",
        {}},
       "a quoted title; a DOI broken after its slash"},
      {"Lee, A. (2020). Sub-block statistics. Data Eng. Lett. 43, 55. https://doi.org/10.5555/del. "
       "2020.43.55",
       {{},
        "Lee, A. (2020). Sub-block statistics. Data Eng. Lett. 43, 55. "
        "https://doi.org/10.5555/del. "
        "2020.43.55",
        {"Lee, A."},
        "Sub-block statistics",
        2020,
        "10.5555/del.2020.43.55",
        {}},
       "a DOI broken after a dot goes on with the numbers after it"},
      {"Lee, A. (2020). Sub-block statistics. doi:10.5555/del.x. 2021. Reprint.",
       {{},
        "Lee, A. (2020). Sub-block statistics. doi:10.5555/del.x. 2021. Reprint.",
        {"Lee, A."},
        "Sub-block statistics",
        2020,
        "10.5555/del.x",
        {}},
       "a year after a DOI is no part of it; the year after the names is the entry's"},
  };
  for (const Case& c : kCases) {
    // Reference::names is not compared here. NumericBibliographyUnderHeading,
    // ListWithoutHeadingBeforeTheMethods and NamesWithParticlesOpenAndFillEntries check it.
    Reference got = refs::parse(c.entry);
    EXPECT_EQ(got.label, c.want.label) << c.why;
    EXPECT_EQ(got.raw, c.want.raw) << c.why;
    EXPECT_EQ(got.authors, c.want.authors) << c.why;
    EXPECT_EQ(got.title, c.want.title) << c.why;
    EXPECT_EQ(got.year, c.want.year) << c.why;
    EXPECT_EQ(got.doi, c.want.doi) << c.why;
    EXPECT_EQ(got.arxiv, c.want.arxiv) << c.why;
  }
}

TEST(Refs, AuthorBoundary) {
  struct Case {
    const char* text;
    std::optional<size_t> want;
    const char* why;
  };
  // The expected value is the byte offset of the full stop that closes the author part. In "A.
  // Smith. Deep" that stop is at 8. In "Smith, J. (2019). A" it is the stop after ")" at 16, and
  // one more, 17, with "2019a". In the non-ASCII row two two-byte letters and one ASCII letter put
  // the stop at 5. Initials up to the end, or a stop with no blank after it, give no boundary.
  const Case kCases[] = {
      {"A. Smith. Deep", 8, "the first word of two letters before a blank"},
      {"Smith, J. (2019). A", 16, "after a year in parentheses"},
      {"Smith, J. (2019a). A", 17, "after a year with a letter"},
      {"Smith, J. K. L.", std::nullopt, "initials only, the last at the end"},
      {"Smith.Jones", std::nullopt, "no blank after the full stop"},
      {"\xc3\x89t\xc3\xa9. X", 5, "letters beyond ASCII; the offset counts bytes"},
  };
  for (const Case& c : kCases) EXPECT_EQ(refs::author_boundary(c.text), c.want) << c.why;
}

TEST(Refs, FindAuthors) {
  struct Case {
    std::string segment;
    std::vector<std::string> want;
    const char* why;
  };
  // Names are kept as printed and separated at ";", at "," and at "and". Each name must start with
  // a capital, and a number in place of the initials rejects it. Surname-first and
  // given-name-first forms may mix in one list, as in the Iacono row. "et al." is dropped, and a
  // run of 61 capitals is not read as a name.
  const Case kCases[] = {
      {"Smith, J.", {"Smith, J."}, "a name as printed, surname and initials together"},
      {"Smith, J.; Doe, K. and Roe, L.", {"Smith, J.", "Doe, K.", "Roe, L."}, "; and and"},
      {"A. Smith", {"A. Smith"}, "initials first"},
      {"smith, jones", {}, "lower case is no name"},
      {"Smith, 12, J.", {}, "a number where the initials belong"},
      {"Smith, J., " + std::string(61, 'X'), {"Smith, J."}, "a word of 61 capitals is no name"},
      {"\xc3\x89tienne, A.", {"\xc3\x89tienne, A."}, "a non-ASCII capital"},
      {"Lillicrap TP, Santoro A, Hinton G. Backpropagation",
       {"Lillicrap TP", "Santoro A", "Hinton G."},
       "initials without full stops after the surname"},
      {"Kabir Ahuja, Noah A. Smith, and Yulia Tsvetkov. 2024.",
       {"Kabir Ahuja", "Noah A. Smith", "Yulia Tsvetkov"},
       "given names first"},
      {"Iacono, M. J., J. S. Delamere, and W. D. Collins, 2008:",
       {"Iacono, M. J.", "J. S. Delamere", "W. D. Collins"},
       "the first name surname first, the others initials first"},
      {"Planck Collaboration XI, Astron. Astrophys.", {"Planck Collaboration XI"}, "a group"},
      {"Hinshaw, G. et al. 2012", {"Hinshaw, G."}, "et al. is no name"},
  };
  for (const Case& c : kCases) EXPECT_EQ(refs::find_authors(c.segment), c.want) << c.why;
}

TEST(Refs, ArxivSpan) {
  struct Case {
    const char* text;
    std::optional<CharRange> want;
    const char* why;
  };
  // The result is the half-open range, in characters, of the identifier after the first "arXiv:"
  // in any case. "ARXIV:1234.5678v2 x" gives 6 to 17, version included. In "arXiv preprint
  // arXiv:1706.03762" the first "arXiv" has no colon, so the ten-character identifier runs from 21
  // to 31. "hep-th/9901001" ends at 20, before the comma. A blank after the colon gives nothing.
  const Case kCases[] = {
      {"ARXIV:1234.5678v2 x", CharRange{6, 17}, "any case"},
      {"arXiv preprint arXiv:1706.03762", CharRange{21, 31}, "the first with a colon"},
      {"arXiv:hep-th/9901001,", CharRange{6, 20}, "old style with a slash"},
      {"arXiv: 1234", std::nullopt, "a blank after the colon"},
      {"arXiv: x arXiv:123", std::nullopt, "later occurrences are not examined"},
      {"arxiv", std::nullopt, "too short"},
  };
  for (const Case& c : kCases) EXPECT_EQ(refs::arxiv_span(u32(c.text)), c.want) << c.why;
}

// ---- Citations ------------------------------------------------------------------------------

TEST(Refs, LinkCitations) {
  // Label 3 is absent from this set, so any group or range naming 3 stays unlinked.
  const LabelSet labels{"1", "2", "5"};
  struct Case {
    const char* text;
    const char* want;
    const char* why;
  };
  // Each number in a group becomes "[n](#ref-n)", and the items are rejoined with ", " inside the
  // outer brackets. A group is linked only as a whole. A range expands to every number in it and
  // must run upward over known labels; "[1]–[2]" is read as a range as well. A bracket right after
  // a relation sign or "=", or inside a $ formula, is not a citation.
  const Case kCases[] = {
      {"as shown in [1, 2]", "as shown in [[1](#ref-1), [2](#ref-2)]", "a group"},
      {"[2,5] and [1]", "[[2](#ref-2), [5](#ref-5)] and [[1](#ref-1)]", "two groups"},
      {"[ 1 ,\xc2\xa0"
       "2 ]",
       "[[1](#ref-1), [2](#ref-2)]", "items are trimmed"},
      {"[1-2]", "[[1](#ref-1), [2](#ref-2)]", "a range links every number in it"},
      {"[1\u20132, 5]", "[[1](#ref-1), [2](#ref-2), [5](#ref-5)]", "a range inside a group"},
      {"[1\u2013 2]", "[[1](#ref-1), [2](#ref-2)]", "a line break left a blank after the dash"},
      {"[1 - 2, 5]", "[[1](#ref-1), [2](#ref-2), [5](#ref-5)]", "blanks around the dash"},
      {"[1 2]", "[1 2]", "two numbers without a dash"},
      {"[1-3]", "[1-3]", "a range over an unknown label"},
      {"[2-1]", "[2-1]", "a range backwards"},
      {"[1]\u2013[2]", "[[1](#ref-1), [2](#ref-2)]", "a range of two groups"},
      {"[1]\u2013 [5]", "[[1](#ref-1)]\u2013 [[5](#ref-5)]",
       "a range of two groups over unknown labels links each"},
      {"b \u2208 [1, 2]", "b \u2208 [1, 2]", "an interval after a relation"},
      {"x = [1, 5] and y [1]", "x = [1, 5] and y [[1](#ref-1)]", "only right after it"},
      {"b\u2286[2]", "b\u2286[2]", "a relation without blanks"},
      {"[]", "[]", "empty"},
      {"[1,]", "[1,]", "an empty item"},
      {"[1, 9]", "[1, 9]", "an unknown label keeps the whole group"},
      {"[1] and [2", "[[1](#ref-1)] and [2", "an unclosed bracket"},
      {"[a [1]", "[a [1]", "the group runs to the first closing bracket"},
      {"no citations", "no citations", ""},
      {"[1] and $x_{[1]}$ and [2]", "[[1](#ref-1)] and $x_{[1]}$ and [[2](#ref-2)]",
       "brackets inside an inline formula are mathematics"},
      {"$\\$[1]$ [5]", "$\\$[1]$ [[5](#ref-5)]", "an escaped dollar does not end the formula"},
      {"costs $5 [1]", "costs $5 [[1](#ref-1)]", "a lone dollar opens no formula"},
  };
  for (const Case& c : kCases) EXPECT_EQ(refs::link_citations(c.text, labels), c.want) << c.why;
}

// ---- The whole pass -------------------------------------------------------------------------

TEST(Refs, RaisedNumbersLinkedAfterWords) {
  // All five labels exist, so any row left unlinked is left that way for a reason other than an
  // unknown label.
  const refs::LabelSet labels = {"1", "2", "3", "4", "5"};
  // The page also carries "4" as a footnote mark, so a lone raised ⁴ is kept as a footnote call,
  // as the "was counted" row shows.
  const refs::LabelSet marks = {"4"};
  struct Case {
    const char* text;
    const char* want;
    const char* why;
  };
  // Raised digits are linked only right after a word of prose, each digit wrapped as
  // "[¹](#ref-1)". Group items are joined with "," and no blank, and a range is spelled out in
  // full. Exponents after a number or a short unit, marks before a word, groups with an unknown
  // label and digits inside a formula are all left as they are.
  const Case kCases[] = {
      {"many lineages\u00B9,\u00B2. The", "many lineages[\u00B9](#ref-1),[\u00B2](#ref-2). The",
       "a group"},
      {"and forest\u00B9\u2013\u00B3.",
       "and forest[\u00B9](#ref-1),[\u00B2](#ref-2),[\u00B3](#ref-3).",
       "a range links every number in it"},
      {"studies.\u2075", "studies.[\u2075](#ref-5)", "after the full stop"},
      {"Desjardins-Proulx\u00B2", "Desjardins-Proulx[\u00B2](#ref-2)", "a hyphenated name"},
      {"was counted\u2074.", "was counted\u2074.",
       "one number that a footnote of the page carries"},
      {"gives 10\u00B3 cells", "gives 10\u00B3 cells", "an exponent of a number"},
      {"of 5 km\u00B2", "of 5 km\u00B2", "an exponent of a short unit"},
      {"x+AbCdEf\u00B2", "x+AbCdEf\u00B2", "no word of prose"},
      {"lineages\u00B9,\u2079", "lineages\u00B9,\u2079", "an unknown label keeps the group"},
      {"\u00B9Institute", "\u00B9Institute", "a mark before a word"},
      {"in $x^{\u00B2}$ words\u00B9", "in $x^{\u00B2}$ words[\u00B9](#ref-1)", "formulas stay"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(refs::link_raised_citations(c.text, labels, marks), c.want) << c.why;
}

TEST(Refs, RaisedCitationsOnlyWhereNoBracketsCite) {
  // Runs the whole pass on the given blocks and returns the changed Document.
  auto run = [](std::vector<Block> blocks) {
    Document doc;
    doc.blocks = std::move(blocks);
    extract_bibliography(doc);
    return doc;
  };
  // Returns a fresh vector of two numbered entries under a References heading each time it is
  // called. The entries are appended after each scenario's body, so both scenarios cite labels 1
  // and 2.
  auto entries = [] {
    return std::vector<Block>{heading("References"), para("1. A. Smith. Deep things. 2019."),
                              para("2. B. Jones. More things. 2020.")};
  };
  // Block 0 stands before any heading, where raised digits mark authors. Block 2 is body text
  // under Introduction. Even with a footnote block starting with "2" present, the group "¹,²" in
  // block 2 is linked.
  std::vector<Block> raised = {para("Ann Lee\u00B9 and Bo Kim\u00B2"), heading("Introduction"),
                               para("known in plants\u00B9,\u00B2."),
                               make(BlockType::Footnote, "2 A note.")};
  // The range-for binds to the temporary returned by entries(), which lives until the loop ends;
  // each block is copied into the vector.
  for (Block& b : entries()) raised.push_back(b);
  Document doc = run(raised);
  EXPECT_EQ(doc.blocks[0].text, "Ann Lee\u00B9 and Bo Kim\u00B2")
      << "authors' marks before the first heading";
  EXPECT_EQ(doc.blocks[2].text, "known in plants[\u00B9](#ref-1),[\u00B2](#ref-2).");

  // Here the body has a bracketed citation, so the pass reads the raised ² as a footnote call and
  // leaves it unlinked, even though label 2 exists.
  std::vector<Block> bracketed = {heading("Introduction"), para("known [1] in plants\u00B2.")};
  for (Block& b : entries()) bracketed.push_back(b);
  doc = run(bracketed);
  EXPECT_EQ(doc.blocks[1].text, "known [[1](#ref-1)] in plants\u00B2.")
      << "where brackets cite, a raised number calls a footnote";
}

TEST(Refs, NumericBibliographyUnderHeading) {
  Document doc;
  // Captions, list items and a footnote cite before the list. A figure, an equation and an entry
  // typed Footnote sit among the entries, and an appendix heading with text follows them.
  doc.blocks = {
      heading("1 Introduction"),
      para("as shown in [1, 2] and [1-3]"),
      make(BlockType::Caption, "Figure 1: from [2]"),
      make(BlockType::ListItem, "- see [1]"),
      make(BlockType::Footnote, "cf. [1]"),
      heading("References"),
      para("[1] A. Smith. Deep things. 2019.", 3),
      make(BlockType::Figure, "", 3),
      para("[2] B. Jones. More things. 2020.", 4),
      make(BlockType::Equation, "", 4),
      // Small print at the foot of a page reads as a footnote, but here it is an entry.
      make(BlockType::Footnote, "[3] C. Small. Fine print. 2021.", 4),
      heading("A Appendix"),
      para("again [2]"),
  };
  extract_bibliography(doc);
  // The pass keeps all 13 blocks but moves the figure and the equation behind the three entries,
  // and retypes the Footnote entry as a Reference.
  EXPECT_EQ(types(doc),
            (std::vector<BlockType>{BlockType::Heading, BlockType::Paragraph, BlockType::Caption,
                                    BlockType::ListItem, BlockType::Footnote, BlockType::Heading,
                                    BlockType::Reference, BlockType::Reference,
                                    BlockType::Reference, BlockType::Figure, BlockType::Equation,
                                    BlockType::Heading, BlockType::Paragraph}));
  // Block 8 is the former Footnote; its text keeps the "[3]" label.
  EXPECT_EQ(doc.blocks[8].text, "[3] C. Small. Fine print. 2021.");
  // "[1-3]" expands to all three numbers here because label 3 exists in this list.
  EXPECT_EQ(doc.blocks[1].text,
            "as shown in [[1](#ref-1), [2](#ref-2)] and [[1](#ref-1), [2](#ref-2), [3](#ref-3)]");
  EXPECT_EQ(doc.blocks[2].text, "Figure 1: from [[2](#ref-2)]");
  EXPECT_EQ(doc.blocks[3].text, "- see [[1](#ref-1)]");
  EXPECT_EQ(doc.blocks[4].text, "cf. [1]") << "footnotes are not linked";
  EXPECT_EQ(doc.blocks[12].text, "again [[2](#ref-2)]") << "text after the bibliography too";

  const Block& first = doc.blocks[6];
  EXPECT_EQ(first.text, "[1] A. Smith. Deep things. 2019.");
  EXPECT_EQ(first.page, 3u);
  // From make(): page 3 gives a left edge of 10*3 = 30 and a bottom of 40+3 = 43, and a size of
  // 9+3 = 12. So the entry carries the geometry of its own paragraph.
  EXPECT_EQ(first.bbox, (Rect{30, 20, 300, 43}));
  EXPECT_EQ(first.size, 12.0f);
  ASSERT_TRUE(first.reference);
  Reference want;
  want.label = "1";
  // raw drops the "[1] " label, while the block text above keeps it.
  want.raw = "A. Smith. Deep things. 2019.";
  want.authors = {"A. Smith"};
  want.title = "Deep things";
  want.year = 2019;
  // names pairs each surname with the rest of the name, so "A. Smith" becomes {"Smith", "A."}.
  want.names = {{"Smith", "A."}};
  EXPECT_EQ(*first.reference, want);
  const Block& second = doc.blocks[7];
  EXPECT_EQ(second.page, 4u) << "each entry takes the geometry of its own paragraph";
  ASSERT_TRUE(second.reference);
  EXPECT_EQ(second.reference->label, "2");
  EXPECT_EQ(second.reference->title, "More things");
  EXPECT_EQ(second.reference->year, 2020);
}

TEST(Refs, EntriesSplitAcrossAndWithinParagraphs) {
  Document doc;
  // "Continued." opens the second paragraph without a label, so it joins entry 1 after a blank.
  // The rest of that paragraph splits at [2] and [3], which gives four blocks from three.
  doc.blocks = {heading("Bibliography"), para("[1] A. One. Title one here.", 1),
                para("Continued. [2] B. Two. Title two here. [3] C. Three.", 2)};
  extract_bibliography(doc);
  EXPECT_EQ(texts(doc),
            (std::vector<std::string>{"Bibliography", "[1] A. One. Title one here. Continued.",
                                      "[2] B. Two. Title two here.", "[3] C. Three."}));
  EXPECT_EQ(doc.blocks[1].page, 1u) << "an entry belongs to the paragraph where it starts";
  EXPECT_EQ(doc.blocks[2].page, 2u);
  EXPECT_EQ(doc.blocks[3].page, 2u);
}

TEST(Refs, RunInParagraphOpensTheBibliography) {
  Document doc;
  // The run-in paragraph loses "References " and splits into two entries. The body's [2], which
  // comes before the list, is still linked.
  doc.blocks = {para("Body text [2]."), para("References [1] A. One [2] B. Two")};
  extract_bibliography(doc);
  EXPECT_EQ(texts(doc),
            (std::vector<std::string>{"Body text [[2](#ref-2)].", "[1] A. One", "[2] B. Two"}));
}

TEST(Refs, RunInHeadingStaysOutOfAParagraphEntry) {
  Document doc;
  // The run-in heading is dropped, so the first entry starts at "Smith". Each paragraph becomes
  // one author-year entry, since no split points fall inside either.
  doc.blocks = {para("References Smith, J. (2019). A study of things."),
                para("Jones, K. (2020). Another study.")};
  extract_bibliography(doc);
  EXPECT_EQ(texts(doc), (std::vector<std::string>{"Smith, J. (2019). A study of things.",
                                                  "Jones, K. (2020). Another study."}));
}

TEST(Refs, ParagraphEndingInTheHeadingIsCut) {
  Document doc;
  // The cut keeps "We are done." as the first block, and the next paragraph splits at its labels
  // into two entries.
  doc.blocks = {para("We are done. References"), para("[1] A. One. [2] B. Two.")};
  extract_bibliography(doc);
  EXPECT_EQ(texts(doc), (std::vector<std::string>{"We are done.", "[1] A. One.", "[2] B. Two."}));
}

TEST(Refs, AuthorYearList) {
  Document doc;
  // Three author-year entries over two paragraphs. The second paragraph starts with the particle
  // "van" and splits before "Jones, K. (2021)"; the "[1]" in the body stays, since no entry has a
  // label.
  doc.blocks = {
      para("as Smith [1] showed"),
      heading("References"),
      para("Smith, J. (2019). A study of things. Journal of Alpha.", 5),
      para("van Dijk, A. (2020). Other things here. Journal of Beta. Jones, K. (2021). Third "
           "thing studied. Journal of Gamma.",
           6),
  };
  extract_bibliography(doc);
  EXPECT_EQ(texts(doc),
            (std::vector<std::string>{"as Smith [1] showed", "References",
                                      "Smith, J. (2019). A study of things. Journal of Alpha.",
                                      "van Dijk, A. (2020). Other things here. Journal of Beta.",
                                      "Jones, K. (2021). Third thing studied. Journal of Gamma."}))
      << "entries without labels link nothing";
  EXPECT_EQ(doc.blocks[2].page, 5u);
  EXPECT_EQ(doc.blocks[3].page, 6u) << "the second entry starts the second paragraph";
  // ASSERT before the dereferences below; the entry split from the middle of a paragraph must
  // still carry a parsed Reference.
  ASSERT_TRUE(doc.blocks[4].reference);
  EXPECT_EQ(doc.blocks[4].reference->authors, (std::vector<std::string>{"Jones, K."}));
  EXPECT_EQ(doc.blocks[4].reference->year, 2021);
  EXPECT_EQ(doc.blocks[4].reference->title, "Third thing studied");
}

TEST(Refs, AuthorYearCitationsLinkToTheirEntries) {
  Document doc;
  doc.blocks = {
      para("Loans are repaired (Brekke, 1951; Lachance and Duval, 2008), as Smith et al. (2019) "
           "and Smith (2019, 2020) showed; Jones (2019) wrote nothing we list, and $x = 2019$."),
      heading("References"),
      para("Brekke, O. (1951). The analysis of lexical borrowing. Language Review."),
      para("Lachance, C. and Duval, D. (2008). Phonetic approximation. Journal of Phonology."),
      para("Smith, J., Brown, A. and Lee, K. (2019). Perception and grammar. Phonology."),
      para("Smith, J. (2020). Loanword phonology revisited. Phonology."),
  };
  extract_bibliography(doc);
  // Anchors number the entries in order, 1 to 4. "Smith et al. (2019)" matches the 2019 entry
  // whose first author is Smith, ref-3. "Smith (2019, 2020)" links each year to its own entry, the
  // first link spanning "Smith (2019". "Jones (2019)" has no entry and "$x = 2019$" is a formula,
  // so both stay plain.
  EXPECT_EQ(doc.blocks[0].text,
            "Loans are repaired ([Brekke, 1951](#ref-1); [Lachance and Duval, 2008](#ref-2)), as "
            "[Smith et al. (2019)](#ref-3) and [Smith (2019](#ref-3), [2020](#ref-4)) showed; "
            "Jones (2019) wrote nothing we list, and $x = 2019$.");
}

TEST(Refs, AuthorYearCitationsNeedOneMatchingEntry) {
  Document doc;
  doc.blocks = {
      para("Both (Smith, 2019) and (Smith, 2019a) and (Kova\u00b4cs 2007) and (Kov\u00b4acs, "
           "2007) and (Kova^cs 2007)."),
      heading("References"),
      para("Smith, J. (2019a). Alpha study of words. Journal."),
      para("Smith, J. (2019b). Beta study of words. Journal."),
      para("Kova\u00b4cs, M. (2007). Cluster repair in vocabularies. Lingua."),
  };
  extract_bibliography(doc);
  // "(Smith, 2019)" fits both 2019a and 2019b and stays plain, while "2019a" matches entry 1
  // alone. All three spellings with the accent before, after or in ASCII match the Kovacs entry,
  // ref-3.
  EXPECT_EQ(doc.blocks[0].text,
            "Both (Smith, 2019) and ([Smith, 2019a](#ref-1)) and ([Kova\u00b4cs 2007](#ref-3)) "
            "and ([Kov\u00b4acs, 2007](#ref-3)) and ([Kova^cs 2007](#ref-3)).")
      << "two entries of one year link neither; an accent drawn before or after its letter, "
         "in ASCII too, names the same author";
}

TEST(Refs, BibliographyWithoutHeadingEndsTheDocument) {
  struct Case {
    std::vector<Block> blocks;
    std::vector<std::string> want;
    const char* why;
  };
  // With no heading, the list is found from a run of labelled or author-year paragraphs that lasts
  // to the end of the document. In row 1 the lone "3" between entries is dropped, and the body's
  // [2] is linked. Numbered paragraphs without years stay prose. In row 4 the unlabelled "Body."
  // breaks the run, so nothing is changed.
  const Case kCases[] = {
      {{para("Body [2]."), para("[1] A. One, Title one, 2016. [2] B. Two, Title two, 2014."),
        para("3", 2), para("[3] C. Three, Title three, 2019.")},
       {"Body [[2](#ref-2)].", "[1] A. One, Title one, 2016.", "[2] B. Two, Title two, 2014.",
        "[3] C. Three, Title three, 2019."},
       "labels continue across paragraphs; a page number between them is dropped"},
      {{para("Body (Jones, 2020)."), para("Smith, J., 2019. Alpha study. Journal 3, 1-9."),
        para("Jones, K., 2020. Beta study. Journal 4, 1-9."),
        para("Ng, A., 2021. Gamma study. Journal 5, 1-9.")},
       {"Body ([Jones, 2020](#ref-2)).", "Smith, J., 2019. Alpha study. Journal 3, 1-9.",
        "Jones, K., 2020. Beta study. Journal 4, 1-9.",
        "Ng, A., 2021. Gamma study. Journal 5, 1-9."},
       "author-year entries"},
      {{para("Body."), para("1. We first measure things."), para("2. We then count things.")},
       {"Body.", "1. We first measure things.", "2. We then count things."},
       "numbered paragraphs without years are prose"},
      {{para("[1] A. One, 2016."), para("Body."), para("[2] B. Two, 2014.")},
       {"[1] A. One, 2016.", "Body.", "[2] B. Two, 2014."},
       "a paragraph without a label breaks the run"},
  };
  for (const Case& c : kCases) {
    Document doc;
    doc.blocks = c.blocks;
    extract_bibliography(doc);
    EXPECT_EQ(texts(doc), c.want) << c.why;
  }
}

TEST(Refs, PageNumbersAtTheFootStayOutOfEntries) {
  Document doc;
  // The paragraph is on page 1 and carries a bare "2" after each entry's closing full stop; both
  // are dropped. "Vol. 2" stays because no full stop comes before it.
  doc.blocks = {
      heading("References"),
      para("[1] A. One. Title one. Press, 2020. 2 [2] B. Two. Title two. Vol. 2 Springer, 2019. 2",
           1),
  };
  extract_bibliography(doc);
  EXPECT_EQ(texts(doc),
            (std::vector<std::string>{"References", "[1] A. One. Title one. Press, 2020.",
                                      "[2] B. Two. Title two. Vol. 2 Springer, 2019."}))
      << "a number other than the page's, or after no full stop, stays";
}

TEST(Refs, LongMedianFallsBackToParagraphs) {
  // first is 10 + 450 + 11 + 450 = 921 characters, and second is 460.
  const std::string filler = repeat("words", 75) + ".";
  const std::string first = "Smith, J. " + filler + " Jones, K. " + filler;
  const std::string second = "Brown, L. " + filler;
  Document doc;
  doc.blocks = {heading("References"), para(first, 1), para(second, 2)};
  extract_bibliography(doc);
  // A split would give three entries of about 460 characters, a median above 400, so each
  // paragraph stays whole as one entry.
  EXPECT_EQ(texts(doc), (std::vector<std::string>{"References", first, second}));
  // Even unsplit, the paragraph is retyped as a Reference.
  EXPECT_EQ(types(doc)[1], BlockType::Reference);
  EXPECT_EQ(doc.blocks[2].page, 2u);
}

TEST(Refs, ParagraphEntriesTakeTheirContinuationsFromTheNextColumn) {
  struct Case {
    std::vector<std::string> paragraphs;
    std::vector<std::string> want;
    const char* why;
  };
  // In the first row each odd paragraph ends mid-entry. The next paragraph, which opens with a
  // digit, a parenthesis or a lower-case letter, joins it after a blank, even inside the broken
  // address. In the second row every paragraph opens its own entry, including the three dashes
  // that repeat the authors, the bare leading number, a non-ASCII capital and the particle "van".
  const Case kCases[] = {
      {{"Brandt, Patrick T. 2010. \u201cWhat Do They Target?\u201d Journal 54 (2):", "214\u201336.",
        "Cubukcu, Suat. 2018. \u201cMeasuring.\u201d Studies 22", "(1): 94\u2013116.",
        "Zeta, Ann. 2019. \u201cData.\u201d https://www.star", "t.umd.edu/data."},
       {"Brandt, Patrick T. 2010. \u201cWhat Do They Target?\u201d Journal 54 (2): 214\u201336.",
        "Cubukcu, Suat. 2018. \u201cMeasuring.\u201d Studies 22 (1): 94\u2013116.",
        "Zeta, Ann. 2019. \u201cData.\u201d https://www.star t.umd.edu/data."},
       "page ranges, issue numbers and addresses carried to the next column"},
      {{"Brandt, Patrick T. 2010. Target.", "\u2014\u2014\u2014. 2013. Democracy.",
        "12 Johannes Henkel. Catchup. 2005.", "\u00C9mile Durand. 1999. Essai.",
        "van den Bosch F. C., 2013, MNRAS, 430, 725"},
       {"Brandt, Patrick T. 2010. Target.", "\u2014\u2014\u2014. 2013. Democracy.",
        "12 Johannes Henkel. Catchup. 2005.", "\u00C9mile Durand. 1999. Essai.",
        "van den Bosch F. C., 2013, MNRAS, 430, 725"},
       "the dash repeating the authors, a bare number, a capital and a particle open entries"},
  };
  for (const Case& c : kCases) {
    Document doc;
    doc.blocks = {heading("References")};
    for (const std::string& text : c.paragraphs) doc.blocks.push_back(para(text));
    extract_bibliography(doc);
    std::vector<std::string> want = {"References"};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(texts(doc), want) << c.why;
  }
}

// ---- Lists found by their entries, several lists ---------------------------------------------

TEST(Refs, ListWithoutHeadingAfterTheLastParagraph) {
  // The list follows an Acknowledgments section without a heading of its own. The citations in the
  // introduction link to it, and the acknowledgement paragraph stays prose.
  Document doc;
  doc.blocks = {
      heading("1 Introduction"),
      para("Shear flows were measured [1, 3] and modelled [2]."),
      heading("Acknowledgments"),
      para("We thank the referee."),
      para("[1] V. Mukhanov and G. Chibisov, \u201cQuantum fluctuations,\u201d (1981). [2] A. H. "
           "Guth, Phys. Rev. D 23, 347 (1981).",
           1),
      para("[3] A. D. Linde, Phys. Lett. B 108, 389 (1982), arXiv:1011.1669.", 1),
  };
  extract_bibliography(doc);
  EXPECT_EQ(types(doc),
            (std::vector<BlockType>{BlockType::Heading, BlockType::Paragraph, BlockType::Heading,
                                    BlockType::Paragraph, BlockType::Reference,
                                    BlockType::Reference, BlockType::Reference}));
  EXPECT_EQ(doc.blocks[1].text,
            "Shear flows were measured [[1](#ref-1), [3](#ref-3)] and modelled [[2](#ref-2)].");
  EXPECT_EQ(doc.blocks[3].text, "We thank the referee.") << "the prose before stays prose";
  // The third entry's arXiv identifier is read from its "arXiv:" text, with the final full stop
  // dropped.
  EXPECT_EQ(doc.blocks[6].reference->arxiv, "1011.1669");
}

TEST(Refs, ListWithoutHeadingBeforeTheMethods) {
  // A letter's numbered list before its methods, the statements after the list kept apart.
  Document doc;
  // Numbered list items come before a long acknowledgements paragraph and a Methods heading. The
  // items become entries, and the paragraph after them stays a paragraph.
  doc.blocks = {
      para("Bars slow down1 in gas-rich discs."),
      make(BlockType::ListItem,
           "1. Eskridge, P. B. et al. The frequency of barred spiral "
           "galaxies. AJ 119, 536\u2013544 (2000)."),
      make(BlockType::ListItem,
           "2. Hohl, F. Numerical experiments with a disk of stars. ApJ "
           "168, 343 (1971)."),
      make(BlockType::ListItem,
           "3. Lupton, R. et al. Preparing red-green-blue images. PASP 116, 133 (2004)."),
      para("Acknowledgements We thank the many people who helped with this work, and the "
           "computing centres that ran the simulations for us over many months of hard "
           "work, long nights and a great many cups of coffee, without any of which none of "
           "this would have been possible at all, as everyone who has done such work knows."),
      heading("Methods"),
      para("The pattern speed follows ref.\u00B2."),
  };
  extract_bibliography(doc);
  EXPECT_EQ(types(doc), (std::vector<BlockType>{BlockType::Paragraph, BlockType::Reference,
                                                BlockType::Reference, BlockType::Reference,
                                                BlockType::Paragraph, BlockType::Heading,
                                                BlockType::Paragraph}));
  // The first author is surname-first with two initials, and "et al." is dropped.
  EXPECT_EQ(doc.blocks[1].reference->names, (std::vector<AuthorName>{{"Eskridge", "P. B."}}));
  EXPECT_EQ(doc.blocks[1].reference->title, "The frequency of barred spiral galaxies");
  // "down1" uses a plain digit and stays as it is. After the Methods heading the raised ² links to
  // entry 2.
  EXPECT_EQ(doc.blocks[6].text, "The pattern speed follows ref.[\u00B2](#ref-2).");
}

TEST(Refs, TwoListsEachLinkedToTheirOwnCitations) {
  Document doc;
  // Two lists under their own headings, each cited by the section before it. Both lists reuse the
  // labels 1 and 2.
  doc.blocks = {
      heading("1 Waves"),
      para("Waves break [2]."),
      heading("References"),
      para("[1] A. One, Title one, 2016."),
      para("[2] B. Two, Title two, 2014."),
      heading("2 Tides"),
      para("Tides turn [1, 3]."),
      heading("Bibliography"),
      para("[1] C. Three, Title three, 2019."),
      para("[2] D. Four, Title four, 2018."),
      para("[3] E. Five, Title five, 2017."),
  };
  extract_bibliography(doc);
  size_t references = 0;
  // Each comparison adds 1 or 0 to the count of Reference blocks, which should be 2 plus 3.
  for (const Block& b : doc.blocks) references += b.kind.type == BlockType::Reference;
  EXPECT_EQ(references, 5u);
  // The first section's [2] links to the first list's entry as plain "ref-2".
  EXPECT_EQ(doc.blocks[1].text, "Waves break [[2](#ref-2)].");
  EXPECT_EQ(doc.blocks[6].text, "Tides turn [[1](#ref-1-2), [3](#ref-3)].")
      << "a label printed again in the second list has an anchor of its own";
}

TEST(Refs, AlphabeticLabels) {
  struct Case {
    std::vector<std::string> paragraphs;
    std::string cites;
    std::vector<std::string> labels;
    std::string linked;
    const char* why;
  };
  // Row 1 has compact keys. "[Online]" sits inside an entry and is not taken as a key, and the
  // citation group links two keys. Row 2 has author-year keys whose commas stay inside the label,
  // and the anchor repeats the label verbatim, blanks and commas included.
  const Case kCases[] = {
      {{"[BR87a] A. Berg and C. Ruiz. Lattices. J. Alg. 1 (1987). [BR87b] A. Berg and C. Ruiz. "
        "Sheaves. J. Alg. 2 (1987). [DGK+19] D. Dahl, G. Gray, K. Kim, and L. Lee. Codes. "
        "2019.",
        "[Smi20] J. Smith. Online methods [Online]. Available: web, 2020."},
       "as [BR87b, Smi20] show",
       {"BR87a", "BR87b", "DGK+19", "Smi20"},
       "as [[BR87b](#ref-BR87b), [Smi20](#ref-Smi20)] show",
       "compact keys in order; [Online] is no key"},
      {{"[Abeles, 1982] Abeles, M. (1982). Role of the cortical neuron. Isr. J. Med. 18:83.",
        "[Carr and Konishi, 1990] Carr, C. and Konishi, M. (1990). A circuit. J. Neurosci. "
        "10:3227.",
        "[Gollisch and Meister, 2008] Gollisch, T. and Meister, M. (2008). Rapid neural coding. "
        "Science 319:1108."},
       "as [Carr and Konishi, 1990, Abeles, 1982] found",
       {"Abeles, 1982", "Carr and Konishi, 1990", "Gollisch and Meister, 2008"},
       "as [[Carr and Konishi, 1990](#ref-Carr and Konishi, 1990), [Abeles, 1982](#ref-Abeles, "
       "1982)] found",
       "author-year keys, the commas inside them kept"},
  };
  for (const Case& c : kCases) {
    Document doc;
    doc.blocks = {para(c.cites), heading("References")};
    for (const std::string& text : c.paragraphs) doc.blocks.push_back(para(text));
    extract_bibliography(doc);
    std::vector<std::string> labels;
    // Gathers the labels of all entries in document order, skipping entries without one.
    for (const Block& b : doc.blocks)
      if (b.reference && b.reference->label) labels.push_back(*b.reference->label);
    EXPECT_EQ(labels, c.labels) << c.why;
    EXPECT_EQ(doc.blocks[0].text, c.linked) << c.why;
  }
}

TEST(Refs, EntrySplitByAPageBreakWithAFigureBetween) {
  Document doc;
  // The second entry breaks across a page, with a figure and its caption between the two halves.
  doc.blocks = {
      heading("References"),
      para("Smith, J., 2019. Alpha study. Journal 3, 1-9.", 4),
      para("Jones, K., 2020. Beta study of the long", 4),
      make(BlockType::Figure, "Figure 5: Results.", 5),
      make(BlockType::Caption, "Figure 5: Results.", 5),
      para("title. Journal 4, 1-9.", 5),
      para("Ng, A., 2021. Gamma study. Journal 5, 1-9.", 5),
  };
  extract_bibliography(doc);
  // The halves join into one entry and the figure and caption move behind the list, so the block
  // count drops by one.
  EXPECT_EQ(texts(doc), (std::vector<std::string>{
                            "References", "Smith, J., 2019. Alpha study. Journal 3, 1-9.",
                            "Jones, K., 2020. Beta study of the long title. Journal 4, 1-9.",
                            "Ng, A., 2021. Gamma study. Journal 5, 1-9.", "Figure 5: Results.",
                            "Figure 5: Results."}));
  EXPECT_EQ(doc.blocks[2].page, 4u) << "the entry starts on the page before the figure";
  EXPECT_EQ(doc.blocks[2].reference->title, "Beta study of the long title");
}

TEST(Refs, NamesWithParticlesOpenAndFillEntries) {
  Document doc;
  // One paragraph holds three entries whose surnames start with particles or are a particle
  // themselves.
  doc.blocks = {
      heading("References"),
      para("van der Berg, A. (2019). Dunes. Geology 11, 40. de Wit, J., & Le, T. (2020). Reefs. "
           "Oceans 12, 7. Le, Q. V. (2021). Deep nets. Learning 3, 1."),
  };
  extract_bibliography(doc);
  // One heading plus three split entries.
  ASSERT_EQ(doc.blocks.size(), 4u);
  const Reference& first = *doc.blocks[1].reference;
  EXPECT_EQ(first.authors, (std::vector<std::string>{"van der Berg, A."}));
  EXPECT_EQ(first.names, (std::vector<AuthorName>{{"van der Berg", "A."}}));
  const Reference& second = *doc.blocks[2].reference;
  EXPECT_EQ(second.names, (std::vector<AuthorName>{{"de Wit", "J."}, {"Le", "T."}}));
  EXPECT_EQ(second.year, 2020);
  EXPECT_EQ(doc.blocks[3].reference->names, (std::vector<AuthorName>{{"Le", "Q. V."}}))
      << "a particle before a comma is the surname itself";
}

TEST(Refs, ListsPassOverWhatIsSetAmongTheirEntries) {
  struct Case {
    std::vector<Block> blocks;
    std::vector<std::string> want;
    const char* why;
  };
  // Row 1: a heading and its section set between columns of entries move behind the list. Row 2: a
  // piece of entry 2 read as a heading is joined back into it. Row 3: the footnote between entries
  // is moved behind the list, but "APPENDIX" on page 3 has size 12 against 9 and ends the list
  // there.
  const Case kCases[] = {
      {{para("[1] A. One, Title one, Journal, 2016."), heading("ACKNOWLEDGMENTS"),
        para("We thank the referee."), para("[2] B. Two, Title two, Journal, 2014."),
        para("[3] C. Three, Title three, Journal, 2013.")},
       {"[1] A. One, Title one, Journal, 2016.", "[2] B. Two, Title two, Journal, 2014.",
        "[3] C. Three, Title three, Journal, 2013.", "ACKNOWLEDGMENTS", "We thank the referee."},
       "a heading and its section set between two columns of entries"},
      {{heading("References"), para("[1] A. One, Title one, Journal, 2016. [2] B. Two, Title"),
        heading("two, Journal 4, 2014. URL https://example.org/two"),
        para("[3] C. Three, Title three, Journal, 2013.")},
       {"References", "[1] A. One, Title one, Journal, 2016.",
        "[2] B. Two, Title two, Journal 4, 2014. URL https://example.org/two",
        "[3] C. Three, Title three, Journal, 2013."},
       "a piece of an entry read as a heading"},
      {{heading("References"), para("Smith, J., 2019. Alpha study. Journal 3, 1-9."),
        para("Jones, K., 2020. Beta study. Journal 4, 1-9."),
        make(BlockType::Footnote, "Running foot of the journal, page 12", 3),
        para("Ng, A., 2021. Gamma study. Journal 5, 1-9."), para("APPENDIX", 3),
        para("A. Proofs of the lemmas")},
       {"References", "Smith, J., 2019. Alpha study. Journal 3, 1-9.",
        "Jones, K., 2020. Beta study. Journal 4, 1-9.",
        "Ng, A., 2021. Gamma study. Journal 5, 1-9.", "Running foot of the journal, page 12",
        "APPENDIX", "A. Proofs of the lemmas"},
       "a running foot between entries is passed over; a block in another size ends the list"},
  };
  for (const Case& c : kCases) {
    Document doc;
    doc.blocks = c.blocks;
    extract_bibliography(doc);
    EXPECT_EQ(texts(doc), c.want) << c.why;
  }
}

TEST(Refs, DocumentsWithoutEntriesStayUnchanged) {
  // Each document lacks a usable list: a heading with nothing after it, a contents line, a heading
  // followed by an empty figure and paragraph, or a cut heading followed by a table.
  const std::vector<std::vector<Block>> kCases = {
      {para("[1] x"), heading("References")},
      {heading("References 12"), para("[1] A. [2] B.")},
      {heading("References"), make(BlockType::Figure, ""), para("")},
      {para("We are done. References"), make(BlockType::Table, "")},
  };
  for (const auto& blocks : kCases) {
    Document doc;
    doc.blocks = blocks;
    extract_bibliography(doc);
    // Counting texts() checks that no block was added or removed.
    EXPECT_EQ(texts(doc).size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(doc.blocks[i].text, blocks[i].text);
      // The kind is compared too, so no block may be retyped.
      EXPECT_EQ(doc.blocks[i].kind, blocks[i].kind);
    }
  }
}

TEST(Refs, MalformedTextIsHandled) {
  // Stray continuation bytes and a truncated sequence must neither crash nor split characters.
  const std::string junk = "References [1] \x80\xbf A. \xe2\x82 B. [2] \xf0\x9f";
  // The run-in heading is dropped and the junk is split at [2], with every byte kept. That gives
  // three blocks, "see [1]" included.
  Document doc;
  doc.blocks = {para("see [1]"), para(junk)};
  extract_bibliography(doc);
  ASSERT_EQ(doc.blocks.size(), 3u);
  EXPECT_EQ(doc.blocks[1].text, "[1] \x80\xbf A. \xe2\x82 B.");
  EXPECT_EQ(doc.blocks[2].text, "[2] \xf0\x9f");
  // Short or broken inputs, each checked against all three entry points: none may yield a title, a
  // heading match or a run-in offset.
  for (const char* text : {"\xff", "[", "]", "10.", "10.12/", "arXiv:", "(2019). ", ". . ."}) {
    Reference r = refs::parse(text);
    EXPECT_FALSE(r.title) << text;
    EXPECT_FALSE(is_bibliography_heading(text)) << text;
    EXPECT_FALSE(opens_bibliography(text)) << text;
  }
}

}  // namespace
}  // namespace scrivane
