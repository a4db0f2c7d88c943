// Volumes laid down by the test builder: The Sleuth Kit reads them as the builder meant, and
// the analysis finds what the catalog holds, freed nodes included.
#include <gtest/gtest.h>

#include <sstream>

#include "device/operation/operation.h"
#include "hfsplus/btree_node.h"
#include "tests/hfsplus/analysis_support.h"
#include "tests/hfsplus/plus_volume_builder.h"

namespace mendora {
namespace {

using test::Bytes;
using test::BuiltMedium;
using test::PlusBuildOptions;
using test::PlusVolumeBuilder;

struct ToolEntry {
  std::uint64_t inode = 0;
  bool folder = false;
  std::uint64_t size = 0;
};

// fls -r -p -l: "r/r 18:<TAB>Docs/a.txt<TAB>mtime<TAB>atime<TAB>ctime<TAB>crtime<TAB>size...".
std::map<std::string, ToolEntry> FlsEntries(const std::string& image, std::uint64_t offsetSectors) {
  const std::string out =
      test::RunTool("fls -r -p -l -o " + std::to_string(offsetSectors) + " '" + image + "' 2>/dev/null");
  std::map<std::string, ToolEntry> entries;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream cols(line);
    for (std::string c; std::getline(cols, c, '\t');) f.push_back(c);
    // Rows with fewer than seven columns have no size at index 6. Names starting with "$" are
    // entries The Sleuth Kit makes up for the volume's own metadata files, which the builder's
    // list does not count.
    if (f.size() < 7 || f[1].empty() || f[1][0] == '$') continue;
    ToolEntry e;
    e.folder = f[0][0] == 'd';
    // In "r/r 18:" the number starts at index 4, and stoull stops at the colon, giving 18.
    e.inode = std::stoull(f[0].substr(4));
    e.size = std::stoull(f[6]);
    // The prefix matches TreePaths, which starts a path with the name of its top record:
    // "Docs/a.txt" becomes "Root/Docs/a.txt".
    entries[std::string("Root/").append(f[1])] = e;
  }
  return entries;
}

// A volume with nested folders, a file in 20 runs (12 of them in the overflow file), an
// empty file, and a catalog in 10 runs of 512-byte nodes (so several leaves and an index).
PlusVolumeBuilder SampleVolume() {
  PlusVolumeBuilder b(u"Sample", 4096, 700);
  const std::uint32_t docs = b.AddFolder(test::kRootCnid, u"Docs");
  const std::uint32_t deep = b.AddFolder(docs, u"Deep");
  b.AddFile(docs, u"a.txt", test::Pattern(14));
  // 81,820 bytes need 20 blocks of 4,096, so 20 runs means one block per run, the last only partly
  // used.
  b.AddFile(deep, u"Scattered.bin", test::Pattern(20 * 4096 - 100), 20);
  b.AddFile(test::kRootCnid, u"empty", {});
  b.AddFolder(test::kRootCnid, u"Empty folder");
  // The letters repeat after 26 names, so a second "x" keeps them apart: "nax" for i = 0, "naxx"
  // for i = 26.
  for (int i = 0; i < 30; ++i) b.AddFile(deep, u"n" + std::u16string(1, u'a' + i % 26) + std::u16string(i / 26 + 1, u'x'), test::Pattern(100 + i));
  return b;
}

struct Layout {
  const char* name;
  PlusBuildOptions options;
  const char* fileSystem;
};

class BuiltLayouts : public ::testing::TestWithParam<Layout> {};

// The tool's output is held against the builder first and the analysis against the tool second, so
// a mistake in the builder shows before the analysis is blamed for it.
TEST_P(BuiltLayouts, SleuthKitAndAnalysisAgreeEntryForEntry) {
  const Layout& layout = GetParam();
  PlusVolumeBuilder b = SampleVolume();
  const Bytes image = b.Build(layout.options);
  BuiltMedium m(image, layout.name);
  ASSERT_NE(m.volume.partition, nullptr);
  ASSERT_EQ(m.volume.partition->fileSystem, layout.fileSystem);

  // The Sleuth Kit reads the volume where the builder put it.
  const std::uint64_t sectors = b.volumeOffset() / 512;
  const std::string fsstat =
      test::RunTool("fsstat -o " + std::to_string(sectors) + " '" + m.path() + "' 2>&1");
  EXPECT_NE(fsstat.find(layout.options.hfsx ? "HFSX" : "HFS+"), std::string::npos) << fsstat;
  EXPECT_NE(fsstat.find("Block Range: 0 - " + std::to_string(b.volumeBytes() / b.blockSize() - 1)),
            std::string::npos) << fsstat;
  const auto fls = FlsEntries(m.path(), sectors);
  // This has to stop the test, because a failed fls run gives an empty map and the comparison loop
  // below would then pass without comparing anything.
  ASSERT_EQ(fls.size(), b.entries().size() - 1) << "fls sees every entry but the root";

  ASSERT_TRUE(AnalyseByFileSystem(m.volume));
  EXPECT_TRUE(m.messages.Lines().empty());
  std::vector<std::string> repeats;
  const auto paths = test::TreePaths(m.volume, &repeats);
  EXPECT_TRUE(repeats.empty());
  // Each listed path must be in the tree; the count after the loop rules out extras, so both
  // directions are covered.
  for (const auto& [path, e] : fls) {
    const auto it = paths.find(path);
    ASSERT_NE(it, paths.end()) << path;
    EXPECT_EQ(it->second->cnid, e.inode) << path;
    EXPECT_EQ(it->second->kind, e.folder ? kKindFolder : kKindFile) << path;
    EXPECT_EQ(it->second->size, e.size) << path;
  }
  // Root, Extra Found Files, and the entries: nothing else.
  EXPECT_EQ(paths.size(), fls.size() + 2);

  // The scattered file: istat lists its 20 runs; the catalog record holds the first 8 and the
  // overflow file the rest, so the whole content reads back.
  const auto scattered = std::find_if(paths.begin(), paths.end(),
                                      [](const auto& p) { return p.first.ends_with("Scattered.bin"); });
  ASSERT_NE(scattered, paths.end());
  const CatalogNode& file = *scattered->second;
  // The node keeps just the eight extents an HFS+ catalog record has room for. ReadFork below must
  // find the other 12 by itself to return the full content.
  EXPECT_EQ(file.extents.size(), 8u);
  const std::string istat = test::RunTool("istat -o " + std::to_string(sectors) + " '" + m.path() + "' " +
                                          std::to_string(file.cnid));
  std::vector<std::uint32_t> listed, expected;
  // 17 is the length of the heading. If the heading is missing, npos + 17 wraps round to 16, and
  // min keeps the start inside the string, because substr throws on a start past the end.
  std::istringstream blocks(istat.substr(std::min(istat.find("Data Fork Blocks:") + 17, istat.size())));
  std::string line;
  std::getline(blocks, line);  // the rest of the heading line
  while (std::getline(blocks, line) && !line.empty()) {
    std::istringstream words(line);
    for (std::uint32_t n; words >> n;) listed.push_back(n);
  }
  for (const Extent& x : b.entry(file.cnid).extents)
    for (std::uint32_t i = 0; i < x.blockCount; ++i) expected.push_back(x.startBlock + i);
  EXPECT_EQ(b.entry(file.cnid).extents.size(), 20u);
  EXPECT_EQ(listed, expected) << istat;
  SectorReader reader{-1, &m.device};
  ASSERT_TRUE(reader.Open());
  Bytes got(file.size);
  EXPECT_EQ(ReadFork(m.volume, reader, file, got.data(), 0, static_cast<std::uint32_t>(file.size)), file.size);
  EXPECT_EQ(got, b.entry(file.cnid).content);
  reader.Close();
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, BuiltLayouts,
    ::testing::Values(Layout{"plus", {false, false, 512, 10}, "HFS+"},
                      Layout{"hfsx", {true, false, 4096, 1}, "HFSX"},
                      Layout{"wrapped", {false, true, 512, 3}, "HFSD"}),
    [](const auto& p) { return std::string(p.param.name); });

// Records are held by CNID, and one CNID may have several. A freed record that differs from the
// live one is kept beside it, an identical copy is dropped, and one whose parent is unknown goes
// under a ChildDir folder named after the parent's number.
TEST(BuiltVolume, FreedNodesGiveBackOldVersionsDeletedAndOrphanedRecords) {
  PlusVolumeBuilder b(u"Freed", 4096, 128);
  const std::uint32_t docs = b.AddFolder(test::kRootCnid, u"Docs");
  const std::uint32_t report = b.AddFile(docs, u"report.txt", test::Pattern(6000));
  // No folder record exists for 77 or 79, but 903 is the freed folder "Lost", so "inner" must land
  // inside it and not in a ChildDir903. The Docs copy takes its dates from the builder, as it must
  // equal the live record to count as unchanged.
  b.AddFreedNode({
      test::CatalogFileRecord(docs, u"draft.txt", report, 100, {{90, 1}}),      // older version
      test::CatalogFolderRecord(test::kRootCnid, u"Docs", docs, PlusVolumeBuilder::Created(docs),
                                PlusVolumeBuilder::Modified(docs), 1),          // unchanged copy
      test::CatalogFileRecord(docs, u"deleted.txt", 900, 10, {{91, 1}}),
      test::CatalogFileRecord(77, u"a", 901, 1, {{92, 1}}),
      test::CatalogFileRecord(77, u"b", 902, 1, {{93, 1}}),
      test::CatalogFolderRecord(79, u"Lost", 903),
      test::CatalogFileRecord(903, u"inner", 904, 1, {{94, 1}}),
  });
  const Bytes image = b.Build({false, false, 4096, 1});
  BuiltMedium m(image, "freed");
  // The freed node is not part of the tree The Sleuth Kit reads.
  const auto fls = FlsEntries(m.path(), 0);
  EXPECT_EQ(fls.size(), 2u);
  EXPECT_EQ(fls.count("Root/Docs/deleted.txt"), 0u);

  AnalyseVolume(m.volume);
  EXPECT_EQ(m.volume.records.count(report), 2u);
  EXPECT_EQ(m.volume.records.count(docs), 1u);
  const auto paths = test::TreePaths(m.volume);
  for (const char* p : {"Root/Docs/report.txt", "Root/Docs/draft.txt", "Root/Docs/deleted.txt",
                        "Extra Found Files/ChildDir77/a", "Extra Found Files/ChildDir77/b",
                        "Extra Found Files/ChildDir79/Lost/inner"})
    EXPECT_EQ(paths.count(p), 1u) << p;
}

// Damage to a built volume: each case analyses without a crash or a hang and keeps what the
// rest of the volume still gives.
TEST(BuiltVolume, DamagedHeadersAndNodes) {
  PlusVolumeBuilder b(u"Damage", 4096, 256);
  const std::uint32_t docs = b.AddFolder(test::kRootCnid, u"Docs");
  for (int i = 0; i < 40; ++i) b.AddFile(docs, u"file" + std::u16string(1, u'A' + i % 26) + std::u16string(i / 26 + 1, u'x'), test::Pattern(10 + i), 10);
  const Bytes intact = b.Build({false, false, 512, 1});
  PartitionEntry partition;
  {
    BuiltMedium m(intact, "intact");
    // Copied out before m goes away: the damaged images below may no longer be identified and are
    // given this entry instead.
    partition = *m.volume.partition;
    AnalyseVolume(m.volume);
    ASSERT_EQ(m.volume.records.size(), 42u + 1u);  // root, Docs, 40 files; Extra Found Files
  }
  // Node 0 is the header node. Its node size field lies at byte 32, after a 14-byte node
  // descriptor and 18 bytes of the header record.
  const std::uint64_t catalog = b.CatalogNodeOffset(0);
  const std::uint64_t leaf = b.CatalogNodeOffset(1);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::size_t atLeast, atMost;  // records, Root and Extra Found Files included
  };
  // The bounds form three groups. Without a usable volume header or catalog node size only the two
  // fixed records remain (2). Damage that leaves the catalog's nodes alone costs nothing (43). A
  // damaged leaf may cost records, but at least one besides the fixed two must survive (3 to 43).
  // In a leaf, byte 10 holds the record count, byte 14 the first key length, and the offset table
  // runs backwards from byte 510.
  const Case cases[] = {
      {"zeroed volume header", [](Bytes& i) { std::fill_n(i.begin() + 1024, 512, 0); }, 2, 2},
      {"catalog node size 0", [&](Bytes& i) { test::Put16(i, catalog + 32, 0); }, 2, 2},
      {"catalog node size 513", [&](Bytes& i) { test::Put16(i, catalog + 32, 513); }, 2, 2},
      {"catalog node size 32768", [&](Bytes& i) { test::Put16(i, catalog + 32, 32768); }, 2, 2},
      {"catalog larger than the medium", [](Bytes& i) { test::Put64(i, 1024 + 272, 1ull << 40); }, 43, 43},
      {"extents header broken", [&](Bytes& i) { test::Put16(i, 4096 * 2 + 32, 0); }, 43, 43},
      {"leaf offsets past the node", [&](Bytes& i) { for (int k = 0; k < 20; ++k) test::Put16(i, leaf + 510 - 2 * k, 0xFFFF); }, 3, 43},
      {"leaf record count 65535", [&](Bytes& i) { test::Put16(i, leaf + 10, 0xFFFF); }, 3, 43},
      {"leaf key lengths huge", [&](Bytes& i) { test::Put16(i, leaf + 14, 0xFFFF); }, 3, 43},
  };
  for (const Case& c : cases) {
    Bytes image = intact;
    c.damage(image);
    BuiltMedium m(image, "damaged");
    // Whatever identification made of the damaged image is replaced by the good partition. The
    // pointer is taken again because assign may move or replace the element it pointed to.
    m.device.partitions.assign(1, partition);
    m.volume.partition = &m.device.partitions.front();
    AnalyseVolume(m.volume);
    EXPECT_GE(m.volume.records.size(), c.atLeast) << c.what;
    EXPECT_LE(m.volume.records.size(), c.atMost) << c.what;
    EXPECT_EQ(m.volume.records.count(0), 1u) << c.what;
    EXPECT_EQ(m.volume.records.count(2), 1u) << c.what;
  }
}

// Thirty folder records of 88 bytes cannot fit in one 512-byte node, so a walk that stops early
// must miss some; a full one would give 32 records.
TEST(BuiltVolume, CancelledWalkStillYieldsRootAndExtraFoundFiles) {
  PlusVolumeBuilder b(u"Cancel", 4096, 128);
  for (int i = 0; i < 30; ++i) b.AddFolder(test::kRootCnid, u"d" + std::u16string(i + 1, u'x'));
  BuiltMedium m(b.Build({false, false, 512, 1}), "cancel");
  // The flag is global to the process. It is raised after the medium is built and must be lowered
  // again, or later tests would run cancelled.
  g_cancelRequest.store(1);
  AnalyseVolume(m.volume);
  g_cancelRequest.store(0);
  EXPECT_EQ(m.volume.records.find(0)->second.name, u"Extra Found Files");
  EXPECT_EQ(m.volume.records.find(2)->second.name, u"Root");
  EXPECT_LT(m.volume.records.size(), 30u + 2u);
}

}  // namespace
}  // namespace mendora
