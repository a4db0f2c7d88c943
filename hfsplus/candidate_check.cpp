#include <vector>

#include "device/fs_identify.h"
#include "hfsplus/hfs_volume.h"
#include "hfsplus/read_span.h"

namespace mendora {

namespace {

// Reads the 4-sector span at offset and hands it to accept; false when the read fails.
template <typename Accept>
bool ReadAndCheck(SectorReader& reader, const PartitionEntry& candidate, std::uint64_t offset,
                  Reporter* messages, Accept accept) {
  std::vector<std::uint8_t> span(HeaderSpanBytes(candidate.sectorSize));
  const std::string_view name = reader.device ? std::string_view(reader.device->displayName)
                                              : std::string_view{};
  if (!ReadSpan(reader, candidate.sectorSize, offset, span.data(),
                static_cast<std::uint32_t>(span.size()), messages, name))
    return false;
  return accept(std::span<const std::uint8_t>(span));
}

}  // namespace

bool ValidateCandidateVolume(std::span<const std::uint8_t> header, SectorReader& reader,
                             const PartitionEntry& candidate, Reporter* messages) {
  const ByteView h(header);
  if (!h.Contains(0, 1536) || candidate.start < 0 || candidate.dataOffset < 0) return false;
  const std::uint32_t sectorSize = NormalSectorSize(candidate.sectorSize);
  const auto start = static_cast<std::uint64_t>(candidate.start);
  const std::uint64_t blockSize = candidate.blockSize;
  auto headerNode = [sectorSize](std::span<const std::uint8_t> s) {
    return IsHeaderNode(s, sectorSize);
  };
  // Products of 32-bit factors fit; sums saturate, and a read there fails.
  if (candidate.fileSystem == "HFS+" || candidate.fileSystem == "HFSX") {
    const std::uint64_t catalogStart = h.Be32(1312);  // first catalog extent
    return ReadAndCheck(reader, candidate, SaturatingAdd(catalogStart * blockSize, start), messages, headerNode);
  }
  if (candidate.fileSystem == "HFSD") {
    const std::uint64_t embeddedStart = h.Be16(1150);
    const std::uint64_t wrapperBlockSize = h.Be32(1044);
    const std::uint64_t firstBlockSector = h.Be16(1052);
    const std::uint64_t at = SaturatingAdd(
        SaturatingAdd(embeddedStart * wrapperBlockSize, firstBlockSector * kHfsSectorBytes), start);
    return ReadAndCheck(reader, candidate, at, messages, [](std::span<const std::uint8_t> s) {
      const ByteView v(s);
      return v.Matches(1024, "H+") || v.Matches(1024, "HX");
    });
  }
  if (candidate.fileSystem == "HFS") {
    const std::uint64_t catalogStart = h.Be16(1174);  // first catalog extent
    const std::uint64_t at = SaturatingAdd(
        SaturatingAdd(catalogStart * blockSize, static_cast<std::uint64_t>(candidate.dataOffset)),
        start);
    return ReadAndCheck(reader, candidate, at, messages, [](std::span<const std::uint8_t> s) {
      return IsHeaderNode(s, kHfsSectorBytes);
    });
  }
  return false;
}

bool IsPartitionKnown(const HfsVolume& volume, const PartitionEntry& candidate) {
  if (!volume.device) return false;
  for (const PartitionEntry& p : volume.device->partitions) {
    if (p.start == candidate.start && p.size == candidate.size &&
        p.fileSystem == candidate.fileSystem && p.dataOffset == candidate.dataOffset &&
        p.auxCount == candidate.auxCount && p.auxSize == candidate.auxSize)
      return true;
  }
  return false;
}

}  // namespace mendora
