// FAT32 boot sector.
#include <cstdint>

#include "device/fs/fs_fields.h"
#include "device/fs/recognisers.h"

namespace mendora {

bool IsFat32BootSector(ByteView b) {
  if (!b.Contains(0, 512)) return false;
  // Reserved sectors plus both FATs must leave room for data (unsigned 32-bit arithmetic).
  const std::uint32_t overhead = b.Le16(14) + 2u * b.Le32(36);
  return b.U8(510) == 0x55 && b.U8(511) == 0xAA && b.U8(16) == 2 && b.Le16(11) == 512 &&
         b.Le16(17) == 0 && b.Le16(22) == 0 && b.Matches(82, "FAT32") && overhead < b.Le32(32);
}

void FillFat32(ByteView b, PartitionEntry& e) {
  e.fileSystem = "FAT32";
  e.sectorSize = b.Le16(11);
  e.blockSize = b.U8(13) * e.sectorSize;
  const std::uint64_t sector = e.sectorSize;
  e.size = fs::AsOffset(b.Le32(32) * sector);
  e.auxSize = b.Le32(36) * e.sectorSize;  // FAT bytes, a 32-bit field
  e.auxCount = b.U8(16);
  e.rootLocation = b.Le32(44);
  const std::uint64_t fatArea = std::uint64_t{e.auxCount} * e.auxSize;
  e.metaOffset = fs::AsOffset(static_cast<std::uint64_t>(e.start) + b.Le16(14) * sector);
  e.dataOffset = fs::AsOffset(static_cast<std::uint64_t>(e.metaOffset) + fatArea -
                              2 * std::uint64_t{e.blockSize});
  e.altOffset = fs::AsOffset(static_cast<std::uint64_t>(e.metaOffset) + e.auxSize);
}

}  // namespace mendora
