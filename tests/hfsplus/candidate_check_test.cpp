/*
 * Tests the checks that decide whether a volume found on a medium is worth listing: is a node a
 * B-tree header node, does a candidate's header lead to a real catalog or embedded volume, and is
 * the partition already on the device. The Candidate tests write big-endian fields at fixed
 * offsets into a zero-filled medium, then call Validate, which opens that medium and passes on the
 * header bytes with a partition entry. The same bytes are tried with different entries, so a
 * refusal can be traced to one changed value.
 */
#include <gtest/gtest.h>

#include "hfsplus/btree_check.h"
#include "hfsplus/candidate_check.h"
#include "hfsplus/hfs_volume.h"
#include "tests/hfsplus/hfs_image.h"

namespace mendora {
namespace {

using test::Bytes;

TEST(IsHeaderNode, NeedsNoBackwardLinkAndTheHeaderRules) {
  struct Case {
    const char* name;
    Bytes node;
    std::uint32_t sectorSize;
    bool expected;
  };
  Bytes linked = test::HeaderNode(512, 512);
  test::Put32(linked, 4, 9);
  Bytes leaf = test::HeaderNode(512, 512);
  leaf[8] = 0xFF;
  // The node size in the record may exceed the bytes at hand (4096 in a 512-byte buffer) but must
  // be a multiple of the sector size: 2048 fails with 4096-byte sectors. Sector size 0 must be
  // refused before any division by it.
  const Case cases[] = {
      {"header node", test::HeaderNode(512, 512), 512, true},
      {"node size 4096 of a 512-byte node", test::HeaderNode(512, 4096), 512, true},
      {"backward link", linked, 512, false},
      {"leaf kind", leaf, 512, false},
      {"node size not a multiple of 4096", test::HeaderNode(512, 2048), 4096, false},
      {"sector size 0", test::HeaderNode(512, 512), 0, false},
      {"shorter than a header record", Bytes(20, 0), 512, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsHeaderNode(c.node, c.sectorSize), c.expected) << c.name;
}

// A medium with a candidate volume at kStart whose header names where its catalog (or the
// embedded volume) lies.
class Candidate : public ::testing::Test {
 protected:
  // Not 0, so a check that forgot to add the partition start would read zeros and fail.
  static constexpr std::int64_t kStart = 8192;
  Candidate() : medium_(kStart + 128 * 1024, 0) {}

  // The medium is built anew on each call, so fields patched between calls take effect. messages_
  // is not cleared and collects over the whole test.
  bool Validate(const PartitionEntry& p) {
    media_ = std::make_unique<test::MemoryMedium>(medium_);
    device_ = media_->Device();
    device_.displayName = "candidate.img";
    SectorReader reader{-1, &device_};
    EXPECT_TRUE(reader.Open());
    const Bytes header(medium_.begin() + kStart, medium_.begin() + kStart + 2048);
    const bool ok = ValidateCandidateVolume(header, reader, p, &messages_);
    reader.Close();
    return ok;
  }

  Bytes medium_;
  std::unique_ptr<test::MemoryMedium> media_;
  DiskDevice device_;
  CollectingReporter messages_;
};

TEST_F(Candidate, HfsPlusAndHfsxCheckTheCatalogHeaderNode) {
  // The first catalog extent is at 1312: header at 1024, catalog fork at 272 in it, extents 16
  // further on.
  test::Put32(medium_, kStart + 1312, 3);  // first catalog extent at block 3
  test::PutBytes(medium_, kStart + 3 * 4096, test::HeaderNode(4096, 4096));
  for (const char* fs : {"HFS+", "HFSX"}) EXPECT_TRUE(Validate(test::Partition(fs, kStart, 65536, 4096))) << fs;
  EXPECT_FALSE(Validate(test::Partition("HFS+", kStart, 65536, 2048)));  // block 3 is elsewhere
  EXPECT_FALSE(Validate(test::Partition("NTFS", kStart, 65536, 4096)));

  test::Put32(medium_, kStart + 1312, 0x00FFFFFF);  // past the medium: a reported read error
  EXPECT_FALSE(Validate(test::Partition("HFS+", kStart, 65536, 4096)));
  // One line over all calls: the earlier refusals reported nothing, only the failed read did.
  EXPECT_EQ(messages_.Lines().size(), 1u);
}

TEST_F(Candidate, WrapperPointsAtAnEmbeddedHfsPlusOrHfsxHeader) {
  test::Put16(medium_, kStart + 1150, 4);     // embedded start block
  test::Put32(medium_, kStart + 1044, 2048);  // wrapper allocation block size
  test::Put16(medium_, kStart + 1052, 6);     // first allocation block, in sectors
  // 8192 + 8192 + 3072 + 1024 = 20480. The block size must come from the wrapper's header (2048),
  // not from the partition entry, whose 512 would lead to 14336.
  const std::size_t embedded = kStart + 4 * 2048 + 6 * 512 + 1024;
  struct Case {
    const char* signature;
    bool expected;
  };
  for (const Case& c : {Case{"H+", true}, Case{"HX", true}, Case{"BD", false}, Case{"\0\0", false}}) {
    medium_[embedded] = static_cast<std::uint8_t>(c.signature[0]);
    medium_[embedded + 1] = static_cast<std::uint8_t>(c.signature[1]);
    EXPECT_EQ(Validate(test::Partition("HFSD", kStart, 65536, 512)), c.expected) << c.signature;
  }
}

TEST_F(Candidate, ClassicHfsCountsFromTheDataOffset) {
  test::Put16(medium_, kStart + 1174, 5);  // first catalog extent
  // Block 5 lies at 3072 + 5 * 512 = 5632 from the start; with data offset 0 the check looks at
  // 2560 and finds zeros.
  test::PutBytes(medium_, kStart + 3072 + 5 * 512, test::HeaderNode(512, 512));
  EXPECT_TRUE(Validate(test::Partition("HFS", kStart, 65536, 512, 3072)));
  EXPECT_FALSE(Validate(test::Partition("HFS", kStart, 65536, 512, 0)));
}

TEST(IsPartitionKnown, MatchesOnPlacementFileSystemAndAuxiliaryFields) {
  DiskDevice device;
  HfsVolume volume;
  PartitionEntry known = test::Partition("HFS+", 4096, 1 << 20, 4096, 0);
  known.auxCount = 5;
  known.auxSize = 6;
  known.name = "HFS+";
  EXPECT_FALSE(IsPartitionKnown(volume, known));  // no device
  volume.device = &device;
  EXPECT_FALSE(IsPartitionKnown(volume, known));  // no partitions
  device.partitions.push_back(known);

  PartitionEntry same = known;
  same.name = "found 1";  // names and block sizes are not compared
  same.blockSize = 512;
  EXPECT_TRUE(IsPartitionKnown(volume, same));
  // Each change touches one field of a fresh copy, so every compared field is proved to matter
  // alone.
  void (*const changes[])(PartitionEntry&) = {
      [](PartitionEntry& p) { p.start += 512; },     [](PartitionEntry& p) { p.size -= 512; },
      [](PartitionEntry& p) { p.fileSystem = "HFSX"; }, [](PartitionEntry& p) { p.dataOffset = 512; },
      [](PartitionEntry& p) { p.auxCount = 0; },     [](PartitionEntry& p) { p.auxSize = 0; },
  };
  for (auto change : changes) {
    PartitionEntry other = known;
    change(other);
    EXPECT_FALSE(IsPartitionKnown(volume, other));
  }
}

}  // namespace
}  // namespace mendora
