#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "device/aligned_bytes.h"
#include "hfsplus/hfs_volume.h"
#include "hfsplus/read_span.h"

namespace mendora {

namespace {

std::int64_t ClampToInt64(std::uint64_t v) {
  return v > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(v);
}

// Byte position of allocation block 0: the partition's start plus its data offset.
std::uint64_t BlockZeroOffset(const HfsVolume& volume) {
  if (!volume.partition) return 0;
  const std::int64_t start = volume.partition->start;
  const std::int64_t data = volume.partition->dataOffset;
  if (start < 0 || data < 0) return std::numeric_limits<std::uint64_t>::max();
  return SaturatingAdd(static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(data));
}

std::string_view DeviceNameOf(const HfsVolume& volume, const SectorReader& reader) {
  if (volume.device) return volume.device->displayName;
  return reader.device ? std::string_view(reader.device->displayName) : std::string_view{};
}

template <std::size_t ExtentsPerRecord>
std::uint32_t ReadForkThrough(HfsVolume& volume, SectorReader& reader, const CatalogNode& fork,
                              void* destination, std::uint64_t offset, std::uint32_t length) {
  auto* out = static_cast<std::uint8_t*>(destination);
  std::uint32_t delivered = 0;
  std::uint32_t remaining = length;
  std::uint64_t cursor = 0;
  ForEachForkExtent(volume, fork, ExtentsPerRecord, [&] { return remaining > 0; }, [&](const Extent& e) {
    const std::uint32_t n = ReadExtentPiece(cursor, e.blockCount, volume, reader, e.startBlock,
                                            out + delivered, remaining, offset);
    delivered += n;
    remaining -= n;
    offset += n;
  });
  if (remaining > 0) std::memset(out + delivered, 0, remaining);
  return delivered;
}

// Empties a fork descriptor and gives it its file ID.
void ResetFork(CatalogNode& fork, std::uint32_t fileId) {
  fork = CatalogNode{};
  fork.cnid = fileId;
}

// Gives a fork descriptor a fork's size and every extent of its record, empty ones included.
template <std::size_t N>
void FillFork(CatalogNode& fork, std::uint64_t size, const std::array<Extent, N>& extents) {
  fork.size = size;
  fork.extents.assign(extents.begin(), extents.end());
}

}  // namespace

std::uint32_t SectorSizeOf(const HfsVolume& volume) {
  const std::uint32_t s = volume.partition ? volume.partition->sectorSize : 0;
  return NormalSectorSize(s);
}

std::string VolumeName(const HfsVolume& volume) {
  std::string name = volume.device ? volume.device->displayName : std::string();
  if (volume.partition && !volume.partition->name.empty()) name += ": " + volume.partition->name;
  return name;
}

std::uint64_t ClampToVolume(const HfsVolume& volume, std::uint64_t size) {
  std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
  if (volume.partition && volume.partition->size > 0)
    limit = static_cast<std::uint64_t>(volume.partition->size);
  if (volume.device && volume.device->sizeBytes > 0) {
    const std::int64_t start = volume.partition ? volume.partition->start : 0;
    const std::uint64_t offset = start > 0 ? static_cast<std::uint64_t>(start) : 0;
    const std::uint64_t medium = volume.device->sizeBytes;
    limit = std::min(limit, medium > offset ? medium - offset : 0);
  }
  return std::min(size, limit);
}

std::uint32_t NormalSectorSize(std::uint32_t sectorSize) {
  return sectorSize == 0 || sectorSize > kMaxSectorSize ? 512 : sectorSize;
}

std::uint32_t HeaderSpanBytes(std::uint32_t sectorSize) {
  return std::max<std::uint32_t>(4 * NormalSectorSize(sectorSize), 2048);
}

namespace {

// One read of at most kReadPieceBytes plus two sectors: straight into the destination when
// both ends are aligned, else through a bounce buffer of the aligned span. Reports each stretch
// of the asked bytes that could not be read.
bool ReadPiece(SectorReader& reader, std::uint64_t s, std::uint64_t offset, std::uint8_t* out,
               std::uint32_t length, Reporter* messages, std::string_view deviceName) {
  const std::uint64_t aligned = offset / s * s;
  const std::uint64_t skew = offset - aligned;
  const std::uint64_t span = (offset + length + s - 1) / s * s - aligned;
  FillResult read;
  if (skew == 0 && span == length) {
    read = reader.Fill(out, length, aligned);
  } else {
    AlignedBytes bounce(span);
    read = reader.Fill(bounce.data(), static_cast<std::uint32_t>(span), aligned);
    std::memcpy(out, bounce.data() + skew, length);
  }
  return ReportUnread(read, offset, offset + length, messages, deviceName) == 0;
}

}  // namespace

bool ReadSpan(SectorReader& reader, std::uint32_t sectorSize, std::uint64_t offset,
              void* destination, std::uint32_t length, Reporter* messages,
              std::string_view deviceName) {
  if (length == 0) return true;
  auto* out = static_cast<std::uint8_t*>(destination);
  const std::uint64_t s = NormalSectorSize(sectorSize);
  if (offset > std::numeric_limits<std::uint64_t>::max() - length - s) {
    std::memset(out, 0, length);
    SendReadError(messages, "error", deviceName, ClampToInt64(offset), kLogError);
    return false;
  }
  // Pieces after the first start on a sector boundary.
  const std::uint64_t whole = kReadPieceBytes / s * s;
  bool ok = true;
  while (length > 0) {
    const std::uint64_t room = whole - (offset % s);
    const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, room));
    ok = ReadPiece(reader, s, offset, out, piece, messages, deviceName) && ok;
    offset += piece;
    out += piece;
    length -= piece;
  }
  return ok;
}

bool ReadBytes(HfsVolume& volume, SectorReader& reader, std::uint64_t offset, void* destination,
               std::uint32_t length) {
  return ReadSpan(reader, SectorSizeOf(volume), offset, destination, length,
                  volume.messageReceiver, DeviceNameOf(volume, reader));
}

std::uint32_t ReadExtentPiece(std::uint64_t& cursor, std::uint32_t blockCount, HfsVolume& volume,
                              SectorReader& reader, std::uint32_t startBlock, void* destination,
                              std::uint32_t remaining, std::uint64_t offset) {
  const std::uint64_t blockSize = volume.partition ? volume.partition->blockSize : 0;
  const std::uint64_t extentBytes = blockCount * blockSize;
  cursor = SaturatingAdd(cursor, extentBytes);
  if (cursor <= offset || remaining == 0) return 0;
  // Bytes from the offset to the end of this extent; an offset before the extent reads
  // from the extent's start.
  const std::uint64_t untilEnd = std::min(cursor - offset, extentBytes);
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, untilEnd));
  if (startBlock == kUnmappedBlock) {
    std::memset(destination, 0, n);
    SendLog(volume.messageReceiver, "warning",
            std::string(DeviceNameOf(volume, reader)) + ": " + std::to_string(n) +
                " bytes of a file from its byte " + std::to_string(cursor - untilEnd) +
                " lie in blocks whose extents record is missing; they are written as zeros",
            kLogWarning);
    return n;
  }
  const std::uint64_t position =
      SaturatingAdd(SaturatingAdd(startBlock * blockSize, BlockZeroOffset(volume)),
                    extentBytes - untilEnd);
  ReadBytes(volume, reader, position, destination, n);
  return n;
}

std::uint32_t ReadFork(HfsVolume& volume, SectorReader& reader, const CatalogNode& fork,
                       void* destination, std::uint64_t offset, std::uint32_t length) {
  return ReadForkThrough<kPlusExtentsPerRecord>(volume, reader, fork, destination, offset, length);
}

std::uint32_t ReadForkHfs(HfsVolume& volume, SectorReader& reader, const CatalogNode& fork,
                          void* destination, std::uint64_t offset, std::uint32_t length) {
  return ReadForkThrough<kClassicExtentsPerRecord>(volume, reader, fork, destination, offset, length);
}

bool ReadVolumeHeader(HfsVolume& volume, SectorReader& reader) {
  ResetFork(volume.catalogFork, kCatalogFileId);
  ResetFork(volume.extentsFork, kExtentsFileId);
  if (!volume.partition) return false;
  const PartitionEntry& p = *volume.partition;
  const std::int64_t base = p.altOffset > 0 ? p.altOffset : p.start;
  if (base < 0 || p.dataOffset < 0) return false;
  std::vector<std::uint8_t> buffer(HeaderSpanBytes(p.sectorSize));
  const std::uint64_t at =
      SaturatingAdd(static_cast<std::uint64_t>(base), static_cast<std::uint64_t>(p.dataOffset));
  if (!ReadBytes(volume, reader, at, buffer.data(), static_cast<std::uint32_t>(buffer.size())))
    return false;
  const VolumeHeader header =
      DecodeVolumeHeader(ByteView(buffer.data(), buffer.size()).From(kVolumeHeaderOffset));
  FillFork(volume.catalogFork, header.catalogFile.logicalSize, header.catalogFile.extents);
  FillFork(volume.extentsFork, header.extentsFile.logicalSize, header.extentsFile.extents);
  return true;
}

bool ReadMasterDirectoryBlock(HfsVolume& volume, SectorReader& reader) {
  ResetFork(volume.catalogFork, kCatalogFileId);
  ResetFork(volume.extentsFork, kExtentsFileId);
  if (!volume.partition || volume.partition->start < 0) return false;
  const PartitionEntry& p = *volume.partition;
  std::vector<std::uint8_t> buffer(HeaderSpanBytes(p.sectorSize));
  if (!ReadBytes(volume, reader, static_cast<std::uint64_t>(p.start), buffer.data(),
                 static_cast<std::uint32_t>(buffer.size())))
    return false;
  const MasterDirectoryBlock mdb =
      DecodeMasterDirectoryBlock(ByteView(buffer.data(), buffer.size()).From(kVolumeHeaderOffset));
  FillFork(volume.catalogFork, mdb.drCTFlSize, mdb.drCTExtRec);
  FillFork(volume.extentsFork, mdb.drXTFlSize, mdb.drXTExtRec);
  return true;
}

bool ReadEmbeddedGeometry(HfsVolume& volume) {
  if (!volume.device || !volume.partition) return false;
  SectorReader reader{-1, volume.device};
  if (!reader.Open()) {
    SendOpenError(volume.messageReceiver, "error", volume.device->displayName, kLogError);
    return false;
  }
  PartitionEntry& p = *volume.partition;
  std::vector<std::uint8_t> buffer(HeaderSpanBytes(p.sectorSize));
  const std::uint64_t at = BlockZeroOffset(volume);
  const bool ok = ReadBytes(volume, reader, at, buffer.data(),
                            static_cast<std::uint32_t>(buffer.size()));
  if (ok) {
    const VolumeHeader header =
        DecodeVolumeHeader(ByteView(buffer.data(), buffer.size()).From(kVolumeHeaderOffset));
    p.blockSize = header.blockSize;
    p.auxCount = header.journalInfoBlock;
  }
  reader.Close();
  return ok;
}

}  // namespace mendora
