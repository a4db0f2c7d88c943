// Volume labels that need a further read (NTFS, FAT32, FAT16, exFAT) and the NTFS
// update-sequence fixup. Every read goes through SectorReader::Fill, so a short read leaves
// no stale bytes, and every offset into a buffer goes through a ByteView.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "device/byte_view.h"
#include "device/fs_identify.h"
#include "device/text_codec.h"

namespace mendora {
namespace {

constexpr std::size_t kDirEntryBytes = 32;
constexpr std::size_t kMftRecordBytes = 1024;

// Reads length bytes at a byte offset, zeros for what cannot be read; empty when nothing could
// be read or the offset is negative. The buffer is cut at the medium's end.
std::vector<std::uint8_t> ReadAt(SectorReader& reader, std::int64_t offset, std::uint32_t length) {
  if (offset < 0 || length == 0) return {};
  std::vector<std::uint8_t> buffer(length);
  const FillResult read = reader.Fill(buffer.data(), length, static_cast<std::uint64_t>(offset));
  buffer.resize(read.delivered == 0 ? 0 : read.inMedium);
  return buffer;
}

// Byte offset start + sectors × bytesPerSector, or -1 when sectors is negative or the result
// does not fit in a signed 64-bit offset.
std::int64_t SectorOffset(std::int64_t start, std::int64_t sectors, std::uint32_t bytesPerSector) {
  if (start < 0 || sectors < 0) return -1;
  if (bytesPerSector != 0 && sectors > (INT64_MAX - start) / bytesPerSector) return -1;
  return start + sectors * static_cast<std::int64_t>(bytesPerSector);
}

// The FAT volume-label entry among the first maxEntries directory entries: the first entry
// with attribute 0x08 or 0x28 gives its 11 name bytes (trailing blanks kept); an entry whose
// first 16 bytes are all zero ends the search.
std::string FatLabelEntry(ByteView dir, std::size_t maxEntries) {
  for (std::size_t i = 0; i < maxEntries; ++i) {
    const ByteView entry = dir.Sub(i * kDirEntryBytes, kDirEntryBytes);
    if (entry.failed()) break;
    const bool allZero =
        std::all_of(entry.data(), entry.data() + 16, [](std::uint8_t c) { return c == 0; });
    if (allZero) break;
    const std::uint8_t attribute = entry.U8(11);
    if (attribute == 0x08 || attribute == 0x28) {
      return AnsiToUtf8({reinterpret_cast<const char*>(entry.data()), 11});
    }
  }
  return {};
}

std::string Fat32Label(SectorReader& reader, std::int64_t start, ByteView boot) {
  const std::uint32_t bytesPerSector = boot.Le16(11);
  const std::int64_t sectors = std::int64_t{boot.Le16(14)} +
                               std::int64_t{boot.U8(16)} * boot.Le32(36) +
                               (std::int64_t{boot.Le32(44)} - 2) * boot.U8(13);
  const auto dir = ReadAt(reader, SectorOffset(start, sectors, bytesPerSector), 512);
  return FatLabelEntry(ByteView(dir.data(), dir.size()), 16);
}

std::string Fat16Label(SectorReader& reader, std::int64_t start, ByteView boot) {
  const std::uint32_t bytesPerSector = boot.Le16(11);
  const std::int64_t sectors =
      std::int64_t{boot.Le16(14)} + std::int64_t{boot.U8(16)} * boot.Le16(22);
  const std::uint32_t rootBytes = boot.Le16(17) * 32u;
  const auto dir = ReadAt(reader, SectorOffset(start, sectors, bytesPerSector), rootBytes);
  return FatLabelEntry(ByteView(dir.data(), dir.size()), 32);
}

std::string NtfsLabel(SectorReader& reader, std::int64_t start, ByteView boot) {
  const std::uint32_t bytesPerSector = boot.Le16(11);
  // Record 3 of the MFT, the volume record, is six sectors in with 1,024-byte records on
  // 512-byte sectors.
  const std::uint64_t mftSector = boot.Le64(48) * boot.U8(13);
  if (mftSector > static_cast<std::uint64_t>(INT64_MAX) - 6) return {};
  const std::int64_t offset =
      SectorOffset(start, static_cast<std::int64_t>(mftSector + 6), bytesPerSector);
  auto record = ReadAt(reader, offset, 2 * bytesPerSector);
  if (record.size() < kMftRecordBytes || !ApplyMftFixup(record.data())) return {};

  const ByteView rec(record.data(), kMftRecordBytes);
  std::size_t off = rec.Le16(20);
  while (rec.Contains(off, 8)) {
    const std::uint32_t type = rec.Le32(off);
    const std::uint32_t length = rec.Le32(off + 4);
    if (type == 0xFFFFFFFF || length == 0 || !rec.Contains(off, length)) break;
    const ByteView attribute = rec.Sub(off, length);
    if (type == 0x60) {
      const std::uint32_t valueLength = attribute.Le32(16);
      const std::uint16_t valueOffset = attribute.Le16(20);
      if (!attribute.failed() && valueLength != 0) {
        const ByteView value = attribute.Sub(valueOffset, valueLength);
        if (value.failed()) return {};
        return Utf16LeBytesToUtf8(value.data(), value.size());
      }
    }
    off += length;
  }
  return {};
}

std::string ExfatLabel(SectorReader& reader, std::int64_t start, ByteView boot) {
  const unsigned sectorShift = boot.U8(108);
  const unsigned clusterShift = boot.U8(109);
  // exFAT allows 512- to 4,096-byte sectors and clusters of at most 32 MiB; anything else
  // is damage, and no buffer is sized from it.
  if (sectorShift < 9 || sectorShift > 12 || clusterShift > 25 - sectorShift) return {};
  const std::uint32_t bytesPerSector = 1u << sectorShift;
  const std::int64_t sectors =
      (std::int64_t{boot.Le32(96)} - 2) * (std::int64_t{1} << clusterShift) + boot.Le32(88);
  const auto dir = ReadAt(reader, SectorOffset(start, sectors, bytesPerSector), 2 * bytesPerSector);
  const ByteView view(dir.data(), dir.size());
  for (std::size_t off = 0; view.Contains(off, kDirEntryBytes); off += kDirEntryBytes) {
    if (view.U8(off) != 0x83) continue;
    const std::size_t count = std::min<std::size_t>(view.U8(off + 1), 11);
    // Up to 11 UTF-16 characters fill bytes 2 to 23 of the 32-byte entry.
    return Utf16LeBytesToUtf8(view.data() + off + 2, count * 2);
  }
  return {};
}

}  // namespace

std::string ReadVolumeLabel(SectorReader& reader, std::int64_t start, std::string_view fileSystem) {
  const auto bootBytes = ReadAt(reader, start, 1024);
  if (bootBytes.size() < 512) return {};
  const ByteView boot(bootBytes.data(), bootBytes.size());
  if (fileSystem == "FAT32") return Fat32Label(reader, start, boot);
  if (fileSystem == "NTFS") return NtfsLabel(reader, start, boot);
  if (fileSystem == "FAT16") return Fat16Label(reader, start, boot);
  if (fileSystem == "EXFAT") return ExfatLabel(reader, start, boot);
  return {};
}

bool ApplyMftFixup(std::uint8_t* record) {
  if (record == nullptr) return false;
  const ByteView r(record, kMftRecordBytes);
  const std::uint16_t usaOffset = r.Le16(4);
  if (!r.Matches(0, "FILE")) return false;
  if ((usaOffset & 0xFF) != 0x30 && (usaOffset & 0xFF) != 0x2A) return false;
  // The update sequence number and the saved last words of the two sectors.
  const ByteView usa = r.Sub(usaOffset, 6);
  if (usa.failed()) return false;
  const std::uint16_t usn = usa.Le16(0);
  if (r.Le16(510) != usn || r.Le16(1022) != usn) return false;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::size_t end = 510 + i * 512;
    record[end] = usa.U8(2 + 2 * i);
    record[end + 1] = usa.U8(3 + 2 * i);
  }
  return true;
}

}  // namespace mendora
