// GPT reached through a protective (0xEE) MBR slot.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "device/fs_identify.h"
#include "device/maps/map_steps.h"

namespace mendora::maps {

namespace {

// Header fields (little-endian).
constexpr std::size_t kEntryArrayLba = 72;  // 64-bit first sector of the entry array
constexpr std::size_t kEntryCount = 80;     // 32-bit number of entries
constexpr std::size_t kEntrySize = 84;      // 32-bit size of one entry
// Entry fields.
constexpr std::size_t kFirstLba = 32;       // 64-bit first sector
constexpr std::size_t kLastLba = 40;        // 64-bit last sector, inclusive

constexpr std::uint32_t kMaxEntries = 128;
// At most this much of the entry array is read (a standard array is 16 KiB); entries past
// it, or past the end of the medium, read as absent.
constexpr std::uint64_t kMaxArrayRead = 16 * 1024 * 1024;

// The sector sizes GPT disks are written with.
constexpr std::uint32_t kGptSectorSizes[] = {512, 4096};

bool HeaderAt(SectorReader& reader, ByteView first, std::uint64_t offset) {
  if (first.Contains(offset, 8)) return first.Matches(offset, "EFI PART");
  const std::vector<std::uint8_t> bytes = ReadBytes(reader, offset, 8);
  return bytes.size() == 8 && ByteView(bytes.data(), bytes.size()).Matches(0, "EFI PART");
}

}  // namespace

std::uint32_t GptSectorSize(SectorReader& reader, const DiskDevice& device, ByteView first) {
  bool protective = false;
  for (std::size_t at = 446; at < 510; at += 16) protective |= first.U8(at + 4) == 0xEE;
  if (!protective || HeaderAt(reader, first, device.sectorSize)) return device.sectorSize;
  for (const std::uint32_t size : kGptSectorSizes)
    if (size != device.sectorSize && HeaderAt(reader, first, size)) return size;
  return device.sectorSize;
}

void ParseGpt(SectorReader& reader, DiskDevice& device, std::uint64_t headerSector, int& counter) {
  const std::vector<std::uint8_t> headerBytes =
      ReadSectors(reader, device, headerSector, device.sectorSize);
  if (headerBytes.empty()) return;
  const ByteView header(headerBytes.data(), headerBytes.size());
  const std::uint64_t arraySector = header.Le64(kEntryArrayLba);
  const std::uint32_t entryCount = header.Le32(kEntryCount);
  const std::uint32_t entrySize = header.Le32(kEntrySize);
  if (header.failed() || entryCount > kMaxEntries || entrySize == 0) return;
  const std::uint64_t arrayBytes = std::uint64_t{entryCount} * entrySize;
  if (arrayBytes > std::numeric_limits<std::uint32_t>::max()) return;

  std::uint64_t readBytes = std::min(arrayBytes, kMaxArrayRead);
  const auto arrayOffset = static_cast<std::uint64_t>(SectorToBytes(arraySector, device.sectorSize));
  if (device.sizeBytes > arrayOffset) readBytes = std::min(readBytes, device.sizeBytes - arrayOffset);
  const std::vector<std::uint8_t> arrayData = ReadSectors(reader, device, arraySector, readBytes);
  if (arrayData.empty()) return;
  const ByteView entries(arrayData.data(), arrayData.size());
  for (std::uint32_t i = 0; i < entryCount; ++i) {
    const ByteView entry = entries.Sub(std::size_t{i} * entrySize, entrySize);
    const std::uint64_t first = entry.Le64(kFirstLba);
    const std::uint64_t last = entry.Le64(kLastLba);
    if (entry.failed() || last <= first) continue;  // empty, reversed, one-sector or too short
    IdentifyVolume(reader, device, first, last - first + 1, counter);
  }
}

}  // namespace mendora::maps
