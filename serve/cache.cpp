#include "serve/cache.h"

namespace eqmap::serve {

// A value held by the cache alone has a use count of 1: every request that holds it adds one.
void Cache::sweep() const {
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->value.use_count() == 1) {
      bytes_ -= it->bytes;
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
}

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
  making_.erase(key);
  sweep();
  // Room: the least recently used values that no request holds go first; none goes when even
  // all of them would not make room enough.
  std::size_t held = bytes_;
  for (const auto& [k, e] : kept_)
    if (e.value.use_count() == 1) held -= e.bytes;
  if (held + size > capacity_) {
    const Full full{size > capacity_, size};
    promise.set_exception(std::make_exception_ptr(full));
    throw full;
  }
  for (auto it = lru_.end(); bytes_ + size > capacity_ && it != lru_.begin();) {
    --it;
    auto e = kept_.find(*it);
    if (e->second.value.use_count() > 1) continue;
    bytes_ -= e->second.bytes;
    kept_.erase(e);
    it = lru_.erase(it);
  }
  promise.set_value(v);
  if (made) *made = true;
  lru_.push_front(key);
  kept_.emplace(key, Entry{v, size, lru_.begin()});
  bytes_ += size;
  return v;
}

void Cache::clear() {
  std::lock_guard lock(mu_);
  for (auto& [key, e] : kept_) held_.push_back(Held{std::move(e.value), e.bytes});
  kept_.clear();
  lru_.clear();
  sweep();
}

std::size_t Cache::bytes() const {
  std::lock_guard lock(mu_);
  sweep();
  return bytes_;
}

std::size_t Cache::entries() const {
  std::lock_guard lock(mu_);
  return kept_.size();
}

}  // namespace eqmap::serve
