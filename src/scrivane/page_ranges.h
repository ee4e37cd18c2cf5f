// Pages chosen by the user ("120-135,140"), numbered from 1 as PDF viewers number them (the
// rest of the system counts from 0), and a page source that reads only those pages.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scrivane/backend/page_source.h"

namespace scrivane {

// One page (first == last), a range, or a range to the end of the document ("120-").
struct PageRange {
  size_t first = 1;
  std::optional<size_t> last;  // nothing: to the last page

  bool operator==(const PageRange&) const = default;
};

// Parses ranges and pages separated by commas, blanks allowed around each: "120-135, 140",
// "7", "12-". Fails with a message naming the part that is not a page (zero, a word) or a range
// that runs backwards.
std::expected<std::vector<PageRange>, std::string> parse_page_ranges(std::string_view text);

// The zero-based indices of the pages `ranges` choose in a document of `count` pages, in the
// document's order and each once. Fails with a message naming the first range that reaches past
// the last page.
std::expected<std::vector<size_t>, std::string> select_pages(std::span<const PageRange> ranges,
                                                             size_t count);

// The pages `chosen` (zero-based indices into `source`) as a document of their own: page i is
// page chosen[i] of `source`, and says so in its index. Errors keep the page numbers of
// `source`. `source` must outlive it.
class SelectedPages : public PageSource {
 public:
  SelectedPages(PageSource& source, std::vector<size_t> chosen)
      : source_(source), chosen_(std::move(chosen)) {}

  size_t page_count() const override { return chosen_.size(); }
  std::optional<std::string> language() const override { return source_.language(); }
  FileMetadata metadata() const override { return source_.metadata(); }
  std::expected<PageRaw, Error> page(size_t index, FontTable& fonts) override;
  PageApart page_apart(size_t index) override;
  std::expected<std::vector<uint8_t>, Error> render_region(size_t index, const Rect& region,
                                                           float dpi) override;
  std::expected<std::optional<std::vector<uint8_t>>, Error> image_region(
      size_t index, const Rect& region) override;
  void forget_cached() override { source_.forget_cached(); }

  // The page of `source` that page `index` of this one is (index itself past the end).
  size_t original(size_t index) const { return index < chosen_.size() ? chosen_[index] : index; }

 private:
  PageSource& source_;
  std::vector<size_t> chosen_;
};

}  // namespace scrivane
