#include "scrivane/backend/accents.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <unicode/uchar.h>

#include "scrivane/text/unicode.h"

namespace scrivane {

namespace {

// An accent belongs to a letter when its centre lies over the letter's box, widened on each
// side by this share of the letter's size (an italic letter's accent sits a little to the
// right of the upright letter's).
constexpr float kOverlapSlack = 0.1f;
// The accent sits above the letter (or under it, for a cedilla or ogonek): its centre may lie
// at most this share of the size past the letter's centre the wrong way (boxes of fonts without
// outlines are all one height, so the centres can coincide).
constexpr float kVerticalSlack = 0.05f;
// An accent is set at about the letter's size; a glyph at a very different size is something
// else (a script or a display piece).
constexpr float kMinSizeRatio = 0.5f;
constexpr float kMaxSizeRatio = 2.0f;

struct Accent {
  char32_t spacing;
  char32_t combining;
};
constexpr Accent kAccents[] = {
    {0x0060, 0x0300},  // grave
    {0x00A8, 0x0308},  // dieresis
    {0x00AF, 0x0304},  // macron
    {0x00B4, 0x0301},  // acute
    {0x00B8, 0x0327},  // cedilla
    {0x02C6, 0x0302},  // circumflex
    {0x02C7, 0x030C},  // caron
    {0x02D8, 0x0306},  // breve
    {0x02D9, 0x0307},  // dot above
    {0x02DA, 0x030A},  // ring
    {0x02DB, 0x0328},  // ogonek
    {0x02DC, 0x0303},  // tilde
    {0x02DD, 0x030B},  // double acute
};

// The ASCII characters among the spacing accents: most glyphs are ASCII, and are answered
// without the search.
constexpr std::array<bool, 128> kAsciiAccents = [] {
  std::array<bool, 128> table{};
  for (const Accent& a : kAccents) {
    if (a.spacing < table.size()) table[a.spacing] = true;
  }
  return table;
}();

bool below_letter(char32_t mark) {
  return mark == 0x0327 || mark == 0x0328;
}

std::optional<char32_t> mark_of(const Glyph& glyph) {
  if (glyph.text.kind != GlyphTextKind::Char) return std::nullopt;
  return combining_mark_of(glyph.text.value);
}

// Whether `text` is a letter, alone or with the marks of accents already composed onto it.
bool is_letter(std::string_view text) {
  if (text.empty()) return false;
  size_t pos = 0;
  char32_t first = next_scalar(text, pos);
  if (combining_mark_of(first) || !is_alphabetic(first)) return false;
  while (pos < text.size()) {
    char32_t c = next_scalar(text, pos);
    if (!(c >= 0x0300 && c <= 0x036F)) return false;
  }
  return true;
}

float centre_x(const Rect& r) {
  return (r.x0 + r.x1) / 2;
}
float centre_y(const Rect& r) {
  return (r.y0 + r.y1) / 2;
}

// How far the accent's centre lies from the letter's, or nothing when the accent does not
// stand over (or under) it.
std::optional<float> fit(const PageRaw& page, const Glyph& accent, char32_t mark,
                         const Glyph& letter, std::string& scratch) {
  if (!is_letter(page.text_of(letter, scratch))) return std::nullopt;
  const float size = letter.size;
  if (!(size > 0) || !(accent.size >= kMinSizeRatio * size && accent.size <= kMaxSizeRatio * size))
    return std::nullopt;
  const float x = centre_x(accent.bbox);
  const float slack = kOverlapSlack * size;
  if (!(x >= letter.bbox.x0 - slack && x <= letter.bbox.x1 + slack)) return std::nullopt;
  const float rise = centre_y(letter.bbox) - centre_y(accent.bbox);  // page space: y down
  const float tolerance = kVerticalSlack * size;
  if (below_letter(mark) ? !(rise <= tolerance) : !(rise >= -tolerance)) return std::nullopt;
  return std::fabs(x - centre_x(letter.bbox));
}

// The letter that a mark above it turns into: a dotless i or j gets its dot back as the accent.
char32_t base_for(char32_t letter, char32_t mark) {
  if (below_letter(mark)) return letter;
  if (letter == 0x0131) return U'i';
  if (letter == 0x0237) return U'j';
  return letter;
}

}  // namespace

// Canonical combining class of the overlays (the slash of a negated relation, ≠ drawn as = and a
// slash): they strike through a glyph, never accent a letter beside it.
constexpr uint8_t kOverlayClass = 1;

std::optional<char32_t> combining_mark_of(char32_t accent) {
  if (accent >= 0x0300 && accent <= 0x036F) {
    if (u_getCombiningClass(static_cast<UChar32>(accent)) == kOverlayClass) return std::nullopt;
    return accent;
  }
  if (accent < kAsciiAccents.size() && !kAsciiAccents[accent]) return std::nullopt;
  for (const Accent& a : kAccents) {
    if (a.spacing == accent) return a.combining;
  }
  return std::nullopt;
}

namespace {

// Accents stacked over one letter and drawn before it, the outer first, meet their letter one
// per pass; a pass that composes nothing ends the work sooner.
constexpr size_t kMaxStackedAccents = 3;

// One pass over the page; whether it composed any accent.
bool compose_pass(PageRaw& page) {
  std::vector<Glyph>& glyphs = page.glyphs;
  const size_t n = glyphs.size();
  std::vector<uint8_t> removed;
  std::string text, scratch;
  for (size_t i = 0; i < n; ++i) {
    std::optional<char32_t> mark = mark_of(glyphs[i]);
    if (!mark) continue;
    if (!removed.empty() && removed[i]) continue;
    size_t best = n;
    float best_distance = 0;
    // The glyph drawn before (passing over accents already composed onto it) and after.
    size_t before = i;
    while (before > 0 && !removed.empty() && removed[before - 1]) --before;
    for (size_t j : {before - 1, i + 1}) {
      if (before == 0 && j == before - 1) continue;
      if (j >= n) continue;
      std::optional<float> distance = fit(page, glyphs[i], *mark, glyphs[j], scratch);
      if (distance && (best == n || *distance < best_distance)) {
        best = j;
        best_distance = *distance;
      }
    }
    if (best == n) continue;
    Glyph& letter = glyphs[best];
    std::string_view base = page.text_of(letter, scratch);
    size_t pos = 0;
    char32_t first = next_scalar(base, pos);
    text.clear();
    append_utf8(text, base_for(first, *mark));
    text.append(base.substr(pos));
    append_utf8(text, *mark);
    letter.text = page.add_expansion(nfc(text));
    if (removed.empty()) removed.assign(n, 0);
    removed[i] = 1;
  }
  if (removed.empty()) return false;
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!removed[i]) glyphs[kept++] = glyphs[i];
  }
  glyphs.resize(kept);
  return true;
}

}  // namespace

void compose_accents(PageRaw& page) {
  for (size_t pass = 0; pass < kMaxStackedAccents; ++pass) {
    if (!compose_pass(page)) break;
  }
}

}  // namespace scrivane
