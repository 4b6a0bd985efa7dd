#include "common/workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

namespace eqmap {
namespace {

TEST(ThreadCount, FromTheEnvironment) {
  struct Case {
    const char* value;
    std::optional<int> want;
  } cases[] = {
      {"1", 1},
      {"7", 7},
      {"1024", 1024},
      {"0", std::nullopt},
      {"-2", std::nullopt},
      {"1025", std::nullopt},
      {"4x", std::nullopt},
      {" 4", std::nullopt},
      {"+4", std::nullopt},
      {"abc", std::nullopt},
      {"99999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(threads_from(c.value), c.want) << "'" << c.value << "'";
  EXPECT_EQ(threads_from(nullptr), hardware_threads());
  EXPECT_EQ(threads_from(""), hardware_threads());
  EXPECT_GE(hardware_threads(), 1);
}

// Every item runs exactly once, on a worker number within the pool, job after job; with one
// thread every item runs on the caller, in order.
TEST(Workers, EveryItemOnceInEveryJob) {
  for (int n : {1, 2, 5}) {
    Workers w(n);
    EXPECT_EQ(w.size(), n);
    for (std::size_t items : {0u, 1u, 3u, 100u, 1000u}) {
      std::vector<std::atomic<int>> runs(items);
      std::atomic<bool> bad_worker{false};
      std::vector<std::size_t> order;
      const auto caller = std::this_thread::get_id();
      w.run(items, [&](std::size_t k, int worker) {
        runs[k].fetch_add(1);
        if (worker < 0 || worker >= n) bad_worker = true;
        if (n == 1) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          order.push_back(k);
        }
      });
      for (std::size_t k = 0; k < items; ++k) ASSERT_EQ(runs[k].load(), 1) << n << " " << k;
      EXPECT_FALSE(bad_worker);
      if (n == 1) {
        ASSERT_EQ(order.size(), items);
        for (std::size_t k = 0; k < order.size(); ++k) EXPECT_EQ(order[k], k);
      }
    }
  }
}

// The caller may work between start() and wait(); an item's exception comes back from wait()
// after all other items ran, and the pool takes the next job.
TEST(Workers, StartThenWaitAndErrorsComeBack) {
  Workers w(4);
  std::atomic<int> done{0};
  w.start(50, [&](std::size_t k, int) {
    done.fetch_add(1);
    if (k == 17) throw std::runtime_error("item 17");
  });
  int mine = 0;
  for (int k = 0; k < 1000; ++k) mine += k;  // the caller's own work meanwhile
  EXPECT_EQ(mine, 499500);
  EXPECT_THROW(w.wait(), std::runtime_error);
  EXPECT_EQ(done.load(), 50);
  w.wait();  // no job: returns at once
  std::atomic<int> again{0};
  w.run(10, [&](std::size_t, int) { again.fetch_add(1); });
  EXPECT_EQ(again.load(), 10);
}

// A job given a number of threads is taken by no more than that many, the caller's included
// (one: the caller alone), and still runs every item once.
TEST(Workers, AJobTakesNoMoreThreadsThanItIsGiven) {
  Workers w(5);
  for (int threads : {1, 2, 3}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<std::atomic<int>> runs(60);
      std::vector<std::atomic<int>> by(5);
      w.run(
          runs.size(),
          [&](std::size_t k, int worker) {
            runs[k].fetch_add(1);
            by[static_cast<std::size_t>(worker)].fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
          },
          threads);
      for (std::size_t k = 0; k < runs.size(); ++k) ASSERT_EQ(runs[k].load(), 1) << k;
      int took = 0;
      for (auto& b : by) took += b.load() > 0;
      ASSERT_LE(took, threads) << "round " << round;
      if (threads == 1) {
        ASSERT_EQ(by[0].load(), 60);
      }
    }
  }
}

// A limit holds every later job to that many threads, whatever the job asks for (all of them
// included), clamped to the pool's size, also when more threads were started before it; the
// workers of a limited job keep numbers below the size that the pool's lent threads report,
// which a sink's buffers per worker are counted by.
TEST(Workers, ALimitHoldsEveryLaterJob) {
  Workers w(5);
  PoolThreads lent(w);
  struct Case {
    int limit, want;
  } cases[] = {{9, 5}, {2, 2}, {0, 1}, {-3, 1}, {3, 3}, {1, 1}};
  for (const Case& c : cases) {
    w.limit(c.limit);
    EXPECT_EQ(w.limit(), c.want) << c.limit;
    EXPECT_EQ(lent.size(), 5) << c.limit;
    for (int asked : {0, 5, 3}) {
      for (int round = 0; round < 10; ++round) {
        std::vector<std::atomic<int>> runs(40);
        std::vector<std::atomic<int>> by(static_cast<std::size_t>(lent.size()));
        std::atomic<int> beyond{0};
        lent.run(
            runs.size(),
            [&](std::size_t k, int worker) {
              runs[k].fetch_add(1);
              if (worker < 0 || worker >= static_cast<int>(by.size())) beyond.fetch_add(1);
              else by[static_cast<std::size_t>(worker)].fetch_add(1);
              std::this_thread::sleep_for(std::chrono::microseconds(50));
            },
            asked);
        for (std::size_t k = 0; k < runs.size(); ++k) ASSERT_EQ(runs[k].load(), 1) << k;
        ASSERT_EQ(beyond.load(), 0) << "limit " << c.limit << ", asked " << asked;
        int took = 0;
        for (auto& b : by) took += b.load() > 0;
        ASSERT_LE(took, std::min(c.want, asked > 0 ? asked : 5))
            << "limit " << c.limit << ", asked " << asked << ", round " << round;
      }
    }
  }
}

// The threads a part of a run is worth: one for each kThreadWorkNs of its work, rounded up, at
// least one and at most `most` (itself at least one); no work, or a NaN, is worth one.
TEST(ThreadCount, ByTheWork) {
  const double k = kThreadWorkNs;
  struct Case {
    double ns;
    int most, want;
  } cases[] = {
      {0, 8, 1},        {-5, 8, 1},           {k, 8, 1},
      {k * 1.01, 8, 2}, {k * 3, 8, 3},        {k * 3 + 1, 8, 4},
      {k * 100, 8, 8},  {k * 100, 0, 1},      {k * 100, -2, 1},
      {1e300, 15, 15},  {std::nan(""), 8, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(threads_for(c.ns, c.most), c.want) << c.ns << " ns, at most " << c.most;
}

// Jobs of a few items one right after the other: a thread that is late for a job (it saw the
// job's last item taken) must not take an item of the next one under the last one's count, nor
// count an item twice. Each job's items run once, on that job's own function.
TEST(Workers, JobsInQuickSuccessionRunOnlyTheirOwnItems) {
  Workers w(8);
  const std::size_t sizes[] = {1, 2, 1, 3, 1, 5, 2};
  for (int round = 0; round < 20000; ++round) {
    const std::size_t items = sizes[static_cast<std::size_t>(round) % std::size(sizes)];
    std::atomic<int> runs[5] = {};
    std::atomic<bool> outside{false};
    w.run(items, [&](std::size_t k, int) {
      if (k >= items) outside = true;
      else runs[k].fetch_add(1);
    });
    ASSERT_FALSE(outside) << "round " << round;
    for (std::size_t k = 0; k < items; ++k) ASSERT_EQ(runs[k].load(), 1) << "round " << round;
  }
}

// An error thrown by an item on another thread comes back from wait() every time, also when
// that item is the last to finish: the item counts as done only once its error is kept. Each
// round is a job of two items: the caller's (worker 0) waits until the other thread has taken
// the other item, which throws, so that the caller's wait is for that very item to finish. The
// caller spins without yielding for its first 50 microseconds, so that the two items run side
// by side on two cores from the first round: a caller that yields at once gives its core to
// the other thread whenever the scheduler has put both on one (as it tends to until it has
// seen a few thousand of their hand-overs), and the other item then finishes whole before the
// caller waits for it. A round whose other item never comes within a second throws nothing and
// must return normally.
TEST(Workers, AnErrorOfTheLastItemToFinishIsNeverLost) {
  Workers w(2);
  for (int round = 0; round < 20000; ++round) {
    std::atomic<bool> taken{false}, thrown{false};
    w.start(2, [&](std::size_t, int worker) {
      if (worker != 0) {
        taken = true;
        thrown = true;
        throw std::runtime_error("the other item");
      }
      using Clock = std::chrono::steady_clock;
      const Clock::time_point start = Clock::now(), spin = start + std::chrono::microseconds(50),
                              until = start + std::chrono::seconds(1);
      for (Clock::time_point t = start; !taken && t < until; t = Clock::now())
        if (t > spin) std::this_thread::yield();
    });
    bool caught = false;
    try {
      w.wait();
    } catch (const std::runtime_error&) {
      caught = true;
    }
    ASSERT_EQ(caught, thrown.load()) << "round " << round;
  }
}

// A pool that goes while a job runs waits for the job first.
TEST(Workers, DestructionWaitsForTheRunningJob) {
  std::atomic<int> done{0};
  {
    Workers w(3);
    w.start(20, [&](std::size_t, int) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      done.fetch_add(1);
    });
  }
  EXPECT_EQ(done.load(), 20);
}

}  // namespace
}  // namespace eqmap
