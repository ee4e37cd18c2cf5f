#include "scrivane/front/front.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "scrivane/front/people.h"
#include "scrivane/text/unicode.h"

namespace scrivane {

namespace {

using front::affiliations_of;
using front::author_names;
using front::find_emails;
using front::find_orcids;
using front::names_institution;

// Words set further apart than this many times the line's size stand in different columns.
constexpr float kColumnGap = 2.0f;
// The abstract is at most this many blocks (a structured abstract has a few).
constexpr size_t kMaxAbstractBlocks = 6;
// An unlabelled paragraph must have this many words to be taken for the abstract.
constexpr size_t kUnlabelledAbstractWords = 60;

std::string_view trim(std::string_view s) {
  return trim_white_space(s);
}

// The text with a label ("Abstract", "Keywords", "Index Terms") and its separator removed, when
// it opens with one of `labels` (compared without case).
std::optional<std::string_view> after_label(std::string_view text,
                                            std::initializer_list<std::string_view> labels) {
  std::string_view t = trim(text);
  std::string lowered = to_lower(t.substr(0, std::min<size_t>(t.size(), 40)));
  for (std::string_view label : labels) {
    if (!std::string_view(lowered).starts_with(label)) continue;
    std::string_view rest = t.substr(label.size());
    // The label stands alone or before a separator; "Abstracts of" is no label.
    if (!rest.empty() && std::isalpha(static_cast<unsigned char>(rest.front()))) continue;
    size_t skip = 0;
    while (skip < rest.size()) {
      std::string_view r = rest.substr(skip);
      if (r.front() == ' ' || r.front() == '.' || r.front() == ':' || r.front() == '-' ||
          r.front() == '|') {
        ++skip;
      } else if (r.starts_with("\u2014") || r.starts_with("\u2013")) {
        skip += 3;
      } else {
        break;
      }
    }
    return trim(rest.substr(skip));
  }
  return std::nullopt;
}

bool is_abstract_label(std::string_view text) {
  std::optional<std::string_view> rest = after_label(text, {"abstract", "summary"});
  return rest && rest->empty();
}

// Keywords up to the label of what follows them in the same block.
std::string_view before_next_label(std::string_view keywords) {
  for (std::string_view next : {"ACM Reference Format", "CCS Concepts", "AMS subject", "PACS",
                                "Mathematics Subject Classification", "JEL"}) {
    size_t at = keywords.find(next);
    if (at != std::string_view::npos) keywords = trim(keywords.substr(0, at));
  }
  return keywords;
}

std::optional<std::string_view> keywords_text(std::string_view text) {
  std::optional<std::string_view> rest =
      after_label(text, {"keywords and phrases", "key words and phrases", "keywords", "key words",
                         "keyword", "index terms", "subject terms"});
  if (rest) *rest = before_next_label(*rest);
  return rest;
}

bool is_text_block(const Block& block) {
  return block.kind.type == BlockType::Paragraph || block.kind.type == BlockType::Footnote ||
         block.kind.type == BlockType::ListItem;
}

// Whether line `line` lies in block `block` (same page, its middle inside the block's box).
bool inside(const FrontLine& line, const Block& block) {
  if (line.page != block.page) return false;
  float x = (line.bbox.x0 + line.bbox.x1) / 2, y = (line.bbox.y0 + line.bbox.y1) / 2;
  constexpr float kSlack = 1.0f;
  return x >= block.bbox.x0 - kSlack && x <= block.bbox.x1 + kSlack &&
         y >= block.bbox.y0 - kSlack && y <= block.bbox.y1 + kSlack;
}

// Running prose, not a list of names or places: its small words are many.
bool reads_as_prose(std::string_view text) {
  static constexpr std::string_view kSmallWords[] = {"the", "of", "and", "in",   "to",   "we",
                                                     "is",  "a",  "for", "that", "this", "are"};
  size_t small = 0, words = 0;
  for (std::string_view word : split_white_space(text)) {
    ++words;
    std::string lowered = to_lower(word);
    small +=
        std::find(std::begin(kSmallWords), std::end(kSmallWords), lowered) != std::end(kSmallWords);
  }
  return words > 0 && 6 * small >= words;
}

std::vector<std::string> split_keywords(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  auto flush = [&] {
    std::string_view k = trim(current);
    while (!k.empty() && (k.back() == '.' || k.back() == ',' || k.back() == ';'))
      k.remove_suffix(1);
    k = trim(k);
    // A thesaurus code after the keyword ("Stellar ages (1581)").
    if (k.ends_with(")")) {
      size_t open = k.rfind('(');
      if (open != std::string_view::npos && open > 0 &&
          std::all_of(k.begin() + static_cast<std::ptrdiff_t>(open) + 1, k.end() - 1,
                      [](char c) { return c >= '0' && c <= '9'; }))
        k = trim(k.substr(0, open));
    }
    if (!k.empty() && out.size() < 100) out.emplace_back(k);
    current.clear();
  };
  for (size_t i = 0; i < text.size();) {
    std::string_view rest = text.substr(i);
    size_t skip = 0;
    if (rest.front() == ',' || rest.front() == ';') {
      skip = 1;
    } else if (rest.starts_with("\u00B7") || rest.starts_with("\u2022")) {
      skip = 2;
    } else if (rest.starts_with("\u2219") || rest.starts_with("\u2014") ||
               rest.starts_with("\u2013")) {
      skip = 3;
    } else if (rest.starts_with(" - ")) {
      skip = 3;
    }
    if (skip) {
      flush();
      i += skip;
    } else {
      current.push_back(text[i]);
      ++i;
    }
  }
  flush();
  return out;
}

// Keywords labelled inside a note ("… 05A16. Key words and phrases. a, b, c. The second …"):
// from the label to the end of their sentence.
std::vector<std::string> keywords_inside(std::string_view text) {
  std::string lowered = to_lower(text);
  for (std::string_view label :
       {"key words and phrases", "keywords and phrases", "keywords", "key words"}) {
    size_t at = lowered.find(label);
    if (at == std::string::npos || (at > 0 && lowered[at - 1] != ' ')) continue;
    std::optional<std::string_view> rest = keywords_text(text.substr(at));
    if (!rest || rest->empty()) continue;
    size_t end = rest->size();
    for (size_t stop = rest->find(". "); stop != std::string_view::npos;
         stop = rest->find(". ", stop + 1)) {
      if (stop + 2 < rest->size() && std::isupper(static_cast<unsigned char>((*rest)[stop + 2]))) {
        end = stop;
        break;
      }
    }
    return split_keywords(rest->substr(0, end));
  }
  return {};
}

// An identifier after one of `prefixes` ("doi:", "https://doi.org/"), up to a blank; trailing
// punctuation left out.
std::optional<std::string> doi_in(std::string_view text) {
  std::string lowered = to_lower(text);
  for (std::string_view prefix : {"doi.org/", "doi:", "doi "}) {
    for (size_t at = lowered.find(prefix); at != std::string::npos;
         at = lowered.find(prefix, at + 1)) {
      size_t start = at + prefix.size();
      while (start < text.size() && text[start] == ' ') ++start;
      if (!text.substr(start).starts_with("10.")) continue;
      size_t end = start;
      while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
      std::string_view id = text.substr(start, end - start);
      while (!id.empty() &&
             (id.back() == '.' || id.back() == ',' || id.back() == ';' || id.back() == ')'))
        id.remove_suffix(1);
      if (id.find('/') != std::string_view::npos && id.size() > 7) return std::string(id);
    }
  }
  return std::nullopt;
}

std::optional<std::string> arxiv_in(std::string_view text) {
  std::string lowered = to_lower(text);
  for (size_t at = lowered.find("arxiv:"); at != std::string::npos;
       at = lowered.find("arxiv:", at + 1)) {
    size_t start = at + 6;
    while (start < text.size() && text[start] == ' ') ++start;
    size_t end = start;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                 text[end] == '.' || text[end] == '/' || text[end] == '-'))
      ++end;
    std::string_view id = text.substr(start, end - start);
    while (!id.empty() && id.back() == '.') id.remove_suffix(1);
    // "2101.01234", "2101.01234v2", "hep-th/9901001".
    bool modern = id.size() >= 9 && std::isdigit(static_cast<unsigned char>(id[0])) && id[4] == '.';
    bool old = id.find('/') != std::string_view::npos && id.size() >= 10;
    if (modern || old) return std::string(id);
  }
  return std::nullopt;
}

std::string ascii_fold(std::string_view text) {
  std::string decomposed = nfd(text);
  std::string out;
  for (char c : decomposed) {
    if (static_cast<unsigned char>(c) < 0x80 && std::isalpha(static_cast<unsigned char>(c)))
      out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

// How well an e-mail's local part names an author: 3 the surname, 2 the given name, 1 their
// initials; 0 nothing.
int email_fits(const std::string& email, const std::string& name) {
  std::string local = ascii_fold(email.substr(0, email.find('@')));
  std::vector<std::string_view> words = split_white_space(name);
  if (words.empty() || local.empty()) return 0;
  std::string surname = ascii_fold(words.back());
  std::string given = ascii_fold(words.front());
  if (surname.size() >= 3 && local.find(surname) != std::string::npos) return 3;
  if (given.size() >= 3 && local.find(given) != std::string::npos) return 2;
  std::string initials;
  for (std::string_view w : words) {
    std::string folded = ascii_fold(w);
    if (!folded.empty()) initials.push_back(folded[0]);
  }
  if (initials.size() >= 2 && local.starts_with(initials)) return 1;
  return 0;
}

// Marks written as a formula in an author or affiliation line ("Abraham $1,2,\ast$") as the
// marks they are ("Abraham¹,²,∗"): a span whose content is digits, commas and note symbols.
std::string marks_as_marks(std::string_view text) {
  static constexpr std::string_view kRaisedDigits[] = {"\u2070", "\u00B9", "\u00B2", "\u00B3",
                                                       "\u2074", "\u2075", "\u2076", "\u2077",
                                                       "\u2078", "\u2079"};
  // Modifier letters for raised letter marks ("q" has none: it stays as it is).
  static constexpr std::string_view kRaisedLetters[] = {
      "\u1D43", "\u1D47", "\u1D9C", "\u1D48", "\u1D49", "\u1DA0", "\u1D4D", "\u02B0", "\u2071",
      "\u02B2", "\u1D4F", "\u02E1", "\u1D50", "\u207F", "\u1D52", "\u1D56", "q",      "\u02B3",
      "\u02E2", "\u1D57", "\u1D58", "\u1D5B", "\u02B7", "\u02E3", "\u02B8", "\u1DBB"};
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('$', i);
    if (open == std::string_view::npos) break;
    size_t close = text.find('$', open + 1);
    if (close == std::string_view::npos) break;
    std::string unwrapped = front::unwrap_marks(text.substr(open, close - open + 1));
    // A name the formula took in with its marks ("$Aguilar^{a,\ast}$"): the name stays text.
    std::string name;
    size_t raised = unwrapped.find('\x1F');
    if (raised != std::string::npos && raised > 0) {
      name = unwrapped.substr(0, raised);
      bool word = std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) ||
               static_cast<unsigned char>(c) >= 0x80 || c == '-' || c == '\'';
      });
      if (!word)
        name.clear();
      else
        unwrapped.erase(0, raised);
    }
    bool marks = !unwrapped.empty();
    std::string written;
    bool after_raise = false;
    for (size_t k = 0; k < unwrapped.size() && marks;) {
      char c = unwrapped[k];
      if (c >= '0' && c <= '9') {
        written += kRaisedDigits[c - '0'];
        ++k;
      } else if (c == ',' || c == ' ') {
        if (c == ',') written.push_back(',');
        ++k;
      } else if (c == '\x1F') {
        after_raise = true;
        ++k;
      } else if (c >= 'a' && c <= 'z' && after_raise) {
        written += kRaisedLetters[c - 'a'];
        ++k;
      } else {
        size_t at = k;
        char32_t symbol = next_scalar(unwrapped, at);
        marks = symbol == 0x2217 || symbol == 0x2020 || symbol == 0x2021 || symbol == 0x22C6 ||
                symbol == 0x00A7 || symbol == 0x00B6 || symbol == 0x2016 || symbol == '*' ||
                (symbol >= 0x2660 && symbol <= 0x2667);
        written.append(unwrapped, k, at - k);
        k = at;
      }
    }
    out.append(text.substr(i, open - i));
    if (marks) {
      // The blank the formula stood behind goes: the marks follow the name.
      if (name.empty()) {
        while (!out.empty() && out.back() == ' ') out.pop_back();
      }
      out += name;
      out += written;
    } else {
      out.append(text.substr(open, close - open + 1));
    }
    i = close + 1;
  }
  out.append(text.substr(i));
  return out;
}

struct People {
  Front& front;
  // Authors added since the last affiliation without a mark, which such an affiliation follows.
  size_t unplaced_from = 0;
  // Authors set side by side on one line: each one's column, for the lines below.
  std::vector<std::pair<FrontLine::Piece, size_t>> columns;

  void add_author(front::NamedAuthor named, std::vector<std::string>& marks_of) {
    if (front.authors.size() >= front::kMaxPeople) return;
    front.authors.push_back({std::move(named.name), {}, std::nullopt, std::nullopt});
    marks_of.push_back([&] {
      std::string joined;
      for (const std::string& m : named.marks) joined += m + ",";
      return joined;
    }());
  }

  size_t add_affiliation(front::MarkedText marked) {
    for (size_t i = 0; i < front.affiliations.size(); ++i)
      if (front.affiliations[i].text == marked.text && front.affiliations[i].mark == marked.mark)
        return i;
    if (front.affiliations.size() >= front::kMaxPeople) return front.affiliations.size();
    front.affiliations.push_back({std::move(marked.text), std::move(marked.mark)});
    return front.affiliations.size() - 1;
  }
};

void link(std::vector<size_t>& list, size_t index) {
  if (std::find(list.begin(), list.end(), index) == list.end()) list.push_back(index);
}

// Whether an author list goes on after the line's end: a comma, an "and", or a given name
// whose surname the next line holds.
bool list_goes_on(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty()) return false;
  if (t.back() == ',' || t.ends_with(" and") || t.ends_with("&") || t.ends_with("\u00B7"))
    return true;
  size_t cut = std::string_view::npos;
  for (std::string_view separator : {",", ";", "&", "\u00B7", "\u2022"}) {
    size_t at = t.rfind(separator);
    if (at != std::string_view::npos && (cut == std::string_view::npos || at > cut))
      cut = at + separator.size() - 1;
  }
  std::string_view last = trim(cut == std::string_view::npos ? t : t.substr(cut + 1));
  if (last.starts_with("and ")) last = trim(last.substr(4));
  // One capitalised word alone, or a name ending in an initial, is half a name.
  if (cut == std::string_view::npos || last.empty() ||
      !std::isupper(static_cast<unsigned char>(last.front())))
    return false;
  std::vector<std::string_view> words = split_white_space(last);
  return words.size() == 1 ||
         (words.size() <= 3 && words.back().size() <= 3 && words.back().ends_with("."));
}

// The line without its e-mail addresses (and the braces of their groups): what is left of
// "Brault Romain romain.brault@host" is the name.
std::string without_emails(std::string_view text) {
  std::string out;
  for (std::string_view word : split_white_space(text)) {
    bool email = word.find('@') != std::string_view::npos || word.starts_with("{") ||
                 word.ends_with("}") || word.ends_with("},");
    if (email) continue;
    if (!out.empty()) out.push_back(' ');
    out += word;
  }
  return out;
}

// Whether a block's text names authors, gives an address of mail, or names an institution as
// an affiliation does: what a heading of the title page must not be. A numbered heading reads
// like a marked affiliation ("1 Decay rates"), so an affiliation must name its institution.
bool reads_as_people(std::string_view text) {
  return !author_names(text).empty() || !find_emails(text).empty() ||
         (!affiliations_of(text).empty() && names_institution(text));
}

// One line of the people's part with the block it lies in.
struct PeopleLine {
  size_t block;
  const FrontLine* line;
  // A note of the title page: it may give addresses and affiliations, never authors.
  bool note = false;
};

// Reads the lines that may name people (between the title and the abstract, and the notes of the
// title page) into front.authors, front.affiliations and front.emails.
void read_people(const std::vector<PeopleLine>& lines, Front& front) {
  People people{front, 0, {}};
  std::vector<std::string> marks_of;  // per author, their marks joined by commas
  // The affiliation the previous line of the same block added, which a line without a mark of
  // its own goes on.
  std::optional<size_t> open_affiliation;
  // Authors set side by side whose column already took a line of the block.
  std::set<size_t> column_lines;
  // The block and style (bold, size) of the last author line.
  std::optional<std::pair<size_t, std::pair<bool, float>>> names_style;
  // The widest line of each block: a line as wide ran on into the next one.
  std::vector<std::pair<size_t, float>> widest;
  for (const PeopleLine& p : lines) {
    float width = p.line->bbox.x1 - p.line->bbox.x0;
    if (widest.empty() || widest.back().first != p.block) widest.emplace_back(p.block, 0.0f);
    widest.back().second = std::max(widest.back().second, width);
  }
  auto widest_of = [&](size_t block) {
    for (const auto& [b, w] : widest)
      if (b == block) return w;
    return 0.0f;
  };
  for (size_t l = 0; l < lines.size(); ++l) {
    const FrontLine* line = lines[l].line;
    bool same_block = l > 0 && lines[l - 1].block == lines[l].block;
    if (!same_block) {
      open_affiliation.reset();
      column_lines.clear();
    }
    std::string text = line->text();
    for (std::string& email : find_emails(text))
      if (std::find(front.emails.begin(), front.emails.end(), email) == front.emails.end())
        front.emails.push_back(std::move(email));
    std::vector<std::string> orcids = find_orcids(text);
    if (lines[l].note) {
      // A note names an institution or gives an address; venues and licences are no places.
      for (front::MarkedText& affiliation : affiliations_of(text)) {
        if (!front::names_organisation(affiliation.text)) continue;
        bool known = std::any_of(front.affiliations.begin(), front.affiliations.end(),
                                 [&](const Affiliation& a) { return a.text == affiliation.text; });
        if (known) continue;
        size_t index = people.add_affiliation(std::move(affiliation));
        if (index < front.affiliations.size()) open_affiliation = index;
      }
      continue;
    }

    // Authors side by side: each piece of the line one name.
    if (line->pieces.size() >= 2) {
      std::vector<front::NamedAuthor> named;
      for (const FrontLine::Piece& piece : line->pieces) {
        std::vector<front::NamedAuthor> one = author_names(piece.text);
        if (one.size() != 1) {
          named.clear();
          break;
        }
        named.push_back(std::move(one.front()));
      }
      if (!named.empty()) {
        people.columns.clear();
        for (size_t i = 0; i < named.size(); ++i) {
          people.columns.emplace_back(line->pieces[i], front.authors.size());
          people.add_author(std::move(named[i]), marks_of);
        }
        people.unplaced_from = front.authors.size();
        open_affiliation.reset();
        continue;
      }
      // A line under authors set side by side: each piece belongs to the author above it.
      if (!people.columns.empty()) {
        bool placed = false;
        for (const FrontLine::Piece& piece : line->pieces) {
          if (piece.text.find('@') != std::string::npos || front::is_note(piece.text)) continue;
          auto column = std::max_element(
              people.columns.begin(), people.columns.end(), [&](const auto& a, const auto& b) {
                auto overlap = [&](const FrontLine::Piece& p) {
                  return std::min(p.x1, piece.x1) - std::max(p.x0, piece.x0);
                };
                return overlap(a.first) < overlap(b.first);
              });
          if (std::min(column->first.x1, piece.x1) - std::max(column->first.x0, piece.x0) <= 0)
            continue;
          // Lines under one author's column make one affiliation.
          std::vector<size_t>& own = front.authors[column->second].affiliations;
          if (same_block && !own.empty() && column_lines.count(column->second)) {
            std::string& into = front.affiliations[own.back()].text;
            into += ", ";
            into += trim(piece.text);
            placed = true;
            continue;
          }
          size_t index = people.add_affiliation({std::nullopt, std::string(trim(piece.text))});
          if (index < front.affiliations.size()) {
            link(own, index);
            column_lines.insert(column->second);
          }
          placed = true;
        }
        if (placed) continue;
      }
    }

    // An author list may run over several lines of its block.
    size_t last = l;
    text = without_emails(text);
    while (last + 1 < lines.size() && lines[last + 1].block == lines[l].block &&
           list_goes_on(text)) {
      std::string joined = text + " " + without_emails(lines[last + 1].line->text());
      if (author_names(joined).empty()) break;
      text = std::move(joined);
      ++last;
    }
    // The authors of one block are set alike: a line set otherwise under them is no name.
    bool styled_apart = names_style && names_style->first == lines[l].block &&
                        (names_style->second.first != line->bold ||
                         std::abs(names_style->second.second - line->size) > 0.5f);
    std::vector<front::NamedAuthor> named =
        styled_apart ? std::vector<front::NamedAuthor>{} : author_names(text);
    if (!named.empty()) {
      names_style = {lines[l].block, {line->bold, line->size}};
      l = last;
      people.columns.clear();
      open_affiliation.reset();
      size_t first = front.authors.size();
      for (size_t i = 0; i < named.size(); ++i) people.add_author(std::move(named[i]), marks_of);
      // iDs printed beside the names, one each, in order.
      if (orcids.size() == front.authors.size() - first) {
        for (size_t i = first; i < front.authors.size(); ++i)
          front.authors[i].orcid = orcids[i - first];
      }
      continue;
    }
    text = line->text();
    std::optional<std::string> last_mark;
    if (open_affiliation) last_mark = front.affiliations[*open_affiliation].mark;
    std::vector<front::MarkedText> affiliations = affiliations_of(text, last_mark);
    // Under an author's name in the same block, a line that is no name and no address of mail
    // is where the author works, however it is worded ("LTCI", "Télécom ParisTech").
    bool under_names = names_style && names_style->first == lines[l].block;
    if (affiliations.empty() && under_names && !open_affiliation &&
        text.find('@') == std::string::npos && !trim(text).empty() && !keywords_text(text) &&
        !is_abstract_label(text))
      affiliations.push_back({std::nullopt, std::string(trim(text))});
    // A line without a mark under an affiliation of its block goes on with it: an address
    // wrapped or set line under line.
    bool lead_unmarked = affiliations.empty() || !affiliations.front().mark;
    if (open_affiliation && lead_unmarked && text.find('@') == std::string::npos) {
      std::string_view more =
          trim(affiliations.empty() ? std::string_view(text)
                                    : std::string_view(affiliations.front().text));
      if (!more.empty() && author_names(more).empty()) {
        std::string& into = front.affiliations[*open_affiliation].text;
        const Rect& above = lines[l - 1].line->bbox;
        bool wrapped = !into.empty() && (into.back() == ',' || into.back() == '-' ||
                                         above.x1 - above.x0 >= 0.85f * widest_of(lines[l].block) ||
                                         std::islower(static_cast<unsigned char>(more.front())));
        into += wrapped ? " " : ", ";
        into += more;
        if (!affiliations.empty()) affiliations.erase(affiliations.begin());
      }
    }
    for (front::MarkedText& affiliation : affiliations) {
      bool marked = affiliation.mark.has_value();
      size_t index = people.add_affiliation(std::move(affiliation));
      if (index >= front.affiliations.size()) continue;
      open_affiliation = index;
      // An affiliation without a mark belongs to the authors printed just before it.
      if (!marked) {
        for (size_t a = people.unplaced_from; a < front.authors.size(); ++a)
          link(front.authors[a].affiliations, index);
      }
    }
    if (!affiliations.empty() && !affiliations.front().mark)
      people.unplaced_from = front.authors.size();
    if (affiliations.empty() && !orcids.empty() && !front.authors.empty() &&
        !front.authors.back().orcid)
      front.authors.back().orcid = orcids.front();
  }

  // Marks tie authors to the affiliations with the same mark.
  for (size_t a = 0; a < front.authors.size(); ++a) {
    std::string_view marks = marks_of[a];
    size_t start = 0;
    while (start < marks.size()) {
      size_t comma = marks.find(',', start);
      std::string_view mark = marks.substr(start, comma - start);
      start = comma == std::string_view::npos ? marks.size() : comma + 1;
      if (mark.empty()) continue;
      for (size_t f = 0; f < front.affiliations.size(); ++f) {
        const std::optional<std::string>& own = front.affiliations[f].mark;
        if (!own) continue;
        std::string_view list = *own;
        size_t s = 0;
        while (s < list.size()) {
          size_t c = list.find(',', s);
          if (list.substr(s, c - s) == mark) link(front.authors[a].affiliations, f);
          s = c == std::string_view::npos ? list.size() : c + 1;
        }
      }
    }
  }
  // A paper with one affiliation: everybody's.
  if (front.affiliations.size() == 1) {
    for (Author& author : front.authors)
      if (author.affiliations.empty()) author.affiliations.push_back(0);
  }

  // E-mails go to the author they name; with none named and as many of each, in order.
  const std::vector<std::string>& emails = front.emails;
  std::vector<bool> taken(emails.size(), false);
  for (int fit = 3; fit >= 1; --fit) {
    for (Author& author : front.authors) {
      if (author.email) continue;
      for (size_t e = 0; e < emails.size(); ++e) {
        if (taken[e] || email_fits(emails[e], author.name) != fit) continue;
        author.email = emails[e];
        taken[e] = true;
        break;
      }
    }
  }
  bool none_named = std::none_of(taken.begin(), taken.end(), [](bool t) { return t; });
  if (none_named && emails.size() == front.authors.size()) {
    for (size_t i = 0; i < front.authors.size(); ++i) {
      front.authors[i].email = emails[i];
      taken[i] = true;
    }
  }
  // The rest stay with the front matter, for the author nobody could tell.
  for (size_t e = 0; e < emails.size(); ++e) {
    if (!taken[e] && front.authors.size() == 1 && !front.authors[0].email)
      front.authors[0].email = emails[e];
  }
}

// Names of the file's own metadata: its authors, when the first page prints their surnames.
std::vector<std::string> metadata_authors(const FileMetadata& metadata,
                                          std::string_view page_text) {
  std::vector<std::string> names = metadata.creators;
  if (names.empty() && metadata.author) {
    std::string all = *metadata.author;
    for (std::string_view sep : {" and ", ";", "&"}) {
      for (size_t at = all.find(sep); at != std::string::npos; at = all.find(sep))
        all.replace(at, sep.size(), ",");
    }
    size_t start = 0;
    while (start <= all.size()) {
      size_t comma = all.find(',', start);
      if (comma == std::string::npos) comma = all.size();
      std::string_view name = trim(std::string_view(all).substr(start, comma - start));
      if (!name.empty()) names.emplace_back(name);
      start = comma + 1;
    }
  }
  std::string folded_page = ascii_fold(page_text);
  std::vector<std::string> out;
  for (const std::string& name : names) {
    std::vector<std::string_view> words = split_white_space(name);
    if (words.size() < 2 || !front::is_person_name(name)) continue;
    std::string surname = ascii_fold(words.back());
    if (surname.size() >= 2 && folded_page.find(surname) != std::string::npos) out.push_back(name);
  }
  return out.size() == names.size() ? out : std::vector<std::string>{};
}

// Addresses printed apart, each opening with its author's name ("Ada Berg Department of …
// E-mail: … Bo Holm Institute of …"), as journal classes set them at the foot of the title page.
void read_addresses(Document& doc, size_t title_page, size_t from) {
  Front& front = doc.front;
  if (front.authors.empty()) return;
  for (size_t i = from; i < doc.blocks.size() && doc.blocks[i].page <= title_page; ++i) {
    const Block& block = doc.blocks[i];
    if (block.page != title_page || !is_text_block(block)) continue;
    std::string_view text = block.text;
    // Where each author's name opens an address, in the order printed.
    std::vector<std::pair<size_t, size_t>> starts;  // (offset, author)
    for (size_t a = 0; a < front.authors.size(); ++a) {
      size_t at = text.find(front.authors[a].name);
      bool opens = at != std::string_view::npos && (at == 0 || text[at - 1] == ' ');
      if (opens) starts.emplace_back(at, a);
    }
    if (starts.empty() || starts.front().first != 0) continue;
    std::sort(starts.begin(), starts.end());
    for (size_t k = 0; k < starts.size(); ++k) {
      size_t begin = starts[k].first + front.authors[starts[k].second].name.size();
      size_t end = k + 1 < starts.size() ? starts[k + 1].first : text.size();
      std::string_view address = trim(text.substr(begin, end - begin));
      // The address ends where its e-mail or telephone begins.
      std::string lowered = to_lower(address);
      size_t cut = address.size();
      for (std::string_view label : {"e-mail", "email", "tel.", "tel:", "fax"})
        cut = std::min(cut, lowered.find(label));
      address = trim(address.substr(0, cut));
      while (!address.empty() && (address.back() == ',' || address.back() == ';'))
        address.remove_suffix(1);
      if (address.empty() || !names_institution(address) || front::is_note(address) ||
          front.affiliations.size() >= front::kMaxPeople)
        continue;
      front.affiliations.push_back({std::string(address), std::nullopt});
      link(front.authors[starts[k].second].affiliations, front.affiliations.size() - 1);
    }
  }
}

// Addresses set at the end of a paper, each before its "E-mail address:" label (as amsart
// does), where the text may run on from the last reference: the address is the last sentence
// before the label that names an institution.
template <typename AddEmails>
void read_end_addresses(std::string_view text, Front& front, AddEmails&& add_emails) {
  std::string lowered = to_lower(text);
  size_t from = 0;
  while (true) {
    size_t label =
        std::min(lowered.find("e-mail address", from), lowered.find("email address", from));
    if (label == std::string::npos) break;
    size_t after = text.find(':', label);
    if (after == std::string::npos) break;
    std::string_view rest = trim(text.substr(after + 1));
    size_t email_end = rest.find(' ');
    std::string_view email_text = rest.substr(0, email_end);
    add_emails(email_text);
    std::vector<std::string> emails = find_emails(email_text);
    std::string_view segment = trim(text.substr(from, label - from));
    // Back to the start of the address: after the last ". " before a capital that leaves an
    // institution's name.
    std::string_view address = segment;
    for (size_t at = segment.rfind(". "); at != std::string_view::npos && at > 0;
         at = segment.rfind(". ", at - 1)) {
      std::string_view tail = trim(segment.substr(at + 2));
      if (!tail.empty() && std::isupper(static_cast<unsigned char>(tail.front())) &&
          names_institution(tail)) {
        address = tail;
        break;
      }
    }
    while (!address.empty() && (address.back() == ',' || address.back() == '.'))
      address.remove_suffix(1);
    from = after + 1 + (rest.data() - (text.data() + after + 1)) +
           (email_end == std::string_view::npos ? rest.size() : email_end);
    if (emails.empty() || address.empty() || !names_institution(address) || front::is_note(address))
      continue;
    for (Author& author : front.authors) {
      if (author.email != emails.front() || front.affiliations.size() >= front::kMaxPeople)
        continue;
      front.affiliations.push_back({std::string(address), std::nullopt});
      link(author.affiliations, front.affiliations.size() - 1);
    }
  }
}

// A title block that took in the author line under it (set smaller, so a line of its own):
// the title keeps its own lines, the authors become a paragraph after it.
void split_title(Document& doc, size_t title, const std::vector<FrontLine>& lines) {
  Block& block = doc.blocks[title];
  std::vector<const FrontLine*> own, people;
  for (const FrontLine& line : lines) {
    if (!inside(line, block)) continue;
    bool smaller = line.size < block.size - 0.5f;
    (smaller && !author_names(line.text()).empty() ? people : own).push_back(&line);
  }
  if (people.empty() || own.empty() || own.back()->bbox.y0 > people.front()->bbox.y0) return;
  auto join = [](const std::vector<const FrontLine*>& part, Rect& box) {
    std::string text;
    box = part.front()->bbox;
    for (const FrontLine* line : part) {
      if (!text.empty()) text.push_back(' ');
      std::string own_text = line->text();
      own_text.erase(std::remove(own_text.begin(), own_text.end(), '\x1F'), own_text.end());
      text += own_text;
      box = unite(box, line->bbox);
    }
    return text;
  };
  Block authors = block;
  authors.kind = BlockKind::of(BlockType::Paragraph);
  authors.text = marks_as_marks(join(people, authors.bbox));
  authors.size = people.front()->size;
  block.text = join(own, block.bbox);
  doc.title = block.text;
  doc.front.title = block.text;
  doc.blocks.insert(doc.blocks.begin() + static_cast<std::ptrdiff_t>(title) + 1,
                    std::move(authors));
}

}  // namespace

std::string FrontLine::text() const {
  std::string out;
  for (const Piece& piece : pieces) {
    if (!out.empty()) out.push_back(' ');
    out += piece.text;
  }
  return out;
}

std::vector<FrontLine> front_lines(const std::vector<std::vector<Line>>& pages) {
  std::vector<FrontLine> out;
  for (size_t p = 0; p < pages.size() && p < kFrontPages; ++p) {
    for (const Line& line : pages[p]) {
      FrontLine front;
      front.page = p;
      front.bbox = line.bbox;
      front.size = line.size;
      // Bold when the words bar e-mail addresses are (an address is often set in another face).
      size_t bold = 0, counted = 0;
      for (const Word& word : line.words) {
        if (std::string_view(word.text).find('@') != std::string_view::npos) continue;
        ++counted;
        bold += word.bold;
      }
      front.bold = counted > 0 && bold == counted;
      for (size_t w = 0; w < line.words.size(); ++w) {
        const Word& word = line.words[w];
        bool apart = w > 0 && word.bbox.x0 - line.words[w - 1].bbox.x1 > kColumnGap * line.size;
        if (front.pieces.empty() || apart) front.pieces.push_back({word.bbox.x0, word.bbox.x1, {}});
        FrontLine::Piece& piece = front.pieces.back();
        if (!piece.text.empty()) piece.text.push_back(' ');
        // Raised glyphs closing a word, before its closing punctuation: marks, told apart from
        // the word's own letters ("Zhang" + raised "a" + ",").
        std::string_view text = word.text;
        const size_t glyphs = word.end - word.start;
        bool one_to_one = scalar_count(text) == glyphs && word.end <= line.placed.size();
        size_t cut = text.size(), tail = text.size();
        size_t k = word.end;
        if (one_to_one) {
          while (k > word.start && line.placed[k - 1].script != 1) {
            size_t at = tail;
            char32_t c = prev_scalar(text, at);
            if (c != ',' && c != ';' && c != '.') break;
            tail = at;
            --k;
          }
          cut = tail;
          while (k > word.start && line.placed[k - 1].script == 1) {
            prev_scalar(text, cut);
            --k;
          }
        }
        if (one_to_one && cut < tail && k > word.start) {
          piece.text.append(text.substr(0, cut));
          piece.text.push_back('\x1F');
          piece.text.append(text.substr(cut));
        } else {
          piece.text.append(text);
        }
        piece.x1 = word.bbox.x1;
      }
      if (!front.pieces.empty()) out.push_back(std::move(front));
    }
  }
  return out;
}

void extract_front(Document& doc, const std::vector<FrontLine>& lines,
                   const FileMetadata& metadata) {
  Front& front = doc.front;
  front = Front{};
  front.title = doc.title;
  std::vector<Block>& blocks = doc.blocks;
  if (blocks.empty()) return;

  size_t title = blocks.size();
  for (size_t i = 0; i < blocks.size() && blocks[i].page < kFrontPages; ++i) {
    if (blocks[i].kind.type == BlockType::Title) {
      title = i;
      break;
    }
  }
  const size_t title_page = title < blocks.size() ? blocks[title].page : 0;
  const size_t begin = title < blocks.size() ? title : 0;
  if (title < blocks.size()) split_title(doc, title, lines);

  // The front zone ends at the first section heading after the title (or the pages' end).
  size_t zone_end = begin + 1;
  std::optional<size_t> abstract_label, abstract_inline, keywords_block;
  // The mark of the last affiliation seen: a "heading" that carries the next one ("4 Fannie
  // Mae" after "2 … 3 International Monetary Fund") is an affiliation too.
  std::optional<std::string> last_mark;
  std::vector<size_t> sequence_headings;
  while (zone_end < blocks.size() && blocks[zone_end].page < title_page + kFrontPages) {
    const Block& block = blocks[zone_end];
    if (block.kind.type != BlockType::Heading || reads_as_people(block.text)) {
      std::vector<front::MarkedText> marked = affiliations_of(block.text, last_mark);
      if (!marked.empty() && marked.back().mark) last_mark = marked.back().mark;
    } else if (last_mark) {
      std::vector<front::MarkedText> marked = affiliations_of(block.text, last_mark);
      size_t comma = last_mark->rfind(',');
      std::optional<std::string> next =
          front::next_mark(comma == std::string::npos ? *last_mark : last_mark->substr(comma + 1));
      if (!marked.empty() && marked.front().mark && next && marked.front().mark == next) {
        last_mark = marked.back().mark;
        sequence_headings.push_back(zone_end);
        ++zone_end;
        continue;
      }
    }
    if (keywords_text(block.text) && !keywords_block) {
      keywords_block = zone_end;
    } else if (is_abstract_label(block.text)) {
      if (!abstract_label) abstract_label = zone_end;
    } else if (block.kind.type == BlockType::Heading) {
      // A heading that reads as people is a misread front line, not the first section.
      std::string text = block.text;
      if (!reads_as_people(text)) break;
    } else if (is_text_block(block) && !abstract_inline && !abstract_label) {
      std::optional<std::string_view> rest = after_label(block.text, {"abstract"});
      if (rest && !rest->empty()) abstract_inline = zone_end;
    }
    ++zone_end;
  }

  // The abstract: the blocks under its heading, or the text after its run-in label.
  size_t people_end = zone_end;
  if (abstract_label) {
    people_end = *abstract_label;
    std::string text;
    for (size_t i = *abstract_label + 1, n = 0; i < zone_end && n < kMaxAbstractBlocks; ++i, ++n) {
      if (!is_text_block(blocks[i]) || (keywords_block && i == *keywords_block)) break;
      if (!text.empty()) text += "\n\n";
      text += blocks[i].text;
    }
    if (!text.empty()) front.abstract = std::move(text);
  } else if (abstract_inline) {
    people_end = *abstract_inline;
    front.abstract = std::string(*after_label(blocks[*abstract_inline].text, {"abstract"}));
  } else {
    // An abstract printed without a label: the first long paragraph of the title page.
    for (size_t i = begin + 1; i < zone_end; ++i) {
      const Block& block = blocks[i];
      if (block.page != title_page || block.kind.type != BlockType::Paragraph) continue;
      if (more_words_than(block.text, kUnlabelledAbstractWords) && reads_as_prose(block.text)) {
        front.abstract = block.text;
        people_end = i;
        break;
      }
    }
  }
  // Keywords run on at the end of the abstract's paragraph ("… cost. Keywords: a, b").
  if (!keywords_block && front.abstract) {
    std::string lowered = to_lower(*front.abstract);
    for (std::string_view label : {"keywords", "key words", "index terms"}) {
      size_t at = lowered.rfind(label);
      if (at == std::string::npos || at < 2 || lowered[at - 1] != ' ') continue;
      char before = lowered[at - 2];
      if (before != '.' && before != ')') continue;
      if (std::optional<std::string_view> rest =
              keywords_text(std::string_view(*front.abstract).substr(at))) {
        front.keywords = split_keywords(*rest);
        front.abstract->resize(at - 1);
        break;
      }
    }
  }
  if (keywords_block) {
    std::string_view rest = *keywords_text(blocks[*keywords_block].text);
    // A "Keywords" heading over the list.
    if (rest.empty() && *keywords_block + 1 < blocks.size() &&
        is_text_block(blocks[*keywords_block + 1]))
      rest = before_next_label(blocks[*keywords_block + 1].text);
    front.keywords = split_keywords(rest);
    people_end = std::min(people_end, *keywords_block);
  }

  // People: the lines from the title to the abstract, the title's own lines that are smaller
  // than it, and the notes of the title page.
  std::vector<PeopleLine> people_lines;
  std::vector<size_t> people_blocks;
  const float title_size = title < blocks.size() ? blocks[title].size : 0;
  for (size_t i = begin; i < people_end; ++i) {
    const Block& block = blocks[i];
    if (block.page != title_page) continue;
    bool candidate = block.kind.type == BlockType::Heading || is_text_block(block) ||
                     block.kind.type == BlockType::Title;
    if (!candidate) continue;
    bool any = false;
    for (const FrontLine& line : lines) {
      if (!inside(line, block)) continue;
      if (block.kind.type == BlockType::Title && !(line.size < 0.9f * title_size)) continue;
      people_lines.push_back({i, &line});
      any = true;
    }
    if (any && block.kind.type != BlockType::Title) people_blocks.push_back(i);
  }
  for (size_t i = people_end; i < blocks.size() && blocks[i].page <= title_page; ++i) {
    if (blocks[i].kind.type != BlockType::Footnote || blocks[i].page != title_page) continue;
    for (const FrontLine& line : lines)
      if (inside(line, blocks[i])) people_lines.push_back({i, &line, true});
  }
  read_people(people_lines, front);
  read_addresses(doc, title_page, people_end);

  std::string page_text;
  for (const FrontLine& line : lines) {
    if (line.page != title_page) continue;
    page_text += line.text();
    page_text.push_back('\n');
  }
  if (front.authors.empty()) {
    for (std::string& name : metadata_authors(metadata, page_text))
      front.authors.push_back({std::move(name), {}, {}, {}});
  }
  // Keywords among the notes at the foot of the title page ("Key words and phrases. …").
  for (size_t i = people_end;
       front.keywords.empty() && i < blocks.size() && blocks[i].page <= title_page; ++i) {
    if (blocks[i].page != title_page || !is_text_block(blocks[i])) continue;
    front.keywords = keywords_inside(blocks[i].text);
  }
  if (front.keywords.empty() && !metadata.subjects.empty()) {
    std::string folded = to_lower(page_text);
    bool printed = std::all_of(
        metadata.subjects.begin(), metadata.subjects.end(),
        [&](const std::string& k) { return folded.find(to_lower(k)) != std::string::npos; });
    if (printed) front.keywords = metadata.subjects;
  }
  front.doi = doi_in(page_text);
  if (!front.doi) front.doi = metadata.doi;
  front.arxiv = arxiv_in(page_text);
  front.journal = metadata.journal;
  front.date = metadata.date;
  // "(Dated: 10 July 2019)" under the affiliations: the date, not part of one.
  for (Affiliation& affiliation : front.affiliations) {
    size_t at = affiliation.text.find("(Dated:");
    if (at == std::string::npos) continue;
    size_t end = affiliation.text.find(')', at);
    if (!front.date && end != std::string::npos)
      front.date =
          std::string(trim(std::string_view(affiliation.text).substr(at + 7, end - at - 7)));
    affiliation.text.resize(at);
    while (!affiliation.text.empty() &&
           (affiliation.text.back() == ' ' || affiliation.text.back() == ','))
      affiliation.text.pop_back();
  }
  if (!front.date) {
    size_t at = page_text.find("(Dated:");
    size_t end = at == std::string::npos ? at : page_text.find(')', at);
    if (end != std::string::npos)
      front.date = std::string(trim(std::string_view(page_text).substr(at + 7, end - at - 7)));
  }
  // Addresses printed elsewhere on the title page (a corresponding author's note) or, as some
  // classes do, after the references on the last page under an "E-mail address" label.
  auto add_emails = [&](std::string_view text) {
    for (std::string& email : find_emails(text)) {
      if (std::find(front.emails.begin(), front.emails.end(), email) != front.emails.end())
        continue;
      front.emails.push_back(email);
      for (Author& author : front.authors) {
        if (!author.email && email_fits(email, author.name) >= 1) {
          author.email = email;
          break;
        }
      }
    }
  };
  for (const Block& block : blocks) {
    if (block.page == title_page && block.kind.type != BlockType::Reference) add_emails(block.text);
  }
  const size_t last_page = blocks.back().page;
  if (last_page != title_page) {
    for (auto it = blocks.rbegin(); it != blocks.rend() && it->page == last_page; ++it) {
      read_end_addresses(it->text, front, add_emails);
    }
  }

  // Lines that name people are never headings, and their marks are marks.
  for (size_t i : people_blocks) {
    Block& block = blocks[i];
    bool in_sequence =
        std::find(sequence_headings.begin(), sequence_headings.end(), i) != sequence_headings.end();
    if (!in_sequence && !reads_as_people(block.text)) continue;
    if (block.kind.type == BlockType::Heading) block.kind = BlockKind::of(BlockType::Paragraph);
    block.text = marks_as_marks(block.text);
  }
}

}  // namespace scrivane
