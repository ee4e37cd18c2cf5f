#include "scrivane/emit/typst.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "scrivane/emit/front_matter.h"
#include "scrivane/emit/markdown.h"
#include "scrivane/emit/text.h"
#include "scrivane/emit/typst_math.h"

namespace scrivane::emit::typst {

namespace {

// Characters that start markup in prose: emphasis, raw text, labels, references, code, maths,
// escapes, content brackets and the non-breaking space.
constexpr std::string_view kMarkup = "#*<>@[\\]_$`~";
// In table cells also comments.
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
void append_string_body(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
}

// The "$" at `at` is escaped ("\\$", a dollar sign of the page's own text).
bool escaped_at(std::string_view text, size_t at) {
  return at > 0 && text[at - 1] == '\\';
}

// The next "$" at or after `from` that is not escaped, or npos.
size_t formula_delimiter(std::string_view text, size_t from) {
  for (size_t at = text.find('$', from); at != std::string_view::npos;
       at = text.find('$', at + 1)) {
    if (!escaped_at(text, at)) return at;
  }
  return std::string_view::npos;
}

// Typst reads these at the start of a line as a heading, a list, an enumeration or a term.
bool line_marker(char c) {
  return c == '=' || c == '-' || c == '+' || c == '/';
}

// `text` as Typst markup that shows it as it is: every markup character escaped, comments
// broken up, line-start markers defused, and each inline formula (an unescaped "$...$" that
// lifting made) written as Typst math. Every character that matters is ASCII, so bytes of
// multi-byte characters pass as they are.
void append_escaped(std::string& out, std::string_view text) {
  bool line_start = true;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '$' && !escaped_at(text, i)) {
      size_t close = formula_delimiter(text, i + 1);
      if (close != std::string_view::npos) {
        Formula formula = math_from_latex(text.substr(i + 1, close - i - 1));
        if (!formula.body.empty()) {
          out += '$';
          out += formula.body;
          out += '$';
        }
        i = close;
        line_start = false;
        continue;
      }
    }
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '$') continue;  // "\\$" is "$"
    if (line_start && c != ' ' && c != '\t') {
      line_start = false;
      if (line_marker(c)) {
        out.push_back('\\');
        out.push_back(c);
        continue;
      }
      // "1. " opens an enumeration.
      size_t digits = 0;
      while (i + digits < text.size() && text[i + digits] >= '0' && text[i + digits] <= '9')
        ++digits;
      size_t dot = i + digits;
      if (digits > 0 && dot < text.size() && text[dot] == '.' &&
          (dot + 1 == text.size() || text[dot + 1] == ' ' || text[dot + 1] == '\t' ||
           text[dot + 1] == '\n')) {
        out.append(text.substr(i, digits));
        out += "\\.";
        i += digits;
        continue;
      }
    }
    if (c == '\n') line_start = true;
    bool comment = c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*');
    if (comment || kMarkup.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
}

// Characters that a label may hold in its short form <...>.
bool plain_label(std::string_view id) {
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
  });
}

// A label as a value: the short form where the label's characters allow it.
void append_label(std::string& out, std::string_view prefix, std::string_view id) {
  if (plain_label(id)) {
    out += "<";
    out += prefix;
    out += id;
    out += ">";
  } else {
    out += "label(\"";
    out += prefix;
    append_string_body(out, id);
    out += "\")";
  }
}

void append_link(std::string& out, const text::LinkSpan& link) {
  out += "#link(";
  append_label(out, "ref-", link.id);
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
    if (c == '$' && !escaped_at(text, i)) in_math = !in_math;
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
    return;
  }
  if (!block.math) {
    out += prose(block.text, anchors);
    return;
  }
  Formula formula = math_from_latex(block.math->latex);
  const std::optional<std::string>& number = block.math->number ? block.math->number : formula.tag;
  if (!number) {
    out += "$ " + formula.body + " $";
    return;
  }
  // The number as printed, at the right as equation numbers stand; Typst would count its own.
  out += "#math.equation(block: true, numbering: _ => \"(";
  append_string_body(out, *number);
  out += ")\", $ " + formula.body + " $)";
  // Only the short form attaches to what precedes it.
  if (plain_label(*number)) {
    out += " <eq-";
    out += *number;
    out += ">";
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
    case BlockType::Reference: {
      std::string text = prose(block.text, anchors);
      if (std::string_view id = anchors.id(index); !id.empty()) {
        out += "#label(\"ref-";
        append_string_body(out, id);
        out += "\")";
        // What follows could continue the call (arguments, a field).
        if (!text.empty() && (text.front() == '(' || text.front() == '.')) out += ";";
      }
      out += text;
      break;
    }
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

std::string render(const Document& doc) {
  // The document's own metadata first: set rules precede the content they describe.
  std::string out = typst_document(doc.front);
  Anchors anchors(doc);
  text::append_blocks(out, doc, [&](std::string& o, const Block& block) {
    write_block(o, block, static_cast<size_t>(&block - doc.blocks.data()), anchors);
  });
  return out;
}

}  // namespace scrivane::emit::typst
