// Free-space extraction over xorriso volumes checked against The Sleuth Kit's blkls, and over
// hand-built volumes for what no tool writes: overflow-mapped, short, unreadable and cut-off
// allocation files, bitmaps longer than the volume, a bitmap past one 2 MiB piece.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "device/operation/operation.h"
#include "hfsplus/free_space.h"
#include "hfsplus/output_target.h"
#include "tests/hfsplus/hfs_image.h"
#include "tests/support/fixture_path.h"

namespace mendora {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Put16;
using test::Put32;
using test::Put64;

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "mendora-free-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A hand-built HFS Plus volume: every block stamped with its number (8 bytes at its start)
// over position-telling bytes, the volume header at 1024, the allocation file's bitmap laid
// into its extents in order.
struct VolumeShape {
  std::uint32_t blockSize = 512;
  std::uint32_t totalBlocks = 0;
  std::int64_t start = 4096;
  std::uint64_t mediumBlocks = 0;  // blocks of the medium after the volume start
  std::uint64_t allocationSize = 0;
  std::vector<Extent> allocation;  // the header's 8 extents
  std::vector<Extent> bitmapBlocks;  // where the bitmap bytes go, in order (header + overflow)
  Bytes bitmap;
  CatalogNode extentsFile;           // optional extents overflow file
  std::vector<Bytes> extentsNodes;
};

Bytes Build(const VolumeShape& s) {
  Bytes m = test::Pattern(static_cast<std::size_t>(s.start + s.mediumBlocks * s.blockSize));
  for (std::uint64_t k = 0; k < s.mediumBlocks; ++k)
    Put64(m, s.start + k * s.blockSize, 0x5EED000000000000ull + k);
  const std::size_t h = s.start + 1024;
  std::fill(m.begin() + h, m.begin() + h + 512, 0);
  m[h] = 'H';
  m[h + 1] = '+';
  Put16(m, h + 2, 4);
  Put32(m, h + 40, s.blockSize);
  Put32(m, h + 44, s.totalBlocks);
  test::PutForkData(m, h + 112, s.allocationSize, s.allocation);
  test::PutForkData(m, h + 192, s.extentsFile.size, s.extentsFile.extents);
  std::size_t at = 0;
  for (const Extent& e : s.bitmapBlocks) {
    for (std::uint64_t i = 0; i < std::uint64_t{e.blockCount} * s.blockSize && at < s.bitmap.size(); ++i, ++at) {
      const std::uint64_t pos = s.start + std::uint64_t{e.startBlock} * s.blockSize + i;
      if (pos < m.size()) m[pos] = s.bitmap[at];
    }
  }
  std::size_t node = 0;
  for (const Extent& e : s.extentsFile.extents)
    for (std::uint32_t b = 0; b < e.blockCount && node < s.extentsNodes.size(); ++b, ++node)
      test::PutBytes(m, s.start + (std::uint64_t{e.startBlock} + b) * s.blockSize, s.extentsNodes[node]);
  return m;
}

bool IsFree(const Bytes& bitmap, std::uint64_t k) {
  return k / 8 < bitmap.size() && (bitmap[k / 8] & (0x80 >> (k % 8))) == 0;
}

// The free blocks that can be read, in both output forms.
struct Expected {
  Bytes packed;
  Bytes withOffsets;
  std::uint64_t blocks = 0;
};

Expected ExpectFrom(const Bytes& medium, std::int64_t start, std::uint32_t b, std::uint64_t total,
                    const Bytes& bitmap, std::uint64_t lastBitmapBlock = UINT64_MAX) {
  Expected e;
  for (std::uint64_t k = 0; k < total && k < lastBitmapBlock; ++k) {
    if (!IsFree(bitmap, k)) continue;
    const std::uint64_t pos = start + k * b;
    if (pos + b > medium.size()) continue;
    e.packed.insert(e.packed.end(), medium.begin() + pos, medium.begin() + pos + b);
    e.withOffsets.resize((k + 1) * b, 0);
    std::copy(medium.begin() + pos, medium.begin() + pos + b, e.withOffsets.begin() + k * b);
    ++e.blocks;
  }
  return e;
}

class FreeSpace : public ::testing::Test {
 protected:
  void SetUp() override { g_cancelRequest = 0; }
  void TearDown() override { g_cancelRequest = 0; }

  // Extracts in both forms from a fresh context; returns the two outputs.
  void ExtractBoth(const Bytes& medium, const VolumeShape& s, Bytes* packed, Bytes* withOffsets,
                   FreeSpaceResult* result = nullptr, test::VolumeFixture** keep = nullptr) {
    for (int mode = 0; mode < 2; ++mode) {
      progress_ = std::make_unique<CollectingReporter>();
      fixture_ = std::make_unique<test::VolumeFixture>(
          medium, test::Partition("HFS+", s.start, std::int64_t{s.totalBlocks} * s.blockSize, s.blockSize));
      fixture_->volume.progressReceiver = progress_.get();
      const std::string out = dir_ / (mode ? "offsets.bin" : "packed.bin");
      const FreeSpaceResult r = ExtractFreeSpace(out, mode == 1, fixture_->volume, true);
      if (result && mode == 0) *result = r;
      (mode ? *withOffsets : *packed) = FileBytes(out);
    }
    if (keep) *keep = fixture_.get();
  }

  TempDir dir_;
  std::unique_ptr<CollectingReporter> progress_;
  std::unique_ptr<test::VolumeFixture> fixture_;
};

// --- Real volumes -------------------------------------------------------------------------

std::map<std::string, std::string> Facts(const std::string& image) {
  std::map<std::string, std::string> facts;
  std::ifstream in(test::FixturePath("freespace/manifest"));
  std::string img, fact;
  while (in >> img >> fact) {
    const auto eq = fact.find('=');
    if (img == image && eq != std::string::npos) facts[fact.substr(0, eq)] = fact.substr(eq + 1);
  }
  return facts;
}

TEST_F(FreeSpace, MatchesTheSleuthKitOnXorrisoVolumes) {
  MENDORA_NEED_FIXTURES("freespace/manifest", "freespace/free.iso", "freespace/free-deleted.iso");
  for (const std::string image : {"free.iso", "free-deleted.iso"}) {
    SCOPED_TRACE(image);
    auto facts = Facts(image);
    ASSERT_EQ(facts.size(), 3u) << "fixture manifest lacks " << image;
    const std::string path = test::FixturePath("freespace/" + image);
    DiskDevice device;
    device.kind = static_cast<std::uint8_t>(MediumKind::ImageFile);
    device.path = path;
    device.displayName = image;
    const std::uint32_t b = std::stoul(facts["blockSize"]);
    device.partitions.push_back(test::Partition("HFS+", std::stoll(facts["partitionStart"]),
                                                std::stoll(facts["blockCount"]) * b, b));
    CollectingReporter messages;
    HfsVolume volume;
    volume.device = &device;
    volume.partition = &device.partitions.back();
    volume.messageReceiver = &messages;

    const FreeSpaceResult packed = ExtractFreeSpace(dir_ / (image + ".packed"), false, volume);
    const FreeSpaceResult offsets = ExtractFreeSpace(dir_ / (image + ".offsets"), true, volume);
    EXPECT_TRUE(packed.ok && offsets.ok);
    EXPECT_TRUE(messages.Records().empty());
    const Bytes tool = FileBytes(test::FixturePath("freespace/" + image + ".free"));
    EXPECT_EQ(FileBytes(dir_ / (image + ".packed")), tool);

    // With offsets: each block blkls lists at its place, zeros between, nothing after.
    std::ifstream list(test::FixturePath("freespace/" + image + ".freelist"));
    const Bytes medium = FileBytes(path);
    const Bytes withOffsets = FileBytes(dir_ / (image + ".offsets"));
    Bytes expected;
    std::uint64_t k = 0, count = 0;
    while (list >> k) {
      const std::uint64_t pos = volume.partition->start + k * b;
      expected.resize((k + 1) * b, 0);
      std::copy(medium.begin() + pos, medium.begin() + pos + b, expected.begin() + k * b);
      ++count;
    }
    EXPECT_EQ(withOffsets, expected);
    EXPECT_EQ(packed.freeBlocks, count);
    EXPECT_EQ(tool.size(), count * b);

    // The runs hold the same blocks, each run as long as it goes, at their medium offsets.
    std::ifstream again(test::FixturePath("freespace/" + image + ".freelist"));
    std::vector<std::uint64_t> listed{std::istream_iterator<std::uint64_t>(again), {}};
    std::vector<std::uint64_t> inRuns;
    std::vector<FreeRun> runs;
    const FreeRunsResult walked = ForEachFreeRun(volume, [&](const FreeRun& run) {
      runs.push_back(run);
      for (std::uint64_t i = 0; i < run.blocks; ++i) inRuns.push_back(run.firstBlock + i);
      return true;
    });
    EXPECT_TRUE(walked.ok);
    EXPECT_EQ(inRuns, listed);
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].offset, volume.partition->start + runs[i].firstBlock * b);
      EXPECT_EQ(runs[i].bytes, runs[i].blocks * b);
      if (i > 0) {
        EXPECT_GT(runs[i].firstBlock, runs[i - 1].firstBlock + runs[i - 1].blocks);
      }
    }
  }
}

// --- Hand-built volumes -------------------------------------------------------------------

// 61 blocks in a bitmap of 16 bytes: the bits past block 60 are clear, and the medium goes on
// past the volume with blocks that must not be copied.
VolumeShape SmallVolume() {
  VolumeShape s;
  s.totalBlocks = 61;
  s.mediumBlocks = 200;
  s.allocationSize = 16;
  s.allocation = {{4, 1}};
  s.bitmapBlocks = s.allocation;
  s.bitmap = {0xF0, 0x00, 0xFF, 0x5A, 0x00, 0x00, 0xFF, 0x0E, 0x00, 0, 0, 0, 0, 0, 0, 0};
  return s;
}

TEST_F(FreeSpace, CopiesTheClearBitsBelowTheBlockCountInBothForms) {
  const VolumeShape s = SmallVolume();
  const Bytes medium = Build(s);
  Bytes packed, withOffsets;
  FreeSpaceResult r;
  ExtractBoth(medium, s, &packed, &withOffsets, &r);
  // A bitmap byte 0xF0 at index 0 gives blocks 4 to 7 first, one after another.
  ASSERT_GE(packed.size(), 4u * 512);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(Bytes(packed.begin() + i * 512, packed.begin() + i * 512 + 8),
              Bytes(medium.begin() + s.start + (4 + i) * 512, medium.begin() + s.start + (4 + i) * 512 + 8));
  const Expected e = ExpectFrom(medium, s.start, 512, s.totalBlocks, s.bitmap);
  EXPECT_EQ(packed, e.packed);
  EXPECT_EQ(withOffsets, e.withOffsets);
  EXPECT_EQ(withOffsets.size(), 60u * 512);  // block 59 is the last free one
  EXPECT_EQ(r.freeBlocks, e.blocks);
  EXPECT_EQ(r.writtenBlocks, e.blocks);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(fixture_->messages.Records().empty());
  EXPECT_EQ(progress_->progressTotal, 8u);  // the bytes that describe 61 blocks
  EXPECT_EQ(progress_->steps, 8u);
}

TEST_F(FreeSpace, AllocationFileThroughOverflowExtents) {
  // 40,000 blocks need 5,000 bitmap bytes: 8 one-block extents in the header hold 4,096, the
  // rest comes from the overflow record (6, 8). Its last 120 bytes lie past the volume.
  VolumeShape s;
  s.totalBlocks = 40000;
  s.mediumBlocks = 41000;
  s.allocationSize = 5120;
  for (std::uint32_t i = 0; i < 8; ++i) s.allocation.push_back({100 + 2 * i, 1});
  s.bitmapBlocks = s.allocation;
  s.bitmapBlocks.push_back({200, 2});
  s.bitmap.assign(5120, 0xFF);
  s.bitmap[10] = 0x0F;
  s.bitmap[4095] = 0x7E;
  s.bitmap[4096] = 0x00;
  s.bitmap[4500] = 0x00;
  s.bitmap[4999] = 0x00;
  std::fill(s.bitmap.begin() + 5000, s.bitmap.end(), 0);
  s.extentsFile = test::Fork(kExtentsFileId, 1024, {{300, 2}});
  s.extentsNodes = {test::HeaderNode(512, 512),
                    test::Node(512, -1, 1, {test::ExtentsRecordPlus(kAllocationFileId, 8, {{200, 2}})})};
  const Bytes medium = Build(s);
  Bytes packed, withOffsets;
  FreeSpaceResult r;
  ExtractBoth(medium, s, &packed, &withOffsets, &r);
  const Expected e = ExpectFrom(medium, s.start, 512, s.totalBlocks, s.bitmap);
  EXPECT_EQ(e.blocks, 4u + 2 + 8 + 8 + 8);
  EXPECT_EQ(packed, e.packed);
  EXPECT_EQ(withOffsets, e.withOffsets);
  EXPECT_EQ(r.freeBlocks, e.blocks);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(fixture_->messages.Records().empty());
  EXPECT_TRUE(fixture_->volume.overflowExtents.empty());  // the caller's context is untouched
}

TEST_F(FreeSpace, BitmapBytesNotMappedOrNotReadableAreNotTakenAsFree) {
  VolumeShape s;
  s.totalBlocks = 40000;
  s.mediumBlocks = 40000;
  s.allocationSize = 5000;
  for (std::uint32_t i = 0; i < 8; ++i) s.allocation.push_back({100 + 2 * i, 1});
  s.bitmapBlocks = s.allocation;
  s.bitmap.assign(5000, 0x00);  // the bytes that are mapped: everything free
  s.bitmap[0] = 0xFF;

  struct Case {
    const char* what;
    std::vector<Extent> overflow;  // empty: no extents file at all
    std::uint8_t level;
    std::uint64_t unknown;
  };
  const Case cases[] = {
      {"no overflow record maps bytes 4096 on", {}, kLogError, 40000 - 32768},
      {"the overflow extent lies past the medium's end", {{60000, 2}}, kLogWarning, 40000 - 32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VolumeShape v = s;
    if (!c.overflow.empty()) {
      v.extentsFile = test::Fork(kExtentsFileId, 1024, {{300, 2}});
      v.extentsNodes = {test::HeaderNode(512, 512),
                        test::Node(512, -1, 1, {test::ExtentsRecordPlus(kAllocationFileId, 8, c.overflow)})};
    }
    const Bytes medium = Build(v);
    Bytes packed, withOffsets;
    FreeSpaceResult r;
    ExtractBoth(medium, v, &packed, &withOffsets, &r);
    // Only the blocks the first 4,096 bitmap bytes describe.
    const Expected e = ExpectFrom(medium, v.start, 512, v.totalBlocks, v.bitmap, 32768);
    EXPECT_EQ(packed, e.packed);
    EXPECT_EQ(withOffsets, e.withOffsets);
    EXPECT_EQ(r.unknownBlocks, c.unknown);
    bool reported = false;
    for (const LogRecord& rec : fixture_->messages.Records())
      reported = reported || (rec.level == c.level && rec.text.find("32768 to 39999") != std::string::npos);
    EXPECT_TRUE(reported);
  }
}

TEST_F(FreeSpace, FreeBlocksPastTheMediumEndAreReportedOnceAndLeftOut) {
  VolumeShape s = SmallVolume();
  s.mediumBlocks = 58;  // free blocks 58 and 59 cannot be read
  const Bytes medium = Build(s);
  Bytes packed, withOffsets;
  FreeSpaceResult r;
  ExtractBoth(medium, s, &packed, &withOffsets, &r);
  const Expected e = ExpectFrom(medium, s.start, 512, s.totalBlocks, s.bitmap);
  EXPECT_EQ(packed, e.packed);
  EXPECT_EQ(withOffsets, e.withOffsets);
  EXPECT_EQ(r.unreadBlocks, 2u);
  EXPECT_EQ(r.freeBlocks, e.blocks + 2);
  const auto lines = fixture_->messages.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("," + std::to_string(s.start + 58 * 512) + ": 2 free blocks from 58 to 59"),
            std::string::npos)
      << lines[0];
}

// Cancels after a given number of progress steps (bitmap bytes).
class CancelAfter : public CollectingReporter {
 public:
  explicit CancelAfter(std::uint32_t n) : n_(n) {}
  void ProgressStep() override {
    CollectingReporter::ProgressStep();
    if (steps == n_) g_cancelRequest = 1;
  }

 private:
  std::uint32_t n_;
};

TEST_F(FreeSpace, CancelKeepsTheBlocksOfTheBytesAlreadyLookedAt) {
  const VolumeShape s = SmallVolume();
  const Bytes medium = Build(s);
  test::VolumeFixture f(medium, test::Partition("HFS+", s.start, 61 * 512, 512));
  CancelAfter cancel(4);
  f.volume.progressReceiver = &cancel;
  const FreeSpaceResult r = ExtractFreeSpace(dir_ / "cut.bin", false, f.volume);
  EXPECT_EQ(cancel.steps, 4u);
  EXPECT_EQ(FileBytes(dir_ / "cut.bin"), ExpectFrom(medium, s.start, 512, 32, s.bitmap).packed);
  EXPECT_TRUE(r.outputCreated);
}

TEST_F(FreeSpace, BitmapLongerThanOnePiece) {
  // 16,777,216 + 4,096 blocks of 512 bytes in a sparse image: the bitmap's second 2 MiB
  // piece starts at block 16,777,216.
  const std::uint32_t total = 16777216 + 4096;
  const std::uint64_t bitmapBytes = total / 8;
  const std::int64_t start = 1 << 20;
  const std::string image = dir_ / "sparse.img";
  const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, start + std::int64_t{total} * 512), 0);
  auto put = [fd](std::uint64_t at, const Bytes& b) {
    ASSERT_EQ(::pwrite(fd, b.data(), b.size(), static_cast<off_t>(at)), static_cast<ssize_t>(b.size()));
  };
  Bytes header(512, 0);
  header[0] = 'H';
  header[1] = '+';
  Put32(header, 40, 512);
  Put32(header, 44, total);
  test::PutForkData(header, 112, bitmapBytes, {{8, static_cast<std::uint32_t>(bitmapBytes / 512)}});
  put(start + 1024, header);
  Bytes bitmap(bitmapBytes, 0xFF);
  bitmap[2097151] = 0xFE;  // block 16,777,215, the last of the first piece
  bitmap[2097152] = 0x7F;  // block 16,777,216, the first of the second
  bitmap[bitmapBytes - 1] = 0xFE;  // the volume's last block
  put(start + 8 * 512, bitmap);
  std::map<std::uint64_t, Bytes> blocks;
  for (std::uint64_t k : {std::uint64_t{16777215}, std::uint64_t{16777216}, std::uint64_t{total} - 1}) {
    Bytes b = test::Pattern(512);
    Put64(b, 0, k);
    put(start + k * 512, b);
    blocks[k] = b;
  }
  ::close(fd);

  DiskDevice device;
  device.kind = static_cast<std::uint8_t>(MediumKind::ImageFile);
  device.path = image;
  device.displayName = "sparse.img";
  device.partitions.push_back(test::Partition("HFS+", start, std::int64_t{total} * 512, 512));
  CollectingReporter messages;
  HfsVolume volume;
  volume.device = &device;
  volume.partition = &device.partitions.back();
  volume.messageReceiver = &messages;
  ASSERT_TRUE(ExtractFreeSpace(dir_ / "packed.bin", false, volume).ok);
  ASSERT_TRUE(ExtractFreeSpace(dir_ / "offsets.bin", true, volume).ok);
  EXPECT_TRUE(messages.Records().empty());
  // The run across the two pieces is one run.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
  EXPECT_TRUE(ForEachFreeRun(volume, [&](const FreeRun& run) {
                runs.emplace_back(run.firstBlock, run.blocks);
                return true;
              }).ok);
  EXPECT_EQ(runs, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{16777215, 2}, {total - 1, 1}}));

  Bytes expected;
  for (const auto& [k, b] : blocks) expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(FileBytes(dir_ / "packed.bin"), expected);
  const int out = ::open((dir_ / "offsets.bin").c_str(), O_RDONLY);
  struct stat st {};
  ASSERT_EQ(::fstat(out, &st), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), std::uint64_t{total} * 512);
  for (const auto& [k, b] : blocks) {
    Bytes got(512);
    EXPECT_EQ(::pread(out, got.data(), 512, static_cast<off_t>(k * 512)), 512);
    EXPECT_EQ(got, b) << k;
  }
  ::close(out);
}

// --- Where the output may go --------------------------------------------------------------

TEST_F(FreeSpace, OutputNeverReplacesTheMediumOrAnExistingFileUnasked) {
  const VolumeShape s = SmallVolume();
  const Bytes medium = Build(s);
  const std::string image = dir_ / "volume.img";
  WriteFile(image, medium);
  DiskDevice device;
  device.kind = static_cast<std::uint8_t>(MediumKind::ImageFile);
  device.path = image;
  device.displayName = "volume.img";
  device.partitions.push_back(test::Partition("HFS+", s.start, 61 * 512, 512));
  CollectingReporter messages;
  HfsVolume volume;
  volume.device = &device;
  volume.partition = &device.partitions.back();
  volume.messageReceiver = &messages;

  fs::create_hard_link(image, dir_ / "link.img");
  for (const std::string& target : {image, dir_ / "link.img"}) {
    messages.Clear();
    const FreeSpaceResult r = ExtractFreeSpace(target, false, volume, /*overwrite=*/true);
    EXPECT_FALSE(r.outputCreated);
    ASSERT_EQ(messages.Records().size(), 1u);
    EXPECT_NE(messages.Records()[0].text.find("the medium being read"), std::string::npos);
  }
  EXPECT_EQ(FileBytes(image), medium);

  const std::string existing = dir_ / "existing.bin";
  WriteFile(existing, {1, 2, 3});
  messages.Clear();
  EXPECT_FALSE(ExtractFreeSpace(existing, false, volume).outputCreated);
  EXPECT_EQ(FileBytes(existing), (Bytes{1, 2, 3}));
  EXPECT_NE(messages.Lines().at(0).find("--force"), std::string::npos);
  EXPECT_TRUE(ExtractFreeSpace(existing, false, volume, true).ok);
  EXPECT_EQ(FileBytes(existing), ExpectFrom(medium, s.start, 512, 61, s.bitmap).packed);

  // Classic HFS and wrapped volumes have no free-space extraction: no file is made.
  for (const char* other : {"HFS", "HFSD"}) {
    volume.partition->fileSystem = other;
    EXPECT_FALSE(ExtractFreeSpace(dir_ / "other.bin", false, volume).outputCreated);
    EXPECT_FALSE(fs::exists(dir_ / "other.bin"));
  }
}

// The /dev node of a block device's sysfs folder, from its uevent; empty when none.
std::string DevNode(const fs::path& sys) {
  std::ifstream uevent(sys / "uevent");
  std::string line;
  while (std::getline(uevent, line))
    if (line.rfind("DEVNAME=", 0) == 0) return "/dev/" + line.substr(8);
  return {};
}

TEST(OutputTarget, RefusesFoldersOnTheMediumsBlockDevice) {
  TempDir dir;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "").c_str(), &st), 0);
  std::error_code ec;
  const fs::path sys = fs::canonical("/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                                         std::to_string(minor(st.st_dev)), ec);
  const std::string node = ec ? std::string() : DevNode(sys);
  struct stat dev {};
  if (node.empty() || ::stat(node.c_str(), &dev) != 0 || !S_ISBLK(dev.st_mode))
    GTEST_SKIP() << "the temporary folder's file system has no block device node here";
  DiskDevice medium;
  medium.path = node;
  std::string why;
  EXPECT_FALSE(IsOutputAllowed(dir / "out.bin", medium, &why));
  EXPECT_NE(why.find("lies on the medium"), std::string::npos) << why;
  // The disk that holds a partition counts as the same medium.
  if (fs::exists(sys / "partition")) {
    medium.path = DevNode(sys.parent_path());
    EXPECT_FALSE(IsOutputAllowed(dir / "out.bin", medium, &why)) << medium.path;
  }
  DiskDevice elsewhere;
  elsewhere.path = "/dev/null";
  EXPECT_TRUE(IsOutputAllowed(dir / "out.bin", elsewhere, &why)) << why;
  EXPECT_FALSE(IsOutputAllowed("/dev/null", elsewhere, &why));
}

}  // namespace
}  // namespace mendora
