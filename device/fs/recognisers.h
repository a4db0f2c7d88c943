// The file-system recognisers and the entry fillers of each file system. A recogniser is
// given a view from its structure's first byte to the end of the slot buffer and is false
// when the structure does not fit in the view. A filler sets fileSystem and the file system's
// values in the entry prepared for the slot; it is called only after its recogniser held.
#pragma once

#include "device/byte_view.h"
#include "device/disk_device.h"

namespace mendora {

// Boot sector at byte 0 of the slot.
bool IsNtfsBootSector(ByteView bootSector);
void FillNtfs(ByteView bootSector, PartitionEntry& entry);

bool IsFat32BootSector(ByteView bootSector);
void FillFat32(ByteView bootSector, PartitionEntry& entry);

bool IsFat16BootSector(ByteView bootSector);
void FillFat16(ByteView bootSector, PartitionEntry& entry);

bool IsExfatBootSector(ByteView bootSector);
void FillExfat(ByteView bootSector, PartitionEntry& entry);

// Header at byte 1,048,576; its 0xC001D00D signature is checked by the identification table.
bool IsVmfsHeader(ByteView header);
void FillVmfs(ByteView header, PartitionEntry& entry);

// Master directory block or volume header at byte 1,024: IsHfsFamilyHeader and
// FillHfsFamily are in fs_identify.h, shared with the scans.

// Superblock at byte 65,536.
bool IsReiserSuperblock(ByteView superblock);
void FillReiser(ByteView superblock, PartitionEntry& entry);

// Superblock at byte 1,024; named "Ext2", "Ext3" or "Ext4" by its feature flags.
bool IsExtSuperblock(ByteView superblock);
void FillExt(ByteView superblock, PartitionEntry& entry);

// Superblock at byte 0; its "XFSB" signature is checked by the identification table.
bool IsXfsSuperblock(ByteView superblock);
void FillXfs(ByteView superblock, PartitionEntry& entry);

// Superblock at byte 1,024; its 0xA501FCF5 signature is checked by the identification table.
bool IsVxfsSuperblock(ByteView superblock);
void FillVxfs(ByteView superblock, PartitionEntry& entry);

// Superblock at byte 32,768, read big-endian; its "J2FS" signature is checked by the table.
bool IsJfsSuperblock(ByteView superblock);
void FillJfs(ByteView superblock, PartitionEntry& entry);

}  // namespace mendora
