// The scrivane executable: the command line, with escaped faults reported instead of thrown.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "scrivane/cli.h"

namespace {

// The heap's first stretch, laid out at start in one piece and marked for transparent huge pages
// (where the system grants them on request). Every 4 KiB of fresh heap first touched costs a
// page fault: thousands a conversion, a fifth of its time in the kernel; in 2 MiB pages the
// same memory takes a few dozen faults. Below the mmap threshold set in main, so that the heap
// itself grows by it; untouched, it takes no memory.
constexpr size_t kHugeHeap = 48 << 20;
constexpr uintptr_t kHugePage = 2 << 20;
// What is left between the held stretch below the first 2 MiB boundary and the boundary: room
// for the headers malloc writes there, which must not touch a page above it before the marking
// (a page touched there keeps its whole 2 MiB in small pages).
constexpr size_t kBelowBoundarySlack = 256;
// That stretch, where a leak check finds it: held on purpose, not lost.
void* volatile held_below_boundary = nullptr;

void heap_in_huge_pages() {
  auto* start = static_cast<char*>(sbrk(0));
  if (start == reinterpret_cast<char*>(-1)) return;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
  // The heap up to the first boundary can only take small pages: up to 2 MiB of it, hundreds of
  // faults, filled first by every conversion. Held for the process and never touched, it takes no
  // memory, and what is allocated from now on lies above the boundary.
  const size_t below = first - reinterpret_cast<uintptr_t>(start);
  if (below > kBelowBoundarySlack) held_below_boundary = std::malloc(below - kBelowBoundarySlack);
  // Volatile: the compiler may not drop the pair. The block's two ends alone are touched; freed,
  // it stays mapped (below the trim threshold set in main) as the top that later allocations
  // carve.
  void* volatile block = std::malloc(kHugeHeap);
  auto* end = static_cast<char*>(sbrk(0));
  std::free(block);
  // Served elsewhere than at the break (no room to grow it), the block leaves nothing to mark.
  if (end <= start) return;
  const uintptr_t last = reinterpret_cast<uintptr_t>(end) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that closes the pipe early must show up as EPIPE on write, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Pages allocate and free buffers of a few megabytes each (decoded streams, glyph records).
  // Served by mmap, every one would be zero-filled page by page anew; kept in the heap, they are
  // reused from page to page. A one-shot process has no reason to hand memory back early.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  // Pages are built on the pool's threads and used on this one. With an arena per thread each
  // holds its own high-water mark of freed memory; sharing one, they reuse each other's: 3 MB
  // less at peak on the median paper, at no measurable cost in time.
  mallopt(M_ARENA_MAX, 1);
  heap_in_huge_pages();
  try {
    std::vector<std::string> args(argv, argv + argc);
    return scrivane::run_cli(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: internal fault: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Error: internal fault\n");
  }
  return 1;
}
