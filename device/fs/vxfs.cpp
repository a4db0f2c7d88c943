// VxFS superblock, 1,024 bytes into the slot.
#include <cstdint>

#include "device/fs/fs_fields.h"
#include "device/fs/recognisers.h"

namespace mendora {
namespace {
constexpr std::size_t kBytesNeeded = 392;  // through the 32-bit field at 388
}  // namespace

bool IsVxfsSuperblock(ByteView s) {
  if (!s.Contains(0, kBytesNeeded)) return false;
  return s.Le32(32) % 512 == 0 && s.Le32(4) != 0;
}

void FillVxfs(ByteView s, PartitionEntry& e) {
  e.fileSystem = "VXFS";
  e.blockSize = s.Le32(32);
  const std::uint64_t block = e.blockSize;
  e.size = fs::AsOffset(s.Le32(36) * block);
  e.auxSize = s.Le32(388);
  e.auxCount = s.Le32(376) * e.blockSize;  // 32-bit field
  e.altOffset = fs::AsOffset(static_cast<std::uint64_t>(e.start) + s.Le32(368) * block);
}

}  // namespace mendora
