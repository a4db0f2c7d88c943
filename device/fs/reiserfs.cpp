// ReiserFS superblock, 64 KiB into the slot.
#include <cstdint>

#include "device/fs/fs_fields.h"
#include "device/fs/recognisers.h"

namespace mendora {
namespace {
constexpr std::size_t kSuperblockBytes = 204;  // the version 3.6 superblock
}  // namespace

bool IsReiserSuperblock(ByteView s) {
  if (!s.Contains(0, kSuperblockBytes)) return false;
  return s.Matches(52, "ReIsErFs") || s.Matches(52, "ReIsEr2Fs") || s.Matches(52, "ReIsEr3Fs");
}

void FillReiser(ByteView s, PartitionEntry& e) {
  e.fileSystem = "ReiserFs";
  e.blockSize = s.Le16(44);
  const std::uint64_t block = e.blockSize;
  const auto start = static_cast<std::uint64_t>(e.start);
  e.size = fs::AsOffset(s.Le32(0) * block);
  e.auxSize = 0;
  e.auxCount = 0;
  e.rootLocation = 0;
  e.dataOffset = fs::AsOffset(start + s.Le32(8) * block);   // root block
  e.metaOffset = fs::AsOffset(start + s.Le32(12) * block);  // journal start
  e.altOffset = s.Le32(20);
  e.label = fs::AnsiTextAt(s, 100, 16);
}

}  // namespace mendora
