#include "scrivane/emit/typst_math.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "scrivane/emit/typst_symbols.h"
#include "scrivane/text/unicode.h"

namespace scrivane::emit::typst {

namespace {

// Typst math reads a run of letters as one name, "/" as a fraction, "," ";" and ":" inside a
// call as argument syntax, and unmatched brackets as the end of whatever encloses them. The
// translation therefore writes every symbol as a separate item (items are separated by a blank,
// which Typst does not show), escapes what is syntax, and writes a bracket bare only where it
// is matched inside the same stretch of formula.

// Groups deeper than this are written as their raw text: it bounds the recursion on hostile
// input, far beyond any real formula's nesting.
constexpr int kMaxNesting = 48;

// How an item takes part in the sequence it stands in.
enum class Role : uint8_t {
  Plain,
  Open,   // an opening delimiter: bare when matched in its stretch, else escaped
  Close,  // a closing delimiter, likewise
  Punct,  // "," ";" or ":", escaped inside a call where they are argument syntax
  Align,  // "&"
  Break,  // a line break
  Space,  // a spacing item, which takes no script
  Seq,    // a stretch of its own (a group, a cell): its items in `parts`
};

struct Item {
  std::string text;
  Role role = Role::Plain;
  // One letter, digit or symbol name, or a call: stands bare as a script.
  bool simple = false;
  bool has_sub = false;
  bool has_sup = false;
  std::string scripts;      // "_x^(y)" and primes, written right after the item
  std::vector<Item> parts;  // for Seq
};

Item plain(std::string text, bool simple = false) {
  Item item;
  item.text = std::move(text);
  item.simple = simple;
  return item;
}

Item of_role(std::string text, Role role) {
  Item item;
  item.text = std::move(text);
  item.role = role;
  return item;
}

Item sequence(std::vector<Item> parts) {
  Item item;
  item.role = Role::Seq;
  item.parts = std::move(parts);
  return item;
}

// Typst string literal of `text`.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c == '\n' || c == '\r' || c == '\t' ? ' ' : c);
  }
  out.push_back('"');
  return out;
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string operator_text(std::string_view name, bool limits) {
  if (!limits && typst_operator(name)) return std::string(name);
  std::string out = "op(" + quoted(name);
  if (limits) out += ", limits: #true";
  return out + ")";
}

enum Stop : unsigned {
  kBrace = 1,     // "}" closes the group
  kCell = 2,      // "&" and "\\" end a cell of an environment
  kEnd = 4,       // "\end" ends the environment
  kRight = 8,     // "\right" ends a \left group
  kBracket = 16,  // "]" ends an optional argument
  kDollar = 32,   // "$" ends a formula inside text
};

enum class EnvKind : uint8_t { Matrix, Cases, Rows };

class Translator {
 public:
  explicit Translator(std::string_view latex) : s_(latex) {}

  Formula run() {
    // At the top nothing stops the reading: stray closing braces and \end are read past.
    std::vector<Item> items = parse_seq(0);
    Formula formula;
    formula.body = finish(items, false);
    formula.tag = std::move(tag_);
    return formula;
  }

 private:
  // --- reading ---

  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return at_end() ? '\0' : s_[pos_]; }

  void skip_blanks() {
    while (!at_end() && is_blank(s_[pos_])) ++pos_;
  }

  // The command name after a backslash at pos_ (letters, or the one character after it), with
  // pos_ moved past it.
  std::string_view command_name() {
    size_t start = ++pos_;  // past the backslash
    if (at_end()) return {};
    if (!is_letter(s_[pos_])) {
      if (static_cast<unsigned char>(s_[pos_]) < 0x80) return s_.substr(pos_++, 1);
      return next_character();
    }
    while (!at_end() && is_letter(s_[pos_])) ++pos_;
    return s_.substr(start, pos_ - start);
  }

  // Whether the command \`name` (and not a longer one) starts at `at`.
  bool command_at(size_t at, std::string_view name) const {
    if (at >= s_.size() || s_[at] != '\\') return false;
    std::string_view rest = s_.substr(at + 1);
    return rest.starts_with(name) && (rest.size() == name.size() || !is_letter(rest[name.size()]));
  }

  bool take_star() {
    if (peek() != '*') return false;
    ++pos_;
    return true;
  }

  // The raw text of a braced group at pos_ (blanks before it skipped), without its braces; empty
  // and nothing read when no group starts there.
  std::string_view raw_group() {
    size_t save = pos_;
    skip_blanks();
    if (peek() != '{') {
      pos_ = save;
      return {};
    }
    size_t start = ++pos_;
    int depth = 1;
    while (!at_end()) {
      char c = s_[pos_];
      if (c == '\\') {
        pos_ += 2;
        continue;
      }
      if (c == '{') ++depth;
      if (c == '}' && --depth == 0) break;
      ++pos_;
    }
    pos_ = std::min(pos_, s_.size());  // a final backslash stepped past the end
    size_t end = pos_;
    if (!at_end()) ++pos_;
    return s_.substr(start, end - start);
  }

  // Skips an optional argument "[...]" at pos_.
  void skip_optional() {
    size_t save = pos_;
    skip_blanks();
    if (peek() != '[') {
      pos_ = save;
      return;
    }
    size_t close = s_.find(']', pos_);
    pos_ = close == std::string_view::npos ? s_.size() : close + 1;
  }

  // The character at pos_, moved past, as UTF-8. A malformed sequence is one byte read as U+FFFD,
  // written as that character, so that the output stays UTF-8 whatever it was given.
  std::string_view next_character() {
    size_t start = pos_;
    char32_t c = next_scalar(s_, pos_);
    if (c == 0xFFFD && pos_ - start < 3) return kReplacement;
    return s_.substr(start, pos_ - start);
  }

  // --- items ---

  // A stretch of formula up to the end or a stop, which is left unread.
  std::vector<Item> parse_seq(unsigned stops) {
    std::vector<Item> items;
    if (++depth_ > kMaxNesting) {
      items.push_back(raw_rest(stops));
      --depth_;
      return items;
    }
    while (!at_end()) {
      char c = s_[pos_];
      if (is_blank(c)) {
        ++pos_;
        continue;
      }
      if (c == '}') {
        if (stops & kBrace) break;
        ++pos_;  // unbalanced
        continue;
      }
      if (c == ']' && (stops & kBracket)) break;
      if (c == '$') {
        if (stops & kDollar) break;
        ++pos_;
        continue;
      }
      if (c == '&') {
        if (stops & kCell) break;
        ++pos_;
        items.push_back(of_role("&", Role::Align));
        continue;
      }
      if (c == '\\' && pos_ + 1 < s_.size()) {
        std::string_view next = s_.substr(pos_ + 1);
        if (next.starts_with('\\') && (stops & kCell)) break;
        if ((stops & kEnd) && command_at(pos_, "end")) break;
        if ((stops & kRight) && command_at(pos_, "right")) break;
      }
      if (c == '^' || c == '_') {
        ++pos_;
        attach(items, c);
        continue;
      }
      if (c == '\'') {
        size_t primes = 0;
        while (peek() == '\'') {
          ++pos_;
          ++primes;
        }
        attach_primes(items, primes);
        continue;
      }
      parse_atom(items);
    }
    --depth_;
    return items;
  }

  // The rest of the current group as upright text, when nesting is too deep to follow.
  Item raw_rest(unsigned stops) {
    size_t start = pos_;
    int depth = 0;
    while (!at_end()) {
      char c = s_[pos_];
      if (c == '\\') {
        pos_ += 2;
        continue;
      }
      if (c == '{') ++depth;
      if (c == '}') {
        if (depth == 0 && (stops & kBrace)) break;
        --depth;
      }
      ++pos_;
    }
    pos_ = std::min(pos_, s_.size());
    return plain(quoted(utf8_lossy(s_.substr(start, pos_ - start))));
  }

  // One thing that can carry scripts: appended to `items` (a group may add several). A command's
  // argument given without braces is one character: one digit of a number (`single`).
  void parse_atom(std::vector<Item>& items, bool single = false) {
    char c = s_[pos_];
    if (c == '{') {
      ++pos_;
      std::vector<Item> group = parse_seq(kBrace);
      if (peek() == '}') ++pos_;
      items.push_back(sequence(std::move(group)));
      return;
    }
    if (c == '\\') {
      parse_command(items);
      return;
    }
    if (is_digit(c)) {
      size_t start = pos_;
      while (!at_end() && !(single && pos_ > start) &&
             (is_digit(s_[pos_]) ||
              (s_[pos_] == '.' && pos_ + 1 < s_.size() && is_digit(s_[pos_ + 1]) && pos_ > start)))
        ++pos_;
      std::string number(s_.substr(start, pos_ - start));
      items.push_back(plain(number, number.size() == 1));
      return;
    }
    if (is_letter(c)) {
      ++pos_;
      items.push_back(plain(std::string(1, c), true));
      return;
    }
    if (static_cast<unsigned char>(c) >= 0x80) {
      std::string_view ch = next_character();
      char32_t scalar = first_scalar(ch).value_or(0xFFFD);
      if (root_sign(scalar)) {
        items.push_back(plain("\\" + std::string(ch)));
      } else if (int side = delimiter_side(scalar)) {
        items.push_back(of_role(std::string(ch), side > 0 ? Role::Open : Role::Close));
      } else if ((scalar >= 0x300 && scalar < 0x370) || (scalar >= 0x20D0 && scalar < 0x2100)) {
        combining_mark(items, scalar);
      } else {
        items.push_back(plain(std::string(ch), true));
      }
      return;
    }
    ++pos_;
    switch (c) {
      case '(':
      case '[':
        items.push_back(of_role(std::string(1, c), Role::Open));
        return;
      case ')':
      case ']':
        items.push_back(of_role(std::string(1, c), Role::Close));
        return;
      case ',':
      case ';':
      case ':':
        items.push_back(of_role(std::string(1, c), Role::Punct));
        return;
      case '~':
        items.push_back(of_role("space", Role::Space));
        return;
      case '/':
      case '"':
      case '#':
      case '@':
      case '`':
        items.push_back(plain(std::string{'\\', c}));
        return;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return;  // control characters
        items.push_back(plain(std::string(1, c)));
        return;
    }
  }

  // A combining mark is the accent of what it follows. Written raw it would join the character
  // before it into one (a bracket so joined no longer closes anything), so it is written as an
  // escape inside a string.
  static void combining_mark(std::vector<Item>& items, char32_t scalar) {
    std::string mark = fmt::format("\"\\u{{{:x}}}\"", static_cast<uint32_t>(scalar));
    if (!items.empty() && items.back().scripts.empty() &&
        (items.back().role == Role::Plain || items.back().role == Role::Seq)) {
      Item& base = items.back();
      std::string inner = base.role == Role::Seq ? finish(base.parts, true) : base.text;
      base = plain("accent(" + (inner.empty() ? std::string("\"\"") : inner) + ", " + mark + ")",
                   true);
      return;
    }
    items.push_back(plain(mark));
  }

  // The argument of a command: a braced group, a command, or one character; nothing when the
  // formula or its group ends first.
  std::vector<Item> argument() {
    skip_blanks();
    std::vector<Item> items;
    if (at_end()) return items;
    char c = s_[pos_];
    if (c == '}' || c == '&' || c == ']' || c == '$') return items;
    if (c == '{') {
      ++pos_;
      items = parse_seq(kBrace);
      if (peek() == '}') ++pos_;
      return items;
    }
    if (c == '\\' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '\\') return items;
    if (command_at(pos_, "end") || command_at(pos_, "right")) return items;
    if (c == '^' || c == '_' || c == '\'') return items;
    // Commands taking commands as arguments (\hat\hat...) recurse here, not through groups.
    if (++depth_ > kMaxNesting) {
      items.push_back(raw_rest(kBrace));
    } else {
      parse_atom(items, true);
    }
    --depth_;
    return items;
  }

  // An argument as the argument of a Typst call (an empty one as an empty string).
  std::string call_argument() {
    std::string text = finish(argument(), true);
    return text.empty() ? "\"\"" : text;
  }

  // An optional argument "[...]" as call argument text; nothing when there is none.
  std::optional<std::string> optional_argument() {
    size_t save = pos_;
    skip_blanks();
    if (peek() != '[') {
      pos_ = save;
      return std::nullopt;
    }
    ++pos_;
    std::vector<Item> items = parse_seq(kBracket | kBrace);
    if (peek() == ']') ++pos_;
    return finish(items, true);
  }

  void parse_command(std::vector<Item>& items) {
    std::string_view name = command_name();
    if (name.empty()) return;
    if (name.size() == 1 && !is_letter(name[0])) {
      control_symbol(items, name);
      return;
    }
    if (name == "begin") {
      environment(items);
      return;
    }
    if (name == "end") {
      raw_group();  // stray: its environment never began
      return;
    }
    if (name == "left") {
      left_right(items);
      return;
    }
    if (name == "right" || name == "middle") {
      std::string delim = delimiter(true);
      if (delim.empty()) return;
      items.push_back(name == "middle" ? plain("mid(" + delim + ")", true) : plain(delim));
      return;
    }
    if (sized_delimiter(name)) {
      std::string delim = delimiter(true);
      if (!delim.empty()) items.push_back(plain(delim));
      return;
    }
    if (name == "frac" || name == "dfrac" || name == "tfrac" || name == "cfrac") {
      std::string num = call_argument();
      std::string den = call_argument();
      items.push_back(plain("frac(" + num + ", " + den + ")", true));
      return;
    }
    if (name == "binom" || name == "dbinom" || name == "tbinom") {
      std::string n = call_argument();
      std::string k = call_argument();
      items.push_back(plain("binom(" + n + ", " + k + ")", true));
      return;
    }
    if (name == "sqrt") {
      std::optional<std::string> index = optional_argument();
      skip_blanks();
      std::vector<Item> radicand = argument();
      if (radicand.empty()) {
        items.push_back(plain("\\√"));
        return;
      }
      std::string body = finish(radicand, true);
      if (body.empty()) body = "\"\"";
      if (index && !index->empty())
        items.push_back(plain("root(" + *index + ", " + body + ")", true));
      else
        items.push_back(plain("sqrt(" + body + ")", true));
      return;
    }
    if (std::string_view call = accent(name); !call.empty()) {
      std::string body = call_argument();
      const bool upright = name == "mathrm" || name == "mathup";
      if (upright) body = upright_text(body);
      // A word in quotes is upright already.
      if (!(upright && body.starts_with('"'))) body = std::string(call) + "(" + body + ")";
      items.push_back(plain(body, true));
      return;
    }
    if (name == "mathbf") {
      items.push_back(plain("upright(bold(" + call_argument() + "))", true));
      return;
    }
    if (name == "bcancel" || name == "xcancel") {
      std::string body = call_argument();
      items.push_back(plain(
          "cancel(" + body + (name == "xcancel" ? ", cross: #true)" : ", inverted: #true)"), true));
      return;
    }
    if (text_command(name)) {
      text(items, name);
      return;
    }
    if (name == "operatorname") {
      bool limits = take_star();
      std::string_view raw = raw_group();
      items.push_back(plain(operator_text(plain_text(raw), limits), true));
      return;
    }
    if (latex_operator(name)) {
      items.push_back(plain(operator_text(name, false), true));
      return;
    }
    if (name == "bmod") {
      items.push_back(plain("mod", true));
      return;
    }
    if (name == "pmod" || name == "pod") {
      std::vector<Item> arg = argument();
      items.push_back(of_role("(", Role::Open));
      if (name == "pmod") items.push_back(plain("mod", true));
      items.push_back(sequence(std::move(arg)));
      items.push_back(of_role(")", Role::Close));
      return;
    }
    if (name == "tag") {
      take_star();
      std::string_view raw = raw_group();
      if (!tag_) tag_ = plain_text(raw);
      return;
    }
    if (name == "overset" || name == "stackrel" || name == "underset") {
      std::string over = finish(argument(), false);
      std::string base = call_argument();
      std::string script = over.empty() ? "" : (name == "underset" ? "_(" : "^(") + over + ")";
      items.push_back(plain("limits(" + base + ")" + script, true));
      return;
    }
    if (name == "overbrace" || name == "underbrace" || name == "overbracket" ||
        name == "underbracket") {
      std::string body = call_argument();
      // The annotation LaTeX sets as the brace's script is Typst's second argument.
      std::string note;
      size_t save = pos_;
      skip_blanks();
      char mark = name.starts_with("over") ? '^' : '_';
      if (peek() == mark) {
        ++pos_;
        note = finish(argument(), true);
      } else {
        pos_ = save;
      }
      std::string call(name);
      items.push_back(plain(call + "(" + body + (note.empty() ? "" : ", " + note) + ")", true));
      return;
    }
    if (name == "xrightarrow" || name == "xleftarrow") {
      std::optional<std::string> below = optional_argument();
      std::string above = finish(argument(), false);
      std::string text =
          std::string("limits(") + (name == "xrightarrow" ? "arrow.r.long" : "arrow.l.long") + ")";
      if (!above.empty()) text += "^(" + above + ")";
      if (below && !below->empty()) text += "_(" + *below + ")";
      items.push_back(plain(text, true));
      return;
    }
    if (name == "substack") {
      std::vector<Item> rows;
      skip_blanks();
      if (peek() == '{') {
        ++pos_;
        while (!at_end() && peek() != '}') {
          std::vector<Item> row = parse_seq(kBrace | kCell);
          if (!rows.empty()) rows.push_back(of_role("\\", Role::Break));
          rows.push_back(sequence(std::move(row)));
          if (s_.substr(pos_).starts_with("\\\\")) {
            pos_ += 2;
          } else if (peek() == '&') {
            ++pos_;
          }
        }
        if (peek() == '}') ++pos_;
      }
      items.push_back(sequence(std::move(rows)));
      return;
    }
    if (name == "not") {
      std::vector<Item> arg = argument();
      std::string base = finish(arg, false);
      std::string_view neg = negated(base);
      if (!neg.empty()) {
        items.push_back(plain(std::string(neg)));
      } else if (!base.empty()) {
        items.push_back(plain("cancel(" + finish(arg, true) + ")", true));
      } else {
        items.push_back(plain("\\/"));
      }
      return;
    }
    if (name == "phantom" || name == "hphantom") {
      std::string body = finish(argument(), false);
      items.push_back(plain("#hide($" + body + "$)", true));
      return;
    }
    if (name == "textcolor") {
      raw_group();
      items.push_back(sequence(argument()));
      return;
    }
    if (name == "boxed" || name == "mathop" || name == "mathrel" || name == "mathbin" ||
        name == "mathord" || name == "mathopen" || name == "mathclose" || name == "mathinner" ||
        name == "ensuremath" || name == "smash" || name == "mathnormal") {
      items.push_back(sequence(argument()));
      return;
    }
    if (ignored(name)) return;
    if (ignored_with_argument(name)) {
      raw_group();
      return;
    }
    if (name == "quad") {
      items.push_back(of_role("quad", Role::Space));
      return;
    }
    if (name == "qquad") {
      items.push_back(of_role("wide", Role::Space));
      return;
    }
    if (name == "hspace") {
      take_star();
      raw_group();
      items.push_back(of_role("space", Role::Space));
      return;
    }
    if (name == "thinspace" || name == "enspace" || name == "medspace" || name == "thickspace") {
      items.push_back(of_role(name == "thinspace"  ? "thin"
                              : name == "medspace" ? "med"
                              : name == "enspace"  ? "space.en"
                                                   : "thick",
                              Role::Space));
      return;
    }
    if (name == "lbrace" || name == "lbrack" || name == "langle" || name == "lfloor" ||
        name == "lceil" || name == "lvert" || name == "lVert" || name == "llbracket") {
      std::string d = std::string(delimiter_text(name));
      items.push_back(of_role(d, d == "|" || d == "‖" ? Role::Plain : Role::Open));
      return;
    }
    if (name == "rbrace" || name == "rbrack" || name == "rangle" || name == "rfloor" ||
        name == "rceil" || name == "rvert" || name == "rVert" || name == "rrbracket") {
      std::string d = std::string(delimiter_text(name));
      items.push_back(of_role(d, d == "|" || d == "‖" ? Role::Plain : Role::Close));
      return;
    }
    if (std::string_view t = symbol(name); !t.empty()) {
      // A name, or a single character that is no escape.
      bool simple =
          std::all_of(t.begin(), t.end(), [](char ch) { return is_letter(ch) || ch == '.'; }) ||
          (t[0] != '\\' && scalar_count(t) == 1);
      items.push_back(plain(std::string(t), simple));
      return;
    }
    // Unknown: its name in upright text shows the reader what stood there.
    items.push_back(plain(quoted(name)));
  }

  // "\," "\{" "\%" and the other commands of one non-letter character.
  void control_symbol(std::vector<Item>& items, std::string_view name) {
    char c = name[0];
    switch (c) {
      case ',':
        items.push_back(of_role("thin", Role::Space));
        return;
      case ':':
      case '>':
        items.push_back(of_role("med", Role::Space));
        return;
      case ';':
        items.push_back(of_role("thick", Role::Space));
        return;
      case ' ':
        items.push_back(of_role("space", Role::Space));
        return;
      case '!':
      case '/':
      case '-':
        return;  // a negative space, an italic correction, a hyphenation point
      case '{':
        items.push_back(of_role("{", Role::Open));
        return;
      case '}':
        items.push_back(of_role("}", Role::Close));
        return;
      case '|':
        items.push_back(plain("‖", true));
        return;
      case '\\':
        // A line break; "\\[2pt]" and "\\*" carry spacing LaTeX alone uses.
        take_star();
        skip_optional();
        items.push_back(of_role("\\", Role::Break));
        return;
      case '%':
      case '&':
      case '#':
      case '$':
      case '_':
        items.push_back(plain(c == '%' ? std::string("%") : std::string{'\\', c}));
        return;
      default:
        if (is_blank(c)) {
          items.push_back(of_role("space", Role::Space));
          return;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
          items.push_back(plain(std::string(name), true));
          return;
        }
        if (c == '^' || c == '~' || c == '"' || c == '\'' || c == '`' || c == '=' || c == '.')
          return;  // text accents over nothing in maths
        items.push_back(plain(std::string{'\\', c}));
        return;
    }
  }

  static bool sized_delimiter(std::string_view name) {
    for (std::string_view size : {"bigg", "Bigg", "big", "Big"}) {
      if (!name.starts_with(size)) continue;
      std::string_view rest = name.substr(size.size());
      return rest.empty() || rest == "l" || rest == "r" || rest == "m";
    }
    return false;
  }

  // The delimiter after \left, \right, \big and the like, escaped so that it never pairs with
  // anything; empty for "." (none) or when no delimiter follows.
  std::string delimiter(bool escaped) {
    skip_blanks();
    if (at_end()) return {};
    std::string d;
    char c = s_[pos_];
    if (c == '\\') {
      std::string_view name = command_name();
      d = std::string(delimiter_text(name));
      if (d.empty()) return {};
    } else if (c == '.') {
      ++pos_;
      return {};
    } else if (c == '(' || c == ')' || c == '[' || c == ']' || c == '|' || c == '/' || c == '<' ||
               c == '>') {
      ++pos_;
      d = c == '<' ? "⟨" : c == '>' ? "⟩" : std::string(1, c);
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      d = std::string(next_character());
    } else {
      return {};
    }
    if (!escaped || d == "‖") return d;
    return "\\" + d;
  }

  // \left D ... \right D as lr(D ... D), which scales its delimiters to what they enclose.
  void left_right(std::vector<Item>& items) {
    std::string open = delimiter(true);
    std::vector<Item> body = parse_seq(kRight);
    std::string close;
    if (!at_end()) {  // at \right
      command_name();
      close = delimiter(true);
    }
    std::string inner = finish(body, true);
    std::string text = "lr(" + open;
    if (!open.empty() && !inner.empty()) text += " ";
    text += inner;
    if (!close.empty() && (!inner.empty() || !open.empty())) text += " ";
    text += close;
    if (text == "lr(") text += "\"\"";
    items.push_back(plain(text + ")", true));
  }

  static bool text_command(std::string_view name) {
    return name == "text" || name == "textrm" || name == "textnormal" || name == "mbox" ||
           name == "textup" || name == "textsf" || name == "texttt" || name == "textit" ||
           name == "textbf" || name == "emph" || name == "hbox" || name == "textmd" ||
           name == "textsc";
  }

  // A text command's argument as Typst strings, with formulas in it as math.
  void text(std::vector<Item>& items, std::string_view name) {
    skip_blanks();
    std::vector<Item> pieces;
    if (peek() != '{') {
      // "\text x" takes one character.
      if (!at_end()) pieces.push_back(plain(quoted(next_character())));
    } else {
      ++pos_;
      std::string run;
      int depth = 1;
      auto flush = [&] {
        if (!run.empty()) pieces.push_back(plain(quoted(run)));
        run.clear();
      };
      while (!at_end()) {
        char c = s_[pos_];
        if (c == '}' && --depth == 0) {
          ++pos_;
          break;
        }
        if (c == '{') {
          ++depth;
          ++pos_;
          continue;
        }
        if (c == '}') {
          ++pos_;
          continue;
        }
        if (c == '$') {
          flush();
          ++pos_;
          std::vector<Item> math = parse_seq(kDollar | kBrace);
          if (peek() == '$') ++pos_;
          pieces.push_back(sequence(std::move(math)));
          continue;
        }
        if (c == '\\') {
          std::string_view command = command_name();
          if (command.size() == 1 && !is_letter(command[0])) {
            run += command == "\\" ? std::string(" ") : std::string(command);
          } else if (command == "textbackslash") {
            run += '\\';
          } else if (command == "ldots" || command == "dots") {
            run += "…";
          }
          continue;  // other commands (\it, \emph) only style their text
        }
        if (c == '~') {
          run += ' ';
          ++pos_;
          continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
          run += next_character();
          continue;
        }
        run += c;
        ++pos_;
      }
      flush();
    }
    std::string_view style = name == "textbf"                       ? "bold"
                             : (name == "textit" || name == "emph") ? "italic"
                             : name == "textsf"                     ? "sans"
                             : name == "texttt"                     ? "mono"
                                                                    : "";
    if (style.empty()) {
      if (pieces.size() == 1 && pieces[0].role == Role::Plain) {
        items.push_back(std::move(pieces[0]));
      } else {
        items.push_back(sequence(std::move(pieces)));
      }
      return;
    }
    std::string body = finish(pieces, true);
    items.push_back(plain(std::string(style) + "(" + (body.empty() ? "\"\"" : body) + ")", true));
  }

  // Letters of a \mathrm argument written as one upright word: upright(a b c) would show the
  // same, but a word in quotes reads as one.
  static std::string upright_text(const std::string& body) {
    std::string word;
    for (size_t i = 0; i < body.size(); ++i) {
      char c = body[i];
      if (is_letter(c) && (i + 1 == body.size() || body[i + 1] == ' ')) {
        word += c;
        if (i + 1 < body.size()) ++i;
        continue;
      }
      return body;
    }
    return word.size() > 1 ? quoted(word) : body;
  }

  // The letters, digits and plain characters of a group's raw LaTeX (for operator names and
  // tags): commands and braces dropped, control symbols kept as their character.
  static std::string plain_text(std::string_view raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
      char c = raw[i];
      if (c == '{' || c == '}') continue;
      if (c == '\\') {
        if (i + 1 < raw.size() && !is_letter(raw[i + 1])) {
          if (raw[i + 1] != ',' && raw[i + 1] != ';' && raw[i + 1] != '!') out += raw[i + 1];
          ++i;
          continue;
        }
        while (i + 1 < raw.size() && is_letter(raw[i + 1])) ++i;
        continue;
      }
      if (is_blank(c)) {
        if (!out.empty() && out.back() != ' ') out += ' ';
        continue;
      }
      out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  static EnvKind environment_kind(std::string_view name, std::string& delim, bool& reverse) {
    if (name.ends_with("matrix") || name.ends_with("matrix*") || name == "array" ||
        name == "subarray" || name == "darray" || name == "tabular") {
      std::string_view base = name.substr(0, name.find("matrix"));
      delim = base == "p"   ? ""
              : base == "b" ? "\"[\""
              : base == "B" ? "\"{\""
              : base == "v" ? "\"|\""
              : base == "V" ? "\"‖\""
                            : "#none";
      return EnvKind::Matrix;
    }
    if (name == "cases" || name == "cases*" || name == "dcases" || name == "dcases*" ||
        name == "rcases" || name == "drcases" || name == "numcases") {
      reverse = name == "rcases" || name == "drcases";
      return EnvKind::Cases;
    }
    return EnvKind::Rows;
  }

  // \begin{name} ... \end{name}: matrices as mat(...), cases as cases(...), and every other
  // environment (aligned, align, gathered, split, eqnarray...) as lines with alignment points.
  void environment(std::vector<Item>& items) {
    std::string name(raw_group());
    std::string delim;
    bool reverse = false;
    EnvKind kind = environment_kind(name, delim, reverse);
    skip_optional();  // [t], [c]: vertical placement
    if (name == "array" || name == "subarray" || name == "darray" || name == "tabular" ||
        name.starts_with("alignat") || name == "numcases")
      raw_group();  // the column specification or count
    std::vector<std::vector<std::vector<Item>>> rows(1);
    while (true) {
      rows.back().push_back(parse_seq(kCell | kEnd | kBrace));
      if (at_end() || peek() == '}') break;
      if (peek() == '&') {
        ++pos_;
        continue;
      }
      std::string_view rest = s_.substr(pos_);
      if (rest.starts_with("\\\\")) {
        pos_ += 2;
        take_star();
        skip_optional();
        rows.emplace_back();
        continue;
      }
      // \end
      command_name();
      raw_group();
      break;
    }
    // A break after the last row adds no row.
    auto empty_row = [](const std::vector<std::vector<Item>>& row) {
      return std::all_of(row.begin(), row.end(), [](const auto& cell) { return cell.empty(); });
    };
    while (rows.size() > 1 && empty_row(rows.back())) rows.pop_back();

    if (kind == EnvKind::Rows) {
      std::vector<Item> lines;
      for (size_t r = 0; r < rows.size(); ++r) {
        if (r > 0) lines.push_back(of_role("\\", Role::Break));
        for (size_t i = 0; i < rows[r].size(); ++i) {
          if (i > 0) lines.push_back(of_role("&", Role::Align));
          lines.push_back(sequence(std::move(rows[r][i])));
        }
      }
      items.push_back(sequence(std::move(lines)));
      return;
    }
    std::string text;
    if (kind == EnvKind::Cases) {
      text = reverse ? "cases(reverse: #true" : "cases(";
      for (size_t r = 0; r < rows.size(); ++r) {
        if (r > 0 || reverse) text += ", ";
        std::string row;
        for (size_t i = 0; i < rows[r].size(); ++i) {
          std::string cell = finish(rows[r][i], true);
          if (i > 0) row += " & ";
          row += cell;
        }
        text += row.empty() ? "\"\"" : row;
      }
      items.push_back(plain(text + ")", true));
      return;
    }
    size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.size());
    text = "mat(";
    if (!delim.empty()) text += "delim: " + delim + ", ";
    for (size_t r = 0; r < rows.size(); ++r) {
      if (r > 0) text += "; ";
      for (size_t i = 0; i < width; ++i) {
        if (i > 0) text += ", ";
        std::string cell = i < rows[r].size() ? finish(rows[r][i], true) : std::string();
        text += cell.empty() ? "\"\"" : cell;
      }
    }
    items.push_back(plain(text + ")", true));
  }

  // --- scripts ---

  // The item a script attaches to: the last one, unless it cannot carry this script (none,
  // a spacing or alignment item, or one that has this script already), then an empty base.
  Item& script_base(std::vector<Item>& items, bool sub) {
    bool usable = !items.empty();
    if (usable) {
      const Item& last = items.back();
      usable = last.role == Role::Plain || last.role == Role::Open || last.role == Role::Close ||
               last.role == Role::Punct || last.role == Role::Seq;
      if (usable && (sub ? last.has_sub : last.has_sup)) usable = false;
    }
    if (!usable) items.push_back(plain("\"\""));
    Item& base = items.back();
    // A group with a script becomes one thing to carry it; a group of one thing is that thing.
    if (base.role == Role::Seq) {
      if (base.parts.size() == 1 && base.parts[0].role != Role::Seq &&
          base.parts[0].scripts.empty()) {
        Item only = std::move(base.parts[0]);
        base = std::move(only);
      } else if (base.parts.empty()) {
        base = plain("\"\"");
      } else {
        std::string inner = finish(base.parts, true);
        base = plain("lr(" + inner + ")", true);
      }
    }
    return base;
  }

  void attach(std::vector<Item>& items, char mark) {
    const bool sub = mark == '_';
    std::vector<Item> arg = argument();
    if (arg.empty()) return;  // "x_{}" sets nothing
    Item& base = script_base(items, sub);
    std::string text;
    if (arg.size() == 1 && arg[0].simple && arg[0].scripts.empty() && arg[0].role == Role::Plain) {
      text = arg[0].text;
    } else {
      std::string inner = finish(arg, false);
      if (inner.empty()) return;
      text = "(" + inner + ")";
    }
    base.scripts += mark;
    base.scripts += text;
    (sub ? base.has_sub : base.has_sup) = true;
  }

  void attach_primes(std::vector<Item>& items, size_t primes) {
    bool bare = !items.empty() && !items.back().has_sub && !items.back().has_sup &&
                (items.back().role == Role::Plain || items.back().role == Role::Close ||
                 items.back().role == Role::Seq);
    if (bare) {
      Item& base = script_base(items, false);
      base.scripts.append(primes, '\'');
      return;
    }
    if (!items.empty() && items.back().has_sub && !items.back().has_sup) {
      // x_a' is x_a with a prime above: the prime as its superscript.
      std::string marks;
      for (size_t i = 0; i < primes; ++i) marks += i ? " prime" : "prime";
      Item& base = items.back();
      base.scripts += primes == 1 ? "^" + marks : "^(" + marks + ")";
      base.has_sup = true;
      return;
    }
    for (size_t i = 0; i < primes; ++i) items.push_back(plain("prime", true));
  }

  // --- writing ---

  // The items as Typst, separated by blanks. Delimiters are bare where they pair within the
  // same line and cell, escaped where they do not; inside a call (`in_call`) brackets are
  // always escaped and "," ";" ":" too, which would otherwise end or name the argument.
  static std::string finish(const std::vector<Item>& items, bool in_call) {
    std::vector<uint8_t> matched(items.size(), 0);
    std::vector<size_t> open;
    for (size_t i = 0; i < items.size(); ++i) {
      const Item& item = items[i];
      if (item.role == Role::Align || item.role == Role::Break) {
        open.clear();
      } else if (in_call && (item.text == "[" || item.text == "]")) {
        continue;  // escaped in a call, where "[" would open content: pairs with nothing
      } else if (item.role == Role::Open && item.scripts.empty()) {
        // A bare opening bracket cannot carry a script: one that does is escaped.
        open.push_back(i);
      } else if (item.role == Role::Close && !open.empty()) {
        matched[open.back()] = 1;
        matched[i] = 1;
        open.pop_back();
      }
    }
    std::string out;
    size_t kept = 0;  // the length of `out` up to its last item that is not a line break
    Role previous = Role::Space;
    bool previous_scripts = false;
    for (size_t i = 0; i < items.size(); ++i) {
      const Item& item = items[i];
      std::string text;
      switch (item.role) {
        case Role::Seq:
          text = finish(item.parts, in_call);
          break;
        case Role::Open:
        case Role::Close:
          text = matched[i] ? item.text : "\\" + item.text;
          break;
        case Role::Punct:
          text = in_call ? "\\" + item.text : item.text;
          break;
        default:
          text = item.text;
          break;
      }
      text += item.scripts;
      if (text.empty()) continue;
      // No blank inside brackets or before punctuation, as formulas are written: "(x, y)".
      // Never after a line break, whose backslash would escape what follows.
      bool tight =
          item.role != Role::Break &&
          ((previous == Role::Open && !previous_scripts) ||
           ((item.role == Role::Close || item.role == Role::Punct) && previous != Role::Break));
      if (!out.empty() && !tight) out += ' ';
      out += text;
      if (item.role != Role::Break) kept = out.size();
      previous = item.role;
      previous_scripts = !item.scripts.empty();
    }
    // A line break that ends the formula adds no line.
    out.resize(kept);
    return out;
  }

  std::string_view s_;
  size_t pos_ = 0;
  int depth_ = 0;
  std::optional<std::string> tag_;
};

}  // namespace

Formula math_from_latex(std::string_view latex) {
  return Translator(latex).run();
}

}  // namespace scrivane::emit::typst
