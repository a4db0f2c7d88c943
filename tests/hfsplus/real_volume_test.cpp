// Volumes written by xorriso (HFS Plus) and hfsutils (classic HFS). Every expected value comes
// from the manifest that The Sleuth Kit and hfsutils wrote, or from the files they extracted.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "device/fs_identify.h"
#include "hfsplus/btree_check.h"
#include "hfsplus/btree_node.h"
#include "hfsplus/candidate_check.h"
#include "hfsplus/hfs_text.h"
#include "hfsplus/hfs_volume.h"
#include "tests/hfsplus/hfs_image.h"
#include "tests/support/fixture_path.h"

namespace mendora {
namespace {

using test::Bytes;
using Facts = std::map<std::string, std::string>;

// Parses the manifest on the first call and keeps it for the whole run, keyed by image name and
// then by fact. A manifest that cannot be opened gives an empty map, so the tests assert that
// their image is listed before they use its facts.
const std::map<std::string, Facts>& Manifest() {
  static const auto manifest = [] {
    std::map<std::string, Facts> m;
    std::ifstream in(test::FixturePath("hfs/manifest"));
    std::string line;
    while (std::getline(in, line)) {
      const auto space = line.find(' ');
      const auto eq = line.find('=', space);
      // The image name ends at the first space and the key at the first '=' after it; the value
      // runs to the end of the line and may hold spaces. So "hfsplus.iso file.20=6000 5-6" gives
      // m["hfsplus.iso"]["file.20"] = "6000 5-6", and a line without both marks is skipped.
      if (space == std::string::npos || eq == std::string::npos) continue;
      m[line.substr(0, space)][line.substr(space + 1, eq - space - 1)] = line.substr(eq + 1);
    }
    return m;
  }();
  return manifest;
}

std::uint64_t Number(const Facts& f, const std::string& key) {
  const auto it = f.find(key);
  EXPECT_NE(it, f.end()) << "manifest lacks " << key;
  return it == f.end() ? 0 : std::stoull(it->second);
}

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads a whole fork in 2 MiB pieces, as the analysis does.
Bytes ReadWhole(HfsVolume& v, SectorReader& r, const CatalogNode& fork, bool hfs) {
  Bytes out(fork.size);
  for (std::uint64_t at = 0; at < fork.size; at += kChunkBytes) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkBytes, fork.size - at));
    const std::uint32_t got = hfs ? ReadForkHfs(v, r, fork, out.data() + at, at, n)
                                  : ReadFork(v, r, fork, out.data() + at, at, n);
    EXPECT_EQ(got, n) << "at " << at;
  }
  return out;
}

// A medium opened as an image, with the partition that identification finds on a slot.
class RealVolume {
 public:
  // start and bytes are in bytes, while IdentifyVolume is given 512-byte sectors. The reader and
  // the volume keep pointers into this object, so it must stay where it was built.
  RealVolume(const std::string& image, std::uint64_t start, std::uint64_t bytes) {
    device_.kind = static_cast<std::uint8_t>(MediumKind::ImageFile);
    device_.path = test::FixturePath("hfs/" + image);
    device_.displayName = image;
    reader.device = &device_;
    opened = reader.Open();
    int counter = 0;
    identified = opened && IdentifyVolume(reader, device_, start / 512, bytes / 512, counter) &&
                 !device_.partitions.empty();
    // The pointer leads into device_.partitions, so nothing may be added to that list afterwards.
    // Without identification it is not set here, and the tests assert identified before they use
    // it.
    if (identified) volume.partition = &device_.partitions.back();
    volume.device = &device_;
    volume.messageReceiver = &messages;
  }
  // The body runs before the members are destroyed, so device_ still exists while the reader that
  // points to it closes.
  ~RealVolume() { reader.Close(); }

  bool opened = false;
  bool identified = false;
  CollectingReporter messages;
  HfsVolume volume;
  SectorReader reader;

 private:
  DiskDevice device_;
};

TEST(RealHfsPlus, HeaderTreesAndEveryFileMatchTheSleuthKit) {
  MENDORA_NEED_FIXTURES("hfs/manifest", "hfs/hfsplus.iso");
  const auto it = Manifest().find("hfsplus.iso");
  ASSERT_NE(it, Manifest().end()) << "no manifest; was fixtures.generate run?";
  const Facts& f = it->second;
  RealVolume rv("hfsplus.iso", Number(f, "partitionStart"), Number(f, "partitionBytes"));
  ASSERT_TRUE(rv.identified);
  HfsVolume& v = rv.volume;
  EXPECT_EQ(v.partition->fileSystem, f.at("fileSystem"));
  EXPECT_EQ(v.partition->blockSize, Number(f, "blockSize"));

  ASSERT_TRUE(ReadVolumeHeader(v, rv.reader));
  EXPECT_EQ(v.catalogFork.size, Number(f, "catalogBytes"));
  EXPECT_EQ(v.extentsFork.size, Number(f, "extentsBytes"));
  ASSERT_EQ(CheckHeaderNode(v, rv.reader, BTreeFile::Extents), 1);
  ASSERT_EQ(CheckHeaderNode(v, rv.reader, BTreeFile::Catalog), 1);
  // The node sizes are divisors here and the loop step below, so the header node checks above have
  // to stop the test when they fail.
  EXPECT_EQ(v.catalogFork.size % v.catalogNodeSize, 0u);
  EXPECT_EQ(v.extentsFork.size % v.extentsNodeSize, 0u);
  LoadOverflowExtents(v, rv.reader);

  // The catalog holds a leaf node: the tree read through its fork is the volume's catalog.
  const Bytes catalog = ReadWhole(v, rv.reader, v.catalogFork, false);
  bool leaf = false;
  for (std::size_t at = 0; at + v.catalogNodeSize <= catalog.size(); at += v.catalogNodeSize) {
    const NodeDescriptor d = ReadNodeDescriptor(ByteView(catalog.data() + at, v.catalogNodeSize));
    leaf = leaf || (d.kind == kLeafNode && d.height == 1 && d.recordCount > 0);
  }
  EXPECT_TRUE(leaf);

  // Every file: its block runs as istat lists them, its content as icat extracts it.
  int files = 0;
  bool allInEightRuns = true;
  for (const auto& [key, value] : f) {
    if (key.rfind("file.", 0) != 0) continue;
    ++files;
    const auto cnid = static_cast<std::uint32_t>(std::stoul(key.substr(5)));
    std::istringstream in(value);
    std::uint64_t size = 0;
    in >> size;
    std::vector<Extent> extents;
    for (std::string run; in >> run;) {
      const auto dash = run.find('-');
      const std::uint32_t first = std::stoul(run.substr(0, dash));
      // Runs are inclusive: "100-101" becomes {100, 2}, and a lone "7" takes first as last and
      // becomes {7, 1}.
      const std::uint32_t last = dash == std::string::npos ? first : std::stoul(run.substr(dash + 1));
      extents.push_back(Extent{first, last - first + 1});
    }
    // An HFS Plus catalog record holds eight extents, so a file with more needs the overflow file;
    // the flag decides below whether that map must be empty.
    allInEightRuns = allInEightRuns && extents.size() <= 8;
    // The fork is built from the manifest's runs and not from a catalog record, so this checks the
    // block mapping of ReadFork apart from the parsing of the catalog.
    const Bytes got = ReadWhole(v, rv.reader, test::Fork(cnid, size, extents), false);
    EXPECT_EQ(got, FileBytes(test::FixturePath("hfs/hfsplus.iso." + key.substr(5)))) << key;

    // An unaligned read across a chunk boundary of the largest file.
    if (size > kChunkBytes + 4096) {
      // The read starts 1001 bytes before the chunk boundary and ends 3098 bytes after it. The
      // size condition, with its 4096 bytes beyond the boundary, keeps it inside the file.
      Bytes piece(4099);
      EXPECT_EQ(ReadFork(v, rv.reader, test::Fork(cnid, size, extents), piece.data(), kChunkBytes - 1001, 4099), 4099u);
      EXPECT_TRUE(std::equal(piece.begin(), piece.end(), got.begin() + kChunkBytes - 1001));
    }
  }
  // Without this a manifest that lists no files would pass, as the loop would have nothing to
  // compare.
  EXPECT_GE(files, 3);
  if (allInEightRuns) {
    EXPECT_TRUE(v.overflowExtents.empty());
  }
  EXPECT_TRUE(rv.messages.Lines().empty());

  // The quick scan's check accepts the volume where it lies.
  Bytes header(2048);
  ASSERT_TRUE(ReadBytes(v, rv.reader, v.partition->start, header.data(), 2048));
  EXPECT_TRUE(ValidateCandidateVolume(header, rv.reader, *v.partition));
}

// File records of a classic HFS catalog: the name and fork descriptor of one file ID.
struct HfsFile {
  std::string nameBytes;
  CatalogNode fork;
};

// Classic HFS file record (from its start): record type 2, file ID u32 at 20, logical size
// u32 at 26, 3 data extents (u16 start, u16 count) at 74.
std::map<std::uint32_t, HfsFile> HfsFiles(const Bytes& catalog) {
  std::map<std::uint32_t, HfsFile> files;
  for (std::size_t at = 0; at + 512 <= catalog.size(); at += 512) {
    const ByteView node(catalog.data() + at, 512);
    const NodeDescriptor d = ReadNodeDescriptor(node);
    if (d.kind != kLeafNode) continue;
    for (std::uint16_t i = 0; i < d.recordCount; ++i) {
      const ByteView r = NodeRecord(node, i, d.recordCount);
      // The first byte is the key length without itself, and the data begins at the next even
      // offset: k = 37 gives 38, k = 6 gives 8 with one pad byte.
      const std::size_t k = r.U8(0);
      const ByteView data = r.From(k % 2 == 0 ? k + 2 : k + 1);
      if (r.failed() || data.U8(0) != 2) continue;
      HfsFile file;
      file.nameBytes.assign(reinterpret_cast<const char*>(r.data()) + 7, r.U8(6));
      file.fork.cnid = data.Be32(20);
      file.fork.size = data.Be32(26);
      for (int e = 0; e < 3; ++e) file.fork.extents.push_back({data.Be16(74 + 4 * e), data.Be16(76 + 4 * e)});
      // The check comes after the reads, so a record too short for one of the fields is dropped
      // whole. A later record with the same ID replaces an earlier one.
      if (!data.failed()) files[file.fork.cnid] = file;
    }
  }
  return files;
}

class RealHfs : public ::testing::TestWithParam<const char*> {};

TEST_P(RealHfs, TreesAndEveryFileMatchHfsutils) {
  const std::string image = GetParam();
  MENDORA_NEED_FIXTURES("hfs/manifest", "hfs/" + image);
  const auto it = Manifest().find(image);
  ASSERT_NE(it, Manifest().end()) << "no manifest; was fixtures.generate run?";
  const Facts& f = it->second;
  const std::uint64_t bytes = FileBytes(test::FixturePath("hfs/" + image)).size();
  RealVolume rv(image, 0, bytes);
  ASSERT_TRUE(rv.identified);
  HfsVolume& v = rv.volume;
  ASSERT_EQ(v.partition->fileSystem, "HFS");

  ASSERT_TRUE(ReadMasterDirectoryBlock(v, rv.reader));
  ASSERT_EQ(CheckHeaderNodeHfs(v, rv.reader, BTreeFile::Extents), 1);
  ASSERT_EQ(CheckHeaderNodeHfs(v, rv.reader, BTreeFile::Catalog), 1);
  // The forks below carry only the three extents of their catalog record, so the further runs must
  // be loaded before the files are read whole.
  LoadOverflowExtentsHfs(v, rv.reader);
  const auto files = HfsFiles(ReadWhole(v, rv.reader, v.catalogFork, true));

  for (const auto& [key, value] : f) {
    if (key.rfind("file.", 0) != 0) continue;
    const auto cnid = static_cast<std::uint32_t>(std::stoul(key.substr(5)));
    const auto file = files.find(cnid);
    ASSERT_NE(file, files.end()) << key;
    EXPECT_EQ(file->second.fork.size, std::stoull(value)) << key;
    const Bytes got = ReadWhole(v, rv.reader, file->second.fork, true);
    EXPECT_EQ(got, FileBytes(test::FixturePath("hfs/" + image + "." + key.substr(5)))) << key;
  }
  EXPECT_TRUE(rv.messages.Lines().empty());

  if (image == "fragmented.img") {
    // The scattered file's catalog record maps only its first 3 runs; the overflow records
    // hold the rest, keyed by the blocks before them.
    const auto cnid = static_cast<std::uint32_t>(std::stoul(f.begin()->first.substr(5)));
    // The sum of the three counts is the file block where the first overflow record begins: runs
    // of 2, 1 and 3 blocks give the key {cnid, 6}. The ID comes from the first key in string
    // order, so this image's first fact has to be a file.
    std::uint32_t blocks = 0;
    for (const Extent& e : files.at(cnid).fork.extents) blocks += e.blockCount;
    EXPECT_EQ(v.overflowExtents.count({cnid, blocks}), 1u);
    EXPECT_GT(v.overflowExtents.size(), 3u);
  } else if (image == "classic.img") {
    // Classic names are MacRoman: the accented file reads as the script named it.
    bool found = false;
    for (const auto& [cnid, file] : files)
      found = found || MacRomanToText(file.nameBytes) == u"Caf\u00e9 r\u00e9sum\u00e9";
    EXPECT_TRUE(found);
  }
}

INSTANTIATE_TEST_SUITE_P(Images, RealHfs, ::testing::Values("classic.img", "fragmented.img", "hybrid-cd.iso"),
                         [](const auto& param) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // so "hybrid-cd.iso" becomes "hybrid_cd".
                           std::string name = param.param;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

TEST(MacRomanToText, HighBytesAreMacRomanNotWindows1252) {
  struct Case {
    const char* bytes;
    std::u16string text;
  };
  // Bytes below 0x80 are ASCII in both sets, so the high ones tell them apart: 0x8E is é in
  // MacRoman but Ž in Windows-1252, and 0x80 is Ä, not the euro sign, which MacRoman has at 0xDB.
  const Case cases[] = {
      {"Caf\x8E", u"Caf\u00e9"},
      {"\x80\x9F\xA5", u"\u00c4\u00fc\u2022"},
      {"\xDB\xF0\xFF", u"\u20ac\uf8ff\u02c7"},
      {"plain", u"plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(MacRomanToText(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace mendora
