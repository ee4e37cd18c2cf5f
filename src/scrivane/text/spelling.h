// Spelling dictionaries of the system's Hunspell installation, asked whether a string is a word.
// Each dictionary is opened once per process, on first use, and shared by every conversion;
// lookups are serialised per dictionary. A word list is loaded only as far as the words asked
// need it (see DicSubset), the answers being those of the whole list. Nothing here throws.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class Hunspell;

namespace scrivane {

class Spelling {
 public:
  ~Spelling();
  Spelling(const Spelling&) = delete;
  Spelling& operator=(const Spelling&) = delete;

  // The dictionary for `language`, a language tag as a PDF gives it ("en-GB", "de", "pt_BR"):
  // the installed dictionary of that language and region, else one of that language, else
  // en_US; nothing when none of these is installed. Looks in the system's dictionary folders.
  // `expected` are words the caller will ask, as for `expect`: a dictionary opened now loads
  // their entries with its first part.
  static const Spelling* find(std::optional<std::string_view> language,
                              std::span<const std::string> expected = {});
  // The same, looking only in `folders`.
  static const Spelling* find_in(std::span<const std::filesystem::path> folders,
                                 std::optional<std::string_view> language,
                                 std::span<const std::string> expected = {});

  // Does ahead what opening the dictionary `find` would pick needs before the words are known:
  // its files read and its entries indexed (the whole of it for a list loaded whole), so that
  // `find` then only picks the entries of the words expected and builds the checker. For a
  // thread of its own, while the caller reads the document that gives the words; `find` on
  // another thread meanwhile waits for the reading, never repeats it. Does nothing for a
  // dictionary open already. Once `stop` is set, a reading under way stops within a few
  // kilobytes of the list and leaves it unread. The answers stay the same. Where the calling
  // thread may not be `waitable` (it runs at a priority it cannot leave), `find` never waits for
  // its reading but reads the list itself, and it leaves building the checker to `find`.
  static void read_ahead(std::optional<std::string_view> language,
                         const std::atomic<bool>* stop = nullptr, bool waitable = true);
  // The same, looking only in `folders`.
  static void read_ahead_in(std::span<const std::filesystem::path> folders,
                            std::optional<std::string_view> language,
                            const std::atomic<bool>* stop = nullptr, bool waitable = true);

  // Whether `word` (UTF-8) is a word of the dictionary, in any of the capitalisations it
  // allows; a compound of dictionary words joined by hyphens counts as a word.
  bool knows(std::string_view word) const;

  // Loads at once, in one part, the entries that lookups of `words` will need, where the list is
  // loaded in part: the words a conversion expects to ask then cost one addition, made before
  // they are asked, instead of one each. The answers stay the same, whatever the words.
  void expect(std::span<const std::string> words) const;

  // Loads the whole word list now rather than part by part as words are asked: a process that
  // converts document after document asks for most of it anyway, and its conversions then never
  // wait on one another while a part is added. The answers stay the same.
  void load_whole() const;

  // The dictionary's name, such as "en_GB".
  const std::string& name() const { return name_; }

 private:
  struct Subset;  // the word list loaded in part, entries added as words need them
  struct Entry;   // a dictionary of the process, read and then opened

  Spelling(std::string name, std::unique_ptr<Hunspell> hunspell, std::unique_ptr<Subset> subset);
  static Entry& entry_of(const std::filesystem::path& aff);
  // Reads the entry's files, once; false when stopped before they were read. `waitable`: the
  // calling thread may be waited for while it reads.
  static bool read(Entry& entry, const std::filesystem::path& aff, const std::filesystem::path& dic,
                   const std::atomic<bool>* stop, bool waitable);
  // The same, the entry's reading lock held.
  static bool read_locked(Entry& entry, const std::filesystem::path& aff,
                          const std::filesystem::path& dic, const std::atomic<bool>* stop,
                          bool waitable);
  static const Spelling* open(const std::filesystem::path& folder, const std::string& name,
                              std::span<const std::string> expected);
  // Reads ahead the dictionary `name`; whether the search stops there: it is the one `find`
  // stops at, or `stop` is set.
  static bool read_ahead_one(const std::filesystem::path& folder, const std::string& name,
                             const std::atomic<bool>* stop, bool waitable);
  // Calls try_one(folder, name) for the dictionaries of `language`, in the order they are
  // preferred, until it returns true.
  template <class Try>
  static void first_of(std::span<const std::filesystem::path> folders,
                       std::optional<std::string_view> language, Try try_one);
  // Loads what a lookup of `word` needs: the entries it selects, or the whole list.
  void prepare(std::string_view word) const;

  std::string name_;
  mutable std::unique_ptr<Hunspell> hunspell_;
  // Set while the checker holds only the entries that words asked so far can reach.
  mutable std::unique_ptr<Subset> subset_;
  // Hunspell keeps scratch state in the checker: one lookup at a time.
  mutable std::mutex mutex_;
};

}  // namespace scrivane
