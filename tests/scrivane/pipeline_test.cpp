// The driver's figure and image steps on small PDFs written for each test; caveman compression
// over a corpus file.
#include "scrivane/pipeline.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scrivane/backend/kestrum_backend.h"
#include "scrivane/parallel.h"
#include "scrivane/text/unicode.h"
#include "support/paths.h"
#include "support/pdf_builder.h"

// Threads started by the process, counted on their way to the C library's own pthread_create.
static std::atomic<int> threads_started{0};

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  threads_started.fetch_add(1, std::memory_order_relaxed);
  return next(thread, attr, start, arg);
}

namespace scrivane {
namespace {

using testing_support::corpus_file;
using testing_support::PdfBuilder;
using testing_support::read_file;

// A directory of its own under the system's temporary directory, removed with everything in
// it when the test ends.
class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            fmt::format("scrivane-pipeline-{}-{}", ::getpid(), counter++);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Pages of 612 x 792 points whose content streams are given; every page may draw the image
// Im1 (4 x 2 grey samples) and set text in Helvetica F1.
std::string pages(const std::vector<std::string>& contents) {
  PdfBuilder b;
  std::string kids;
  for (size_t i = 0; i < contents.size(); ++i) kids += fmt::format("{} 0 R ", 10 + 2 * i);
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, contents.size()))
      .object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
      .stream(4,
              "/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceGray "
              "/BitsPerComponent 8",
              "01234567");
  for (size_t i = 0; i < contents.size(); ++i) {
    b.object(10 + 2 * i,
             fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {} 0 R "
                         "/Resources << /Font << /F1 3 0 R >> /XObject << /Im1 4 0 R >> >> >>",
                         11 + 2 * i));
    b.stream(11 + 2 * i, "", contents[i]);
  }
  return b.trailer("/Root 1 0 R").build();
}

// Im1 drawn 150 x 150 points with its top-left corner at page-space (x, y).
std::string image_at(float x, float y) {
  return fmt::format("q 150 0 0 150 {} {} cm /Im1 Do Q ", x, 792 - y - 150);
}

std::string text_at(float x, float y, std::string_view text, float size = 10) {
  return fmt::format("BT /F1 {} Tf {} {} Td ({}) Tj ET ", size, x, 792 - y, text);
}

std::filesystem::path write_pdf(const TempDir& dir, const std::string& bytes) {
  std::filesystem::path path = dir.path() / "in.pdf";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::pair<uint32_t, uint32_t> png_size(const std::string& png) {
  if (png.size() < 24) return {0, 0};
  auto be32 = [&](size_t at) {
    auto byte = [&](size_t i) { return uint32_t{static_cast<uint8_t>(png[at + i])}; };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
  };
  return {be32(16), be32(20)};
}

struct FigureBlock {
  size_t page;
  std::optional<std::string> asset;
  bool operator==(const FigureBlock&) const = default;
  friend void PrintTo(const FigureBlock& f, std::ostream* os) {
    *os << "page " << f.page << " " << f.asset.value_or("(none)");
  }
};

std::vector<FigureBlock> figures(const Document& doc) {
  std::vector<FigureBlock> out;
  for (const Block& b : doc.blocks) {
    if (b.kind.type == BlockType::Figure) out.push_back({b.page, b.asset});
  }
  return out;
}

// Two figures on the first page, none on the second, one on the third, and a line of text on
// each page.
std::string three_figures() {
  return pages({image_at(72, 100) + image_at(350, 100) + text_at(72, 400, "Some text here."),
                text_at(72, 100, "More text on the second page."),
                image_at(200, 300) + text_at(72, 100, "Text on the third page.")});
}

TEST(ConvertWith, FiguresAreNumberedInPageAndRegionOrder) {
  TempDir dir;
  std::filesystem::path pdf = write_pdf(dir, three_figures());
  auto doc = convert_with(pdf, Options{.assets = dir.path() / "figs", .figure_dpi = 72});
  ASSERT_TRUE(doc) << doc.error().text();
  // Side by side at the top of their page, each is inserted before the page's first block.
  EXPECT_EQ(figures(*doc), (std::vector<FigureBlock>{{0, "figs/figure-002.png"},
                                                     {0, "figs/figure-001.png"},
                                                     {2, "figs/figure-003.png"}}));
  for (const char* name : {"figure-001.png", "figure-002.png", "figure-003.png"}) {
    // Each image alone makes its figure, so it is written from its own 4 x 2 pixels.
    std::string png = read_file(dir.path() / "figs" / name);
    EXPECT_EQ(png_size(png), (std::pair<uint32_t, uint32_t>{4, 2})) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "figs" / "figure-004.png"));
}

TEST(ConvertWith, ChosenPagesKeepTheirPageNumbers) {
  TempDir dir;
  std::filesystem::path pdf = write_pdf(dir, three_figures());
  auto doc = convert_with(
      pdf, Options{.assets = dir.path() / "figs", .figure_dpi = 72, .pages = {{2, std::nullopt}}});
  ASSERT_TRUE(doc) << doc.error().text();
  // The third page's figure is the only one, numbered first, its picture cut from that page.
  EXPECT_EQ(figures(*doc), (std::vector<FigureBlock>{{2, "figs/figure-001.png"}}));
  EXPECT_EQ(png_size(read_file(dir.path() / "figs" / "figure-001.png")),
            (std::pair<uint32_t, uint32_t>{4, 2}));
  std::vector<std::pair<size_t, std::string>> texts;
  for (const Block& b : doc->blocks) {
    if (!b.text.empty()) texts.emplace_back(b.page, b.text);
  }
  EXPECT_EQ(texts, (std::vector<std::pair<size_t, std::string>>{
                       {1, "More text on the second page."}, {2, "Text on the third page."}}));
  EXPECT_EQ(doc->page_count, 2u);

  auto past = convert_with(pdf, Options{.pages = {{3, 4}}});
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().text(), "pages 3-4 run past the end of the document, which has 3 pages");
}

TEST(ConvertWith, FiguresWithoutAssetsCarryNoAssetAndWriteNothing) {
  TempDir dir;
  std::filesystem::path pdf = write_pdf(dir, three_figures());
  auto doc = convert_with(pdf, Options{});
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ(figures(*doc),
            (std::vector<FigureBlock>{{0, std::nullopt}, {0, std::nullopt}, {2, std::nullopt}}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ConvertWith, CaptionBecomesTheFigureAndLabelsLeaveTheText) {
  TempDir dir;
  // A label over the image and a caption below it; the label is painted over the image, so
  // the picture is rendered, taking in the label.
  std::string content = image_at(100, 100) + text_at(120, 120, "0 1 2") +
                        text_at(100, 270, "Figure 1: A grey test image.") +
                        text_at(100, 400, "A paragraph of body text follows the figure here.");
  std::filesystem::path pdf = write_pdf(dir, pages({content}));
  auto doc = convert_with(pdf, Options{.assets = dir.path() / "out", .figure_dpi = 72});
  ASSERT_TRUE(doc) << doc.error().text();
  std::vector<std::string> texts;
  for (const Block& b : doc->blocks) texts.push_back(b.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Figure 1: A grey test image.",
                                             "A paragraph of body text follows the figure here."}));
  EXPECT_EQ(doc->blocks.at(0).kind.type, BlockType::Figure);
  EXPECT_EQ(doc->blocks.at(0).asset, "out/figure-001.png");
  EXPECT_EQ(png_size(read_file(dir.path() / "out" / "figure-001.png")),
            (std::pair<uint32_t, uint32_t>{150, 150}));
}

TEST(ConvertWith, AssetsPathEndingInParentIsReferredToAsAssets) {
  TempDir dir;
  std::filesystem::path pdf = write_pdf(dir, pages({image_at(72, 100)}));
  std::filesystem::create_directories(dir.path() / "sub");
  auto doc = convert_with(pdf, Options{.assets = dir.path() / "sub" / "..", .figure_dpi = 72});
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ(figures(*doc), (std::vector<FigureBlock>{{0, "assets/figure-001.png"}}));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "figure-001.png"));
}

TEST(ConvertWith, AssetsDirectoryThatCannotBeCreatedFailsWithItsPath) {
  TempDir dir;
  std::filesystem::path pdf = write_pdf(dir, pages({image_at(72, 100)}));
  std::filesystem::path assets = pdf / "figs";  // under a regular file
  auto doc = convert_with(pdf, Options{.assets = assets});
  ASSERT_FALSE(doc);
  const Error::Io* io = doc.error().get<Error::Io>();
  ASSERT_NE(io, nullptr) << doc.error().text();
  EXPECT_EQ(io->path, assets);
  EXPECT_TRUE(doc.error().text().starts_with(fmt::format("failed to read {}: ", assets.string())))
      << doc.error().text();
}

TEST(WriteEquationImages, OnlyDoubtfulEquationsWithTheirBoxGrown) {
  TempDir dir;
  std::filesystem::path pdf = write_pdf(dir, pages({text_at(100, 120, "x = y")}));
  auto backend = KestrumBackend::open_with_password(pdf);
  ASSERT_TRUE(backend);
  auto equation = [](float confidence) {
    Block b;
    b.kind = BlockKind::of(BlockType::Equation);
    b.bbox = {100, 100, 200, 150};
    b.math = MathData{"x = y", std::nullopt, confidence};
    return b;
  };
  Document doc{{equation(0.55f), equation(0.54f), equation(0.1f)}, std::nullopt};
  Assets assets{dir.path(), "eq", 72};
  ASSERT_TRUE(write_equation_images(**backend, assets, doc));
  EXPECT_FALSE(doc.blocks[0].asset) << "0.55 is trusted";
  EXPECT_EQ(doc.blocks[1].asset, "eq/equation-001.png");
  EXPECT_EQ(doc.blocks[2].asset, "eq/equation-002.png");
  // 100 x 50 points grown by 4 on every side, at 72 dpi.
  EXPECT_EQ(png_size(read_file(dir.path() / "equation-001.png")),
            (std::pair<uint32_t, uint32_t>{108, 58}));
}

// A page set sideways: the lines of a paragraph run up (or down) the page, as a landscape
// table or text turned a quarter is set, beside an upright image well away from them.
const std::vector<std::string> kSidewaysLines = {
    "The lines of this paragraph run up the page as a",  "landscape table does when it is set on a",
    "portrait page, and they are read once the page is", "turned, each line from its first word to",
    "its last one, in the order in which they follow",   "each other across the turned page, as a",
    "reader who turns the page in hand reads them all",  "from the first line to the last line."};

std::string sideways_page(bool up) {
  std::string content = image_at(72, 100);
  for (size_t k = 0; k < kSidewaysLines.size(); ++k) {
    // Up: the baseline runs along +y of the PDF and the next line lies to the right; down:
    // along −y, the next line to the left.
    float x = up ? 300.0f + 14.0f * k : 400.0f - 14.0f * k;
    content += fmt::format("BT /F1 10 Tf {} {} {} {} {} {} Tm ({}) Tj ET ", 0, up ? 1 : -1,
                           up ? -1 : 1, 0, x, up ? 150 : 650, kSidewaysLines[k]);
  }
  return pages({text_at(72, 100, "An upright page comes first."), content});
}

TEST(ConvertWith, SidewaysPageIsReadTurnedAndItsFigureCutFromThePageAsShown) {
  std::string want;
  for (const std::string& line : kSidewaysLines) want += (want.empty() ? "" : " ") + line;
  for (bool up : {true, false}) {
    SCOPED_TRACE(up ? "text running up" : "text running down");
    TempDir dir;
    std::filesystem::path pdf = write_pdf(dir, sideways_page(up));
    auto doc = convert_with(pdf, Options{.assets = dir.path() / "figs", .figure_dpi = 72});
    ASSERT_TRUE(doc) << doc.error().text();
    std::string text;
    for (const Block& b : doc->blocks) {
      if (b.page == 1 && b.kind.type == BlockType::Paragraph)
        text += (text.empty() ? "" : " ") + b.text;
    }
    EXPECT_EQ(text, want);
    EXPECT_EQ(figures(*doc), (std::vector<FigureBlock>{{1, "figs/figure-001.png"}}));
    // The region found on the turned page is the image's box on the page as shown, so the
    // image is written from its own 4 x 2 pixels.
    EXPECT_EQ(png_size(read_file(dir.path() / "figs" / "figure-001.png")),
              (std::pair<uint32_t, uint32_t>{4, 2}));
  }
}

std::expected<Document, Error> convert_at(const std::string& name, Caveman level) {
  Options options;
  options.caveman = level;
  return convert_with(corpus_file(name), options);
}

bool is_prose(BlockType type) {
  return type == BlockType::Paragraph || type == BlockType::Caption || type == BlockType::Figure ||
         type == BlockType::ListItem || type == BlockType::Footnote;
}

// Caveman compression rewrites prose only: the title, headings and references keep their text,
// while paragraphs and captions lose words and keep their citation links.
TEST(ConvertWith, CavemanCompressesProseOnly) {
  auto plain = convert_at("article.pdf", Caveman::Off);
  ASSERT_TRUE(plain) << plain.error().text();
  for (Caveman level : {Caveman::Light, Caveman::Hard}) {
    SCOPED_TRACE(static_cast<int>(level));
    auto doc = convert_at("article.pdf", level);
    ASSERT_TRUE(doc) << doc.error().text();
    ASSERT_EQ(doc->blocks.size(), plain->blocks.size());
    EXPECT_EQ(doc->title, plain->title);
    size_t shortened = 0, kept = 0;
    bool caption_shortened = false;
    for (size_t i = 0; i < doc->blocks.size(); ++i) {
      const Block& before = plain->blocks[i];
      const Block& after = doc->blocks[i];
      ASSERT_EQ(after.kind, before.kind);
      if (!is_prose(before.kind.type)) {
        EXPECT_EQ(after.text, before.text);
        EXPECT_EQ(after.reference, before.reference);
        kept += before.kind.type == BlockType::Title || before.kind.type == BlockType::Heading ||
                before.kind.type == BlockType::Reference;
        continue;
      }
      size_t words = count_words(after.text);
      EXPECT_LE(words, count_words(before.text)) << before.text;
      if (words < count_words(before.text)) {
        ++shortened;
        caption_shortened |= before.kind.type == BlockType::Caption;
      }
      for (std::string_view link : {"[[2](#ref-2)]", "[[1](#ref-1), [3](#ref-3)]"}) {
        if (before.text.find(link) == std::string::npos) continue;
        EXPECT_NE(after.text.find(link), std::string::npos) << after.text;
      }
    }
    EXPECT_GE(kept, 14u) << "the title, the eight headings and the five references";
    EXPECT_GE(shortened, 10u);
    EXPECT_TRUE(caption_shortened);
  }
}

// A long document holds its pages' glyphs packed between the stages that read them, a longer one
// none, reading each page again when a stage borrows it; the document it yields is the one its
// pages held whole would give, at every stage that borrows them (line numbers, column bands,
// splitting at gutters, equations), whether the glyphs are held so from the first or only once
// the document has passed a budget, and so whether its pages' lines are built as they are read or
// only once every page is.
TEST(ConvertWith, PagesHeldPackedOrReadAgainGiveTheSameDocument) {
  TempDir dir;
  // Forty pages of two columns of about 200 glyphs: the first pages read are held whole until
  // a budget of 4,000 glyphs is passed, then packed, until 6,000 are, then let go.
  std::vector<std::string> contents;
  for (int p = 0; p < 40; ++p) {
    std::string page = text_at(300, 60, fmt::format("Page {} heading", p + 1), 14);
    for (int l = 0; l < 4; ++l) {
      page += text_at(72, 100 + 14 * l, fmt::format("Left column line {} of page {}.", l, p));
      page += text_at(320, 100 + 14 * l, fmt::format("Right column line {} here.", l));
    }
    contents.push_back(page + text_at(300, 740, fmt::format("{}", p + 1)));
  }
  const std::filesystem::path long_pdf = write_pdf(dir, pages(contents));
  const std::filesystem::path turned_pdf = dir.path() / "turned.pdf";
  // Two columns running up the page: their gutter shows only once the page is turned.
  std::string turned;
  for (size_t k = 0; k < kSidewaysLines.size(); ++k) {
    for (float y : {100.0f, 420.0f}) {
      turned += fmt::format("BT /F1 10 Tf 0 1 -1 0 {} {} Tm ({}) Tj ET ", 300.0f + 14.0f * k, y,
                            kSidewaysLines[k]);
    }
  }
  const struct {
    std::filesystem::path file;
    const char* shows;
  } kFiles[] = {
      {corpus_file("acmart.pdf"), "line numbers beside two columns"},
      {corpus_file("manuscript.pdf"), "line numbers left of one column"},
      {corpus_file("twocolumn.pdf"), "a column spine across pages, tables and a figure"},
      {corpus_file("lualatex.pdf"), "displayed and inline equations"},
      {corpus_file("bitmap.pdf"), "Type 3 glyphs and accents built from two glyphs"},
      {long_pdf, "glyphs let go after the first pages were read"},
      {turned_pdf, "a page read turned is turned again"},
  };
  std::ofstream(turned_pdf, std::ios::binary) << pages({turned});
  const struct {
    size_t whole, packed;
  } kBudgets[] = {{0, SIZE_MAX}, {4000, SIZE_MAX}, {0, 0}, {4000, 6000}};
  for (const auto& file : kFiles) {
    SCOPED_TRACE(file.file.filename().string());
    auto whole = convert_with(file.file, Options{});
    ASSERT_TRUE(whole) << whole.error().text();
    for (const auto& budget : kBudgets) {
      SCOPED_TRACE(fmt::format("whole {}, packed {}", budget.whole, budget.packed));
      auto again = convert_with(
          file.file, Options{.whole_glyphs = budget.whole, .packed_glyphs = budget.packed});
      ASSERT_TRUE(again) << again.error().text();
      EXPECT_EQ(to_json(*again, JsonLayout::Pretty), to_json(*whole, JsonLayout::Pretty))
          << file.shows;
    }
  }
}

// Batch workers convert one file per core with the process capped at one thread: a conversion
// then starts no thread of its own, not even to open the dictionary ahead of its first word.
TEST(ConvertWith, CappedAtOneThreadStartsNoThread) {
  limit_parallelism(1);
  const int before = threads_started.load();
  auto doc = convert_with(corpus_file("article.pdf"), Options{});
  const int started = threads_started.load() - before;
  limit_parallelism(0);
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ(started, 0);
}

}  // namespace
}  // namespace scrivane
