#include "scan/file_type_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/operation/operation.h"
#include "device/operation/report.h"
#include "tests/support/memory_medium.h"

namespace mendora {
namespace {

using namespace std::string_literals;
constexpr std::uint64_t kMiB = 0x100000;

const std::string kJpeg = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"s;
const std::string kPng = "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s;

void Put(std::vector<std::uint8_t>& m, std::uint64_t at, const std::string& bytes) {
  std::memcpy(m.data() + at, bytes.data(), bytes.size());
}

FileTypeSelection All() {
  FileTypeSelection s;
  s.fill(1);
  return s;
}

struct Scan {
  explicit Scan(const std::vector<std::uint8_t>& bytes) : medium(bytes), device(medium.Device()) {
    volume.device = &device;
    volume.messageReceiver = &messages;
    volume.progressReceiver = &messages;
  }
  test::MemoryMedium medium;
  DiskDevice device;
  CollectingReporter messages;
  HfsVolume volume;
};

struct FileRow {
  std::string path;
  std::uint64_t offset;
  std::uint64_t size;
  friend bool operator==(const FileRow&, const FileRow&) = default;
};

std::vector<FileRow> Files(const HfsVolume& v) {
  std::vector<FileRow> rows;
  WalkFileTypeNodes(v, [&](const FileTypeNode& n, std::size_t, const std::string& path) {
    rows.push_back({path, n.offset, n.size});
  });
  return rows;
}

TEST(FileTypeScan, WholeMediumHitsPseudoPartitionAndFolders) {
  std::vector<std::uint8_t> m(6 * kMiB, 0);
  Put(m, 1 * kMiB, kJpeg);
  Put(m, 3 * kMiB, kPng);
  Put(m, 6 * kMiB - 512, "GIF89a");  // last sector: its look-ahead lies past the medium
  Scan s(m);
  PartitionEntry* p = ScanFileTypes(s.volume, All());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(s.messages.Records().size(), 0u);
  EXPECT_EQ(s.messages.progressTotal, 3u);
  EXPECT_EQ(s.device.partitions.size(), 1u);
  EXPECT_EQ(p->name, "Partition0");
  EXPECT_EQ(p->label, "File Format");
  EXPECT_EQ(p->fileSystem, "FILETYPE");
  EXPECT_EQ(p->kind, kOriginFileType);
  EXPECT_EQ(p->start, 0);
  EXPECT_EQ(p->size, static_cast<std::int64_t>(6 * kMiB));
  EXPECT_EQ(p->blockSize, 512u);
  EXPECT_EQ(p->sectorSize, 512u);
  EXPECT_EQ(p->altOffset, -1);
  EXPECT_EQ(p->metaOffset, 0);
  EXPECT_EQ(p->devicePath, s.device.path);

  s.volume.partition = p;
  BuildFileTypeFolders(s.volume);
  const std::vector<FileRow> want = {
      {"Root", 0, 0},
      {"Root/JPG0", 0, 0}, {"Root/JPG0/0.JPG", 1 * kMiB, 2 * kMiB},
      {"Root/PNG1", 0, 0}, {"Root/PNG1/0.PNG", 3 * kMiB, 3 * kMiB - 512},
      {"Root/GIF2", 0, 0}, {"Root/GIF2/0.GIF", 6 * kMiB - 512, 512},
  };
  EXPECT_EQ(Files(s.volume), want);

  const auto counts = CountFileTypeRecords({&s.volume.fileTypeGroups.front()}, 0);
  EXPECT_EQ(counts, (RecordCounts{6 * kMiB - 1 * kMiB, 4, 3}));
  // A file outside the filter generation is not counted, nor what lies below it.
  s.volume.fileTypeGroups.front().children.front().mark = 1;
  EXPECT_EQ(CountFileTypeRecords({&s.volume.fileTypeGroups.front()}, 0).files, 2u);

  const FileTypeNode& png = std::next(s.volume.fileTypeGroups.front().children.begin())->children.front();
  std::uint64_t length = 2 * kMiB + 77;
  const auto content = ReadFileContent(s.volume, length, png);
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(length, 2 * kMiB + 77);
  EXPECT_TRUE(std::equal(content->begin(), content->end(), m.begin() + 3 * kMiB));
}

TEST(FileTypeScan, HeaderReachingIntoTheNextChunkAndAPartialLastChunk) {
  // 2 MiB + 3 sectors: one full chunk, then a remainder read exactly.
  std::vector<std::uint8_t> m(2 * kMiB + 1536, 0);
  // A ZIP whose second header lies past the chunk's end, in the 4 KiB look-ahead.
  const std::uint64_t zipAt = 2 * kMiB - 512;
  Put(m, zipAt, "PK\x03\x04"s);
  Put(m, zipAt + 26, "\x10\x00\x00\x00"s);
  Put(m, zipAt + 46, "PK\x03\x04"s);
  Put(m, 2 * kMiB + 1024, kJpeg);
  Scan s(m);
  ASSERT_NE(ScanFileTypes(s.volume, All()), nullptr);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> hits;
  for (const auto& h : s.device.scanState.signatures) hits.emplace_back(h.offset, h.fileType);
  EXPECT_EQ(hits, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{zipAt, 26}, {2 * kMiB + 1024, 0}}));
}

// The medium claims more than its file holds, so reads stop where the file ends: what a read
// delivered is examined (the look-ahead carried from the chunk before included), and each
// read that stops early is reported at the first byte it could not read.
TEST(FileTypeScan, ReadsThatStopEarlyAreExaminedAndReported) {
  struct Case {
    const char* what;
    std::uint64_t fileBytes, claimed;
    std::uint64_t hit;  // a JPEG there
    std::vector<std::uint64_t> errors;
  };
  const Case cases[] = {
      {"chunks past the file's end", 4 * kMiB, 8 * kMiB, 2 * kMiB, {4 * kMiB, 6 * kMiB}},
      {"a chunk of which only the carried look-ahead is there", 4 * kMiB + 4096, 8 * kMiB, 4 * kMiB + 512,
       {4 * kMiB + 4096, 6 * kMiB}},
      {"a chunk read in part", 5 * kMiB, 8 * kMiB, 4 * kMiB + 512 * 1024, {5 * kMiB, 6 * kMiB}},
      {"a remainder of which only the carried look-ahead is there", 2 * kMiB + 4096, 3 * kMiB, 2 * kMiB + 512,
       {2 * kMiB + 4096}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> m(c.fileBytes, 0);
    Put(m, c.hit, kJpeg);
    Scan s(m);
    s.device.sizeBytes = c.claimed;
    ASSERT_NE(ScanFileTypes(s.volume, All()), nullptr);
    ASSERT_EQ(s.device.scanState.signatures.size(), 1u);
    EXPECT_EQ(s.device.scanState.signatures.begin()->offset, c.hit);
    const auto records = s.messages.Records();
    ASSERT_EQ(records.size(), c.errors.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].level, kLogError);
      EXPECT_TRUE(records[i].text.ends_with("," + std::to_string(c.errors[i]))) << records[i].text;
    }
    EXPECT_EQ(s.device.partitions.back().size, static_cast<std::int64_t>(c.claimed));
  }
}

TEST(FileTypeScan, CancelEndsAfterTheCurrentChunkAndStillAddsThePartition) {
  std::vector<std::uint8_t> m(6 * kMiB, 0);
  Put(m, 512, kJpeg);
  Put(m, 4 * kMiB, kJpeg);
  Scan s(m);
  g_cancelRequest = 1;
  PartitionEntry* p = ScanFileTypes(s.volume, All());
  g_cancelRequest = 0;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(s.device.scanState.signatures.size(), 1u);
  EXPECT_EQ(p->size, static_cast<std::int64_t>(6 * kMiB));
  s.volume.partition = p;
  BuildFileTypeFolders(s.volume);
  const auto files = Files(s.volume);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[2], (FileRow{"Root/JPG0/0.JPG", 512, 6 * kMiB - 512}));
}

TEST(FileTypeScan, PartitionScanKeepsItsRangeAndNeverRemovesItself) {
  std::vector<std::uint8_t> m(8 * kMiB, 0);
  Put(m, 1 * kMiB, kJpeg);
  Put(m, 5 * kMiB, kPng);
  Scan s(m);
  PartitionEntry region;
  region.name = "Region1";
  region.start = 4 * kMiB;
  region.size = 2 * kMiB;
  s.device.partitions.push_back(region);
  // Hits left by an earlier whole-medium scan, one outside the range and one inside.
  s.device.scanState.signatures.insert({1 * kMiB, 0, 0});
  s.device.scanState.signatures.insert({4 * kMiB + 512, 2, 99});
  PartitionEntry* r = &s.device.partitions.back();
  PrepareFileTypeScan(s.device, r);
  s.volume.partition = r;
  PartitionEntry* p = ScanFileTypes(s.volume, All());
  ASSERT_NE(p, nullptr);
  std::vector<std::uint64_t> offsets;
  for (const auto& h : s.device.scanState.signatures) offsets.push_back(h.offset);
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{4 * kMiB + 512, 5 * kMiB}));
  EXPECT_EQ(p->name, "Partition1");
  EXPECT_EQ(p->start, static_cast<std::int64_t>(4 * kMiB));

  // Scanning the pseudo-partition itself: it stays, an equal earlier copy goes, and no
  // second entry of the range appears.
  PartitionEntry copy = *p;
  copy.name = "Partition2";
  s.device.partitions.push_back(copy);
  PrepareFileTypeScan(s.device, p);
  ASSERT_EQ(s.device.partitions.size(), 2u);
  EXPECT_EQ(&s.device.partitions.back(), p);
  s.volume.partition = p;
  EXPECT_EQ(ScanFileTypes(s.volume, All()), p);
  EXPECT_EQ(s.device.partitions.size(), 2u);
  EXPECT_EQ(s.device.scanState.signatures.size(), 2u);

  // Without a partition every pseudo-partition and every hit goes.
  PrepareFileTypeScan(s.device, nullptr);
  EXPECT_EQ(s.device.partitions.size(), 1u);
  EXPECT_TRUE(s.device.scanState.signatures.empty());
}

TEST(FileTypeScan, ThousandFilesPerFolderNaming) {
  std::vector<std::uint8_t> m(512, 0);
  Scan s(m);
  PartitionEntry p;
  p.start = 0;
  p.size = 10'000'000;
  s.volume.partition = &p;
  auto& hits = s.device.scanState.signatures;
  hits.insert({0, 1, 0});  // a PNG first: the folder counter is 0 for it
  for (std::uint64_t i = 0; i < 2500; ++i) hits.insert({512 * (i + 1), 0, 0});
  hits.insert({512 * 3000, 200, 0});  // type number out of range: ignored
  hits.insert({512 * 3001, 5, 7});   // BMP: keeps its header size
  BuildFileTypeFolders(s.volume);
  ASSERT_EQ(s.volume.fileTypeGroups.size(), 1u);
  const FileTypeNode& root = s.volume.fileTypeGroups.front();
  std::vector<std::string> names;
  std::vector<std::size_t> sizes;
  for (const auto& f : root.children) {
    names.push_back(f.name);
    sizes.push_back(f.children.size());
  }
  // Full folders in the order they filled, then the last folder of each type in type order.
  EXPECT_EQ(names, (std::vector<std::string>{"JPG1", "JPG2", "JPG3", "PNG0", "BMP4"}));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 1000, 500, 1, 1}));
  auto nameAt = [&](std::size_t folder, std::size_t file) {
    auto f = std::next(root.children.begin(), static_cast<std::ptrdiff_t>(folder));
    return std::next(f->children.begin(), static_cast<std::ptrdiff_t>(file))->name;
  };
  EXPECT_EQ(nameAt(0, 0), "0.JPG");
  EXPECT_EQ(nameAt(0, 999), "999.JPG");
  EXPECT_EQ(nameAt(1, 0), "1000.JPG");
  EXPECT_EQ(nameAt(1, 1), "1.JPG");
  EXPECT_EQ(nameAt(1, 999), "999.JPG");
  EXPECT_EQ(nameAt(2, 0), "1000.JPG");
  EXPECT_EQ(nameAt(2, 499), "499.JPG");
  // The last JPEG runs to the next hit, even one of an unknown type.
  EXPECT_EQ(std::prev(std::next(root.children.begin(), 2)->children.end())->size, 512u * 500);
  EXPECT_EQ(root.children.back().children.front().size, 7u);
  EXPECT_EQ(s.messages.progressTotal, 2503u);
  EXPECT_EQ(s.messages.positions.back(), 2503u);
}

TEST(FileTypeScan, NoHitsGiveAnEmptyRoot) {
  std::vector<std::uint8_t> m(4096, 0);
  Put(m, 0, kJpeg);
  Scan s(m);
  FileTypeSelection mdb{};
  mdb[static_cast<std::uint32_t>(FileTypeId::Mdb)] = 1;
  s.volume.partition = ScanFileTypes(s.volume, mdb);
  ASSERT_NE(s.volume.partition, nullptr);
  BuildFileTypeFolders(s.volume);
  EXPECT_EQ(Files(s.volume), (std::vector<FileRow>{{"Root", 0, 0}}));
}

TEST(FileTypeScan, OpenFailureAddsNothing) {
  std::vector<std::uint8_t> m(4096, 0);
  Scan s(m);
  s.device.path = "/nonexistent/medium.img";
  EXPECT_EQ(ScanFileTypes(s.volume, All()), nullptr);
  EXPECT_TRUE(s.device.partitions.empty());
  ASSERT_EQ(s.messages.Records().size(), 1u);
  EXPECT_EQ(s.messages.Records()[0].level, kLogError);
}

}  // namespace
}  // namespace mendora
