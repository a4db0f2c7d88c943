#include "scan/scan_read.h"

#include <algorithm>
#include <cstring>

namespace mendora {

std::uint32_t ReadScanChunk(SectorReader& reader, std::uint64_t mediumSize, std::uint64_t offset,
                            std::uint8_t* buffer, std::uint32_t length, std::uint32_t lookAhead) {
  const std::uint32_t total = length + lookAhead;
  std::uint32_t want = total;
  if (mediumSize > 0)
    want = offset < mediumSize ? static_cast<std::uint32_t>(std::min<std::uint64_t>(total, mediumSize - offset)) : 0;
  const std::uint32_t got = want == 0 ? 0 : reader.Read(buffer, want, offset);
  std::memset(buffer + got, 0, total - got);
  return got == want && want >= length ? total : got;
}

}  // namespace mendora
