#include "device/fs_identify.h"

#include <algorithm>
#include <vector>

#include "device/aligned_bytes.h"
#include "device/fs/recogniser.h"

namespace mendora {

bool IdentifyVolume(SectorReader& reader, DiskDevice& device, std::uint64_t firstSector,
                    std::uint64_t sectorCount, int& counter) {
  const std::uint64_t sectorSize = device.sectorSize;
  const std::uint64_t length = kIdentifySectors * sectorSize;
  if (sectorSize == 0 || length > UINT32_MAX) return false;
  // A slot that starts beyond what a 64-bit byte offset can address cannot be read.
  if (firstSector > static_cast<std::uint64_t>(INT64_MAX) / sectorSize) return false;
  const std::uint64_t maxCount = static_cast<std::uint64_t>(INT64_MAX) / sectorSize;

  // Cut at the end of the medium; what cannot be read is zeros.
  AlignedBytes buffer(static_cast<std::size_t>(length));
  const FillResult read = reader.Fill(buffer.data(), static_cast<std::uint32_t>(length), firstSector * sectorSize);
  if (read.delivered == 0) return false;
  const ByteView slot(buffer.data(), read.inMedium);

  PartitionEntry entry;
  entry.devicePath = device.path;
  entry.name = "Partition" + std::to_string(counter);
  entry.start = static_cast<std::int64_t>(firstSector * sectorSize);
  entry.size = static_cast<std::int64_t>(std::min(sectorCount, maxCount) * sectorSize);
  entry.sectorSize = device.sectorSize;
  entry.kind = kOriginMap;

  for (const FsRecogniser& r : FileSystemRecognisers()) {
    const ByteView structure = slot.From(r.offset);
    if (structure.size() == 0 || !structure.Matches(0, r.signature) || !r.recognise(structure))
      continue;
    r.fill(structure, entry);
    if (r.labelFromVolume) entry.label = ReadVolumeLabel(reader, entry.start, entry.fileSystem);
    device.partitions.push_back(entry);
    ++counter;
    return true;
  }

  entry.fileSystem = "Unknown";
  entry.sectorSize = device.sectorSize;
  if (entry.size > 0) {
    device.partitions.push_back(entry);
    ++counter;
  }
  return true;
}

}  // namespace mendora
