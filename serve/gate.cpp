/*
 * Limits concurrent work by counting live tickets under one mutex; a ticket's end wakes one
 * waiter.
 */
#include "serve/gate.h"

namespace eqmap::serve {

Gate::Ticket::Ticket(Gate& g) : g_(g) {
  std::unique_lock lock(g_.mu_);
  if (g_.active_ >= g_.workers_) {
    if (g_.waiting_ >= g_.queue_) throw Busy{};
    ++g_.waiting_;
    // Tested again on every wake, since a newcomer may take the freed place first.
    g_.cv_.wait(lock, [&] { return g_.active_ < g_.workers_; });
    --g_.waiting_;
  }
  ++g_.active_;
}

Gate::Ticket::~Ticket() {
  {
    std::lock_guard lock(g_.mu_);
    --g_.active_;
  }
  g_.cv_.notify_one();
}

int Gate::active() const {
  std::lock_guard lock(mu_);
  return active_;
}

int Gate::waiting() const {
  std::lock_guard lock(mu_);
  return waiting_;
}

}  // namespace eqmap::serve
