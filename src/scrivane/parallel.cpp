#include "scrivane/parallel.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>

namespace scrivane {

namespace {

tbb::task_arena& pool() {
  // Built on first use (thread-safe static initialisation) and kept for the process. As many
  // threads as the process may run on: asked for more than its processor affinity allows (a
  // container, a pinned run), the pool would print a warning on standard error.
  static tbb::task_arena arena(std::max(1, tbb::info::default_concurrency()));
  return arena;
}

// Whether a thread set to the lowest priority can be set back, per process: -1 not known yet.
std::atomic<int> idle_raisable = -1;

// Sets thread `tid` (0: the calling one) to the lowest priority, or back to the normal one.
bool set_idle(pid_t tid, bool idle) {
#ifdef SCHED_IDLE
  sched_param param{};
  return sched_setscheduler(tid, idle ? SCHED_IDLE : SCHED_OTHER, &param) == 0;
#else
  (void)tid;
  return !idle;
#endif
}

}  // namespace

struct IdleWork::State {
  std::atomic<bool> stop = false;
  std::atomic<bool> hurried = false;
  std::mutex mutex;   // taken by the thread only where it can be raised again
  pid_t lowered = 0;  // the thread, while at the lowest priority and raisable
};

namespace {
std::mutex idle_works_mutex;  // guards IdleWork::works()
}  // namespace

std::vector<std::weak_ptr<IdleWork::State>>& IdleWork::works() {
  static auto* works = new std::vector<std::weak_ptr<State>>();  // never destroyed
  return *works;
}

void IdleWork::enroll(const std::shared_ptr<State>& state) {
  std::lock_guard lock(idle_works_mutex);
  std::erase_if(works(), [](const std::weak_ptr<State>& work) { return work.expired(); });
  works().push_back(state);
}

IdleWork::IdleWork(std::function<void(const std::atomic<bool>& stop)> work)
    : state_(std::make_shared<State>()) {
  if (parallelism() <= 1) return;
  try {
    thread_ = std::thread([state = state_, work = std::move(work)] {
      if (state->stop.load(std::memory_order_relaxed)) return;  // dropped before it began
      // The first time in the process, the way back is tried before any work is done, with no
      // lock held: a thread that cannot come back must never hold one another thread waits on.
      int raise = idle_raisable.load();
      if (raise < 0 && !state->hurried.load()) {
        if (!set_idle(0, true)) return;
        raise = set_idle(0, false) ? 1 : 0;
        idle_raisable.store(raise);
      }
      if (raise == 1) {
        std::lock_guard lock(state->mutex);
        if (state->stop.load(std::memory_order_relaxed)) return;
        if (!state->hurried.load()) {
          // At the normal priority the work would take a core from whatever it is to wait for.
          if (!set_idle(0, true)) return;
          state->lowered = gettid();
        }
      } else if (raise == 0) {
        // Needed already, it would be stopped: whoever needs it does the work.
        if (state->hurried.load() || !set_idle(0, true)) return;
      }
      // Hurried before the way back was known, it runs at the normal priority.
      work(state->stop);
    });
    enroll(state_);
  } catch (const std::system_error&) {
    // No thread to be had: the work is left to whoever needs it.
  }
}

bool IdleWork::raisable() {
  return idle_raisable.load() == 1;
}

void IdleWork::hurry_all() {
  if (idle_raisable.load() != 1) return;
  std::vector<std::shared_ptr<State>> states;
  {
    std::lock_guard lock(idle_works_mutex);
    for (const auto& work : works())
      if (auto state = work.lock()) states.push_back(std::move(state));
  }
  for (const auto& state : states) {
    std::lock_guard lock(state->mutex);
    state->hurried.store(true);
    if (state->lowered != 0) set_idle(state->lowered, false);
    state->lowered = 0;
  }
}

void IdleWork::hurry() {
  state_->hurried.store(true);
  // Not known yet: the thread, not lowered, sees `hurried` and stays at the normal priority.
  const int raise = idle_raisable.load();
  if (raise == 0) {
    // It cannot be raised: it is stopped, and whoever needs its work does it.
    state_->stop.store(true, std::memory_order_relaxed);
    return;
  }
  if (raise < 0) return;
  std::lock_guard lock(state_->mutex);
  if (state_->lowered != 0) set_idle(state_->lowered, false);
  state_->lowered = 0;
}

void IdleWork::stop() {
  state_->stop.store(true, std::memory_order_relaxed);
  hurry();
}

IdleWork::~IdleWork() {
  if (!thread_.joinable()) return;
  stop();
  // A thread left at the lowest priority may not run for as long as the processors are busy:
  // it is let go, to end on its own once it sees `stop`, what it uses being its own.
  if (idle_raisable.load() == 1)
    thread_.join();
  else
    thread_.detach();
}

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

size_t parallelism() {
  return std::max<size_t>(
      1, tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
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

void parallel_flow(size_t n, size_t in_flight, const std::function<void(size_t)>& read,
                   const std::function<bool(size_t)>& take,
                   const std::function<void(size_t)>& build,
                   const std::function<void(size_t)>& keep) {
  if (n == 0) return;
  // One item has nothing to overlap with: a one-page document is read and built without waking
  // the pool, which would start its threads (and load its allocator) for nothing.
  if (n == 1) {
    read(0);
    if (take(0)) {
      build(0);
      keep(0);
    }
    return;
  }
  // The first item refused; every item from it on goes no further than it has.
  std::atomic<size_t> refused = n;
  auto open = [&](size_t i) { return i < refused.load(std::memory_order_acquire); };
  size_t next = 0;
  constexpr auto in_order = tbb::filter_mode::serial_in_order;
  constexpr auto any_order = tbb::filter_mode::parallel;
  pool().execute([&] {
    tbb::parallel_pipeline(
        std::max<size_t>(1, in_flight),
        tbb::make_filter<void, size_t>(in_order, [&](tbb::flow_control& flow) -> size_t {
          if (next == n || !open(next)) {
            flow.stop();
            return 0;
          }
          return next++;
        }) & tbb::make_filter<size_t, size_t>(any_order, [&](size_t i) {
          if (open(i)) read(i);
          return i;
        }) & tbb::make_filter<size_t, size_t>(in_order, [&](size_t i) {
          if (open(i) && !take(i)) refused.store(i, std::memory_order_release);
          return i;
        }) & tbb::make_filter<size_t, size_t>(any_order, [&](size_t i) {
          if (open(i)) build(i);
          return i;
        }) & tbb::make_filter<size_t, void>(in_order, [&](size_t i) {
          if (open(i)) keep(i);
        }));
  });
}

}  // namespace scrivane
