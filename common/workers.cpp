#include "common/workers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <pthread.h>
#include <sched.h>

namespace eqmap {

// What a thread starts from: its pool and number, and, where the CPUs can be told, the
// attributes it is made with, which start it on the CPUs of the process but its maker's
// (spawn_one), and the CPUs it then takes back.
struct Workers::Start {
  Workers* pool = nullptr;
  int index = 0;
#ifdef __GLIBC__
  cpu_set_t cpus;
  pthread_attr_t attr;
  bool made = false;    // attr made
  bool placed = false;  // started away from its maker's CPU: cpus to be taken back
#endif
};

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

int threads_for(double ns, int most) {
  if (most < 1) most = 1;
  if (!(ns > kThreadWorkNs)) return 1;  // a NaN too
  const double n = std::ceil(ns / kThreadWorkNs);
  return n >= most ? most : static_cast<int>(n);
}

Workers::Workers(int n)
    : n_threads_(n < 1 ? 1 : n),
      limit_(n_threads_),
      threads_(static_cast<std::size_t>(n_threads_ - 1)),
      started_(threads_.size(), 0),
      starts_(new Start[threads_.size()]) {
  for (std::size_t i = 0; i < threads_.size(); ++i) {
    starts_[i].pool = this;
    starts_[i].index = static_cast<int>(i);
  }
}

Workers::~Workers() {
  try {
    wait();
  } catch (...) {
    // An item's error was not collected by the caller (it is unwinding already).
  }
  int claimed;
  {
    std::lock_guard<std::mutex> lock(spawn_mu_);
    quitting_ = true;
    claimed = claimed_;
  }
  made_.wait_for(claimed);  // every thread being started is started
  quit_.store(true);
  job_.add(1);
  for (std::size_t i = 0; i < threads_.size(); ++i)
    if (started_[i]) ::pthread_join(threads_[i], nullptr);
#ifdef __GLIBC__
  for (std::size_t i = 0; i < threads_.size(); ++i)
    if (starts_[i].made) pthread_attr_destroy(&starts_[i].attr);
#endif
}

void* Workers::thread_main(void* start) {
  const Start& s = *static_cast<const Start*>(start);
#ifdef __GLIBC__
  // Started away from its maker's CPU (see spawn_one); from now on it may run anywhere its
  // maker may.
  if (s.placed) ::sched_setaffinity(0, sizeof s.cpus, &s.cpus);
#endif
  // Each new thread starts up to two more before it works: the threads of a job start in a
  // few rounds, side by side, and the caller starts only the first.
  if (s.pool->spawn_one()) s.pool->spawn_one();
  s.pool->loop(s.index + 1);
  return nullptr;
}

void Workers::prepare(int threads) {
#ifdef __GLIBC__
  if (prepared_ == 0 && threads > 0 && ::sched_getaffinity(0, sizeof cpus_, &cpus_) != 0)
    prepared_ = -1;  // the CPUs cannot be told: every thread starts as usual
  for (; prepared_ >= 0 && prepared_ < threads; ++prepared_) {
    Start& s = starts_[static_cast<std::size_t>(prepared_)];
    s.cpus = cpus_;
    s.made = pthread_attr_init(&s.attr) == 0;
    if (s.made && pthread_attr_setaffinity_np(&s.attr, sizeof s.cpus, &s.cpus) != 0) {
      pthread_attr_destroy(&s.attr);
      s.made = false;
    }
  }
#else
  (void)threads;
#endif
}

bool Workers::spawn_one() {
  int i;
  {
    std::lock_guard<std::mutex> lock(spawn_mu_);
    if (quitting_ || claimed_ >= wanted_) return false;
    i = claimed_++;
  }
  // Made with the system's call itself, which takes no memory from the heap: a thread that
  // starts another makes no heap of its own (whose making locks out the others' page faults).
  // No thread to be had: the pool's jobs run on the threads there are (the caller at least).
  const auto k = static_cast<std::size_t>(i);
  Start& s = starts_[k];
#ifdef __GLIBC__
  // The new thread is started on the process's CPUs but the one its maker runs on now: a
  // scheduler that keeps a new thread beside its maker (as some do on virtual machines) lets
  // it wait there, while the maker works on, until its balancing moves it, a few milliseconds
  // later, as long as the whole work of a short run. Once it runs it takes back every CPU.
  // The attributes were made on the caller's thread (start()): setting their CPUs again only
  // copies them, and takes no memory from the heap.
  if (s.made) {
    cpu_set_t others = s.cpus;
    const int cpu = ::sched_getcpu();
    if (cpu >= 0 && cpu < CPU_SETSIZE) CPU_CLR(cpu, &others);
    if (CPU_COUNT(&others) == 0) others = s.cpus;
    s.placed = pthread_attr_setaffinity_np(&s.attr, sizeof others, &others) == 0;
    started_[k] = ::pthread_create(&threads_[k], &s.attr, &Workers::thread_main, &s) == 0;
    made_.add(1);
    return true;
  }
#endif
  started_[k] = ::pthread_create(&threads_[k], nullptr, &Workers::thread_main, &s) == 0;
  made_.add(1);
  return true;
}

void Workers::finish_item(std::exception_ptr e) {
  if (e) {
    std::lock_guard<std::mutex> lock(error_mu_);
    if (!error_) error_ = e;
  }
  done_.add(1);
}

bool Workers::take_and_run(std::uint32_t job, int worker) {
  bool took = false;
  std::uint64_t t = ticket_.load(std::memory_order_acquire);
  for (;;) {
    // Items of this job only: a thread late for a job it saw must not take the next one's.
    if (static_cast<std::uint32_t>(t >> 32) != job) return took;
    const std::uint64_t item = t & 0xffffffffu;
    if (item >= n_.load(std::memory_order_acquire)) return took;
    if (!ticket_.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel)) continue;
    took = true;
    std::exception_ptr e;
    try {
      fn_(static_cast<std::size_t>(item), worker);
    } catch (...) {
      e = std::current_exception();
    }
    finish_item(e);
    t = ticket_.load(std::memory_order_acquire);
  }
}

void Workers::start(std::size_t n, std::function<void(std::size_t, int)> fn, int threads) {
  if (threads <= 0 || threads > limit_) threads = limit_;
  // The last job is closed first: a thread late for it (it read the ticket of its last item)
  // that then reads the new count must find the ticket changed, or it would take an item under
  // the last job's number and run it with the new function, counted twice in done_.
  const auto last = static_cast<std::uint32_t>(job_.get());
  ticket_.store(static_cast<std::uint64_t>(last) << 32 | kClosed, std::memory_order_seq_cst);
  running_ = true;
  fn_ = std::move(fn);
  error_ = nullptr;
  done_.put(0);
  n_.store(static_cast<std::uint32_t>(n), std::memory_order_release);
  seats_.store(threads > 0 ? threads - 1 : n_threads_, std::memory_order_relaxed);
  // The threads the job may take, started if they are not yet.
  const int others = std::min({threads > 0 ? threads - 1 : n_threads_ - 1, n_threads_ - 1,
                               keep_.load(std::memory_order_relaxed) - 1});
  if (n > 1 && others > asked_) {
    prepare(others);
    asked_ = others;
    {
      std::lock_guard<std::mutex> lock(spawn_mu_);
      wanted_ = others;
    }
    spawn_one();
  }
  const auto job = static_cast<std::uint32_t>(job_.get()) + 1;
  ticket_.store(static_cast<std::uint64_t>(job) << 32, std::memory_order_release);
  // One idle thread is woken here; each thread woken wakes up to two more while items are
  // left, so that waking many threads costs the caller one wake and the threads a few rounds.
  if (n > 0 && n_threads_ > 1 && threads != 1) job_.put_one(static_cast<int>(job));
  else job_.put_quietly(static_cast<int>(job));  // the caller alone: no thread woken for it
}

void Workers::wait() {
  if (!running_) return;
  running_ = false;
  const std::uint32_t n = n_.load(std::memory_order_relaxed);
  take_and_run(static_cast<std::uint32_t>(job_.get()), 0);
  done_.wait_for(static_cast<int>(n));
  fn_ = nullptr;
  std::exception_ptr e;
  {
    std::lock_guard<std::mutex> lock(error_mu_);
    e = error_;
    error_ = nullptr;
  }
  if (e) std::rethrow_exception(e);
}

void Workers::retire(int keep) {
  keep = std::min(keep, keep_.load());
  {
    std::lock_guard<std::mutex> lock(spawn_mu_);
    wanted_ = std::min(wanted_, keep - 1);
  }
  asked_ = std::min(asked_, keep - 1);
  keep_.store(keep);
  // A turn of no job: every idle thread wakes, and those beyond keep end.
  job_.add(1);
}

void Workers::loop(int worker) {
  int seen = 0;
  for (;;) {
    int job = job_.get();
    while (job == seen) {
      job_.wait_change(seen);
      job = job_.get();
    }
    if (quit_.load() || worker >= keep_.load()) return;
    seen = job;
    const std::uint64_t t = ticket_.load(std::memory_order_acquire);
    if (static_cast<int>(t >> 32) != job) continue;  // over already
    // A seat of the job's (the seats of a job that is over are never looked at again).
    const int seats = seats_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (seats < 0) continue;
    const std::uint64_t n = n_.load(std::memory_order_relaxed);
    const std::uint64_t left = n - std::min<std::uint64_t>(t & 0xffffffffu, n);
    if (left > 1 && seats > 0) job_.wake_one();
    if (left > 2 && seats > 1) job_.wake_one();
    take_and_run(static_cast<std::uint32_t>(job), worker);
  }
}

}  // namespace eqmap
