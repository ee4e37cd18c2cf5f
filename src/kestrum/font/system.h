// System font substitution: a TrueType file of the Liberation, DejaVu or Noto families found in
// a list of font directories, chosen by four style properties, for fonts without a usable
// embedded program (font/glyph). The directories are an input: a document is opened with the
// SystemFonts to use, by default the process-wide one over KESTRUM_FONT_DIR and the machine's
// font directories (so that output there depends on what the machine has installed); tests
// pass their own. A SystemFonts scans its directories once, on first use, and reads each
// chosen file once. Nothing here fails: unreadable directories and files are passed over, and a
// style with no readable candidate has no substitute.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kestrum/object.h"

namespace kestrum {

// A root's tree is followed at most this many levels below the root (the root is level 0):
// bounds the walk through deep trees and through symbolic links that lead back up.
inline constexpr int kMaxFontDirDepth = 4;
// No directory is listed once the index holds this many files (a directory's own files are
// always added together): bounds the index on machines with huge font collections.
inline constexpr size_t kMaxIndexedFonts = 5000;
// At most this many directories are listed for one index: a few directories with links to
// their parents would otherwise be listed exponentially often within the depth limit.
inline constexpr size_t kMaxFontDirectories = 10000;
// A candidate larger than this is passed over: the chosen file is held in memory whole.
inline constexpr uintmax_t kMaxSubstituteFileSize = uintmax_t{64} << 20;

struct FontStyle {
  bool serif = false;
  bool fixed_pitch = false;  // takes precedence over serif in choosing the family
  bool bold = false;
  bool italic = false;
  bool operator==(const FontStyle&) const = default;
};

struct IndexedFont {
  std::string name;            // the file name, ASCII letters lower-cased, extension included
  std::filesystem::path path;  // where it was found
};

// The font files (.ttf, .otf, .ttc, in any case) below a list of directories, in the order
// found. Symbolic links are followed; a link whose target cannot be read is indexed as a file.
class FontIndex {
 public:
  static FontIndex scan(std::span<const std::filesystem::path> roots);

  // Adds the font files below `directory`, which lies `depth` levels below its root.
  void collect(const std::filesystem::path& directory, int depth);

  // The content of the first file in the index, trying the style's candidate names in order,
  // that can be read; null when there is none.
  SharedBytes find(const FontStyle& style) const;

  const std::vector<IndexedFont>& entries() const { return entries_; }

 private:
  std::vector<IndexedFont> entries_;
  size_t directories_ = 0;  // listed so far, for kMaxFontDirectories
};

// The default roots, given the values of KESTRUM_FONT_DIR and HOME (nullptr when unset): each
// non-empty ":"-separated entry of the first, the two font directories of the home directory,
// then the system's font directories. A value that is not UTF-8 counts as unset.
std::vector<std::filesystem::path> font_roots(const char* font_dir, const char* home);
// font_roots of this process's environment.
std::vector<std::filesystem::path> default_font_roots();

// The file names tried for a style, in order.
std::vector<std::string> candidate_names(const FontStyle& style);

// The substitutes found below a fixed list of directories. Safe from several threads; the
// directories are scanned once, on the first call of either operation, and a chosen file is
// read outside the lock, so a slow disk holds up only the callers that wait for that file.
class SystemFonts {
 public:
  explicit SystemFonts(std::vector<std::filesystem::path> roots) : roots_(std::move(roots)) {}

  // The whole content of the style's file, or null when the style has none. Answers are kept:
  // later calls for the style return the same buffer.
  SharedBytes substitute(const FontStyle& style) const;
  const FontIndex& index() const;
  const std::vector<std::filesystem::path>& roots() const { return roots_; }

 private:
  std::vector<std::filesystem::path> roots_;
  mutable std::once_flag scanned_;
  mutable FontIndex index_;
  mutable std::mutex mutex_;
  // By style key; an engaged null is a style known to have no substitute.
  mutable std::array<std::optional<SharedBytes>, 16> by_style_;
};

// The process-wide SystemFonts over default_font_roots(), made on first use; the environment is
// read then and not again.
const std::shared_ptr<const SystemFonts>& default_system_fonts();

}  // namespace kestrum
