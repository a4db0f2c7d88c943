// Hand-built on-disk structures for tests: a zeroed buffer with little- and big-endian setters.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace mendora::test {

// Setters return the builder itself, so a structure can be written as one chained expression. The
// buffer keeps the size given at construction: no setter grows it, and offsets count in bytes from
// its start. Later writes overwrite earlier ones, so a checksum can be filled in last.
class ByteBuilder {
 public:
  explicit ByteBuilder(std::size_t size) : bytes_(size, 0) {}

  ByteBuilder& U8(std::size_t off, std::uint8_t v) { return Put(off, v, 1, false); }
  ByteBuilder& Le16(std::size_t off, std::uint16_t v) { return Put(off, v, 2, false); }
  ByteBuilder& Le32(std::size_t off, std::uint32_t v) { return Put(off, v, 4, false); }
  ByteBuilder& Le64(std::size_t off, std::uint64_t v) { return Put(off, v, 8, false); }
  ByteBuilder& Be16(std::size_t off, std::uint16_t v) { return Put(off, v, 2, true); }
  ByteBuilder& Be32(std::size_t off, std::uint32_t v) { return Put(off, v, 4, true); }
  ByteBuilder& Be64(std::size_t off, std::uint64_t v) { return Put(off, v, 8, true); }
  ByteBuilder& Text(std::size_t off, std::string_view s) {
    std::memcpy(bytes_.data() + off, s.data(), s.size());
    return *this;
  }
  // Little-endian UTF-16 of an ASCII text.
  ByteBuilder& Utf16(std::size_t off, std::string_view s) {
    // Each character takes two bytes, so "AB" at offset 10 fills bytes 10 to 13 with 41 00 42 00
    // in hex. No terminator is added.
    for (std::size_t i = 0; i < s.size(); ++i) Le16(off + 2 * i, static_cast<unsigned char>(s[i]));
    return *this;
  }

  std::vector<std::uint8_t>& bytes() { return bytes_; }
  std::uint8_t* data() { return bytes_.data(); }

 private:
  ByteBuilder& Put(std::size_t off, std::uint64_t v, std::size_t width, bool bigEndian) {
    for (std::size_t i = 0; i < width; ++i) {
      // The shift picks which byte of v lands at off + i. For 0x1234 with width 2, big-endian
      // shifts by 8 then 0 and stores 12 34; little-endian stores 34 12. The at() call throws if
      // the field runs past the end.
      const std::size_t shift = 8 * (bigEndian ? width - 1 - i : i);
      bytes_.at(off + i) = static_cast<std::uint8_t>(v >> shift);
    }
    return *this;
  }

  std::vector<std::uint8_t> bytes_;
};

}  // namespace mendora::test
