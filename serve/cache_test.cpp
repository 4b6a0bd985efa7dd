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

  // A value larger than the whole cache is not given out (it would pass the bound) and not
  // kept; what was kept stays.
  try {
    c.get("huge", value_of(9, 101));
    ADD_FAILURE() << "a value larger than the cache was given";
  } catch (const Cache::Full& f) {
    EXPECT_TRUE(f.too_large);
    EXPECT_EQ(f.bytes, 101u);
  }
  EXPECT_LE(c.bytes(), 100u);
  EXPECT_EQ(as_int(c.get("a", value_of(-1, 40), &made)), 1);
  EXPECT_FALSE(made);
}

// A value of exactly the capacity is kept: the bound is "at most", not "below".
TEST(Cache, ValueOfExactlyTheCapacityIsKept) {
  Cache c(100);
  bool made = false;
  EXPECT_EQ(as_int(c.get("a", value_of(1, 100), &made)), 1);
  EXPECT_TRUE(made);
  EXPECT_EQ(as_int(c.get("a", value_of(2, 100), &made)), 1);
  EXPECT_FALSE(made);
  EXPECT_EQ(c.bytes(), 100u);
  // Two that fill it exactly together are both kept.
  Cache d(100);
  d.get("a", value_of(1, 60));
  d.get("b", value_of(2, 40));
  EXPECT_EQ(d.entries(), 2u);
  EXPECT_EQ(d.bytes(), 100u);
}

// Values that requests hold count until they are let go: they are never dropped to make room
// (the next request for one would make a second copy), they keep the cache from taking more
// than its capacity (Full, to try again), and after a clear they are counted until let go.
TEST(Cache, HeldValuesCount) {
  Cache c(100);
  Cache::Value a = c.get("a", value_of(1, 60));
  try {
    c.get("b", value_of(2, 60));
    ADD_FAILURE() << "taken beyond the capacity";
  } catch (const Cache::Full& f) {
    EXPECT_FALSE(f.too_large);
  }
  bool made = true;
  EXPECT_EQ(c.get("a", value_of(-1, 60), &made).get(), a.get());  // still kept, not made again
  EXPECT_FALSE(made);
  Cache::Value b = c.get("c", value_of(3, 40));  // what fits beside it is kept
  EXPECT_EQ(c.bytes(), 100u);
  b.reset();
  a.reset();
  EXPECT_EQ(as_int(c.get("b", value_of(2, 60), &made)), 2);  // a goes now: no one holds it
  EXPECT_TRUE(made);
  EXPECT_EQ(c.bytes(), 100u);  // b 60 and c 40

  Cache::Value held = c.get("b", value_of(-1, 60));
  c.clear();
  EXPECT_EQ(c.entries(), 0u);
  EXPECT_EQ(c.bytes(), 60u);  // b, held
  EXPECT_THROW(c.get("d", value_of(4, 50)), Cache::Full);
  held.reset();
  EXPECT_EQ(c.bytes(), 0u);
  EXPECT_EQ(as_int(c.get("d", value_of(4, 50))), 4);
}

}  // namespace
}  // namespace eqmap::serve
