// The content-stream tokenizer: splits page, form, glyph-procedure or CMap content into
// operations, an operator with the operands written before it. Inline images (BI ... ID ... EI)
// are taken apart here, so their binary data never reaches the operand reader.
//
//   ContentParser parser(content);
//   Operation op;
//   while (parser.next(op)) {
//     if (op.op == "Tf") ...  // op.operands holds what preceded "Tf", in order
//   }
//
// The parser borrows the bytes, which must outlive it. It never fails: bytes that are neither an
// operand nor an operator are skipped one at a time, operands left at the end are dropped, and an
// inline image without its end marker takes the rest of the content.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kestrum/lexer.h"
#include "kestrum/object.h"

namespace kestrum {

// Operands beyond this many before one operator are read and dropped: bounds the memory that
// content made of numbers alone (a few kilobytes compressed) could claim. No operator takes more
// than a few dozen; CMap blocks, read through this tokenizer, take a few thousand.
inline constexpr size_t kMaxOperands = size_t{1} << 16;

struct Operation {
  std::string op;  // the keyword as written ("Tf", "TJ", "'", "BI"), UTF-8
  // In content order, at most kMaxOperands (the first ones); for BI the one image parameter Dict.
  std::vector<Object> operands;
  // The image bytes, exactly as stored, for BI only. The parameter keys are expanded (/W is
  // stored as Width, /BPC as BitsPerComponent, ...); values, such as /F /AHx, are left as written.
  std::optional<Bytes> inline_data;
};

// Operations read from content once, to be run again without reading it anew: a Type 3 glyph
// procedure runs for every glyph shown in its font. Each keeps the caller's code for its operator
// and its operands, in content order.
//
//   KeptOperations kept;
//   while (parser.next(op)) kept.keep(code_of(op.op), op);
//   for (const KeptOperations::Step& step : kept.steps()) run(step.code, kept.operands(step));
class KeptOperations {
 public:
  struct Step {
    uint8_t code = 0;
    uint32_t first = 0;  // into the operands kept
    uint32_t count = 0;
  };

  // Moves the operands of `op` in after those kept.
  void keep(uint8_t code, Operation& op);
  // Frees what is kept.
  void clear();
  const std::vector<Step>& steps() const { return steps_; }
  std::span<const Object> operands(const Step& step) const {
    return std::span<const Object>(operands_).subspan(step.first, step.count);
  }
  size_t operand_count() const { return operands_.size(); }

 private:
  std::vector<Step> steps_;
  std::vector<Object> operands_;
};

class ContentParser {
 public:
  explicit ContentParser(std::span<const uint8_t> content) : cursor_(content) {}

  // Fills `out` with the next operation and returns true; false at the end of the content.
  // Reusing one Operation across calls reuses its buffers: operands are read straight into it.
  bool next(Operation& out);
  // The same as a value, for callers that keep the operations.
  std::optional<Operation> next();

 private:
  void read_inline_image(Operation& out);

  Cursor cursor_;
  // The room of the last operation's largest string operand, given to the next hex string: text
  // is mostly shown a short string an operation.
  Bytes spare_;
  // An operand read since the last operation may be a string whose room is worth keeping:
  // operations of numbers alone are not searched for one.
  bool strings_ = false;
};

}  // namespace kestrum
