/*
 * Builds the section tree over a Document's blocks and writes blocks, sections, front matter and
 * the whole document as JSON through a JsonWriter. sections() gathers the heading blocks, adds an
 * untitled level-0 section for any blocks before the first heading, then hands the headings to
 * nest(), which recursively takes each heading deeper than its parent's level. Each section ends
 * where the next remaining heading begins, and section() works out its page span. The write_json
 * overloads call one another: a document writes its blocks and then a freshly computed section
 * list, and a block writes its kind, table, math and reference as nested objects.
 */
#include "scrivane/doc.h"

#include <algorithm>

namespace scrivane {

// Gives the names that the JSON "kind" object carries as "type".
const char* block_type_name(BlockType type) {
  switch (type) {
    case BlockType::Title:
      return "title";
    case BlockType::Heading:
      return "heading";
    case BlockType::Paragraph:
      return "paragraph";
    case BlockType::Caption:
      return "caption";
    case BlockType::Figure:
      return "figure";
    case BlockType::ListItem:
      return "list_item";
    case BlockType::Footnote:
      return "footnote";
    case BlockType::Table:
      return "table";
    case BlockType::Equation:
      return "equation";
    case BlockType::Reference:
      return "reference";
  }
  // Reached only by a value outside the listed enumerators, such as a cast byte, which is then
  // named as a paragraph.
  return "paragraph";
}

Section section(const Document& doc, std::optional<std::string> title, uint8_t level, size_t start,
                size_t end, std::vector<Section> children) {
  // The page span starts at 0 and stays 0 when the range holds no blocks; the stored end keeps the
  // caller's value even though the scan below clamps it.
  Section s{std::move(title), level, start, end, 0, 0, std::move(children)};
  // Clamping means an end past the block count scans only existing blocks rather than reading past
  // the vector.
  end = std::min(end, doc.blocks.size());
  if (start < end) {
    // The span is the minimum and maximum page over the range, not the first and last block's
    // pages, so blocks out of page order still widen it correctly.
    s.first_page = s.last_page = doc.blocks[start].page;
    for (size_t i = start + 1; i < end; ++i) {
      s.first_page = std::min(s.first_page, doc.blocks[i].page);
      s.last_page = std::max(s.last_page, doc.blocks[i].page);
    }
  }
  return s;
}

// Example: heading levels 1, 2, 2, 1 at blocks 0, 3, 5, 9 out of 12. The first level-1 heading
// takes [3,5) and [5,9) as children and spans [0,9); the second level-1 heading spans [9,12).
std::vector<Section> nest(const Document& doc, const std::vector<HeadingRef>& headings,
                          size_t& cursor, uint8_t parent_level) {
  std::vector<Section> out;
  // Stops at the first heading at or above the parent's level and leaves the cursor on it for the
  // caller.
  while (cursor < headings.size() && headings[cursor].level > parent_level) {
    HeadingRef heading = headings[cursor++];
    // Children are consumed first, so the end below is the first heading not nested under this
    // one, and a section's range covers its subsections.
    std::vector<Section> children = nest(doc, headings, cursor, heading.level);
    // The last heading's section runs to the end of the blocks.
    size_t end = cursor < headings.size() ? headings[cursor].index : doc.blocks.size();
    out.push_back(section(doc, doc.blocks[heading.index].text, heading.level, heading.index, end,
                          std::move(children)));
  }
  return out;
}

std::vector<Section> Document::sections() const {
  std::vector<Section> out;
  if (blocks.empty()) return out;
  std::vector<HeadingRef> headings;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].kind.type == BlockType::Heading)
      headings.push_back({i, std::max<uint8_t>(blocks[i].kind.level, 1)});
  }
  // With no headings at all, every block lands in the one untitled section.
  size_t first = headings.empty() ? blocks.size() : headings.front().index;
  // This preamble section has level 0 and no children, and appears only when some block precedes
  // the first heading.
  if (first > 0) out.push_back(section(*this, std::nullopt, 0, 0, first, {}));
  size_t cursor = 0;
  for (Section& s : nest(*this, headings, cursor, 0)) out.push_back(std::move(s));
  return out;
}

namespace {

// An absent value writes no key at all, rather than null.
void optional_member(JsonWriter& out, const char* name, const std::optional<std::string>& value) {
  if (value) out.member(name, std::string_view(*value));
}

void write_kind(JsonWriter& out, const BlockKind& kind) {
  out.begin_object();
  out.member("type", block_type_name(kind.type));
  // The level and the ordered flag are written only for the kind they belong to.
  if (kind.type == BlockType::Heading) out.member_unsigned("level", kind.level);
  if (kind.type == BlockType::ListItem) out.member("ordered", kind.ordered);
  out.end_object();
}

void write_table(JsonWriter& out, const TableData& table) {
  out.begin_object();
  out.key("rows");
  out.begin_array();
  for (const auto& row : table.rows) {
    out.begin_array();
    for (const std::string& cell : row) out.string(cell);
    out.end_array();
  }
  out.end_array();
  // The stored header_rows count is written as is, even when it exceeds the number of rows.
  out.member_unsigned("header_rows", table.header_rows);
  out.end_object();
}

void write_math(JsonWriter& out, const MathData& math) {
  out.begin_object();
  out.member("latex", std::string_view(math.latex));
  optional_member(out, "number", math.number);
  out.member("confidence", math.confidence);
  out.end_object();
}

void write_reference(JsonWriter& out, const Reference& ref) {
  out.begin_object();
  optional_member(out, "label", ref.label);
  out.member("raw", std::string_view(ref.raw));
  // Empty author and name lists are left out entirely, unlike the arrays of the front matter,
  // which are always written.
  if (!ref.authors.empty()) {
    out.key("authors");
    out.begin_array();
    for (const std::string& author : ref.authors) out.string(author);
    out.end_array();
  }
  optional_member(out, "title", ref.title);
  if (ref.year) out.member_unsigned("year", *ref.year);
  optional_member(out, "doi", ref.doi);
  optional_member(out, "arxiv", ref.arxiv);
  if (!ref.names.empty()) {
    out.key("names");
    out.begin_array();
    for (const AuthorName& name : ref.names) {
      out.begin_object();
      out.member("surname", std::string_view(name.surname));
      out.member("initials", std::string_view(name.initials));
      out.end_object();
    }
    out.end_array();
  }
  optional_member(out, "venue", ref.venue);
  optional_member(out, "volume", ref.volume);
  optional_member(out, "pages", ref.pages);
  optional_member(out, "url", ref.url);
  out.end_object();
}

}  // namespace

void write_json(JsonWriter& out, const Block& block) {
  out.begin_object();
  out.key("kind");
  write_kind(out, block.kind);
  out.member("text", std::string_view(block.text));
  out.member_unsigned("page", block.page);
  out.key("bbox");
  write_json(out, block.bbox);
  out.member("size", block.size);
  optional_member(out, "asset", block.asset);
  if (block.table) {
    out.key("table");
    write_table(out, *block.table);
  }
  if (block.math) {
    out.key("math");
    write_math(out, *block.math);
  }
  if (block.reference) {
    out.key("reference");
    write_reference(out, *block.reference);
  }
  out.end_object();
}

void write_json(JsonWriter& out, const Section& s) {
  out.begin_object();
  // A section's title key is always present, null for the untitled preamble; children is always an
  // array, empty for a leaf.
  out.key("title");
  if (s.title) {
    out.string(*s.title);
  } else {
    out.null();
  }
  out.member_unsigned("level", s.level);
  out.member_unsigned("start", s.start);
  out.member_unsigned("end", s.end);
  out.member_unsigned("first_page", s.first_page);
  out.member_unsigned("last_page", s.last_page);
  out.key("children");
  out.begin_array();
  for (const Section& child : s.children) write_json(out, child);
  out.end_array();
  out.end_object();
}

namespace {

void optional_string(JsonWriter& out, const char* key, const std::optional<std::string>& value,
                     bool null_when_absent) {
  // null_when_absent chooses between writing an explicit null and leaving the key out.
  if (!value && !null_when_absent) return;
  out.key(key);
  if (value) {
    out.string(*value);
  } else {
    out.null();
  }
}

}  // namespace

void write_json(JsonWriter& out, const Front& front) {
  out.begin_object();
  // Title and abstract are always present, possibly null; the other scalar fields appear only when
  // known.
  optional_string(out, "title", front.title, true);
  out.key("authors");
  out.begin_array();
  for (const Author& author : front.authors) {
    out.begin_object();
    out.key("name");
    out.string(author.name);
    out.key("affiliations");
    out.begin_array();
    // Affiliation indexes are written as signed JSON integers.
    for (size_t index : author.affiliations) out.integer(static_cast<int64_t>(index));
    out.end_array();
    optional_string(out, "email", author.email, false);
    optional_string(out, "orcid", author.orcid, false);
    out.end_object();
  }
  out.end_array();
  out.key("affiliations");
  out.begin_array();
  for (const Affiliation& affiliation : front.affiliations) {
    out.begin_object();
    out.key("text");
    out.string(affiliation.text);
    optional_string(out, "mark", affiliation.mark, false);
    out.end_object();
  }
  out.end_array();
  out.key("emails");
  out.begin_array();
  for (const std::string& email : front.emails) out.string(email);
  out.end_array();
  optional_string(out, "abstract", front.abstract, true);
  out.key("keywords");
  out.begin_array();
  for (const std::string& keyword : front.keywords) out.string(keyword);
  out.end_array();
  optional_string(out, "doi", front.doi, false);
  optional_string(out, "arxiv", front.arxiv, false);
  optional_string(out, "journal", front.journal, false);
  optional_string(out, "date", front.date, false);
  out.end_object();
}

void write_json(JsonWriter& out, const Document& doc) {
  out.begin_object();
  optional_string(out, "title", doc.title, true);
  // A document whose front matter says nothing has none (a document not built from a paper).
  if (!(doc.front == Front{})) {
    out.key("front");
    write_json(out, doc.front);
  }
  out.key("blocks");
  out.begin_array();
  for (const Block& block : doc.blocks) write_json(out, block);
  out.end_array();
  out.key("sections");
  out.begin_array();
  // Sections are recomputed here from the current blocks, so their start and end indexes always
  // match the blocks array written just above.
  for (const Section& s : doc.sections()) write_json(out, s);
  out.end_array();
  out.end_object();
}

// Runs the document writer over a fresh writer in the given layout and returns the text it
// gathered.
std::string to_json(const Document& doc, JsonLayout layout) {
  JsonWriter out(layout);
  write_json(out, doc);
  return out.take();
}

}  // namespace scrivane
