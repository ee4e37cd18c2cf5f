#include "scrivane/math/latex.h"

#include "scrivane/text/unicode.h"

namespace scrivane::math {

namespace {

// Characters that a LaTeX maths reader takes as a superscript of the symbol before them.
bool is_unicode_superscript(char32_t c) {
  return c == U'\u00B2' || c == U'\u00B3' || c == U'\u00B9' || (c >= 0x2070 && c <= 0x207F) ||
         (c >= 0x02B0 && c <= 0x02B8) || (c >= 0x02E1 && c <= 0x02E3) ||
         (c >= 0x1D2C && c <= 0x1D61) || (c >= 0x1D9C && c <= 0x1DBF);
}

std::string_view trim_blanks_end(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Whether the LaTeX of `node` ends with a symbol that carries a superscript.
bool node_ends_raised(const Node& node) {
  switch (node.kind) {
    case NodeKind::Text:
      return ends_raised(node.text);
    case NodeKind::Row:
      return !node.children.empty() && node_ends_raised(node.children.back());
    case NodeKind::Script:
    case NodeKind::Operator:
      return node.upper != nullptr;
    case NodeKind::Fraction:
    case NodeKind::Radical:
      return false;
  }
  return false;
}

bool node_starts_raised(const Node& node) {
  switch (node.kind) {
    case NodeKind::Text:
      return starts_raised(node.text);
    case NodeKind::Row:
      return !node.children.empty() && node_starts_raised(node.children.front());
    default:
      return false;
  }
}

}  // namespace

bool starts_raised(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return !s.empty() && (s.front() == '\'' || s.front() == '^');
}

bool ends_raised(std::string_view s) {
  s = trim_blanks_end(s);
  if (s.empty()) return false;
  if (s.back() == '\'' || s.ends_with("^\\circ")) return true;
  size_t end = s.size();
  return is_unicode_superscript(prev_scalar(s, end));
}

void braced_str(std::string& out, std::string_view s) {
  out.push_back('{');
  out.append(s);
  out.push_back('}');
}

void script(std::string& out, const Node& node) {
  std::string r = render(node);
  // A lone prime cannot stand as a script unbraced.
  if (scalar_count(r) == 1 && r != "\\" && r != "'") {
    out += r;
  } else {
    braced_str(out, r);
  }
}

void write(std::string& out, const Node& node) {
  switch (node.kind) {
    case NodeKind::Text:
      out += node.text;
      break;
    case NodeKind::Row:
      for (size_t i = 0; i < node.children.size(); ++i) {
        // A prime or superscript after a node that already has one starts a new, empty base.
        if (i > 0 && node_starts_raised(node.children[i]) && node_ends_raised(node.children[i - 1]))
          out += "{}";
        write(out, node.children[i]);
      }
      break;
    case NodeKind::Script: {
      std::string base = node.children.empty() ? std::string() : render(node.children.front());
      // A base that is empty or carries a prime or superscript of its own is braced, so the
      // scripts below do not pile onto it.
      if (base.empty() || starts_raised(base) || ends_raised(base)) {
        braced_str(out, base);
      } else {
        write(out, node.children.front());
      }
      if (node.lower) {
        out += '_';
        script(out, *node.lower);
      }
      if (node.upper) {
        out += '^';
        script(out, *node.upper);
      }
      break;
    }
    case NodeKind::Fraction:
      out += "\\frac";
      braced_str(out, node.children.size() > 0 ? render(node.children[0]) : std::string());
      braced_str(out, node.children.size() > 1 ? render(node.children[1]) : std::string());
      break;
    case NodeKind::Radical:
      out += "\\sqrt";
      if (node.upper) {
        // A bracket inside the index would end it early.
        std::string index = render(*node.upper);
        out += '[';
        if (index.find(']') != std::string::npos) {
          braced_str(out, index);
        } else {
          out += index;
        }
        out += ']';
      }
      braced_str(out, node.children.empty() ? std::string() : render(node.children.front()));
      break;
    case NodeKind::Operator:
      out += trim_white_space_end(node.text);
      if (node.lower) {
        out += '_';
        script(out, *node.lower);
      }
      if (node.upper) {
        out += '^';
        script(out, *node.upper);
      }
      out += ' ';
      break;
  }
}

std::string render(const Node& node) {
  std::string out;
  write(out, node);
  return std::string(trim_white_space(out));
}

}  // namespace scrivane::math
