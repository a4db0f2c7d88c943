#include <gtest/gtest.h>

#include <algorithm>

#include "device/language_table.h"
#include "device/operation/operation.h"
#include "hfsplus/btree_check.h"
#include "hfsplus/hfs_volume.h"
#include "tests/hfsplus/hfs_image.h"

namespace mendora {
namespace {

using test::Bytes;

std::string ReadErrorAt(std::int64_t offset) {
  return std::string(LanguageText(kTextReadError)) + " test.img," + std::to_string(offset);
}

// The bytes a fork holds at [offset, offset + length): its blocks listed one by one, each
// block taken from the medium; bytes past the listed blocks are zeros.
Bytes ExpectedForkBytes(const Bytes& medium, std::uint64_t blockZero, std::uint32_t blockSize,
                        const std::vector<Extent>& extents, std::uint64_t offset,
                        std::uint32_t length) {
  std::vector<std::uint64_t> blocks;
  for (const Extent& e : extents)
    for (std::uint32_t k = 0; k < e.blockCount; ++k) blocks.push_back(e.startBlock + k);
  Bytes out(length, 0);
  for (std::uint32_t i = 0; i < length; ++i) {
    const std::uint64_t fileByte = offset + i;
    const std::uint64_t b = fileByte / blockSize;
    if (b >= blocks.size()) break;
    const std::uint64_t at = blockZero + blocks[b] * blockSize + fileByte % blockSize;
    out[i] = at < medium.size() ? medium[at] : 0;
  }
  return out;
}

TEST(ReadBytes, AlignsToSectorsAndZeroesWhatCannotBeRead) {
  const Bytes medium = test::Pattern(1536);
  test::VolumeFixture f(medium, test::Partition("HFS+", 0, 1536, 512));
  struct Case {
    std::uint64_t offset;
    std::uint32_t length;
    bool ok;
    std::int64_t reportedOffset;  // the first byte asked for that could not be read
  };
  const Case cases[] = {
      {0, 512, true, 0},
      {1030, 100, true, 0},   // only sector 2 is needed
      {1500, 36, true, 0},    // ends exactly at the end of the medium
      {1500, 37, false, 1536},  // one byte past the end
      {4096, 8, false, 4096},
      {UINT64_MAX - 3, 8, false, 0},  // would wrap around
  };
  for (const Case& c : cases) {
    f.messages.Clear();
    Bytes got(c.length, 0xEE);
    EXPECT_EQ(ReadBytes(f.volume, f.reader, c.offset, got.data(), c.length), c.ok) << c.offset;
    for (std::uint32_t i = 0; i < c.length; ++i) {
      const std::uint64_t at = c.offset + i;
      ASSERT_EQ(got[i], at >= c.offset && at < medium.size() ? medium[at] : 0) << c.offset << "+" << i;
    }
    const auto lines = f.messages.Lines();
    if (c.ok) {
      EXPECT_TRUE(lines.empty());
    } else if (c.offset < medium.size() * 4) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], ReadErrorAt(c.reportedOffset));
      EXPECT_EQ(f.messages.Records()[0].level, kLogError);
      EXPECT_EQ(f.messages.Records()[0].kind, "error");
    } else {
      EXPECT_EQ(lines.size(), 1u);
    }
  }
}

TEST(ReadBytes, LongUnalignedReadsGoInPiecesAndReportOnlyTheFailedOne) {
  const std::size_t size = 34u << 20;
  const Bytes medium = test::Pattern(size);
  test::VolumeFixture f(medium, test::Partition("HFS+", 0, static_cast<std::int64_t>(size), 4096));
  const std::uint64_t offset = 1000;
  const auto length = static_cast<std::uint32_t>(size - offset + 4096);  // 4,096 bytes too many
  Bytes got(length, 0xEE);
  EXPECT_FALSE(ReadBytes(f.volume, f.reader, offset, got.data(), length));
  EXPECT_TRUE(std::equal(medium.begin() + offset, medium.end(), got.begin()));
  EXPECT_TRUE(std::all_of(got.end() - 4096, got.end(), [](auto b) { return b == 0; }));
  // Pieces of 16 MiB from the sector holding the offset (512): the third one fails where the
  // medium ends.
  EXPECT_EQ(f.messages.Lines(), std::vector<std::string>{ReadErrorAt(static_cast<std::int64_t>(size))});
}

class ForkRead : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kBlock = 4096;
  static constexpr std::int64_t kStart = 8192;
  ForkRead() : medium_(test::Pattern(kStart + 64 * kBlock)),
               f_(medium_, test::Partition("HFS+", kStart, 64 * kBlock, kBlock)) {}

  Bytes Read(const CatalogNode& fork, std::uint64_t offset, std::uint32_t length, bool hfs = false) {
    Bytes out(length, 0xEE);
    delivered_ = hfs ? ReadForkHfs(f_.volume, f_.reader, fork, out.data(), offset, length)
                     : ReadFork(f_.volume, f_.reader, fork, out.data(), offset, length);
    return out;
  }

  Bytes medium_;
  test::VolumeFixture f_;
  std::uint32_t delivered_ = 0;
};

TEST_F(ForkRead, OffsetInsideALaterExtentStartsAtTheRightByte) {
  // Offset 5,000 with a first extent of one 4,096-byte block: byte 904 of the second extent.
  const CatalogNode fork = test::Fork(30, 3 * kBlock, {{5, 1}, {9, 2}});
  const Bytes got = Read(fork, 5000, 100);
  EXPECT_EQ(delivered_, 100u);
  const std::size_t at = kStart + 9 * kBlock + 904;
  EXPECT_TRUE(std::equal(got.begin(), got.end(), medium_.begin() + at));
}

TEST_F(ForkRead, MoreThanEightExtentsContinueThroughTheOverflowChain) {
  const std::vector<Extent> own = {{1, 1}, {3, 2}, {0, 0}, {7, 1}, {9, 1}, {11, 3}, {15, 1}, {17, 1}};
  const std::vector<Extent> second = {{20, 2}, {23, 1}, {25, 1}, {27, 1}, {29, 1}, {31, 1}, {33, 1}, {35, 2}};
  const std::vector<Extent> third = {{40, 3}, {45, 1}};
  auto sum = [](const std::vector<Extent>& v) {
    std::uint32_t n = 0;
    for (const Extent& e : v) n += e.blockCount;
    return n;
  };
  ExtentRecord r2, r3, foreign;
  std::copy(second.begin(), second.end(), r2.extents);
  std::copy(third.begin(), third.end(), r3.extents);
  foreign.extents[0] = {50, 4};
  f_.volume.overflowExtents[{4, sum(own)}] = r2;
  f_.volume.overflowExtents[{4, sum(own) + sum(second)}] = r3;
  f_.volume.overflowExtents[{5, sum(own)}] = foreign;  // another file's record is never used

  std::vector<Extent> all = own;
  all.insert(all.end(), second.begin(), second.end());
  all.insert(all.end(), third.begin(), third.end());
  const std::uint32_t mapped = sum(all) * kBlock;
  const CatalogNode fork = test::Fork(4, mapped, own);
  struct Case {
    std::uint64_t offset;
    std::uint32_t length;
  };
  const Case cases[] = {{0, mapped}, {kBlock * 10 + 17, 3 * kBlock}, {mapped - 10, 10}, {0, 1}};
  for (const Case& c : cases) {
    const Bytes got = Read(fork, c.offset, c.length);
    EXPECT_EQ(delivered_, c.length) << c.offset;
    EXPECT_EQ(got, ExpectedForkBytes(medium_, kStart, kBlock, all, c.offset, c.length)) << c.offset;
  }
  EXPECT_TRUE(f_.messages.Lines().empty());
}

// The record of blocks 3-4 is lost: the fork goes on with the record of block 5, and the two
// blocks between come as zeros with one warning per read that meets them.
TEST_F(ForkRead, AMissingOverflowRecordLeavesZerosAndTheLaterRecordsAreRead) {
  ExtentRecord later;
  later.extents[0] = {30, 2};
  f_.volume.overflowExtents[{46, 5}] = later;
  f_.volume.overflowExtents[{47, 3}] = ExtentRecord{{{40, 1}}};  // another fork's
  const std::vector<Extent> own = {{10, 2}, {14, 1}};
  const CatalogNode fork = test::Fork(46, 7 * kBlock, own);
  Bytes got = Read(fork, 0, 7 * kBlock);
  EXPECT_EQ(delivered_, 7 * kBlock);
  Bytes expected = ExpectedForkBytes(medium_, kStart, kBlock, {{10, 2}, {14, 1}, {0, 2}, {30, 2}}, 0, 7 * kBlock);
  std::fill(expected.begin() + 3 * kBlock, expected.begin() + 5 * kBlock, 0);
  EXPECT_EQ(got, expected);
  ASSERT_EQ(f_.messages.Lines().size(), 1u);
  EXPECT_NE(f_.messages.Lines()[0].find("8192 bytes of a file from its byte 12288"), std::string::npos)
      << f_.messages.Lines()[0];
  EXPECT_EQ(f_.messages.Records()[0].level, kLogWarning);

  // A read wholly after the gap touches no zeros and reports nothing more.
  got = Read(fork, 5 * kBlock + 100, 200);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), medium_.begin() + kStart + 30 * kBlock + 100));
  EXPECT_EQ(f_.messages.Lines().size(), 1u);

  // With no later record of the fork the chain ends as before: nothing past the own extents.
  f_.volume.overflowExtents.erase({46, 5});
  got = Read(fork, 0, 7 * kBlock);
  EXPECT_EQ(delivered_, 3 * kBlock);
}

TEST_F(ForkRead, HfsOverflowRecordsContributeThreeExtents) {
  ExtentRecord r;
  r.extents[0] = {10, 1};
  r.extents[1] = {12, 1};
  r.extents[2] = {14, 1};
  r.extents[3] = {16, 1};  // not part of a classic HFS record
  f_.volume.overflowExtents[{40, 2}] = r;
  const CatalogNode fork = test::Fork(40, 6 * kBlock, {{1, 1}, {3, 1}, {0, 0}});
  const Bytes got = Read(fork, 0, 6 * kBlock, true);
  EXPECT_EQ(delivered_, 5u * kBlock);
  EXPECT_EQ(got, ExpectedForkBytes(medium_, kStart, kBlock, {{1, 1}, {3, 1}, {10, 1}, {12, 1}, {14, 1}},
                                   0, 6 * kBlock));
}

TEST_F(ForkRead, UnmappedAndUnreadablePiecesAreZeros) {
  // Past the mapped blocks: fewer bytes delivered, the rest zeros, nothing reported.
  Bytes got = Read(test::Fork(41, 10 * kBlock, {{2, 1}}), kBlock - 8, 100);
  EXPECT_EQ(delivered_, 8u);
  EXPECT_EQ(got, ExpectedForkBytes(medium_, kStart, kBlock, {{2, 1}}, kBlock - 8, 100));
  EXPECT_TRUE(f_.messages.Lines().empty());

  // A piece beyond the medium counts as delivered, comes as zeros and is reported.
  got = Read(test::Fork(42, 3 * kBlock, {{2, 1}, {1000, 1}, {4, 1}}), 0, 3 * kBlock);
  EXPECT_EQ(delivered_, 3u * kBlock);
  EXPECT_EQ(got, ExpectedForkBytes(medium_, kStart, kBlock, {{2, 1}, {1000, 1}, {4, 1}}, 0, 3 * kBlock));
  EXPECT_TRUE(std::all_of(got.begin() + kBlock, got.begin() + 2 * kBlock, [](auto b) { return b == 0; }));
  EXPECT_EQ(f_.messages.Lines(), std::vector<std::string>{ReadErrorAt(kStart + 1000 * kBlock)});
}

// The same medium read as a logical volume whose blocks 10 and 11 lie on an empty member: a
// piece of the fork goes on past them, and they are one read error.
TEST_F(ForkRead, APieceGoesOnPastBlocksThatCannotBeRead) {
  DiskDevice image = f_.device();
  test::MemoryMedium emptyFile(Bytes{});
  DiskDevice empty = emptyFile.Device();
  const std::int64_t hole = kStart + 10 * kBlock;
  const auto size = static_cast<std::int64_t>(medium_.size());
  f_.reader.Close();
  f_.device().kind = static_cast<std::uint8_t>(MediumKind::LogicalVolume);
  f_.device().volumeExtents = {{&image, 0, hole}, {&empty, 0, 2 * kBlock}, {&image, hole + 2 * kBlock, size - hole - 2 * kBlock}};
  ASSERT_TRUE(f_.reader.Open());
  const Bytes got = Read(test::Fork(45, 8 * kBlock, {{8, 8}}), 0, 8 * kBlock);
  f_.reader.Close();
  Bytes expected(medium_.begin() + kStart + 8 * kBlock, medium_.begin() + kStart + 16 * kBlock);
  std::fill(expected.begin() + 2 * kBlock, expected.begin() + 4 * kBlock, 0);
  EXPECT_EQ(delivered_, 8 * kBlock);
  EXPECT_TRUE(got == expected);
  EXPECT_EQ(f_.messages.Lines(), std::vector<std::string>{ReadErrorAt(hole)});
}

TEST_F(ForkRead, OverflowRecordsThatCoverNoBlocksEndTheChain) {
  f_.volume.overflowExtents[{43, 1}] = ExtentRecord{};  // found again and again if followed
  const Bytes got = Read(test::Fork(43, 5 * kBlock, {{6, 1}}), 0, 5 * kBlock);
  EXPECT_EQ(delivered_, kBlock);
  EXPECT_TRUE(std::all_of(got.begin() + kBlock, got.end(), [](auto b) { return b == 0; }));
}

TEST_F(ForkRead, ZeroBlockSizeDeliversNothing) {
  f_.partition().blockSize = 0;
  const Bytes got = Read(test::Fork(44, 100, {{1, 1}}), 0, 100);
  EXPECT_EQ(delivered_, 0u);
  EXPECT_EQ(got, Bytes(100, 0));
}

// Volume header and master directory block, placed at a partition start, alternate offset
// and data offset.
TEST(VolumeHeader, ReadFromStartOrAlternateOffsetPlusDataOffset) {
  struct Case {
    std::int64_t start;
    std::int64_t altOffset;
    std::int64_t dataOffset;
    std::size_t headerAt;  // where the header's volume lies
  };
  const Case cases[] = {{4096, -1, 0, 4096}, {4096, 0, 0, 4096}, {4096, 16384, 0, 16384},
                        {4096, -1, 8192, 12288}, {4096, 16384, 512, 16896}};
  for (const Case& c : cases) {
    Bytes medium(32768, 0);
    Bytes decoy(32768, 0);  // a different header everywhere else the reader might look
    const std::vector<Extent> catalog = {{10, 4}, {0, 0}, {30, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {99, 1}};
    for (std::size_t base : {std::size_t{4096}, std::size_t{12288}, std::size_t{16384}, std::size_t{16896}}) {
      const bool real = base == c.headerAt;
      test::PutForkData(medium, base + 1024 + 192, real ? 8192 : 1, {{real ? 2u : 77u, 2}});
      test::PutForkData(medium, base + 1024 + 272, real ? 57344 : 2, real ? catalog : std::vector<Extent>{{88, 1}});
    }
    PartitionEntry p = test::Partition("HFS+", c.start, 16384, 4096, c.dataOffset);
    p.altOffset = c.altOffset;
    test::VolumeFixture f(medium, p);
    f.volume.catalogFork.extents = {{5, 5}};  // from a previous volume
    ASSERT_TRUE(ReadVolumeHeader(f.volume, f.reader)) << c.headerAt;
    EXPECT_EQ(f.volume.catalogFork.cnid, kCatalogFileId);
    EXPECT_EQ(f.volume.catalogFork.size, 57344u) << c.headerAt;
    EXPECT_EQ(f.volume.catalogFork.extents, catalog);
    EXPECT_EQ(f.volume.extentsFork.cnid, kExtentsFileId);
    EXPECT_EQ(f.volume.extentsFork.size, 8192u);
    ASSERT_EQ(f.volume.extentsFork.extents.size(), 8u);
    EXPECT_EQ(f.volume.extentsFork.extents[0], (Extent{2, 2}));
  }
}

TEST(VolumeHeader, UnreadableHeaderLeavesBothForksEmpty) {
  test::VolumeFixture f(Bytes(1200, 0), test::Partition("HFS+", 0, 1200, 4096));
  f.volume.catalogFork = test::Fork(4, 1 << 20, {{1, 256}});
  f.volume.extentsFork = test::Fork(3, 4096, {{300, 1}});
  EXPECT_FALSE(ReadVolumeHeader(f.volume, f.reader));
  EXPECT_TRUE(f.volume.catalogFork.extents.empty());
  EXPECT_TRUE(f.volume.extentsFork.extents.empty());
  EXPECT_EQ(f.volume.catalogFork.size, 0u);
  EXPECT_EQ(CheckHeaderNode(f.volume, f.reader, BTreeFile::Catalog), 0);
  EXPECT_EQ(CheckHeaderNode(f.volume, f.reader, BTreeFile::Extents), 0);
  EXPECT_EQ(f.messages.Lines(), std::vector<std::string>{ReadErrorAt(1200)});  // where the medium ends
}

TEST(MasterDirectoryBlock, FillsThreeWidenedExtentsPerFork) {
  Bytes medium(8192, 0);
  const std::size_t mdb = 2048 + 1024;  // partition at 2048
  test::Put32(medium, mdb + 130, 0x1234);
  const std::uint16_t xt[6] = {0, 12, 0xFFFF, 3, 0, 0};
  test::Put32(medium, mdb + 146, 0xFFFF0000u);
  const std::uint16_t ct[6] = {12, 40, 100, 0xFFFE, 7, 1};
  for (int i = 0; i < 6; ++i) {
    test::Put16(medium, mdb + 134 + 2 * i, xt[i]);
    test::Put16(medium, mdb + 150 + 2 * i, ct[i]);
  }
  test::VolumeFixture f(medium, test::Partition("HFS", 2048, 6144, 512, 1 << 20));
  ASSERT_TRUE(ReadMasterDirectoryBlock(f.volume, f.reader));  // the data offset is not used
  EXPECT_EQ(f.volume.extentsFork.size, 0x1234u);
  EXPECT_EQ(f.volume.catalogFork.size, 0xFFFF0000u);
  EXPECT_EQ(f.volume.extentsFork.extents, (std::vector<Extent>{{0, 12}, {0xFFFF, 3}, {0, 0}}));
  EXPECT_EQ(f.volume.catalogFork.extents, (std::vector<Extent>{{12, 40}, {100, 0xFFFE}, {7, 1}}));
}

TEST(EmbeddedGeometry, StoresBlockSizeAndJournalBlockOfTheEmbeddedHeader) {
  Bytes medium(65536, 0);
  const std::size_t embedded = 4096 + 20480;  // wrapper start + offset of the HFS Plus volume
  medium[embedded + 1024] = 'H';
  medium[embedded + 1025] = '+';
  test::Put32(medium, embedded + 1024 + 12, 777);
  test::Put32(medium, embedded + 1024 + 40, 8192);
  test::VolumeFixture f(medium, test::Partition("HFSD", 4096, 61440, 512, 20480));
  EXPECT_TRUE(ReadEmbeddedGeometry(f.volume));
  EXPECT_EQ(f.partition().blockSize, 8192u);
  EXPECT_EQ(f.partition().auxCount, 777u);

  f.partition().dataOffset = 1 << 30;  // the embedded header lies past the medium
  EXPECT_FALSE(ReadEmbeddedGeometry(f.volume));
  EXPECT_EQ(f.partition().blockSize, 8192u);

  f.device().path = "/nonexistent/wrapper.img";
  f.messages.Clear();
  EXPECT_FALSE(ReadEmbeddedGeometry(f.volume));
  EXPECT_EQ(f.messages.Lines(), std::vector<std::string>{std::string(LanguageText(kTextOpenError)) + ":test.img"});
}

// A volume whose extents file (fork 3) holds the given nodes from allocation block 1.
Bytes TreeMedium(std::uint32_t blockSize, const std::vector<Bytes>& nodes) {
  Bytes medium(blockSize, 0);
  for (const Bytes& n : nodes) medium.insert(medium.end(), n.begin(), n.end());
  medium.resize(std::max<std::size_t>(medium.size(), 64 * 1024), 0);
  return medium;
}

TEST(HeaderNode, OnlyAValidHeaderNodeMakesATreeWalkable) {
  struct Case {
    const char* name;
    std::uint16_t nodeSizeField;
    int mutate;  // 0 none, 1 kind 0, 2 height 1, 3 two records
    int expected;
  };
  const Case cases[] = {
      {"valid 512", 512, 0, 1},           {"valid 4096", 4096, 0, 1},
      {"zero node size", 0, 0, 0},        {"not a sector multiple", 1000, 0, 0},
      {"32768", 32768, 0, 0},             {"above 32768", 40960, 0, 0},
      {"index node", 4096, 1, 0},         {"height 1", 4096, 2, 0},
      {"two records", 4096, 3, 0},
  };
  for (const Case& c : cases) {
    Bytes node = test::HeaderNode(4096, c.nodeSizeField);
    if (c.mutate == 1) node[8] = 0;
    if (c.mutate == 2) node[9] = 1;
    if (c.mutate == 3) test::Put16(node, 10, 2);
    const Bytes medium = TreeMedium(4096, {node});
    for (bool hfs : {false, true}) {
      test::VolumeFixture f(medium, test::Partition(hfs ? "HFS" : "HFS+", 0, 65536, 4096));
      f.volume.extentsFork = test::Fork(kExtentsFileId, 4096, {{1, 1}});
      f.volume.catalogFork = test::Fork(kCatalogFileId, 4096, {{1, 1}});
      const BTreeFile tree = hfs ? BTreeFile::Catalog : BTreeFile::Extents;
      const int got = hfs ? CheckHeaderNodeHfs(f.volume, f.reader, tree)
                          : CheckHeaderNode(f.volume, f.reader, tree);
      EXPECT_EQ(got, c.expected) << c.name;
      EXPECT_EQ(hfs ? f.volume.catalogNodeSize : f.volume.extentsNodeSize, c.nodeSizeField) << c.name;
    }
  }
}

TEST(HeaderNode, EmptyForkIsNotWalkable) {
  test::VolumeFixture f(TreeMedium(4096, {test::HeaderNode(4096, 4096)}),
                        test::Partition("HFS+", 0, 65536, 4096));
  f.volume.extentsNodeSize = 99;
  EXPECT_EQ(CheckHeaderNode(f.volume, f.reader, BTreeFile::Extents), 0);
  EXPECT_EQ(f.volume.extentsNodeSize, 99u);  // nothing was read, nothing stored
}

class OverflowLoad : public ::testing::Test {
 protected:
  static constexpr std::uint16_t kNode = 512;
  void Load(const std::vector<Bytes>& nodes, bool hfs = false) {
    std::size_t bytes = 0;
    for (const Bytes& n : nodes) bytes += n.size();
    Load(TreeMedium(kNode, nodes), bytes, hfs);
  }
  void Load(const Bytes& medium, std::uint64_t forkSize, bool hfs) {
    f_ = std::make_unique<test::VolumeFixture>(
        medium, test::Partition(hfs ? "HFS" : "HFS+", 0, static_cast<std::int64_t>(medium.size()), kNode));
    HfsVolume& v = f_->volume;
    const auto blocks = static_cast<std::uint32_t>((forkSize + kNode - 1) / kNode);
    v.extentsFork = test::Fork(kExtentsFileId, forkSize, {{1, blocks}});
    ASSERT_EQ(hfs ? CheckHeaderNodeHfs(v, f_->reader, BTreeFile::Extents)
                  : CheckHeaderNode(v, f_->reader, BTreeFile::Extents),
              1);
    hfs ? LoadOverflowExtentsHfs(v, f_->reader) : LoadOverflowExtents(v, f_->reader);
  }
  std::map<OverflowKey, ExtentRecord>& map() { return f_->volume.overflowExtents; }
  std::unique_ptr<test::VolumeFixture> f_;
};

TEST_F(OverflowLoad, KeepsDataForkRecordsOfHeightOneLeavesFirstKeyWins) {
  using test::ExtentsRecordPlus;
  const Bytes leaf = test::Node(kNode, -1, 1,
                                {ExtentsRecordPlus(20, 8, {{100, 1}, {102, 2}}),
                                 ExtentsRecordPlus(20, 8, {{999, 9}}),          // same key again
                                 ExtentsRecordPlus(21, 8, {{200, 1}}, 0xFF),    // resource fork
                                 ExtentsRecordPlus(22, 16, {{300, 5}})});
  const Bytes index = test::Node(kNode, 0, 2, {ExtentsRecordPlus(30, 0, {{1, 1}})});
  const Bytes tall = test::Node(kNode, -1, 2, {ExtentsRecordPlus(31, 0, {{1, 1}})});
  const Bytes empty = test::Node(kNode, -1, 1, {});
  Load({test::HeaderNode(kNode, kNode), leaf, index, tall, empty});
  ASSERT_EQ(map().size(), 2u);
  const ExtentRecord& r = map().at({20, 8});
  EXPECT_EQ(r.extents[0], (Extent{100, 1}));
  EXPECT_EQ(r.extents[1], (Extent{102, 2}));
  EXPECT_EQ(r.extents[2], (Extent{0, 0}));
  EXPECT_EQ(map().at({22, 16}).extents[0], (Extent{300, 5}));
}

TEST_F(OverflowLoad, RecordsReachingOutsideTheirNodeAreSkipped) {
  using test::ExtentsRecordPlus;
  struct Damage {
    const char* name;
    void (*apply)(Bytes& node);
  };
  // Record 0 is damaged, record 1 (key 51) is sound and must survive every damage.
  const Damage damages[] = {
      {"offset inside the descriptor", [](Bytes& n) { test::Put16(n, kNode - 2, 4); }},
      {"offset past the node", [](Bytes& n) { test::Put16(n, kNode - 2, 0xFFF0); }},
      {"offset inside the offset table", [](Bytes& n) { test::Put16(n, kNode - 2, kNode - 4); }},
      {"key length runs the extents out", [](Bytes& n) { test::Put16(n, 14, 0xFFF0); }},
      {"record near the table end", [](Bytes& n) { test::Put16(n, kNode - 2, kNode - 40); }},
  };
  for (const Damage& d : damages) {
    Bytes leaf = test::Node(kNode, -1, 1,
                            {ExtentsRecordPlus(50, 0, {{10, 1}}), ExtentsRecordPlus(51, 0, {{11, 1}})});
    d.apply(leaf);
    Load({test::HeaderNode(kNode, kNode), leaf});
    EXPECT_EQ(map().count({50, 0}), 0u) << d.name;
    EXPECT_EQ(map().count({51, 0}), 1u) << d.name;
  }
  // A record count far beyond what the node can hold reads only what lies inside it.
  Bytes leaf = test::Node(kNode, -1, 1, {ExtentsRecordPlus(52, 0, {{12, 1}})});
  test::Put16(leaf, 10, 0xFFFF);
  Load({test::HeaderNode(kNode, kNode), leaf});
  EXPECT_LE(map().size(), 1u);
}

TEST_F(OverflowLoad, HfsRecordsHoldThreeExtentsAndOddKeyLengths) {
  Bytes odd = test::ExtentsRecordHfs(60, 3, {{5, 1}, {7, 2}, {9, 3}});
  Bytes even = test::ExtentsRecordHfs(61, 4, {{0, 0}});
  even[0] = 8;  // even key length: data at 10
  even.insert(even.begin() + 8, {0, 0});
  test::Put16(even, 10, 44);
  test::Put16(even, 12, 4);
  Load({test::HeaderNode(kNode, kNode), test::Node(kNode, -1, 1, {odd, even})}, true);
  ASSERT_EQ(map().size(), 2u);
  const ExtentRecord& r = map().at({60, 3});
  EXPECT_EQ(r.extents[2], (Extent{9, 3}));
  EXPECT_EQ(r.extents[3], (Extent{0, 0}));
  EXPECT_EQ(map().at({61, 4}).extents[0], (Extent{44, 4}));
}

TEST_F(OverflowLoad, CancelAfterAChunkKeepsWhatWasParsed) {
  // Two full 2 MiB chunks and a partial one, each starting with a leaf of its own key.
  const std::uint64_t size = 2 * kChunkBytes + 4 * kNode;
  Bytes medium(kNode + size, 0);
  test::PutBytes(medium, kNode, test::HeaderNode(kNode, kNode));
  for (std::uint32_t chunk = 0; chunk < 3; ++chunk) {
    const std::size_t at = kNode + chunk * kChunkBytes + (chunk == 0 ? kNode : 0);
    test::PutBytes(medium, at, test::Node(kNode, -1, 1, {test::ExtentsRecordPlus(70 + chunk, 0, {{1, 1}})}));
  }
  Load(medium, size, false);
  EXPECT_EQ(map().size(), 3u);

  g_cancelRequest = 1;
  Load(medium, size, false);
  g_cancelRequest = 0;
  ASSERT_EQ(map().size(), 1u);
  EXPECT_EQ(map().begin()->first.fileId, 70u);
}

TEST(OverflowLoadBounds, EmptyOrOversizedExtentsFilesEndWithoutReadingBeyondTheVolume) {
  const Bytes medium = TreeMedium(512, {test::HeaderNode(512, 512)});
  test::VolumeFixture f(medium, test::Partition("HFS+", 0, static_cast<std::int64_t>(medium.size()), 512));
  f.volume.extentsNodeSize = 512;
  f.volume.extentsFork = test::Fork(kExtentsFileId, 0, {{1, 1}});
  LoadOverflowExtents(f.volume, f.reader);
  EXPECT_TRUE(f.volume.overflowExtents.empty());

  // A size of 2^60 bytes mapped by extents of 2^32 - 1 blocks, far past the medium.
  f.volume.extentsFork = test::Fork(kExtentsFileId, 1ull << 60, {{1, 0xFFFFFFFF}});
  LoadOverflowExtents(f.volume, f.reader);
  EXPECT_TRUE(f.volume.overflowExtents.empty());

  f.volume.extentsNodeSize = 0;  // never divided by
  ParseOverflowNodes(f.volume, ByteView(medium.data(), medium.size()));
  ParseOverflowNodesHfs(f.volume, ByteView(medium.data(), medium.size()));
  EXPECT_TRUE(f.volume.overflowExtents.empty());
}

TEST(OverflowLoadBounds, SecondVolumeKeepsOnlyItsOwnExtentsAfterClearing) {
  // The analysis empties the map before each volume; the loader adds only what it reads.
  const Bytes a = TreeMedium(512, {test::HeaderNode(512, 512),
                                   test::Node(512, -1, 1, {test::ExtentsRecordPlus(80, 0, {{1, 1}})})});
  const Bytes b = TreeMedium(512, {test::HeaderNode(512, 512),
                                   test::Node(512, -1, 1, {test::ExtentsRecordPlus(81, 0, {{1, 1}})})});
  HfsVolume shared;
  for (const Bytes* m : {&a, &b}) {
    test::VolumeFixture f(*m, test::Partition("HFS+", 0, static_cast<std::int64_t>(m->size()), 512));
    f.volume.overflowExtents = std::move(shared.overflowExtents);
    f.volume.overflowExtents.clear();
    ReadVolumeHeader(f.volume, f.reader);  // no header: forks emptied
    f.volume.extentsFork = test::Fork(kExtentsFileId, 1024, {{1, 2}});
    ASSERT_EQ(CheckHeaderNode(f.volume, f.reader, BTreeFile::Extents), 1);
    LoadOverflowExtents(f.volume, f.reader);
    shared.overflowExtents = std::move(f.volume.overflowExtents);
  }
  ASSERT_EQ(shared.overflowExtents.size(), 1u);
  EXPECT_EQ(shared.overflowExtents.begin()->first.fileId, 81u);
}

}  // namespace
}  // namespace mendora
