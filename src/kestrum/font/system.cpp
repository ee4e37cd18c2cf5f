#include "kestrum/font/system.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "kestrum/utf8.h"

namespace kestrum {

namespace {

namespace fs = std::filesystem;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ends_with_font_extension(std::string_view lower) {
  return lower.size() >= 4 &&
         (lower.ends_with(".ttf") || lower.ends_with(".otf") || lower.ends_with(".ttc"));
}

// The whole file, or nothing when it is not a regular file (a FIFO named x.ttf would block the
// read forever), is too large, or cannot be read.
SharedBytes read_font_file(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return nullptr;  // follows links
  uintmax_t size = fs::file_size(path, error);
  if (error || size > kMaxSubstituteFileSize) return nullptr;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  auto bytes = std::make_shared<Bytes>(static_cast<size_t>(size));
  size_t got = std::fread(bytes->data(), 1, bytes->size(), file);
  // A file that shrank meanwhile is read as far as it goes; one that grew is cut at the size
  // measured, which the bound above has checked.
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return nullptr;
  bytes->resize(got);
  return bytes;
}

// Style suffixes: S1 for the first and third family, S2 for the second.
std::string_view suffix_s1(const FontStyle& style) {
  if (style.bold && style.italic) return "-BoldItalic";
  if (style.bold) return "-Bold";
  if (style.italic) return "-Italic";
  return "-Regular";
}
std::string_view suffix_s2(const FontStyle& style) {
  if (style.bold && style.italic) return style.serif ? "-BoldItalic" : "-BoldOblique";
  if (style.bold) return "-Bold";
  if (style.italic) return style.serif ? "-Italic" : "-Oblique";
  return "";
}

}  // namespace

FontIndex FontIndex::scan(std::span<const fs::path> roots) {
  FontIndex index;
  for (const fs::path& root : roots) index.collect(root, 0);
  return index;
}

void FontIndex::collect(const fs::path& directory, int depth) {
  if (depth > kMaxFontDirDepth || entries_.size() >= kMaxIndexedFonts) return;
  if (directories_ >= kMaxFontDirectories) return;
  ++directories_;
  // Listed with the system's own calls: a directory iterator builds and splits a path for every
  // entry, most of a walk's time over hundreds of files that are not fonts. A path is made only
  // for the directories entered and the fonts indexed.
  std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(directory.c_str()), closedir);
  if (!listing) return;
  std::string child = directory.native();
  if (!child.empty() && child.back() != '/') child += '/';
  const size_t prefix = child.size();
  while (true) {
    const dirent* entry = readdir(listing.get());
    if (entry == nullptr) return;  // the end, or the listing broke off: what was read stays
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    child.resize(prefix);
    child += name;
    // The type the listing gave, without asking the file system again; a link (or an entry of
    // unknown type) is looked up, following the link. One that cannot be is taken as a file.
    bool directory_entry = entry->d_type == DT_DIR;
    if (entry->d_type != DT_DIR && entry->d_type != DT_REG) {
      struct stat status;
      directory_entry = stat(child.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }
    if (directory_entry) {
      collect(fs::path(child), depth + 1);
      continue;
    }
    if (!is_valid_utf8(name)) continue;
    std::string lower = ascii_lower(name);
    if (ends_with_font_extension(lower)) entries_.push_back({std::move(lower), fs::path(child)});
  }
}

SharedBytes FontIndex::find(const FontStyle& style) const {
  for (const std::string& candidate : candidate_names(style)) {
    std::string lower = ascii_lower(candidate);
    for (const IndexedFont& entry : entries_) {
      if (entry.name != lower) continue;
      if (SharedBytes bytes = read_font_file(entry.path)) return bytes;
    }
  }
  return nullptr;
}

std::vector<fs::path> font_roots(const char* font_dir, const char* home) {
  std::vector<fs::path> roots;
  if (font_dir != nullptr && is_valid_utf8(font_dir)) {
    std::string_view list = font_dir;
    while (true) {
      size_t colon = list.find(':');
      std::string_view entry = list.substr(0, colon);
      if (!entry.empty()) roots.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  // An empty HOME would turn these into paths relative to the working directory.
  if (home != nullptr && *home != '\0' && is_valid_utf8(home)) {
    roots.push_back(fs::path(home) / ".local/share/fonts");
    roots.push_back(fs::path(home) / ".fonts");
  }
  for (const char* system :
       {"/usr/share/fonts", "/usr/local/share/fonts", "/Library/Fonts", "/System/Library/Fonts"}) {
    roots.emplace_back(system);
  }
#ifdef _WIN32
  // Elsewhere this would name a directory relative to the working directory.
  roots.emplace_back("C:\\Windows\\Fonts");
#endif
  return roots;
}

std::vector<std::string> candidate_names(const FontStyle& style) {
  std::array<std::string_view, 3> families =
      style.fixed_pitch
          ? std::array<std::string_view, 3>{"LiberationMono", "DejaVuSansMono", "NotoSansMono"}
      : style.serif ? std::array<std::string_view, 3>{"LiberationSerif", "DejaVuSerif", "NotoSerif"}
                    : std::array<std::string_view, 3>{"LiberationSans", "DejaVuSans", "NotoSans"};
  auto name = [](std::string_view family, std::string_view suffix) {
    std::string out(family);
    out += suffix;
    out += ".ttf";
    return out;
  };
  std::vector<std::string> names = {name(families[0], suffix_s1(style)),
                                    name(families[1], suffix_s2(style)),
                                    name(families[2], suffix_s1(style))};
  if (style.bold || style.italic) {
    names.push_back(name(families[0], "-Regular"));
    names.push_back(name(families[1], ""));
    names.push_back(name(families[2], "-Regular"));
  }
  return names;
}

std::vector<fs::path> default_font_roots() {
  return font_roots(std::getenv("KESTRUM_FONT_DIR"), std::getenv("HOME"));
}

const FontIndex& SystemFonts::index() const {
  std::call_once(scanned_, [&] { index_ = FontIndex::scan(roots_); });
  return index_;
}

SharedBytes SystemFonts::substitute(const FontStyle& style) const {
  size_t key = (style.serif ? 1u : 0u) | (style.fixed_pitch ? 2u : 0u) | (style.bold ? 4u : 0u) |
               (style.italic ? 8u : 0u);
  {
    std::lock_guard lock(mutex_);
    if (by_style_[key]) return *by_style_[key];
  }
  SharedBytes found = index().find(style);
  std::lock_guard lock(mutex_);
  // Two first callers of one style may both read its file; the first answer stored is kept.
  std::optional<SharedBytes>& entry = by_style_[key];
  if (!entry) entry = std::move(found);
  return *entry;
}

const std::shared_ptr<const SystemFonts>& default_system_fonts() {
  static const std::shared_ptr<const SystemFonts> kFonts =
      std::make_shared<const SystemFonts>(default_font_roots());
  return kFonts;
}

}  // namespace kestrum
