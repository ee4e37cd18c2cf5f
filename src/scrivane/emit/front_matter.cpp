/*
 * Renders a Front as the YAML header placed before Markdown and as the Typst set-document rule.
 * Both walk the fields in a fixed order, skip fields that are absent or empty, and pass each
 * string through an escaper for their own literal syntax. The YAML form turns author affiliation
 * indexes into the affiliation text and includes email, orcid, abstract and identifiers; the Typst
 * form carries only the title, author names and keywords.
 */
#include "scrivane/emit/front_matter.h"

#include <fmt/format.h>

#include <string_view>

#include "scrivane/text/unicode.h"

namespace scrivane::emit {

namespace {

// A YAML double-quoted scalar: backslash escapes for the quote, the backslash and controls;
// the \x1F a line's raised marks carry never reaches here.
void yaml_string(std::string& out, std::string_view text) {
  // Works byte by byte: every byte of a multi-byte UTF-8 sequence is 0x80 or above and passes
  // through unchanged.
  out.push_back('"');
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // Remaining C0 controls and DEL become hex escapes; byte 0x01, for example, is written as
        // \x01.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
          out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
        else
          out.push_back(c);
    }
  }
  out.push_back('"');
}

void yaml_field(std::string& out, std::string_view key, const std::optional<std::string>& value) {
  // An absent value writes no line; a present but empty one writes key: "".
  if (!value) return;
  out += key;
  out += ": ";
  yaml_string(out, *value);
  out.push_back('\n');
}

// A Typst string literal.
void typst_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    // Only the quote and the backslash get a backslash in front, then the character itself
    // follows.
    if (c == '"' || c == '\\') out.push_back('\\');
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    // Controls other than newline, such as tab and carriage return, are dropped here, where the
    // YAML form escapes them.
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace

std::string yaml_front_matter(const Front& front) {
  std::string out = "---\n";
  yaml_field(out, "title", front.title);
  if (!front.authors.empty()) {
    out += "author:\n";
    for (const Author& author : front.authors) {
      out += "  - name: ";
      yaml_string(out, author.name);
      out.push_back('\n');
      if (!author.affiliations.empty()) {
        out += "    affiliation:\n";
        for (size_t index : author.affiliations) {
          // Indexes past the affiliation list are skipped, so such an author gets no item for
          // them.
          if (index >= front.affiliations.size()) continue;
          out += "      - ";
          yaml_string(out, front.affiliations[index].text);
          out.push_back('\n');
        }
      }
      if (author.email) {
        out += "    email: ";
        yaml_string(out, *author.email);
        out.push_back('\n');
      }
      if (author.orcid) {
        out += "    orcid: ";
        yaml_string(out, *author.orcid);
        out.push_back('\n');
      }
    }
  }
  yaml_field(out, "abstract", front.abstract);
  if (!front.keywords.empty()) {
    out += "keywords:\n";
    for (const std::string& keyword : front.keywords) {
      out += "  - ";
      yaml_string(out, keyword);
      out.push_back('\n');
    }
  }
  yaml_field(out, "doi", front.doi);
  yaml_field(out, "arxiv", front.arxiv);
  yaml_field(out, "journal", front.journal);
  yaml_field(out, "date", front.date);
  // With nothing known the result is just the two delimiters, "---\n---\n".
  out += "---\n";
  return out;
}

std::string typst_document(const Front& front) {
  std::string fields;
  if (front.title) {
    fields += "title: ";
    typst_string(fields, *front.title);
  }
  if (!front.authors.empty()) {
    // The comma goes only between fields that are present.
    if (!fields.empty()) fields += ", ";
    fields += "author: (";
    for (const Author& author : front.authors) {
      typst_string(fields, author.name);
      // Each element, the last included, is followed by a comma; in Typst that keeps a
      // single-author list such as ("A", ) an array rather than a parenthesised string.
      fields += ", ";
    }
    fields += ")";
  }
  if (!front.keywords.empty()) {
    if (!fields.empty()) fields += ", ";
    fields += "keywords: (";
    for (const std::string& keyword : front.keywords) {
      typst_string(fields, keyword);
      fields += ", ";
    }
    fields += ")";
  }
  // An empty result lets the caller write no rule at all.
  if (fields.empty()) return {};
  return "#set document(" + fields + ")\n";
}

}  // namespace scrivane::emit
