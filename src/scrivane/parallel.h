// The process-wide data-parallel pool: one worker per processor, created on first use and
// shared by every conversion of the process. Results always come back in input order.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace scrivane {

// Runs body(0) ... body(n - 1) on the pool and returns when all are done. Safe to call from
// several threads at once; a body must not throw.
void parallel_for_index(size_t n, const std::function<void(size_t)>& body);

// Carries items 0 ... n - 1 through four steps, each item as soon as the step before is done
// with it: `read` and `build` on the pool, several items at once; `take` and `keep` one item at
// a time, in index order. At most `in_flight` items are between the start of their `read` and
// the end of their `keep`, which bounds what they hold. When `take` refuses an item (returns
// false), neither it nor any later item is built or kept; earlier ones finish. Safe to call from
// several threads at once; a step must not throw.
void parallel_flow(size_t n, size_t in_flight, const std::function<void(size_t)>& read,
                   const std::function<bool(size_t)>& take,
                   const std::function<void(size_t)>& build,
                   const std::function<void(size_t)>& keep);

// Caps the threads the pool may use from now on, for the whole process (0 lifts the cap).
// Batch workers convert whole files side by side, one conversion per core: page-level
// parallelism on top would only make them compete for the same cores.
void limit_parallelism(size_t threads);

// The threads a conversion may use now: the cap if one is set, else one per processor.
size_t parallelism();

// Work that only saves later work, run on a thread of its own on time the processors would
// leave idle: at the lowest priority the system has until hurried, at the normal one after. No
// thread is started where a conversion may use one thread only (`parallelism()`). Where the
// process cannot raise the thread again (its priority is the user's to lower, not always to
// raise), the work still runs at the lowest priority but is stopped when hurried, and never
// waited for: at that priority it could wait on any busy process. Whoever needs its result must
// be able to do the work itself.
class IdleWork {
 public:
  // Starts `work`, which must not throw, and should return soon once its `stop` is set.
  explicit IdleWork(std::function<void(const std::atomic<bool>& stop)> work);
  // Tells the work to stop (nothing is left to wait for it) and waits for it, or, where it
  // cannot be raised, lets its thread end on its own: `work` must then own what it uses.
  ~IdleWork();
  IdleWork(const IdleWork&) = delete;
  IdleWork& operator=(const IdleWork&) = delete;

  // From now on the work runs at the normal priority, or, where it cannot be raised, is told to
  // stop.
  void hurry();
  // Tells the work to stop, hurried so that it does so soon, without waiting for it.
  void stop();
  // Whether work of this process is raised when hurried (known once a thread has tried): where it
  // is not, nothing may wait for the work. For the work itself to ask.
  static bool raisable();
  // Raises every work of the process still at the lowest priority, where it can be raised: for
  // a caller about to wait on work another caller started and has not hurried yet (two
  // conversions at once in one process), which at that priority might not run while the
  // processors are busy. Does nothing where work cannot be raised: nothing waits for it there.
  static void hurry_all();

 private:
  struct State;
  // Every work of the process that may be lowered, for hurry_all; pruned as works end.
  static std::vector<std::weak_ptr<State>>& works();
  static void enroll(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

// f(items[i]) for every item, in parallel, gathered in the order of `items`.
template <class T, class F>
auto parallel_map(std::vector<T>& items, F&& f) {
  using R = std::decay_t<std::invoke_result_t<F&, T&>>;
  std::vector<R> out(items.size());
  parallel_for_index(items.size(), [&](size_t i) { out[i] = f(items[i]); });
  return out;
}

template <class T, class F>
auto parallel_map(const std::vector<T>& items, F&& f) {
  using R = std::decay_t<std::invoke_result_t<F&, const T&>>;
  std::vector<R> out(items.size());
  parallel_for_index(items.size(), [&](size_t i) { out[i] = f(items[i]); });
  return out;
}

// f(i) for i in [0, n), in parallel, gathered by index.
template <class F>
auto parallel_map_index(size_t n, F&& f) {
  using R = std::decay_t<std::invoke_result_t<F&, size_t>>;
  std::vector<R> out(n);
  parallel_for_index(n, [&](size_t i) { out[i] = f(i); });
  return out;
}

}  // namespace scrivane
