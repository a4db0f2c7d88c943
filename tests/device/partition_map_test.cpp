// Partition-map analysis of hand-built media: what no partitioning tool writes (loops,
// damaged counts, labels that only stop the analysis, VTOC slices, boot-sector look-alikes).
#include "device/partition_map.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <tuple>
#include <string_view>
#include <utility>
#include <vector>

#include "device/maps/map_steps.h"
#include "device/sector_reader.h"
#include "tests/support/memory_medium.h"

namespace mendora {
namespace {

constexpr std::size_t kSector = 512;

// A zeroed medium of whole 512-byte sectors with setters for the fields the maps use.
class Medium {
 public:
  explicit Medium(std::size_t sectors) : bytes_(sectors * kSector, 0) {}

  // Writes the low `width` bytes of v, lowest first, so Le(508, 0xBEDA, 2) puts DA at 508 and BE
  // at 509. The width may be at most 8, as a shift by 64 bits is undefined. at() throws when a
  // field leaves the medium, so a wrong offset fails the test.
  Medium& Le(std::size_t off, std::uint64_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) bytes_.at(off + i) = static_cast<std::uint8_t>(v >> (8 * i));
    return *this;
  }
  // The shift counts down from the highest byte: Be(188, 0x600DDEEE, 4) stores 60 0D DE EE from
  // byte 188 on. The Sun sanity value and the Apple map fields are written this way.
  Medium& Be(std::size_t off, std::uint64_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
      bytes_.at(off + i) = static_cast<std::uint8_t>(v >> (8 * (width - 1 - i)));
    return *this;
  }
  Medium& Text(std::size_t off, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) bytes_.at(off + i) = static_cast<std::uint8_t>(s[i]);
    return *this;
  }
  // The 0x55 0xAA signature of an MBR or EBR at a sector.
  Medium& Sign(std::size_t sector) { return Le(sector * kSector + 510, 0xAA55, 2); }
  // Slot i (0 to 3) of the MBR or EBR at a sector.
  Medium& Slot(std::size_t sector, int i, std::uint8_t type, std::uint32_t first, std::uint32_t count) {
    // Four 16-byte slots fill bytes 446 to 509, right before the signature. Slot 1 of sector 100
    // starts at 51,200 + 446 + 16 = 51,662. The status and CHS bytes stay zero.
    const std::size_t at = sector * kSector + 446 + 16 * static_cast<std::size_t>(i);
    return Le(at + 4, type, 1).Le(at + 8, first, 4).Le(at + 12, count, 4);
  }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

struct Result {
  bool ok = false;
  DiskDevice device;
};

// The medium is a local and is gone on return, so callers may look at the returned device's fields
// but not read through it. ok is also false when the reader does not open.
Result Analyse(const std::vector<std::uint8_t>& bytes, std::size_t existingPartitions = 0) {
  test::MemoryMedium medium(bytes);
  Result r;
  r.device = medium.Device();
  for (std::size_t i = 0; i < existingPartitions; ++i) r.device.partitions.push_back({});
  SectorReader reader{-1, &r.device};
  if (!reader.Open()) return r;
  r.ok = AnalyseDevice(reader, r.device);
  reader.Close();
  return r;
}

// Start and size of the analysed partitions, in bytes, after the ones that were there.
std::vector<std::pair<std::int64_t, std::int64_t>> Extents(const DiskDevice& d, std::size_t skip = 0) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  // skip is a by-value copy used as a countdown: with 2, the first two entries lower it to 0 and
  // the third is the first one returned.
  for (const PartitionEntry& p : d.partitions)
    if (skip > 0) --skip; else out.emplace_back(p.start, p.size);
  return out;
}

std::vector<std::string> Names(const DiskDevice& d, std::size_t skip = 0) {
  std::vector<std::string> out;
  for (const PartitionEntry& p : d.partitions)
    if (skip > 0) --skip; else out.push_back(p.name);
  return out;
}

std::pair<std::int64_t, std::int64_t> Sectors(std::int64_t first, std::int64_t count) {
  return {first * static_cast<std::int64_t>(kSector), count * static_cast<std::int64_t>(kSector)};
}

// ---------------------------------------------------------------------------------------
// First sector: MBR, boot-sector look-alike, or whole medium.

struct BootCase {
  const char* what;
  std::vector<std::pair<std::size_t, std::uint8_t>> bytes;  // offset, value
  bool parsedAsMbr;
};

class PartitionMapBootSector : public ::testing::TestWithParam<BootCase> {};

TEST_P(PartitionMapBootSector, DecidesBetweenMbrAndWholeMedium) {
  Medium m(64);
  m.Sign(0).Slot(0, 0, 0x83, 8, 16);
  // Bytes 11 and 12 hold the sector size of a volume boot sector, low byte first: 00 02 is 512 and
  // 00 01 is 256.
  for (auto [off, v] : GetParam().bytes) m.Le(off, v, 1);
  const Result r = Analyse(m.bytes());
  ASSERT_TRUE(r.ok);
  using Extent = std::pair<std::int64_t, std::int64_t>;
  const std::vector<Extent> expected = GetParam().parsedAsMbr
                                           ? std::vector<Extent>{Sectors(8, 16)}
                                           : std::vector<Extent>{Sectors(0, 64)};
  EXPECT_EQ(Extents(r.device), expected);
  EXPECT_EQ(r.device.mapScheme, kMapMbrOrNone);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PartitionMapBootSector,
    ::testing::Values(
        BootCase{"zero boot code", {}, true},
        BootCase{"EB 63 90 is boot code before a table", {{0, 0xEB}, {1, 0x63}, {2, 0x90}}, true},
        BootCase{"EB 48 90 is boot code before a table", {{0, 0xEB}, {1, 0x48}, {2, 0x90}}, true},
        BootCase{"EB 58 90 is a volume boot sector", {{0, 0xEB}, {1, 0x58}, {2, 0x90}}, false},
        BootCase{"EB 58 without 90 is not", {{0, 0xEB}, {1, 0x58}, {2, 0x91}}, true},
        BootCase{"E9 with 512 bytes per sector is a volume boot sector",
                 {{0, 0xE9}, {11, 0x00}, {12, 0x02}}, false},
        BootCase{"E9 with 256 bytes per sector is not", {{0, 0xE9}, {11, 0x00}, {12, 0x01}}, true}),
    [](const auto& param) {
      // GoogleTest accepts letters, digits and underscores in these names, so "E9 with 512"
      // becomes "E9_with_512". The cast matters because isalnum is undefined for a negative char.
      std::string name = param.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// ---------------------------------------------------------------------------------------
// Labels that leave a medium without partitions, and media too short to analyse.

TEST(PartitionMapLabels, LvmAndSunLabelsLeaveTheMediumEmpty) {
  struct Case {
    const char* what;
    void (*build)(Medium&);
    std::size_t partitions;
  };
  // The near misses are one detail away from a label and yield one partition, so the full label is
  // what empties the list. In the third case the MBR signature is looked at first, and its slot is
  // the one partition.
  const Case cases[] = {
      {"LVM label in the second sector", [](Medium& m) { m.Text(512, "LABELONE"); }, 0},
      {"almost an LVM label", [](Medium& m) { m.Text(512, "LABELONX"); }, 1},
      {"LVM label behind an MBR signature is not looked at",
       [](Medium& m) { m.Text(512, "LABELONE").Sign(0).Slot(0, 0, 0x83, 8, 8); }, 1},
      {"Sun label", [](Medium& m) { m.Le(508, 0xBEDA, 2).Be(188, 0x600DDEEE, 4); }, 0},
      {"Sun magic without the VTOC sanity value", [](Medium& m) { m.Le(508, 0xBEDA, 2); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Medium m(64);
    c.build(m);
    const Result r = Analyse(m.bytes());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.device.partitions.size(), c.partitions);
  }
}

TEST(PartitionMapLabels, ShortAndEmptyMedia) {
  struct Case {
    std::size_t bytes;
    bool ok;
    std::size_t partitions;
  };
  // Empty: the first sectors cannot be read. 300 bytes: read, but the whole-medium volume
  // has 0 whole sectors. 1,000 bytes: one whole sector, an "Unknown" volume of 512 bytes.
  for (const Case& c : {Case{0, false, 0}, Case{300, true, 0}, Case{1000, true, 1}}) {
    SCOPED_TRACE(c.bytes);
    const Result r = Analyse(std::vector<std::uint8_t>(c.bytes, 0));
    EXPECT_EQ(r.ok, c.ok);
    ASSERT_EQ(r.device.partitions.size(), c.partitions);
    if (c.partitions == 1) {
      EXPECT_EQ(r.device.partitions.front().size, 512);
    }
  }
}

TEST(PartitionMapLabels, SectorSizeZeroIsRefused) {
  test::MemoryMedium medium(Medium(64).Sign(0).Slot(0, 0, 0x83, 8, 8).bytes());
  DiskDevice d = medium.Device();
  // The MBR is valid and the reader opens, so the refusal must come from AnalyseDevice seeing a
  // sector size of 0.
  d.sectorSize = 0;
  SectorReader reader{-1, &d};
  ASSERT_TRUE(reader.Open());
  EXPECT_FALSE(AnalyseDevice(reader, d));
  EXPECT_TRUE(d.partitions.empty());
  reader.Close();
}

// ---------------------------------------------------------------------------------------
// MBR slots and EBR chains.

TEST(PartitionMapMbr, SlotTypesThatHoldNoVolumeAreSkipped) {
  struct Case {
    std::uint8_t type;
    std::uint32_t count;
    bool listed;
  };
  const Case cases[] = {{0x82, 8, false}, {0x88, 8, false}, {0x8E, 8, false}, {0xA5, 8, false},
                        {0xA6, 8, false}, {0xA9, 8, false}, {0xBF, 8, false}, {0x00, 8, false},
                        {0x83, 0, false}, {0x83, 8, true},  {0x07, 8, true},  {0xAF, 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    // The slot under test is slot 1 behind an empty slot 0, so the listed cases also show that an
    // empty slot does not end the walk.
    const Result r = Analyse(Medium(64).Sign(0).Slot(0, 1, c.type, 16, c.count).bytes());
    EXPECT_EQ(r.device.partitions.size(), c.listed ? 1u : 0u);
  }
}

// EBRs at sectors 100 (the extended base) and 150. Each holds one logical partition at its
// own sector + 10 and a link relative to the base.
TEST(PartitionMapMbr, EbrChainsThatLoopEnd) {
  constexpr int kNone = -1;
  struct Case {
    const char* what;
    int linkFrom100;  // first sector of the link, relative to the base, or kNone
    int linkFrom150;
    std::vector<std::pair<std::int64_t, std::int64_t>> expected;
  };
  // A link of 50 leads to sector 150 and a link of 0 to sector 100, from either EBR. An EBR walked
  // twice would list its partition twice and break the comparison.
  const Case cases[] = {
      {"plain chain", 50, kNone, {Sectors(110, 5), Sectors(160, 5)}},
      {"EBR linking to itself", 0, kNone, {Sectors(110, 5)}},
      {"EBR linking back to the first", 50, 0, {Sectors(110, 5), Sectors(160, 5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Medium m(256);
    m.Sign(0).Slot(0, 0, 0x05, 100, 150);
    m.Sign(100).Slot(100, 0, 0x83, 10, 5);
    if (c.linkFrom100 != kNone) m.Slot(100, 1, 0x05, static_cast<std::uint32_t>(c.linkFrom100), 60);
    // Sector 150 holds a valid EBR in all three cases. When 100 links to itself nothing leads
    // there, so the partition at 160 must not show up.
    m.Sign(150).Slot(150, 0, 0x83, 10, 5);
    if (c.linkFrom150 != kNone) m.Slot(150, 1, 0x0F, static_cast<std::uint32_t>(c.linkFrom150), 60);
    const Result r = Analyse(m.bytes());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(Extents(r.device), c.expected);
  }
}

// A chain far longer than any real one: every EBR links to the next. The walk ends without
// exhausting the stack and keeps the logical partitions found on the way.
TEST(PartitionMapMbr, EndlessEbrChainIsCut) {
  // No EBR repeats here, so loop detection alone would not stop the walk. Three times the limit
  // makes sure that the limit is what ends it.
  const std::size_t links = maps::kMaxEbrLinks * 3;
  Medium m(links + 16);
  m.Sign(0).Slot(0, 0, 0x05, 1, static_cast<std::uint32_t>(links));
  for (std::size_t i = 0; i < links; ++i) {
    const std::size_t sector = 1 + i;
    // The base is sector 1, so i + 1 relative to it is sector i + 2, the next EBR. The last link
    // lands on an unsigned sector among the 15 spare ones.
    m.Sign(sector).Slot(sector, 1, 0x05, static_cast<std::uint32_t>(i + 1), 1);
  }
  m.Slot(1, 0, 0x83, 2, 4);  // one logical partition, in the first EBR
  const Result r = Analyse(m.bytes());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(Extents(r.device), (std::vector{Sectors(3, 4)}));
}

// ---------------------------------------------------------------------------------------
// GPT.

// A protective slot from sector 1 with the header there; the entry array at sector 2.
Medium GptMedium(std::uint32_t entryCount, std::uint32_t entrySize,
                 const std::vector<std::pair<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>>>& entries) {
  Medium m(4096);
  m.Sign(0).Slot(0, 0, 0xEE, 1, 4095);
  // The header gets the array's first sector, the entry count and the entry size. The rest stays
  // zero, signature and checksums included, so these tests rely on the 0xEE slot to lead the
  // analysis here.
  m.Le(512 + 72, 2, 8).Le(512 + 80, entryCount, 4).Le(512 + 84, entrySize, 4);
  for (const auto& [index, range] : entries) {
    // Entry 127 of 128 bytes lies at 1,024 + 16,256 = 17,280. The first and last sector go to
    // bytes 32 and 40 of the entry. The type GUID stays zero, so the range alone must mark an
    // entry as used.
    const std::size_t at = 2 * kSector + std::size_t{index} * entrySize;
    m.Le(at + 32, range.first, 8).Le(at + 40, range.second, 8);
  }
  return m;
}

TEST(PartitionMapGpt, EntriesAndTheirLimits) {
  using Extent = std::pair<std::int64_t, std::int64_t>;
  struct Case {
    const char* what;
    std::uint32_t count, size;
    std::vector<std::pair<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>>> entries;
    std::vector<Extent> expected;
  };
  // The last sector is inclusive, so 100 to 199 is 100 sectors. An entry that starts and ends on
  // the same sector is expected to be dropped, like a reversed one, and neither stops the walk:
  // index 4 is still listed. A count of 129 gives nothing at all, not the first 128. 128 entries
  // of 0x04000000 bytes come to 8 GiB, which would wrap to 0 in 32 bits.
  const Case cases[] = {
      {"used, empty, one-sector and reversed entries", 128, 128,
       {{0, {100, 199}}, {1, {0, 0}}, {2, {300, 300}}, {3, {500, 400}}, {4, {1000, 1099}}},
       {Sectors(100, 100), Sectors(1000, 100)}},
      {"first 2,048, last 206,847: 204,800 sectors", 4, 128, {{0, {2048, 206847}}},
       {Sectors(2048, 204800)}},
      {"the 128th entry is read", 128, 128, {{127, {600, 699}}}, {Sectors(600, 100)}},
      {"more than 128 entries yield none", 129, 128, {{0, {100, 199}}}, {}},
      {"entries of 256 bytes", 8, 256, {{1, {700, 799}}}, {Sectors(700, 100)}},
      {"entry size 0 yields none", 128, 0, {}, {}},
      {"an array beyond 32 bits of bytes yields none", 128, 0x04000000, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Analyse(GptMedium(c.count, c.size, c.entries).bytes());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.device.mapScheme, kMapGpt);
    EXPECT_EQ(Extents(r.device), c.expected);
  }
}

TEST(PartitionMapGpt, HybridSlotsAndGptEntriesShareOneCounter) {
  Medium m = GptMedium(128, 128, {{0, {100, 199}}, {1, {300, 399}}});
  // This overwrites the helper's slot 0 and moves the 0xEE slot to slot 1. The GPT entries are
  // expected at that slot's place in the order, between the partitions of slots 0 and 2.
  m.Slot(0, 0, 0x07, 1500, 10).Slot(0, 1, 0xEE, 1, 1000).Slot(0, 2, 0x83, 1600, 20);
  const Result r = Analyse(m.bytes());
  EXPECT_EQ(Extents(r.device),
            (std::vector{Sectors(1500, 10), Sectors(100, 100), Sectors(300, 100), Sectors(1600, 20)}));
  EXPECT_EQ(Names(r.device),
            (std::vector<std::string>{"Partition0", "Partition1", "Partition2", "Partition3"}));
}

// ---------------------------------------------------------------------------------------
// Apple partition map.

// A driver descriptor and map entries (block 1 on), each {type, first block, block count};
// every entry claims `declared` entries in the map.
Medium AppleMedium(std::uint16_t blockSize, std::uint32_t descriptorBlocks, std::uint32_t declared,
                   const std::vector<std::tuple<const char*, std::uint32_t, std::uint32_t>>& entries,
                   std::size_t mediumBlocks) {
  Medium m(mediumBlocks * blockSize / kSector);
  m.Text(0, "ER").Be(2, blockSize, 2).Be(4, descriptorBlocks, 4);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Block 0 holds the descriptor, so the first entry lies in block 1: byte 512 or byte 2,048,
    // depending on the block size. The type text is ended by the zeros already there.
    const std::size_t at = (1 + i) * blockSize;
    const auto& [type, first, count] = entries[i];
    m.Text(at, "PM").Be(at + 4, declared, 4).Be(at + 8, first, 4).Be(at + 12, count, 4);
    m.Text(at + 48, type);
  }
  return m;
}

// Three of the eight are to be taken: Apple_HFS, Apple_HFSX and Apple_HFS+. The lower-case
// apple_hfs is a near miss that shows the comparison minds case.
const std::vector<std::tuple<const char*, std::uint32_t, std::uint32_t>> kAppleEntries = {
    {"Apple_partition_map", 1, 63}, {"Apple_Driver43", 64, 32}, {"Apple_Free", 96, 4},
    {"Apple_HFS", 100, 40},         {"apple_hfs", 140, 4},      {"Apple_HFSX", 150, 20},
    {"Apple_HFS+", 170, 10},        {"Apple_UNIX_SVR2", 180, 10}};

TEST(PartitionMapApple, TakesOnlyHfsEntriesInBlocksOfTheDescriptor) {
  struct Case {
    const char* what;
    std::uint16_t blockSize;
    std::uint32_t declared;
    std::size_t existing;
  };
  // With the count 0xFFFFFFFF the same three partitions are expected. Block 9 is zero and has no
  // PM mark, so the map can be seen to end after the eighth entry.
  const Case cases[] = {
      {"512-byte blocks", 512, 8, 0},
      {"2,048-byte blocks: the first entry lies beyond the first sectors read", 2048, 8, 0},
      {"a damaged entry count", 512, 0xFFFFFFFF, 0},
      {"numbering continues after partitions already held", 4096, 8, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Analyse(AppleMedium(c.blockSize, 256, c.declared, kAppleEntries, 256).bytes(), c.existing);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.device.mapScheme, kMapApple);
    // The device takes over the descriptor's block size and the extents scale with it: with
    // 2,048-byte blocks the first partition starts at 204,800.
    EXPECT_EQ(r.device.sectorSize, c.blockSize);
    const std::int64_t b = c.blockSize;
    EXPECT_EQ(Extents(r.device, c.existing),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{
                  {100 * b, 40 * b}, {150 * b, 20 * b}, {170 * b, 10 * b}}));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 3; ++i) names.push_back("Partition" + std::to_string(c.existing + i));
    EXPECT_EQ(Names(r.device, c.existing), names);
  }
}

TEST(PartitionMapApple, MediumSizeComesFromTheDescriptorOnlyWhenUnknown) {
  // The descriptor claims far more blocks than the 256 the medium has, and a size already known
  // wins over it.
  const Medium m = AppleMedium(512, 0xEB02FFFF, 8, kAppleEntries, 256);
  EXPECT_EQ(Analyse(m.bytes()).device.sizeBytes, 256u * 512u);

  test::MemoryMedium medium(m.bytes());
  DiskDevice d = medium.Device();
  d.sizeBytes = 0;  // as during enumeration, before the size query
  SectorReader reader{-1, &d};
  ASSERT_TRUE(reader.Open());
  EXPECT_TRUE(AnalyseDevice(reader, d));
  reader.Close();
  EXPECT_EQ(d.sizeBytes, 0xEB02FFFFull * 512u);
  EXPECT_EQ(d.partitions.size(), 3u);
}

TEST(PartitionMapApple, DamagedDescriptorsGiveNoPartitions) {
  struct Case {
    const char* what;
    std::uint16_t blockSize;
    bool entrySigned;
  };
  for (const Case& c : {Case{"block size 0", 0, true}, Case{"block size 1", 1, true},
                        Case{"first entry without PM", 512, false}}) {
    SCOPED_TRACE(c.what);
    Medium m = AppleMedium(512, 256, 8, kAppleEntries, 256);
    m.Be(2, c.blockSize, 2);
    if (!c.entrySigned) m.Text(512, "XX");
    const Result r = Analyse(m.bytes());
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.device.partitions.empty());
    // A block size of 0 must not be taken over as the sector size, since AnalyseDevice refuses a
    // device whose sector size is 0.
    EXPECT_NE(r.device.sectorSize, 0u);
  }
}

// ---------------------------------------------------------------------------------------
// VTOC inside a Unix System V slot.

constexpr std::size_t kSlot = 64;  // first sector of the System V slot

Medium VtocMedium(std::uint32_t sanity, const std::vector<std::tuple<std::uint16_t, std::uint32_t, std::uint32_t>>& slices) {
  Medium m(1024);
  m.Sign(0).Slot(0, 0, 0x63, kSlot, 900);
  // The structure lies 29 sectors into the slot, at byte (64 + 29) * 512 = 47,616. Of its two
  // check values, the one at byte 4 is left to the caller and the one at byte 156 is fixed.
  const std::size_t v = (kSlot + 29) * kSector;
  m.Le(v + 4, sanity, 4).Le(v + 36, 512, 4).Le(v + 40, kSlot, 4).Le(v + 156, 0x600DDEEE, 4);
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const auto& [tag, start, count] = slices[i];
    // Slices take 12 bytes each from byte 216, so slice 1 begins at 228. The start counts from the
    // slot, which is why the expected extents add kSlot to it.
    m.Le(v + 216 + 12 * i, tag, 2).Le(v + 216 + 12 * i + 4, start, 4).Le(v + 216 + 12 * i + 8, count, 4);
  }
  return m;
}

TEST(PartitionMapVtoc, SlicesTakeTheirTagNames) {
  // Slices relative to the slot: root, an empty slot, swap, and a tag without a name.
  const Result r = Analyse(VtocMedium(0xCA5E600D, {{2, 100, 50}, {0, 0, 0}, {3, 200, 30}, {99, 300, 20}}).bytes());
  ASSERT_EQ(r.device.partitions.size(), 3u);
  const std::vector<std::string> labels = {"root", "swap", "swap"};
  const std::vector<std::pair<std::int64_t, std::int64_t>> extents = {
      Sectors(kSlot + 100, 50), Sectors(kSlot + 200, 30), Sectors(kSlot + 300, 20)};
  EXPECT_EQ(Extents(r.device), extents);
  std::size_t i = 0;
  for (const PartitionEntry& p : r.device.partitions) {
    EXPECT_EQ(p.label, labels[i]);
    EXPECT_EQ(p.fileSystem, "unix");
    // Numbers go to listed slices only: the empty second slice takes none, so the names run from
    // Partition0 to Partition2.
    EXPECT_EQ(p.name, "Partition" + std::to_string(i));
    EXPECT_EQ(p.sectorSize, 512u);
    ++i;
  }
}

TEST(PartitionMapVtoc, WithoutSanityTheWholeSlotIsOneUnixEntry) {
  // The slice is filled in but must be ignored. The slot's own 900 sectors from sector 64 come
  // back, and type 0x63 still makes the entry unix.
  const Result r = Analyse(VtocMedium(0x12345678, {{2, 100, 50}}).bytes());
  ASSERT_EQ(r.device.partitions.size(), 1u);
  EXPECT_EQ(Extents(r.device), (std::vector{Sectors(kSlot, 900)}));
  EXPECT_EQ(r.device.partitions.front().fileSystem, "unix");
  EXPECT_EQ(r.device.partitions.front().label, "");
}

// A VxFS slice followed by a plain one: the second gets none of the first one's VxFS values.
TEST(PartitionMapVtoc, VxfsValuesDoNotCarryOverToTheNextSlice) {
  Medium m = VtocMedium(0xCA5E600D, {{4, 100, 400}, {7, 600, 50}});
  // The VxFS superblock lies 1,024 bytes into the slice, at (64 + 100) * 512 + 1,024 = 84,992.
  const std::size_t sb = (kSlot + 100) * kSector + 1024;
  // Block size 1,024 at byte 32 and 150 blocks at byte 36 give the expected size of 153,600 bytes,
  // less than the slice's own 400 * 512 = 204,800.
  m.Le(sb, 0xA501FCF5, 4).Le(sb + 4, 4, 4).Le(sb + 32, 1024, 4).Le(sb + 36, 150, 4);
  // The 7 and the 3 count file system blocks: altOffset is expected 7 * 1,024 bytes past the slice
  // start and auxCount is 3 * 1,024, while 42 comes through unscaled.
  m.Le(sb + 368, 7, 4).Le(sb + 376, 3, 4).Le(sb + 388, 42, 4);
  const Result r = Analyse(m.bytes());
  ASSERT_EQ(r.device.partitions.size(), 2u);
  const PartitionEntry& vx = r.device.partitions.front();
  const PartitionEntry& plain = r.device.partitions.back();
  const std::int64_t start = (kSlot + 100) * kSector;
  EXPECT_EQ(vx.fileSystem, "VXFS");
  EXPECT_EQ(vx.label, "user");
  EXPECT_EQ(vx.start, start);
  EXPECT_EQ(vx.size, 150 * 1024);
  EXPECT_EQ(vx.blockSize, 1024u);
  EXPECT_EQ(vx.auxCount, 3u * 1024u);
  EXPECT_EQ(vx.auxSize, 42u);
  EXPECT_EQ(vx.altOffset, start + 7 * 1024);

  EXPECT_EQ(plain.fileSystem, "unix");
  EXPECT_EQ(plain.label, "other");
  EXPECT_EQ(std::make_pair(plain.start, plain.size), Sectors(kSlot + 600, 50));
  EXPECT_EQ(plain.blockSize, 0u);
  EXPECT_EQ(plain.auxCount, 0u);
  EXPECT_EQ(plain.auxSize, 0u);
  // Here -1 stands for no offset, unlike the fields above, whose empty value is 0.
  EXPECT_EQ(plain.altOffset, -1);
}

}  // namespace
}  // namespace mendora
