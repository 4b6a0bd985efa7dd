#include "common/largemem.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace eqmap {
namespace {

constexpr std::size_t kHuge = std::size_t{2} << 20;
constexpr std::align_val_t kPage{4096};  // the heap's arrays start on a page
// Arrays from this size on are given huge pages. Below it the first touch of a huge page,
// which can stall for milliseconds where the system must find the page a home, costs more
// than the small pages' faults it saves.
constexpr std::size_t kHugeFrom = std::size_t{16} << 20;

}  // namespace

void LargeFree::operator()(void* p) const noexcept {
  if (!p) return;
  if (mapped) ::munmap(p, bytes);
  else ::operator delete(p, kPage);
}

void* large_alloc(std::size_t bytes, LargeFree& f) {
  f.bytes = bytes;
  f.mapped = false;
  if (bytes < kHugeFrom) return ::operator new(bytes == 0 ? 1 : bytes, kPage);
  // Rounded up to whole huge pages and placed on a huge-page boundary: the mapping is made a
  // huge page larger than that, and what lies outside the boundaries is given back at once.
  const std::size_t size = (bytes + kHuge - 1) / kHuge * kHuge;
  void* p =
      ::mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t start = (at + kHuge - 1) / kHuge * kHuge;
  if (start > at) ::munmap(p, start - at);
  if (start + size < at + size + kHuge)
    ::munmap(reinterpret_cast<void*>(start + size), at + kHuge - start);
  void* a = reinterpret_cast<void*>(start);
#ifdef MADV_HUGEPAGE
  ::madvise(a, size, MADV_HUGEPAGE);  // a request only: where it is refused, small pages serve
#endif
  f.bytes = size;
  f.mapped = true;
  return a;
}

}  // namespace eqmap
