// Records left in the unlisted bytes of catalog and extents leaf nodes: which come back, which
// are rejected, and what they do to the records the listed walk finds.
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "hfsplus/analyse.h"
#include "hfsplus/btree_check.h"
#include "hfsplus/btree_node.h"
#include "hfsplus/catalog_walk.h"
#include "hfsplus/file_content.h"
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
using test::PutBytes;

// Nodes and allocation blocks are both 4096 bytes, so a node appended behind one zeroed block is
// exactly block 1. An extent has to end at or below block 1000.
constexpr std::uint16_t kNode = 4096;
constexpr std::uint32_t kBlocks = 1000;

// A leaf node whose offset table lists `listed` (offset, record) and which also holds the
// bytes of `unlisted` at their offsets; unlisted bytes go in first, listed ones over them.
Bytes LeafNode(std::uint16_t size, const std::vector<std::pair<std::size_t, Bytes>>& listed,
               const std::vector<std::pair<std::size_t, Bytes>>& unlisted) {
  Bytes n(size, 0);
  // Byte 8 is the node kind as a signed byte, 0xFF being -1 for a leaf; byte 9 is the height, 1 at
  // the lowest level.
  n[8] = 0xFF;
  n[9] = 1;
  for (const auto& [at, r] : unlisted) PutBytes(n, at, r);
  Put16(n, 10, listed.size());
  std::size_t free = 14;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    PutBytes(n, listed[i].first, listed[i].second);
    // The offset table grows down from the node's end: in 4096 bytes, record 0 has its offset at
    // 4094 and record 1 at 4092. It is written after the unlisted bytes, so it wins where they
    // reach into it.
    Put16(n, size - 2 - 2 * i, listed[i].first);
    // Only listed records move the free offset, which is what turns the unlisted bytes above it
    // into slack. With nothing listed it stays 14, right behind the node descriptor.
    free = std::max(free, listed[i].first + listed[i].second.size());
  }
  Put16(n, size - 2 - 2 * listed.size(), free);
  // Cuts off what an unlisted record put past the node's end: 272 bytes at 3892 reach 4164. Nodes
  // joined end to end must keep their exact size.
  n.resize(size);
  return n;
}

// Parse stores a pointer to `partition` inside `volume`, so a Parsed must stay where it is
// afterwards; a copy's volume would still point at the first object's partition.
struct Parsed {
  PartitionEntry partition = test::Partition("HFS+", 0, std::int64_t{kBlocks} * 4096, 4096);
  HfsVolume volume;
};

// `nodes` is one or more whole nodes end to end, 512 bytes each for classic HFS and 4096
// otherwise.
void Parse(Parsed& p, const Bytes& nodes, bool hfs = false, bool slack = true) {
  p.volume.partition = &p.partition;
  p.volume.examineSlack = slack;
  p.volume.catalogNodeSize = static_cast<std::uint16_t>(hfs ? 512 : kNode);
  const ByteView view(nodes.data(), nodes.size());
  if (hfs)
    ParseCatalogNodesHfs(p.volume, view);
  else
    ParseCatalogNodes(p.volume, view);
  // Has to follow the walk, because a slack record ranks behind the listed ones, and those are
  // known only when the last node has been read.
  AddSlackRecords(p.volume);
}

// Slack records share `records` with the listed ones and differ by their marked kinds; each match
// adds 1.
std::size_t Marked(const HfsVolume& v) {
  std::size_t n = 0;
  for (const auto& [id, r] : v.records) n += r.kind == kKindFolderMarked || r.kind == kKindFileMarked;
  return n;
}

// Both names have 8 units, so both records are 24 + 248 = 272 bytes, and both sizes fit their
// blocks: 5000 in 2 * 4096, 9000 in 3 * 4096.
const Bytes kLive = CatalogFileRecord(2, u"live.txt", 20, 5000, {{100, 2}});
const Bytes kGone = CatalogFileRecord(2, u"gone.txt", 21, 9000, {{200, 3}});

// Takes the record by value, so the shared constant stays intact and each case damages its own
// copy in one field. The value is written big-endian in `width` bytes.
Bytes WithField(Bytes r, std::size_t at, std::uint32_t value, int width = 4) {
  test::PutBe(r, at, value, width);
  return r;
}

TEST(CatalogSlack, ValidationRulesDecideWhatComesBack) {
  const std::size_t after = 14 + kLive.size();
  // The 24 bytes are key length (2), parent (4), name length (2) and name (16). Counted from
  // `data`, the type is at 0, the low half of the fork's size at 92, its total blocks at 100 and
  // its first extent at 104.
  const std::size_t data = 8 + 2 * 8;  // data start of the 8-unit names above
  struct Case {
    const char* name;
    Bytes node;
    std::size_t found;
  };
  const Bytes folder = CatalogFolderRecord(2, u"Old folder", 30);
  // Each damaged field misses its limit narrowly: key length 24 where the name needs 22, an extent
  // of 998 + 3 = 1001 blocks in a volume of 1000, a total of 2 blocks against an extent of 3, and
  // 12289 bytes in 12288. The odd position is 286 + 41 = 327, where the first case uses 326.
  const std::vector<Case> cases = {
      {"whole file record after the last one", LeafNode(kNode, {{14, kLive}}, {{after + 40, kGone}}), 1},
      {"whole folder record", LeafNode(kNode, {{14, kLive}}, {{after, folder}}), 1},
      {"record count 0", LeafNode(kNode, {}, {{14, kGone}, {14 + kGone.size(), folder}}), 2},
      {"in the gap between two records",
       LeafNode(kNode, {{14, kLive}, {after + kGone.size() + 6, folder}}, {{after + 2, kGone}}), 1},
      {"odd position", LeafNode(kNode, {{14, kLive}}, {{after + 41, kGone}}), 0},
      {"half overwritten by a listed record",
       LeafNode(kNode, {{14, kLive}, {after + 120, folder}}, {{after, kGone}}), 0},
      {"crossing the offset table", LeafNode(kNode, {{14, kLive}}, {{kNode - 4 - 200, kGone}}), 0},
      {"key length disagreeing with the name length",
       LeafNode(kNode, {{14, kLive}}, {{after, WithField(kGone, 0, 6 + 2 * 8 + 2, 2)}}), 0},
      {"name length 0", LeafNode(kNode, {{14, kLive}}, {{after, WithField(kGone, 6, 0, 2)}}), 0},
      {"parent 0", LeafNode(kNode, {{14, kLive}}, {{after, WithField(kGone, 2, 0)}}), 0},
      {"thread record type", LeafNode(kNode, {{14, kLive}}, {{after, WithField(kGone, data, 4, 2)}}), 0},
      {"extent past the volume's end",
       LeafNode(kNode, {{14, kLive}}, {{after, WithField(kGone, data + 104, kBlocks - 2)}}), 0},
      {"extent blocks above the fork's total",
       LeafNode(kNode, {{14, kLive}}, {{after, WithField(kGone, data + 100, 2)}}), 0},
      {"logical size above what the blocks hold",
       LeafNode(kNode, {{14, kLive}}, {{after, WithField(kGone, data + 92, 3 * 4096 + 1)}}), 0},
      {"a stale copy of the listed record", LeafNode(kNode, {{14, kLive}}, {{after, kLive}}), 0},
  };
  for (const Case& c : cases) {
    Parsed on, off;
    Parse(on, c.node);
    Parse(off, c.node, false, false);
    EXPECT_EQ(Marked(on.volume), c.found) << c.name;
    EXPECT_EQ(Marked(off.volume), 0u) << c.name;
    // Leaving out the marked records must give the count found without slack, so a find neither
    // replaces nor adds a listed record.
    EXPECT_EQ(on.volume.records.size() - Marked(on.volume), off.volume.records.size()) << c.name;
  }
}

TEST(CatalogSlack, FoundRecordKeepsEveryFieldAndComesAfterTheListedVersion) {
  // An older version of the live file (other name) and the deleted one, in slack.
  const Bytes older = CatalogFileRecord(2, u"draft.txt", 20, 4000, {{100, 1}}, 11, 12);
  // Parent 7 is not in this node; the record is still expected back with that parent id.
  const Bytes gone = CatalogFileRecord(7, u"gone.txt", 21, 9000, {{200, 3}}, 1111, 2222);
  const std::size_t after = 14 + kLive.size();
  Parsed p;
  Parse(p, LeafNode(kNode, {{14, kLive}}, {{after, older}, {after + older.size(), gone}}));
  // Both versions share id 20 and stay side by side, since their names and contents differ; only
  // an identical copy is dropped.
  ASSERT_EQ(p.volume.records.count(20), 2u);
  const auto first = p.volume.records.find(20);
  EXPECT_EQ(first->second.kind, kKindFile);
  EXPECT_EQ(first->second.name, u"live.txt");
  const CatalogNode& old = std::next(first)->second;
  EXPECT_EQ(old.kind, kKindFileMarked);
  EXPECT_EQ(old.name, u"draft.txt");
  ASSERT_EQ(p.volume.records.count(21), 1u);
  const CatalogNode& g = p.volume.records.find(21)->second;
  EXPECT_EQ(std::tie(g.kind, g.parentId, g.size, g.createTime, g.modifyTime),
            std::make_tuple(std::uint8_t{kKindFileMarked}, 7u, std::uint64_t{9000}, 1111u, 2222u));
  EXPECT_EQ(g.extents, (std::vector<Extent>{{200, 3}}));
  EXPECT_EQ(g.name, u"gone.txt");
}

// Classic HFS record: key length, 0, parent, name length, name; data at the next even offset.
Bytes HfsFileRecord(std::uint32_t parent, const std::string& name, std::uint32_t cnid,
                    std::uint32_t size, std::uint16_t start, std::uint16_t count) {
  Bytes r;
  r.push_back(static_cast<std::uint8_t>(6 + name.size()));
  r.push_back(0);
  Put32(r, 2, parent);
  r.push_back(static_cast<std::uint8_t>(name.size()));
  for (char c : name) r.push_back(static_cast<std::uint8_t>(c));
  // "live" ends at byte 11 and gets a pad byte, so its data starts at 12; "gone file" ends at 16
  // and needs none.
  if (r.size() % 2) r.push_back(0);
  const std::size_t d = r.size();
  r.resize(d + 102, 0);
  r[d] = 2;
  Put32(r, d + 20, cnid);
  Put32(r, d + 26, size);
  Put32(r, d + 30, std::uint32_t{count} * 4096);
  Put16(r, d + 74, start);
  Put16(r, d + 76, count);
  return r;
}

TEST(CatalogSlack, ClassicHfsLooksAtEveryBytePosition) {
  const Bytes live = HfsFileRecord(2, "live", 20, 100, 10, 1);
  const Bytes gone = HfsFileRecord(2, "gone file", 21, 5000, 20, 2);
  Bytes mismatched = gone;
  // The true key length is 6 + 9 = 15; 16 disagrees with the name length byte.
  mismatched[0] = 7 + 9;
  // The live record is 114 bytes, so the first two positions are 129 and 130, one odd and one
  // even. At 468 only 40 bytes remain before the offset table at 508, too few for a record of 118.
  for (const auto& [at, record, found] :
       {std::tuple{14 + live.size() + 1, gone, std::size_t{1}},
        std::tuple{14 + live.size() + 2, gone, std::size_t{1}},
        std::tuple{std::size_t{512 - 4 - 40}, gone, std::size_t{0}},
        std::tuple{14 + live.size() + 1, mismatched, std::size_t{0}}}) {
    Parsed p;
    Parse(p, LeafNode(512, {{14, live}}, {{at, record}}), true);
    EXPECT_EQ(Marked(p.volume), found) << at;
    if (found) {
      const CatalogNode& g = p.volume.records.find(21)->second;
      EXPECT_EQ(g.name, u"gone file");
      EXPECT_EQ(g.extents, (std::vector<Extent>{{20, 2}}));
    }
  }
}

TEST(CatalogSlack, RandomBytesInSlackYieldNothing) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(20261218);
  for (const bool hfs : {false, true}) {
    const std::uint16_t size = hfs ? 512 : kNode;
    const Bytes live = hfs ? HfsFileRecord(2, "live", 20, 100, 10, 1) : kLive;
    Bytes nodes;
    for (int n = 0; n < (hfs ? 2000 : 500); ++n) {
      // Fills everything between the live record and the two table entries (4 bytes): 380 bytes
      // per node for HFS, 3806 for HFS+.
      Bytes slack(size - 14 - live.size() - 4);
      for (auto& b : slack) b = static_cast<std::uint8_t>(random());
      const Bytes node = LeafNode(size, {{14, live}}, {{14 + live.size(), slack}});
      nodes.insert(nodes.end(), node.begin(), node.end());
    }
    Parsed p;
    Parse(p, nodes, hfs);
    EXPECT_EQ(Marked(p.volume), 0u) << (hfs ? "HFS" : "HFS+");
    // Every node lists the same live record, and these copies have to end up as one.
    EXPECT_EQ(p.volume.records.size(), 1u);
  }
}

TEST(ExtentsSlack, FillsOnlyKeysNoListedRecordHolds) {
  const Bytes listed = test::ExtentsRecordPlus(30, 8, {{300, 1}});
  // Same key as the listed record but other blocks, so the checks on block 300 show which of the
  // two was kept.
  const Bytes shadow = test::ExtentsRecordPlus(30, 8, {{400, 1}});
  const Bytes lost = test::ExtentsRecordPlus(31, 8, {{500, 2}});
  // Starts at block 1000, one past the last valid block.
  const Bytes outside = test::ExtentsRecordPlus(32, 8, {{kBlocks, 1}});
  const std::size_t after = 14 + listed.size();
  Bytes medium(4096, 0);
  const Bytes node = LeafNode(kNode, {{14, listed}},
                              {{after, shadow}, {after + 76, lost}, {after + 152, outside}});
  medium.insert(medium.end(), node.begin(), node.end());
  for (const bool slack : {true, false}) {
    test::VolumeFixture f(medium, test::Partition("HFS+", 0, std::int64_t{kBlocks} * 4096, 4096));
    f.volume.examineSlack = slack;
    f.volume.extentsNodeSize = kNode;
    // Maps the fork to block 1, where the node lies behind the zeroed first block.
    f.volume.extentsFork = test::Fork(kExtentsFileId, kNode, {{1, 1}});
    LoadOverflowExtents(f.volume, f.reader);
    ASSERT_EQ(f.volume.overflowExtents.count({30, 8}), 1u);
    EXPECT_EQ(f.volume.overflowExtents.at({30, 8}).extents[0], (Extent{300, 1}));
    EXPECT_EQ(f.volume.overflowExtents.count({31, 8}), slack ? 1u : 0u);
    EXPECT_EQ(f.volume.overflowExtents.count({32, 8}), 0u);
    // Finds wait in this list during loading; it must be drained by the end in both modes.
    EXPECT_TRUE(f.volume.slackExtents.empty());
  }
}

TEST(CatalogSlack, FoundNodesYieldTheirSlackRecordsOnce) {
  // The same node twice on the medium (a journal copy, say): its slack record comes back once.
  const Bytes node = LeafNode(kNode, {{14, kLive}}, {{14 + kLive.size(), kGone}});
  Bytes medium(4096, 0);
  for (int copy = 0; copy < 2; ++copy) medium.insert(medium.end(), node.begin(), node.end());
  for (const bool slack : {true, false}) {
    test::VolumeFixture f(medium, test::Partition("HFS+", 0, std::int64_t{kBlocks} * 4096, 4096));
    f.volume.examineSlack = slack;
    // The pairs are byte offset on the medium and node size; the two copies follow the first 4096
    // zero bytes.
    f.device().scanState.leafNodes.insert({4096, kNode});
    f.device().scanState.leafNodes.insert({8192, kNode});
    ParseFoundNodes(f.volume, f.reader);
    EXPECT_EQ(f.volume.records.count(20), 1u);
    EXPECT_EQ(f.volume.records.count(21), slack ? 1u : 0u);
    EXPECT_EQ(Marked(f.volume), slack ? 1u : 0u);
    // ParseFoundNodes has to merge the waiting records itself, as this test never calls
    // AddSlackRecords.
    EXPECT_TRUE(f.volume.slackRecords.empty());
  }
}

// Removes record `index` of a leaf node the way HFS Plus does: later records shift over it,
// the offsets and the count drop; the bytes past the new free space stay.
void DeleteRecord(std::uint8_t* node, std::uint16_t size, std::uint16_t index) {
  ByteView v(node, size);
  const std::uint16_t count = v.Be16(10);
  // Reads the table afresh on each call, so it sees entries already rewritten; the three offsets
  // below are therefore taken before anything moves. Entry `count` is the free offset.
  auto offset = [&](std::size_t i) { return ByteView(node, size).Be16(size - 2 - 2 * i); };
  const std::size_t start = offset(index), next = offset(index + 1), free = offset(count);
  // Source and target can overlap, hence memmove. For the last record `next` equals `free`,
  // nothing moves and its bytes stay whole.
  std::memmove(node + start, node + next, free - next);
  // Goes upwards so that entry i + 1 is still the old one when read. With offsets 14, 100, 200 and
  // free 300, deleting record 0 takes off 86 and leaves 14, 114 and free 214.
  for (std::size_t i = index; i < count; ++i) {
    Bytes n(2);
    Put16(n, 0, offset(i + 1) - (next - start));
    std::copy(n.begin(), n.end(), node + size - 2 - 2 * i);
  }
  node[size - 2 - 2 * count] = node[size - 1 - 2 * count] = 0;
  node[10] = static_cast<std::uint8_t>((count - 1) >> 8);
  node[11] = static_cast<std::uint8_t>(count - 1);
}

TEST(CatalogSlack, DeletedFilesComeBackInTheirFolderAndReadByteForByte) {
  test::PlusVolumeBuilder b(u"Deleted", 4096, 600);
  const std::uint32_t docs = b.AddFolder(test::kRootCnid, u"Docs");
  for (int i = 0; i < 40; ++i) {
    Bytes content = test::Pattern(3000 + 300 * i);
    // 37 is odd, so the 40 XOR values all differ and content read from another file's blocks would
    // not match.
    for (auto& c : content) c = static_cast<std::uint8_t>(c ^ (37 * i + 1));
    b.AddFile(docs, u"file" + std::u16string(1, u'a' + i % 26) + std::u16string(1 + i / 26, u'x'),
              std::move(content), 1 + i % 3);
  }
  test::PlusBuildOptions o;
  o.nodeSize = 2048;
  Bytes image = b.Build(o);
  // In every leaf: delete the last record when it is a file (its bytes stay whole), and the
  // first record otherwise (the shift leaves a stale copy of the last one).
  std::vector<std::uint32_t> deleted;
  // Node 0 is the header. For numbers beyond the catalog, CatalogNodeOffset returns 0; the image
  // begins with zeros, so the kind test skips them.
  for (std::uint32_t n = 1; n < 32; ++n) {
    std::uint8_t* node = image.data() + b.CatalogNodeOffset(n);
    ByteView v(node, o.nodeSize);
    if (static_cast<std::int8_t>(v.U8(8)) != kLeafNode || v.Be16(10) < 2) continue;
    const std::uint16_t count = v.Be16(10);
    const ByteView last = NodeRecord(v, count - 1, count);
    // The key length does not count its own 2 bytes.
    const std::size_t data = 2 + last.Be16(0);
    if (last.Be16(data) == 2) {
      // Noted before the deletion, while the view of the last record still matches the table.
      deleted.push_back(last.Be32(data + 8));
      DeleteRecord(node, o.nodeSize, count - 1);
    } else {
      DeleteRecord(node, o.nodeSize, 0);
    }
  }
  ASSERT_GE(deleted.size(), 2u);

  test::BuiltMedium on(image, "slack-on"), off(image, "slack-off");
  off.volume.examineSlack = false;
  AnalyseVolume(on.volume);
  AnalyseVolume(off.volume);
  std::vector<std::tuple<std::uint32_t, std::uint8_t, std::uint32_t, std::u16string>> listedOn, listedOff;
  // Gathers the unmarked records of both runs in map order, so the comparison covers order as well
  // as content.
  for (auto* v : {&on.volume, &off.volume})
    for (const auto& [id, r] : v->records)
      if (r.kind == kKindFolder || r.kind == kKindFile)
        (v == &on.volume ? listedOn : listedOff).emplace_back(id, r.kind, r.parentId, r.name);
  EXPECT_EQ(listedOn, listedOff);
  // An exact count: thread records and leftovers of shifted records must not come back either.
  EXPECT_EQ(Marked(on.volume), deleted.size());
  for (const std::uint32_t cnid : deleted) {
    ASSERT_EQ(on.volume.records.count(cnid), 1u) << cnid;
    const CatalogNode& r = on.volume.records.find(cnid)->second;
    EXPECT_EQ(r.kind, kKindFileMarked);
    EXPECT_EQ(r.parentId, docs);
    EXPECT_EQ(r.linkState, kLinked);
    const CatalogNode& folder = on.volume.records.find(docs)->second;
    // `children` holds pointers to the nodes in `records`, so this looks for the address of this
    // very record.
    EXPECT_NE(std::find(folder.children.begin(), folder.children.end(), &r), folder.children.end());
    std::uint64_t length = r.size;
    const auto content = ReadFileContent(on.volume, length, r);
    ASSERT_TRUE(content);
    // DeleteRecord changes catalog leaves only, so the file's blocks still hold what the builder
    // wrote.
    EXPECT_EQ(*content, b.entry(cnid).content) << cnid;
  }
}

}  // namespace
}  // namespace mendora
