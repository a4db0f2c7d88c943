// Bounds-checked decoding of on-disk integers and strings.
//
// Every accessor takes a byte offset into the view. A field that does not lie wholly inside
// the view reads as 0 (or empty) and sets the sticky `failed()` flag, so a caller decodes a
// whole record and then asks once whether it fitted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <string_view>

namespace mendora {

class ByteView {
 public:
  ByteView() = default;
  ByteView(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit ByteView(std::span<const std::uint8_t> s) : data_(s.data()), size_(s.size()) {}

  std::size_t size() const { return size_; }
  const std::uint8_t* data() const { return data_; }
  bool failed() const { return failed_; }

  // True when [offset, offset + length) lies inside the view; does not touch the flag.
  bool Contains(std::size_t offset, std::size_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  // A sub-view; out of range gives an empty, failed view.
  ByteView Sub(std::size_t offset, std::size_t length) const {
    if (!Contains(offset, length)) {
      ByteView v;
      v.failed_ = true;
      return v;
    }
    return ByteView(data_ + offset, length);
  }
  // From offset to the end (empty when past the end).
  ByteView From(std::size_t offset) const {
    return offset <= size_ ? ByteView(data_ + offset, size_ - offset) : Sub(offset, 1);
  }

  std::uint8_t U8(std::size_t off) const { return Word<std::uint8_t>(off, false); }
  std::uint16_t Le16(std::size_t off) const { return Word<std::uint16_t>(off, false); }
  std::uint32_t Le32(std::size_t off) const { return Word<std::uint32_t>(off, false); }
  std::uint64_t Le64(std::size_t off) const { return Word<std::uint64_t>(off, false); }
  std::uint16_t Be16(std::size_t off) const { return Word<std::uint16_t>(off, true); }
  std::uint32_t Be24(std::size_t off) const { return static_cast<std::uint32_t>(Get(off, 3, true)); }
  std::uint32_t Be32(std::size_t off) const { return Word<std::uint32_t>(off, true); }
  std::uint64_t Be64(std::size_t off) const { return Word<std::uint64_t>(off, true); }

  // True when the bytes at off equal text exactly (false when they do not fit).
  bool Matches(std::size_t off, std::string_view text) const {
    return Contains(off, text.size()) && std::memcmp(data_ + off, text.data(), text.size()) == 0;
  }

  // The length bytes at off as text; empty, setting the flag, when they do not fit.
  std::string_view Chars(std::size_t off, std::size_t length) const {
    if (!Contains(off, length)) {
      failed_ = true;
      return {};
    }
    return {reinterpret_cast<const char*>(data_ + off), length};
  }

  // Bytes from off up to the first zero byte, at most maxLength of them, clipped to the view.
  std::string_view CString(std::size_t off, std::size_t maxLength) const {
    if (off >= size_) return {};
    std::size_t n = 0;
    const std::size_t limit = std::min(maxLength, size_ - off);
    while (n < limit && data_[off + n] != 0) ++n;
    return {reinterpret_cast<const char*>(data_ + off), n};
  }

 private:
  // One machine word: copied, then byte-swapped when its order is not the machine's.
  template <typename T>
  T Word(std::size_t off, bool bigEndian) const {
    if (!Contains(off, sizeof(T))) {
      failed_ = true;
      return 0;
    }
    T v;
    std::memcpy(&v, data_ + off, sizeof(T));
    if constexpr (sizeof(T) > 1) {
      if (bigEndian == (std::endian::native == std::endian::little)) v = Swapped(v);
    }
    return v;
  }
  static std::uint16_t Swapped(std::uint16_t v) { return __builtin_bswap16(v); }
  static std::uint32_t Swapped(std::uint32_t v) { return __builtin_bswap32(v); }
  static std::uint64_t Swapped(std::uint64_t v) { return __builtin_bswap64(v); }

  std::uint64_t Get(std::size_t off, std::size_t width, bool bigEndian) const {
    if (!Contains(off, width)) {
      failed_ = true;
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const std::size_t idx = bigEndian ? i : width - 1 - i;
      v = (v << 8) | data_[off + idx];
    }
    return v;
  }

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  mutable bool failed_ = false;
};

}  // namespace mendora
