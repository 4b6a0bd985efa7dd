#pragma once
// The workers of the server: at most `workers` requests make maps at once and at most `queue`
// more wait for a place; a request beyond those is refused at once (Gate::Busy), so that a
// crowd of new maps is told to come back (503) instead of piling up behind the workers.

#include <condition_variable>
#include <mutex>

namespace eqmap::serve {

class Gate {
 public:
  struct Busy {};  // every worker busy and the queue full

  // REQUIRES: workers >= 1, queue >= 0.
  Gate(int workers, int queue) : workers_(workers), queue_(queue) {}

  // A place among the workers, given back when the ticket ends.
  class Ticket {
   public:
    explicit Ticket(Gate& g);  // waits for a place; throws Busy when `queue` already wait
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

   private:
    Gate& g_;
  };

  int active() const;   // places taken
  int waiting() const;  // requests waiting for one

 private:
  const int workers_, queue_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int active_ = 0, waiting_ = 0;
};

}  // namespace eqmap::serve
