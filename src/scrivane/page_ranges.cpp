/*
 * Turns the user's page text into ranges, checks them against a document's page count, and turns
 * them into zero-based indices that SelectedPages serves as a document of their own.
 * parse_page_ranges rejects empty parts, zero and backward ranges. select_pages refuses any range
 * past the end before marking pages in a flag vector, so overlapping or unordered ranges come out
 * sorted and once each.
 */
#include "scrivane/page_ranges.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace scrivane {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A page number: digits only, and one that fits.
std::optional<size_t> page_number(std::string_view s) {
  s = trimmed(s);
  size_t value = 0;
  // Overflow gives result_out_of_range and text such as "12a" leaves `end` short of the end, so
  // both are refused; an empty string fails the same way.
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::string pages_of(size_t count) {
  return count == 1 ? "1 page" : fmt::format("{} pages", count);
}

}  // namespace

std::expected<std::vector<PageRange>, std::string> parse_page_ranges(std::string_view text) {
  std::vector<PageRange> ranges;
  while (true) {
    size_t comma = text.find(',');
    std::string_view part = trimmed(text.substr(0, comma));
    if (part.empty()) {
      // "7," ends cleanly at its trailing comma, while "" fails as no pages and ",7" or "7,,8"
      // fails as an empty page.
      if (comma == std::string_view::npos && ranges.empty())
        return std::unexpected("no pages given");
      if (comma == std::string_view::npos) break;  // a trailing comma
      return std::unexpected("an empty page between commas");
    }
    auto unreadable = [&] {
      return std::unexpected(
          fmt::format("{}: not a page number or a range of them (such as 120-135)", part));
    };
    // Without a dash, substr(0, npos) is the whole part, so "7" becomes {7, 7}; "12-" keeps first
    // 12 and clears `last` to mean the end.
    size_t dash = part.find('-');
    std::optional<size_t> first = page_number(part.substr(0, dash));
    if (!first) return unreadable();
    PageRange range{*first, *first};
    if (dash != std::string_view::npos) {
      std::string_view rest = trimmed(part.substr(dash + 1));
      if (rest.empty()) {
        range.last = std::nullopt;
      } else if (std::optional<size_t> last = page_number(rest)) {
        range.last = *last;
      } else {
        return unreadable();
      }
    }
    // An open range's empty `last` never compares equal to zero, so only a written 0 is refused.
    if (range.first == 0 || range.last == size_t{0})
      return std::unexpected(fmt::format("{}: pages are numbered from 1", part));
    if (range.last && *range.last < range.first)
      return std::unexpected(fmt::format("{}: the range runs backwards", part));
    ranges.push_back(range);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return ranges;
}

std::expected<std::vector<size_t>, std::string> select_pages(std::span<const PageRange> ranges,
                                                             size_t count) {
  // Checked before any page is listed: a range of a billion pages must not list them.
  for (const PageRange& range : ranges) {
    // An open range is checked by its first page only: "12-" fails on a 10-page document, while
    // "8-" passes and runs to page 10.
    size_t last = range.last.value_or(range.first);
    if (last <= count) continue;
    if (!range.last || range.first == *range.last) {
      return std::unexpected(fmt::format("page {}{} is past the end of the document, which has {}",
                                         range.first, range.last ? "" : "-", pages_of(count)));
    }
    return std::unexpected(fmt::format("pages {}-{} run past the end of the document, which has {}",
                                       range.first, *range.last, pages_of(count)));
  }
  std::vector<uint8_t> chosen(count, 0);
  for (const PageRange& range : ranges) {
    size_t last = range.last.value_or(count);
    // Page numbers count from 1 and flags from 0; the check above keeps page - 1 below `count`.
    for (size_t page = range.first; page <= last; ++page) chosen[page - 1] = 1;
  }
  std::vector<size_t> pages;
  for (size_t i = 0; i < count; ++i) {
    // Collected by scanning the flags, so "9,2-3" yields 1, 2, 8.
    if (chosen[i]) pages.push_back(i);
  }
  return pages;
}

std::expected<PageRaw, Error> SelectedPages::page(size_t index, FontTable& fonts) {
  if (index >= chosen_.size()) return std::unexpected(Error::page_out_of_range(index));
  // The page is read under its index in `source`, then takes this document's index so later stages
  // see positions 0 ... size - 1.
  auto raw = source_.page(chosen_[index], fonts);
  if (raw) raw->index = index;
  return raw;
}

PageApart SelectedPages::page_apart(size_t index) {
  if (index >= chosen_.size()) return {std::unexpected(Error::page_out_of_range(index)), {}};
  PageApart apart = source_.page_apart(chosen_[index]);
  // Only a page that was read takes the new index; an error keeps the source's page numbering.
  if (apart.raw) apart.raw->index = index;
  return apart;
}

std::expected<std::vector<uint8_t>, Error> SelectedPages::render_region(size_t index,
                                                                        const Rect& region,
                                                                        float dpi) {
  if (index >= chosen_.size()) return std::unexpected(Error::page_out_of_range(index));
  return source_.render_region(chosen_[index], region, dpi);
}

std::expected<std::optional<std::vector<uint8_t>>, Error> SelectedPages::image_region(
    size_t index, const Rect& region) {
  if (index >= chosen_.size()) return std::unexpected(Error::page_out_of_range(index));
  return source_.image_region(chosen_[index], region);
}

}  // namespace scrivane
