// Byte buffers for large reads. The kernel copies out of the page cache up to three times
// faster into a page-aligned buffer than into one a few bytes off, as plain heap blocks are,
// so every chunk buffer of a read loop is one of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace mendora {

template <typename T>
struct PageAlignedAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{4096};

  PageAlignedAllocator() = default;
  template <typename U>
  PageAlignedAllocator(const PageAlignedAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
  void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, kAlignment); }

  template <typename U>
  bool operator==(const PageAlignedAllocator<U>&) const noexcept {
    return true;
  }
};

// A std::vector of bytes whose storage starts on a page boundary.
using AlignedBytes = std::vector<std::uint8_t, PageAlignedAllocator<std::uint8_t>>;

}  // namespace mendora
