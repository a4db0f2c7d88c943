// SVR4 VTOC inside a Unix System V (0x63) slot, two sectors at sector 29 of the slot.
#include <cstdint>
#include <string>

#include "device/maps/map_steps.h"

namespace mendora::maps {

namespace {

// Counted from the start of the slot: for a slot at sector 63 the VTOC is read at sector 92.
constexpr std::uint64_t kVtocSector = 29;
// VTOC fields (little-endian).
constexpr std::size_t kSanity = 4;           // 32-bit 0xCA5E600D
constexpr std::size_t kBytesPerSector = 36;  // 32-bit
constexpr std::size_t kSliceStart = 40;      // 32-bit start sector of the slot on the disk
constexpr std::size_t kVtocSanity = 156;     // 32-bit 0x600DDEEE
// The table ends at byte 216 + 16 × 12 = 408, within the two sectors read.
constexpr std::size_t kSlices = 216;         // 16 entries of 12 bytes
constexpr std::size_t kSliceSize = 12;
constexpr std::size_t kSliceCount = 16;
constexpr std::uint32_t kSanityValue = 0xCA5E600D;
constexpr std::uint32_t kVtocSanityValue = 0x600DDEEE;

// VxFS superblock at byte 1,024 of a slice (little-endian).
constexpr std::size_t kVxMagic = 1024;
constexpr std::size_t kVxVersion = 1028;
constexpr std::size_t kVxBlockSize = 1056;
constexpr std::size_t kVxSize = 1060;
constexpr std::size_t kVxAltOffset = 1392;
constexpr std::size_t kVxAuxCount = 1400;
constexpr std::size_t kVxAuxSize = 1412;
constexpr std::uint32_t kVxMagicValue = 0xA501FCF5;
// The probe reads 8 sectors of the slice, but never more than this.
constexpr std::uint64_t kVxProbeLimit = 64 * 1024;

struct VtocTag {
  std::uint16_t tag;
  const char* label;
};

constexpr VtocTag kVtocTags[] = {
    {1, "boot"},  {2, "root"},  {3, "swap"},  {4, "user"},   {5, "disk"},
    {6, "sector"}, {7, "other"}, {8, "track"}, {9, "stand"},  {10, "var"},
    {11, "home"}, {12, "dump"}, {13, "alternate"}, {14, "public"}, {15, "private"},
};

// Null for a tag outside 1 to 15; ParseVtoc then leaves the label as it is.
const char* TagLabel(std::uint16_t tag) {
  for (const VtocTag& t : kVtocTags)
    if (t.tag == tag) return t.label;
  return nullptr;
}

// Stores a copy, so the caller can go on changing entry for the next slice. The counter moves only
// here, so skipped slices leave no gap in the numbering.
void AppendNumbered(DiskDevice& device, PartitionEntry& entry, int& counter) {
  entry.name = "Partition" + std::to_string(counter);
  device.partitions.push_back(entry);
  ++counter;
}

}  // namespace

void CheckVxfsSlice(SectorReader& reader, PartitionEntry& entry) {
  // 512-byte sectors give 4,096 bytes, enough for the last field read, which ends at byte 1,416.
  // The limit takes effect for sectors above 8,192 bytes.
  std::uint64_t length = std::uint64_t{entry.sectorSize} * 8;
  if (length > kVxProbeLimit) length = kVxProbeLimit;
  const std::vector<std::uint8_t> bytes =
      ReadBytes(reader, static_cast<std::uint64_t>(entry.start), length);
  // Also reached when the entry's sector size is 0, since the length is then 0; the entry keeps
  // the values the caller set.
  if (bytes.empty()) return;
  const ByteView s(bytes.data(), bytes.size());
  const std::uint32_t blockSize = s.Le32(kVxBlockSize);
  if (s.Le32(kVxMagic) != kVxMagicValue || blockSize % 512 != 0 || s.Le32(kVxVersion) == 0 ||
      s.failed()) {
    entry.fileSystem = "unix";
    return;
  }
  entry.fileSystem = "VXFS";
  // The superblock's own size replaces the one from the slice table: 1,000 blocks of 1,024 bytes
  // give 1,024,000. Widening before the multiplication keeps large volumes from wrapping at 32
  // bits.
  entry.size = static_cast<std::int64_t>(std::uint64_t{s.Le32(kVxSize)} * blockSize);
  entry.blockSize = blockSize;
  entry.auxCount = s.Le32(kVxAuxCount) * blockSize;
  entry.auxSize = s.Le32(kVxAuxSize);
  // Stored as a byte position on the disk, not within the slice, hence the added start.
  entry.altOffset = entry.start + static_cast<std::int64_t>(std::uint64_t{s.Le32(kVxAltOffset)} * blockSize);
}

void ParseVtoc(SectorReader& reader, DiskDevice& device, std::uint64_t first,
               std::uint64_t count, int& counter) {
  const std::vector<std::uint8_t> bytes =
      ReadSectors(reader, device, first + kVtocSector, 2ULL * device.sectorSize);
  if (bytes.empty()) return;
  const ByteView vtoc(bytes.data(), bytes.size());

  // Describes the whole slot at first. It is appended like this when the sanity values do not
  // match; otherwise it is the working copy that each slice overwrites.
  PartitionEntry entry;
  entry.devicePath = device.path;
  entry.start = SectorToBytes(first, device.sectorSize);
  entry.size = SectorToBytes(count, device.sectorSize);
  entry.sectorSize = device.sectorSize;
  entry.fileSystem = "unix";
  entry.kind = kOriginMap;

  if (vtoc.Le32(kSanity) != kSanityValue || vtoc.Le32(kVtocSanity) != kVtocSanityValue) {
    AppendNumbered(device, entry, counter);
    return;
  }
  const std::uint32_t bytesPerSector = vtoc.Le32(kBytesPerSector);
  const std::uint32_t sliceBase = vtoc.Le32(kSliceStart);
  // Taken before the loop, because CheckVxfsSlice writes into entry and the slot's values would be
  // lost after the first slice.
  const PartitionEntry slotDefaults = entry;
  for (std::size_t i = 0; i < kSliceCount; ++i) {
    const std::size_t at = kSlices + i * kSliceSize;
    const std::uint16_t tag = vtoc.Le16(at);
    if (tag == 0 || vtoc.failed()) continue;
    // A tag without a name keeps the label of the slice before; the VxFS values of the
    // slice before never carry over.
    if (const char* label = TagLabel(tag)) entry.label = label;
    // The reset matters most when the next probe cannot read: CheckVxfsSlice then changes nothing,
    // and a "VXFS" from the slice before would otherwise stay.
    entry.fileSystem = slotDefaults.fileSystem;
    entry.blockSize = slotDefaults.blockSize;
    entry.auxCount = slotDefaults.auxCount;
    entry.auxSize = slotDefaults.auxSize;
    entry.altOffset = slotDefaults.altOffset;
    // Slices use the sector size stated in the VTOC, which may differ from the device's. It must
    // be set before the probe, which derives its read length from it.
    entry.sectorSize = bytesPerSector;
    // The base comes from the VTOC, not from the slot's first sector. With base 63, slice start
    // 1,000 and 512-byte sectors, the slice begins at 1,063 × 512 = 544,256.
    const std::uint32_t sliceStart = sliceBase + vtoc.Le32(at + 4);  // added in 32 bits
    entry.start = static_cast<std::int64_t>(std::uint64_t{sliceStart} * bytesPerSector);
    entry.size = static_cast<std::int64_t>(std::uint64_t{vtoc.Le32(at + 8)} * bytesPerSector);
    // Must follow the start and size: the probe reads at the start and may replace the size.
    CheckVxfsSlice(reader, entry);
    AppendNumbered(device, entry, counter);
  }
}

}  // namespace mendora::maps
