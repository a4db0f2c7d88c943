// Identification of hand-built slots: what no formatter here makes, and the edges of each test.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "device/fs_identify.h"
#include "tests/support/byte_builder.h"
#include "tests/support/memory_medium.h"

namespace mendora {
namespace {

using test::ByteBuilder;

// Comes to 1,049,600 bytes, which leaves 1,024 bytes past the 1 MiB mark, enough for the VMFS
// header. The slots using it claim 4096 sectors and so reach beyond the end of the image.
constexpr std::size_t kSlotBuffer = 2050 * 512;
constexpr std::size_t kMiB = 1048576;

// One image, the slot to identify in it, and the entry expected. Offsets given to build count from
// the start of the image, not from the slot.
struct BuiltCase {
  const char* what;
  std::size_t imageBytes;
  std::uint64_t firstSector;
  std::uint64_t sectorCount;
  std::function<void(ByteBuilder&)> build;
  // Changes to the entry prepared for the slot; `fileSystem` must be set.
  std::function<void(PartitionEntry&)> expect;
};

// Sectors of 512 bytes and 8 per cluster give 4096-byte clusters. The byte 0xF6 is -10 when read
// as signed, which means a record of 2 to the power of 10 bytes, while the 1 means one whole
// cluster.
void NtfsBootSector(ByteBuilder& b, std::size_t at) {
  b.Text(at + 3, "NTFS    ").Le16(at + 11, 512).U8(at + 13, 8).Le32(at + 28, 63);
  b.Le64(at + 40, 20000).Le64(at + 48, 4).Le64(at + 56, 100).U8(at + 64, 0xF6).U8(at + 68, 1);
  b.U8(at + 510, 0x55).U8(at + 511, 0xAA);
}

// The header lies 1024 bytes into the slot and is big-endian. The 77 comes back as auxCount in the
// accepted cases.
void HfsPlusHeader(ByteBuilder& b, const char* signature, std::uint16_t version,
                   std::uint32_t blockSize, std::uint32_t total, std::uint32_t free) {
  b.Text(1024, signature).Be16(1026, version).Be32(1036, 77);
  b.Be32(1064, blockSize).Be32(1068, total).Be32(1072, free);
}

// The blocks run from 5 to 14, both included, which makes 14 - 5 + 1 = 10. A count of 10 is
// therefore accepted and 11 is not.
void VmfsHeader(ByteBuilder& b, std::uint32_t count) {
  b.Le32(kMiB, 0xC001D00D).Le32(kMiB + 4, 3).Le64(kMiB + 512, 0x100000000);
  b.Text(kMiB + 532, "datastore1").Le32(kMiB + 628, count).Le32(kMiB + 632, 5);
  b.Le32(kMiB + 640, 14).Le32(kMiB + 656, 0x100000);
}

// Of the last three values, 33 and 16 are expected back multiplied by the block size, and 7 is
// expected unchanged.
void VxfsSuperblock(ByteBuilder& b, std::uint32_t blockSize) {
  b.Le32(1024, 0xA501FCF5).Le32(1028, 4).Le32(1056, blockSize).Le32(1060, 2000);
  b.Le32(1392, 33).Le32(1400, 16).Le32(1412, 7);
}

// The block size is stored as a shift of 1024, so 0 means 1024 bytes and 2 means 4096.
void ExtSuperblock(ByteBuilder& b, std::uint32_t logBlockSize) {
  b.Le32(1024, 256).Le32(1028, 8192).Le32(1036, 100).Le32(1040, 10).Le32(1048, logBlockSize);
  b.Le32(1056, 4096).Le32(1064, 128).Le16(1080, 0xEF53).Le16(1112, 128).Text(1144, "e");
}

// Both sizes are stored as powers of two, the cluster's relative to the sector's: shifts of 12 and
// 20 give 4096-byte sectors and clusters of 2 to the power of 32 bytes.
void ExfatBootSector(ByteBuilder& b, std::uint8_t sectorShift, std::uint8_t clusterShift) {
  b.Text(3, "EXFAT   ").Le64(72, 1000).Le32(80, 24).Le32(84, 8).Le32(88, 64).Le32(96, 5);
  b.U8(108, sectorShift).U8(109, clusterShift).U8(110, 1).U8(510, 0x55).U8(511, 0xAA);
}

// Changes nothing but the type, so an unrecognised slot must keep its own size, start and default
// name.
void Unknown(PartitionEntry& e) { e.fileSystem = "Unknown"; }

const BuiltCase kCases[] = {
    {"VMFS header at 1 MiB", kSlotBuffer, 0, 4096, [](ByteBuilder& b) { VmfsHeader(b, 10); },
     [](PartitionEntry& e) {
       e.fileSystem = "VMFS";
       // The size comes from the header, 4 GiB, although the slot itself covers just 2 MiB.
       e.size = 0x100000000;
       e.auxSize = 0x100000;
       e.auxCount = 14;
       e.rootLocation = 5;
       e.metaOffset = 0;
       e.altOffset = 0;
       e.label = "datastore1";
     }},
    {"VMFS whose block range disagrees with its count", kSlotBuffer, 0, 4096,
     [](ByteBuilder& b) { VmfsHeader(b, 11); }, Unknown},
    {"VxFS superblock", 8192, 0, 16, [](ByteBuilder& b) { VxfsSuperblock(b, 1024); },
     [](PartitionEntry& e) {
       e.fileSystem = "VXFS";
       e.blockSize = 1024;
       e.size = 2000 * 1024;
       e.auxSize = 7;
       e.auxCount = 16 * 1024;
       e.altOffset = 33 * 1024;
     }},
    {"VxFS block size not a multiple of 512", 8192, 0, 16,
     [](ByteBuilder& b) { VxfsSuperblock(b, 1000); }, Unknown},
    // The image ends 8 bytes into the superblock; the block size field beyond it would read
    // as 0, which is a multiple of 512.
    {"image cut inside a VxFS superblock", 1032, 0, 4,
     [](ByteBuilder& b) { b.Le32(1024, 0xA501FCF5).Le32(1028, 4); }, Unknown},
    {"HFS+ volume header", 8192, 0, 16,
     [](ByteBuilder& b) { HfsPlusHeader(b, "H+", 4, 4096, 1000, 10); },
     [](PartitionEntry& e) {
       e.fileSystem = "HFS+";
       e.blockSize = 4096;
       e.size = 4096 * 1000;
       e.auxCount = 77;
     }},
    {"HFS+ with free blocks equal to total blocks", 8192, 0, 16,
     [](ByteBuilder& b) { HfsPlusHeader(b, "H+", 4, 4096, 1000, 1000); }, Unknown},
    {"HFS+ with 65,536-byte blocks", 8192, 0, 16,
     [](ByteBuilder& b) { HfsPlusHeader(b, "H+", 4, 65536, 1000, 10); }, Unknown},
    {"HFSX volume header", 8192, 0, 16,
     [](ByteBuilder& b) { HfsPlusHeader(b, "HX", 5, 512, 64, 0); },
     [](PartitionEntry& e) {
       // Accepted with 0 free blocks, so a full volume is valid. The HFS+ case with free equal to
       // total is the refused end of that range.
       e.fileSystem = "HFSX";
       e.blockSize = 512;
       e.size = 512 * 64;
       e.auxCount = 77;
     }},
    {"HFSX signature with the HFS+ version", 8192, 0, 16,
     [](ByteBuilder& b) { HfsPlusHeader(b, "HX", 4, 512, 64, 0); }, Unknown},
    {"HFS wrapper around HFS+", 8192, 0, 16,
     [](ByteBuilder& b) {
       b.Text(1024, "BD").Be16(1042, 500).Be32(1044, 4096).Be16(1052, 20);
       b.U8(1060, 5).Text(1061, "Caf\x8E!").Text(1148, "H+").Be16(1150, 3);
     },
     [](PartitionEntry& e) {
       e.fileSystem = "HFSD";
       e.blockSize = 4096;
       e.size = 500 * 4096;
       e.dataOffset = 22528;  // embedded start block 3 × 4,096 + first block 20 × 512
       // The name is stored in Mac Roman, where 0x8E is é, and is expected as UTF-8.
       e.label = "Caf\u00E9!";
     }},
    {"HFS with a Pascal name longer than 27 characters", 8192, 0, 16,
     [](ByteBuilder& b) {
       b.Text(1024, "BD").Be16(1042, 100).Be32(1044, 1024).Be16(1052, 6);
       b.U8(1060, 40).Text(1061, std::string(40, 'A'));
     },
     [](PartitionEntry& e) {
       e.fileSystem = "HFS";
       e.blockSize = 1024;
       e.size = 100 * 1024;
       e.dataOffset = 6 * 512;
       // The stored length of 40 is cut to the 27 characters the name field holds, and the volume
       // is still recognised.
       e.label = std::string(27, 'A');
     }},
    {"HFS with name length 0 and a zero-terminated name", 8192, 0, 16,
     [](ByteBuilder& b) {
       b.Text(1024, "BD").Be16(1042, 8).Be32(1044, 512).Text(1061, "Disk");
     },
     [](PartitionEntry& e) {
       e.fileSystem = "HFS";
       e.blockSize = 512;
       e.size = 8 * 512;
       // With a length byte of 0 the name is not taken as empty: the text after it is read up to
       // its terminating zero.
       e.label = "Disk";
     }},
    {"HFS master block with a foreign embedded signature", 8192, 0, 16,
     [](ByteBuilder& b) { b.Text(1024, "BD").Be32(1044, 512).Text(1148, "XY"); }, Unknown},
    {"NTFS with record-size byte 0xF6, 4 KiB into the medium", 16384, 8, 24,
     [](ByteBuilder& b) { NtfsBootSector(b, 4096); },
     [](PartitionEntry& e) {
       e.fileSystem = "NTFS";
       e.blockSize = 4096;
       e.size = 20000 * 512;
       e.auxSize = 1024;   // 2 to the power of 10
       e.auxCount = 4096;  // one cluster
       // Offsets are absolute on the medium, so the slot's start of 8 × 512 = 4096 is added to the
       // cluster position: 4096 + 4 × 4096 = 20,480.
       e.metaOffset = 4096 + 4 * 4096;
       e.altOffset = 4096 + 100 * 4096;
     }},
    {"NTFS boot sector and an HFS+ header in one slot", 8192, 0, 16,
     [](ByteBuilder& b) {
       NtfsBootSector(b, 0);
       HfsPlusHeader(b, "H+", 4, 4096, 1000, 10);
     },
     [](PartitionEntry& e) {
       // The boot sector at 0 and the header at 1024 do not overlap, so both are intact and the
       // order of the tests decides. NTFS has to come first.
       e.fileSystem = "NTFS";
       e.blockSize = 4096;
       e.size = 20000 * 512;
       e.auxSize = 1024;
       e.auxCount = 4096;
       e.metaOffset = 4 * 4096;
       e.altOffset = 100 * 4096;
     }},
    {"FAT16 with 224 root entries (a floppy layout)", 8192, 0, 16,
     [](ByteBuilder& b) {
       b.Le16(11, 512).U8(13, 1).Le16(14, 1).U8(16, 2).Le16(17, 224).Le16(19, 2880);
       b.Le16(22, 9).Text(54, "FAT16   ").U8(510, 0x55).U8(511, 0xAA);
     },
     Unknown},
    {"unrecognised slot of 1,000 sectors", 1000 * 512, 0, 1000, [](ByteBuilder&) {}, Unknown},
    {"exFAT with shift bytes of 200 and 255", 8192, 0, 16,
     [](ByteBuilder& b) { ExfatBootSector(b, 200, 255); },
     [](PartitionEntry& e) {
       e.fileSystem = "EXFAT";
       // Shifts this large leave the sector and cluster sizes at 0, and everything scaled by them
       // follows. The count of 1 and the root cluster 5 are not scaled, so they survive.
       e.sectorSize = 0;
       e.blockSize = 0;
       e.size = 0;
       e.auxSize = 0;
       e.auxCount = 1;
       e.rootLocation = 5;
       e.dataOffset = 0;
       e.metaOffset = 0;
       e.altOffset = 0;
     }},
    {"exFAT whose cluster is 4 GiB (0 in 32 bits)", 8192, 0, 16,
     [](ByteBuilder& b) { ExfatBootSector(b, 12, 20); },
     [](PartitionEntry& e) {
       e.fileSystem = "EXFAT";
       e.sectorSize = 4096;
       e.blockSize = 0;
       // The sector size is still valid, so the size and offsets are computed from 4096-byte
       // sectors even though the cluster size wraps to 0.
       e.size = 1000 * 4096;
       e.auxSize = 8 * 4096;
       e.auxCount = 1;
       e.rootLocation = 5;
       e.dataOffset = 64 * 4096;
       e.metaOffset = 24 * 4096;
       e.altOffset = (24 + 8) * 4096;
     }},
    {"Ext block-size shift 22 (1,024 << 22 is 0 in 32 bits)", 8192, 0, 16,
     [](ByteBuilder& b) { ExtSuperblock(b, 22); }, Unknown},
    {"Ext block-size shift 32, taken modulo 32", 8192, 0, 16,
     [](ByteBuilder& b) { ExtSuperblock(b, 32); },
     [](PartitionEntry& e) {
       e.fileSystem = "Ext2";
       // The shift of 32 acts as 0, so the block size is the plain 1024 and the volume is
       // accepted, unlike with a shift of 22.
       e.blockSize = 1024;
       e.size = 8192 * 1024;
       e.auxSize = 128;
       e.rootLocation = 256;
       e.dataOffset = 4096 * 1024;
       e.metaOffset = 2048;
       e.altOffset = 128 * 128;
       e.label = "e";
     }},
    {"XFS with a sector-size shift of 200 and sector size 0", 8192, 0, 16,
     [](ByteBuilder& b) {
       // The three signatures are all in place, so matching them must not be enough to accept the
       // volume.
       b.Text(0, "XFSB").Be32(4, 4096).U8(121, 200).Be16(104, 256).U8(122, 8);
       b.Be16(106, 16).U8(123, 4).Text(512, "XAGF").Text(1024, "XAGI");
     },
     Unknown},
    {"JFS superblock as the big-endian test reads it", 40960, 0, 80,
     [](ByteBuilder& b) {
       const std::size_t s = 32768;
       b.Text(s, "J2FS").Be32(s + 4, 1).Text(s + 30, "jfsvol").Be64(s + 56, 65536);
       b.Be32(s + 64, 4096).Be32(s + 68, 12).Be32(s + 72, 512).Be32(s + 76, 9);
       b.Be32(s + 84, 7).U8(s + 96, 1).Be16(s + 97, 0x0203).U8(s + 99, 1).Be32(s + 100, 16);
       b.U8(s + 106, 5).U8(s + 107, 0).Be32(s + 108, 32);
     },
     [](PartitionEntry& e) {
       e.fileSystem = "JFS";
       e.sectorSize = 512;
       e.blockSize = 4096;
       // The size is counted in 512-byte sectors, not in the 4096-byte blocks: 65,536 × 512 is 32
       // MiB.
       e.size = std::int64_t{65536} * 512;
       // Joined from one byte and a 16-bit value, 0x01 and 0x0203.
       e.auxCount = 0x010203;
       e.rootLocation = 5;
       e.dataOffset = 7;
       // A 40-bit number split the same way: the high byte 1 and the low 32 bits 16 give
       // 0x100000010. It is expected as stored, without scaling to bytes.
       e.metaOffset = 0x100000010;
       e.altOffset = 32;
       e.label = "jfsvol";
     }},
};

// GoogleTest finds this by the argument's namespace and prints the case's description instead of
// its raw bytes.
void PrintTo(const BuiltCase& c, std::ostream* os) { *os << c.what; }

class FsIdentifyBuilt : public ::testing::TestWithParam<BuiltCase> {};

TEST_P(FsIdentifyBuilt, GivesTheEntryOfItsFileSystem) {
  const BuiltCase& c = GetParam();
  ByteBuilder image(c.imageBytes);
  c.build(image);
  test::MemoryMedium medium(image.bytes());
  DiskDevice device = medium.Device();
  SectorReader reader{-1, &device};
  ASSERT_TRUE(reader.Open());

  // Starts as the entry an unrecognised slot would get, and the case then overrides what its file
  // system changes. Fields a case does not mention are still compared, against these values or the
  // type's defaults.
  PartitionEntry want;
  want.devicePath = device.path;
  want.name = "Partition3";
  want.start = static_cast<std::int64_t>(c.firstSector * 512);
  want.size = static_cast<std::int64_t>(c.sectorCount * 512);
  want.sectorSize = 512;
  c.expect(want);

  int counter = 3;
  EXPECT_TRUE(IdentifyVolume(reader, device, c.firstSector, c.sectorCount, counter));
  reader.Close();
  // The counter supplied the 3 in the name and moves on by one for each entry added, Unknown ones
  // included.
  EXPECT_EQ(counter, 4);
  ASSERT_EQ(device.partitions.size(), 1u);
  const PartitionEntry& got = device.partitions.front();
  EXPECT_EQ(got.devicePath, want.devicePath);
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.fileSystem, want.fileSystem);
  EXPECT_EQ(got.label, want.label);
  EXPECT_EQ(got.kind, want.kind);
  EXPECT_EQ(got.spareByte, want.spareByte);
  EXPECT_EQ(got.sectorSize, want.sectorSize);
  EXPECT_EQ(got.blockSize, want.blockSize);
  EXPECT_EQ(got.size, want.size);
  EXPECT_EQ(got.auxSize, want.auxSize);
  EXPECT_EQ(got.auxCount, want.auxCount);
  EXPECT_EQ(got.rootLocation, want.rootLocation);
  EXPECT_EQ(got.dataOffset, want.dataOffset);
  EXPECT_EQ(got.start, want.start);
  EXPECT_EQ(got.metaOffset, want.metaOffset);
  EXPECT_EQ(got.altOffset, want.altOffset);
}

// Test names may hold just letters, digits and underscores, so the index is used in place of the
// description with its blanks.
INSTANTIATE_TEST_SUITE_P(Built, FsIdentifyBuilt, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return "case" + std::to_string(p.index); });

TEST(FsIdentifySlot, EmptyUnrecognisedSlotIsNotAppended) {
  test::MemoryMedium medium(std::vector<std::uint8_t>(4096, 0));
  DiskDevice device = medium.Device();
  SectorReader reader{-1, &device};
  ASSERT_TRUE(reader.Open());
  int counter = 0;
  // A slot of no sectors counts as success but adds no entry and uses up no number, unlike the
  // unrecognised slot of 1,000 sectors in the table.
  EXPECT_TRUE(IdentifyVolume(reader, device, 0, 0, counter));
  EXPECT_EQ(counter, 0);
  EXPECT_TRUE(device.partitions.empty());
}

TEST(FsIdentifySlot, UnreadableSlotGetsNoEntry) {
  test::MemoryMedium medium(std::vector<std::uint8_t>(4096, 0));
  DiskDevice device = medium.Device();
  SectorReader reader{-1, &device};
  ASSERT_TRUE(reader.Open());
  int counter = 5;
  // The medium's 4096 bytes are sectors 0 to 7, so nothing can be read at sector 8. The call
  // reports failure and leaves both the counter and the list alone.
  EXPECT_FALSE(IdentifyVolume(reader, device, 8, 100, counter));  // starts at the medium's end
  EXPECT_EQ(counter, 5);
  EXPECT_TRUE(device.partitions.empty());
}

}  // namespace
}  // namespace mendora
