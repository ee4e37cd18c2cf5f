// Text lines: the glyphs of one page grouped by baseline into lines of words, with scripts
// attached and drop capitals reunited. Glyphs are referred to by index into the page's list,
// so a Line means something only together with the PageRaw it was built from.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "scrivane/ir.h"
#include "scrivane/text/word_text.h"

namespace scrivane {

// Lines keep glyph indices in 29 bits, so that a placed glyph with its script and word break
// takes 4 bytes: a long document holds millions. Glyphs of a page past this index are left out
// of its lines (the reader records far fewer).
inline constexpr size_t kMaxLineGlyphs = (size_t{1} << 29) - 1;

// One glyph of a line.
struct Placed {
  uint32_t glyph : 29 = 0;  // index into PageRaw::glyphs
  uint8_t script : 2 = 0;   // 0 on the line, 1 superscript, 2 subscript
  // A word ends before this glyph: a space glyph stood between it and the previous one, or the
  // pen skipped ahead to it (the word-gap rule of line building).
  bool space_before : 1 = false;
};
static_assert(sizeof(Placed) == 4);

// A run of placed glyphs [start, end) of its line. The bounds fit in 30 bits as glyph indices do
// (kMaxLineGlyphs), which with its text in 16 bytes keeps a word at 40: a long document holds
// hundreds of thousands.
struct Word {
  WordText text;
  Rect bbox;
  uint32_t start = 0;
  uint32_t end : 30 = 0;
  // Most of its glyphs are set in a bold face, or in an italic one: words keep what blocks are
  // told apart by (a bold or italic run-in heading opening a paragraph) after the glyphs are gone.
  bool bold : 1 = false;
  bool italic : 1 = false;
};
static_assert(sizeof(Word) == 40);

struct Line {
  std::vector<Placed> placed;
  std::vector<Word> words;
  Rect bbox;
  float baseline = 0;
  float size = 0;  // dominant font size
  bool bold = false;
  bool italic = false;
  // Most glyphs are in a serif face, or most in another one that is not of fixed pitch (a sans
  // serif, or symbols); a line of mixed faces may be neither.
  bool serif = false;
  bool sans = false;

  // The words' texts joined with one blank.
  std::string text() const;
};

// Weighted histogram of font sizes, shared by a line's dominant size and the document's body
// size: a size joins the first bucket (in creation order) whose size differs from it by less
// than 0.25, else it opens a bucket of its own; the heaviest bucket wins, the later on a tie.
class SizeHistogram {
 public:
  void clear();
  // Non-finite sizes and weights are ignored.
  void add(float size, float weight) {
    // Inline for a size met just before: only finite sizes are remembered.
    if (last_ != SIZE_MAX && std::bit_cast<uint32_t>(size) == last_bits_ && std::isfinite(weight)) {
      buckets_[last_].weight += weight;
      return;
    }
    add_new(size, weight);
  }
  // The size of the heaviest bucket, or nullopt when nothing was added.
  std::optional<float> mode() const;

 private:
  struct Bucket {
    float size;
    float weight;
  };
  size_t find(float size) const;
  void add_new(float size, float weight);
  void add_bucket(float size, float weight);

  std::vector<Bucket> buckets_;
  // The bucket the last size went to, by the size's bits: runs of glyphs of one size are
  // common, and a size always joins the same bucket (buckets made later come after it).
  size_t last_ = SIZE_MAX;
  uint32_t last_bits_ = 0;
  // Size -> bucket, kept only once there are many buckets, so that a line or document of
  // thousands of distinct sizes stays n log n instead of quadratic.
  std::map<float, size_t> index_;
};

// A column gutter: the empty strip [x0, x1] between two columns.
using Gutter = std::pair<float, float>;

// The page's lines, ordered by baseline, then by left edge.
std::vector<Line> build_lines(const PageRaw& page);

// Writes in lower case the lines wholly of small capitals (capitals set smaller than the full
// capitals of their font) that continue a line where those follow full-size ones. Build_lines
// does it for its lines; lines cut or segmented anew need it again.
void lower_small_capital_continuations(const PageRaw& page, std::vector<Line>& lines);

// Splits lines that run across a gutter; returns the lines unchanged when there are none.
std::vector<Line> split_at_gutters(const PageRaw& page, std::vector<Line> lines,
                                   const std::vector<Gutter>& gutters);

// Derive bbox, size, baseline, bold, italic, serif and sans from `placed`. The placed glyph indices
// must be valid for `page` (as build_lines makes them), here and in every function below.
void recompute(const PageRaw& page, Line& line);
// Rebuild `words` from `placed`.
void segment_words(const PageRaw& page, Line& line);
// What a line held before glyphs left it or it was cut from a longer one: that line's words, size
// and baseline, and for each glyph now on the line its index in that line's (increasing).
struct RemainingOf {
  std::span<const Word> words;
  float size = 0;
  float baseline = 0;
  std::span<const uint32_t> from;
};
// Rebuild `words` from `placed` as segment_words does, taking over the earlier words whose glyphs
// all remain, in one run, where their text cannot have changed: no capitals that lowering may
// have rewritten, no digit that a new size or baseline of the line would raise otherwise.
void segment_remaining_words(const PageRaw& page, Line& line, const RemainingOf& earlier);
// Whether most of placed glyphs [start, end) of `line` are bold, or italic.
bool mostly_bold(const PageRaw& page, const Line& line, size_t start, size_t end);
bool mostly_italic(const PageRaw& page, const Line& line, size_t start, size_t end);
// Ends a word after a marker that starts it (the 1 of "1August"), so the mark stays a word of
// its own; lines that take in marks after they were built need it before segment_words.
void separate_markers(const PageRaw& page, Line& line);

}  // namespace scrivane
