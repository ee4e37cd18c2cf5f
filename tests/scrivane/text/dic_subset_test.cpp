// Word lists loaded in part: which entries a word selects, which affix files are declined, and
// that a checker holding the selection answers as one holding the whole list.
#include "scrivane/text/dic_subset.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <hunspell.hxx>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scrivane/text/spelling.h"

namespace scrivane {
namespace {

class Files {
 public:
  Files() {
    path_ = std::filesystem::temp_directory_path() /
            (std::string("scrivane-dic-subset-") + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(path_);
  }
  ~Files() { std::filesystem::remove_all(path_); }
  std::filesystem::path write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name) << text;
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

// The entries of a word list text, count line left out.
std::vector<std::string> entries(const std::string& list) {
  std::vector<std::string> out;
  size_t pos = list.find('\n');
  while (pos != std::string::npos && pos + 1 < list.size()) {
    size_t end = list.find('\n', pos + 1);
    out.push_back(list.substr(pos + 1, end - pos - 1));
    pos = end;
  }
  return out;
}

constexpr const char* kAff =
    "SET UTF-8\n"
    "SFX S Y 2\n"
    "SFX S y ies [^aeiou]y\n"
    "SFX S 0 s [^y]\n"
    "PFX U Y 1\n"
    "PFX U 0 un .\n";

TEST(DicSubset, WordsSelectTheEntriesTheirLookupsReach) {
  Files files;
  auto aff = files.write("t.aff", kAff);
  auto dic = files.write("t.dic", "6\ny\nhappy/S\nHappen/S\ndo/U\nzebra/S\nhapless\n");
  const std::atomic<bool> stop = true;
  EXPECT_FALSE(DicSubset::open(aff, dic, &stop)) << "stopped before the list was indexed";
  std::optional<DicSubset> subset = DicSubset::open(aff, dic);
  ASSERT_TRUE(subset);
  EXPECT_EQ(entries(subset->initial()), (std::vector<std::string>{"y"}))
      << "a stem that is all strip is always there";
  std::optional<std::string> picked = subset->select("UNHAPPIES");
  ASSERT_TRUE(picked);
  // "happy" ends with the strip "y": "happ" is all the word must hold. "Happen" is not in it.
  EXPECT_EQ(entries(*picked), (std::vector<std::string>{"happy/S"}));
  EXPECT_EQ(subset->select("happ"), std::string()) << "within a word selected for before";
  picked = subset->select("zebras-happen");
  ASSERT_TRUE(picked);
  EXPECT_EQ(entries(*picked), (std::vector<std::string>{"Happen/S", "zebra/S"}));
  EXPECT_EQ(subset->select("caf\u00e9"), std::string()) << "no entry beyond ASCII to take";
  EXPECT_EQ(subset->select("\u212Aelvin"), std::nullopt) << "a capital whose small letter is ASCII";
  EXPECT_EQ(subset->select("\xff\xfe"), std::nullopt) << "not UTF-8";

  // Words selected for together pick what they would one by one, as one list in file order.
  subset = DicSubset::open(aff, dic);
  ASSERT_TRUE(subset);
  subset->initial();
  const std::vector<std::string> words{"zebras-happen", "caf\u00e9", "UNHAPPIES", "zebra"};
  EXPECT_EQ(entries(subset->select(words)),
            (std::vector<std::string>{"happy/S", "Happen/S", "zebra/S"}));
  EXPECT_EQ(subset->select("happ"), std::string()) << "within a word selected for before";
  EXPECT_EQ(subset->select(words), std::string()) << "all selected before";

  // Words expected are chosen with the first part, as selecting them would; other words are then
  // selected as ever.
  const std::vector<std::string> expected{"zebras-happen", "caf\u00e9", "\xff"};
  subset = DicSubset::open(aff, dic);
  ASSERT_TRUE(subset);
  EXPECT_EQ(entries(subset->initial(expected)),
            (std::vector<std::string>{"y", "happy/S", "Happen/S", "zebra/S"}));
  EXPECT_EQ(subset->select("UNHAPPIES"), std::string()) << "its entry was chosen at first";
  picked = subset->select("hapless");
  ASSERT_TRUE(picked);
  EXPECT_EQ(entries(*picked), (std::vector<std::string>{"hapless"}));
  EXPECT_EQ(subset->select(std::vector<std::string>{"zebra", "\xff"}), std::string());
  EXPECT_EQ(subset->select("\xff"), std::nullopt) << "not UTF-8, expected or not";
  subset = DicSubset::open(aff, dic);
  ASSERT_TRUE(subset);
  EXPECT_EQ(entries(subset->initial(std::vector<std::string>{"hapless"})),
            (std::vector<std::string>{"y", "hapless"}));
  EXPECT_EQ(entries(subset->initial()), std::vector<std::string>()) << "given once";
}

// Capitals are found lower-cased wherever they stand in a stem, a stem runs past digits and
// punctuation up to its flags, a backslash or a colon, and the last line counts whether or not a
// line end closes the list.
TEST(DicSubset, StemsAreComparedLowerCasedUpToTheLastLine) {
  struct Case {
    const char* list;
    const char* word;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"2\nqUIXOTIC/S\nZebra", "zebraquixotic", {"qUIXOTIC/S", "Zebra"}},
      {"1\nABCDEFGHIJKLMNOPQRSTUVWXYZ[@`{\tpo:x",
       "abcdefghijklmnopqrstuvwxyz[@`{",
       {"ABCDEFGHIJKLMNOPQRSTUVWXYZ[@`{\tpo:x"}},
      {"1\nABCDEFGHIJKLMNOPQRSTUVWXYZ[@`{", "abcdefghijklmnopqrstuvwxyz{@`[", {}},
      {"1\nwordless\r\n", "wordless", {"wordless\r"}},
      {"3\nO'Neil-3rd.com/S\nback\\/slash\nx:y",
       "o'neil-3rd.combackx",
       {"O'Neil-3rd.com/S", "back\\/slash", "x:y"}},
  };
  for (const Case& c : kCases) {
    Files files;
    std::optional<DicSubset> subset =
        DicSubset::open(files.write("t.aff", kAff), files.write("t.dic", c.list));
    ASSERT_TRUE(subset) << c.list;
    subset->initial();
    std::optional<std::string> picked = subset->select(c.word);
    ASSERT_TRUE(picked) << c.word;
    EXPECT_EQ(entries(*picked), c.want) << c.word;
  }
}

// A stem too long for the index to hold its core is taken for every word: the answers never
// depend on it being found.
TEST(DicSubset, StemsTooLongToIndexAreTakenForEveryWord) {
  Files files;
  const std::string long_stem = std::string(70000, 'q') + "/S";
  std::optional<DicSubset> subset = DicSubset::open(
      files.write("t.aff", kAff), files.write("t.dic", "2\n" + long_stem + "\nzebra\n"));
  ASSERT_TRUE(subset);
  EXPECT_EQ(entries(subset->initial()), std::vector<std::string>{long_stem});
  std::optional<std::string> picked = subset->select("zebras");
  ASSERT_TRUE(picked);
  EXPECT_EQ(entries(*picked), std::vector<std::string>{"zebra"});
}

TEST(DicSubset, AffixFilesThatLookUpOtherStringsAreDeclined) {
  Files files;
  auto dic = files.write("t.dic", "1\nword\n");
  for (const char* extra :
       {"IGNORE -\n", "ICONV 1\nICONV a b\n", "CHECKCOMPOUNDREP\n", "LANG hu_HU\n"}) {
    auto aff = files.write("t.aff", std::string(kAff) + extra);
    EXPECT_FALSE(DicSubset::open(aff, dic).has_value()) << extra;
  }
  auto latin1 = files.write("l.aff", "SET ISO8859-1\n");
  EXPECT_FALSE(DicSubset::open(latin1, dic).has_value()) << "not UTF-8";
  auto converted = files.write("c.aff", std::string(kAff) + "ICONV 1\nICONV \u2019 '\n");
  EXPECT_TRUE(DicSubset::open(converted, dic)) << "a conversion that never touches ASCII";
}

// A word beyond ASCII is compared as Hunspell looks it up, its input converted, and takes every
// entry beyond ASCII once, whose case Hunspell may change.
TEST(DicSubset, WordsBeyondAsciiAreConvertedAndTakeTheEntriesBeyondAscii) {
  Files files;
  auto aff = files.write("t.aff", std::string(kAff) + "ICONV 2\nICONV \u2019 '\nICONV \u2032 '\n");
  auto dic = files.write("t.dic", "5\ndon't\nabb\u00e9/S\nzebra/S\n\u00c5ngstr\u00f6m\nhappy/S\n");
  std::optional<DicSubset> subset = DicSubset::open(aff, dic);
  ASSERT_TRUE(subset);
  subset->initial();
  std::optional<std::string> picked = subset->select("DON\u2019T-ZEBRAS");
  ASSERT_TRUE(picked);
  EXPECT_EQ(entries(*picked), (std::vector<std::string>{"don't", "zebra/S"}))
      << "ASCII once converted: no entry beyond ASCII is reachable";
  picked = subset->select("\u00c5NGSTR\u00d6M");
  ASSERT_TRUE(picked);
  EXPECT_EQ(entries(*picked), (std::vector<std::string>{"abb\u00e9/S", "\u00c5ngstr\u00f6m"}));
  EXPECT_EQ(subset->select("Caf\u00e9"), std::string()) << "entries beyond ASCII taken once";
  picked = subset->select("unhappies\u2032");
  ASSERT_TRUE(picked);
  EXPECT_EQ(entries(*picked), (std::vector<std::string>{"happy/S"}));

  // The same when expected with the first part.
  subset = DicSubset::open(aff, dic);
  ASSERT_TRUE(subset);
  EXPECT_EQ(entries(subset->initial(std::vector<std::string>{"DON\u2019T", "Caf\u00e9"})),
            (std::vector<std::string>{"don't", "abb\u00e9/S", "\u00c5ngstr\u00f6m"}));
  EXPECT_EQ(subset->select("\u00c5NGSTR\u00d6M"), std::string()) << "taken with the first part";
  picked = subset->select("zebra");
  ASSERT_TRUE(picked);
  EXPECT_EQ(entries(*picked), (std::vector<std::string>{"zebra/S"}));
}

// The system's dictionaries, loaded in part as words come or with words expected at the open,
// answer as when loaded whole: words of the list with and without affixes, capitalised, cut short,
// run together and hyphenated, expected or not.
TEST(DicSubset, SystemDictionariesAnswerAsWhenLoadedWhole) {
  for (const char* name : {"en_US", "en_GB"}) {
    const std::filesystem::path folder = "/usr/share/hunspell";
    const std::filesystem::path aff = folder / (std::string(name) + ".aff");
    const std::filesystem::path dic = folder / (std::string(name) + ".dic");
    if (!std::filesystem::exists(aff) || !std::filesystem::exists(dic)) continue;
    const std::string tag = std::string(name).replace(2, 1, "-");
    Hunspell whole(aff.c_str(), dic.c_str());
    std::ifstream in(dic);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> stems;
    for (size_t n = 0; std::getline(in, line); ++n) {
      if (n % 800 != 0) continue;
      std::string stem = line.substr(0, line.find_first_of("/\t "));
      if (!stem.empty() && static_cast<unsigned char>(stem[0]) < 0x80) stems.push_back(stem);
    }
    std::vector<std::string> words;
    for (size_t i = 0; i < stems.size(); ++i) {
      const std::string& s = stems[i];
      const std::string& t = stems[(i * 7 + 3) % stems.size()];
      std::string upper = s;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      for (const std::string& word :
           {s, s + "s", s + "es", s + "ed", s + "ing", s + "ly", s + "ies", "un" + s,
            "re" + s + "ing", upper, s.substr(0, s.size() - 1), s + t, s + "-" + t}) {
        if (!word.empty()) words.push_back(word);
      }
    }
    ASSERT_GT(words.size(), 1000u) << name;
    // A copy of its own, opened with every fifth word expected, a batch as a document gives.
    Files files;
    std::vector<std::string> expected;
    for (size_t i = 0; i < words.size() && expected.size() < 200; i += 5) {
      expected.push_back(words[i]);
    }
    std::filesystem::copy_file(aff, files.write(std::string(name) + ".aff", ""),
                               std::filesystem::copy_options::overwrite_existing);
    const std::filesystem::path copy = files.write(std::string(name) + ".dic", "");
    std::filesystem::copy_file(dic, copy, std::filesystem::copy_options::overwrite_existing);
    const Spelling* at_open = Spelling::find_in(std::vector{copy.parent_path()}, tag, expected);
    const Spelling* partial = Spelling::find(tag);
    ASSERT_TRUE(partial && at_open);
    for (const std::string& word : words) {
      const bool want = whole.spell(word);
      ASSERT_EQ(partial->knows(word), want) << name << ": " << word;
      ASSERT_EQ(at_open->knows(word), want) << name << " expected at the open: " << word;
    }
  }
}

}  // namespace
}  // namespace scrivane
