#include "scrivane/layout/furniture.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "scrivane/text/unicode.h"

namespace scrivane::layout {

namespace {

// Rows closer than this (points, or this share of the line's size when larger) share a
// baseline: the left and right parts of one head.
constexpr float kRowTolerance = 2.0f;
constexpr float kRowShare = 0.3f;
// Heads, feet and page numbers are set no larger than the body text (with this much slack, in
// points): a larger line at the top of a page is a title or a heading.
constexpr float kBodySlack = 0.5f;
// Sizes this close (points) are one size; a size setting this share of all characters is a
// size of running text.
constexpr float kSameSize = 0.25f;
constexpr float kBodyShare = 0.2f;
// A first or last row standing where recognised heads or feet stand on at least two other
// pages (within these distances, in points) is the same furniture with another text (the
// other parity's head, the head of a page whose parity has too few pages to show the rule)...
constexpr float kTwinBaseline = 1.5f;
constexpr float kTwinSize = 0.3f;
// ...unless it is longer than a head ever is.
constexpr size_t kMaxTwinWords = 15;
// A page number has at most this many digits.
constexpr size_t kMaxPageDigits = 5;
// A head naming the document on a page after the first, where no other page shows it again
// (a two-page paper): a run of at least this many of the title's words...
constexpr size_t kMinTitleEcho = 3;
// ...or a short author head ("Brandt et al.", at most this many words)...
constexpr size_t kMaxAuthorHeadWords = 6;
// ...in a first row set off from the next by at least this many body sizes, baseline to
// baseline (ordinary leading is about 1.2): a paragraph's line is never that far from its next.
constexpr float kHeadGap = 1.8f;
// A title page's notice ("Draft version March 12, 2023", "Preprint submitted to a Journal
// May 26, 2018") dates the copy: a month's name at most this many words from a year.
constexpr size_t kDateReach = 2;
// A notice names the journal, its volume and the style besides the date, in at most this many
// words a line.
constexpr size_t kMaxNoticeWords = 24;
// A notice's second row follows its first within this many sizes, baseline to baseline.
constexpr float kNoticeLeading = 1.5f;
// Documents of up to this many pages show a head on too few pages (once per parity after the
// title page) for repetition to find it; longer ones leave heads to repetition alone.
constexpr size_t kShortDocument = 3;

// A signature at one end of at least this share of the pages of one parity (the first page
// aside), and on at least this many of them, is furniture without a head of the other parity
// to alternate with: a share short of all keeps a line that recurs on some pages by chance.
constexpr float kOneSidedShare = 0.9f;
constexpr size_t kMinOneSided = 4;

// ceil(count × share), in single precision like every other layout threshold, at least the
// minimum recurrence.
size_t threshold_of(size_t count) {
  size_t share = static_cast<size_t>(std::ceil(static_cast<float>(count) * kRecurrence));
  return std::max(share, kMinRecurrence);
}

Parity parity_of(size_t page) {
  return page % 2 == 0 ? Parity::Even : Parity::Odd;
}

bool larger_than_body(const Line& line, float body_size) {
  return line.size > body_size + kBodySlack;
}

// Whether the line may be a head that repeats: set no larger than the body, or, after the
// title page, larger but not bold (some classes set their running heads a size above the
// body). A larger line repeated at the pages' ends is never a heading, which is seen once.
bool may_recur(const Line& line, float body_size, size_t page) {
  return !larger_than_body(line, body_size) || (page > 0 && !line.bold);
}

bool is_digits(std::string_view s) {
  return !s.empty() && s.size() <= kMaxPageDigits &&
         std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// A roman numeral from 1 to 3999 in canonical spelling, either case throughout.
bool is_roman(std::string_view s) {
  if (s.empty() || s.size() > 15) return false;
  auto value_of = [](char c) {
    switch (c | 0x20) {
      case 'i':
        return 1;
      case 'v':
        return 5;
      case 'x':
        return 10;
      case 'l':
        return 50;
      case 'c':
        return 100;
      case 'd':
        return 500;
      case 'm':
        return 1000;
      default:
        return 0;
    }
  };
  bool upper = s[0] >= 'A' && s[0] <= 'Z';
  int value = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    int v = value_of(s[i]);
    if (v == 0 || (s[i] >= 'A' && s[i] <= 'Z') != upper) return false;
    int next = i + 1 < s.size() ? value_of(s[i + 1]) : 0;
    value += next > v ? -v : v;
  }
  if (value < 1 || value > 3999) return false;
  constexpr std::pair<int, std::string_view> kDigits[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string canonical;
  for (auto [v, spelling] : kDigits) {
    for (; value >= v; value -= v) canonical += spelling;
  }
  std::string lower(s);
  for (char& c : lower) c = static_cast<char>(c | 0x20);
  return canonical == lower;
}

// The number a line starts or ends with as a word of its own ("2 A. Author", "Title 3").
std::optional<int64_t> end_number(const Line& line) {
  if (line.words.empty()) return std::nullopt;
  for (const Word* word : {&line.words.front(), &line.words.back()}) {
    if (!is_digits(word->text)) continue;
    int64_t value = 0;
    for (char c : word->text) value = value * 10 + (c - '0');
    return value;
  }
  return std::nullopt;
}

// The number of a page-number line ("7", "Page 7 of 9", "– 7 –"); nothing for a roman one.
std::optional<int64_t> digits_of(std::string_view text) {
  size_t at = text.find_first_of("0123456789");
  if (at == std::string_view::npos) return std::nullopt;
  int64_t value = 0;
  for (size_t k = at; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k)
    value = value * 10 + (text[k] - '0');
  return value;
}

bool is_dash(std::string_view s) {
  return s == "-" || s == "\u2013" || s == "\u2014";
}

// The one character whose full lowercase mapping, taken alone in the root locale, is not its
// simple one: capital I with dot above, lowered to "i" and a combining dot.
constexpr UChar32 kDottedCapitalI = 0x0130;

// Appends the full lowercase mapping of one scalar value. The mapping is taken for the
// character alone in the root locale, so it does not depend on its neighbours (as a sigma
// does in to_lower, which maps whole strings) or on the process locale. Alone, every
// character but one lowers as its simple mapping does, which is a table lookup rather than a
// string conversion for each letter.
void append_lower(std::string& out, UChar32 c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
    return;
  }
  if (c != kDottedCapitalI) {
    append_utf8(out, static_cast<char32_t>(u_tolower(c)));
    return;
  }
  UChar src[2];
  int32_t src_len = 0;
  U16_APPEND_UNSAFE(src, src_len, c);
  // Full lowercase mappings are at most three UTF-16 units long.
  UChar dest[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = u_strToLower(dest, 8, src, src_len, "", &status);
  if (U_FAILURE(status) || len > 8) {
    append_utf8(out, static_cast<char32_t>(c));
    return;
  }
  for (int32_t i = 0; i < len;) {
    UChar32 lower;
    U16_NEXT(dest, i, len, lower);
    append_utf8(out, static_cast<char32_t>(lower));
  }
}

// The text's runs of letters and digits, each in its full lowercase mapping.
std::vector<std::string> folded_words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (size_t i = 0; i < text.size();) {
    char32_t c = next_scalar(text, i);
    if (is_alphabetic(c) || is_numeric(c)) {
      append_lower(word, static_cast<UChar32>(c));
    } else if (!word.empty()) {
      out.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

}  // namespace

std::vector<std::optional<Extreme>> extremes(const std::vector<Line>& lines) {
  std::vector<size_t> order(lines.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return total_less(lines[a].baseline, lines[b].baseline);
  });
  // Row of each line, counted from the top.
  std::vector<size_t> row(lines.size(), 0);
  size_t rows = 0;
  float row_baseline = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    const Line& line = lines[order[k]];
    float tolerance = std::fmax(kRowTolerance, kRowShare * line.size);
    if (k == 0 || !(std::fabs(line.baseline - row_baseline) <= tolerance)) {
      ++rows;
      row_baseline = line.baseline;
    }
    row[order[k]] = rows - 1;
  }
  std::vector<std::optional<Extreme>> out(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t from_top = row[i];
    size_t from_bottom = rows - 1 - row[i];
    if (from_top < kExtremeRows && from_top <= from_bottom) {
      out[i] = Extreme{Edge::Top, from_top};
    } else if (from_bottom < kExtremeRows) {
      out[i] = Extreme{Edge::Bottom, from_bottom};
    }
  }
  return out;
}

namespace {

// The signature of `line` written over `out`, which keeps its capacity: every line of every
// page is signed. Read word by word rather than from the line's text, which is its words
// joined by one space, for the same reason. With a `limit`, it stops once `out` holds that many
// bytes: a signature is only ever appended to, so they begin the whole one.
void sign_into(const Line& line, std::string& out,
               size_t limit = std::numeric_limits<size_t>::max()) {
  out.clear();
  if (limit == std::numeric_limits<size_t>::max()) {
    size_t length = line.words.size();
    for (const Word& word : line.words) length += word.text.size();
    out.reserve(length);
  }
  bool in_number = false;
  for (const Word& word : line.words) {
    in_number = false;  // the space before the word, or the line's start
    const auto* bytes = reinterpret_cast<const uint8_t*>(word.text.data());
    const size_t size = word.text.size();
    for (size_t i = 0; i < size;) {
      UChar32 c = bytes[i];
      if (c < 0x80) {
        ++i;
      } else {
        // Unlike next_scalar, this reads an ill-formed sequence as one U+FFFD over its maximal
        // subpart, as utf8_lossy replaces it: a broken character is one character of the line.
        U8_NEXT_OR_FFFD(bytes, i, size, c);
      }
      if (c >= '0' && c <= '9') {
        if (!in_number) out.push_back('#');
        in_number = true;
        continue;
      }
      in_number = false;
      if (is_white_space(static_cast<char32_t>(c))) continue;
      if (c < 0x80) {
        out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
      } else {
        append_lower(out, c);
      }
      if (out.size() >= limit) return;
    }
  }
}

// Signatures are told apart by their first bytes, this many, before they are written whole.
constexpr size_t kSignatureHead = 8;

uint64_t head_of(std::string_view signature) {
  uint64_t head = 0;
  std::memcpy(&head, signature.data(), kSignatureHead);
  return head;
}

}  // namespace

std::string signature(const Line& line) {
  std::string out;
  sign_into(line, out);
  return out;
}

bool is_page_number(std::string_view text) {
  std::vector<std::string_view> tokens = split_white_space(text);
  auto lower_is = [](std::string_view token, std::string_view word) {
    return token.size() == word.size() &&
           std::equal(token.begin(), token.end(), word.begin(),
                      [](char a, char b) { return (a | 0x20) == b; });
  };
  std::span<const std::string_view> t(tokens);
  if (t.size() == 3 && is_dash(t[0]) && is_dash(t[2])) t = t.subspan(1, 1);
  if (!t.empty() && lower_is(t[0], "page")) t = t.subspan(1);
  if (t.size() == 3 && lower_is(t[1], "of") && is_digits(t[2])) t = t.first(1);
  // A lone capital ("X", "V", "C") is more often a label than a page number.
  return t.size() == 1 &&
         (is_digits(t[0]) || (is_roman(t[0]) && (t[0].size() > 1 || (t[0][0] & 0x20) != 0)));
}

size_t pages_of_parity(size_t page_count, Parity parity) {
  if (page_count == 0) return 0;
  return parity == Parity::Even ? (page_count + 1) / 2 - 1 : page_count / 2;
}

namespace {

// The extreme rows of the first `n` pages that have a height, and the signature of each line in
// them: the stripping asks them of the same lines several times. Pages without a height have
// neither.
struct Ends {
  std::vector<std::vector<std::optional<Extreme>>> at;
  std::vector<std::vector<std::string>> signatures;
};

Ends ends_of(const std::vector<std::vector<Line>>& pages, std::span<const float> heights,
             size_t n) {
  Ends ends;
  ends.at.resize(n);
  ends.signatures.resize(n);
  for (size_t i = 0; i < n; ++i) {
    if (!(heights[i] > 0)) continue;
    ends.at[i] = extremes(pages[i]);
    ends.signatures[i].resize(pages[i].size());
    for (size_t k = 0; k < pages[i].size(); ++k) {
      if (ends.at[i][k]) sign_into(pages[i][k], ends.signatures[i][k]);
    }
  }
  return ends;
}

Tallies tally_ends(const std::vector<std::vector<Line>>& pages, const Ends& ends, size_t n,
                   float body_size) {
  Tallies tallies;
  std::vector<std::pair<Edge, std::string>> seen;
  std::vector<std::string> signatures;
  for (size_t i = 0; i < n; ++i) {
    if (ends.at[i].empty()) continue;
    seen.clear();
    const std::vector<std::optional<Extreme>>& at = ends.at[i];
    for (size_t k = 0; k < pages[i].size(); ++k) {
      if (at[k] && may_recur(pages[i][k], body_size, i))
        seen.emplace_back(at[k]->edge, ends.signatures[i][k]);
    }
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    signatures.clear();
    for (const auto& [edge, sig] : seen) {
      // The first page carries the title block, not one of two alternating heads.
      if (i > 0) ++tallies.band(edge, parity_of(i))[sig];
      signatures.push_back(sig);
    }
    // A signature at both ends of one page still counts once for the page.
    std::sort(signatures.begin(), signatures.end());
    signatures.erase(std::unique(signatures.begin(), signatures.end()), signatures.end());
    for (const std::string& sig : signatures) ++tallies.global[sig];
  }
  return tallies;
}

}  // namespace

Tallies tally(const std::vector<std::vector<Line>>& pages, std::span<const float> heights,
              float body_size) {
  const size_t n = std::min(pages.size(), heights.size());
  return tally_ends(pages, ends_of(pages, heights, n), n, body_size);
}

std::optional<std::vector<std::string>> alternates(const Tallies& tallies, Edge edge, Parity parity,
                                                   size_t page_count) {
  const size_t pages = pages_of_parity(page_count, parity);
  const Tally& band = tallies.band(edge, parity);
  if (pages < kMinRecurrence || band.empty()) return std::nullopt;
  const size_t threshold = threshold_of(pages);
  std::vector<std::string> out;
  for (const auto& [sig, count] : band) {
    if (count >= threshold) out.push_back(sig);
  }
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// The largest size that sets a good share of the document's characters: the running text, even
// where references and captions in a smaller size carry as many.
float body_size_of(const std::vector<std::vector<Line>>& pages) {
  struct Bucket {
    float size;
    float characters;
  };
  std::vector<Bucket> buckets;
  float total = 0;
  for (const auto& lines : pages) {
    for (const Line& line : lines) {
      if (!std::isfinite(line.size)) continue;
      size_t characters = 0;
      for (const Word& word : line.words) characters += word.text.size();
      auto bucket = std::ranges::find_if(
          buckets, [&](const Bucket& b) { return std::fabs(b.size - line.size) < kSameSize; });
      if (bucket == buckets.end()) {
        buckets.push_back({line.size, 0});
        bucket = buckets.end() - 1;
      }
      bucket->characters += static_cast<float>(characters);
      total += static_cast<float>(characters);
    }
  }
  float body = 0;
  for (const Bucket& b : buckets) {
    if (b.characters >= kBodyShare * total && b.size > body) body = b.size;
  }
  return body > 0 ? body : 10.0f;
}

// Whether each end of the document's pages alternates between two heads.
std::array<bool, 2> alternating_edges(const Tallies& tallies, size_t page_count) {
  std::array<bool, 2> out{};
  for (Edge edge : {Edge::Top, Edge::Bottom}) {
    auto even = alternates(tallies, edge, Parity::Even, page_count);
    auto odd = alternates(tallies, edge, Parity::Odd, page_count);
    if (!even || !odd || even->empty() || odd->empty()) continue;
    auto missing_from = [](const std::vector<std::string>& some,
                           const std::vector<std::string>& other) {
      return std::any_of(some.begin(), some.end(), [&](const std::string& sig) {
        return !std::binary_search(other.begin(), other.end(), sig);
      });
    };
    out[static_cast<size_t>(edge)] = missing_from(*even, *odd) && missing_from(*odd, *even);
  }
  return out;
}

// The words name a month and, within kDateReach words, a year of four digits.
bool carries_date(std::span<const std::string> words) {
  static constexpr std::string_view kMonths[] = {"january",   "february", "march",    "april",
                                                 "may",       "june",     "july",     "august",
                                                 "september", "october",  "november", "december"};
  auto is_month = [](const std::string& w) {
    return w.size() >= 3 && std::ranges::any_of(kMonths, [&](std::string_view m) {
             return m == w || (w.size() <= 4 && m.starts_with(w));
           });
  };
  auto is_year = [](const std::string& w) {
    return w.size() == 4 && (w.starts_with("19") || w.starts_with("20")) &&
           std::ranges::all_of(w, [](char c) { return c >= '0' && c <= '9'; });
  };
  for (size_t i = 0; i < words.size(); ++i) {
    if (!is_month(words[i])) continue;
    size_t from = i >= kDateReach ? i - kDateReach : 0;
    size_t to = std::min(words.size(), i + kDateReach + 1);
    for (size_t j = from; j < to; ++j) {
      if (is_year(words[j])) return true;
    }
  }
  return false;
}

// The title's words: those of the first page's lines in its largest size.
std::vector<std::string> title_words(const std::vector<Line>& first_page) {
  float largest = 0;
  for (const Line& line : first_page) {
    if (std::isfinite(line.size)) largest = std::fmax(largest, line.size);
  }
  std::vector<std::string> out;
  for (const Line& line : first_page) {
    if (!(std::fabs(line.size - largest) < kSameSize)) continue;
    for (std::string& word : folded_words(line.text())) out.push_back(std::move(word));
  }
  return out;
}

// The line names the document as a running head does: a short author head ending "et al.",
// or a run of the title's words.
bool names_document(const Line& line, std::span<const std::string> title) {
  const std::vector<std::string> words = folded_words(line.text());
  const size_t n = words.size();
  if (n >= 2 && n <= kMaxAuthorHeadWords && words[n - 2] == "et" && words[n - 1] == "al")
    return true;
  return n >= kMinTitleEcho && n <= title.size() && !std::ranges::search(title, words).empty();
}

}  // namespace

size_t strip(std::vector<std::vector<Line>>& pages, std::span<const float> heights) {
  const size_t page_count = pages.size();
  const size_t n = std::min(page_count, heights.size());
  const float body_size = body_size_of(pages);
  const Ends ends = ends_of(pages, heights, n);
  const std::vector<std::vector<std::optional<Extreme>>>& at = ends.at;
  const Tallies tallies = tally_ends(pages, ends, n, body_size);
  const size_t global_threshold = threshold_of(page_count);
  const std::array<bool, 2> alternating = alternating_edges(tallies, page_count);

  // A line repeated in the body of some page is text, whatever repeats at the pages' ends. The
  // title page's notice (venue, journal, copyright) repeats the heads of the others without
  // making them text. Only the signatures of lines at the ends are ever asked about: they are
  // kept, each marked once a body line has it too.
  std::unordered_map<std::string, bool> at_ends;
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < at[i].size(); ++k) {
      if (at[i][k]) at_ends.try_emplace(ends.signatures[i][k], false);
    }
  }
  // Most body lines share no first bytes with any line at the ends: those are signed no further.
  std::vector<uint64_t> heads;
  for (const auto& [sig, in_body] : at_ends) {
    if (sig.size() >= kSignatureHead) heads.push_back(head_of(sig));
  }
  std::ranges::sort(heads);
  std::string body_signature;
  for (size_t i = 1; i < n; ++i) {
    if (!(heights[i] > 0)) continue;
    for (size_t k = 0; k < pages[i].size(); ++k) {
      if (at[i][k]) continue;
      sign_into(pages[i][k], body_signature, kSignatureHead);
      if (body_signature.size() >= kSignatureHead) {
        if (!std::ranges::binary_search(heads, head_of(body_signature))) continue;
        sign_into(pages[i][k], body_signature);
      }
      if (auto found = at_ends.find(body_signature); found != at_ends.end()) found->second = true;
    }
  }
  auto in_body = [&](const std::string& sig) {
    auto found = at_ends.find(sig);
    return found != at_ends.end() && found->second;
  };

  // Heads that carry the page's number at one end ("2 A. Author", "Title 3"): the number runs
  // with the page index on several pages, as that of page-number lines does.
  std::vector<std::pair<size_t, size_t>> carriers;  // (page, line)
  std::unordered_map<int64_t, size_t> offsets;
  for (size_t i = 0; i < n; ++i) {
    if (at[i].empty()) continue;
    int64_t last_offset = 0;
    bool counted = false;
    for (size_t k = 0; k < pages[i].size(); ++k) {
      const Line& line = pages[i][k];
      // Heads only: the last line of a page may end with any number (a reference's pages).
      if (!at[i][k] || at[i][k]->depth != 0 || larger_than_body(line, body_size) || line.bold ||
          line.words.empty() || line.words.size() > kMaxTwinWords)
        continue;
      std::optional<int64_t> number = end_number(line);
      if (at[i][k]->edge != Edge::Top && !is_page_number(line.text())) continue;
      if (!number) continue;
      int64_t offset = *number - static_cast<int64_t>(i);
      carriers.emplace_back(i, k);
      if (!counted || offset != last_offset) ++offsets[offset];
      counted = true;
      last_offset = offset;
    }
  }
  auto agreed = std::max_element(offsets.begin(), offsets.end(), [](auto& a, auto& b) {
    return a.second < b.second || (a.second == b.second && a.first > b.first);
  });
  std::optional<int64_t> offset;
  if (agreed != offsets.end() && agreed->second >= kMinRecurrence) offset = agreed->first;

  // A line at one end of nearly every page of one parity is furniture even when the other
  // parity shows nothing there to alternate with (a foot on the even pages only).
  std::array<size_t, 2> one_sided_min{};
  for (Parity parity : {Parity::Even, Parity::Odd}) {
    const size_t pages_of = pages_of_parity(page_count, parity);
    one_sided_min[static_cast<size_t>(parity)] =
        std::max(kMinOneSided,
                 static_cast<size_t>(std::ceil(kOneSidedShare * static_cast<float>(pages_of))));
  }

  // The lines that are furniture by their own text.
  std::vector<std::vector<bool>> furniture(n);
  struct Seat {
    size_t page;
    Edge edge;
    float baseline, size;
  };
  std::vector<Seat> seats;
  for (size_t i = 0; i < n; ++i) {
    furniture[i].assign(pages[i].size(), false);
    if (at[i].empty()) continue;
    const Parity parity = parity_of(i);
    const size_t parity_min = threshold_of(pages_of_parity(page_count, parity));
    const size_t parity_slot = static_cast<size_t>(parity);
    for (size_t k = 0; k < pages[i].size(); ++k) {
      const Line& line = pages[i][k];
      if (!at[i][k] || !may_recur(line, body_size, i)) continue;
      const Edge edge = at[i][k]->edge;
      const std::string text = line.text();
      // A page number is set no larger than the body: a larger one is a heading's ("2").
      bool found = !larger_than_body(line, body_size) && is_page_number(text);
      // Where the pages' numbers run with their index, a number that does not is text (a
      // table's cell, an axis label at the top of a page).
      if (std::optional<int64_t> value = found ? digits_of(text) : std::nullopt;
          value && offset && *value != *offset + static_cast<int64_t>(i))
        found = false;
      bool numbered = found;
      if (!found) {
        const std::string& sig = ends.signatures[i][k];
        if (in_body(sig)) continue;
        auto global = tallies.global.find(sig);
        found = global != tallies.global.end() && global->second >= global_threshold;
        if (!found && i > 0) {
          const Tally& band = tallies.band(edge, parity);
          auto banded = band.find(sig);
          size_t count = banded == band.end() ? 0 : banded->second;
          found = alternating[static_cast<size_t>(edge)] ? count >= parity_min
                                                         : count >= one_sided_min[parity_slot];
        }
      }
      furniture[i][k] = found;
      if (found && !numbered && at[i][k]->depth == 0)
        seats.push_back({i, edge, line.baseline, line.size});
    }
  }

  if (offset) {
    for (auto [i, k] : carriers) {
      const Line& line = pages[i][k];
      if (furniture[i][k] || end_number(line) != *offset + static_cast<int64_t>(i)) continue;
      if (in_body(ends.signatures[i][k])) continue;
      furniture[i][k] = true;
      seats.push_back({i, at[i][k]->edge, line.baseline, line.size});
    }
  }

  // In a short document, a first row naming the document, set off from the text below as
  // heads are.
  if (n > 1 && page_count <= kShortDocument) {
    const std::vector<std::string> title = title_words(pages[0]);
    for (size_t i = 1; i < n; ++i) {
      if (at[i].empty()) continue;
      std::vector<size_t> row;
      bool named = false, plain = true;
      float baseline = 0, below = std::numeric_limits<float>::infinity();
      for (size_t k = 0; k < pages[i].size(); ++k) {
        const Line& line = pages[i][k];
        if (!at[i][k] || at[i][k]->edge != Edge::Top) continue;
        if (at[i][k]->depth == 1) below = std::fmin(below, line.baseline);
        if (at[i][k]->depth != 0) continue;
        row.push_back(k);
        baseline = line.baseline;
        plain = plain && !furniture[i][k] && !larger_than_body(line, body_size) && !line.bold &&
                line.words.size() <= kMaxTwinWords && !in_body(ends.signatures[i][k]);
        named = named || names_document(line, title);
      }
      if (!named || !plain || !(below - baseline >= kHeadGap * body_size)) continue;
      for (size_t k : row) {
        furniture[i][k] = true;
        seats.push_back({i, Edge::Top, pages[i][k].baseline, pages[i][k].size});
      }
    }
  }

  // The title page's first or last row when it dates the copy: a notice of the draft, the
  // preprint or the printing, which the other pages do not repeat. A second row of the
  // notice, in its size at ordinary leading, goes with it ("Typeset using ...").
  if (n > 0 && !at[0].empty()) {
    for (Edge edge : {Edge::Top, Edge::Bottom}) {
      auto row_of = [&](size_t depth) {
        std::vector<size_t> row;
        for (size_t k = 0; k < pages[0].size(); ++k) {
          if (at[0][k] && at[0][k]->edge == edge && at[0][k]->depth == depth) row.push_back(k);
        }
        return row;
      };
      // Set smaller than the body: the last line of a one-page text may name a date too.
      auto plain = [&](const Line& line) {
        return line.size < body_size - kBodySlack && !line.bold &&
               line.words.size() <= kMaxNoticeWords;
      };
      std::vector<size_t> row = row_of(0);
      bool dated = std::ranges::any_of(
          row, [&](size_t k) { return carries_date(folded_words(pages[0][k].text())); });
      if (row.empty() || !dated ||
          !std::ranges::all_of(row, [&](size_t k) { return plain(pages[0][k]); }))
        continue;
      for (size_t k : row) furniture[0][k] = true;
      const Line& notice = pages[0][row.front()];
      std::vector<size_t> next = row_of(1);
      bool second = !next.empty() && std::ranges::all_of(next, [&](size_t k) {
        const Line& line = pages[0][k];
        return plain(line) && std::fabs(line.size - notice.size) <= kTwinSize &&
               std::fabs(line.baseline - notice.baseline) <= kNoticeLeading * notice.size;
      });
      if (second) {
        for (size_t k : next) furniture[0][k] = true;
      }
    }
  }

  // First and last rows standing where recognised furniture stands on another page.
  for (size_t i = 0; i < n; ++i) {
    if (at[i].empty()) continue;
    for (size_t k = 0; k < pages[i].size(); ++k) {
      const Line& line = pages[i][k];
      if (furniture[i][k] || !at[i][k] || at[i][k]->depth != 0) continue;
      if (larger_than_body(line, body_size) || line.words.size() > kMaxTwinWords) continue;
      const Edge edge = at[i][k]->edge;
      size_t twins = std::ranges::count_if(seats, [&](const Seat& s) {
        return s.page != i && s.edge == edge &&
               std::fabs(s.baseline - line.baseline) <= kTwinBaseline &&
               std::fabs(s.size - line.size) <= kTwinSize;
      });
      bool twin = twins >= kMinRecurrence;
      if (twin && !in_body(ends.signatures[i][k])) furniture[i][k] = true;
    }
  }

  // From each end, whole rows of furniture go; the first row holding anything else stops it.
  size_t removed = 0;
  for (size_t i = 0; i < n; ++i) {
    if (at[i].empty()) continue;
    std::vector<bool> drop(pages[i].size(), false);
    for (Edge edge : {Edge::Top, Edge::Bottom}) {
      for (size_t depth = 0; depth < kExtremeRows; ++depth) {
        bool any = false, all = true;
        for (size_t k = 0; k < pages[i].size(); ++k) {
          if (!at[i][k] || at[i][k]->edge != edge || at[i][k]->depth != depth) continue;
          any = true;
          if (furniture[i][k]) {
            drop[k] = true;
          } else {
            all = false;
          }
        }
        if (!any || !all) break;
      }
    }
    size_t kept = 0;
    std::vector<Line>& lines = pages[i];
    for (size_t k = 0; k < lines.size(); ++k) {
      if (drop[k]) continue;
      if (kept != k) lines[kept] = std::move(lines[k]);
      ++kept;
    }
    removed += lines.size() - kept;
    lines.resize(kept);
  }
  return removed;
}

}  // namespace scrivane::layout
