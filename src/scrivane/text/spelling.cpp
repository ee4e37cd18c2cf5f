#include "scrivane/text/spelling.h"

#include <sys/mman.h>
#include <unistd.h>
#include <hunspell.hxx>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "scrivane/parallel.h"
#include "scrivane/text/dic_subset.h"

namespace scrivane {

namespace {

// Where Debian's dictionary packages put their .aff/.dic pairs.
const std::array<std::filesystem::path, 3> kSystemFolders = {
    "/usr/share/hunspell", "/usr/share/myspell/dicts", "/usr/share/myspell"};
constexpr std::string_view kDefaultDictionary = "en_US";
// Hunspell rejects longer words anyway; the bound keeps a runaway token from being copied.
constexpr size_t kMaxWordBytes = 100;
// A folder listed in search of a dictionary of the language is read no further than this.
constexpr size_t kMaxListedFiles = 4096;
// The word list stays loaded in part for at most this many words asked. Each addition reads the
// affix file again and adds a table every later lookup searches, and each word asked is checked
// against all those before it: a long-lived process (a batch, the Python module) converting
// paper after paper would slow down without end, so past this it loads the whole list once.
constexpr size_t kMaxPartialWords = 512;
// Words expected at once beyond this are left to be loaded as they are asked: the batch counts
// against kMaxPartialWords, which one document with thousands of broken words would use up.
constexpr size_t kMaxExpectedWords = 256;

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Language and region of a tag such as "en-GB", "EN_gb" or "de": ("en", "GB"), ("de", "").
// Anything that is not a two- or three-letter language gives an empty language.
std::pair<std::string, std::string> parse_tag(std::string_view tag) {
  size_t cut = std::min(tag.find_first_of("-_"), tag.size());
  std::string_view lang = tag.substr(0, cut);
  std::string_view region = cut < tag.size() ? tag.substr(cut + 1) : std::string_view();
  region = region.substr(0, std::min(region.find_first_of("-_"), region.size()));
  if (lang.size() < 2 || lang.size() > 3 || !std::ranges::all_of(lang, is_ascii_letter)) return {};
  std::string l, r;
  for (char c : lang) l.push_back(lower(c));
  if (region.size() == 2 && std::ranges::all_of(region, is_ascii_letter))
    for (char c : region) r.push_back(upper(c));
  return {l, r};
}

// Dictionaries named "{lang}_*" in `folder`, in name order.
std::vector<std::string> dictionaries_of(const std::filesystem::path& folder,
                                         const std::string& lang) {
  std::vector<std::string> names;
  std::error_code code;
  std::filesystem::directory_iterator it(folder, code), end;
  for (size_t listed = 0; !code && it != end && listed < kMaxListedFiles;
       it.increment(code), ++listed) {
    const std::filesystem::path& file = it->path();
    if (file.extension() != ".aff") continue;
    std::string stem = file.stem().string();
    if (stem.size() > lang.size() && stem.starts_with(lang) && stem[lang.size()] == '_')
      names.push_back(std::move(stem));
  }
  std::ranges::sort(names);
  return names;
}

// A file in memory that Hunspell, which reads word lists from paths only, opens by its path.
class MemoryFile {
 public:
  static std::unique_ptr<MemoryFile> create() {
    int fd = memfd_create("scrivane-words", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    std::unique_ptr<MemoryFile> file(new MemoryFile(fd));
    // The path must lead back to the file, or Hunspell would read no words at all.
    const std::string probe = "1\nprobe\n";
    if (!file->write(probe)) return nullptr;
    std::ifstream in(file->path(), std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (back != probe) return nullptr;
    return file;
  }
  ~MemoryFile() { ::close(fd_); }

  // Replaces the contents.
  bool write(std::string_view text) {
    if (::ftruncate(fd_, 0) != 0) return false;
    for (size_t done = 0; done < text.size();) {
      ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  explicit MemoryFile(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace

struct Spelling::Subset {
  DicSubset entries;
  std::unique_ptr<MemoryFile> file;
  std::filesystem::path aff, dic;
  bool whole_needed = false;  // a word the selection could not serve came
  size_t asked = 0;           // words handed to the selection
};

Spelling::Spelling(std::string name, std::unique_ptr<Hunspell> hunspell,
                   std::unique_ptr<Subset> subset)
    : name_(std::move(name)), hunspell_(std::move(hunspell)), subset_(std::move(subset)) {}

Spelling::~Spelling() = default;

// A dictionary tried, kept for the life of the process, a missing one as null, so that each is
// read from disk at most once and handed-out pointers never dangle. Opened in two steps: its files
// read and their entries indexed, which any thread may do before the words are known, then the
// checker built with the entries the words expected need.
struct Spelling::Entry {
  // Held while the files are read; once read, what the reading found stays as it is.
  std::mutex read_mutex;
  bool read_done = false;
  bool present = false;             // both files are there
  std::optional<DicSubset> subset;  // the list as read, until the checker takes it
  bool partial = false;             // `subset` was read: the list can be loaded in part
  // The thread holding `read_mutex` is reading and may be waited for.
  std::atomic<bool> reader_waitable = false;
  std::once_flag open_once;
  std::atomic<bool> opened = false;  // `spelling` is final
  std::unique_ptr<Spelling> spelling;
};

Spelling::Entry& Spelling::entry_of(const std::filesystem::path& aff) {
  // Never destroyed: freeing a dictionary's word tables at exit takes a fifth of the time that
  // loading them did, for memory the process hands back anyway. The map's lock covers the lookup
  // only; reading and opening run under the entry's own lock and once-flag.
  static std::mutex mutex;
  static auto* entries = new std::map<std::filesystem::path, std::unique_ptr<Entry>>();
  std::lock_guard lock(mutex);
  std::unique_ptr<Entry>& slot = (*entries)[aff];
  if (!slot) slot = std::make_unique<Entry>();
  return *slot;
}

namespace {

// What reading a dictionary's files found.
struct FilesRead {
  bool stopped = false;             // stopped before the list was read
  bool present = false;             // both files are there
  std::optional<DicSubset> subset;  // the list as read, when it can be loaded in part
};

FilesRead read_files(const std::filesystem::path& aff, const std::filesystem::path& dic,
                     const std::atomic<bool>* stop) {
  FilesRead read;
  std::error_code code;
  read.present =
      std::filesystem::is_regular_file(aff, code) && std::filesystem::is_regular_file(dic, code);
  if (!read.present) return read;
  try {
    // Most conversions ask about a handful of words: the list is loaded in part when it can be.
    read.subset = DicSubset::open(aff, dic, stop);
  } catch (...) {
    read.subset.reset();
  }
  read.stopped = !read.subset && stop && stop->load(std::memory_order_relaxed);
  return read;
}

}  // namespace

bool Spelling::read(Entry& entry, const std::filesystem::path& aff,
                    const std::filesystem::path& dic, const std::atomic<bool>* stop,
                    bool waitable) {
  std::lock_guard lock(entry.read_mutex);
  return read_locked(entry, aff, dic, stop, waitable);
}

bool Spelling::read_locked(Entry& entry, const std::filesystem::path& aff,
                           const std::filesystem::path& dic, const std::atomic<bool>* stop,
                           bool waitable) {
  if (entry.read_done || entry.opened.load(std::memory_order_acquire)) return true;
  entry.reader_waitable.store(waitable);
  FilesRead read = read_files(aff, dic, stop);
  entry.reader_waitable.store(false);
  // Stopped, the list is left unread for whoever needs it next.
  if (read.stopped) return false;
  // Opened meanwhile by a thread that read the list itself: this reading is of no more use.
  if (entry.opened.load(std::memory_order_acquire)) read.subset.reset();
  entry.present = read.present;
  entry.subset = std::move(read.subset);
  entry.partial = entry.subset.has_value();
  entry.read_done = true;
  return true;
}

const Spelling* Spelling::open(const std::filesystem::path& folder, const std::string& name,
                               std::span<const std::string> expected) {
  const std::filesystem::path aff = folder / (name + ".aff");
  const std::filesystem::path dic = folder / (name + ".dic");
  Entry& entry = entry_of(aff);
  expected = expected.first(std::min(expected.size(), kMaxExpectedWords));
  bool opened_here = false;
  std::call_once(entry.open_once, [&] {
    opened_here = true;
    bool present = false;
    std::optional<DicSubset> entries;
    {
      // A reading under way is waited for only where its thread is raised to the normal priority
      // once needed; one left at the lowest may not run for as long as the processors are busy,
      // and the list is read here instead. The one waited for may be another conversion's, which
      // has not raised it yet: it is raised now.
      std::unique_lock lock(entry.read_mutex, std::try_to_lock);
      if (!lock.owns_lock() && entry.reader_waitable.load()) {
        IdleWork::hurry_all();
        lock.lock();
      }
      if (lock.owns_lock()) {
        read_locked(entry, aff, dic, nullptr, true);
        present = entry.present;
        // Whatever happens below, the list as read is let go.
        entries = std::exchange(entry.subset, std::nullopt);
      } else {
        FilesRead read = read_files(aff, dic, nullptr);
        present = read.present;
        entries = std::move(read.subset);
      }
    }
    if (present) {
      try {
        std::unique_ptr<Subset> subset;
        std::unique_ptr<Hunspell> hunspell;
        // The words expected are loaded with the first part, in the same construction.
        if (entries) {
          if (std::unique_ptr<MemoryFile> file = MemoryFile::create();
              file && file->write(entries->initial(expected))) {
            hunspell = std::make_unique<Hunspell>(aff.c_str(), file->path().c_str());
            subset.reset(new Subset{std::move(*entries), std::move(file), aff, dic});
            subset->asked = expected.size();
          }
        }
        if (!hunspell) hunspell = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
        // Words arrive as UTF-8; a dictionary in a legacy encoding would need each one converted.
        if (hunspell->get_dict_encoding() == "UTF-8")
          entry.spelling.reset(new Spelling(name, std::move(hunspell), std::move(subset)));
      } catch (...) {
        entry.spelling.reset();
      }
    }
    entry.opened.store(true, std::memory_order_release);
    // A reading that finished after the list was read here is let go too, if it is not under way.
    if (std::unique_lock lock(entry.read_mutex, std::try_to_lock); lock.owns_lock())
      entry.subset.reset();
  });
  if (!opened_here && entry.spelling) entry.spelling->expect(expected);
  return entry.spelling.get();
}

bool Spelling::read_ahead_one(const std::filesystem::path& folder, const std::string& name,
                              const std::atomic<bool>* stop, bool waitable) {
  const std::filesystem::path aff = folder / (name + ".aff");
  Entry& entry = entry_of(aff);
  if (entry.opened.load(std::memory_order_acquire)) return entry.spelling != nullptr;
  if (!read(entry, aff, folder / (name + ".dic"), stop, waitable)) return true;
  if (entry.opened.load(std::memory_order_acquire)) return entry.spelling != nullptr;
  if (!entry.present) return false;
  // A list loaded in part is read: what is left needs the words. One loaded whole does not, but
  // is loaded here only where the thread may be waited for: opening takes the entry's once-flag.
  if (entry.partial || !waitable) return true;
  return open(folder, name, {}) != nullptr;
}

template <class Try>
void Spelling::first_of(std::span<const std::filesystem::path> folders,
                        std::optional<std::string_view> language, Try try_one) {
  auto [lang, region] = parse_tag(language.value_or(std::string_view()));
  std::vector<std::string> names;
  if (!lang.empty()) {
    if (!region.empty()) names.push_back(lang + "_" + region);
    names.push_back(lang);
  }
  for (const std::string& name : names)
    for (const std::filesystem::path& folder : folders)
      if (try_one(folder, name)) return;
  if (!lang.empty()) {
    for (const std::filesystem::path& folder : folders)
      for (const std::string& name : dictionaries_of(folder, lang))
        if (try_one(folder, name)) return;
  }
  for (const std::filesystem::path& folder : folders)
    if (try_one(folder, std::string(kDefaultDictionary))) return;
}

const Spelling* Spelling::find(std::optional<std::string_view> language,
                               std::span<const std::string> expected) {
  return find_in(kSystemFolders, language, expected);
}

const Spelling* Spelling::find_in(std::span<const std::filesystem::path> folders,
                                  std::optional<std::string_view> language,
                                  std::span<const std::string> expected) {
  const Spelling* found = nullptr;
  first_of(folders, language, [&](const std::filesystem::path& folder, const std::string& name) {
    found = open(folder, name, expected);
    return found != nullptr;
  });
  return found;
}

void Spelling::read_ahead(std::optional<std::string_view> language, const std::atomic<bool>* stop,
                          bool waitable) {
  read_ahead_in(kSystemFolders, language, stop, waitable);
}

void Spelling::read_ahead_in(std::span<const std::filesystem::path> folders,
                             std::optional<std::string_view> language,
                             const std::atomic<bool>* stop, bool waitable) {
  first_of(folders, language, [&](const std::filesystem::path& folder, const std::string& name) {
    return read_ahead_one(folder, name, stop, waitable);
  });
}

void Spelling::prepare(std::string_view word) const {
  if (!subset_) return;
  if (!subset_->whole_needed && ++subset_->asked <= kMaxPartialWords) {
    std::optional<std::string> more = subset_->entries.select(word);
    if (more && (more->empty() || (subset_->file->write(*more) &&
                                   hunspell_->add_dic(subset_->file->path().c_str()) == 0))) {
      return;
    }
    // The word's entries may be marked as loaded without being so: nothing partial answers
    // again, and a load that throws is tried again on the next word.
    subset_->whole_needed = true;
  }
  hunspell_ = std::make_unique<Hunspell>(subset_->aff.c_str(), subset_->dic.c_str());
  subset_.reset();
}

void Spelling::expect(std::span<const std::string> words) const {
  try {
    std::lock_guard lock(mutex_);
    if (!subset_ || subset_->whole_needed) return;
    words = words.first(std::min(words.size(), kMaxExpectedWords));
    subset_->asked += words.size();
    bool loaded = false;
    if (subset_->asked <= kMaxPartialWords) {
      try {
        std::string more = subset_->entries.select(words);
        loaded = more.empty() || (subset_->file->write(more) &&
                                  hunspell_->add_dic(subset_->file->path().c_str()) == 0);
      } catch (...) {
      }
    }
    if (loaded) return;
    // Past the bound, or with entries marked as loaded that may not be: the whole list answers.
    subset_->whole_needed = true;
    prepare({});
  } catch (...) {
    // The next lookup tries the load again.
  }
}

void Spelling::load_whole() const {
  try {
    std::lock_guard lock(mutex_);
    if (subset_) subset_->whole_needed = true;
    prepare({});
  } catch (...) {
    // The next lookup tries the load again.
  }
}

bool Spelling::knows(std::string_view word) const {
  if (word.empty() || word.size() > kMaxWordBytes) return false;
  try {
    std::lock_guard lock(mutex_);
    prepare(word);
    return hunspell_->spell(std::string(word));
  } catch (...) {
    return false;
  }
}

}  // namespace scrivane
