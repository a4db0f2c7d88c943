// File content through extents: xorriso volumes against the files The Sleuth Kit extracted,
// hand-built forks for the stretches that are unmapped or unreadable, runs for the viewers.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "device/operation/operation.h"
#include "hfsplus/file_content.h"
#include "hfsplus/statistics.h"
#include "tests/hfsplus/hfs_image.h"
#include "tests/support/fixture_path.h"

namespace mendora {
namespace {

using test::Bytes;

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "SIZE RUN RUN ..." of the hfs manifest, a run being "A" or "A-B" (allocation blocks).
CatalogNode ForkFromFact(std::uint32_t cnid, const std::string& fact) {
  // "9000 5 8-9" gives size 9000 and the extents {5, 1} and {8, 2}: both ends of a run are
  // included, hence the + 1 below.
  std::istringstream in(fact);
  CatalogNode f;
  f.cnid = cnid;
  f.kind = kKindFile;
  in >> f.size;
  std::string run;
  while (in >> run) {
    const auto dash = run.find('-');
    const std::uint32_t a = std::stoul(run.substr(0, dash));
    const std::uint32_t z = dash == std::string::npos ? a : std::stoul(run.substr(dash + 1));
    f.extents.push_back({a, z - a + 1});
  }
  return f;
}

// Stops the stream once more than cap bytes came.
Bytes Stream(HfsVolume& volume, const CatalogNode& item, ContentStreamResult* result,
             std::size_t cap = SIZE_MAX) {
  Bytes out;
  // The largest piece is tracked because no single call may deliver more than kChunkBytes. The
  // piece that passes cap is still kept, so the result can be longer than cap.
  std::size_t largest = 0;
  *result = StreamFileContent(volume, item, [&](const std::uint8_t* d, std::size_t n) {
    out.insert(out.end(), d, d + n);
    largest = std::max(largest, n);
    return out.size() <= cap;
  });
  EXPECT_LE(largest, kChunkBytes);
  return out;
}

TEST(FileContent, XorrisoFilesMatchTheSleuthKit) {
  MENDORA_NEED_FIXTURES("hfs/manifest", "hfs/hfsplus.iso");
  std::ifstream manifest(test::FixturePath("hfs/manifest"));
  std::string line;
  std::map<std::string, std::string> facts;
  while (std::getline(manifest, line)) {
    const auto eq = line.find('=');
    // The prefix with its space is 12 characters long, so "hfsplus.iso blockSize=4096" is stored
    // as "blockSize" with the value "4096".
    if (line.rfind("hfsplus.iso ", 0) == 0 && eq != std::string::npos)
      facts[line.substr(12, eq - 12)] = line.substr(eq + 1);
  }
  // Stops here because facts[...] makes an empty string for a missing key, and stoll and stoul
  // throw on that.
  ASSERT_TRUE(facts.count("blockSize")) << "no hfs fixture manifest";
  DiskDevice device;
  device.kind = static_cast<std::uint8_t>(MediumKind::ImageFile);
  device.path = test::FixturePath("hfs/hfsplus.iso");
  device.displayName = "hfsplus.iso";
  device.partitions.push_back(test::Partition("HFS+", std::stoll(facts["partitionStart"]),
                                              std::stoll(facts["partitionBytes"]),
                                              std::stoul(facts["blockSize"])));
  CollectingReporter messages;
  HfsVolume volume;
  volume.device = &device;
  // Taken after push_back, which may move the elements.
  volume.partition = &device.partitions.back();
  volume.messageReceiver = &messages;
  int files = 0;
  for (const auto& [key, fact] : facts) {
    if (key.rfind("file.", 0) != 0) continue;
    SCOPED_TRACE(key);
    // The digits after "file." are the CNID and also the ending of the extracted file's name.
    const CatalogNode item = ForkFromFact(std::stoul(key.substr(5)), fact);
    const Bytes original = FileBytes(test::FixturePath("hfs/hfsplus.iso." + key.substr(5)));
    ContentStreamResult r;
    EXPECT_EQ(Stream(volume, item, &r), original);
    EXPECT_EQ(r.bytes, item.size);
    EXPECT_EQ(r.unmappedBytes + r.readErrors, 0u);

    // The length goes in as the limit and comes back as the number of bytes given, so it is set
    // again for each file.
    std::uint64_t length = kViewerBytes;
    const auto head = ReadFileContent(volume, length, item);
    ASSERT_TRUE(head.has_value());
    const std::size_t expected = std::min<std::size_t>(original.size(), kViewerBytes);
    EXPECT_EQ(length, expected);
    EXPECT_EQ(*head, Bytes(original.begin(), original.begin() + expected));
    ++files;
  }
  // Without a minimum, a manifest with no file entries would pass untested.
  EXPECT_GE(files, 5);
  EXPECT_TRUE(messages.Records().empty());
}

// A 5 MiB file of 4 KiB blocks: extents in the record, one through an overflow record, one
// lying past the medium's end, and a tail that no extent maps.
TEST(FileContent, UnreadableStretchesAreZerosAndWhatNoExtentMapsIsLeftOut) {
  const std::uint32_t b = 4096;
  const Bytes medium = test::Pattern(1100 * b);
  test::VolumeFixture f(medium, test::Partition("HFS+", 0, 1100 * b, b));
  CatalogNode item;
  item.kind = kKindFile;
  item.cnid = 40;
  item.size = 5 * 1024 * 1024;  // 1,280 blocks
  // The record's extents cover file blocks 0 to 599: 300 good ones, 100 at block 2000 of a
  // 1,100-block medium, then 100 and 100 more. The empty entries must not end the list, as the
  // last slot is in use. The overflow record is looked up by CNID and first file block, {40, 600}.
  item.extents = {{10, 300}, {2000, 100}, {500, 100}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {700, 100}};
  ExtentRecord more;
  more.extents[0] = {900, 150};  // file blocks 600 to 749; 750 to 1,279 are unmapped
  f.volume.overflowExtents[{40, 600}] = more;
  CollectingReporter progress;
  f.volume.progressReceiver = &progress;

  // File blocks 300 to 399 are never copied and stay zero, which keeps the later blocks at their
  // right offsets.
  Bytes expected(750 * b, 0);
  auto copy = [&](std::uint64_t fileBlock, std::uint64_t diskBlock, std::uint64_t count) {
    std::copy_n(medium.begin() + diskBlock * b, count * b, expected.begin() + fileBlock * b);
  };
  copy(0, 10, 300);
  copy(400, 500, 100);
  copy(500, 700, 100);
  copy(600, 900, 150);

  ContentStreamResult r;
  EXPECT_EQ(Stream(f.volume, item, &r), expected);
  EXPECT_EQ(r.bytes, 750u * b);
  EXPECT_EQ(r.unmappedBytes, 530u * b);
  EXPECT_GE(r.readErrors, 1u);
  // The steps must reach the announced total even though part of the file is not mapped.
  EXPECT_EQ(progress.progressTotal, 2u);
  EXPECT_EQ(progress.steps, 2u);
  int unmapped = 0;
  bool readError = false;
  // The missing tail is reported once for the whole file, and a read error names the byte
  // position, here 2000 * 4096 = 8192000.
  for (const LogRecord& rec : f.messages.Records()) {
    EXPECT_EQ(rec.level, kLogError);
    unmapped += rec.text == "File 40: size 5242880, only " + std::to_string(750 * b) + " bytes mapped; the other " +
                                std::to_string(530 * b) + " bytes are left out";
    readError = readError || rec.text.find(std::to_string(2000ull * b)) != std::string::npos;
  }
  EXPECT_EQ(unmapped, 1);
  EXPECT_TRUE(readError);

  // The viewers' read gives the first 2 MiB.
  std::uint64_t length = kViewerBytes;
  const auto head = ReadFileContent(f.volume, length, item);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(*head, Bytes(expected.begin(), expected.begin() + kViewerBytes));

  // A damaged size of 2^50 over an extent of 2^32 - 1 blocks: never more than the volume.
  f.messages.Clear();
  // The output is limited to the volume's size, 1,100 blocks or 4,505,600 bytes, although the
  // extent claims far more. The cap of twice the medium ends the stream if that limit fails, so
  // the test does not run on or fill memory.
  item.size = std::uint64_t{1} << 50;
  item.extents = {{10, 0xFFFFFFFF}};
  EXPECT_EQ(Stream(f.volume, item, &r, 2 * medium.size()).size(), 1100u * b);
  EXPECT_EQ(r.unmappedBytes, item.size - 1100u * b);
  EXPECT_EQ(f.messages.Lines().at(0), "File 40: size 1125899906842624, only " + std::to_string(1100 * b) +
                                          " bytes mapped inside the volume; the other " +
                                          std::to_string(item.size - 1100 * b) + " bytes are left out");
}

TEST(FileContent, CancelStopsAfterThePieceInHand) {
  const Bytes medium = test::Pattern(8 << 20);
  test::VolumeFixture f(medium, test::Partition("HFS+", 0, 8 << 20, 4096));
  const CatalogNode item = test::Fork(50, 6 << 20, {{0, 1536}});
  // The flag is up before the stream starts, yet one full piece arrives: it takes effect after a
  // piece is delivered. It is global and must be lowered for the tests that follow.
  g_cancelRequest = 1;
  ContentStreamResult r;
  const Bytes got = Stream(f.volume, item, &r);
  g_cancelRequest = 0;
  EXPECT_TRUE(r.canceled);
  EXPECT_EQ(got, Bytes(medium.begin(), medium.begin() + kChunkBytes));
}

TEST(FileContent, ViewerBuffersByKindAndFileSystem) {
  const Bytes medium = test::Pattern(6 << 20);
  test::VolumeFixture f(medium, test::Partition("FILETYPE", 0, 6 << 20, 512));
  struct Case {
    std::uint64_t offset, size, expectedLength;
  };
  // Requests up to kViewerBytes come back whole and longer ones are cut to it. The start at 513 is
  // not on a sector boundary, so the read must drop the leading bytes of its first sector.
  for (const Case c : {Case{1000, 100, 100}, Case{4096, kViewerBytes, kViewerBytes},
                       Case{513, 5 << 20, kViewerBytes}}) {
    std::uint64_t length = kViewerBytes;
    const auto buffer = ReadRunContent(f.volume, length, c.offset, c.size);
    ASSERT_TRUE(buffer.has_value());
    EXPECT_EQ(length, c.expectedLength);
    EXPECT_EQ(*buffer, Bytes(medium.begin() + c.offset, medium.begin() + c.offset + c.expectedLength));
  }

  // A folder gives a buffer that is present but empty, while an unsupported file system below
  // gives no buffer. Both set the length to 0, so callers tell them apart by has_value.
  CatalogNode folder;
  folder.kind = kKindFolder;
  f.partition().fileSystem = "HFS+";
  std::uint64_t length = kViewerBytes;
  const auto empty = ReadFileContent(f.volume, length, folder);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(length, 0u);

  f.partition().fileSystem = "NTFS";
  length = kViewerBytes;
  EXPECT_FALSE(ReadFileContent(f.volume, length, test::Fork(20, 100, {{0, 1}})).has_value());
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(f.messages.Records().empty());
}

TEST(CountRecords, CountsMarkedRecordsAndWhatLiesBelowMarkedFolders) {
  auto node = [](std::uint8_t kind, std::uint64_t size, std::int32_t mark) {
    CatalogNode n;
    n.kind = kind;
    n.size = size;
    n.filterMark = mark;
    return n;
  };
  // All nodes exist before they are linked, since children holds plain pointers to them.
  CatalogNode top = node(kKindFolder, 0, 1), sub = node(kKindFolderMarked, 0, 1),
              hidden = node(kKindFolder, 0, 0), a = node(kKindFile, 10, 1),
              b = node(kKindFileMarked, 20, 1), c = node(kKindFileOther, 40, 1),
              unmarked = node(kKindFile, 1000, 0), below = node(kKindFile, 2000, 1),
              odd = node(0, 5000, 1);
  // "hidden" is unmarked, so "below" is not reached although it is marked itself. "odd" is marked,
  // but kind 0 is neither file nor folder and counts as nothing.
  top.children = {&sub, &a, &unmarked, &hidden, &odd};
  sub.children = {&b, &c, &top};  // a loop back up is not followed
  hidden.children = {&below};

  // Bytes, folders, files: 10 + 20 + 40 = 70 from a, b and c, with top and sub as the two folders.
  // Each is counted once in spite of the loop.
  EXPECT_EQ(CountRecords({&top}, 1), (RecordCounts{70, 2, 3}));
  EXPECT_EQ(CountRecords({&a, &unmarked, &odd, &b}, 1), (RecordCounts{30, 0, 2}));
  // The mark must be equal to the one asked for; no node carries 2.
  EXPECT_EQ(CountRecords({&top}, 2), RecordCounts{});
  EXPECT_EQ(CountRecords({}, 1), RecordCounts{});
}

}  // namespace
}  // namespace mendora
