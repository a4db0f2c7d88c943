// The steps of the partition-map analysis, one map scheme per unit. Each step appends the
// partitions it finds to the device, numbered by the running counter it is given; a read
// that fails ends the step that made it, keeping what was appended before.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "device/byte_view.h"
#include "device/disk_device.h"
#include "device/sector_reader.h"

namespace mendora::maps {

// Reads length bytes at a byte offset into a zeroed buffer, so that a short read near the
// end of the medium leaves zeros behind it. Empty when nothing could be read, when length is
// 0 or does not fit one read, or when the offset lies beyond a 64-bit file position.
std::vector<std::uint8_t> ReadBytes(SectorReader& reader, std::uint64_t offset,
                                    std::uint64_t length);
// The same at sector × the device's sectorSize; empty as well when that product overflows.
std::vector<std::uint8_t> ReadSectors(SectorReader& reader, const DiskDevice& device,
                                      std::uint64_t sector, std::uint64_t length);
// sector × sectorSize as a byte offset, saturated at INT64_MAX.
std::int64_t SectorToBytes(std::uint64_t sector, std::uint64_t sectorSize);

// True when the eight bytes at the start of the view are exactly "LABELONE".
bool IsLvmLabel(ByteView secondSector);

// The EBR sectors already followed during one analysis; cuts loops and bounds the chain.
struct EbrChain {
  std::set<std::uint64_t> visited;
};
// At most this many EBRs are followed per analysis.
inline constexpr std::size_t kMaxEbrLinks = 1024;

// The sector size the GPT behind a protective MBR slot was written with, 512 or 4,096: the
// one whose second sector holds the GPT header when the device's second sector does not, as
// on a disk partitioned in an enclosure of 4,096-byte sectors and read without it (or the
// other way round), or its image. Else the device's. first: the sectors read at 0.
std::uint32_t GptSectorSize(SectorReader& reader, const DiskDevice& device, ByteView first);

// Walks the four slots of an MBR sector (the view of the first sectors read); false when all
// four are empty.
bool ParseMbr(SectorReader& reader, DiskDevice& device, ByteView sector, int& counter);
// Reads the EBR at an absolute sector and walks its slots; links to further EBRs are taken
// relative to the extended base. An EBR reached a second time, or beyond kMaxEbrLinks, is
// not read again.
void ParseEbr(SectorReader& reader, DiskDevice& device, std::uint64_t sector,
              std::uint64_t extendedBase, int& counter, EbrChain& chain);
// Acts on one non-extended slot by its type: GPT, VTOC, nothing, or file-system
// identification at base + first.
void DispatchSlot(SectorReader& reader, DiskDevice& device, std::uint64_t base,
                  std::uint8_t type, std::uint32_t first, std::uint32_t count, int& counter);

// Reads a GPT header at an absolute sector and identifies each used entry. A header
// claiming more than 128 entries, an entry size of 0 or an array larger than 32 bits of
// bytes yields nothing; of a larger array than 16 MiB, or one running past the end of the
// medium, only the entries read are taken. CRCs, signature and type GUIDs are not examined.
void ParseGpt(SectorReader& reader, DiskDevice& device, std::uint64_t headerSector, int& counter);

// Reads the VTOC at sector first + 29 of a System V slot and appends one entry per slice
// (or the whole slot as "unix" when the VTOC's sanity values do not match).
void ParseVtoc(SectorReader& reader, DiskDevice& device, std::uint64_t first,
               std::uint64_t count, int& counter);
// Sets fileSystem "VXFS" and its values when a VxFS superblock lies at the entry's start,
// else fileSystem "unix"; a failed read changes nothing.
void CheckVxfsSlice(SectorReader& reader, PartitionEntry& entry);

// Walks an Apple partition map whose driver descriptor begins the first sectors read.
// Sets the device's sectorSize to the descriptor's block size (a block size below 512 ends
// the step with the device unchanged), and its sizeBytes only when that is still 0.
// Entries of type "Apple_HFS", "Apple_HFSX" and "Apple_HFS+" are identified; the counter
// starts at the number of partitions the device already holds.
void ParseApplePartitionMap(SectorReader& reader, DiskDevice& device, ByteView firstSectors);
// At most this many Apple map entries are walked, and never more than the medium can hold.
inline constexpr std::uint64_t kMaxAppleMapEntries = 4096;

}  // namespace mendora::maps
