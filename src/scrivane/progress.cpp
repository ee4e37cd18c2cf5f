/*
 * Keeps a one-line status on standard error, rewritten in place after each finished file or
 * message and erased by close or the destructor. Progress counts files, failures and pages, and
 * draw formats them with progress_line and the time since construction. When the line is not
 * shown, message writes its text plainly and nothing else is drawn.
 */
#include "scrivane/progress.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cmath>

#include "scrivane/files.h"

namespace scrivane {

namespace {

// "\r" returns to the start of the status line, "\x1b[K" clears what an older, longer one left.
constexpr std::string_view kClearLine = "\r\x1b[K";

// Rounds to whole seconds, negatives as zero: 3725 gives "1:02:05", 75 gives "1:15".
std::string duration(double seconds) {
  long s = std::lround(std::max(seconds, 0.0));
  if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

}  // namespace

std::string progress_line(size_t done, size_t total, size_t failed, size_t pages, double seconds) {
  std::string line = fmt::format("{}/{} files", done, total);
  if (failed > 0) line += fmt::format(", {} failed", failed);
  // The rate and the time left need elapsed time and one finished file, which also keeps both
  // divisions off zero.
  if (seconds > 0 && done > 0) {
    line += fmt::format(", {:.1f} pages/s", static_cast<double>(pages) / seconds);
    if (done < total)
      line += fmt::format(", {} left", duration(seconds / static_cast<double>(done) *
                                                static_cast<double>(total - done)));
  }
  return line;
}

bool stderr_is_terminal() {
  return isatty(STDERR_FILENO) == 1;
}

Progress::Progress(size_t total, bool enabled)
    : total_(total), shown_(enabled && total > 1), started_(std::chrono::steady_clock::now()) {
  draw();
}

Progress::~Progress() {
  close();
}

void Progress::finished(size_t pages, bool failed) {
  ++done_;
  pages_ += pages;
  if (failed) ++failed_;
  draw();
}

void Progress::message(std::string_view text) {
  if (!shown_) {
    (void)write_all(STDERR_FILENO, text);
    return;
  }
  // Clearing first makes the message overwrite the status line, which is then redrawn below it.
  std::string out(kClearLine);
  out += text;
  (void)write_all(STDERR_FILENO, out);
  draw();
}

void Progress::close() {
  if (!shown_) return;
  (void)write_all(STDERR_FILENO, kClearLine);
  // Every later draw does nothing and every later message is written plainly, so closing twice is
  // harmless.
  shown_ = false;
}

void Progress::draw() {
  if (!shown_) return;
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  std::string out(kClearLine);
  out += progress_line(done_, total_, failed_, pages_, seconds);
  (void)write_all(STDERR_FILENO, out);
}

}  // namespace scrivane
