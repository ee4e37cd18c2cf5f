/*
 * Checks the accent pass on pages built from hand-placed glyphs: page_of turns each Piece into a
 * glyph box on a baseline at y 100, compose_accents rewrites the page in place, and page_text
 * reads the resulting characters back in glyph order. A separate table checks combining_mark_of,
 * which maps a single character to its combining form or to nothing. Each case carries its own
 * reason, streamed on failure so the failing placement is named.
 */
#include "scrivane/backend/accents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/page_builder.h"

namespace scrivane {
namespace {

using testing_support::PageBuilder;

// Joins the text of every glyph in page order, so a test sees both which characters merged and
// where any leftover mark landed.
std::string page_text(const PageRaw& page) {
  std::string out;
  for (const Glyph& g : page.glyphs) out += page.text_of(g);
  return out;
}

// One glyph of a run: its text, its left edge and width, and how high its box reaches above and
// below the baseline at 100 (size 10).
struct Piece {
  char32_t c;
  float x, width;
  float top = 7, bottom = 0;
  float size = 10;
};

// Y grows downward, so the box runs from 100 - top to 100 + bottom: an acute {0xB4, 1, 4, 9, -6}
// becomes {1, 91, 5, 94}, sitting above an 'a' {0, 5, 5} at {0, 95, 5, 100}.
PageRaw page_of(const std::vector<Piece>& pieces) {
  PageBuilder b;
  for (const Piece& p : pieces) {
    b.glyph(p.c, {p.x, 100 - p.top, p.x + p.width, 100 + p.bottom}, 100, p.size);
  }
  return b.page();
}

TEST(ComposeAccents, SpacingAccentOverALetterBecomesThePrecomposedCharacter) {
  struct Case {
    std::vector<Piece> pieces;
    const char* want;
    const char* why;
  };
  // Fields follow Piece order: character, left edge and width, then top, bottom and size where
  // given. A negative bottom lifts the box clear of the baseline.
  const Case kCases[] = {
      {{{'V', 0, 7}, {0xB4, 8, 4, 9, -6}, {'a', 7, 5, 5}, {'s', 12, 4, 5}},
       "Vás",
       "acute drawn before its letter (OT1 \\'a)"},
      {{{'a', 0, 5, 5}, {0xB4, 1, 4, 9, -6}, {'s', 5, 4, 5}}, "ás", "acute drawn after its letter"},
      {{{'o', 0, 5, 5}, {0xA8, 0.5f, 4, 9, -6}}, "ö", "dieresis"},
      {{{'c', 0, 5, 5}, {0xB8, 1, 3, 0, 2}}, "ç", "cedilla under the letter"},
      {{{0x131, 0, 3, 5}, {0xB4, -0.5f, 4, 9, -6}}, "í", "a dotless i takes its dot back"},
      {{{'A', 0, 7}, {0x2DA, 2, 3, 10, -8}}, "Å", "ring over a capital, raised"},
      {{{'r', 0, 4, 5}, {0x2C7, 0.2f, 4, 9, -6}}, "ř", "caron"},
      {{{'o', 0, 5, 5}, {0x2DD, 0.5f, 4, 9, -6}}, "ő", "double acute"},
      {{{'e', 0, 5, 5}, {0x301, 0.5f, 4, 9, -6}}, "é", "a combining mark drawn on its own"},
      {{{'j', 0, 3, 5}, {0x338, 1, 3, 9, -6}, {'=', 3, 5, 3, -1}},
       "j\u0338=",
       "a negation slash is no accent of the letter beside it"},
      {{{'x', 0, 5, 5}, {0x2C7, 0.5f, 4, 9, -6}},
       "x\u030C",
       "no precomposed letter: letter and mark"},
      {{{'a', 0, 5, 5}, {0xB4, 9, 4, 9, -6}}, "a´", "an accent beside a letter stays"},
      {{{0x2D9, 0.5f, 4, 12, -9}, {'x', 0, 5, 5}, {0x2C6, 0.5f, 4, 9, -6}},
       "\u1E8B\u0302",
       "two accents on one letter"},
      {{{'u', 0, 5, 5}, {0xA8, 0.5f, 4, 9, -6}, {0xAF, 0.5f, 4, 12, -9}},
       "\u01D6",
       "a macron over an u with dieresis"},
      {{{0x2D9, 0.5f, 4, 12, -9}, {0x2C6, 0.5f, 4, 9, -6}, {'x', 0, 5, 5}},
       "x\u0302\u0307",
       "two accents drawn before their letter, the outer first"},
      {{{'c', 0, 5, 5}, {0xB4, 1, 3, 0, 2}}, "c´", "an acute under a letter is no accent of it"},
      {{{'1', 0, 5}, {0xA8, 0.5f, 4, 9, -6}}, "1¨", "only letters take accents"},
      {{{'a', 0, 5, 5}, {'`', 5, 5, 7}, {'b', 10, 5, 7}}, "a`b", "a backtick in its own cell"},
      {{{'a', 0, 5, 5}, {0xB4, 1, 4, 9, -6, 30}}, "a´", "an accent at a very different size"},
  };
  for (const Case& c : kCases) {
    PageRaw page = page_of(c.pieces);
    compose_accents(page);
    EXPECT_EQ(page_text(page), c.want) << c.why;
  }
}

// ASCII characters are answered from a table of their own: the grave accent must stay the one
// ASCII accent, and the other ranges must answer as before.
TEST(CombiningMark, SpacingAccentsAndMarksAnswerTheirCombiningForm) {
  const struct {
    char32_t glyph;
    std::optional<char32_t> mark;
  } cases[] = {
      {U'`', U'\u0300'},         {U'a', std::nullopt},      {U'^', std::nullopt},
      {U'~', std::nullopt},      {U'0', std::nullopt},      {U' ', std::nullopt},
      {U'\u00B4', U'\u0301'},    {U'\u02DC', U'\u0303'},    {U'\u0301', U'\u0301'},
      {U'\u0338', std::nullopt}, {U'\u00E9', std::nullopt},
  };
  // The code point is streamed as a number, so a failing entry can be told apart even when it
  // prints as a bare mark.
  for (const auto& c : cases) {
    EXPECT_EQ(combining_mark_of(c.glyph), c.mark) << static_cast<uint32_t>(c.glyph);
  }
}

TEST(ComposeAccents, TheLetterKeepsItsBoxAndPenEnd) {
  PageRaw page = page_of({{'a', 0, 5, 5}, {0xB4, 1, 6, 9, -6}});
  // The letter is copied before composing, because compose_accents drops the accent glyph and so
  // leaves only one glyph to compare against this copy.
  const Glyph letter = page.glyphs[0];
  compose_accents(page);
  ASSERT_EQ(page.glyphs.size(), 1u);
  EXPECT_EQ(page.glyphs[0].bbox, letter.bbox);
  EXPECT_EQ(page.glyphs[0].pen_end, letter.pen_end);
}

TEST(ComposeAccents, EachAccentGoesToTheNearerOfItsNeighbours) {
  // "´ab" with the accent over the b's left half reaching into a: b's centre is nearer.
  PageRaw page = page_of({{'a', 0, 5, 5}, {0xB4, 4, 4, 9, -6}, {'b', 5, 5, 7}});
  // The accent spans x 4 to 8, so its centre is 6. The centre of a is 2.5 and the centre of b is
  // 7.5, so b at 1.5 away wins over a at 3.5 away.
  compose_accents(page);
  EXPECT_EQ(page_text(page), "ab\u0301");
}

}  // namespace
}  // namespace scrivane
