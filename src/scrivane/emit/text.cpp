/*
 * Renders a Document as plain text and holds the helpers that the other writers share.
 * append_blocks lays out the blocks. write_block indents list items, turns tables into
 * tab-separated rows, writes equations as their LaTeX, and passes all other text through
 * append_prose. append_prose uses link_at to reduce each citation link to its visible text.
 * reference_ids gives each block the anchor id that citation links name.
 */
#include "scrivane/emit/text.h"

#include <algorithm>
#include <map>

namespace scrivane::emit::text {

namespace {

// Rows are joined by a newline and cells by a tab, with no trailing newline, so an empty table
// writes nothing.
void write_table(std::string& out, const TableData& table) {
  for (size_t r = 0; r < table.rows.size(); ++r) {
    if (r > 0) out += "\n";
    const auto& row = table.rows[r];
    for (size_t j = 0; j < row.size(); ++j) {
      if (j > 0) out += "\t";
      out += row[j];
    }
  }
}

// `text` with the dollar signs of the page's own text ("\\$") as they were; formulas keep
// their LaTeX, escapes included.
void append_unescaped(std::string& out, std::string_view text) {
  // Only an unescaped "$" toggles this flag, so "costs \$5" outside a formula is written as "costs
  // $5".
  bool in_math = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && !in_math && i + 1 < text.size() && text[i + 1] == '$') {
      out.push_back('$');
      ++i;
      continue;
    }
    if (c == '$') in_math = !in_math;
    out.push_back(c);
  }
}

// Prose with each link span reduced to its visible text: "[[2](#ref-2)]" reads "[2]".
void append_prose(std::string& out, std::string_view text) {
  size_t pos = 0;
  for (size_t open = text.find('['); open != std::string_view::npos;
       open = text.find('[', open + 1)) {
    // A "[" that does not open a link is left in the text that is copied later. Setting open to
    // end - 1 makes the next search start just past the link.
    std::optional<LinkSpan> link = link_at(text, open);
    if (!link) continue;
    append_unescaped(out, text.substr(pos, open - pos));
    // For "see [[2](#ref-2)]", the "[" at index 4 is rejected because its first bracket is another
    // "[". The one at index 5 matches, and the text is written as "see [2]".
    out.append(link->visible);
    pos = link->end;
    open = link->end - 1;
  }
  append_unescaped(out, text.substr(pos));
}

void write_block(std::string& out, const Block& block) {
  switch (block.kind.type) {
    case BlockType::ListItem:
      out += "  ";
      append_prose(out, block.text);
      return;
    case BlockType::Table:
      if (block.table) write_table(out, *block.table);
      return;
    case BlockType::Equation:
      out += block.math ? block.math->latex : block.text;
      return;
    default:
      append_prose(out, block.text);
      return;
  }
}

}  // namespace

std::string render(const Document& doc) {
  std::string out;
  append_blocks(out, doc, write_block);
  return out;
}

void append_blocks(std::string& out, const Document& doc,
                   const std::function<void(std::string&, const Block&)>& write) {
  for (const Block& block : doc.blocks) {
    write(out, block);
    out += "\n\n";
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  out += "\n";
}

std::optional<LinkSpan> link_at(std::string_view text, size_t at) {
  constexpr std::string_view kTarget = "](#ref-";
  if (at >= text.size() || text[at] != '[') return std::nullopt;
  // The first bracket after `at` must be a "]" that is not adjacent to it, which keeps the visible
  // text non-empty and free of brackets.
  size_t close = text.find_first_of("[]", at + 1);
  if (close == std::string_view::npos || text[close] != ']' || close == at + 1) return std::nullopt;
  if (text.substr(close, kTarget.size()) != kTarget) return std::nullopt;
  size_t id_start = close + kTarget.size();
  size_t id_end = id_start;
  while (id_end < text.size() && text[id_end] != ')') {
    char c = text[id_end];
    if (c == '(' || c == '[' || c == ']' || c == ' ' || (c >= '\t' && c <= '\r'))
      return std::nullopt;
    ++id_end;
  }
  // The id must be closed by ")" before the text ends, and it must not be empty.
  if (id_end == text.size() || id_end == id_start) return std::nullopt;
  return LinkSpan{text.substr(at + 1, close - at - 1), text.substr(id_start, id_end - id_start),
                  id_end + 1};
}

std::vector<std::string> reference_ids(const Document& doc) {
  std::vector<std::string> ids(doc.blocks.size());
  auto is_reference = [](const Block& b) { return b.kind.type == BlockType::Reference; };
  // As soon as any reference has a label, unlabelled references get empty ids instead of
  // positions.
  bool labelled = std::any_of(doc.blocks.begin(), doc.blocks.end(), [&](const Block& b) {
    return is_reference(b) && b.reference && b.reference->label;
  });
  size_t position = 0;
  std::map<std::string_view, size_t> seen;  // how often each label has stood so far
  for (size_t i = 0; i < doc.blocks.size(); ++i) {
    const Block& b = doc.blocks[i];
    if (!is_reference(b)) continue;
    ++position;
    if (labelled) {
      if (!b.reference || !b.reference->label) continue;
      const std::string& label = *b.reference->label;
      // Repeated labels count up, so labels "1", "2", "1" become "1", "2", "1-2". The map keys
      // view the document's own labels.
      size_t times = ++seen[label];
      ids[i] = times == 1 ? label : label + "-" + std::to_string(times);
    } else {
      ids[i] = std::to_string(position);
    }
  }
  return ids;
}

}  // namespace scrivane::emit::text
