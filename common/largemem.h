#pragma once
// Memory for the run's large arrays (the subbox maps, the blocks of the reading, the regridded
// maps). From 16 MiB on it is taken from the system directly, in whole huge pages where it
// offers them, so that touching the memory for the first time costs a page fault every 2 MiB
// rather than every 4 KiB (on some machines those faults cost more than the work done in the
// memory, as with the subbox maps of a long series); smaller arrays come from the usual heap.
// Nothing is cleared: the system's memory starts as zeros, the heap's as anything.

#include <cstddef>
#include <memory>

namespace eqmap {

// Frees what large_alloc gave.
struct LargeFree {
  std::size_t bytes = 0;
  bool mapped = false;
  void operator()(void* p) const noexcept;
};

template <class T>
using LargeArray = std::unique_ptr<T[], LargeFree>;

// bytes of memory starting on a page; throws std::bad_alloc when there is none.
void* large_alloc(std::size_t bytes, LargeFree& free_it);

// An array of n T, not initialised. REQUIRES: T is trivially constructible and destructible.
template <class T>
LargeArray<T> large_array(std::size_t n) {
  LargeFree f;
  void* p = large_alloc(n * sizeof(T), f);
  return LargeArray<T>(static_cast<T*>(p), f);
}

}  // namespace eqmap
