// The part of a Hunspell word list that can decide the spelling of given words. Loading a whole
// list costs a conversion as much as reading a dozen pages, for the handful of words that line-end
// hyphens leave to the dictionary; this picks the entries a lookup of those words can reach.
//
// Hunspell looks a word up under its capitalisations, pieces (at hyphens, in compounds) and forms
// with affixes taken off and their strip strings put back (two affixes a side at the most), so
// every entry it can reach has a stem that, less the longest strips it can start and end with,
// lies within the lower-cased word. Entries are chosen by that test, which keeps every entry that
// matters and a few more. It holds for affix files without the directives that look up anything
// else (ignored characters, conversions of ASCII, pattern and replacement checks in compounds,
// language-specific rules), which `open` declines. A word beyond ASCII is converted as the affix
// file says and takes, besides, every entry beyond ASCII, whose case Hunspell may change; the
// rare word holding a letter whose other case is ASCII is declined by `select`.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace scrivane {

class DicSubset {
 public:
  // The word list `dic` with its affix file `aff`, read and indexed; nothing when either cannot
  // be read or the affix file uses a directive under which the selection would not be sound.
  // Nothing here depends on the words to be asked: a list may be opened before they are known.
  // Nothing, too, once `stop` is set, which the open looks at every few kilobytes.
  static std::optional<DicSubset> open(const std::filesystem::path& aff,
                                       const std::filesystem::path& dic,
                                       const std::atomic<bool>* stop = nullptr);

  // Entries chosen for every word (those whose stems are all strip) and for the words
  // `expected`, as `select` would choose them, to be loaded in one part. As the text of a word
  // list, count line first; the first call only, before any `select`.
  std::string initial(std::span<const std::string> expected = {});
  // The entries not chosen yet that a lookup of `word` can reach, as the text of a word list
  // (empty when there are none); nothing for a word the selection cannot serve (not UTF-8, or
  // holding a letter whose other case is ASCII). A word within one selected before needs
  // nothing more.
  std::optional<std::string> select(std::string_view word);
  // The same for all of `words` at once, as one list: the entries any of them can reach. Words
  // the selection cannot serve are left out, for the caller to serve otherwise.
  std::string select(std::span<const std::string> words);

  // Buckets of the entries' index: about one entry of the system's lists to each.
  static constexpr uint32_t kBuckets = 1 << 16;

 private:
  // Eight bytes an entry: the list is indexed while pages are read, where memory peaks. Its line
  // ends where the next begins, and its core lies within it.
  struct Entry {
    uint32_t line = 0;                        // the entry's line in `text_`
    uint16_t core_from = 0, core_length = 0;  // the part of its stem to find, in the line
  };
  // Where entry `index`'s line ends, at its line end.
  size_t line_end(size_t index) const;

  struct Strips;  // what the affix file's rules may strip from a stem

  DicSubset();
  // Indexes every entry by its core, less what `strips` may have stripped; false when `stop`
  // was set first.
  bool index(const Strips& strips, const std::atomic<bool>* stop);
  // What the selection compares for `word`: the word as Hunspell looks it up once its input is
  // converted, ASCII letters lower-cased; nothing when it cannot serve the word.
  std::optional<std::string> lookup_form(std::string_view word) const;
  // Whether a word selected for before holds `lowered`, a lookup form: it reaches nothing more.
  bool served(std::string_view lowered) const;
  // Adds to `picked` the entries beyond ASCII not chosen yet, the first time a word needs them.
  void pick_beyond_ascii(std::vector<uint32_t>& picked);
  // Adds to `picked` the entries not chosen yet that `lowered`, a lookup form, can reach, unless
  // a word selected before holds it.
  void pick(std::string lowered, std::vector<uint32_t>& picked);
  std::string list_of(std::vector<uint32_t>& picked);

  std::string text_;  // the word list as read, a line end closing it, zeros after that
  std::vector<Entry> entries_;
  std::vector<uint8_t> chosen_;
  // Entries by a hash of the length and first bytes of their cores, each bucket in file order,
  // and past them those whose stems are all strip. Filled by one counting sort: a table probed
  // entry by entry would miss the cache at nearly every entry.
  static constexpr uint32_t kStripped = kBuckets;
  std::span<const uint32_t> bucket(uint32_t key) const {
    return std::span(bucket_).subspan(bucket_start_[key],
                                      bucket_start_[key + 1] - bucket_start_[key]);
  }
  std::vector<uint32_t> bucket_start_;
  std::vector<uint32_t> bucket_;
  size_t longest_core_ = 0;
  std::vector<std::string> served_;                               // lower-cased words selected for
  std::vector<std::pair<std::string, std::string>> conversions_;  // the affix file's, in order
  bool conversions_followed_ = true;
  bool beyond_ascii_taken_ = false;
};

}  // namespace scrivane
