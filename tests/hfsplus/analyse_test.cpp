// Catalog parsing on hand-built nodes, the duplicate rule, found-node parsing from a filled
// set, and the folder tree over hand-made record maps.
#include <gtest/gtest.h>

#include "device/operation/operation.h"
#include "hfsplus/analyse.h"
#include "hfsplus/btree_node.h"
#include "hfsplus/catalog_walk.h"
#include "hfsplus/folder_tree.h"
#include "hfsplus/found_nodes.h"
#include "tests/hfsplus/analysis_support.h"
#include "tests/hfsplus/plus_volume_builder.h"

namespace mendora {
namespace {

using test::Bytes;
using test::CatalogFileRecord;
using test::CatalogFolderRecord;
using test::Put16;
using test::Put32;

CatalogNode Record(std::uint32_t cnid, std::uint32_t parent, std::u16string name,
                   std::uint8_t kind = kKindFolder) {
  CatalogNode n;
  n.cnid = cnid;
  n.parentId = parent;
  n.name = std::move(name);
  n.kind = kind;
  return n;
}

HfsVolume Parsed(const Bytes& nodes, std::uint16_t nodeSize, bool hfs = false) {
  HfsVolume v;
  v.catalogNodeSize = nodeSize;
  const ByteView view(nodes.data(), nodes.size());
  hfs ? ParseCatalogNodesHfs(v, view) : ParseCatalogNodes(v, view);
  return v;
}

TEST(ParseCatalogNodes, FolderAndFileRecordsWithOnlyTheirNonZeroExtents) {
  const Bytes file = CatalogFileRecord(16, u"a.txt", 20, 9000, {{40, 2}, {0, 5}, {50, 0}, {60, 1}}, 111, 222);
  const Bytes folder = CatalogFolderRecord(2, u"Docs", 16, 333, 444);
  const Bytes empty = CatalogFileRecord(16, u"zero", 21, 0, {});
  const Bytes thread = test::CatalogThreadRecord(16, true, 2, u"Docs");
  const Bytes fileThread = test::CatalogThreadRecord(20, false, 16, u"a.txt");
  // Two nodes: a leaf, then an index node holding the same records, which is not parsed.
  Bytes nodes = test::Node(4096, -1, 1, {folder, thread, file, empty, fileThread});
  test::PutBytes(nodes, 4096, test::Node(4096, 0, 1, {CatalogFolderRecord(2, u"Index", 99)}));
  test::PutBytes(nodes, 8192, test::Node(4096, -1, 2, {CatalogFolderRecord(2, u"Height2", 98)}));
  const HfsVolume v = Parsed(nodes, 4096);
  ASSERT_EQ(v.records.size(), 3u);
  const CatalogNode& d = v.records.find(16)->second;
  EXPECT_EQ(d.name, u"Docs");
  EXPECT_EQ(d.kind, kKindFolder);
  EXPECT_EQ(d.parentId, 2u);
  EXPECT_EQ(d.createTime, 333u);
  EXPECT_EQ(d.modifyTime, 444u);
  const CatalogNode& f = v.records.find(20)->second;
  EXPECT_EQ(f.kind, kKindFile);
  EXPECT_EQ(f.size, 9000u);
  EXPECT_EQ(f.createTime, 111u);
  EXPECT_EQ(f.modifyTime, 222u);
  EXPECT_EQ(f.extents, (std::vector<Extent>{{40, 2}, {60, 1}}));
  EXPECT_TRUE(v.records.find(21)->second.extents.empty());
}

// Damaged records and nodes: each bad record is dropped alone, and nothing is read outside
// the node (the sanitizer build checks the last part).
TEST(ParseCatalogNodes, DamagedRecordsAreSkippedAndNothingLeavesTheNode) {
  const std::uint16_t size = 512;
  const Bytes good = CatalogFolderRecord(2, u"good", 30);
  struct Case {
    const char* what;
    std::function<void(Bytes& node)> damage;
    std::size_t records;
  };
  const std::u16string longName(255, u'n');
  const Case cases[] = {
      {"intact", [](Bytes&) {}, 1},
      {"record offset past the table", [&](Bytes& n) { Put16(n, size - 2, size - 2); }, 0},
      {"record offset inside the descriptor", [&](Bytes& n) { Put16(n, size - 2, 4); }, 0},
      {"record count beyond the node", [](Bytes& n) { Put16(n, 10, 0xFFFF); }, 1},
      {"record count past the free-space offset", [](Bytes& n) { Put16(n, 10, 3); }, 1},
      {"name length 0", [](Bytes& n) { Put16(n, 14 + 6, 0); }, 0},
      {"name length 256", [](Bytes& n) { Put16(n, 14 + 6, 256); }, 0},
      {"name longer than the node", [](Bytes& n) { Put16(n, 14 + 6, 250); }, 0},
      {"key length past the node", [](Bytes& n) { Put16(n, 14, 0xFFF0); }, 0},
      {"key length to the node's end", [&](Bytes& n) { Put16(n, 14, size - 14 - 2 - 2 - 2); }, 0},
      {"thread record type", [](Bytes& n) { Put16(n, 14 + 16, 3); }, 0},
      {"unknown record type", [](Bytes& n) { Put16(n, 14 + 16, 7); }, 0},
      {"name of zero units", [](Bytes& n) { for (int i = 0; i < 8; ++i) n[14 + 8 + i] = 0; }, 0},
      {"zero units left out", [](Bytes& n) { Put16(n, 14 + 8, 0); }, 1},
  };
  for (const Case& c : cases) {
    Bytes node = test::Node(size, -1, 1, {good});
    c.damage(node);
    const HfsVolume v = Parsed(node, size);
    EXPECT_EQ(v.records.size(), c.records) << c.what;
    if (std::string(c.what) == "zero units left out") {
      EXPECT_EQ(v.records.begin()->second.name, u"ood");
    }
  }
  // A count too large for the node keeps the records that fit, and what lies past them is
  // still searched: a deleted record after the free-space offset comes back as kind 1.
  {
    Bytes node = test::Node(size, -1, 1, {good, CatalogFolderRecord(2, u"gone", 31)});
    Put16(node, size - 6, 0);  // the table as a deletion leaves it: good, then the free space
    Put16(node, 10, 0xFFFF);
    const HfsVolume v = Parsed(node, size);
    ASSERT_EQ(v.records.size(), 1u);
    EXPECT_EQ(v.records.begin()->second.name, u"good");
    ASSERT_EQ(v.slackRecords.size(), 1u);
    EXPECT_EQ(v.slackRecords[0].name, u"gone");
    EXPECT_EQ(v.slackRecords[0].kind, kKindFolderMarked);
  }
  // The longest name is taken; in a node that ends right after the record nothing more is.
  const Bytes longest = CatalogFolderRecord(2, longName, 31);
  const HfsVolume v = Parsed(test::Node(1024, -1, 1, {longest}), 1024);
  ASSERT_EQ(v.records.size(), 1u);
  EXPECT_EQ(v.records.begin()->second.name, longName);
  // A buffer that ends inside a node holds no node.
  const Bytes node = test::Node(size, -1, 1, {good});
  HfsVolume cut;
  cut.catalogNodeSize = size;
  ParseCatalogNodes(cut, ByteView(node.data(), size - 1));
  EXPECT_TRUE(cut.records.empty());
}

// Classic HFS record: key length u8, parent at 2, name length at 6, MacRoman name at 7.
Bytes HfsRecord(std::uint32_t parent, const std::string& name, std::uint8_t type,
                std::uint32_t cnid, std::uint8_t nameLength = 0) {
  Bytes r(7 + 31, 0);
  r[0] = 37;  // odd: the data starts at 38
  Put32(r, 2, parent);
  r[6] = nameLength ? nameLength : static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), r.begin() + 7);
  Bytes data(type == 2 ? 102 : 70, 0);
  data[0] = type;
  if (type == 1) {
    Put32(data, 6, cnid);
    Put32(data, 10, 1000);
    Put32(data, 14, 2000);
  } else {
    Put32(data, 20, cnid);
    Put32(data, 26, 1234);
    Put32(data, 44, 3000);
    Put32(data, 48, 4000);
    Put16(data, 74, 7);
    Put16(data, 76, 1);
    Put16(data, 82, 9);  // third extent: start 9, count 0, left out
  }
  test::PutBytes(r, 38, data);
  return r;
}

TEST(ParseCatalogNodesHfs, MacRomanNamesLeadingZerosAndLengthLimits) {
  // Folder records are 108 bytes, file records 140: two nodes hold them.
  Bytes node = test::Node(512, -1, 1, {HfsRecord(2, "thread", 3, 44), HfsRecord(2, "x", 1, 43, 32)});
  test::PutBytes(node, 512, test::Node(512, -1, 1,
                          {HfsRecord(2, "Caf\x8E r\x8Esum\x8E", 2, 40), HfsRecord(2, std::string("\0\0Docs\0x", 8), 1, 41),
                           HfsRecord(2, std::string(4, '\0'), 1, 42)}));
  const HfsVolume v = Parsed(node, 512, true);
  ASSERT_EQ(v.records.size(), 2u);
  const CatalogNode& f = v.records.find(40)->second;
  EXPECT_EQ(f.name, u"Caf\u00e9 r\u00e9sum\u00e9");
  EXPECT_EQ(f.size, 1234u);
  EXPECT_EQ(f.createTime, 3000u);
  EXPECT_EQ(f.modifyTime, 4000u);
  EXPECT_EQ(f.extents, (std::vector<Extent>{{7, 1}}));
  const CatalogNode& d = v.records.find(41)->second;
  EXPECT_EQ(d.name, u"Docs");
  EXPECT_EQ(d.createTime, 1000u);
}

TEST(AddRecord, DuplicatesAreExactCopiesOnly) {
  CatalogNode file = Record(20, 16, u"a", kKindFile);
  file.size = 10;
  file.extents = {{5, 1}};
  struct Case {
    const char* what;
    std::function<void(CatalogNode&)> change;
    bool kept;
  };
  const Case cases[] = {
      {"identical", [](CatalogNode&) {}, false},
      {"other times only", [](CatalogNode& n) { n.modifyTime = 9; }, false},
      {"renamed", [](CatalogNode& n) { n.name = u"b"; }, true},
      {"moved", [](CatalogNode& n) { n.parentId = 17; }, true},
      {"grown", [](CatalogNode& n) { n.size = 11; }, true},
      {"relocated", [](CatalogNode& n) { n.extents[0].startBlock = 6; }, true},
      {"one more extent", [](CatalogNode& n) { n.extents.push_back({9, 1}); }, true},
      {"a folder of that name", [](CatalogNode& n) { n.kind = kKindFolder; }, true},
  };
  for (const Case& c : cases) {
    HfsVolume v;
    ASSERT_TRUE(AddRecord(v, file));
    CatalogNode other = file;
    c.change(other);
    EXPECT_EQ(AddRecord(v, other), c.kept) << c.what;
    EXPECT_EQ(v.records.count(20), c.kept ? 2u : 1u) << c.what;
  }
  // Folders compare by kind, parent and name: other sizes or extents do not matter.
  HfsVolume v;
  CatalogNode folder = Record(16, 2, u"Docs");
  AddRecord(v, folder);
  folder.createTime = 5;
  EXPECT_FALSE(AddRecord(v, folder));
  // A later version goes after the earlier one.
  folder.name = u"Docs 2";
  AddRecord(v, folder);
  EXPECT_EQ(std::prev(v.records.end())->second.name, u"Docs 2");
}

// Every record but those under key 2 sits in exactly one children list, and the tree read
// from the top level reaches no record twice.
void ExpectSoundTree(const HfsVolume& v) {
  std::map<const CatalogNode*, int> links;
  for (const auto& [key, r] : v.records)
    for (const CatalogNode* c : r.children) ++links[c];
  for (const auto& [key, r] : v.records) {
    if (key == kRootFolderId) continue;
    if (r.name == u"Extra Found Files" && key == 0) continue;
    EXPECT_EQ(links[&r], 1) << Utf16ToUtf8(r.name);
    EXPECT_EQ(r.linkState, kLinked) << Utf16ToUtf8(r.name);
  }
  std::vector<std::string> repeats;
  test::TreePaths(v, &repeats);
  EXPECT_TRUE(repeats.empty()) << repeats.front();
}

TEST(BuildFolderTree, RootOrphansAndChildDirFolders) {
  HfsVolume v;
  AddRecord(v, Record(2, 1, u"MyVolume"));
  AddRecord(v, Record(16, 2, u"Docs"));
  AddRecord(v, Record(2, 1, u"Older name"));  // a further version of the root
  AddRecord(v, Record(20, 16, u"a.txt", kKindFile));
  AddRecord(v, Record(30, 77, u"lost1", kKindFile));
  AddRecord(v, Record(31, 77, u"lost2", kKindFile));
  AddRecord(v, Record(40, 88, u"LostFolder"));
  AddRecord(v, Record(41, 40, u"inside", kKindFile));
  AddRecord(v, Record(50, 0, u"no parent", kKindFile));
  BuildFolderTree(v);
  ExpectSoundTree(v);
  const auto paths = test::TreePaths(v);
  for (const char* p : {"Root/Docs/a.txt", "Extra Found Files/ChildDir77/lost1",
                        "Extra Found Files/ChildDir77/lost2", "Extra Found Files/ChildDir88/LostFolder/inside",
                        "Extra Found Files/no parent", "Older name"})
    EXPECT_EQ(paths.count(p), 1u) << p;
  const CatalogNode& childDir = v.records.find(77)->second;
  EXPECT_EQ(childDir.kind, kKindFolder);
  EXPECT_EQ(childDir.parentId, 0u);
  EXPECT_EQ(childDir.cnid, 77u);
  EXPECT_EQ(v.records.lower_bound(2)->second.linkState, kNotLinked);
  EXPECT_EQ(std::next(v.records.lower_bound(2))->second.linkState, kNotLinked);
}

TEST(BuildFolderTree, EmptyAndAllRootRecords) {
  HfsVolume empty;
  BuildFolderTree(empty);
  ASSERT_EQ(empty.records.size(), 2u);
  EXPECT_EQ(empty.records.find(0)->second.name, u"Extra Found Files");
  EXPECT_EQ(empty.records.find(2)->second.name, u"Root");
  EXPECT_TRUE(empty.records.find(2)->second.children.empty());

  HfsVolume roots;
  AddRecord(roots, Record(2, 1, u"A"));
  AddRecord(roots, Record(2, 2, u"B"));
  BuildFolderTree(roots);
  for (const auto& [key, r] : roots.records) EXPECT_TRUE(r.children.empty()) << Utf16ToUtf8(r.name);
}

// Parent IDs that loop: each record still lands once, and the links form no cycle.
TEST(BuildFolderTree, CyclesInParentIdsEndInExtraFoundFiles) {
  const std::vector<std::vector<CatalogNode>> cases = {
      {Record(5, 5, u"self")},
      {Record(5, 6, u"five"), Record(6, 5, u"six")},
      {Record(5, 6, u"five"), Record(6, 7, u"six"), Record(7, 5, u"seven"), Record(8, 7, u"child")},
      {Record(0, 9, u"zero"), Record(9, 0, u"nine")},
      {Record(5, 6, u"five"), Record(5, 2, u"five again"), Record(6, 5, u"six")},
  };
  for (const auto& records : cases) {
    HfsVolume v;
    for (const CatalogNode& r : records) AddRecord(v, r);
    BuildFolderTree(v);
    ExpectSoundTree(v);
  }
  // A long loop: a ring of folders, each the parent of the next.
  HfsVolume ring;
  for (std::uint32_t i = 0; i < 3'000; ++i) AddRecord(ring, Record(100 + i, 100 + (i + 1) % 3'000, u"f"));
  BuildFolderTree(ring);
  ExpectSoundTree(ring);
}

TEST(ParseFoundNodes, OnlyNodesInsideThePartitionWithTheirOwnSize) {
  // Two copies of one 512-byte-node catalog leaf: one in the partition, one past its end.
  test::PlusVolumeBuilder b(u"Found", 4096, 64);
  const std::uint32_t docs = b.AddFolder(test::kRootCnid, u"Docs");
  b.AddFile(docs, u"kept.txt", test::Pattern(10));
  Bytes image = b.Build({false, false, 512, 1});
  const Bytes leaf(image.begin() + static_cast<std::ptrdiff_t>(b.CatalogNodeOffset(1)),
                   image.begin() + static_cast<std::ptrdiff_t>(b.CatalogNodeOffset(1)) + 512);
  Bytes outside = test::Node(512, -1, 1, {CatalogFolderRecord(2, u"Outside", 90)});
  const std::size_t volumeEnd = image.size();
  image.resize(volumeEnd + 4096);
  test::PutBytes(image, volumeEnd, outside);

  test::BuiltMedium m(image, "found");
  ASSERT_NE(m.volume.partition, nullptr);
  m.volume.partition->kind = kOriginRebuilt;
  m.volume.partition->size = static_cast<std::int64_t>(volumeEnd);
  auto& hits = m.device.scanState.leafNodes;
  hits.insert({b.CatalogNodeOffset(1), 512});
  hits.insert({volumeEnd, 512});
  AnalyseVolume(m.volume);
  EXPECT_EQ(m.volume.records.count(90), 0u);
  const auto paths = test::TreePaths(m.volume);
  EXPECT_EQ(paths.count("Root/Docs/kept.txt"), 1u);
  EXPECT_EQ(m.volume.catalogNodeSize, 512u);

  // Hits with impossible node sizes are passed over.
  hits.clear();
  hits.insert({b.CatalogNodeOffset(1), 0});
  hits.insert({b.CatalogNodeOffset(2), 40'000});
  AnalyseVolume(m.volume);
  EXPECT_EQ(m.volume.records.size(), 2u);

  // Classic HFS takes 512-byte hits only.
  Bytes hfsNode = test::Node(512, -1, 1, {HfsRecord(2, "old", 1, 60)});
  Bytes hfsImage(8192, 0);
  test::PutBytes(hfsImage, 4096, hfsNode);
  test::PutBytes(hfsImage, 6144, test::Node(512, -1, 1, {HfsRecord(2, "other", 1, 61)}));
  test::BuiltMedium h(hfsImage, "found-hfs");
  PartitionEntry p = test::Partition("HFS", 0, 8192, 512);
  p.kind = kOriginRebuilt;
  h.device.partitions.assign(1, p);
  h.volume.partition = &h.device.partitions.front();
  h.device.scanState.leafNodes.insert({4096, 512});
  h.device.scanState.leafNodes.insert({6144, 1024});
  AnalyseHfsVolume(h.volume);
  EXPECT_EQ(h.volume.records.count(60), 1u);
  EXPECT_EQ(h.volume.records.count(61), 0u);
}

}  // namespace
}  // namespace mendora
