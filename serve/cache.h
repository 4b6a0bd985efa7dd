#pragma once
// The server's results, kept by key (the canonical settings and what is asked of them) in a
// bounded cache. The capacity bounds every result the cache has handed out and still knows of:
// those it keeps and those that requests still hold (an answer being sent, the maps a download
// is being made from). A kept result that no request holds may be dropped, the least recently
// used first; one that is held stays until it is let go, so that a result asked for again is
// never made a second time while a copy of it is still in memory. A result asked for while it
// is being made is made once: every request for it waits for the one that makes it, and gets
// its result or its failure.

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

  // A value made that does not fit: larger than the whole capacity (too_large), or held by
  // requests that leave no room for it now (try again later).
  struct Full {
    bool too_large = false;
    std::size_t bytes = 0;
  };

  explicit Cache(std::size_t capacity) : capacity_(capacity) {}

  // The value of key: kept, being made (waits for it), or made now by make() on the calling
  // thread and kept. A value that does not fit once every kept value no request holds is
  // dropped is not kept and not returned: Full is thrown instead. What make() throws (Full
  // too) is thrown to every request that waited for it, and nothing is kept.
  // made: set when this call made it.
  Value get(const std::string& key, const Make& make, bool* made = nullptr);

  // Forgets every kept value (the data changed). Values that requests still hold are counted
  // until they are let go.
  void clear();
  std::size_t bytes() const;  // the bytes of the values kept and of those still held
  std::size_t entries() const;
  std::size_t capacity() const { return capacity_; }

 private:
  struct Entry {
    Value value;
    std::size_t bytes = 0;
    std::list<std::string>::iterator lru;
  };
  struct Held {  // a value no longer kept that a request still holds
    Value value;
    std::size_t bytes = 0;
  };
  void sweep() const;  // drops what no request holds any more; REQUIRES: mu_ held
  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::list<std::string> lru_;  // most recently used first
  std::unordered_map<std::string, Entry> kept_;
  mutable std::list<Held> held_;
  std::unordered_map<std::string, std::shared_future<Value>> making_;
  mutable std::size_t bytes_ = 0;  // kept_ and held_
};

}  // namespace eqmap::serve
