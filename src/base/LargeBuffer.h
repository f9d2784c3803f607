// LargeBuffer: storage for whole pictures and coefficient planes. Blocks of several megabytes
// are aligned to 2 MB and advised for transparent huge pages, so that touching them the first
// time costs one page fault per 2 MB instead of one per 4 KB; elements that a vector grows by
// are left uninitialised, for storage that is written in full before it is read.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace qvl {

// Memory for `bytes` bytes; large blocks come page-aligned with the huge-page advice.
// Throws std::bad_alloc. Free it with FreeLarge and the same size.
void* AllocateLarge(std::size_t bytes);
void FreeLarge(void* block, std::size_t bytes) noexcept;
// Gives the whole pages inside [from, from + bytes) back to the system; they read as zero
// afterwards. For memory whose contents are no longer needed while the block itself lives on.
void DiscardPages(void* from, std::size_t bytes) noexcept;

template <class T>
struct TLargeAllocator {
  using value_type = T;

  TLargeAllocator() = default;
  template <class U>
  TLargeAllocator(const TLargeAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { FreeLarge(p, n * sizeof(T)); }

  // Default-initialises: a resized vector of plain numbers keeps whatever the memory held.
  template <class U>
  void construct(U* p) noexcept(noexcept(::new (static_cast<void*>(p)) U)) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }

  template <class U>
  bool operator==(const TLargeAllocator<U>&) const noexcept {
    return true;
  }
};

// A vector whose growth is not zero-filled and whose large blocks use huge pages.
template <class T>
using TLargeVector = std::vector<T, TLargeAllocator<T>>;

}  // namespace qvl
