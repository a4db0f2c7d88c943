// exFAT boot sector.
#include <cstdint>

#include "device/fs/fs_fields.h"
#include "device/fs/recognisers.h"

namespace mendora {

bool IsExfatBootSector(ByteView b) {
  if (!b.Contains(0, 512)) return false;
  if (b.U8(510) != 0x55 || b.U8(511) != 0xAA || !b.Matches(3, "EXFAT")) return false;
  for (std::size_t i = 11; i < 64; ++i) {
    if (b.U8(i) != 0) return false;
  }
  return true;
}

void FillExfat(ByteView b, PartitionEntry& e) {
  e.fileSystem = "EXFAT";
  // Shift bytes of 32 or more give 0, not a wrapped power.
  e.sectorSize = fs::PowerOfTwo32(b.U8(108));
  e.blockSize = fs::PowerOfTwo32(b.U8(109)) * e.sectorSize;
  const std::uint64_t sector = e.sectorSize;
  const auto start = static_cast<std::uint64_t>(e.start);
  e.size = fs::AsOffset(b.Le64(72) * sector);
  e.auxSize = b.Le32(84) * e.sectorSize;  // FAT bytes
  e.auxCount = b.U8(110);
  e.rootLocation = b.Le32(96);
  const std::uint32_t heapBytes = b.Le32(88) * e.sectorSize;  // product taken in 32 bits
  e.dataOffset = fs::AsOffset(start + heapBytes - 2 * std::uint64_t{e.blockSize});
  e.metaOffset = fs::AsOffset(start + b.Le32(80) * sector);
  e.altOffset = fs::AsOffset(static_cast<std::uint64_t>(e.metaOffset) + e.auxSize);
}

}  // namespace mendora
