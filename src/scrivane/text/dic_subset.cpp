#include "scrivane/text/dic_subset.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <unordered_set>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace scrivane {

namespace {

// Word lists larger than this are loaded whole: entries are numbered in 32 bits.
constexpr size_t kMaxListBytes = size_t{1} << 30;

// Affix-file directives under which Hunspell looks up strings that are not pieces of the word
// with affixes changed: characters ignored or converted on input, replacement and pattern checks
// in compounds, doubled letters restored, sharp s, syllable counts, language-specific code, and
// affixes stripped whole or written from the right.
constexpr std::string_view kUnsoundDirectives[] = {
    "IGNORE",          "CHECKCOMPOUNDREP", "CHECKCOMPOUNDPATTERN", "SIMPLIFIEDTRIPLE",
    "CHECKSHARPS",     "COMPOUNDSYLLABLE", "SYLLABLENUM",          "LANG",
    "COMPLEXPREFIXES", "FULLSTRIP"};

// Each byte lower-cased, and 0 for the bytes that end a stem as the selection reads it (flags,
// morphology, escapes, the end of the line; a word list holds no NUL).
constexpr std::array<char, 256> kStemBytes = [] {
  std::array<char, 256> t{};
  for (int c = 1; c < 256; ++c) t[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (char c : std::string_view("/\\\t :\r\n")) t[static_cast<uint8_t>(c)] = 0;
  return t;
}();

// Room left after a file read for the line end and the zeros the scans of a word list need,
// which would otherwise copy the whole list to be added.
constexpr size_t kReadSlack = 16;

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::error_code code;
  const uintmax_t size = std::filesystem::file_size(path, code);
  if (code || size >= kMaxListBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Filled by the read alone: the list is most of a megabyte.
  std::string text;
  text.reserve(static_cast<size_t>(size) + kReadSlack);
  text.resize_and_overwrite(static_cast<size_t>(size), [&](char* out, size_t n) {
    in.read(out, static_cast<std::streamsize>(n));
    return static_cast<size_t>(in.gcount());
  });
  if (text.size() != size) return std::nullopt;
  return text;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) ++pos;
    size_t end = pos;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    if (end > pos) out.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

// Eight bytes at a step: every line of the list passes here for a word beyond ASCII.
bool is_ascii(std::string_view s) {
  constexpr uint64_t kHighs = 0x8080808080808080u;
  size_t i = 0;
  uint64_t high = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t x;
    std::memcpy(&x, s.data() + i, 8);
    high |= x;
  }
  for (; i < s.size(); ++i) high |= static_cast<uint8_t>(s[i]);
  return (high & kHighs) == 0;
}

char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// What affixes may have stripped from a stem, at its start and at its end: a lookup reaches
// the stem with a piece of the word before it and, after it, the strip string of the suffix
// taken off last, behind part of the strip of one taken off before (two suffixes at the most);
// prefixes likewise, mirrored. All compared lower-cased.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// The first byte at or after `at` in `bytes` that ends a stem, where a byte that does follows
// within eight more. Stems are mostly letters, above every such byte but the backslash: eight
// bytes at a time are ruled out at once, and only those that may end one are looked at.
size_t stem_end_from(const char* bytes, size_t at) {
  if constexpr (std::endian::native != std::endian::little) {
    while (kStemBytes[static_cast<uint8_t>(bytes[at])] != 0) ++at;
    return at;
  }
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  for (;;) {
    uint64_t x;
    std::memcpy(&x, bytes + at, 8);
    // Bytes below ';', where all but the backslash lie, and backslashes: exact up to the first,
    // which is all that is read.
    const uint64_t low = (x - kOnes * ';') & ~x & kHighs;
    const uint64_t y = x ^ (kOnes * '\\');
    const uint64_t backslash = (y - kOnes) & ~y & kHighs;
    const uint64_t found = low | backslash;
    if (found == 0) {
      at += 8;
      continue;
    }
    at += static_cast<size_t>(std::countr_zero(found)) / 8;
    if (kStemBytes[static_cast<uint8_t>(bytes[at])] == 0) return at;
    ++at;  // a digit or punctuation inside the stem
  }
}

// The first byte beyond ASCII at or after `at` and before `end` in `bytes`, else `end`, eight
// bytes at a step: eight bytes must be readable from every byte before `end`.
size_t next_beyond_ascii(const char* bytes, size_t at, size_t end) {
  constexpr uint64_t kHighs = 0x8080808080808080u;
  for (; at < end; at += 8) {
    uint64_t x;
    std::memcpy(&x, bytes + at, 8);
    const uint64_t high = x & kHighs;
    if (high == 0) continue;
    if constexpr (std::endian::native == std::endian::little) {
      at += static_cast<size_t>(std::countr_zero(high)) / 8;
    } else {
      while ((static_cast<uint8_t>(bytes[at]) & 0x80) == 0) ++at;
    }
    return std::min(at, end);
  }
  return end;
}

// `text` with ASCII capitals lowered, eight bytes at a step: the whole word list passes here.
void lower_ascii_into(std::string_view text, char* out) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t x;
    std::memcpy(&x, text.data() + i, 8);
    // Per byte, with its high bit set aside: past 'Z', and at or past 'A'; capitals are the
    // bytes below 0x80 with the second and not the first.
    const uint64_t low = x & ~kHighs;
    const uint64_t past_z = low + kOnes * (0x7F - 'Z');
    const uint64_t from_a = low + kOnes * (0x80 - 'A');
    const uint64_t upper = (from_a & ~past_z) & ~x & kHighs;
    x |= upper >> 2;  // 0x20 on each capital
    std::memcpy(out + i, &x, 8);
  }
  for (; i < text.size(); ++i) out[i] = lower_ascii(text[i]);
}

// The entries a word list says it holds on its first line (after a byte-order mark), for room
// made at once; a list that says none is given room for one every eight bytes, and one that says
// too many for one every two, the smallest entry.
size_t said_entries(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  size_t said = 0;
  for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9' && said < text.size();
       ++i) {
    said = 10 * said + static_cast<size_t>(text[i] - '0');
  }
  return said == 0 ? text.size() / 8 : std::min(said, text.size() / 2);
}

// Whether `text` with ASCII capitals lowered is `lowered`, of the same length.
bool same_lowered(std::string_view text, std::string_view lowered) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (lower_ascii(text[i]) != lowered[i]) return false;
  }
  return true;
}

// The word list is lowered for the index this many bytes at a time, which stay in the cache.
constexpr size_t kWindowBytes = 1 << 12;

// Cores are found by their length and first bytes, up to this many: a key read in one load, for
// a word's pieces as for the list's cores. Both texts carry as many bytes after their end, which
// the scan for stem ends reads too.
constexpr size_t kKeyBytes = 8;
static_assert(kReadSlack >= 1 + kKeyBytes,
              "a word list read has room for its closing line end and key bytes");

// The first `length` bytes at `bytes` (all eight past that) in memory order, the rest zero.
uint64_t key_bytes(const char* bytes, size_t length) {
  uint64_t x;
  std::memcpy(&x, bytes, kKeyBytes);
  if (length >= kKeyBytes) return x;
  const uint64_t kept = (uint64_t{1} << (8 * length)) - 1;
  return std::endian::native == std::endian::little ? x & kept
                                                    : x & ~(~uint64_t{0} >> (8 * length));
}

size_t slot_of(uint64_t bytes, size_t length, size_t mask) {
  uint64_t h = (bytes ^ (length * 0x9E3779B97F4A7C15u)) * 0xFF51AFD7ED558CCDu;
  return static_cast<size_t>(h ^ (h >> 32)) & mask;
}

// The bucket of the cores of `length` bytes that begin with the key's: a hash of both.
uint32_t bucket_of(uint64_t bytes, size_t length) {
  return static_cast<uint32_t>(slot_of(bytes, length, DicSubset::kBuckets - 1));
}

// A set of strings looked up as cores are, by length and first bytes: a stem's ends are looked up
// in one for every entry of the list, where a general hash set costs several times as much.
class StripSet {
 public:
  explicit StripSet(const TextSet& strings) : strings_(strings.begin(), strings.end()) {
    size_t slots = 16;
    while (slots < 2 * strings_.size()) slots <<= 1;
    slots_.assign(slots, 0);
    for (uint32_t index = 0; index < strings_.size(); ++index) {
      const std::string& s = strings_[index];
      size_t slot = slot_of(key_of(s), s.size(), slots - 1);
      while (slots_[slot] != 0) slot = (slot + 1) & (slots - 1);
      slots_[slot] = index + 1;
    }
  }
  // Whether `piece` is in the set; kKeyBytes bytes must be readable from its start.
  bool contains(std::string_view piece) const {
    const uint64_t key = key_bytes(piece.data(), piece.size());
    const size_t mask = slots_.size() - 1;
    for (size_t slot = slot_of(key, piece.size(), mask); slots_[slot] != 0;
         slot = (slot + 1) & mask) {
      if (strings_[slots_[slot] - 1] == piece) return true;
    }
    return false;
  }

 private:
  // key_bytes of a string that may hold fewer bytes than a key.
  static uint64_t key_of(std::string_view s) {
    char bytes[kKeyBytes] = {};
    std::memcpy(bytes, s.data(), std::min(s.size(), kKeyBytes));
    return key_bytes(bytes, s.size());
  }
  std::vector<std::string> strings_;
  std::vector<uint32_t> slots_;  // index + 1 in strings_; 0 for a free slot
};

// Strips are at most this long for the quick byte tests below; a longer one is still found, by
// lookup alone.
constexpr size_t kQuickStrip = 16;

struct StripRules {
  TextSet heads{""}, tails{""};
  // The file's input conversions (all of non-ASCII text), and whether they can be applied as
  // Hunspell applies them: an output naming a space is not followed here.
  std::vector<std::pair<std::string, std::string>> conversions;
  bool conversions_followed = true;
  // The same, for the lookups of every stem's ends.
  std::optional<StripSet> head_set, tail_set;
  size_t longest_head = 0, longest_tail = 0;
  // Bytes that end a tail and start a head: most stems have neither, and need no lookup.
  std::array<bool, 256> tail_ends{}, head_starts{};
  // [n][b]: some tail of n bytes starts with b, some head of n bytes ends with b. A stem's end
  // or start of n bytes is looked up only then: most lengths are ruled out without a hash.
  std::array<std::array<bool, 256>, kQuickStrip + 1> tail_firsts{}, head_lasts{};
  bool may_be_tail(std::string_view piece) const {
    return piece.size() > kQuickStrip || tail_firsts[piece.size()][static_cast<uint8_t>(piece[0])];
  }
  bool may_be_head(std::string_view piece) const {
    return piece.size() > kQuickStrip ||
           head_lasts[piece.size()][static_cast<uint8_t>(piece.back())];
  }
};

// The strips of an affix file; nothing when the file is not one the selection serves.
std::optional<StripRules> read_strips(std::string_view aff) {
  TextSet prefix, suffix;  // distinct strips: files have hundreds of rules, a few dozen strips
  bool utf8 = false;
  StripRules strips;
  for (size_t pos = 0; pos < aff.size();) {
    size_t end = std::min(aff.find('\n', pos), aff.size());
    std::vector<std::string_view> f = fields(aff.substr(pos, end - pos));
    pos = end + 1;
    if (f.empty()) continue;
    if (std::ranges::find(kUnsoundDirectives, f[0]) != std::end(kUnsoundDirectives)) {
      return std::nullopt;
    }
    if (f[0] == "SET") utf8 = f.size() > 1 && f[1] == "UTF-8";
    // A conversion of ASCII would change the words selected for; others never apply to them.
    if (f[0] == "ICONV" && f.size() > 2) {
      if (!std::ranges::none_of(f[1], [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::nullopt;
      strips.conversions.emplace_back(f[1], f[2]);
      if (f[2].find('_') != std::string_view::npos) strips.conversions_followed = false;
    }
    if (f[0] != "PFX" && f[0] != "SFX") continue;
    // Headers are "PFX flag Y count"; rules "PFX flag strip affix condition ...".
    const bool header = f.size() == 4 && (f[2] == "Y" || f[2] == "N") &&
                        std::ranges::all_of(f[3], [](char c) { return c >= '0' && c <= '9'; });
    if (header || f.size() < 4) continue;
    std::string strip = f[2] == "0" ? std::string() : std::string(f[2]);
    std::ranges::transform(strip, strip.begin(), lower_ascii);
    (f[0] == "PFX" ? prefix : suffix).insert(std::move(strip));
  }
  if (!utf8) return std::nullopt;
  for (const std::string& last : suffix) {
    for (const std::string& before : suffix) {
      for (size_t n = 0; n <= before.size(); ++n) strips.tails.insert(before.substr(0, n) + last);
    }
  }
  for (const std::string& first : prefix) {
    for (const std::string& after : prefix) {
      for (size_t n = 0; n <= after.size(); ++n) {
        strips.heads.insert(first + after.substr(after.size() - n));
      }
    }
  }
  for (const std::string& h : strips.heads) {
    strips.longest_head = std::max(strips.longest_head, h.size());
    if (h.empty()) continue;
    strips.head_starts[static_cast<uint8_t>(h.front())] = true;
    if (h.size() <= kQuickStrip) strips.head_lasts[h.size()][static_cast<uint8_t>(h.back())] = true;
  }
  for (const std::string& t : strips.tails) {
    strips.longest_tail = std::max(strips.longest_tail, t.size());
    if (t.empty()) continue;
    strips.tail_ends[static_cast<uint8_t>(t.back())] = true;
    if (t.size() <= kQuickStrip) {
      strips.tail_firsts[t.size()][static_cast<uint8_t>(t.front())] = true;
    }
  }
  strips.head_set.emplace(strips.heads);
  strips.tail_set.emplace(strips.tails);
  return strips;
}

// The longest strips `stem` (lower-cased, kKeyBytes readable past it) can start and end with:
// they leave the least of it to find.
std::pair<size_t, size_t> cuts_of(const StripRules& strips, std::string_view stem) {
  size_t cut_back = 0, cut_front = 0;
  if (!stem.empty() && strips.tail_ends[static_cast<uint8_t>(stem.back())]) {
    for (size_t n = std::min(strips.longest_tail, stem.size()); n > 0 && cut_back == 0; --n) {
      const std::string_view piece = stem.substr(stem.size() - n);
      if (strips.may_be_tail(piece) && strips.tail_set->contains(piece)) cut_back = n;
    }
  }
  if (!stem.empty() && strips.head_starts[static_cast<uint8_t>(stem.front())]) {
    for (size_t n = std::min(strips.longest_head, stem.size()); n > 0 && cut_front == 0; --n) {
      const std::string_view piece = stem.substr(0, n);
      if (strips.may_be_head(piece) && strips.head_set->contains(piece)) cut_front = n;
    }
  }
  return {cut_front, cut_back};
}

}  // namespace

struct DicSubset::Strips : StripRules {};

DicSubset::DicSubset() = default;

std::optional<DicSubset> DicSubset::open(const std::filesystem::path& aff,
                                         const std::filesystem::path& dic,
                                         const std::atomic<bool>* stop) {
  std::optional<std::string> aff_text = read_file(aff);
  if (!aff_text) return std::nullopt;
  std::optional<StripRules> rules = read_strips(*aff_text);
  if (!rules) return std::nullopt;
  std::optional<std::string> text = read_file(dic);
  if (!text || text->size() >= kMaxListBytes) return std::nullopt;

  DicSubset subset;
  const Strips strips{std::move(*rules)};
  subset.conversions_ = strips.conversions;
  subset.conversions_followed_ = strips.conversions_followed;
  subset.text_ = std::move(*text);
  // A closing line end stops every scan below without a bound check; the entries stay the same.
  // The zeros after it let a key or a stem's end be read in whole words.
  if (subset.text_.empty() || subset.text_.back() != '\n') subset.text_.push_back('\n');
  subset.text_.append(kKeyBytes, '\0');

  // Many documents ask a word besides those expected: the index is built at once, where the list
  // is opened off the conversion's path, rather than at the first such word, on it.
  if (!subset.index(strips, stop)) return std::nullopt;
  return subset;
}

bool DicSubset::index(const Strips& strips, const std::atomic<bool>* stop) {
  const std::string& t = text_;
  const size_t size = t.size() - kKeyBytes;
  const char* const bytes = t.data();
  // The list is opened while pages are read, where memory peaks: nothing here is larger than it
  // needs to be.
  const size_t lines = said_entries(std::string_view(bytes, size));
  entries_.reserve(lines);
  std::vector<uint32_t> buckets;  // each entry's, taken while its core is at hand
  buckets.reserve(lines);
  // The stems are compared lowered, in a window of the list lowered a stretch at a time rather
  // than in a copy of it: the cores found later are few, and compared as they stand. Each stem
  // has a key's bytes past it in the window, for the reads of whole keys.
  std::string window;
  size_t window_start = 0, window_end = 0;
  // The first line is the count.
  size_t pos = std::min(t.find('\n'), size);
  pos = pos < size ? pos + 1 : size;
  while (pos < size) {
    // The stem ends at its flags, morphology or anything that might start them (a stem taken
    // short only widens the choice), or at the end of the line.
    const size_t stem_end = stem_end_from(bytes, pos);
    size_t end = stem_end;
    if (bytes[end] != '\n') {
      end = static_cast<size_t>(
          static_cast<const char*>(std::memchr(bytes + end, '\n', size - end)) - bytes);
    }
    Entry entry;
    entry.line = static_cast<uint32_t>(pos);
    const size_t length = stem_end - pos;
    if (stem_end + kKeyBytes > window_end) {
      if (stop && stop->load(std::memory_order_relaxed)) return false;
      window_start = pos;
      window_end = std::min(t.size(), pos + std::max(kWindowBytes, length + kKeyBytes));
      if (window.size() < window_end - window_start) window.resize(window_end - window_start);
      lower_ascii_into(std::string_view(bytes + window_start, window_end - window_start),
                       window.data());
    }
    const char* const stem = window.data() + (pos - window_start);
    const auto [cut_front, cut_back] = cuts_of(strips, std::string_view(stem, length));
    uint32_t bucket = kStripped;
    const size_t core_length = length - std::min(length, cut_front + cut_back);
    // A core beyond what an entry holds (no word of a language) is taken for every word, as if
    // all strip: more entries loaded never change an answer.
    if (core_length > 0 && cut_front <= UINT16_MAX && core_length <= UINT16_MAX) {
      entry.core_from = static_cast<uint16_t>(cut_front);
      entry.core_length = static_cast<uint16_t>(core_length);
      longest_core_ = std::max(longest_core_, core_length);
      bucket = bucket_of(key_bytes(stem + cut_front, core_length), core_length);
    }
    entries_.push_back(entry);
    buckets.push_back(bucket);
    pos = end + 1;
  }
  // One counting sort fills the buckets; the stripped entries stand last, apart. Counted two
  // places on, each bucket's start is one place on once counted, and where it belongs once filled.
  bucket_start_.assign(kBuckets + 3, 0);
  for (uint32_t bucket : buckets) ++bucket_start_[bucket + 2];
  for (size_t k = 2; k < bucket_start_.size(); ++k) bucket_start_[k] += bucket_start_[k - 1];
  bucket_.resize(buckets.size());
  for (uint32_t index = 0; index < buckets.size(); ++index) {
    bucket_[bucket_start_[buckets[index] + 1]++] = index;
  }
  chosen_.assign(entries_.size(), 0);
  return true;
}

size_t DicSubset::line_end(size_t index) const {
  // The list's last line ends at its closing line end, before the key bytes.
  return index + 1 < entries_.size() ? entries_[index + 1].line - 1 : text_.size() - kKeyBytes - 1;
}

std::string DicSubset::initial(std::span<const std::string> expected) {
  std::vector<uint32_t> picked;
  for (uint32_t index : bucket(kStripped)) {
    if (chosen_[index]) continue;
    chosen_[index] = 1;
    picked.push_back(index);
  }
  for (const std::string& word : expected) {
    std::optional<std::string> form = lookup_form(word);
    if (!form) continue;
    if (!is_ascii(*form)) pick_beyond_ascii(picked);
    pick(std::move(*form), picked);
  }
  return list_of(picked);
}

std::optional<std::string> DicSubset::lookup_form(std::string_view word) const {
  if (is_ascii(word)) {
    std::string lowered(word.size(), '\0');
    std::ranges::transform(word, lowered.begin(), lower_ascii);
    return lowered;
  }
  if (!conversions_followed_) return std::nullopt;
  // The file's conversions first, as Hunspell makes them: at each byte the longest input that
  // starts there.
  std::string converted;
  converted.reserve(word.size());
  for (size_t i = 0; i < word.size();) {
    const std::pair<std::string, std::string>* longest = nullptr;
    for (const auto& conversion : conversions_) {
      if (word.substr(i).starts_with(conversion.first) &&
          (!longest || conversion.first.size() > longest->first.size())) {
        longest = &conversion;
      }
    }
    if (longest) {
      converted += longest->second;
      i += longest->first.size();
    } else {
      converted.push_back(word[i++]);
    }
  }
  // Hunspell changes the case of the other characters too. A letter beyond ASCII changes into
  // one beyond ASCII, which only the entries beyond ASCII hold (all taken for such a word); the
  // few whose other case is an ASCII letter (dotted and dotless i, long s, the kelvin sign)
  // would reach ASCII entries the test below cannot see.
  for (int32_t i = 0, n = static_cast<int32_t>(converted.size()); i < n;) {
    UChar32 c = 0;
    U8_NEXT(converted.data(), i, n, c);
    if (c < 0) return std::nullopt;
    if (c >= 0x80 && (u_tolower(c) < 0x80 || u_toupper(c) < 0x80 || u_totitle(c) < 0x80))
      return std::nullopt;
  }
  std::ranges::transform(converted, converted.begin(), lower_ascii);
  return converted;
}

void DicSubset::pick_beyond_ascii(std::vector<uint32_t>& picked) {
  if (beyond_ascii_taken_) return;
  beyond_ascii_taken_ = true;
  // The list's bytes beyond ASCII are found eight at a time, each leading to the entry that holds
  // it: most lines have none, and looking at them one by one would cost most of the selection.
  const char* const bytes = text_.data();
  const size_t size = text_.size() - kKeyBytes;
  uint32_t index = 0;
  for (size_t at = 0; at < size && index < entries_.size();) {
    const size_t high = next_beyond_ascii(bytes, at, size);
    if (high >= size) break;
    while (index < entries_.size() && line_end(index) <= high) ++index;
    if (index == entries_.size()) break;
    if (entries_[index].line > high) {  // on the count line
      at = high + 1;
      continue;
    }
    if (!chosen_[index]) {
      chosen_[index] = 1;
      picked.push_back(index);
    }
    at = line_end(index) + 1;
    ++index;
  }
}

bool DicSubset::served(std::string_view lowered) const {
  return std::ranges::any_of(served_, [&](const std::string& before) {
    return before.find(lowered) != std::string::npos;
  });
}

std::optional<std::string> DicSubset::select(std::string_view word) {
  std::optional<std::string> form = lookup_form(word);
  if (!form) return std::nullopt;
  if (served(*form)) return std::string();
  std::vector<uint32_t> picked;
  if (!is_ascii(*form)) pick_beyond_ascii(picked);
  pick(std::move(*form), picked);
  if (picked.empty()) return std::string();
  return list_of(picked);
}

std::string DicSubset::select(std::span<const std::string> words) {
  std::vector<uint32_t> picked;
  for (const std::string& word : words) {
    std::optional<std::string> form = lookup_form(word);
    if (!form || served(*form)) continue;
    if (!is_ascii(*form)) pick_beyond_ascii(picked);
    pick(std::move(*form), picked);
  }
  if (picked.empty()) return std::string();
  return list_of(picked);
}

void DicSubset::pick(std::string lowered, std::vector<uint32_t>& picked) {
  if (served(lowered)) return;
  // Every piece of the word no longer than the longest core is looked up.
  const size_t size = lowered.size();
  lowered.append(kKeyBytes, '\0');
  for (size_t i = 0; i < size; ++i) {
    for (size_t length = 1; length <= size - i && length <= longest_core_; ++length) {
      const uint64_t key = key_bytes(lowered.data() + i, length);
      for (uint32_t index : bucket(bucket_of(key, length))) {
        const Entry& e = entries_[index];
        if (chosen_[index] || e.core_length != length ||
            !same_lowered(std::string_view(text_).substr(e.line + e.core_from, length),
                          std::string_view(lowered).substr(i, length))) {
          continue;
        }
        chosen_[index] = 1;
        picked.push_back(index);
      }
    }
  }
  lowered.resize(size);
  served_.push_back(std::move(lowered));
}

std::string DicSubset::list_of(std::vector<uint32_t>& picked) {
  // In the order of the file, as Hunspell would have read them: homonyms keep their order.
  std::ranges::sort(picked);
  std::string out = std::to_string(std::max<size_t>(picked.size(), 1));
  out.push_back('\n');
  for (uint32_t index : picked) {
    const Entry& e = entries_[index];
    out.append(text_, e.line, line_end(index) - e.line);
    out.push_back('\n');
  }
  return out;
}

}  // namespace scrivane
