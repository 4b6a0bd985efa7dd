#include "serve/gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace eqmap::serve {
namespace {

// With every worker busy, `queue` requests wait and the one after them is refused at once;
// when a place is given back, those that waited go on.
TEST(Gate, OneBeyondTheQueueIsRefused) {
  for (int queue : {0, 1, 3}) {
    SCOPED_TRACE(queue);
    Gate g(1, queue);
    auto held = std::make_unique<Gate::Ticket>(g);
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int k = 0; k < queue; ++k)
      waiters.emplace_back([&] {
        Gate::Ticket t(g);
        ++through;
      });
    while (g.waiting() < queue) std::this_thread::yield();
    // Request queue + 1: refused, not queued. Should it wait instead, the place is given
    // back after a while so that the test ends, and fails.
    auto extra = std::async(std::launch::async, [&] {
      try {
        Gate::Ticket t(g);
        return false;
      } catch (const Gate::Busy&) {
        return true;
      }
    });
    if (extra.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "request queue + 1 waits";
      held.reset();
    }
    EXPECT_TRUE(extra.get());
    EXPECT_EQ(through, 0);
    held.reset();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(through, queue);
    EXPECT_EQ(g.active(), 0);
    EXPECT_EQ(g.waiting(), 0);
  }
}

TEST(Gate, WorkersAtOnce) {
  Gate g(3, 0);
  {
    Gate::Ticket a(g), b(g), c(g);
    EXPECT_EQ(g.active(), 3);
    EXPECT_THROW(Gate::Ticket d(g), Gate::Busy);
  }
  Gate::Ticket again(g);  // the places are given back
  EXPECT_EQ(g.active(), 1);
}

}  // namespace
}  // namespace eqmap::serve
