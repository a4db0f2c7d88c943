// NTFS boot sector.
#include <cstdint>

#include "device/fs/fs_fields.h"
#include "device/fs/recognisers.h"

namespace mendora {
namespace {

constexpr std::size_t kBootSectorBytes = 512;

// Size of an MFT or index record from its signed size byte: n >= 0 means n clusters, a
// negative n means 2 to the power of -n bytes (0 when that does not fit in 32 bits).
std::uint32_t RecordSize(std::uint8_t sizeByte, std::uint32_t clusterBytes) {
  const auto n = static_cast<std::int8_t>(sizeByte);
  if (n >= 0) return static_cast<std::uint32_t>(n) * clusterBytes;
  return fs::PowerOfTwo32(static_cast<std::uint64_t>(-static_cast<int>(n)));
}

}  // namespace

bool IsNtfsBootSector(ByteView b) {
  if (!b.Contains(0, kBootSectorBytes)) return false;
  return b.U8(510) == 0x55 && b.U8(511) == 0xAA && b.Le16(11) == 512 && b.U8(16) == 0 &&
         b.Le16(17) == 0 && b.Le16(22) == 0 && b.Le32(28) != 0 && b.Matches(3, "NTFS");
}

void FillNtfs(ByteView b, PartitionEntry& e) {
  e.fileSystem = "NTFS";
  e.sectorSize = b.Le16(11);
  e.blockSize = b.U8(13) * e.sectorSize;
  const std::uint64_t cluster = e.blockSize;
  e.size = fs::AsOffset(b.Le64(40) * e.sectorSize);
  e.auxSize = RecordSize(b.U8(64), e.blockSize);
  e.auxCount = RecordSize(b.U8(68), e.blockSize);
  e.metaOffset = fs::AsOffset(static_cast<std::uint64_t>(e.start) + b.Le64(48) * cluster);
  e.altOffset = fs::AsOffset(static_cast<std::uint64_t>(e.start) + b.Le64(56) * cluster);
}

}  // namespace mendora
