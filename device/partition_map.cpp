#include "device/partition_map.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "device/fs_identify.h"
#include "device/maps/map_steps.h"

namespace mendora {

namespace maps {

std::vector<std::uint8_t> ReadBytes(SectorReader& reader, std::uint64_t offset,
                                    std::uint64_t length) {
  constexpr auto kMaxPosition = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (length == 0 || length > std::numeric_limits<std::uint32_t>::max()) return {};
  if (offset > kMaxPosition || length > kMaxPosition - offset) return {};
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
  if (reader.Fill(buffer.data(), static_cast<std::uint32_t>(length), offset).delivered == 0) return {};
  return buffer;
}

std::int64_t SectorToBytes(std::uint64_t sector, std::uint64_t sectorSize) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (sectorSize != 0 && sector > kMax / sectorSize) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(sector * sectorSize);
}

std::vector<std::uint8_t> ReadSectors(SectorReader& reader, const DiskDevice& device,
                                      std::uint64_t sector, std::uint64_t length) {
  const std::uint64_t sectorSize = device.sectorSize;
  if (sectorSize == 0 || sector > std::numeric_limits<std::uint64_t>::max() / sectorSize) return {};
  return ReadBytes(reader, sector * sectorSize, length);
}

bool IsLvmLabel(ByteView secondSector) { return secondSector.Matches(0, "LABELONE"); }

}  // namespace maps

namespace {

// A volume boot sector rather than an MBR: a short or near x86 jump as a boot sector has it.
bool LooksLikeBootSector(ByteView s) {
  const std::uint8_t b0 = s.U8(0);
  if (b0 == 0xEB && s.U8(2) == 0x90) return s.U8(1) != 0x48 && s.U8(1) != 0x63;
  return b0 == 0xE9 && s.U8(11) == 0x00 && s.U8(12) == 0x02;
}

bool IsSunLabel(ByteView s) {
  return s.U8(508) == 0xDA && s.U8(509) == 0xBE && s.U8(188) == 0x60 && s.U8(189) == 0x0D &&
         s.U8(190) == 0xDE && s.U8(191) == 0xEE;
}

// Walks the map that the first four sectors announce, or identifies the whole medium.
void AnalyseFromFirstSectors(SectorReader& reader, DiskDevice& device, ByteView sectors) {
  int counter = 0;

  const bool signature = sectors.U8(510) == 0x55 && sectors.U8(511) == 0xAA;
  bool emptyMbr = false;
  if (signature && !LooksLikeBootSector(sectors)) {
    device.mapScheme = kMapMbrOrNone;
    device.sectorSize = maps::GptSectorSize(reader, device, sectors);
    const std::size_t before = device.partitions.size();
    if (maps::ParseMbr(reader, device, sectors, counter) &&
        (device.partitions.size() > before || device.mapScheme != kMapMbrOrNone))
      return;
    // Four empty slots map nothing, nor do slots none of which gives a partition (they lie
    // past the end of the medium, or are of types that hold no volume). Hybrid CD images
    // carry such a sector ahead of an Apple map or of a volume filling the medium (some
    // writers leave stray bytes in its slots), so the sector is read on as one without the
    // signature; the whole medium then counts only as a file system recognised on it.
    emptyMbr = true;
  }
  if (!signature || emptyMbr) {
    if (maps::IsLvmLabel(sectors.Sub(512, 8))) return;
    if (sectors.Matches(0, "ER")) {
      device.mapScheme = kMapApple;
      maps::ParseApplePartitionMap(reader, device, sectors);
      return;
    }
    if (IsSunLabel(sectors)) return;
  }

  // The read above succeeded, so sectorSize is not 0. A size beyond INT64_MAX counts as 0.
  const auto sectorCount = static_cast<std::int64_t>(device.sizeBytes) /
                           static_cast<std::int64_t>(device.sectorSize);
  IdentifyVolume(reader, device, 0, sectorCount > 0 ? static_cast<std::uint64_t>(sectorCount) : 0,
                 counter);
  if (emptyMbr && !device.partitions.empty() && device.partitions.back().fileSystem == "Unknown")
    device.partitions.pop_back();
}

}  // namespace

bool AnalyseDevice(SectorReader& reader, DiskDevice& device) {
  const std::uint64_t length = 4ULL * device.sectorSize;
  if (length == 0 || length > std::numeric_limits<std::uint32_t>::max()) {
    reader.lastError = 0;
    return false;
  }
  std::vector<std::uint8_t> first(static_cast<std::size_t>(length));
  const FillResult read = reader.Fill(first.data(), static_cast<std::uint32_t>(length), 0);
  const int error = read.error;
  if (read.delivered == 0) return false;
  AnalyseFromFirstSectors(reader, device, ByteView(first.data(), first.size()));
  // Later reads of the walk do not hide why the first sectors came back short.
  reader.lastError = error;
  return error == 0;
}

int AnalyseDeviceReadError(SectorReader& reader, DiskDevice& device) {
  return AnalyseDevice(reader, device) ? 0 : reader.lastError;
}

std::string FirstSectorsReadError(int error) {
  return std::string("cannot read the first sectors: ") + std::strerror(error);
}

}  // namespace mendora
