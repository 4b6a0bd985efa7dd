#pragma once
// The server's results, kept by key (the canonical settings and what is asked of them) in a
// bounded cache: at most a given number of bytes, the least recently used dropped first. A
// result asked for while it is being made is made once: every request for it waits for the
// one that makes it, and gets its result or its failure.

#include <cstddef>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace eqmap::serve {

class Cache {
 public:
  using Value = std::shared_ptr<const void>;
  // make() returns the value and sets its size in bytes.
  using Make = std::function<Value(std::size_t& bytes)>;

  explicit Cache(std::size_t capacity) : capacity_(capacity) {}

  // The value of key: kept, being made (waits for it), or made now by make() on the calling
  // thread. A value larger than the whole cache is returned and not kept. What make() throws
  // is thrown to every request that waited for it, and nothing is kept.
  // made: set when this call made it.
  Value get(const std::string& key, const Make& make, bool* made = nullptr);

  void clear();
  std::size_t bytes() const;
  std::size_t entries() const;
  std::size_t capacity() const { return capacity_; }

 private:
  struct Entry {
    Value value;
    std::size_t bytes = 0;
    std::list<std::string>::iterator lru;
  };
  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::list<std::string> lru_;  // most recently used first
  std::unordered_map<std::string, Entry> kept_;
  std::unordered_map<std::string, std::shared_future<Value>> making_;
  std::size_t bytes_ = 0;
};

}  // namespace eqmap::serve
