#include "scrivane/pipeline.h"

#include <fmt/format.h>
#include <malloc.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "scrivane/assemble.h"
#include "scrivane/backend/kestrum_backend.h"
#include "scrivane/breaks.h"
#include "scrivane/figure.h"
#include "scrivane/files.h"
#include "scrivane/front/front.h"
#include "scrivane/glyph_pack.h"
#include "scrivane/layout/furniture.h"
#include "scrivane/layout/linenumbers.h"
#include "scrivane/layout/order.h"
#include "scrivane/layout/stats.h"
#include "scrivane/layout/upright.h"
#include "scrivane/parallel.h"
#include "scrivane/placement.h"
#include "scrivane/refs.h"
#include "scrivane/text/spelling.h"
#include "scrivane/text/unicode.h"
#include "scrivane/text/vocab.h"

namespace scrivane {

namespace {

// A page is scanned when it has no glyph and one image covers more than half of it.
bool looks_scanned(const PageRaw& page) {
  if (!page.glyphs.empty()) return false;
  float area = page.width * page.height;
  if (!(area > 0)) return false;
  for (const ImageItem& image : page.images) {
    if (image.bbox.width() * image.bbox.height() / area > 0.5f) return true;
  }
  return false;
}

// Equations below this confidence are shown as pictures beside their doubtful LaTeX.
constexpr float kEquationImageConfidence = 0.55f;
// An equation's picture reaches this far (points) past its box, so that no stroke is cut.
constexpr float kEquationMargin = 4.0f;

// Writes the picture of `region` of page `page` as `name` inside the assets directory and
// returns the block's asset text. With `native`, an image that alone makes up the region is
// written from its own pixels; anything else is rendered.
std::expected<std::string, Error> write_asset(PageSource& backend, const Assets& assets,
                                              size_t page, const Rect& region,
                                              const std::string& name, bool native) {
  std::optional<std::vector<uint8_t>> png;
  if (native) {
    auto image = backend.image_region(page, region);
    if (!image) return std::unexpected(std::move(image.error()));
    png = std::move(*image);
  }
  if (!png) {
    auto rendered = backend.render_region(page, region, assets.dpi);
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    png = std::move(*rendered);
  }
  std::filesystem::path file = assets.dir / name;
  std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
  if (std::error_code code = write_file(file, bytes)) return std::unexpected(Error::io(file, code));
  return fmt::format("{}/{}", assets.prefix, name);
}

// Lines grow their glyph and word lists by doubling while they are built and split; a long
// document holds every page's lines at once, and their spare capacity with them.
void compact(std::vector<Line>& lines) {
  lines.shrink_to_fit();
  for (Line& line : lines) {
    line.placed.shrink_to_fit();
    line.words.shrink_to_fit();
  }
}

// The pages' lines, moved out for a stage that works across pages...
std::vector<std::vector<Line>> take_lines(std::vector<PageLayout>& pages) {
  std::vector<std::vector<Line>> lines;
  lines.reserve(pages.size());
  for (PageLayout& page : pages) lines.push_back(std::move(page.lines));
  return lines;
}

// ...and moved back after it.
void give_lines(std::vector<PageLayout>& pages, std::vector<std::vector<Line>> lines) {
  for (size_t i = 0; i < pages.size() && i < lines.size(); ++i)
    pages[i].lines = std::move(lines[i]);
}

// The document's dictionary, found on a thread of its own while the stages before assembly run,
// most of them on one core, with what the words `expected` need loaded; waited for only when a
// word is first looked up. Started once the pages are read, and the words known; what needs no
// words is read ahead while the pages are (see convert_from). Not started when no word is expected
// (a word asked after all finds it then), nor without a thread to spare (capped at one, as batch
// workers are, or none to be had): it is found at the first lookup.
std::shared_future<const Spelling*> find_spelling_ahead(std::optional<std::string> language,
                                                        std::vector<std::string> expected) {
  const bool ahead = !expected.empty() && parallelism() > 1;
  auto find = [language = std::move(language), expected = std::move(expected)] {
    return Spelling::find(language, expected);
  };
  if (!ahead) return std::async(std::launch::deferred, std::move(find)).share();
  try {
    return std::async(std::launch::async, find).share();
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, std::move(find)).share();
  }
}

// Documents of more pages than this do not read their dictionary while their pages are read:
// past kWholeGlyphs at some 2,000 glyphs a page, a document is long, and holding the dictionary
// beside its pages would raise the peak of memory it keeps low.
constexpr size_t kMaxPagesReadingAhead = kWholeGlyphs / 2048;

// Pages between their reading and their holding: enough to keep the pool busy past a slow page,
// few enough that only these are whole at once on a long document. It does not bound the peak of
// a document with pages of many thousand paths: that is two of them interpreted at once, which
// only the pool's threads bound (fewer in flight merely make it rarer).
constexpr size_t kPagesInFlight = 16;

// The document's pages between the stages: paths, images and expansions whole; glyphs whole
// while the document has at most `whole` glyphs, packed past that and unpacked for each loan,
// and past `packed` not held at all: the page is read again from `source` for each loan.
class HeldPages {
 public:
  HeldPages(size_t whole, size_t packed, layout::SidewaysSource& source, FontTable& fonts)
      : whole_(whole), packed_limit_(packed), source_(&source), fonts_(&fonts) {}

  // Counts the glyphs of the page about to be added; the first time the count passes a budget,
  // the pages held so far let their glyphs go as the ones added from now on will.
  void count(size_t more) {
    glyphs_ += more;
    const Hold now = glyphs_ <= whole_          ? Hold::Whole
                     : glyphs_ <= packed_limit_ ? Hold::Packed
                                                : Hold::None;
    if (now == hold_) return;
    hold_ = now;
    seen_hold_.store(now, std::memory_order_relaxed);
    parallel_for_index(pages_.size(), [&](size_t i) {
      if (hold_ == Hold::Packed) {
        if (!pages_[i].glyphs.empty()) packed_[i] = pack(pages_[i]);
      } else {
        std::vector<Glyph>().swap(pages_[i].glyphs);
        packed_[i] = PackedGlyphs();
      }
    });
    // What was packed is scattered among the pages held; handed back, it does not stay resident.
    if (hold_ == Hold::None) malloc_trim(0);
  }

  // Adds the next page, its glyphs held as count() last said.
  void add(PageRaw page) {
    // Grown by doubling while the page was read; held to the end of the document.
    page.paths.shrink_to_fit();
    page.images.shrink_to_fit();
    PackedGlyphs packed;
    if (hold_ == Hold::Packed) packed = pack(page);
    if (hold_ == Hold::None) std::vector<Glyph>().swap(page.glyphs);
    pages_.push_back(std::move(page));
    packed_.push_back(std::move(packed));
  }

  void lend(size_t i, const std::function<void(const PageRaw&)>& use) {
    if (hold_ == Hold::None) {
      read_again(i, use);
      return;
    }
    PageRaw& page = pages_[i];
    if (packed_[i].size() == 0) {
      use(page);
      return;
    }
    packed_[i].unpack(page.glyphs);
    use(page);
    std::vector<Glyph>().swap(page.glyphs);
  }

  // Once every page is read: a long document lets go of the reader's fonts and objects, which
  // only a loan that reads its page again would ask for (there they save each loan the loads).
  void done_reading() {
    if (hold_ == Hold::Packed) source_->forget_cached();
  }

  // Whether the document passed the first budget: its glyphs are not held whole. Safe to ask
  // while pages are added on another thread, as is the next.
  bool long_document() const { return seen_hold_.load(std::memory_order_relaxed) != Hold::Whole; }
  // Whether the pages added now are held packed.
  bool packing() const { return seen_hold_.load(std::memory_order_relaxed) == Hold::Packed; }

  PageLender lender() {
    return [this](size_t i, const std::function<void(const PageRaw&)>& use) { lend(i, use); };
  }

  std::vector<PageRaw>& pages() { return pages_; }

  // Lets every page go.
  void release() {
    std::vector<PageRaw>().swap(pages_);
    std::vector<PackedGlyphs>().swap(packed_);
  }

 private:
  enum class Hold : uint8_t { Whole, Packed, None };

  // The page's glyphs packed; the whole ones are let go.
  static PackedGlyphs pack(PageRaw& page) {
    PackedGlyphs packed(page.glyphs);
    std::vector<Glyph>().swap(page.glyphs);
    return packed;
  }

  // Lends page `i` as it was first read: the fonts it names are all in the table by now, so it
  // gets the ids it had then, and it is turned as it was.
  void read_again(size_t i, const std::function<void(const PageRaw&)>& use) {
    PageApart apart = source_->page_apart(i);
    std::expected<PageRaw, Error> page;
    {
      std::lock_guard lock(fonts_mutex_);
      page = adopt(std::move(apart), *fonts_);
    }
    // A read that succeeded once succeeds again; should it not, the page lends what it held.
    if (!page) {
      use(pages_[i]);
      return;
    }
    layout::turn_page(*page, source_->turn(i));
    use(*page);
  }

  std::vector<PageRaw> pages_;
  std::vector<PackedGlyphs> packed_;
  size_t whole_ = 0;
  size_t packed_limit_ = 0;
  size_t glyphs_ = 0;
  Hold hold_ = Hold::Whole;
  std::atomic<Hold> seen_hold_ = Hold::Whole;
  layout::SidewaysSource* source_ = nullptr;
  FontTable* fonts_ = nullptr;
  std::mutex fonts_mutex_;
};

// What the first pass over the pages leaves, by page: the lines as built, what the search for
// line numbers found on them, its figure regions and its height.
struct BuiltPages {
  std::vector<std::vector<Line>> lines;
  std::vector<layout::NumberSearch> numbers;
  std::vector<std::vector<Region>> figures;
  std::vector<float> widths;
  std::vector<float> heights;

  explicit BuiltPages(size_t count)
      : lines(count), numbers(count), figures(count), widths(count), heights(count) {}
};

// The first pass over page `i`: all it yields before any document-wide step.
void build_page(const PageRaw& page, BuiltPages& built, size_t i) {
  std::vector<Line> lines = build_lines(page);
  compact(lines);
  built.numbers[i] = layout::search_numbers(page, lines);
  built.lines[i] = std::move(lines);
  built.figures[i] = regions(page);
  built.widths[i] = page.width;
  built.heights[i] = page.height;
}

// The stages of build_pages after the first pass, over `count` pages lent one at a time.
std::vector<PageLayout> lay_out_pages(size_t count, const PageLender& lend, BuiltPages built) {
  std::vector<std::vector<Line>>& lines = built.lines;
  // Line numbers leave before gutters are looked for: between two columns they fill the gutter.
  // A page of displays shows them too irregularly alone; its other pages tell where they stand.
  std::vector<std::vector<layout::NumberColumn>> columns(count);
  for (size_t i = 0; i < count; ++i) columns[i] = std::move(built.numbers[i].columns);
  std::vector<layout::NumberColumn> known = layout::document_number_columns(columns);
  // Each stage takes a page in as few loans as the order of its steps allows: a long document
  // reads the page again for each.
  std::vector<std::vector<Gutter>> own = parallel_map_index(count, [&](size_t i) {
    std::vector<Gutter> gutters;
    lend(i, [&](const PageRaw& page) {
      // Without columns known from other pages, a page loses numbers only where its first pass
      // found a column of them: looking again would find just that.
      if (!known.empty() || !columns[i].empty()) {
        layout::strip_line_numbers(page, lines[i], known, &built.numbers[i]);
      }
      built.numbers[i] = {};
      gutters = page_gutters(page, lines[i]);
    });
    return gutters;
  });
  std::vector<PageLayout> layouts(count);
  std::vector<std::vector<Band>> bands =
      document_bands(built.widths, std::move(own), lend, lines,
                     [&](size_t i, const PageRaw& page, std::vector<Band>& settled) {
                       layouts[i].lines = split_at_bands(page, std::move(lines[i]), settled);
                       // Compacted at once: every page's lines are whole by now, and the room
                       // split lines grew by would stand beside all of them.
                       compact(layouts[i].lines);
                     });
  parallel_for_index(count, [&](size_t i) {
    PageLayout& layout = layouts[i];
    if (i < bands.size()) layout.bands = std::move(bands[i]);
    layout.figures = std::move(built.figures[i]);
    layout.height = built.heights[i];
  });
  return layouts;
}

// A long document frees tens of megabytes at once (its pages, later its lines) in pieces
// scattered among what stays; the stages after allocate in larger runs that do not fit between
// them, and the freed pages would stay resident beside the new ones. Handed back, they do not.
void give_back_freed(bool long_document) {
  if (long_document) malloc_trim(0);
}

}  // namespace

std::optional<std::string> last_normal_component(const std::filesystem::path& path) {
  // Components as a path library sees them: "." entries are no components, ".." is not normal.
  std::string_view s = path.native();
  std::optional<std::string_view> last;
  while (!s.empty()) {
    size_t slash = s.find('/');
    std::string_view part = s.substr(0, slash);
    if (!part.empty() && part != ".") last = part;
    if (slash == std::string_view::npos) break;
    s.remove_prefix(slash + 1);
  }
  if (!last || *last == "..") return std::nullopt;
  return std::string(*last);
}

std::expected<DocRaw, Error> extract_from(PageSource& backend, std::string_view path) {
  DocRaw doc;
  size_t count = backend.page_count();
  doc.pages.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    auto page = backend.page(i, doc.fonts);
    if (!page) return std::unexpected(std::move(page.error()));
    doc.pages.push_back(std::move(*page));
  }
  size_t scanned = 0;
  for (const PageRaw& page : doc.pages) scanned += looks_scanned(page);
  if (2 * scanned > doc.pages.size())
    return std::unexpected(Error::scanned(std::string(path), scanned, doc.pages.size()));
  return doc;
}

std::vector<PageLayout> build_pages(const DocRaw& doc) {
  const size_t count = doc.pages.size();
  BuiltPages built(count);
  parallel_for_index(count, [&](size_t i) { build_page(doc.pages[i], built, i); });
  return lay_out_pages(
      count, [&](size_t i, const auto& use) { use(doc.pages[i]); }, std::move(built));
}

std::expected<std::optional<Assets>, Error> prepare_assets(const Options& options) {
  if (!options.assets) return std::nullopt;
  std::error_code code;
  std::filesystem::create_directories(*options.assets, code);
  if (code) return std::unexpected(Error::io(*options.assets, code));
  std::optional<std::string> last = last_normal_component(*options.assets);
  if (!last || utf8_lossy(*last) != *last) last = "assets";
  return Assets{*options.assets, std::move(*last), options.figure_dpi};
}

std::expected<void, Error> place_figures(PageSource& backend, const std::optional<Assets>& assets,
                                         std::span<const std::vector<Rect>> regions,
                                         Document& doc) {
  std::vector<FigureAt> placed;
  for (size_t page = 0; page < regions.size(); ++page) {
    for (const Rect& region : regions[page]) {
      placed.push_back({page, region});
      std::optional<std::string> asset;
      if (assets) {
        // The picture takes in the labels around the drawing, which leave the text below.
        Rect shown = with_labels(doc, placed.back());
        auto written = write_asset(backend, *assets, page, shown,
                                   fmt::format("figure-{:03}.png", placed.size()), shown == region);
        if (!written) return std::unexpected(std::move(written.error()));
        asset = std::move(*written);
      }
      if (std::optional<size_t> caption = caption_for(doc, page, region)) {
        doc.blocks[*caption].kind = BlockKind::of(BlockType::Figure);
        doc.blocks[*caption].asset = std::move(asset);
      } else {
        insert_figure(doc, page, region, std::move(asset));
      }
    }
  }
  drop_text_inside_figures(doc, placed);
  return {};
}

std::expected<void, Error> write_equation_images(PageSource& backend, const Assets& assets,
                                                 Document& doc) {
  size_t written = 0;
  for (Block& block : doc.blocks) {
    if (!block.math || !(block.math->confidence < kEquationImageConfidence)) continue;
    const Rect box{block.bbox.x0 - kEquationMargin, block.bbox.y0 - kEquationMargin,
                   block.bbox.x1 + kEquationMargin, block.bbox.y1 + kEquationMargin};
    auto asset = write_asset(backend, assets, block.page, box,
                             fmt::format("equation-{:03}.png", ++written), false);
    if (!asset) return std::unexpected(std::move(asset.error()));
    block.asset = std::move(*asset);
  }
  return {};
}

std::expected<Document, Error> convert_with(const std::filesystem::path& path,
                                            const Options& options) {
  auto backend = KestrumBackend::open_with_password(path, options.password);
  if (!backend) return std::unexpected(std::move(backend.error()));
  return convert_from(**backend, path.string(), options);
}

namespace {

// The conversion of every page of `backend`.
std::expected<Document, Error> convert_pages(PageSource& backend, std::string_view path,
                                             const Options& options) {
  // Each page's lines are built as soon as it is read, on the pool, with no barrier between
  // pages; only the steps that must see pages in order (font ids, turning, holding) take them
  // one at a time. A long document's pages are never all whole at once.
  const size_t count = backend.page_count();
  // The dictionary's files are read and indexed while the pages are read, on the time the cores
  // leave idle between them, and at the normal priority once a word is to be looked up: what is
  // left for the words expected then costs the stages after reading a fraction of the open.
  // Where the process cannot raise it, a reading finished by then is used and one under way is
  // stopped, not waited for. A document that expects none stops the reading. A document of more
  // pages is likely long (see below) and reads none ahead.
  std::optional<IdleWork> dictionary;
  if (count <= kMaxPagesReadingAhead)
    dictionary.emplace([language = backend.language()](const std::atomic<bool>& stop) {
      Spelling::read_ahead(language, &stop, IdleWork::raisable());
    });
  DocRaw raw;
  // Pages set sideways are read turned; their figures are still cut from the page as shown.
  layout::SidewaysSource source(backend);
  HeldPages held(options.whole_glyphs, options.packed_glyphs, source, raw.fonts);
  BuiltPages built(count);
  size_t scanned = 0;
  std::vector<PageApart> read(count);
  std::vector<PageRaw> pages_read(count);
  // Pages whose lines wait until every page is read (see below).
  std::vector<uint8_t> unbuilt(count, 0);
  std::optional<Error> failed;
  parallel_flow(
      count, kPagesInFlight, [&](size_t i) { read[i] = source.page_apart(i); },
      [&](size_t i) {
        auto page = adopt(std::move(read[i]), raw.fonts);
        if (!page) {
          failed = std::move(page.error());
          return false;
        }
        scanned += looks_scanned(*page);
        source.add(*page);
        pages_read[i] = std::move(*page);
        return true;
      },
      [&](size_t i) {
        if (held.packing()) {
          unbuilt[i] = 1;
          return;
        }
        build_page(pages_read[i], built, i);
      },
      [&](size_t i) {
        held.count(pages_read[i].glyphs.size());
        held.add(std::move(pages_read[i]));
      });
  if (failed) return std::unexpected(std::move(*failed));
  if (2 * scanned > count)
    return std::unexpected(Error::scanned(std::string(path), scanned, count));
  held.done_reading();
  // The lines of pages held packed are built once every page is read and the reader's caches
  // are let go, each page lent as the stages after lend it: built while reading, every page's
  // lines (some 14 bytes a glyph, most in their words) would stand beside those caches and the
  // pages in flight, a peak of memory of its own. Pages held not at all are built as they are
  // read: lent, they would be read once more.
  const PageLender lend = held.lender();
  parallel_for_index(count, [&](size_t i) {
    if (unbuilt[i]) lend(i, [&](const PageRaw& page) { build_page(page, built, i); });
  });
  // A long document's dictionary is found once its pages are let go: found now, it would stand
  // beside them and every page's lines through the stages between, where the document's memory
  // peaks. Found then, assembly may wait for it (some 10 ms), little beside the second or more
  // such a document takes.
  std::vector<std::string> expected = Vocabulary::expected_questions(built.lines);
  // Words expected will be looked up: the dictionary read ahead is waited for from now on (or,
  // where it cannot be raised, stopped, what it finished kept and the rest read anew). With
  // none, it is stopped now rather than at the end, where the conversion would wait for a thread
  // the system may not run at once; a word asked after all reads the list then, as it would
  // have without reading ahead.
  if (dictionary) {
    if (expected.empty())
      dictionary->stop();
    else
      dictionary->hurry();
  }
  std::shared_future<const Spelling*> spelling;
  if (!held.long_document())
    spelling = find_spelling_ahead(backend.language(), std::move(expected));

  std::vector<PageLayout> pages = lay_out_pages(count, lend, std::move(built));
  std::vector<float> heights;
  heights.reserve(pages.size());
  for (const PageLayout& page : pages) heights.push_back(page.height);

  // Running heads and footers, the body size and the vocabulary look across pages at the lines
  // alone; they have them on loan.
  std::vector<std::vector<Line>> lines = take_lines(pages);
  layout::strip(lines, heights);
  Stats stats = Stats::measure(lines);
  give_lines(pages, std::move(lines));
  parallel_for_index(pages.size(), [&](size_t i) {
    pages[i].lines = layout::reading_order_in_bands(std::move(pages[i].lines), pages[i].bands);
  });

  // Tables and displayed equations leave the line flow, each keeping the position it had.
  std::vector<std::vector<Rect>> figure_boxes(pages.size());
  std::vector<std::vector<Band>> bands(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    for (const Region& region : pages[i].figures) figure_boxes[i].push_back(region.bbox);
    bands[i] = pages[i].bands;
  }
  // Tables read the pages' rules and images, not their glyphs.
  LiftedTables lifted = lift_tables(held.pages(), take_lines(pages), figure_boxes, stats.body_size);
  std::vector<LiftedEquation> equations =
      lift_equations(raw.fonts, count, lend, bands, lifted.lines, lifted.positions);
  // Nothing after this reads the glyphs, paths and images; on a long document they are most of
  // the memory, which the stages below would otherwise add to.
  const size_t page_count = count;
  const bool long_document = held.long_document();
  held.release();
  give_back_freed(long_document);
  if (long_document) spelling = find_spelling_ahead(backend.language(), std::move(expected));

  // The front matter reads the first pages' lines once the blocks are built from them.
  std::vector<FrontLine> early_lines = front_lines(lifted.lines);
  Vocabulary vocabulary = Vocabulary::build(lifted.lines);
  vocabulary.use_spelling([spelling, ahead = dictionary ? &*dictionary : nullptr] {
    if (ahead) ahead->hurry();
    return spelling.get();
  });
  Assembled assembled =
      assemble_placed(lifted.lines, heights, vocabulary, stats.body_size, stats.leading);
  join_across_breaks(assembled, lifted.lines, lifted.positions, equations, figure_boxes,
                     vocabulary);
  std::vector<std::vector<Line>>().swap(lifted.lines);  // the blocks hold their text now
  give_back_freed(long_document);
  Document doc = std::move(assembled.document);
  doc.page_count = page_count;
  place_lifted(doc, assembled.first_lines, lifted.positions, std::move(lifted.tables),
               std::move(equations));

  auto assets = prepare_assets(options);
  if (!assets) return std::unexpected(std::move(assets.error()));
  if (auto placed = place_figures(source, *assets, figure_boxes, doc); !placed)
    return std::unexpected(std::move(placed.error()));
  if (*assets) {
    if (auto written = write_equation_images(source, **assets, doc); !written)
      return std::unexpected(std::move(written.error()));
  }

  extract_bibliography(doc);
  extract_front(doc, early_lines, backend.metadata());

  // Prose only: titles, headings, tables, equations and references keep their exact text.
  if (options.caveman != Caveman::Off) {
    for (Block& block : doc.blocks) {
      auto ordinal = static_cast<uint8_t>(block.kind.type);
      if (ordinal >= static_cast<uint8_t>(BlockType::Paragraph) &&
          ordinal <= static_cast<uint8_t>(BlockType::Footnote))
        block.text = compress_text_at(block.text, options.caveman);
    }
  }
  return doc;
}

}  // namespace

std::expected<Document, Error> convert_from(PageSource& backend, std::string_view path,
                                            const Options& options) {
  if (options.pages.empty()) return convert_pages(backend, path, options);
  auto chosen = select_pages(options.pages, backend.page_count());
  if (!chosen) return std::unexpected(Error::page_selection(std::move(chosen.error())));
  // The chosen pages are converted as a document of their own; their blocks then take the page
  // numbers they have in the whole.
  SelectedPages selected(backend, std::move(*chosen));
  auto doc = convert_pages(selected, path, options);
  if (doc) {
    for (Block& block : doc->blocks) block.page = selected.original(block.page);
  }
  return doc;
}

}  // namespace scrivane
