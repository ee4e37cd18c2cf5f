/*
 * Checks that progress_line builds the status text from files done, total, failed, pages and
 * elapsed seconds; each case's reason is printed when it fails.
 */
#include "scrivane/progress.h"

#include <gtest/gtest.h>

namespace scrivane {
namespace {

TEST(Progress, StatusLine) {
  struct Case {
    size_t done, total, failed, pages;
    double seconds;
    const char* want;
    const char* why;
  };
  // The rate is pages over seconds: 42 / 2.0 gives 21.0 and 100 / 50.0 gives 2.0. With 7200 files
  // left at one second each, the time left shows as 2:00:00.
  const Case kCases[] = {
      {0, 10, 0, 0, 0.0, "0/10 files", "no rate or time left before the first file"},
      {3, 10, 1, 42, 2.0, "3/10 files, 1 failed, 21.0 pages/s, 0:05 left",
       "time left from the mean time per file"},
      {10, 10, 0, 100, 50.0, "10/10 files, 2.0 pages/s", "nothing left at the end"},
      {1, 7201, 0, 1, 1.0, "1/7201 files, 1.0 pages/s, 2:00:00 left", "hours past an hour"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(progress_line(c.done, c.total, c.failed, c.pages, c.seconds), c.want) << c.why;
}

}  // namespace
}  // namespace scrivane
