#include "scrivane/refs.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

#include "scrivane/emit/text.h"
#include "scrivane/refs/chars.h"
#include "scrivane/text/unicode.h"

namespace scrivane {
namespace {

// Labels are at most three digits: a raised citation "¹²³" at most this long.
constexpr size_t kMaxLabelDigits = 3;
// A paragraph of more words than this is prose: the front matter's names and addresses are
// shorter.
constexpr size_t kMinProseWords = 40;

// A paragraph of the bibliography and where its text begins in the joined text.
struct Source {
  size_t block;
  size_t offset;
  std::string text;  // the part that belongs to the bibliography, without page numbers
};

Block reference_block(std::string entry, const Block* source, bool bare) {
  Block block;
  block.kind = BlockKind::of(BlockType::Reference);
  if (source) {
    block.page = source->page;
    block.bbox = source->bbox;
    block.size = source->size;
  }
  block.reference = refs::parse(entry, bare);
  block.text = std::move(entry);
  return block;
}

// Whether an entry's text opens with the dash that stands for the authors of the entry before
// ("—. 2012b, ApJ", "——, 2011").
bool repeats_authors(std::string_view raw) {
  std::optional<char32_t> first = first_scalar(raw);
  return first && (*first == 0x2014 || raw.starts_with("--") || raw.starts_with("\u2013\u2013"));
}

// The reference blocks of one bibliography, built from its entry blocks; empty when they hold
// no entry.
std::vector<Block> make_references(const std::vector<Block>& blocks,
                                   const refs::Bibliography& bib) {
  auto part_of_list = [&](size_t i) {
    const Block& b = blocks[i];
    if (std::ranges::find(bib.apart, i) != bib.apart.end()) return false;
    if (std::ranges::find(bib.pieces, i) != bib.pieces.end()) return true;
    return refs::holds_entries(b) && !refs::only_numbers(b.text);
  };
  std::string joined;
  std::vector<Source> sources;
  for (size_t i = bib.start; i < bib.end; ++i) {
    if (!part_of_list(i)) continue;
    std::string_view text = blocks[i].text;
    if (i == bib.start) text = text.substr(std::min(bib.run_in, text.size()));
    if (!joined.empty()) joined.push_back(' ');
    sources.push_back({i, joined.size(), refs::without_folios(text, blocks[i].page)});
    joined.append(sources.back().text);
  }

  // Paragraphs that open entries: assembly cuts a list of hanging entries at each.
  std::vector<size_t> openings;
  for (size_t k = 1; k < sources.size(); ++k) {
    std::string_view text = trim_white_space(sources[k].text);
    if (text.empty() || refs::continues_entry(text)) continue;
    std::string_view before = trim_white_space_end(sources[k - 1].text);
    bool ended = !before.empty() && (before.back() == '.' || before.back() == ')');
    if (refs::opens_entry(text) ||
        (ended && (refs::dated_early(text) || refs::opens_with_names(text))))
      openings.push_back(sources[k].offset +
                         (sources[k].text.size() - trim_white_space_start(sources[k].text).size()));
  }
  std::optional<refs::LabelForm> form;
  std::vector<std::string> entries = refs::split_entries(joined, openings, &form);
  bool bare = form == refs::LabelForm::Bare;
  if (entries.size() < 2) {
    // One entry is no better than the paragraphs as they stand: take them one each. A run-in
    // heading stays out of the first one, as it does from the split.
    entries.clear();
    for (const Source& source : sources) {
      std::string_view t = trim_white_space(source.text);
      if (t.empty()) continue;
      // Joined with the one space the joined text has between them, so the entry is found.
      if (!entries.empty() && refs::continues_entry(t)) {
        entries.back().push_back(' ');
        entries.back().append(t);
      } else {
        entries.emplace_back(t);
      }
    }
  }

  std::vector<Block> references;
  references.reserve(entries.size());
  size_t cursor = 0;
  size_t next_source = 0;  // positions only grow, so the source paragraph only moves forward
  for (std::string& entry : entries) {
    size_t found = joined.find(entry, cursor);
    size_t at = found == std::string::npos ? cursor : found;
    while (next_source < sources.size() && sources[next_source].offset <= at) ++next_source;
    const Block* source = next_source > 0 ? &blocks[sources[next_source - 1].block] : nullptr;
    cursor = std::min(at + entry.size(), joined.size());
    references.push_back(reference_block(std::move(entry), source, bare));
    // "—. 2012b": the dash repeats the authors of the entry before.
    Reference& ref = *references.back().reference;
    if (references.size() >= 2 && ref.authors.empty() && repeats_authors(ref.raw)) {
      const Reference& before = *references[references.size() - 2].reference;
      ref.authors = before.authors;
      ref.names = before.names;
    }
  }
  return references;
}

// The number that `word` is, in plain or raised digits ("2", "²"); empty when it is none.
std::string mark_number(std::string_view word) {
  std::string number;
  for (size_t pos = 0; pos < word.size();) {
    char32_t c = next_scalar(word, pos);
    int d = c >= '0' && c <= '9' ? static_cast<int>(c - '0') : refs::raised_digit(c);
    if (d < 0 || number.size() == kMaxLabelDigits) return {};
    number.push_back(static_cast<char>('0' + d));
  }
  return number;
}

// The marks of the notes of each page: the numbers that stand before a capitalised word in a
// footnote or a paragraph that opens with one ("1 Seeds that ...", "1 Institute of ... 2
// Department of ..."). A raised number equal to one, in prose of that page or of the page
// before (a paragraph runs on over the break), calls the note.
std::map<size_t, refs::LabelSet> footnote_marks(const Document& doc) {
  std::map<size_t, refs::LabelSet> marks;
  for (const Block& block : doc.blocks) {
    if (block.kind.type != BlockType::Footnote && block.kind.type != BlockType::Paragraph) continue;
    std::vector<std::string_view> words = split_white_space(block.text);
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      std::string number = mark_number(words[i]);
      if (number.empty()) {
        if (i == 0) break;
        continue;
      }
      size_t at = 0;
      if (!is_uppercase(next_scalar(words[i + 1], at))) {
        if (i == 0) break;
        continue;
      }
      marks[block.page].insert(number);
      if (block.page > 0) marks[block.page - 1].insert(number);
    }
  }
  return marks;
}

// The citation links in `text`.
size_t links_in(std::string_view text) {
  size_t count = 0;
  for (size_t at = text.find("](#ref-"); at != std::string_view::npos;
       at = text.find("](#ref-", at + 1))
    ++count;
  return count;
}

bool is_prose(const Block& block) {
  BlockType type = block.kind.type;
  return type == BlockType::Paragraph || type == BlockType::Caption || type == BlockType::ListItem;
}

// The reference blocks [first, last) of one list, the prose blocks that cite it, and the anchor
// ids of its labels that another list printed before.
struct Cited {
  size_t first = 0;
  size_t last = 0;
  std::vector<size_t> prose;
  refs::LabelIds ids;
};

// Links the citations of the prose blocks of `list` to its references: by label when the
// references have labels, else by author and year to anchors numbered by position.
void link_prose(Document& doc, const Cited& list) {
  refs::LabelSet labels;
  for (size_t i = list.first; i < list.last; ++i) {
    const Block& block = doc.blocks[i];
    if (block.reference && block.reference->label) labels.insert(*block.reference->label);
  }
  if (!labels.empty()) {
    size_t bracketed = 0;
    for (size_t i : list.prose) {
      Block& block = doc.blocks[i];
      std::string linked = refs::link_citations(block.text, labels, list.ids);
      if (linked.size() != block.text.size()) bracketed += links_in(linked) - links_in(block.text);
      block.text = std::move(linked);
    }
    // A document cites one way: where brackets cite, raised numbers call footnotes, and where
    // raised numbers cite, a bracket or two ("Ref. [8]") cite as well. The blocks before the
    // first heading or the first paragraph of prose (authors and their affiliation marks) cite
    // nothing.
    std::map<size_t, refs::LabelSet> marks = footnote_marks(doc);
    const refs::LabelSet none;
    size_t body = doc.blocks.size();
    for (size_t i = 0; i < doc.blocks.size() && body == doc.blocks.size(); ++i) {
      const Block& b = doc.blocks[i];
      if (b.kind.type == BlockType::Heading ||
          (b.kind.type == BlockType::Paragraph && more_words_than(b.text, kMinProseWords)))
        body = i;
    }
    std::vector<std::pair<size_t, std::string>> raised;
    size_t raised_links = 0;
    for (size_t i : list.prose) {
      if (i < body) continue;
      const Block& block = doc.blocks[i];
      auto page = marks.find(block.page);
      std::string linked = refs::link_raised_citations(
          block.text, labels, page == marks.end() ? none : page->second, list.ids);
      if (linked.size() == block.text.size()) continue;
      raised_links += links_in(linked) - links_in(block.text);
      raised.emplace_back(i, std::move(linked));
    }
    if (raised_links <= bracketed) return;
    for (auto& [i, text] : raised) doc.blocks[i].text = std::move(text);
    return;
  }
  // Unlabelled entries are anchored by their position among the reference blocks.
  size_t before = 0;
  for (size_t i = 0; i < list.first; ++i) before += doc.blocks[i].kind.type == BlockType::Reference;
  std::vector<refs::CitedEntry> entries;
  for (size_t i = list.first; i < list.last; ++i) {
    const Block& block = doc.blocks[i];
    if (!block.reference || !block.reference->year) continue;
    entries.push_back({std::to_string(before + (i - list.first) + 1), block.reference->raw,
                       *block.reference->year});
  }
  if (entries.empty()) return;
  refs::AuthorYearLinks links(entries);
  for (size_t i : list.prose) doc.blocks[i].text = links.link(doc.blocks[i].text);
}

}  // namespace

void extract_bibliography(Document& doc) {
  std::vector<refs::Bibliography> lists = refs::find_bibliographies(doc);
  if (lists.empty()) return;
  std::vector<Block>& blocks = doc.blocks;

  std::vector<Block> rebuilt;
  rebuilt.reserve(blocks.size() + blocks.size() / 2);
  std::vector<Cited> cited;
  size_t copied = 0;
  for (const refs::Bibliography& bib : lists) {
    std::vector<Block> references = make_references(blocks, bib);
    // Nothing to make references of: leave the list as it was, heading words included.
    if (references.empty()) continue;
    if (bib.cut) {
      std::string& text = blocks[bib.start - 1].text;
      text.resize(std::min(*bib.cut, text.size()));
    }
    std::move(blocks.begin() + static_cast<ptrdiff_t>(copied),
              blocks.begin() + static_cast<ptrdiff_t>(bib.start), std::back_inserter(rebuilt));
    if (bib.keep_before) {
      // The prose the first entry was glued to stays a paragraph of its own.
      Block before = blocks[bib.start];
      std::string_view kept = trim_white_space_end(
          std::string_view(before.text).substr(0, std::min(bib.run_in, before.text.size())));
      before.text = std::string(kept);
      if (!before.text.empty()) rebuilt.push_back(std::move(before));
    }
    Cited list;
    list.first = rebuilt.size();
    for (Block& ref : references) rebuilt.push_back(std::move(ref));
    list.last = rebuilt.size();
    cited.push_back(std::move(list));
    for (size_t i = bib.start; i < bib.end; ++i) {
      bool piece = std::ranges::find(bib.pieces, i) != bib.pieces.end();
      bool apart = std::ranges::find(bib.apart, i) != bib.apart.end();
      bool entries = refs::holds_entries(blocks[i]) && !refs::only_numbers(blocks[i].text);
      if (apart || (!piece && !entries && !refs::only_numbers(blocks[i].text)))
        rebuilt.push_back(std::move(blocks[i]));
    }
    copied = bib.end;
  }
  if (cited.empty()) return;
  std::move(blocks.begin() + static_cast<ptrdiff_t>(copied), blocks.end(),
            std::back_inserter(rebuilt));
  blocks = std::move(rebuilt);

  // Each prose block cites the first list after it, or the last list when none follows.
  size_t which = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    while (which + 1 < cited.size() && i >= cited[which].last) ++which;
    if (is_prose(blocks[i])) cited[which].prose.push_back(i);
  }
  // The writers anchor a label printed again in a later list apart from the first.
  std::vector<std::string> anchors = emit::text::reference_ids(doc);
  for (Cited& list : cited) {
    for (size_t i = list.first; i < list.last; ++i) {
      const Block& block = blocks[i];
      if (block.reference && block.reference->label && anchors[i] != *block.reference->label)
        list.ids[*block.reference->label] = anchors[i];
    }
  }
  for (const Cited& list : cited) link_prose(doc, list);
}

}  // namespace scrivane
