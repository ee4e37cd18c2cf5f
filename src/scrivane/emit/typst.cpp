#include "scrivane/emit/typst.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "scrivane/emit/markdown.h"
#include "scrivane/emit/text.h"

namespace scrivane::emit::typst {

namespace {

// Characters that start markup outside maths.
constexpr std::string_view kMarkup = "#*<>@[\\]_";
// In table cells also maths, raw text, comments and the non-breaking space.
constexpr std::string_view kCellMarkup = "#*<>@[\\]_$`/~";

// The reference labels that the document writes exactly once, the only ones a link may name:
// a link to a label that is missing or repeated stops the document from compiling.
class Anchors {
 public:
  Anchors() = default;
  explicit Anchors(const Document& doc) : ids_(text::reference_ids(doc)) {
    for (const std::string& id : ids_) {
      if (!id.empty()) ++count_[id];
    }
  }
  bool linkable(std::string_view id) const {
    auto it = count_.find(id);
    return it != count_.end() && it->second == 1;
  }
  // The anchor of block `index` (empty when it has none).
  std::string_view id(size_t index) const {
    return index < ids_.size() ? std::string_view(ids_[index]) : std::string_view();
  }

 private:
  std::vector<std::string> ids_;
  std::unordered_map<std::string_view, int> count_;
};

// The body of a Typst string literal. Asset paths carry the user's directory name and
// labels come from page text; either may hold a quotation mark or a backslash.
// `text` with markup characters escaped, or as it is inside a formula. Every character that
// matters is ASCII, so bytes of multi-byte characters pass as they are.
void append_escaped(std::string& out, std::string_view text) {
  bool in_math = false;
  for (char c : text) {
    if (c == '$') in_math = !in_math;
    if (!in_math && c != '$' && kMarkup.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
}

void append_string_body(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
}

// A label reference: the short form where the label's characters allow it.
void append_label(std::string& out, std::string_view id) {
  bool plain = std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
  });
  if (plain) {
    out += "<ref-";
    out += id;
    out += ">";
  } else {
    out += "label(\"ref-";
    append_string_body(out, id);
    out += "\")";
  }
}

void append_link(std::string& out, const text::LinkSpan& link) {
  out += "#link(";
  append_label(out, link.id);
  out += ")[";
  append_escaped(out, link.visible);
  out += "]";
}

// A group of linkable spans and nothing else, "[" span (", " span)* "]", from `at`: its end,
// or nothing. Its brackets balance, so they stay as they are.
std::optional<size_t> link_group_end(std::string_view text, size_t at, const Anchors& anchors) {
  if (text[at] != '[') return std::nullopt;
  size_t pos = at + 1;
  while (true) {
    std::optional<text::LinkSpan> link = text::link_at(text, pos);
    if (!link || !anchors.linkable(link->id)) return std::nullopt;
    pos = link->end;
    if (pos < text.size() && text[pos] == ']') return pos + 1;
    if (text.substr(pos, 2) != ", ") return std::nullopt;
    pos += 2;
  }
}

// Prose for Typst markup: escaped, except between dollar signs (inline formulas), and with
// citation links drawn as links to the labels the reference blocks carry.
std::string prose(std::string_view text, const Anchors& anchors) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t plain = 0;  // start of the text not yet written, which starts outside a formula
  bool in_math = false;
  auto flush = [&](size_t to) {
    append_escaped(out, text.substr(plain, to - plain));
    plain = to;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '$') in_math = !in_math;
    if (c != '[' || in_math) continue;
    if (std::optional<size_t> end = link_group_end(text, i, anchors)) {
      flush(i);
      out += "[";
      for (size_t pos = i + 1; pos + 1 < *end;) {
        std::optional<text::LinkSpan> link = text::link_at(text, pos);
        append_link(out, *link);
        out += text.substr(link->end, text[link->end] == ']' ? 0 : 2);
        pos = link->end + (text[link->end] == ']' ? 1 : 2);
      }
      out += "]";
      plain = *end;
      i = *end - 1;
    } else if (std::optional<text::LinkSpan> link = text::link_at(text, i)) {
      flush(i);
      if (anchors.linkable(link->id)) {
        append_link(out, *link);
        // What follows could continue the call (a field, arguments, more content).
        if (link->end < text.size() &&
            std::string_view(".([").find(text[link->end]) != std::string_view::npos)
          out += ";";
      } else {
        append_escaped(out, link->visible);
      }
      plain = link->end;
      i = link->end - 1;
    }
  }
  flush(text.size());
  return out;
}

void write_equation(std::string& out, const Block& block, const Anchors& anchors) {
  if (block.asset) {
    out += "#figure(image(\"";
    append_string_body(out, *block.asset);
    out += "\"))";
  } else if (!block.math) {
    out += prose(block.text, anchors);
  } else {
    out += "#mitex(`";
    out += block.math->latex;
    out += "`)";
    if (block.math->number) out += " <eq-" + *block.math->number + ">";
  }
}

void write_block(std::string& out, const Block& block, size_t index, const Anchors& anchors) {
  switch (block.kind.type) {
    case BlockType::Title:
      out += "= " + prose(block.text, anchors);
      break;
    case BlockType::Heading: {
      int level = std::min<int>(std::max<int>(block.kind.level, 1), 5) + 1;
      out.append(static_cast<size_t>(level), '=');
      out += " " + prose(block.text, anchors);
      break;
    }
    case BlockType::Paragraph:
      out += prose(block.text, anchors);
      break;
    case BlockType::Caption:
      out += "#emph[" + prose(block.text, anchors) + "]";
      break;
    case BlockType::Figure:
      if (block.asset) {
        out += "#figure(\n  image(\"";
        append_string_body(out, *block.asset);
        out += "\"),\n  caption: [" + prose(block.text, anchors) + "],\n)";
      } else {
        out += "#emph[" + prose(block.text, anchors) + "]";
      }
      break;
    case BlockType::ListItem:
      out += block.kind.ordered ? "+ " : "- ";
      out += prose(markdown::strip_marker(block.text), anchors);
      break;
    case BlockType::Footnote:
      out += "#footnote[" + prose(block.text, anchors) + "]";
      break;
    case BlockType::Table:
      if (block.table) {
        write_table(out, *block.table);
      } else {
        out += "#emph[table]";
      }
      break;
    case BlockType::Equation:
      write_equation(out, block, anchors);
      break;
    case BlockType::Reference:
      if (std::string_view id = anchors.id(index); !id.empty()) {
        out += "#label(\"ref-";
        append_string_body(out, id);
        out += "\")";
      }
      out += prose(block.text, anchors);
      break;
  }
}

}  // namespace

std::string inline_text(std::string_view text) {
  return prose(text, Anchors());
}

std::string table_cell(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (kCellMarkup.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

void write_table(std::string& out, const TableData& table) {
  size_t width = 0;
  for (const auto& row : table.rows) width = std::max(width, row.size());
  if (width == 0) return;
  out += fmt::format("#table(\n  columns: {},\n", width);
  for (size_t i = 0; i < table.rows.size(); ++i) {
    const auto& row = table.rows[i];
    const bool header = i < table.header_rows;
    out += "  ";
    for (size_t j = 0; j < width; ++j) {
      out += header ? "table.cell(fill: luma(240))[" : "[";
      if (j < row.size()) out += table_cell(row[j]);
      out += "], ";
    }
    out += "\n";
  }
  out += ")";
}

bool needs_preamble(const Document& doc) {
  return std::any_of(doc.blocks.begin(), doc.blocks.end(), [](const Block& block) {
    return block.math.has_value() || block.text.find('$') != std::string::npos;
  });
}

std::string render(const Document& doc) {
  std::string out;
  if (needs_preamble(doc)) out += kPreamble;
  Anchors anchors(doc);
  text::append_blocks(out, doc, [&](std::string& o, const Block& block) {
    write_block(o, block, static_cast<size_t>(&block - doc.blocks.data()), anchors);
  });
  return out;
}

}  // namespace scrivane::emit::typst
