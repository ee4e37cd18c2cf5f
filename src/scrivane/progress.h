// Progress of a run over several files, shown on standard error when that is a terminal: files
// done of the total, failures, pages per second and the time left. Nothing is shown otherwise,
// so logs and pipes get only the per-file failure lines.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace scrivane {

// The status line after `done` of `total` files, `failed` of them failed, `pages` pages
// converted in `seconds`: "3/10 files, 1 failed, 42.0 pages/s, 0:12 left". The time left is
// the mean time per file so far times the files still to do; unknown before the first file.
std::string progress_line(size_t done, size_t total, size_t failed, size_t pages, double seconds);

class Progress {
 public:
  // Shown when `enabled` (callers pass whether standard error is a terminal) and total > 1.
  Progress(size_t total, bool enabled);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // One more file finished, with its page count (0 for a failure).
  void finished(size_t pages, bool failed);
  // Writes `text` (whole lines) to standard error above the status line.
  void message(std::string_view text);
  // Removes the status line; nothing more is shown.
  void close();

 private:
  void draw();

  size_t total_;
  bool shown_;
  size_t done_ = 0, failed_ = 0, pages_ = 0;
  std::chrono::steady_clock::time_point started_;
};

// True when standard error is a terminal.
bool stderr_is_terminal();

}  // namespace scrivane
