/*
 * Tests the system font lookup from four sides: font_roots builds the ordered search directories
 * from a colon-separated value and a home directory, candidate_names turns a FontStyle into an
 * ordered list of file names, FontIndex::scan walks the roots into entries whose names are
 * lower-cased, and find returns the bytes of the first candidate that can be read. SystemFonts
 * wraps a fixed list of directories and keeps one scanned index and one answer per style, even
 * when threads race. Every test builds its own files under TempDir, so results do not depend on
 * the fonts installed on the machine.
 */
#include "kestrum/font/system.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kestrum {
namespace {

namespace fs = std::filesystem;

// A directory of its own for one test, removed afterwards.
class TempDir {
 public:
  // mkdtemp fills in the X's inside the string's own buffer. If it fails, path_ stays empty, which
  // the destructor and the tests both check.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kestrum-fonts-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  // The error_code overload keeps a failing cleanup from throwing out of a destructor.
  ~TempDir() {
    std::error_code error;
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Writes `content` to dir/relative, creating the directories on the way.
fs::path write(const fs::path& dir, const fs::path& relative, std::string_view content = "x") {
  fs::path path = dir / relative;
  fs::create_directories(path.parent_path());
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before any scan reads it.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::string content(const SharedBytes& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
}

// A set drops both order and duplicates, so comparisons of names ignore how often a file was
// indexed. The counts are checked separately where they matter.
std::set<std::string> names(const FontIndex& index) {
  std::set<std::string> out;
  for (const IndexedFont& entry : index.entries()) out.insert(entry.name);
  return out;
}

// Each case passes the environment value and the home directory. For "/a::/b" with home "/home/u",
// the result is /a, /b, then the two home directories, then the four fixed system directories.
TEST(FontRoots, EnvironmentThenHomeThenSystem) {
  const std::vector<fs::path> system = {"/usr/share/fonts", "/usr/local/share/fonts",
                                        "/Library/Fonts", "/System/Library/Fonts"};
  // Every expected list ends with the same system directories, so only the leading part differs
  // from case to case.
  auto with = [&](std::vector<fs::path> first) {
    first.insert(first.end(), system.begin(), system.end());
    return first;
  };
  struct Case {
    const char* font_dir;
    const char* home;
    std::vector<fs::path> want;
    const char* why;
  };
  const Case kCases[] = {
      {"/a::/b", "/home/u", with({"/a", "/b", "/home/u/.local/share/fonts", "/home/u/.fonts"}),
       "the empty entry is skipped"},
      {nullptr, nullptr, with({}), "neither variable set"},
      {":", "", with({}), "only empty entries; an empty home"},
      {"/a/\xff", "/home/\xfe", with({}), "values that are not UTF-8 count as unset"},
      {"/a:", nullptr, with({"/a"}), "a trailing colon"},
  };
  for (const Case& c : kCases) EXPECT_EQ(font_roots(c.font_dir, c.home), c.want) << c.why;
}

// The expectations show three styled names, one per family, followed by the three regular names as
// a fallback. A plain style yields only the three regular names, with no repeats.
TEST(CandidateNames, ByStyle) {
  struct Case {
    FontStyle style;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {{}, {"LiberationSans-Regular.ttf", "DejaVuSans.ttf", "NotoSans-Regular.ttf"}},
      {{.serif = true, .bold = true, .italic = true},
       {"LiberationSerif-BoldItalic.ttf", "DejaVuSerif-BoldItalic.ttf", "NotoSerif-BoldItalic.ttf",
        "LiberationSerif-Regular.ttf", "DejaVuSerif.ttf", "NotoSerif-Regular.ttf"}},
      {{.bold = true, .italic = true},
       {"LiberationSans-BoldItalic.ttf", "DejaVuSans-BoldOblique.ttf", "NotoSans-BoldItalic.ttf",
        "LiberationSans-Regular.ttf", "DejaVuSans.ttf", "NotoSans-Regular.ttf"}},
      // Fixed pitch picks the family, serif still picks the second family's suffix.
      {{.serif = true, .fixed_pitch = true, .italic = true},
       {"LiberationMono-Italic.ttf", "DejaVuSansMono-Italic.ttf", "NotoSansMono-Italic.ttf",
        "LiberationMono-Regular.ttf", "DejaVuSansMono.ttf", "NotoSansMono-Regular.ttf"}},
      {{.fixed_pitch = true, .italic = true},
       {"LiberationMono-Italic.ttf", "DejaVuSansMono-Oblique.ttf", "NotoSansMono-Italic.ttf",
        "LiberationMono-Regular.ttf", "DejaVuSansMono.ttf", "NotoSansMono-Regular.ttf"}},
      {{.bold = true},
       {"LiberationSans-Bold.ttf", "DejaVuSans-Bold.ttf", "NotoSans-Bold.ttf",
        "LiberationSans-Regular.ttf", "DejaVuSans.ttf", "NotoSans-Regular.ttf"}},
  };
  for (const Case& c : kCases) {
    // The four flags print as digits, for example 1011, which identifies the failing case.
    EXPECT_EQ(candidate_names(c.style), c.want)
        << c.style.serif << c.style.fixed_pitch << c.style.bold << c.style.italic;
  }
}

TEST(FontIndex, ScanRules) {
  TempDir root, elsewhere;
  // An empty path would make the scan look in the wrong place, so the test stops here.
  ASSERT_FALSE(root.path().empty() || elsewhere.path().empty());
  const fs::path& r = root.path();
  write(r, "DejaVuSans.TTF");
  write(r, "Mixed.Otf");
  write(r, "collection.ttc");
  write(r, ".ttf");  // nothing but the extension is still a name
  write(r, "readme.txt");
  write(r, "font.ttf.bak");
  write(r, "a/b/c/d/four.ttf");
  write(r, "a/b/c/d/e/five.ttf");
  write(r, "dir.ttf/inside.ttf");  // a directory named like a font is entered, not indexed
  write(elsewhere.path(), "linked.ttf");
  write(elsewhere.path(), "sub/in-linked-dir.ttf");
  fs::create_symlink(elsewhere.path() / "linked.ttf", r / "LinkToFile.ttf");
  fs::create_directory_symlink(elsewhere.path() / "sub", r / "linkdir");
  fs::create_symlink(r / "missing.ttf", r / "dangling.ttf");
  fs::create_directory_symlink(r, r / "a" / "loop");  // leads back up; the depth limit ends it
  std::string not_utf8 = "bad\xff.ttf";
  write(r, not_utf8);

  // A root that does not exist must be passed over without an error.
  const std::vector<fs::path> roots = {r, r / "does-not-exist"};
  FontIndex index = FontIndex::scan(roots);
  // Names come back lower-cased. Absent are readme.txt, font.ttf.bak, the directory dir.ttf,
  // bad\xff.ttf, and five.ttf, which lies one level deeper than four.ttf.
  std::set<std::string> want = {"dejavusans.ttf", "mixed.otf",         "collection.ttc",
                                ".ttf",           "four.ttf",          "inside.ttf",
                                "linktofile.ttf", "in-linked-dir.ttf", "dangling.ttf"};
  std::set<std::string> found = names(index);
  EXPECT_EQ(found, want);
  auto count = [&](std::string_view name) {
    return std::ranges::count_if(index.entries(),
                                 [&](const IndexedFont& e) { return e.name == name; });
  };
  EXPECT_EQ(count("four.ttf"), 1) << "a/loop/a/b/c/d lies too deep";
  // DejaVuSans.TTF sits at depth 0, again at a/loop (depth 2) and at a/loop/a/loop (depth 4). The
  // next repeat would be deeper than four.ttf's a/loop/a/b/c/d, which is already cut off.
  EXPECT_EQ(count("dejavusans.ttf"), 3) << "in the root, in a/loop and in a/loop/a/loop";
  EXPECT_TRUE(std::ranges::any_of(index.entries(), [&](const IndexedFont& e) {
    return e.path == r / "LinkToFile.ttf";
  })) << "a link is indexed under its own path, not its target's";
}

TEST(FontIndex, FindTakesTheFirstReadableCandidate) {
  TempDir first, second;
  write(first.path(), "DejaVuSans.ttf", "dejavu regular");
  // This dangling link has the name of the first regular candidate, so find must skip it.
  fs::create_symlink(first.path() / "gone", first.path() / "LiberationSans-Regular.ttf");
  // Because index names are lower-cased, this upper-case file still matches the candidate name.
  write(second.path(), "LIBERATIONSANS-REGULAR.TTF", "liberation regular");
  write(second.path(), "LiberationSerif-Bold.ttf/not-a-file.txt");  // a directory
  write(second.path(), "LiberationSerif-Regular.ttf", "liberation serif");
  const std::vector<fs::path> roots = {first.path(), second.path()};
  FontIndex index = FontIndex::scan(roots);

  struct Case {
    FontStyle style;
    std::string want;
    const char* why;
  };
  const Case kCases[] = {
      {{},
       "liberation regular",
       "the dangling link is passed over for a later file of the same name"},
      {{.bold = true}, "liberation regular", "bold falls back to the regular candidates"},
      {{.serif = true, .bold = true}, "liberation serif", "a directory is no candidate"},
      {{.fixed_pitch = true}, "<none>", "no monospaced file at all"},
  };
  for (const Case& c : kCases) EXPECT_EQ(content(index.find(c.style)), c.want) << c.why;

  const std::vector<fs::path> only_first = {first.path()};
  // With only the first directory, the Liberation link leads nowhere, so the next candidate,
  // DejaVuSans.ttf, is returned.
  EXPECT_EQ(content(FontIndex::scan(only_first).find({})), "dejavu regular")
      << "upper-case or not, the next candidate after the unreadable one";
}

TEST(FontIndex, FileLimitAppliesWhereADirectoryStarts) {
  TempDir big, next, last;
  // Creates kMaxIndexedFonts - 1 empty files, leaving the index one short of the limit when the
  // second root begins.
  for (size_t i = 0; i + 1 < kMaxIndexedFonts; ++i) {
    std::ofstream(big.path() / ("f" + std::to_string(i) + ".ttf"));
  }
  write(next.path(), "one.ttf");
  write(next.path(), "two.ttf");
  write(next.path(), "three.ttf");
  write(last.path(), "late.ttf");
  const std::vector<fs::path> roots = {big.path(), next.path(), last.path()};
  FontIndex index = FontIndex::scan(roots);
  // The expected size is (limit - 1) + 3 = limit + 2, which shows the limit is checked only before
  // a directory is entered.
  EXPECT_EQ(index.entries().size(), kMaxIndexedFonts + 2)
      << "below the limit when it started, the second directory is added whole";
  EXPECT_FALSE(names(index).contains("late.ttf")) << "at the limit nothing more is listed";
}

TEST(SystemFonts, TheDirectoriesAreAnInput) {
  TempDir sans, serif;
  write(sans.path(), "DejaVuSans.ttf", "sans");
  write(serif.path(), "LiberationSerif-Regular.ttf", "serif");
  // Each instance looks only at the directories it was given, so the three instances see different
  // fonts.
  SystemFonts only_sans({sans.path()});
  SystemFonts both({serif.path(), sans.path()});
  SystemFonts none({});
  EXPECT_EQ(content(only_sans.substitute({})), "sans");
  EXPECT_EQ(content(only_sans.substitute({.serif = true})), "<none>");
  EXPECT_EQ(content(both.substitute({.serif = true})), "serif");
  EXPECT_EQ(content(none.substitute({})), "<none>") << "no directories, no substitutes";
  EXPECT_TRUE(none.index().entries().empty());
}

// Eight threads call substitute and index at the same time. They must all get the same index
// object and the same buffer.
TEST(SystemFonts, ScannedOnceAndEachAnswerKept) {
  TempDir dir;
  write(dir.path(), "LiberationSans-Regular.ttf", "regular");
  SystemFonts fonts({dir.path()});
  std::vector<const FontIndex*> seen(8);
  std::vector<SharedBytes> chosen(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      chosen[t] = fonts.substitute({});
      seen[t] = &fonts.index();
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The file is removed after the threads finish, so any later answer can only come from what was
  // stored.
  fs::remove(dir.path() / "LiberationSans-Regular.ttf");
  EXPECT_EQ(content(chosen[0]), "regular");
  for (size_t t = 1; t < seen.size(); ++t) {
    EXPECT_EQ(seen[t], seen[0]);
    // Here the handles themselves are compared, not their content.
    EXPECT_EQ(chosen[t], chosen[0]) << "callers that race on a style all get the stored answer";
  }
  EXPECT_EQ(fonts.substitute({}), fonts.substitute({})) << "one buffer per style, kept";
  EXPECT_EQ(content(fonts.substitute({})), "regular") << "the file is not read again";
}

}  // namespace
}  // namespace kestrum
