// JFS superblock, 32 KiB into the slot, read big-endian.
#include <cstdint>

#include "device/fs/fs_fields.h"
#include "device/fs/recognisers.h"

namespace mendora {
namespace {

constexpr std::size_t kBytesNeeded = 112;  // through the 32-bit field at 108

// A 40-bit value: the byte at off as the high byte above the BE 32-bit value at off + 1.
std::uint64_t Be40(ByteView s, std::size_t off) {
  return (std::uint64_t{s.U8(off)} << 32) | s.Be32(off + 1);
}

}  // namespace

bool IsJfsSuperblock(ByteView s) {
  if (!s.Contains(0, kBytesNeeded)) return false;
  const std::uint32_t blockSize = s.Be32(64);
  const std::uint32_t sectorSize = s.Be32(72);
  return s.Be32(4) <= 10 && sectorSize != 0 && sectorSize % 512 == 0 &&
         blockSize != 0 && fs::IsPowerOfTwo(s.Be32(68), blockSize) &&
         s.Be64(56) >= blockSize && fs::IsPowerOfTwo(s.Be32(76), sectorSize);
}

void FillJfs(ByteView s, PartitionEntry& e) {
  e.fileSystem = "JFS";
  e.sectorSize = s.Be32(72);
  e.blockSize = s.Be32(64);
  e.size = fs::AsOffset(s.Be64(56) * e.sectorSize);
  e.auxCount = s.Be24(96);
  e.rootLocation = s.Be24(104);
  e.dataOffset = s.Be32(84);
  e.metaOffset = fs::AsOffset(Be40(s, 99));
  e.altOffset = fs::AsOffset(Be40(s, 107));
  e.label = fs::AnsiTextAt(s, 30, 16);
}

}  // namespace mendora
