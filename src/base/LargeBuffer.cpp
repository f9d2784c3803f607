#include "base/LargeBuffer.h"

#include <sys/mman.h>

#include <cstdlib>

namespace qvl {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this, ordinary allocation serves: the saving would be a few page faults.
constexpr std::size_t kLargeBlock = 2 * kHugePage;

std::size_t RoundedToHugePages(std::size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

void* AllocateLarge(std::size_t bytes) {
  if (bytes < kLargeBlock) return ::operator new(bytes);
  const std::size_t size = RoundedToHugePages(bytes);
  void* block = std::aligned_alloc(kHugePage, size);
  if (block == nullptr) throw std::bad_alloc();
  // Advice only: without huge pages the block works the same with small ones.
  madvise(block, size, MADV_HUGEPAGE);
  return block;
}

void FreeLarge(void* block, std::size_t bytes) noexcept {
  if (bytes < kLargeBlock) {
    ::operator delete(block);
  } else {
    std::free(block);
  }
}

}  // namespace qvl
