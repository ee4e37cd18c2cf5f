#include "scrivane/parallel.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>

namespace scrivane {
namespace {

TEST(Parallel, MapKeepsInputOrder) {
  std::vector<int> items(1000);
  std::iota(items.begin(), items.end(), 0);
  auto out = parallel_map(items, [](int& v) { return std::to_string(v * 2); });
  ASSERT_EQ(out.size(), items.size());
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], std::to_string(2 * i));
  EXPECT_TRUE(parallel_map_index(0, [](size_t i) { return i; }).empty());
}

TEST(Parallel, SeveralCallersShareThePool) {
  // Conversions on several threads each run their own per-page stages on the one pool.
  std::vector<std::thread> callers;
  std::vector<size_t> sums(4);
  for (size_t t = 0; t < sums.size(); ++t) {
    callers.emplace_back([t, &sums] {
      auto out = parallel_map_index(500, [t](size_t i) { return i + t; });
      sums[t] = std::accumulate(out.begin(), out.end(), size_t{0});
    });
  }
  for (auto& c : callers) c.join();
  for (size_t t = 0; t < sums.size(); ++t) EXPECT_EQ(sums[t], 500 * 499 / 2 + 500 * t);
}

TEST(Parallel, CappedAtOneThreadTheCallerDoesAllTheWork) {
  limit_parallelism(1);
  const std::thread::id caller = std::this_thread::get_id();
  auto ids = parallel_map_index(2000, [](size_t) { return std::this_thread::get_id(); });
  limit_parallelism(0);
  for (const auto& id : ids) EXPECT_EQ(id, caller);
}

TEST(Parallel, IdleWorkRunsAtTheLowestPriorityUntilHurriedAndStopsWhenDropped) {
  // Work beside the pages takes only the time the processors leave idle, and the normal
  // priority once something is to wait for it; a caller capped at one thread starts none.
  limit_parallelism(1);
  std::atomic<bool> ran_capped = false;
  {
    IdleWork work([&](const std::atomic<bool>&) { ran_capped = true; });
  }
  limit_parallelism(0);
  EXPECT_FALSE(ran_capped);

  // Shared with the work: where the process cannot raise the thread, it is let go unwaited.
  struct Seen {
    std::atomic<int> before = -1, after = -1;
    std::atomic<bool> started = false, hurried = false, stopped = false;
  };
  auto seen = std::make_shared<Seen>();
  {
    IdleWork work([seen](const std::atomic<bool>& stop) {
      seen->before = sched_getscheduler(0);
      seen->started = true;
      while (!seen->hurried) std::this_thread::yield();
      seen->after = sched_getscheduler(0);
      // Dropped, the work is told to stop: nothing waits for it any more.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!stop && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
      seen->stopped = stop.load();
    });
    for (int i = 0; i < 2000 && !seen->started; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    work.hurry();
    seen->hurried = true;
  }
  if (!seen->started) GTEST_SKIP() << "one processor";
  EXPECT_EQ(seen->before, SCHED_IDLE);
  // Not raisable, hurrying stops it, and its thread ends on its own.
  for (int i = 0; i < 10000 && !seen->stopped; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(seen->after, IdleWork::raisable() ? SCHED_OTHER : SCHED_IDLE);
  EXPECT_TRUE(seen->stopped);
}

TEST(Parallel, HurryingAllRaisesEveryLoweredWorkOfTheProcess) {
  // Two conversions at once: one about to wait on the other's work raises it, not its own only.
  struct Seen {
    std::atomic<int> started = 0;
    std::atomic<bool> hurried = false;
    std::atomic<int> after[2] = {-1, -1};
  };
  auto seen = std::make_shared<Seen>();
  auto body = [seen](int i) {
    return [seen, i](const std::atomic<bool>&) {
      ++seen->started;
      while (!seen->hurried) std::this_thread::yield();
      seen->after[i] = sched_getscheduler(0);
    };
  };
  {
    IdleWork first(body(0));
    IdleWork second(body(1));
    for (int i = 0; i < 2000 && seen->started < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (seen->started < 2 || !IdleWork::raisable()) {
      // Not raisable, the works are only ever stopped, and nothing hurries them all.
      IdleWork::hurry_all();
      seen->hurried = true;
      GTEST_SKIP() << "one processor, or a process that may not raise a thread";
    }
    IdleWork::hurry_all();
    seen->hurried = true;
    // Read before the works are dropped, which would raise them too.
    for (int i = 0; i < 10000 && (seen->after[0] < 0 || seen->after[1] < 0); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(seen->after[0], SCHED_OTHER);
    EXPECT_EQ(seen->after[1], SCHED_OTHER);
  }
}

TEST(Parallel, PoolOnOneAllowedProcessorSaysNothing) {
  // A run pinned to one processor (a container, taskset) gets a pool of that size, not one the
  // threading library refuses with a warning on standard error.
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  testing::internal::CaptureStderr();
  auto out = parallel_map_index(100, [](size_t i) { return i; });
  std::string said = testing::internal::GetCapturedStderr();
  sched_setaffinity(0, sizeof(before), &before);
  EXPECT_EQ(said, "");
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i);
}

TEST(Parallel, FlowTakesAndKeepsInOrderWithABoundedNumberInFlight) {
  // Pages are read and built on the pool while font ids, turning and holding see them in order;
  // only `in_flight` of them may be whole at once. Each row refuses one item (or none).
  struct Case {
    size_t n, in_flight, refused;
  };
  const Case cases[] = {{0, 4, 0},      {1, 4, 1},      {1, 4, 0},       {300, 1, 300},
                        {300, 4, 300},  {300, 16, 300}, {300, 4, 0},     {300, 4, 37},
                        {300, 16, 299}, {3, 16, 3},     {300, 2000, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "n " << c.n << " in flight " << c.in_flight << " refused " << c.refused);
    std::atomic<size_t> alive = 0, most_alive = 0;
    std::vector<int> read(c.n), built(c.n);
    std::vector<size_t> taken, kept;
    std::mutex mutex;  // the in-order steps must never overlap themselves
    std::atomic<int> inside_take = 0, inside_keep = 0;
    bool overlapped = false;
    parallel_flow(
        c.n, c.in_flight,
        [&](size_t i) {
          size_t now = ++alive;
          size_t most = most_alive.load();
          while (now > most && !most_alive.compare_exchange_weak(most, now)) {
          }
          read[i] = 1;
        },
        [&](size_t i) {
          if (++inside_take > 1) overlapped = true;
          EXPECT_EQ(read[i], 1);
          taken.push_back(i);
          --inside_take;
          return i != c.refused;
        },
        [&](size_t i) { built[i] = read[i] + 1; },
        [&](size_t i) {
          if (++inside_keep > 1) overlapped = true;
          EXPECT_EQ(built[i], 2) << "kept before it was built";
          kept.push_back(i);
          --inside_keep;
          --alive;
        });
    EXPECT_FALSE(overlapped);
    EXPECT_LE(most_alive.load(), std::max<size_t>(1, c.in_flight));
    std::vector<size_t> until(std::min(c.n, c.refused));
    std::iota(until.begin(), until.end(), 0);
    EXPECT_EQ(kept, until) << "every item before the refused one, in order, and none after";
    if (c.refused < c.n) until.push_back(c.refused);
    EXPECT_EQ(taken, until);
    for (size_t i = c.refused + 1; i < c.n; ++i) EXPECT_EQ(built[i], 0) << i;
  }
}

TEST(Parallel, FlowCappedAtOneThreadRunsOnTheCaller) {
  limit_parallelism(1);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::thread::id> ids(200);
  std::vector<size_t> kept;
  auto mark = [&](size_t i) { ids[i] = std::this_thread::get_id(); };
  parallel_flow(
      ids.size(), 8, mark, [](size_t) { return true; }, mark, [&](size_t i) { kept.push_back(i); });
  limit_parallelism(0);
  for (const auto& id : ids) EXPECT_EQ(id, caller);
  EXPECT_EQ(kept.size(), ids.size());
}

}  // namespace
}  // namespace scrivane
