/*
 * Parses the command line into one of four subcommands (dump, probe, convert, text), runs it, and
 * turns the outcome into an exit code: 0 on success or after help and version, 1 when a run fails,
 * 2 on a usage error. run_cli first rewrites a bare "--caveman" through join_optional_values, lets
 * CLI11 fill a Parsed record, then copies into its optional fields only the options that were
 * actually given. execute hands one Output to the chosen command, so standard output stays locked
 * from that command's first write until the final flush. Errors travel as shared Cause pointers
 * wrapped with context and are written once, in long form, to standard error.
 */
#include "scrivane/cli.h"

#include <fmt/format.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>

#include "scrivane/backend/kestrum_backend.h"
#include "scrivane/emit/markdown.h"
#include "scrivane/emit/text.h"
#include "scrivane/emit/typst.h"
#include "scrivane/error.h"
#include "scrivane/figure.h"
#include "scrivane/files.h"
#include "scrivane/layout/columns.h"
#include "scrivane/page_ranges.h"
#include "scrivane/pipeline.h"
#include "scrivane/progress.h"
#include "scrivane/text/lines.h"
#include "scrivane/text/unicode.h"

namespace scrivane {

namespace {

using CausePtr = std::shared_ptr<const Cause>;
using Status = std::expected<void, CausePtr>;

// Several threads may run the command line at once (from Python). A run takes standard output
// when it first writes there and keeps it to its end, so that its output stays in one piece;
// converting, which comes before, runs unlocked. Standard error is held for one report.
std::mutex& stdout_mutex() {
  // A function-local static is initialised once and thread-safely, so every run shares this one
  // mutex whichever thread calls first.
  static std::mutex m;
  return m;
}
std::mutex& stderr_mutex() {
  static std::mutex m;
  return m;
}

// Flushing std::cerr first puts anything already buffered in the stream ahead of this raw write. A
// failed write is ignored.
void write_stderr(std::string_view text) {
  std::lock_guard lock(stderr_mutex());
  std::cerr.flush();
  (void)write_all(STDERR_FILENO, text);
}

// Standard output behind one 8192-byte buffer, locked from the first write on.
class Output {
 public:
  // Writes that would push the buffer past this size flush it first; a chunk of at least this size
  // bypasses the buffer altogether.
  static constexpr size_t kCapacity = 8192;

  Output() = default;

  // Example: with 8000 bytes buffered, a 500-byte write flushes those 8000 and then buffers the
  // 500. A 9000-byte write flushes the buffer and goes straight out. Whenever data reaches
  // kCapacity, the buffer is either empty or has just been flushed, so bytes always leave in the
  // order they were written.
  Status write(std::string_view data) {
    // The lock is taken lazily, so that work done before the first write, such as converting, does
    // not hold up other threads. It is held until the Output is destroyed.
    if (!lock_) {
      lock_ = std::unique_lock(stdout_mutex());
      buffer_.reserve(kCapacity);
    }
    if (buffer_.size() + data.size() > kCapacity) {
      if (auto s = flush_buffer(); !s) return s;
    }
    if (data.size() >= kCapacity) return check(write_all(STDOUT_FILENO, data));
    buffer_.append(data);
    return {};
  }

  // The buffer, then standard output itself.
  Status flush() {
    // A run that never wrote also never took the lock, and it must not take it now.
    if (!lock_) return {};  // nothing was written
    if (auto s = flush_buffer(); !s) return s;
    // The buffer went out through the file descriptor. This also pushes out anything written
    // through std::cout, while the lock is still held.
    std::cout.flush();
    return {};
  }

 private:
  Status flush_buffer() {
    std::string_view pending = buffer_;
    auto code = write_all(STDOUT_FILENO, pending);
    // The buffer is cleared even when the write failed, so a failed chunk is never sent twice.
    buffer_.clear();
    return check(code);
  }
  static Status check(std::error_code code) {
    if (code) return std::unexpected(os_cause(code));
    return {};
  }

  // Released when the Output goes out of scope at the end of execute, after its final flush.
  std::unique_lock<std::mutex> lock_;  // held from the first write to the end of the run
  std::string buffer_;
};

Status fail(std::string message) {
  return std::unexpected(text_cause(std::move(message)));
}

Status fail_with(std::string context, CausePtr cause) {
  return std::unexpected(with_context(std::move(context), std::move(cause)));
}

// The order of these values must match kFormats: convert indexes kFormats by the numeric value,
// and run_cli derives the value from a position in a list built from kFormats.
enum class Format : uint8_t { Md, Json, Typst, Text };

struct FormatInfo {
  const char* value;
  const char* help;
  const char* extension;
};
constexpr FormatInfo kFormats[] = {
    {"md", "GitHub-flavoured Markdown", "md"},
    {"json", "The document model. Every other format renders this", "json"},
    {"typst", "Typst, which models figures, tables and references natively", "typ"},
    {"text", "Plain text, for indexing", "txt"},
};

struct CavemanInfo {
  const char* value;
  const char* help;
  Caveman level;
};
constexpr CavemanInfo kCavemanLevels[] = {
    {"light", "Articles, copulas and stock phrases. Reads as clipped English", Caveman::Light},
    {"hard", "Also prepositions, pronouns and filler. Reads as telegraphese", Caveman::Hard},
};

// The final return is reached only for a value outside the enum. Only JSON gets a trailing newline
// added here.
std::string render(const Document& doc, Format format, bool front_matter) {
  switch (format) {
    case Format::Md:
      return emit::markdown::render(doc, front_matter);
    case Format::Typst:
      return emit::typst::render(doc);
    case Format::Text:
      return emit::text::render(doc);
    case Format::Json:
      return to_json(doc, JsonLayout::Pretty) + "\n";
  }
  return {};
}

struct ConvertArgs {
  std::vector<std::string> inputs;
  Format format = Format::Md;
  std::optional<std::string> out;
  std::optional<std::string> assets;
  float figure_dpi = 150;
  Caveman caveman = Caveman::Off;
  std::optional<std::string> password;
  std::vector<PageRange> pages;
  bool front_matter = false;
};

// With several inputs, --out is a directory that is created up front, and each failed conversion
// is reported and counted while the loop goes on. With one input, the first failure returns at
// once. A failure to write a file stops every run, whatever the number of inputs.
Status convert(Output& out, const ConvertArgs& args) {
  const size_t n = args.inputs.size();
  namespace fs = std::filesystem;
  if (n >= 2) {
    if (!args.out) return fail("converting several files needs --out <directory>");
    std::error_code code;
    fs::create_directories(*args.out, code);
    if (code) return fail_with(fmt::format("creating {}", *args.out), os_cause(code));
  }
  size_t failures = 0;
  Progress progress(n, stderr_is_terminal());
  for (const std::string& input : args.inputs) {
    std::string stem = input_stem(input);
    Options options;
    options.figure_dpi = args.figure_dpi;
    options.caveman = args.caveman;
    options.password = args.password;
    options.pages = args.pages;
    // See assets_dir_for: with several inputs, each file gets its own assets directory named from
    // its stem.
    options.assets = assets_dir_for(n, stem, args.assets, args.out);
    auto doc = convert_with(fs::path(input), options);
    if (!doc) {
      if (n == 1) return fail_with(fmt::format("converting {}", input), doc.error().as_cause());
      {
        // Holding the standard error lock keeps this message from interleaving with another
        // thread's report.
        std::lock_guard lock(stderr_mutex());
        progress.message(fmt::format("{}: {}\n", input, doc.error().text()));
      }
      ++failures;
      // A failed input still advances the progress count, with zero pages and the failure flag
      // set.
      progress.finished(0, true);
      continue;
    }
    std::string text = render(*doc, args.format, args.front_matter);
    // Only a single input without --out goes to standard output. Its text is rendered before the
    // lock is first taken.
    if (n == 1 && !args.out) {
      if (auto s = out.write(text); !s) return s;
      continue;
    }
    // Example: inputs a/paper.pdf and b/notes.pdf with -o out -f typst give out/paper.typ and
    // out/notes.typ. With one input, --out names the file itself.
    fs::path target =
        n == 1
            ? fs::path(*args.out)
            : fs::path(*args.out) /
                  fmt::format("{}.{}", stem, kFormats[static_cast<size_t>(args.format)].extension);
    if (auto code = write_file(target, text))
      return fail_with(fmt::format("writing {}", target.string()), os_cause(code));
    progress.finished(doc->page_count, false);
  }
  progress.close();
  if (failures > 0) return fail(fmt::format("{} of {} files failed", failures, n));
  return {};
}

// Writes each JSON value followed by one newline, so output holds one value per line.
Status write_json_line(Output& out, JsonWriter& json) {
  std::string text = json.take();
  text.push_back('\n');
  return out.write(text);
}

// With --page, only that page is opened and the output is a two-element array: the font table,
// then the raw page. Without it, the whole document is extracted and written as one value.
Status dump(Output& out, const std::string& pdf, std::optional<size_t> page, bool pretty,
            const std::optional<std::string>& password) {
  JsonWriter json(pretty ? JsonLayout::Pretty : JsonLayout::Compact);
  if (page) {
    auto backend = KestrumBackend::open_with_password(std::filesystem::path(pdf), password);
    if (!backend) return std::unexpected(backend.error().as_cause());
    // Filled by the page call and written before the page, so a reader has the fonts at hand when
    // it meets the page's glyphs.
    FontTable fonts;
    auto raw = (*backend)->page(*page, fonts);
    if (!raw) return std::unexpected(raw.error().as_cause());
    json.begin_array();
    write_json(json, fonts);
    write_json(json, *raw);
    json.end_array();
    return write_json_line(out, json);
  }
  auto backend = KestrumBackend::open_with_password(std::filesystem::path(pdf), password);
  if (!backend) return fail_with(fmt::format("extracting {}", pdf), backend.error().as_cause());
  auto doc = extract_from(**backend, pdf);
  if (!doc) return fail_with(fmt::format("extracting {}", pdf), doc.error().as_cause());
  write_json(json, *doc);
  return write_json_line(out, json);
}

// Opens `pdf` and extracts every page, with the diagnostics' "extracting {}" context.
std::expected<DocRaw, CausePtr> extract_for_diagnostics(
    const std::string& pdf, const std::optional<std::string>& password) {
  auto backend = KestrumBackend::open_with_password(std::filesystem::path(pdf), password);
  if (!backend)
    return std::unexpected(
        with_context(fmt::format("extracting {}", pdf), backend.error().as_cause()));
  auto doc = extract_from(**backend, pdf);
  if (!doc)
    return std::unexpected(with_context(fmt::format("extracting {}", pdf), doc.error().as_cause()));
  return std::move(*doc);
}

// A gutter coordinate as a 32-bit integer: truncated toward zero, clamped, NaN as 0.
int32_t gutter_int(float v) {
  // NaN must be checked first, because every comparison with it is false. 2147483647.0f rounds up
  // to 2^31 as a float, so the >= test catches every value the cast could not represent. Example:
  // 1.5e10 gives INT32_MAX, -3.7 gives -3.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

std::string gutter_list(const std::vector<Gutter>& gutters) {
  std::string out = "[";
  for (size_t i = 0; i < gutters.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("({}, {})", gutter_int(gutters[i].first), gutter_int(gutters[i].second));
  }
  return out + "]";
}

std::string probe_page(const PageRaw& page) {
  std::vector<Line> lines = build_lines(page);
  std::vector<Gutter> gutters = page_gutters(page, lines);
  std::string text = fmt::format(
      "    {:>3}: {:>5} glyphs  {:>3} paths  {:>2} images  {:.0f}x{:.0f}pt rot={}  {} lines  "
      "gutters={}\n",
      page.index, page.glyphs.size(), page.paths.size(), page.images.size(), page.width,
      page.height, page.rotation, lines.size(), gutter_list(gutters));
  for (const Region& region : regions(page)) {
    const Rect& r = region.bbox;
    // The region's area as a percentage of the page's area.
    float share = (r.x1 - r.x0) * 100.0f * (r.y1 - r.y0) / (page.width * page.height);
    text += fmt::format(
        "         figure {:.0f},{:.0f}..{:.0f},{:.0f}  {:.0f}% of page  {} images {} paths\n", r.x0,
        r.y0, r.x1, r.y1, share, region.images, region.paths);
  }
  return text;
}

Status probe(Output& out, const std::string& pdf, bool per_page,
             const std::optional<std::string>& password) {
  // The timing covers opening and extraction only, not the summary built below.
  auto started = std::chrono::steady_clock::now();
  auto doc = extract_for_diagnostics(pdf, password);
  if (!doc) return std::unexpected(doc.error());
  auto elapsed = std::chrono::steady_clock::now() - started;
  double ms = std::chrono::duration<double>(elapsed).count() * 1000.0;

  size_t glyphs = 0, images = 0;
  // Indexed by the numeric value of path.kind. The summary line names indices 0 to 3 as h-rules,
  // v-rules, boxes and other.
  size_t kinds[4] = {0, 0, 0, 0};
  for (const PageRaw& page : doc->pages) {
    glyphs += page.glyphs.size();
    images += page.images.size();
    for (const PathItem& path : page.paths) ++kinds[static_cast<size_t>(path.kind)];
  }
  size_t n = doc->pages.size();
  std::string text = fmt::format("{}\n", pdf);
  text += fmt::format("  {} pages, {} glyphs, {} images in {:.0f} ms ({:.1f} ms/page)\n", n, glyphs,
                      images, ms, ms / static_cast<double>(std::max<size_t>(n, 1)));
  text += fmt::format("  paths: {} h-rules, {} v-rules, {} boxes, {} other\n", kinds[0], kinds[1],
                      kinds[2], kinds[3]);
  text += fmt::format("  fonts ({} distinct):\n", doc->fonts.names.size());

  // Keys are views of names held in doc->fonts, so they stay valid while doc lives.
  std::unordered_map<std::string_view, size_t> per_font;
  for (const PageRaw& page : doc->pages)
    for (const Glyph& glyph : page.glyphs) ++per_font[doc->fonts.name(glyph.font)];
  std::vector<std::pair<std::string_view, size_t>> ranked(per_font.begin(), per_font.end());
  // Sorted by descending glyph count, with ties broken by name, so that the listing comes out the
  // same on every run.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  constexpr size_t kShownFonts = 12;
  for (size_t i = 0; i < ranked.size() && i < kShownFonts; ++i) {
    double share = static_cast<double>(ranked[i].second) * 100.0 /
                   static_cast<double>(std::max<size_t>(glyphs, 1));
    text += fmt::format("    {:>7}  {:>5.1f}%  {}\n", ranked[i].second, share, ranked[i].first);
  }
  // Fonts beyond the first twelve are counted, not named.
  if (ranked.size() > kShownFonts)
    text += fmt::format("    ... and {} more\n", ranked.size() - kShownFonts);
  if (per_page) {
    text += "  per page:\n";
    for (const PageRaw& page : doc->pages) text += probe_page(page);
  }
  return out.write(text);
}

// Every page is extracted even when --page picks one. A page index that the document lacks prints
// nothing and still succeeds. Each page goes out in one write.
Status text(Output& out, const std::string& pdf, std::optional<size_t> page, bool geometry,
            const std::optional<std::string>& password) {
  auto doc = extract_for_diagnostics(pdf, password);
  if (!doc) return std::unexpected(doc.error());
  for (const PageRaw& raw : doc->pages) {
    if (page && raw.index != *page) continue;
    std::string text = fmt::format("--- page {} ---\n", raw.index);
    for (const Line& line : build_lines(raw)) {
      if (geometry)
        text += fmt::format("[y={:7.2f} x={:6.1f}..{:6.1f} size={:5.2f}] ", line.baseline,
                            line.bbox.x0, line.bbox.x1, line.size);
      text += line.text();
      text += '\n';
    }
    if (auto s = out.write(text); !s) return s;
  }
  return {};
}

// The parsed command line: one subcommand and its arguments.
struct Parsed {
  // The default is overwritten by run_cli before execute ever reads it.
  enum class Command : uint8_t { Dump, Probe, Convert, Text } command = Command::Dump;
  std::string pdf;
  std::optional<size_t> page;
  bool pretty = false;
  bool pages = false;
  bool geometry = false;
  std::optional<std::string> password;  // of the diagnostics; convert keeps its own
  ConvertArgs convert;
};

Status execute(const Parsed& parsed) {
  Output out;
  Status status;
  switch (parsed.command) {
    case Parsed::Command::Dump:
      status = dump(out, parsed.pdf, parsed.page, parsed.pretty, parsed.password);
      break;
    case Parsed::Command::Probe:
      status = probe(out, parsed.pdf, parsed.pages, parsed.password);
      break;
    case Parsed::Command::Convert:
      status = convert(out, parsed.convert);
      break;
    case Parsed::Command::Text:
      status = text(out, parsed.pdf, parsed.page, parsed.geometry, parsed.password);
      break;
  }
  // Only a successful command is flushed. A failed command's buffered output is dropped when out
  // is destroyed.
  if (status) status = out.flush();
  // An error that is_broken_pipe recognises counts as success, so a reader that closes the pipe
  // early, as head does, does not fail the run.
  if (!status && is_broken_pipe(*status.error())) return {};
  return status;
}

// Help text: the heading, a blank line, "Possible values:", then one "  - value: help" line for
// each entry.
std::string listed_values(const char* heading, auto const& values) {
  std::string out = heading;
  out += "\n\nPossible values:";
  for (const auto& v : values) out += fmt::format("\n  - {}: {}", v.value, v.help);
  return out;
}

// Whether an argument after an option whose value may be left out is meant as that value: one
// of its values, or a word that names no file (no "." or "/", not an option), which is a wrong
// value rather than an input. Anything else, a PDF's path above all, is the next argument.
bool meant_as_value(const std::string& arg, const auto& values) {
  // Examples: "hard" is true. "heavy" is true too, so IsMember later rejects it as a wrong value.
  // "paper.pdf", "-f" and "" are false.
  for (const auto& v : values) {
    if (arg == v.value) return true;
  }
  return !arg.empty() && arg[0] != '-' && arg.find_first_of("./") == std::string::npos;
}

// CLI11 gives an option whose value may be left out whatever argument follows it, so that
// "--caveman hard paper.pdf -f md" took "paper.pdf" as a second value. The option is joined to
// its value before parsing ("--caveman=hard") when one follows, and stands as "--caveman=light"
// when none does. "--" ends the options.
std::vector<std::string> join_optional_values(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  out.reserve(args.size());
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Index 0 is the program name and is never rewritten. "--caveman=hard" already carries its
    // value and passes unchanged, as does everything after "--".
    if (i == 0 || !options || arg != "--caveman") {
      // The "--" itself is kept, so that CLI11 also treats what follows as positional.
      if (i > 0 && arg == "--") options = false;
      out.push_back(arg);
      continue;
    }
    // Example: "convert --caveman paper.pdf" becomes "convert --caveman=light paper.pdf", and
    // "--caveman hard x.pdf" becomes "--caveman=hard x.pdf".
    if (i + 1 < args.size() && meant_as_value(args[i + 1], kCavemanLevels)) {
      out.push_back("--caveman=" + args[++i]);
    } else {
      out.push_back("--caveman=light");
    }
  }
  return out;
}

}  // namespace

// Example: "dir/paper.v2.pdf" gives "paper.v2". Because dot must be above 0, ".hidden" keeps its
// leading dot. A path with no normal component gives an empty stem.
std::string input_stem(const std::string& input) {
  auto name = last_normal_component(std::filesystem::path(input));
  if (!name) return {};
  size_t dot = name->rfind('.');
  if (dot != std::string::npos && dot > 0) name->resize(dot);
  return utf8_lossy(*name);
}

// Examples: one input with --assets figs gives figs. Two inputs with --assets figs give
// figs/<stem>. Two inputs without --assets but with --out out give out/<stem>_assets. Otherwise
// there is no assets directory.
std::optional<std::filesystem::path> assets_dir_for(size_t inputs, const std::string& stem,
                                                    const std::optional<std::string>& assets,
                                                    const std::optional<std::string>& out) {
  namespace fs = std::filesystem;
  if (assets) return inputs == 1 ? fs::path(*assets) : fs::path(*assets) / stem;
  if (inputs >= 2 && out) return fs::path(*out) / (stem + "_assets");
  return std::nullopt;
}

int run_cli(const std::vector<std::string>& args) {
  // The basename of argv[0] names the program in help and errors, with "scrivane" when there is
  // none.
  std::string program = args.empty() ? std::string("scrivane")
                                     : std::filesystem::path(args.front()).filename().string();
  if (program.empty()) program = "scrivane";

  CLI::App app("Convert scientific PDFs to structured text", program);
  app.set_version_flag("-V,--version", "scrivane " SCRIVANE_VERSION);
  app.set_help_flag("-h,--help", "Print help");

  Parsed parsed;
  // One page variable and one password variable serve several subcommands. Each is copied into
  // parsed below only when the chosen subcommand's own option was counted.
  size_t page = 0;
  auto add_pdf = [&](CLI::App* sub) {
    sub->add_option("PDF", parsed.pdf)->required()->type_name("");
  };
  std::string password;
  constexpr const char* kPasswordHelp =
      "Open an encrypted PDF whose user password is not empty with this password";
  auto add_password = [&](CLI::App* sub) {
    return sub->add_option("--password", password, kPasswordHelp)->type_name("<PASSWORD>");
  };
  auto add_page = [&](CLI::App* sub) {
    return sub->add_option("-p,--page", page, "Restrict output to a single zero-based page")
        ->type_name("<PAGE>")
        ->check(CLI::NonNegativeNumber);
  };

  CLI::App* dump = app.add_subcommand("dump", "Dump extracted page primitives as JSON");
  add_pdf(dump);
  CLI::Option* dump_page = add_page(dump);
  dump->add_flag("--pretty", parsed.pretty);
  CLI::Option* dump_password = add_password(dump);

  CLI::App* probe = app.add_subcommand(
      "probe", "Summarise what the backend sees, for eyeballing extraction quality");
  add_pdf(probe);
  probe->add_flag("--pages", parsed.pages,
                  "Show a per-page breakdown rather than just document totals");
  CLI::Option* probe_password = add_password(probe);

  CLI::App* convert = app.add_subcommand("convert", "Convert one or more PDFs to structured text");
  // One or more inputs, all taken as positional arguments.
  convert->add_option("PDF", parsed.convert.inputs)->required()->expected(1, -1)->type_name("");
  std::string format = "md";
  std::vector<std::string> format_values;
  for (const auto& f : kFormats) format_values.push_back(f.value);
  convert->add_option("-f,--format", format, listed_values("Output format", kFormats))
      ->type_name("<FORMAT>")
      ->default_str("md")
      ->check(CLI::IsMember(format_values));
  std::string out_path, assets;
  CLI::Option* out_opt =
      convert
          ->add_option("-o,--out", out_path,
                       "Write to a file instead of stdout. With several inputs, a directory")
          ->type_name("<OUT>");
  CLI::Option* assets_opt =
      convert
          ->add_option("--assets", assets,
                       "Extract figures into this directory and reference them from the output")
          ->type_name("<ASSETS>");
  convert
      ->add_option("--figure-dpi", parsed.convert.figure_dpi, "Resolution to rasterise figures at")
      ->type_name("<FIGURE_DPI>")
      ->default_str("150");
  // Given alone, the option arrives as "--caveman=light" (see join_optional_values): to the
  // parser it always has its one value.
  std::string caveman;
  std::vector<std::string> caveman_values;
  for (const auto& c : kCavemanLevels) caveman_values.push_back(c.value);
  // The check runs on the joined "--caveman=value" form, so a bare --caveman always passes as
  // "light".
  CLI::Option* caveman_opt =
      convert
          ->add_option(
              "--caveman", caveman,
              listed_values(
                  "Strip grammatical scaffolding from the prose, for feeding to a model that "
                  "charges by the token. `light` drops articles, copulas and stock phrases. `hard` "
                  "also drops prepositions, pronouns and filler. Maths, tables and citations are "
                  "left alone",
                  kCavemanLevels))
          ->type_name("[<CAVEMAN>]")
          ->check(CLI::IsMember(caveman_values));
  CLI::Option* convert_password = add_password(convert);
  convert->add_flag("--front-matter", parsed.convert.front_matter,
                    "Open Markdown with a YAML header of the paper's title, authors, abstract, "
                    "keywords and identifiers");
  std::string pages;
  CLI::Option* pages_opt =
      convert
          ->add_option("--pages", pages,
                       "Convert only these pages, numbered from 1 as PDF viewers number them: "
                       "pages and ranges separated by commas, such as 120-135,140 (120- runs to "
                       "the last page). Blocks keep the page numbers of the whole document")
          ->type_name("<PAGES>")
          ->check(CLI::Validator(
              [](std::string& text) {
                // Under CLI11's validator convention, an empty string accepts the text and any
                // other string is the error message shown.
                auto ranges = parse_page_ranges(text);
                return ranges ? std::string() : ranges.error();
              },
              "", "pages"));

  CLI::App* text = app.add_subcommand(
      "text", "Print reconstructed lines, one per output line. Reading order is not applied yet");
  add_pdf(text);
  CLI::Option* text_page = add_page(text);
  text->add_flag("--geometry", parsed.geometry,
                 "Prefix each line with its baseline, x-range and dominant font size");
  CLI::Option* text_password = add_password(text);

  // joined[0] is replaced by program, and the pointers below point into joined and program, which
  // both outlive the parse.
  const std::vector<std::string> joined = join_optional_values(args);
  std::vector<const char*> argv;
  argv.push_back(program.c_str());
  for (size_t i = 1; i < joined.size(); ++i) argv.push_back(joined[i].c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    // Taking the standard output lock keeps help or error text from interleaving with another
    // thread's output. app.exit returns 0 after help or version, and any other code is mapped to
    // 2.
    std::lock_guard lock(stdout_mutex());
    int code = app.exit(e, std::cout, std::cerr);
    std::cout.flush();
    std::cerr.flush();
    return code == 0 ? 0 : 2;
  }

  if (dump->parsed()) {
    parsed.command = Parsed::Command::Dump;
    if (dump_page->count() > 0) parsed.page = page;
    if (dump_password->count() > 0) parsed.password = password;
  } else if (probe->parsed()) {
    parsed.command = Parsed::Command::Probe;
    if (probe_password->count() > 0) parsed.password = password;
  } else if (convert->parsed()) {
    parsed.command = Parsed::Command::Convert;
    // IsMember has already guaranteed a match, and format_values follows kFormats in order, so the
    // position found is the enum value.
    parsed.convert.format = static_cast<Format>(
        std::find(format_values.begin(), format_values.end(), format) - format_values.begin());
    if (out_opt->count() > 0) parsed.convert.out = out_path;
    if (assets_opt->count() > 0) parsed.convert.assets = assets;
    if (convert_password->count() > 0) parsed.convert.password = password;
    // The validator has already rejected any text that parse_page_ranges refuses, so the result
    // holds ranges here.
    if (pages_opt->count() > 0) parsed.convert.pages = *parse_page_ranges(pages);
    if (caveman_opt->count() > 0)
      parsed.convert.caveman = caveman == "hard" ? Caveman::Hard : Caveman::Light;
  } else if (text->parsed()) {
    parsed.command = Parsed::Command::Text;
    if (text_page->count() > 0) parsed.page = page;
    if (text_password->count() > 0) parsed.password = password;
  } else {
    // No subcommand: the help goes to standard error as a usage error.
    std::string help = app.help();
    write_stderr(help);
    return 2;
  }

  Status status = execute(parsed);
  if (status) return 0;
  // Exit code 1 separates a failed run from a usage error, which exits with 2.
  write_stderr(fmt::format("Error: {}\n", long_form(*status.error())));
  return 1;
}

}  // namespace scrivane
