// Regions: the dialog's units and OK check, creation over real and built headers, removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/image_file.h"
#include "device/operation/report.h"
#include "scan/region.h"
#include "tests/support/fixture_path.h"
#include "tests/support/memory_medium.h"

namespace mendora {
namespace {

// Checks unit parsing and conversion, the range check behind the dialog, and the life of a region
// in a device's partition list. The first two tests call functions on plain values. The others get
// a DiskDevice from an image file or a memory buffer, let CreateRegion append an entry, and read
// it from the back of d.partitions. A reporter is shared by several calls within a test, so a
// record count covers the calls since it was made or last cleared.
TEST(RegionUnits, ConversionsAndNames) {
  struct Case {
    std::int64_t v;
    const char* unit;
    std::uint32_t sectorSize;
    std::optional<std::uint64_t> bytes;
  };
  // Unit names match in any case, and only Sectors depends on sectorSize: 2048 * 4096 = 8,388,608.
  // The 24-bit mask belongs to TB, not KB: 1 << 60 has zero low bits, yet the KB row expects no
  // value instead of 0.
  const Case cases[] = {
      {7, "Bytes", 512, 7},
      {3, "kb", 512, 3072},
      {1, "MB", 512, 1048576},
      {2, "gB", 512, 2147483648ull},
      {(1 << 24) + 1, "TB", 512, 1ull << 40},  // only the low 24 bits of v count
      {2048, "SECTORS", 512, 1048576},
      {2048, "Sectors", 4096, 8388608},
      {-1, "Bytes", 512, std::nullopt},
      {1ll << 60, "KB", 512, std::nullopt},  // beyond 64 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.v) + c.unit);
    const auto unit = ParseRegionUnit(c.unit);
    ASSERT_TRUE(unit);
    EXPECT_EQ(RegionUnitBytes(c.v, *unit, c.sectorSize), c.bytes);
  }
  for (const char* bad : {"", "B", "K", "MiB", "Sector", " MB"}) EXPECT_FALSE(ParseRegionUnit(bad)) << bad;
}

TEST(RegionUnits, OkCheck) {
  const std::uint64_t medium = 4 << 20;
  // 1 MB from 2048 sectors: byte 1,048,576, 1,048,576 bytes.
  const auto r = CheckRegionDialog("1", RegionUnit::MB, "2048", RegionUnit::Sectors, medium, 512);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->start, 1048576u);
  EXPECT_EQ(r->size, 1048576u);
  // Ending exactly at the medium's end is refused, one byte less accepted.
  EXPECT_FALSE(CheckRegionDialog("1", RegionUnit::MB, "3", RegionUnit::MB, medium, 512));
  // 1,048,576 + 3,145,727 = 4,194,303, one below the medium's 4,194,304 bytes.
  EXPECT_TRUE(CheckRegionDialog("1", RegionUnit::MB, std::to_string((3 << 20) - 1), RegionUnit::Bytes, medium, 512));
  // Start 0 is valid, as the next case shows, so it is the zero size that is refused.
  EXPECT_FALSE(CheckRegionDialog("0", RegionUnit::Bytes, "0", RegionUnit::Bytes, medium, 512));
  // Text that is not a number reads as 0.
  const auto zero = CheckRegionDialog("abc", RegionUnit::GB, "10", RegionUnit::Bytes, medium, 512);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->start, 0u);
  // A negative number is refused, not turned into 0 as text is.
  EXPECT_FALSE(CheckRegionDialog("-5", RegionUnit::Bytes, "10", RegionUnit::Bytes, medium, 512));
  // Partition offsets are signed 64-bit.
  EXPECT_FALSE(CheckRegionDialog("9223372036854775807", RegionUnit::Bytes, "10", RegionUnit::Bytes,
                                 UINT64_MAX, 512));
}

TEST(Region, OverARealVolumeTakesItsHeaderAndIsRemovedByName) {
  MENDORA_NEED_FIXTURES("hfs/hfsplus.iso");
  const std::string image = test::FixturePath("hfs/hfsplus.iso");
  DeviceList media;
  ASSERT_TRUE(OpenImageFile(image, media));
  // A reference into media, so removals made through the list show up in d.
  DiskDevice& d = media.back();
  ASSERT_EQ(d.partitions.size(), 1u);
  const PartitionEntry volume = d.partitions.front();
  ASSERT_EQ(volume.fileSystem, "HFS+");

  CollectingReporter out;
  ASSERT_TRUE(CreateRegion(d, static_cast<std::uint64_t>(volume.start), 1000, &out));
  ASSERT_TRUE(CreateRegion(d, 0, 4096, &out));
  EXPECT_TRUE(out.Records().empty());
  ASSERT_EQ(d.partitions.size(), 3u);
  const PartitionEntry& onVolume = *std::next(d.partitions.begin());
  // The number is the entry count including the new region: one volume was there, so this is 2.
  EXPECT_EQ(onVolume.name, "Region2 On " + image);
  EXPECT_EQ(onVolume.label, "Region");
  EXPECT_EQ(onVolume.kind, kOriginMap);
  EXPECT_EQ(onVolume.devicePath, d.path);
  EXPECT_EQ(onVolume.fileSystem, "HFS+");
  EXPECT_EQ(onVolume.start, volume.start);
  EXPECT_EQ(onVolume.size, volume.size);  // from the header, not the 1,000 entered
  EXPECT_EQ(onVolume.blockSize, volume.blockSize);
  EXPECT_EQ(onVolume.sectorSize, 512u);
  const PartitionEntry& plain = d.partitions.back();
  EXPECT_EQ(plain.name, "Region3 On " + image);
  // No volume header is recognised at byte 0, so the entered size stays.
  EXPECT_EQ(plain.fileSystem, "Unknown");
  EXPECT_EQ(plain.size, 4096);

  EXPECT_FALSE(RemoveRegion(media, "Region9 On " + image));
  EXPECT_FALSE(RemoveRegion(media, "Region2 On /no/such/medium"));
  EXPECT_FALSE(RemoveRegion(media, "Partition0"));
  ASSERT_TRUE(RemoveRegion(media, "Region3 On " + image));
  // Three entries less one: the refused removals before it took nothing away.
  ASSERT_EQ(d.partitions.size(), 2u);
  ASSERT_TRUE(CreateRegion(d, 512, 512, &out));
  EXPECT_EQ(d.partitions.back().name, "Region3 On " + image);
  // With an entry before it gone (a rescan's reset), the count would name Region3 again.
  d.partitions.erase(std::next(d.partitions.begin()));
  ASSERT_TRUE(CreateRegion(d, 1024, 512, &out));
  EXPECT_EQ(d.partitions.back().name, "Region4 On " + image);
}

TEST(Region, ClassicAndWrappedHeadersAndUnreadableStart) {
  std::vector<std::uint8_t> bytes(64 * 1024, 0);
  auto be16 = [&](std::size_t at, std::uint16_t v) {
    bytes[at] = static_cast<std::uint8_t>(v >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(v);
  };
  // A wrapper at byte 8192: 100 blocks of 4,096 bytes from sector 16, the embedded volume at
  // block 3.
  const std::size_t mdb = 8192 + 1024;
  bytes[mdb] = 'B';
  bytes[mdb + 1] = 'D';
  be16(mdb + 18, 100);
  // High and low half of one 32-bit block size, 0x00001000.
  be16(mdb + 20, 0);
  be16(mdb + 22, 4096);
  be16(mdb + 28, 16);
  bytes[mdb + 124] = 'H';
  bytes[mdb + 125] = '+';
  be16(mdb + 126, 3);
  test::MemoryMedium m(bytes);
  DiskDevice d = m.Device();
  d.displayName = "Disk 2 of 3";
  CollectingReporter out;
  ASSERT_TRUE(CreateRegion(d, 8192, 512, &out));
  const PartitionEntry& r = d.partitions.back();
  EXPECT_EQ(r.name, "Region1 On Disk 2 of 3");
  EXPECT_EQ(r.fileSystem, "HFSD");
  // 100 blocks * 4,096 bytes; the 512 entered is replaced.
  EXPECT_EQ(r.size, 409600);
  EXPECT_EQ(r.blockSize, 4096u);
  // 12,288 + 8,192 = 20,480, counted from the region's start and not from the medium's.
  EXPECT_EQ(r.dataOffset, 3 * 4096 + 16 * 512);

  // Without the embedded signature this is a plain HFS volume. The embedded start block 3 is still
  // in the buffer and must no longer count, which leaves 16 * 512 = 8,192.
  bytes[mdb + 124] = 0;
  bytes[mdb + 125] = 0;
  test::MemoryMedium classic(bytes);
  DiskDevice c = classic.Device();
  ASSERT_TRUE(CreateRegion(c, 8192, 512, &out));
  EXPECT_EQ(c.partitions.back().fileSystem, "HFS");
  EXPECT_EQ(c.partitions.back().dataOffset, 16 * 512);
  EXPECT_TRUE(out.Records().empty());

  // A start past the end cannot be read: reported, and the region is still made.
  ASSERT_TRUE(CreateRegion(c, 1 << 20, 512, &out));
  EXPECT_EQ(c.partitions.back().fileSystem, "Unknown");
  ASSERT_EQ(out.Records().size(), 1u);
  EXPECT_EQ(out.Records()[0].level, kLogError);

  // Here the medium itself cannot be opened, so no region is made, unlike the unreadable start
  // above.
  DiskDevice gone;
  gone.kind = static_cast<std::uint8_t>(MediumKind::ImageFile);
  gone.path = gone.displayName = "/no/such/image.img";
  // Drops the earlier record so that the count below covers this call alone.
  out.Clear();
  EXPECT_FALSE(CreateRegion(gone, 0, 512, &out));
  EXPECT_TRUE(gone.partitions.empty());
  ASSERT_EQ(out.Records().size(), 1u);
  EXPECT_NE(out.Records()[0].text.find("/no/such/image.img"), std::string::npos);
}

}  // namespace
}  // namespace mendora
