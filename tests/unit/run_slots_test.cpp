#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "downloads/job_registry.hpp"

namespace marqen::downloads {
namespace {

TEST(RunSlots, EachReleaseStartsExactlyOneWaiterInArrivalOrder) {
  RunSlots slots;
  std::vector<int> started;
  for (int i = 0; i < 5; ++i) slots.acquire(2, [&, i] { started.push_back(i); });
  EXPECT_EQ(started, (std::vector<int>{0, 1}));
  EXPECT_EQ(slots.running(), 2u);
  EXPECT_EQ(slots.waiting(), 3u);
  slots.release();
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
  slots.release();
  slots.release();
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(slots.waiting(), 0u);
  for (int i = 0; i < 5; ++i) slots.release();
  EXPECT_EQ(slots.running(), 0u);  // saturates at 0
}

TEST(RunSlots, ZeroRunsAsOne) {
  RunSlots slots;
  int started = 0;
  slots.acquire(0, [&] { ++started; });
  slots.acquire(0, [&] { ++started; });
  EXPECT_EQ(started, 1);
  slots.release();
  EXPECT_EQ(started, 2);
}

TEST(RunSlots, EachJobComparesTheSharedCountWithItsOwnLimit) {
  RunSlots slots;
  std::vector<char> started;
  slots.acquire(1, [&] { started.push_back('a'); });
  slots.acquire(1, [&] { started.push_back('b'); });  // waits: 1 runs, limit 1
  slots.acquire(3, [&] { started.push_back('c'); });  // starts: 1 runs, limit 3
  slots.acquire(3, [&] { started.push_back('d'); });  // starts: 2 run
  slots.acquire(3, [&] { started.push_back('e'); });  // waits: 3 run
  EXPECT_EQ(started, (std::vector<char>{'a', 'c', 'd'}));
  // One slot back: 2 run. 'b' (limit 1) is not eligible, 'e' (limit 3) is, although it came
  // later: the slot must not stay idle.
  slots.release();
  EXPECT_EQ(started, (std::vector<char>{'a', 'c', 'd', 'e'}));
  slots.release();
  slots.release();
  EXPECT_EQ(started.size(), 4u);  // 1 runs: still not below 'b''s limit
  slots.release();
  EXPECT_EQ(started.back(), 'b');
}

TEST(RunSlots, UnderContentionTheLimitHoldsAndNoJobIsLeftWaiting) {
  RunSlots slots;
  std::atomic<int> running{0}, peak{0}, done{0};
  constexpr int kJobs = 400;
  std::vector<std::thread> threads;
  std::mutex threads_mutex;
  auto job = [&] {
    const int now = ++running;
    int p = peak.load();
    while (now > p && !peak.compare_exchange_weak(p, now)) {
    }
    std::this_thread::yield();
    --running;
    ++done;
    slots.release();
  };
  std::vector<std::thread> starters;
  for (int t = 0; t < 8; ++t)
    starters.emplace_back([&] {
      for (int i = 0; i < kJobs / 8; ++i)
        slots.acquire(3, [&] {
          std::lock_guard lock(threads_mutex);
          threads.emplace_back(job);
        });
    });
  for (auto& s : starters) s.join();
  // A job left in the wait list would never finish: wait generously, then fail.
  for (int i = 0; i < 12000 && done < kJobs; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(done.load(), kJobs);
  std::lock_guard lock(threads_mutex);
  for (auto& t : threads) t.join();
  EXPECT_LE(peak.load(), 3);
  EXPECT_EQ(slots.running(), 0u);
  EXPECT_EQ(slots.waiting(), 0u);
}

}  // namespace
}  // namespace marqen::downloads
