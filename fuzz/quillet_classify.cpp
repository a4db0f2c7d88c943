// Quillet's document classification: the compound-document check, then the package check,
// over a file's bytes held in memory and over a reader that hands them out in short pieces.
// Input: the file's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "device/byte_view.h"
#include "quillet/document_type.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mendora::quillet::ClassifyBuffer(mendora::ByteView(data, size));
  // A reader that delivers at most 700 bytes a call, as a damaged medium may.
  const auto read = [data, size](std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (offset >= size) return std::size_t{0};
    const std::size_t n = std::min({buffer.size(), size - static_cast<std::size_t>(offset),
                                    std::size_t{700}});
    std::memcpy(buffer.data(), data + offset, n);
    return n;
  };
  mendora::quillet::ClassifyDocument(read);
  return 0;
}
