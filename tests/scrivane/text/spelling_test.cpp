// Spelling dictionaries: which one a language tag picks, what it knows, and the paths without
// one. Dictionaries made here are tiny Hunspell files; the system's en_US and en_GB are used
// where the test is about them.
#include "scrivane/text/spelling.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <hunspell.hxx>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace scrivane {
namespace {

// A folder of its own under the system's temporary directory, removed afterwards.
class Folder {
 public:
  // `tag` tells apart the folders of one test.
  explicit Folder(std::string_view tag = "") {
    path_ = std::filesystem::temp_directory_path() /
            (std::string("scrivane-spelling-") + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + std::string(tag));
    std::filesystem::create_directories(path_);
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

  // A dictionary `name` of `words` in `encoding`.
  void dictionary(const std::string& name, const std::vector<std::string>& words,
                  const std::string& encoding = "UTF-8") const {
    std::ofstream(path_ / (name + ".aff")) << "SET " << encoding << "\n";
    std::ofstream dic(path_ / (name + ".dic"));
    dic << words.size() << "\n";
    for (const std::string& w : words) dic << w << "\n";
  }

 private:
  std::filesystem::path path_;
};

const Spelling* system_dictionary(const char* tag) {
  const Spelling* s = Spelling::find(tag);
  return s && s->name() == std::string(tag).replace(2, 1, "_") ? s : nullptr;
}

TEST(Spelling, LanguageTagPicksTheDictionary) {
  Folder folder;
  folder.dictionary("de_DE", {"Haus"});
  folder.dictionary("de_CH", {"Haus"});
  folder.dictionary("fr", {"maison"});
  folder.dictionary("en_US", {"house"});
  std::vector<std::filesystem::path> folders{folder.path()};
  struct Case {
    std::optional<std::string_view> tag;
    const char* want;
    const char* why;
  };
  const Case kCases[] = {
      {"de-CH", "de_CH", "language and region"},
      {"DE_ch", "de_CH", "either separator, any case"},
      {"de-AT", "de_CH", "another region of the language, the first by name"},
      {"de", "de_CH", "a language alone"},
      {"fr-FR", "fr", "a dictionary of the language without a region"},
      {"pt-BR", "en_US", "a language without a dictionary falls back to en_US"},
      {std::nullopt, "en_US", "no language stated"},
      {"x", "en_US", "not a language tag"},
  };
  for (const Case& c : kCases) {
    const Spelling* s = Spelling::find_in(folders, c.tag);
    ASSERT_NE(s, nullptr) << c.why;
    EXPECT_EQ(s->name(), c.want) << c.why;
  }
  EXPECT_EQ(Spelling::find_in(folders, "de-CH"), Spelling::find_in(folders, "de-CH"))
      << "a dictionary is opened once and shared";
}

TEST(Spelling, NoDictionaryInstalled) {
  Folder empty;
  std::vector<std::filesystem::path> folders{empty.path(), empty.path() / "missing"};
  EXPECT_EQ(Spelling::find_in(folders, "en-US"), nullptr);
  EXPECT_EQ(Spelling::find_in(folders, std::nullopt), nullptr);
}

TEST(Spelling, LegacyEncodingsAndHalfDictionariesAreNotUsed) {
  Folder folder;
  folder.dictionary("en_US", {"house"}, "ISO8859-1");
  folder.dictionary("en_GB", {"house"});
  std::filesystem::remove(folder.path() / "en_GB.dic");
  std::vector<std::filesystem::path> folders{folder.path()};
  EXPECT_EQ(Spelling::find_in(folders, "en-GB"), nullptr);
}

// Reading a dictionary ahead, before the words are known, leaves `find` the same choice and the
// same answers: a list read in part, one loaded whole, and those that cannot be used.
TEST(Spelling, ReadingAheadKeepsTheChoiceAndTheAnswers) {
  struct Case {
    const char* why;
    std::vector<std::pair<std::string, std::string>> dictionaries;  // name, encoding
    const char* want;                                               // nullptr: none
  };
  const Case kCases[] = {
      {"the region's list, read in part", {{"en_GB", "UTF-8"}, {"en_US", "UTF-8"}}, "en_GB"},
      {"a legacy encoding passed over", {{"en_GB", "ISO8859-1"}, {"en_US", "UTF-8"}}, "en_US"},
      {"a list the selection declines, loaded whole", {{"en_GB", "UTF-8\nIGNORE x"}}, "en_GB"},
      {"only dictionaries that cannot be used", {{"en_GB", "ISO8859-1"}}, nullptr},
      {"none at all", {}, nullptr},
  };
  int n = 0;
  // Read by a thread that may be waited for, or by one that may not (which leaves a list loaded
  // whole to `find`).
  for (const bool waitable : {true, false})
    for (const Case& c : kCases) {
      SCOPED_TRACE(waitable ? "waitable" : "not waitable");
      Folder folder(std::to_string(n++));
      for (const auto& [name, encoding] : c.dictionaries)
        folder.dictionary(name, {"house/S", "garden"}, encoding);
      const std::vector<std::filesystem::path> folders{folder.path()};
      Spelling::read_ahead_in(folders, "en-GB", nullptr, waitable);
      Spelling::read_ahead_in(folders, "en-GB", nullptr, waitable);
      const Spelling* s = Spelling::find_in(folders, "en-GB", std::vector<std::string>{"houses"});
      if (!c.want) {
        EXPECT_EQ(s, nullptr) << c.why;
        continue;
      }
      ASSERT_NE(s, nullptr) << c.why;
      EXPECT_EQ(s->name(), c.want) << c.why;
      EXPECT_TRUE(s->knows("garden")) << c.why;
      EXPECT_FALSE(s->knows("gardens")) << c.why;
      Spelling::read_ahead_in(folders, "en-GB");
      EXPECT_EQ(Spelling::find_in(folders, "en-GB"), s) << c.why << ": read ahead once open";
    }

  // A reading stopped leaves the list unread, for `find` to read.
  Folder stopped("-stopped");
  stopped.dictionary("en_US", {"garden"});
  const std::vector<std::filesystem::path> folders{stopped.path()};
  const std::atomic<bool> stop = true;
  Spelling::read_ahead_in(folders, "en", &stop);
  const Spelling* s = Spelling::find_in(folders, "en", std::vector<std::string>{"gardens"});
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->knows("garden"));
  EXPECT_FALSE(s->knows("gardens"));
}

TEST(Spelling, KnowsWordsInTheirCapitalisationsAndCompounds) {
  Folder folder;
  folder.dictionary("en_US", {"well", "known", "house"});
  const Spelling* s = Spelling::find_in(std::vector{folder.path()}, "en");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->knows("house"));
  EXPECT_TRUE(s->knows("House")) << "a capitalised word at the start of a sentence";
  EXPECT_TRUE(s->knows("HOUSE"));
  EXPECT_TRUE(s->knows("well-known")) << "words joined by a hyphen";
  EXPECT_FALSE(s->knows("wellknown"));
  EXPECT_FALSE(s->knows("hou"));
  EXPECT_FALSE(s->knows(""));
  EXPECT_FALSE(s->knows(std::string(100000, 'a'))) << "an overlong token";
  EXPECT_FALSE(s->knows("\xff\xfe")) << "bytes that are not UTF-8";
}

TEST(Spelling, WordsBeyondAsciiKeepTheirAnswers) {
  // An entry beyond ASCII answers in any case it may take; the answers are those of the list.
  Folder folder;
  folder.dictionary("en_US", {"caf\u00e9", "house", "mouse"});
  const Spelling* s = Spelling::find_in(std::vector{folder.path()}, "en");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->knows("house"));
  EXPECT_FALSE(s->knows("houses"));
  EXPECT_TRUE(s->knows("CAF\u00c9"));
  EXPECT_TRUE(s->knows("Caf\u00e9"));
  EXPECT_TRUE(s->knows("mouse"));
  EXPECT_FALSE(s->knows("cafe"));
}

// The system's lists loaded in part answer words beyond ASCII as when loaded whole: accented
// names and words in every case, curly apostrophes (which the affix file converts), entries of
// their own beyond ASCII, and last a capital whose small letter is ASCII, which loads the list
// whole.
TEST(Spelling, SystemDictionariesAnswerWordsBeyondAsciiAsWhole) {
  const std::filesystem::path system = "/usr/share/hunspell";
  size_t checked = 0;
  for (const char* name : {"en_US", "en_GB"}) {
    if (!std::filesystem::exists(system / (std::string(name) + ".dic"))) continue;
    Folder folder(std::string("-beyond-") + name);
    for (const char* extension : {".aff", ".dic"}) {
      std::filesystem::copy_file(system / (name + std::string(extension)),
                                 folder.path() / (name + std::string(extension)));
    }
    const Spelling* partial =
        Spelling::find_in(std::vector{folder.path()}, std::string(name).replace(2, 1, "-"));
    ASSERT_NE(partial, nullptr);
    Hunspell whole((system / (name + std::string(".aff"))).c_str(),
                   (system / (name + std::string(".dic"))).c_str());
    for (const char* word :
         {// Capitals first, before any lower-case word has taken the entries they reach.
          "STEINGR\u00cdMSSON",
          "NA\u00cfVE",
          "CAF\u00c9",
          "R\u00c9SUM\u00c9",
          "\u00c5NGSTR\u00d6M",
          "FA\u00c7ADE",
          "ABB\u00c9S",
          "ADI\u00d3S",
          "DON\u2019T",
          "Steingr\u00edmsson",
          "Asb\u00f3th",
          "d\u2019estimations",
          "don\u2019t",
          "o\u2019clock",
          "\u2019tis",
          "na\u00efve",
          "caf\u00e9",
          "Caf\u00e9",
          "r\u00e9sum\u00e9",
          "\u00e5ngstr\u00f6m",
          "\u00c5ngstr\u00f6m",
          "fa\u00e7ade",
          "\u00fcber",
          "Z\u00fcrich",
          "clich\u00e9s",
          "r\u00f4le",
          "abb\u00e9",
          "Abb\u00e9",
          "Abitibi-T\u00e9miscamingue",
          "adi\u00f3s",
          "se\u00f1or",
          "\u0130stanbul"}) {
      EXPECT_EQ(partial->knows(word), whole.spell(std::string(word))) << name << ": " << word;
      ++checked;
    }
  }
  if (checked == 0) GTEST_SKIP() << "hunspell-en-us and hunspell-en-gb are not installed";
}

TEST(Spelling, ManyWordsAskedKeepTheirAnswers) {
  // A long-lived process asks word after word: past a bound the list is loaded whole, and the
  // answers before and after are those of the list.
  Folder folder;
  std::vector<std::string> words;
  for (int i = 0; i < 1500; ++i) words.push_back("w" + std::to_string(i) + "x");
  folder.dictionary("en_US", words);
  const Spelling* s = Spelling::find_in(std::vector{folder.path()}, "en");
  ASSERT_NE(s, nullptr);
  for (int i = 0; i < 1500; i += 2) {
    EXPECT_TRUE(s->knows("w" + std::to_string(i) + "x")) << i;
    EXPECT_FALSE(s->knows("w" + std::to_string(i) + "y")) << i;
  }
  EXPECT_TRUE(s->knows("w1499x"));
}

TEST(Spelling, LoadingWholeWhileWordsAreAskedKeepsTheAnswers) {
  // A batch loads the list whole at start while conversions may already ask: the answers
  // before, during and after are those of the list.
  Folder folder;
  std::vector<std::string> words;
  for (int i = 0; i < 300; ++i) words.push_back("w" + std::to_string(i) + "x");
  folder.dictionary("en_US", words);
  const Spelling* s = Spelling::find_in(std::vector{folder.path()}, "en");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->knows("w0x")) << "asked of the part loaded";
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < 300; i += 2)
        if (!s->knows("w" + std::to_string(i) + "x") || s->knows("w" + std::to_string(i) + "y"))
          ++wrong;
    });
  }
  threads.emplace_back([&] {
    s->load_whole();
    s->load_whole();
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(s->knows("w299x"));
  EXPECT_FALSE(s->knows("w300x"));
}

// Words expected ahead load in one part what their lookups need: every word then answers as when
// asked one by one and as of the whole list, expected or not, before a bound and past it.
TEST(Spelling, ExpectedWordsKeepTheAnswers) {
  const std::filesystem::path system = "/usr/share/hunspell";
  if (!std::filesystem::exists(system / "en_US.dic")) GTEST_SKIP() << "no en_US dictionary";
  // Copies of their own, which no other test has asked words of yet.
  Folder ahead("-ahead"), one_by_one("-one-by-one"), at_open("-at-open"), read("-read"),
      unwaited("-unwaited");
  for (const Folder* folder : {&ahead, &one_by_one, &at_open, &read, &unwaited})
    for (const char* file : {"en_US.aff", "en_US.dic"})
      std::filesystem::copy_file(system / file, folder->path() / file);
  const std::vector<std::string> expected{"factors",   "September",     "wellknown",  "humanities",
                                          "Kowalczyk", "reduplication", "caf\u00e9s", ""};
  const Spelling* batch = Spelling::find_in(std::vector{ahead.path()}, "en-US");
  const Spelling* single = Spelling::find_in(std::vector{one_by_one.path()}, "en-US");
  // Expected as the dictionary is opened, and again once it is.
  const Spelling* opened = Spelling::find_in(std::vector{at_open.path()}, "en-US", expected);
  // Read ahead on a thread of its own while the words are expected on another.
  std::thread reading([&] { Spelling::read_ahead_in(std::vector{read.path()}, "en-US"); });
  const Spelling* read_first = Spelling::find_in(std::vector{read.path()}, "en-US", expected);
  reading.join();
  // Read ahead by a thread that may not be waited for, stopped once the words are known: the
  // words find what it finished, or read the list themselves.
  std::atomic<bool> stop = false;
  std::thread stopped_reading(
      [&] { Spelling::read_ahead_in(std::vector{unwaited.path()}, "en-US", &stop, false); });
  std::this_thread::sleep_for(std::chrono::milliseconds(2));  // most often, in the middle of it
  stop = true;
  const Spelling* not_waited = Spelling::find_in(std::vector{unwaited.path()}, "en-US", expected);
  stopped_reading.join();
  ASSERT_TRUE(batch && single && opened && read_first && not_waited);
  EXPECT_EQ(Spelling::find_in(std::vector{at_open.path()}, "en-US", expected), opened);
  Hunspell whole((system / "en_US.aff").c_str(), (system / "en_US.dic").c_str());
  batch->expect(expected);
  for (const char* word :
       {"factors",    "fac",         "tors",        "September",        "Septem",  "ber",
        "wellknown",  "well",        "known",       "humanities",       "humani",  "ties",
        "Kowalczyk",  "Kowal",       "czyk",        "reduplication",    "redupli", "cation",
        "HUMANITIES", "unhappiness", "truncations", "state-of-the-art", "colour",  "caf\u00e9s"}) {
    EXPECT_EQ(batch->knows(word), whole.spell(std::string(word))) << word;
    EXPECT_EQ(single->knows(word), whole.spell(std::string(word))) << word;
    EXPECT_EQ(opened->knows(word), whole.spell(std::string(word))) << word;
    EXPECT_EQ(read_first->knows(word), whole.spell(std::string(word))) << word;
    EXPECT_EQ(not_waited->knows(word), whole.spell(std::string(word))) << word;
  }

  // A long-lived process expects word after word: past the bound the list is loaded whole.
  Folder many("-many");
  std::vector<std::string> words;
  for (int i = 0; i < 1500; ++i) words.push_back("w" + std::to_string(i) + "x");
  many.dictionary("en_US", words);
  const Spelling* s = Spelling::find_in(std::vector{many.path()}, "en");
  ASSERT_NE(s, nullptr);
  for (size_t from = 0; from < words.size(); from += 300) {
    s->expect(std::span(words).subspan(from, std::min<size_t>(300, words.size() - from)));
    EXPECT_TRUE(s->knows(words[from])) << from;
    EXPECT_FALSE(s->knows("w" + std::to_string(from) + "y")) << from;
  }
  EXPECT_TRUE(s->knows("w1499x"));
}

TEST(Spelling, SystemDictionariesTellTheSpellings) {
  const Spelling* us = system_dictionary("en-US");
  const Spelling* gb = system_dictionary("en-GB");
  if (!us || !gb) GTEST_SKIP() << "hunspell-en-us and hunspell-en-gb are not installed";
  EXPECT_TRUE(us->knows("color"));
  EXPECT_TRUE(gb->knows("colour"));
  EXPECT_FALSE(us->knows("colour"));
  EXPECT_TRUE(us->knows("factors"));
  EXPECT_TRUE(us->knows("September"));
  EXPECT_FALSE(us->knows("Septem"));
}

TEST(Spelling, ConcurrentLookupsAgree) {
  Folder folder;
  folder.dictionary("en_US", {"house", "garden"});
  const Spelling* s = Spelling::find_in(std::vector{folder.path()}, "en");
  ASSERT_NE(s, nullptr);
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        if (!s->knows(i % 2 ? "house" : "garden") || s->knows("gardenhouse")) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace scrivane
