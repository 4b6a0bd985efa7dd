#pragma once
// A small pool of threads for the work of one run, and the number of threads a run uses.
//
// The pool runs one job at a time: a job is n items, fn(item, worker) for item = 0..n-1, taken
// in any order by any thread, each item exactly once. The caller starts a job, may do other
// work meanwhile (the pass reads the next block of records), and then waits, taking items
// itself until none is left. worker (0..size()-1) names the thread running the item, so that
// each thread can keep work buffers of its own; the caller is worker 0. With a pool of size 1
// there are no other threads and every item runs on the calling thread, in item order, inside
// wait().
//
// Items must not write anything another item reads or writes; whatever order they run in,
// each item's result is then the same. Results are combined by the caller, in its own order,
// after wait().

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

#include "common/turn.h"
#include "eqmap/sink.h"

namespace eqmap {

// The number of threads a run uses: EQMAP_THREADS when set and not empty, else the machine's
// hardware threads (at least 1). value: the variable's text (nullptr when unset).
// Returns nothing when the text is not a whole number from 1 to kMaxThreads.
constexpr int kMaxThreads = 1024;
std::optional<int> threads_from(const char* value);
// The machine's hardware threads, at least 1.
int hardware_threads();

// The threads a part of a run is worth, by its work: ns, its time on one thread in
// nanoseconds; at most `most` (at least 1). A thread pays for itself only with a few
// milliseconds of work: starting it, filling its buffers and waking it cost a tenth of a
// millisecond or so of processor time, and when several threads work at once each goes slower
// by a quarter or more (they share the memory's bandwidth and the caches), so a part gets one
// thread for each kThreadWorkNs of its work.
constexpr double kThreadWorkNs = 3.5e6;
int threads_for(double ns, int most);

class Workers {
 public:
  // A pool of n threads in all, the caller's included. The other n - 1 are started as the
  // jobs ask for them (a job for k threads: k - 1 of them): the caller starts one, and each
  // thread started starts up to two more before it takes items, so that the caller goes on at
  // once (a job started meanwhile is taken by the threads there are, the caller's included)
  // and a run of light jobs never makes threads it has no work for. REQUIRES: n >= 1.
  explicit Workers(int n);
  // Waits for a job that is still running, then ends the threads.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  int size() const { return n_threads_; }

  // Starts a job of n items on the other threads; at most `threads` threads, the caller's
  // included, take its items (0: all of them), so that a small job does not wake threads it
  // has no work for. REQUIRES: no job running (wait() since the last start()); n < 2^31; fn
  // lives until wait() returns.
  void start(std::size_t n, std::function<void(std::size_t item, int worker)> fn, int threads = 0);
  // Takes items of the running job on the calling thread until none is left, then waits until
  // every item is done. An exception thrown by an item is rethrown here (the first one; the
  // other items still run). Without a running job: returns at once.
  void wait();
  // Lets every thread but the first `keep` (the caller's included) end once it is idle,
  // without waiting for them: the jobs after it run on the threads that stay. Their ends then
  // overlap what the caller does next (a run's last job waits for the disk), and the pool's
  // destructor finds them gone. REQUIRES: no job running; keep >= 1.
  void retire(int keep);
  // The most threads (the caller's included) that every job from now on takes, whatever it
  // asks for: the later parts of a run that are worth fewer threads than the pool has. At
  // least 1, at most size(). Its workers keep their numbers (up to size() - 1) all the same.
  void limit(int threads) {
    limit_ = threads < 1 ? 1 : threads > n_threads_ ? n_threads_ : threads;
  }
  int limit() const { return limit_; }
  // The threads started so far, the caller's included (those retired not counted).
  int started() const { return asked_ + 1; }
  // start() and wait() in one.
  void run(std::size_t n, std::function<void(std::size_t item, int worker)> fn, int threads = 0) {
    start(n, std::move(fn), threads);
    wait();
  }

 private:
  void loop(int worker);
  // Starts the next thread wanted, if any; false when none is wanted (or the pool is going).
  bool spawn_one();
  // Makes what the first `threads` threads are started with, on the caller's thread.
  void prepare(int threads);
  static void* thread_main(void* start);
  // Runs items of job `job` while there are any left; false when none was left to take.
  bool take_and_run(std::uint32_t job, int worker);
  void finish_item(std::exception_ptr e);

  int n_threads_ = 1;
  int limit_ = 1;  // the caller's own: see limit()
  // Thread i (worker i + 1): set by the thread that claimed it, and started_[i] whether it was
  // made; starts_[i] is what it starts from (with where it may run, workers.cpp).
  struct Start;
  std::vector<pthread_t> threads_;
  std::vector<unsigned char> started_;
  std::unique_ptr<Start[]> starts_;
  std::mutex spawn_mu_;
  int wanted_ = 0, claimed_ = 0;  // under spawn_mu_: threads wanted, and claimed to be started
  bool quitting_ = false;         // under spawn_mu_: no thread is started any more
  Turn made_{0};                  // threads claimed whose start is over (started or failed)
  int asked_ = 0;                 // the caller's own: the most it asked for
  int prepared_ = 0;              // the caller's own: threads whose start is made (-1: none)
#ifdef __GLIBC__
  cpu_set_t cpus_;  // the caller's own: the CPUs of the process
#endif
  // The running job: fn_ and n_ are set by start() before the job's number is published in
  // ticket_ (its upper 32 bits; the lower ones count the items taken) and in job_, which the
  // idle threads wait on; done_ counts the items finished, and the caller waits on it.
  // The ticket's lower bits when no item of its job can be taken (n < 2^31).
  static constexpr std::uint64_t kClosed = 0xffffffffu;
  std::function<void(std::size_t, int)> fn_;
  std::atomic<std::uint32_t> n_{0};
  std::atomic<std::uint64_t> ticket_{0};
  Turn job_{0};                // the job's number
  Turn done_{0};               // items finished
  std::atomic<int> seats_{0};  // threads besides the caller that may still join the job
  std::atomic<bool> quit_{false};
  std::atomic<int> keep_{kMaxThreads};  // threads of a number from this on end when idle
  bool running_ = false;  // the caller's own: a job was started and not yet waited for
  std::mutex error_mu_;
  std::exception_ptr error_;  // the first item's exception of the running job
};

// A pool lent as the public Threads (eqmap/sink.h), what a sink is given: its items run on the
// pool's threads, or on the calling thread alone while the pool is lent out busy (busy()),
// since the pool runs one job at a time.
class PoolThreads final : public Threads {
 public:
  explicit PoolThreads(Workers& w) : w_(w) {}
  // The pool's size, not its limit: a job held to fewer threads by the limit may still run on
  // any of the threads started, whose numbers go up to the size (a sink's buffers per worker).
  int size() const override { return busy_ ? 1 : w_.size(); }
  void run(std::size_t n, const std::function<void(std::size_t, int)>& fn) override {
    run(n, fn, 0);
  }
  void run(std::size_t n, const std::function<void(std::size_t, int)>& fn, int most) override {
    if (!busy_) return w_.run(n, fn, most);
    for (std::size_t i = 0; i < n; ++i) fn(i, 0);
  }
  // Whether the pool has a job running while it is lent.
  void busy(bool b) { busy_ = b; }

 private:
  Workers& w_;
  bool busy_ = false;
};

// Waits, when it goes, for the job still running on w (dropping an error of that job). Declared
// after the buffers a job works on, it keeps them alive until the job is done, also when a stop
// unwinds past them.
class JobWait {
 public:
  explicit JobWait(Workers& w) : w_(w) {}
  ~JobWait() {
    try {
      w_.wait();
    } catch (...) {
    }
  }
  JobWait(const JobWait&) = delete;
  JobWait& operator=(const JobWait&) = delete;

 private:
  Workers& w_;
};

}  // namespace eqmap
