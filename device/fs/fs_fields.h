// Small decoding helpers shared by the file-system units. All arithmetic is defined for any
// on-disk value: shifts by a damaged count give 0 (or a failed test), never undefined behaviour.
#pragma once

#include <cstdint>
#include <string>

#include "device/byte_view.h"
#include "device/text_codec.h"

namespace mendora::fs {

// 2 to the power of exponent as a 32-bit value; 0 when the exponent is 32 or more.
inline std::uint32_t PowerOfTwo32(std::uint64_t exponent) {
  return exponent < 32 ? std::uint32_t{1} << exponent : 0;
}

// True when 2 to the power of exponent equals value; false for exponents of 64 or more.
inline bool IsPowerOfTwo(std::uint64_t exponent, std::uint64_t value) {
  return exponent < 64 && (std::uint64_t{1} << exponent) == value;
}

// A byte offset or size computed in unsigned 64-bit arithmetic, stored in a signed field.
// Damaged values wrap rather than overflow.
inline std::int64_t AsOffset(std::uint64_t value) { return static_cast<std::int64_t>(value); }

// The ANSI text of a label field of `width` bytes at off, up to its first zero byte, as UTF-8.
// A label that fills its whole field ends at the field's end, not in the fields after it.
inline std::string AnsiTextAt(ByteView v, std::size_t off, std::size_t width) {
  return AnsiToUtf8(v.CString(off, width));
}

}  // namespace mendora::fs
