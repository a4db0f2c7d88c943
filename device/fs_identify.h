// File-system identification of one partition slot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "device/byte_view.h"
#include "device/disk_device.h"
#include "device/hfs_layout.h"
#include "device/sector_reader.h"

namespace mendora {

// Number of sectors read from the start of a slot; one read serves every recogniser.
inline constexpr std::uint64_t kIdentifySectors = 2050;

// Reads the first 2,050 sectors of the slot, names its file system and appends one
// PartitionEntry (named "Partition%d" with the counter, which then goes up by one). An
// unrecognised slot is appended as "Unknown" only when its size is greater than 0.
// False only when the first read fails; then nothing is appended.
bool IdentifyVolume(SectorReader& reader, DiskDevice& device, std::uint64_t firstSector,
                    std::uint64_t sectorCount, int& counter);

// Label of an "NTFS", "FAT32", "FAT16" or "EXFAT" volume starting at a byte offset; empty
// when none can be read or for any other file system.
std::string ReadVolumeLabel(SectorReader& reader, std::int64_t start, std::string_view fileSystem);

// Checks and applies the update-sequence fixup of a 1,024-byte NTFS file record in place.
bool ApplyMftFixup(std::uint8_t* record);

// The HFS-family test on the 512 bytes found at byte 1,024 of a slot.
bool IsHfsFamilyHeader(ByteView header);

// The entry's file system ("HFS", "HFSD", "HFS+", "HFSX"), blockSize, size, auxCount and
// dataOffset from a header that passed IsHfsFamilyHeader, and for classic HFS and wrappers
// the MacRoman volume name as label. Every reader of such a header (identification, the
// quick scan, regions) fills its entry through this one function.
void FillHfsFamily(ByteView header, PartitionEntry& entry);

}  // namespace mendora
