// Apple partition map: a driver descriptor at block 0, then one map entry per block.
// All values are big-endian.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/fs_identify.h"
#include "device/maps/map_steps.h"
#include "device/text_codec.h"

namespace mendora::maps {

namespace {

// Driver descriptor block.
constexpr std::size_t kDdmBlockSize = 2;   // 16-bit bytes per block
constexpr std::size_t kDdmBlockCount = 4;  // 32-bit blocks on the medium
// Map entry.
constexpr std::size_t kPmMapEntries = 4;   // 32-bit number of map entries
constexpr std::size_t kPmStartBlock = 8;   // 32-bit first block of the partition
constexpr std::size_t kPmBlockCount = 12;  // 32-bit blocks of the partition
constexpr std::size_t kPmType = 48;        // zero-terminated type, 32 bytes
constexpr std::size_t kPmTypeLength = 32;

// Smallest block size taken from a driver descriptor; anything below is a damaged one.
constexpr std::uint32_t kMinBlockSize = 512;
// Map entries read per piece.
constexpr std::uint64_t kEntriesPerRead = 64;

bool IsHfsPartitionType(std::string_view type) {
  return type == "Apple_HFS" || type == "Apple_HFSX" || type == "Apple_HFS+";
}

}  // namespace

void ParseApplePartitionMap(SectorReader& reader, DiskDevice& device, ByteView firstSectors) {
  const std::uint32_t blockSize = firstSectors.Be16(kDdmBlockSize);
  const std::uint32_t blockCount = firstSectors.Be32(kDdmBlockCount);
  if (blockSize < kMinBlockSize) return;
  device.sectorSize = blockSize;
  // The descriptor's block count is often wrong (some images claim terabytes); the real size
  // of the medium, when known, wins.
  if (device.sizeBytes == 0) device.sizeBytes = std::uint64_t{blockSize} * blockCount;
  int counter = static_cast<int>(device.partitions.size());

  std::vector<std::uint8_t> firstEntryBytes;
  ByteView firstEntry = firstSectors.Sub(blockSize, blockSize);
  if (firstEntry.failed()) {
    firstEntryBytes = ReadSectors(reader, device, 1, blockSize);
    firstEntry = ByteView(firstEntryBytes.data(), firstEntryBytes.size());
  }
  if (!firstEntry.Matches(0, "PM")) return;

  const std::uint64_t mapStart = firstEntry.Be32(kPmStartBlock);
  std::uint64_t entryCount = std::min<std::uint64_t>(firstEntry.Be32(kPmMapEntries), kMaxAppleMapEntries);
  const std::uint64_t mediumBlocks = device.sizeBytes / blockSize;
  entryCount = mapStart < mediumBlocks ? std::min(entryCount, mediumBlocks - mapStart) : 0;

  for (std::uint64_t done = 0; done < entryCount;) {
    const std::uint64_t pieceEntries = std::min(kEntriesPerRead, entryCount - done);
    const std::vector<std::uint8_t> piece =
        ReadSectors(reader, device, mapStart + done, pieceEntries * blockSize);
    if (piece.empty()) return;
    const ByteView map(piece.data(), piece.size());
    for (std::uint64_t i = 0; i < pieceEntries; ++i) {
      const ByteView entry = map.Sub(static_cast<std::size_t>(i * blockSize), blockSize);
      const std::string type = AnsiToUtf8(entry.CString(kPmType, kPmTypeLength));
      if (!IsHfsPartitionType(type)) continue;
      IdentifyVolume(reader, device, entry.Be32(kPmStartBlock), entry.Be32(kPmBlockCount), counter);
    }
    done += pieceEntries;
  }
}

}  // namespace mendora::maps
