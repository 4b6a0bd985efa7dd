#include "serve/cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace eqmap::serve {
namespace {

Cache::Make value_of(int v, std::size_t bytes, std::atomic<int>* calls = nullptr) {
  return [=](std::size_t& n) {
    if (calls) ++*calls;
    n = bytes;
    return std::static_pointer_cast<const void>(std::make_shared<const int>(v));
  };
}

int as_int(const Cache::Value& v) { return *std::static_pointer_cast<const int>(v); }

// Requests for a value being made wait for it: it is made once, and all get the same one.
TEST(Cache, ValueAskedForWhileBeingMadeIsMadeOnce) {
  Cache c(1000);
  std::atomic<int> calls{0};
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto slow = [&](std::size_t& n) {
    ++calls;
    go.set_value();
    released.wait();
    n = 8;
    return std::static_pointer_cast<const void>(std::make_shared<const int>(42));
  };
  std::vector<Cache::Value> got(8);
  std::vector<std::thread> ts;
  ts.emplace_back([&] { got[0] = c.get("k", slow); });
  started.wait();  // the first is making it: every later request finds it in flight
  for (int i = 1; i < 8; ++i) ts.emplace_back([&, i] { got[i] = c.get("k", slow); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release.set_value();
  for (auto& t : ts) t.join();
  EXPECT_EQ(calls, 1);
  for (const auto& v : got) EXPECT_EQ(v.get(), got[0].get());
  EXPECT_EQ(as_int(got[0]), 42);
}

// A failure reaches every request that waited for it, and nothing is kept: the next request
// makes it again.
TEST(Cache, FailureReachesWaitersAndIsNotKept) {
  Cache c(1000);
  std::promise<void> go, release;
  auto started = go.get_future();
  auto released = release.get_future().share();
  auto failing = [&](std::size_t&) -> Cache::Value {
    go.set_value();
    released.wait();
    throw std::runtime_error("no map");
  };
  std::atomic<int> failures{0};
  std::thread a([&] {
    try {
      c.get("k", failing);
    } catch (const std::runtime_error&) {
      ++failures;
    }
  });
  started.wait();
  std::thread b([&] {
    try {
      c.get("k", value_of(1, 8));  // waits for the first: its make is not called
    } catch (const std::runtime_error&) {
      ++failures;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release.set_value();
  a.join();
  b.join();
  EXPECT_EQ(failures, 2);
  EXPECT_EQ(c.entries(), 0u);
  bool made = false;
  EXPECT_EQ(as_int(c.get("k", value_of(7, 8), &made)), 7);
  EXPECT_TRUE(made);
}

// The bytes kept never pass the capacity; the least recently used goes first; a value larger
// than the whole cache is given and not kept.
TEST(Cache, BoundedLeastRecentlyUsedFirst) {
  Cache c(100);
  bool made = false;
  c.get("a", value_of(1, 40));
  c.get("b", value_of(2, 40));
  c.get("a", value_of(-1, 40), &made);  // a is now the most recent
  EXPECT_FALSE(made);
  c.get("c", value_of(3, 40));  // b goes
  EXPECT_LE(c.bytes(), 100u);
  EXPECT_EQ(c.entries(), 2u);
  EXPECT_EQ(as_int(c.get("a", value_of(-1, 40), &made)), 1);
  EXPECT_FALSE(made);
  EXPECT_EQ(as_int(c.get("b", value_of(20, 40), &made)), 20);
  EXPECT_TRUE(made);
  EXPECT_LE(c.bytes(), 100u);

  EXPECT_EQ(as_int(c.get("huge", value_of(9, 101), &made)), 9);
  EXPECT_TRUE(made);
  EXPECT_EQ(as_int(c.get("huge", value_of(10, 101), &made)), 10);
  EXPECT_TRUE(made);
  EXPECT_LE(c.bytes(), 100u);
}

}  // namespace
}  // namespace eqmap::serve
