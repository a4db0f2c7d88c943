// FAT16 boot sector.
#include <cstdint>

#include "device/fs/fs_fields.h"
#include "device/fs/recognisers.h"

namespace mendora {

bool IsFat16BootSector(ByteView b) {
  if (!b.Contains(0, 512)) return false;
  return b.U8(510) == 0x55 && b.U8(511) == 0xAA && b.Le16(17) == 512 && b.Le16(11) == 512 &&
         b.Matches(54, "FAT16");
}

void FillFat16(ByteView b, PartitionEntry& e) {
  e.fileSystem = "FAT16";
  e.sectorSize = b.Le16(11);
  e.blockSize = b.U8(13) * e.sectorSize;
  const std::uint64_t sector = e.sectorSize;
  const std::uint64_t totalSectors = b.Le32(32) != 0 ? b.Le32(32) : b.Le16(19);
  e.size = fs::AsOffset(totalSectors * sector);
  e.auxSize = b.Le16(22) * e.sectorSize;  // FAT bytes
  e.auxCount = b.U8(16);
  e.rootLocation = b.Le16(17) * 32u;  // root directory bytes
  const std::uint64_t fatArea = std::uint64_t{e.auxCount} * e.auxSize;
  e.metaOffset = fs::AsOffset(static_cast<std::uint64_t>(e.start) + b.Le16(14) * sector);
  e.dataOffset = fs::AsOffset(static_cast<std::uint64_t>(e.metaOffset) + fatArea +
                              e.rootLocation - 2 * std::uint64_t{e.blockSize});
  e.altOffset = fs::AsOffset(static_cast<std::uint64_t>(e.metaOffset) + e.auxSize);
}

}  // namespace mendora
