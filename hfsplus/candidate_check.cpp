#include "hfsplus/candidate_check.h"

#include <vector>

#include "device/fs_identify.h"
#include "device/hfs_flavour.h"
#include "device/hfs_layout.h"
#include "hfsplus/btree_check.h"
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
  const ByteView span(header);
  if (!span.Contains(0, kVolumeHeaderOffset + kVolumeHeaderBytes) || candidate.start < 0 ||
      candidate.dataOffset < 0)
    return false;
  const ByteView h = span.From(kVolumeHeaderOffset);
  const auto start = static_cast<std::uint64_t>(candidate.start);
  const std::uint64_t blockSize = candidate.blockSize;
  auto headerNode = [](std::span<const std::uint8_t> s) { return IsHeaderNode(s, kHfsSectorBytes); };
  // Products of 32-bit factors fit; sums saturate, and a read there fails.
  switch (FlavourOf(candidate)) {
    case HfsFlavour::Plus:
    case HfsFlavour::X: {
      const std::uint64_t catalogStart = DecodeVolumeHeader(h).catalogFile.extents[0].startBlock;
      return ReadAndCheck(reader, candidate, SaturatingAdd(catalogStart * blockSize, start), messages,
                          headerNode);
    }
    case HfsFlavour::Wrapped: {
      const MasterDirectoryBlock mdb = DecodeMasterDirectoryBlock(h);
      const std::uint64_t embeddedStart = mdb.drEmbedExtent.startBlock;
      const std::uint64_t wrapperBlockSize = mdb.drAlBlkSiz;
      const std::uint64_t firstBlockSector = mdb.drAlBlSt;
      const std::uint64_t at = SaturatingAdd(
          SaturatingAdd(embeddedStart * wrapperBlockSize, firstBlockSector * kHfsSectorBytes), start);
      return ReadAndCheck(reader, candidate, at, messages, [](std::span<const std::uint8_t> s) {
        const std::uint16_t signature = ByteView(s).Be16(kVolumeHeaderOffset);
        return signature == kPlusSignature || signature == kHfsxSignature;
      });
    }
    case HfsFlavour::Classic: {
      const std::uint64_t catalogStart = DecodeMasterDirectoryBlock(h).drCTExtRec[0].startBlock;
      const std::uint64_t at = SaturatingAdd(
          SaturatingAdd(catalogStart * blockSize, static_cast<std::uint64_t>(candidate.dataOffset)),
          start);
      return ReadAndCheck(reader, candidate, at, messages, headerNode);
    }
    case HfsFlavour::None:
      break;
  }
  return false;
}

bool IsPartitionKnown(const OperationContext& context, const PartitionEntry& candidate) {
  if (!context.device) return false;
  for (const PartitionEntry& p : context.device->partitions) {
    if (p.start == candidate.start && p.size == candidate.size &&
        p.fileSystem == candidate.fileSystem && p.dataOffset == candidate.dataOffset &&
        p.auxCount == candidate.auxCount && p.auxSize == candidate.auxSize)
      return true;
  }
  return false;
}

}  // namespace mendora
