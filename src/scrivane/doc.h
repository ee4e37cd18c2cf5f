// The document model: the one result of a conversion, rendered by every writer.
// A Document owns its blocks; a Section refers to blocks by index only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scrivane/ir.h"
#include "scrivane/json.h"

namespace scrivane {

// Fixed ordinals, in document-model order; the JSON form names the kinds rather than numbering
// them, and no stage relies on the order.
enum class BlockType : uint8_t {
  Title = 0,
  Heading = 1,
  Paragraph = 2,
  Caption = 3,
  Figure = 4,
  ListItem = 5,
  Footnote = 6,
  Table = 7,
  Equation = 8,
  Reference = 9,
};

// A block's kind; `level` belongs to headings and `ordered` to list items.
struct BlockKind {
  BlockType type = BlockType::Paragraph;
  uint8_t level = 0;
  bool ordered = false;

  static BlockKind of(BlockType type) { return {type, 0, false}; }
  static BlockKind heading(uint8_t level) { return {BlockType::Heading, level, false}; }
  static BlockKind list_item(bool ordered) { return {BlockType::ListItem, 0, ordered}; }
  bool operator==(const BlockKind&) const = default;
};

const char* block_type_name(BlockType type);

struct TableData {
  std::vector<std::vector<std::string>> rows;
  size_t header_rows = 0;
  bool operator==(const TableData&) const = default;
};

struct MathData {
  std::string latex;
  std::optional<std::string> number;
  float confidence = 0;
  bool operator==(const MathData&) const = default;
};

// One author of a reference as surname and initials: "van der Berg" and "J. S.". A group
// ("Planck Collaboration") is all surname, without initials.
struct AuthorName {
  std::string surname;
  std::string initials;
  bool operator==(const AuthorName&) const = default;
};

struct Reference {
  std::optional<std::string> label;
  std::string raw;
  std::vector<std::string> authors;  // one per author, as printed ("Smith, J.", "A. Smith")
  std::optional<std::string> title;
  std::optional<uint16_t> year;
  std::optional<std::string> doi;
  std::optional<std::string> arxiv;
  std::vector<AuthorName> names;  // the same authors as `authors`, one for one
  std::optional<std::string> venue;
  std::optional<std::string> volume;
  std::optional<std::string> pages;
  std::optional<std::string> url;
  bool operator==(const Reference&) const = default;
};

struct Block {
  BlockKind kind;
  std::string text;
  size_t page = 0;
  Rect bbox;
  float size = 0;
  std::optional<std::string> asset;
  std::optional<TableData> table;
  std::optional<MathData> math;
  std::optional<Reference> reference;
};

// One author of the paper as its first page prints them.
struct Author {
  std::string name;                  // as printed, marks and titles left out
  std::vector<size_t> affiliations;  // indexes into Front::affiliations
  std::optional<std::string> email;
  std::optional<std::string> orcid;  // "0000-0002-1825-0097"
  bool operator==(const Author&) const = default;
};

struct Affiliation {
  std::string text;
  std::optional<std::string> mark;  // the mark that ties authors to it ("1", "a", "∗"), if any
  bool operator==(const Affiliation&) const = default;
};

// The paper's front matter as data: who wrote it, where they work, what it is about and how to
// cite it. Read from the first page, checked against what the file says about itself; every
// field may be empty. The blocks keep the same text as well.
struct Front {
  std::optional<std::string> title;
  std::vector<Author> authors;
  std::vector<Affiliation> affiliations;
  std::vector<std::string> emails;  // every address of the front matter, in order
  std::optional<std::string> abstract;
  std::vector<std::string> keywords;
  std::optional<std::string> doi;
  std::optional<std::string> arxiv;
  std::optional<std::string> journal;
  std::optional<std::string> date;
  bool operator==(const Front&) const = default;
};

struct Section {
  std::optional<std::string> title;
  uint8_t level = 0;
  size_t start = 0;
  size_t end = 0;
  size_t first_page = 0;
  size_t last_page = 0;
  std::vector<Section> children;
};

struct Document {
  std::vector<Block> blocks;
  std::optional<std::string> title;
  Front front = {};
  // Pages of the PDF it came from, for progress and batch records; not part of the JSON form.
  size_t page_count = 0;
  // What a stage left undone on a page past one of its bounds (the text stays), one message
  // each, for the command line to report; not part of the JSON form.
  std::vector<std::string> warnings;

  // The section tree over the current blocks (computed on every call).
  std::vector<Section> sections() const;
};

// One heading of the section tree: its block index and its level (0 already read as 1).
struct HeadingRef {
  size_t index;
  uint8_t level;
};

// Consumes the headings deeper than `parent_level` from `cursor` and returns their sections.
std::vector<Section> nest(const Document& doc, const std::vector<HeadingRef>& headings,
                          size_t& cursor, uint8_t parent_level);

// A section over blocks [start, end) with its page span; requires start <= end <= blocks.
Section section(const Document& doc, std::optional<std::string> title, uint8_t level, size_t start,
                size_t end, std::vector<Section> children);

void write_json(JsonWriter& out, const Block& block);
void write_json(JsonWriter& out, const Section& section);
void write_json(JsonWriter& out, const Front& front);
void write_json(JsonWriter& out, const Document& doc);
std::string to_json(const Document& doc, JsonLayout layout);

}  // namespace scrivane
