#include "common/workers.h"

#include <charconv>
#include <cstring>

namespace eqmap {

std::optional<int> threads_from(const char* value) {
  if (value == nullptr || *value == '\0') return hardware_threads();
  const char* end = value + std::strlen(value);
  int n = 0;
  auto r = std::from_chars(value, end, n);
  if (r.ec != std::errc() || r.ptr != end || n < 1 || n > kMaxThreads) return std::nullopt;
  return n;
}

int hardware_threads() {
  unsigned n = std::thread::hardware_concurrency();
  if (n < 1) return 1;
  return n > static_cast<unsigned>(kMaxThreads) ? kMaxThreads : static_cast<int>(n);
}

Workers::Workers(int n) : n_threads_(n < 1 ? 1 : n), threads_(static_cast<std::size_t>(n_threads_ - 1)) {
  if (n_threads_ > 1)
    starter_ = std::thread([this] {
      for (int w = 1; w < n_threads_; ++w)
        threads_[static_cast<std::size_t>(w - 1)] = std::thread([this, w] { loop(w); });
    });
}

Workers::~Workers() {
  try {
    wait();
  } catch (...) {
    // An item's error was not collected by the caller (it is unwinding already).
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
  }
  if (starter_.joinable()) starter_.join();
  work_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

bool Workers::take(std::size_t& item) {
  if (!running_ || next_ >= n_) return false;
  item = next_++;
  return true;
}

void Workers::finish(std::exception_ptr e) {
  std::lock_guard<std::mutex> lock(mu_);
  if (e && !error_) error_ = e;
  if (++finished_ == n_) done_.notify_all();
}

void Workers::start(std::size_t n, std::function<void(std::size_t, int)> fn) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    fn_ = std::move(fn);
    n_ = n;
    next_ = 0;
    finished_ = 0;
    error_ = nullptr;
    running_ = true;
    ++job_;
  }
  // Wake no more threads than there are items for.
  if (n >= static_cast<std::size_t>(n_threads_ - 1)) {
    work_.notify_all();
  } else {
    for (std::size_t k = 0; k < n; ++k) work_.notify_one();
  }
}

void Workers::wait() {
  std::unique_lock<std::mutex> lock(mu_);
  if (!running_) return;
  std::size_t item;
  while (take(item)) {
    lock.unlock();
    std::exception_ptr e;
    try {
      fn_(item, 0);
    } catch (...) {
      e = std::current_exception();
    }
    finish(e);
    lock.lock();
  }
  done_.wait(lock, [this] { return finished_ == n_; });
  running_ = false;
  fn_ = nullptr;
  std::exception_ptr e = error_;
  error_ = nullptr;
  lock.unlock();
  if (e) std::rethrow_exception(e);
}

void Workers::loop(int worker) {
  unsigned long seen = 0;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    work_.wait(lock, [&] { return quit_ || (running_ && job_ != seen && next_ < n_); });
    if (quit_) return;
    std::size_t item;
    while (take(item)) {
      lock.unlock();
      std::exception_ptr e;
      try {
        fn_(item, worker);
      } catch (...) {
        e = std::current_exception();
      }
      finish(e);
      lock.lock();
    }
    seen = job_;
  }
}

}  // namespace eqmap
