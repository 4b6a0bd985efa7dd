#include "serve/cache.h"

namespace eqmap::serve {

Cache::Value Cache::get(const std::string& key, const Make& make, bool* made) {
  if (made) *made = false;
  std::promise<Value> promise;
  {
    std::unique_lock lock(mu_);
    if (auto it = kept_.find(key); it != kept_.end()) {
      lru_.splice(lru_.begin(), lru_, it->second.lru);
      return it->second.value;
    }
    if (auto it = making_.find(key); it != making_.end()) {
      std::shared_future<Value> f = it->second;
      lock.unlock();
      return f.get();
    }
    making_.emplace(key, promise.get_future().share());
  }
  Value v;
  std::size_t size = 0;
  try {
    v = make(size);
  } catch (...) {
    std::lock_guard lock(mu_);
    promise.set_exception(std::current_exception());
    making_.erase(key);
    throw;
  }
  std::lock_guard lock(mu_);
  promise.set_value(v);
  making_.erase(key);
  if (made) *made = true;
  if (size > capacity_) return v;
  while (bytes_ + size > capacity_ && !lru_.empty()) {
    auto it = kept_.find(lru_.back());
    bytes_ -= it->second.bytes;
    kept_.erase(it);
    lru_.pop_back();
  }
  lru_.push_front(key);
  kept_.emplace(key, Entry{v, size, lru_.begin()});
  bytes_ += size;
  return v;
}

void Cache::clear() {
  std::lock_guard lock(mu_);
  kept_.clear();
  lru_.clear();
  bytes_ = 0;
}

std::size_t Cache::bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

std::size_t Cache::entries() const {
  std::lock_guard lock(mu_);
  return kept_.size();
}

}  // namespace eqmap::serve
