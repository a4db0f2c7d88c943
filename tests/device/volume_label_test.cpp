// Volume labels read from hand-built NTFS, FAT16 and exFAT volumes, and the NTFS fixup.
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

std::string LabelOf(ByteBuilder& image, std::string_view fileSystem) {
  test::MemoryMedium medium(image.bytes());
  DiskDevice device = medium.Device();
  SectorReader reader{-1, &device};
  EXPECT_TRUE(reader.Open());
  std::string label = ReadVolumeLabel(reader, 0, fileSystem);
  reader.Close();
  return label;
}

// ---- ApplyMftFixup

// A file record with update sequence number 7 and saved words 0xAAAA and 0xBBBB.
ByteBuilder FileRecord(std::uint16_t usaOffset = 0x30) {
  ByteBuilder r(1024);
  r.Text(0, "FILE").Le16(4, usaOffset).Le16(6, 3);
  r.Le16(usaOffset, 7).Le16(usaOffset + 2, 0xAAAA).Le16(usaOffset + 4, 0xBBBB);
  r.Le16(510, 7).Le16(1022, 7);
  return r;
}

TEST(FsIdentifyMftFixup, RestoresTheSavedSectorEnds) {
  for (std::uint16_t offset : {0x30, 0x2A}) {
    ByteBuilder r = FileRecord(offset);
    ASSERT_TRUE(ApplyMftFixup(r.data())) << offset;
    EXPECT_EQ(r.bytes()[510], 0xAA);
    EXPECT_EQ(r.bytes()[511], 0xAA);
    EXPECT_EQ(r.bytes()[1022], 0xBB);
    EXPECT_EQ(r.bytes()[1023], 0xBB);
  }
}

struct BadRecord {
  const char* what;
  std::function<void(ByteBuilder&)> damage;
};
void PrintTo(const BadRecord& c, std::ostream* os) { *os << c.what; }

class FsIdentifyMftFixupRefused : public ::testing::TestWithParam<BadRecord> {};

TEST_P(FsIdentifyMftFixupRefused, LeavesTheRecordUnchanged) {
  ByteBuilder r = FileRecord();
  GetParam().damage(r);
  const std::vector<std::uint8_t> before = r.bytes();
  EXPECT_FALSE(ApplyMftFixup(r.data()));
  EXPECT_EQ(r.bytes(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, FsIdentifyMftFixupRefused,
    ::testing::Values(
        BadRecord{"signature BAAD", [](ByteBuilder& r) { r.Text(0, "BAAD"); }},
        BadRecord{"offset low byte 0x28", [](ByteBuilder& r) { r.Le16(4, 0x28); }},
        BadRecord{"first sector end differs", [](ByteBuilder& r) { r.Le16(510, 8); }},
        BadRecord{"second sector end differs", [](ByteBuilder& r) { r.Le16(1022, 8); }},
        // Low byte 0x30, but the array would lie past the record.
        BadRecord{"array offset 0x0430", [](ByteBuilder& r) { r.Le16(4, 0x0430); }}));

// ---- NTFS label: the volume record's attribute walk

// A boot sector with 8 sectors per cluster and the MFT at cluster 4, so that the volume
// record (record 3) is at byte 4 × 8 × 512 + 6 × 512 = 19,456.
constexpr std::size_t kVolumeRecord = 19456;
constexpr std::size_t kFirstAttribute = 56;

struct AttributeChain {
  const char* what;
  std::function<void(ByteBuilder&, std::size_t at)> attributes;  // at: the first attribute
  const char* label;
};
void PrintTo(const AttributeChain& c, std::ostream* os) { *os << c.what; }

void VolumeName(ByteBuilder& b, std::size_t at, std::uint32_t length, std::string_view name) {
  b.Le32(at, 0x60).Le32(at + 4, length).Le32(at + 16, 2 * name.size()).Le16(at + 20, 24);
  b.Utf16(at + 24, name);
}

class FsIdentifyNtfsLabel : public ::testing::TestWithParam<AttributeChain> {};

TEST_P(FsIdentifyNtfsLabel, WalksTheVolumeRecord) {
  ByteBuilder image(kVolumeRecord + 2048);
  image.Text(3, "NTFS    ").Le16(11, 512).U8(13, 8).Le32(28, 63).Le64(40, 64).Le64(48, 4);
  image.U8(510, 0x55).U8(511, 0xAA);
  const std::size_t r = kVolumeRecord;
  image.Text(r, "FILE").Le16(r + 4, 0x30).Le16(r + 0x30, 1).Le16(r + 510, 1).Le16(r + 1022, 1);
  image.Le16(r + 20, kFirstAttribute);
  GetParam().attributes(image, r + kFirstAttribute);
  EXPECT_EQ(LabelOf(image, "NTFS"), GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, FsIdentifyNtfsLabel,
    ::testing::Values(
        AttributeChain{"standard information, then the volume name",
                       [](ByteBuilder& b, std::size_t at) {
                         b.Le32(at, 0x10).Le32(at + 4, 0x60);
                         VolumeName(b, at + 0x60, 0x40, "Mendora");
                       },
                       "Mendora"},
        AttributeChain{"an empty volume name, then a second one",
                       [](ByteBuilder& b, std::size_t at) {
                         VolumeName(b, at, 0x20, "");
                         VolumeName(b, at + 0x20, 0x30, "Second");
                       },
                       "Second"},
        AttributeChain{"end marker before the volume name",
                       [](ByteBuilder& b, std::size_t at) {
                         b.Le32(at, 0xFFFFFFFF).Le32(at + 4, 0x10);
                         VolumeName(b, at + 0x10, 0x30, "Hidden");
                       },
                       ""},
        AttributeChain{"zero-length attribute",
                       [](ByteBuilder& b, std::size_t at) {
                         b.Le32(at, 0x10).Le32(at + 4, 0);
                         VolumeName(b, at + 0x60, 0x30, "Hidden");
                       },
                       ""},
        AttributeChain{"attribute length running past the record",
                       [](ByteBuilder& b, std::size_t at) {
                         b.Le32(at, 0x10).Le32(at + 4, 0xFFFFFFF0);
                         VolumeName(b, at + 0x60, 0x30, "Hidden");
                       },
                       ""},
        AttributeChain{"volume name inside an attribute longer than the record",
                       [](ByteBuilder& b, std::size_t at) { VolumeName(b, at, 0x400, "Long"); },
                       ""},
        AttributeChain{"volume name whose value runs past its attribute",
                       [](ByteBuilder& b, std::size_t at) {
                         VolumeName(b, at, 0x30, "Name");
                         b.Le32(at + 16, 600);
                       },
                       ""},
        AttributeChain{"volume name attribute cut by the record's end",
                       [](ByteBuilder& b, std::size_t at) {
                         const std::size_t last = at - kFirstAttribute + 1024 - 0x10;
                         b.Le32(at, 0x10).Le32(at + 4, static_cast<std::uint32_t>(last - at));
                         b.Le32(last, 0x60).Le32(last + 4, 0x10);
                       },
                       ""},
        AttributeChain{"record whose second sector fails the fixup",
                       [](ByteBuilder& b, std::size_t at) {
                         VolumeName(b, at, 0x30, "Name");
                         b.Le16(at - kFirstAttribute + 1022, 2);
                       },
                       ""}));

// ---- FAT16 and exFAT root directories

// FAT16: one reserved sector, two FATs of one sector each, the root directory at sector 3.
ByteBuilder Fat16Volume() {
  ByteBuilder b(8192);
  b.Le16(11, 512).U8(13, 1).Le16(14, 1).U8(16, 2).Le16(17, 512).Le16(22, 1);
  b.Text(54, "FAT16   ").U8(510, 0x55).U8(511, 0xAA);
  return b;
}

TEST(FsIdentifyFatLabel, FirstLabelEntryBeforeTheEndOfTheDirectory) {
  ByteBuilder b = Fat16Volume();
  const std::size_t root = 3 * 512;
  b.Text(root, "README  TXT").U8(root + 11, 0x20).Text(root + 32, "MY LABEL   ").U8(root + 43, 0x28);
  EXPECT_EQ(LabelOf(b, "FAT16"), "MY LABEL   ");

  ByteBuilder ended = Fat16Volume();
  ended.Text(root + 32, "LATE LABEL ").U8(root + 43, 0x08);  // after an all-zero entry
  EXPECT_EQ(LabelOf(ended, "FAT16"), "");
}

// exFAT: 512-byte sectors, one sector per cluster, the heap at sector 8, root at cluster 2.
ByteBuilder ExfatVolume(std::uint8_t sectorShift, std::uint8_t clusterShift) {
  ByteBuilder b(8192);
  b.Text(3, "EXFAT   ").Le32(88, 8).Le32(96, 2).U8(108, sectorShift).U8(109, clusterShift);
  b.U8(510, 0x55).U8(511, 0xAA);
  b.U8(4096, 0x81).U8(4096 + 32, 0x83).U8(4096 + 33, 14).Utf16(4096 + 34, "ABCDEFGHIJKLMN");
  return b;
}

TEST(FsIdentifyExfatLabel, TakesAtMostElevenCharacters) {
  ByteBuilder b = ExfatVolume(9, 0);
  EXPECT_EQ(LabelOf(b, "EXFAT"), "ABCDEFGHIJK");
}

TEST(FsIdentifyExfatLabel, AbsurdShiftsReadNothing) {
  for (const auto& [sectorShift, clusterShift] :
       {std::pair<std::uint8_t, std::uint8_t>{200, 0}, {9, 255}, {31, 0}, {8, 0}, {12, 20}}) {
    ByteBuilder b = ExfatVolume(sectorShift, clusterShift);
    EXPECT_EQ(LabelOf(b, "EXFAT"), "") << int{sectorShift} << " " << int{clusterShift};
  }
}

TEST(FsIdentifyVolumeLabel, OnlyTheFourBootSectorFileSystems) {
  ByteBuilder b = Fat16Volume();
  const std::size_t root = 3 * 512;
  b.Text(root, "MY LABEL   ").U8(root + 11, 0x08);
  EXPECT_EQ(LabelOf(b, "FAT16"), "MY LABEL   ");
  EXPECT_EQ(LabelOf(b, "HFS+"), "");
  EXPECT_EQ(LabelOf(b, "Unknown"), "");
}

}  // namespace
}  // namespace mendora
