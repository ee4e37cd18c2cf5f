#include "scrivane/parallel.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <memory>
#include <mutex>
#include <thread>

namespace scrivane {

namespace {

tbb::task_arena& pool() {
  // Built on first use (thread-safe static initialisation) and kept for the process.
  static tbb::task_arena arena(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  return arena;
}

}  // namespace

void limit_parallelism(size_t threads) {
  static std::mutex mutex;
  static std::unique_ptr<tbb::global_control> cap;
  static size_t capped = 0;
  std::lock_guard lock(mutex);
  // Batch tasks set the same cap before every file, on several threads at once: lifting it even
  // for a moment would let the pool wake its workers in the middle of their conversions.
  if (threads == capped) return;
  capped = threads;
  cap.reset();
  if (threads > 0)
    cap = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                threads);
}

void parallel_for_index(size_t n, const std::function<void(size_t)>& body) {
  if (n == 0) return;
  if (n == 1) {
    body(0);
    return;
  }
  pool().execute([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t i = r.begin(); i != r.end(); ++i) body(i);
                      });
  });
}

}  // namespace scrivane
