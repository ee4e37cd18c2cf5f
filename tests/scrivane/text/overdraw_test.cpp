#include "scrivane/text/overdraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scrivane/text/lines.h"
#include "support/page_builder.h"

namespace scrivane {
namespace {

using testing_support::PageBuilder;

std::vector<std::string> texts(const PageRaw& page) {
  std::vector<std::string> out;
  for (const Line& line : build_lines(page)) out.push_back(line.text());
  return out;
}

TEST(DrawnTwice, TextDrawnTwiceInOnePlaceIsReadOnce) {
  struct Case {
    testing_support::Run copy;  // drawn after "bold all" at (100, 200), size 10, letters 5 wide
    bool once;
    const char* why;
  };
  const Case kCases[] = {
      {{.text = "bold all", .x = 100.4f, .baseline = 200}, true, "fake bold, 0.4 to the side"},
      {{.text = "bold all", .x = 101, .baseline = 201}, true, "a shadow, 1 across and down"},
      {{.text = "bold all", .x = 99, .baseline = 199}, true, "a copy up and to the left"},
      {{.text = "bold all", .x = 100, .baseline = 200}, true, "exactly over it"},
      {{.text = "bold all", .x = 100, .baseline = 200, .size = 13}, false, "another size"},
      {{.text = "bold all", .x = 102, .baseline = 200}, false, "a fifth of the size along"},
      {{.text = "bold all", .x = 101, .baseline = 200},
       false,
       "a tenth along on the baseline: a symbol built of two (a double bracket)"},
      {{.text = "bold all", .x = 100, .baseline = 202}, false, "a fifth of the size across"},
  };
  for (const Case& c : kCases) {
    PageBuilder b;
    b.text({.text = "bold all", .x = 100, .baseline = 200});
    b.text(c.copy);
    const std::vector<std::string> got = texts(b.page());
    if (c.once) {
      EXPECT_EQ(got, std::vector<std::string>{"bold all"}) << c.why;
    } else {
      size_t letters = 0;
      for (const std::string& t : got) letters += t.size() - std::count(t.begin(), t.end(), ' ');
      EXPECT_EQ(letters, 14u) << c.why << ": both copies stay";
    }
  }
}

TEST(DrawnTwice, WordGapsOfOneCopyStay) {
  // Words spaced by positioning only (no space glyphs), then a shadow copy 1 point to the right
  // and down: the word gap stays, measured within one copy.
  PageBuilder b;
  b.text({.text = "a b", .x = 100, .baseline = 200, .spaces = false});
  b.text({.text = "a b", .x = 101, .baseline = 201, .spaces = false});
  EXPECT_EQ(texts(b.page()), std::vector<std::string>{"a b"});
}

TEST(DrawnTwice, LettersSetTightlyBesideTheirLikeStay) {
  // "ll" and "..." with advances a fifth of the size, tracked tighter still: each letter stands
  // closer to its like than a shadow would, but a whole step along.
  PageBuilder b;
  b.text({.text = "all...", .x = 100, .baseline = 200, .advance = 2, .gap = -0.5f});
  EXPECT_EQ(texts(b.page()), std::vector<std::string>{"all..."});
}

}  // namespace
}  // namespace scrivane
