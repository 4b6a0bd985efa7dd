#pragma once
// A counter that threads wait on, told of its changes only when a thread waits: most changes
// then cost no system call, and a change no one waits for wakes no one. The pool of workers
// hands its jobs over with these.

#include <atomic>

namespace eqmap {

class Turn {
 public:
  explicit Turn(int v = 0) : v_(v) {}
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  int get() const { return v_.load(std::memory_order_acquire); }
  // Sets the value (what was written before it is seen by a thread that then sees the value).
  void put(int v) {
    v_.store(v, std::memory_order_seq_cst);
    wake();
  }
  // Adds d; returns the new value.
  int add(int d) {
    const int v = v_.fetch_add(d, std::memory_order_seq_cst) + d;
    wake();
    return v;
  }
  // Sets the value and wakes no one: a waiting thread sees it when it is next woken.
  void put_quietly(int v) { v_.store(v, std::memory_order_seq_cst); }
  // Sets the value and wakes one waiting thread, if any.
  void put_one(int v) {
    v_.store(v, std::memory_order_seq_cst);
    wake_one();
  }
  void wake_one() {
    if (sleepers_.load(std::memory_order_seq_cst) > 0) v_.notify_one();
  }
  // Returns once the value differs from old (at once when it does already).
  void wait_change(int old) {
    if (v_.load(std::memory_order_acquire) != old) return;
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    // The value is looked at again after the count: a change made before it is seen here, and
    // one made after it finds the count and wakes this thread.
    v_.wait(old, std::memory_order_seq_cst);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
  }
  // Returns once the value is want.
  void wait_for(int want) {
    for (int v = get(); v != want; v = get()) wait_change(v);
  }

 private:
  void wake() {
    if (sleepers_.load(std::memory_order_seq_cst) > 0) v_.notify_all();
  }
  std::atomic<int> v_;
  std::atomic<int> sleepers_{0};
};

}  // namespace eqmap
