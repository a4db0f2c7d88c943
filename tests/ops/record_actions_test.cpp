// Finding, choosing and recovering the records of an analysed volume: the xorriso volume of
// tests/fixtures/gen-hfs.sh, and a hand-made record tree for the deleted-only selection.
#include "ops/record_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "hfsplus/folder_tree.h"
#include "ops/volume_actions.h"
#include "tests/ops/ops_fixture.h"

namespace mendora {
namespace {

class RecordActions : public test::OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    MENDORA_NEED_FIXTURES("hfs/hfsplus.iso", "hfs/hfsplus.iso.17");
    DiskDevice* d = Open("hfs/hfsplus.iso");
    ASSERT_NE(First(d), nullptr);
    ASSERT_EQ(ops::OpenVolume(volume_, {Target(d, First(d))}).status, ops::ActionStatus::Done);
    messages_.Clear();
  }
  HfsVolume volume_;
};

TEST_F(RecordActions, FindRecordByIdOrPathAndVersion) {
  struct Case {
    ops::RecordQuery query;
    std::uint32_t cnid;  // 0: none found
    std::uint64_t matches;
  };
  const Case cases[] = {
      {{17, "", 0}, 17, 1},         {{17, "", 1}, 0, 1},
      {{99999, "", 0}, 0, 0},       {{0, "Root/Docs/a.txt", 0}, 22, 1},
      {{0, "Root/Docs", 0}, 16, 1}, {{0, "Root/Docs/none", 0}, 0, 0},
  };
  for (const Case& c : cases) {
    const ops::FoundRecord f = ops::FindRecord(volume_, c.query);
    EXPECT_EQ(f.record ? f.record->cnid : 0u, c.cnid) << c.query.cnid << c.query.path;
    EXPECT_EQ(f.matches, c.matches) << c.query.cnid << c.query.path;
    EXPECT_EQ(f.fileTypeNode, nullptr);
  }
  EXPECT_TRUE(ops::FindRecord(volume_, {0, "Root/Docs", 0}).IsFolder());
  EXPECT_FALSE(ops::FindRecord(volume_, {17, "", 0}).IsFolder());
}

TEST_F(RecordActions, SelectionNamesWhatItCouldNotFindAndRecoverWritesTheRest) {
  const ops::RecordSelection s =
      ops::SelectRecords(volume_, {{17, 99999}, {"Root/Docs/a.txt", "Root/none"}, false, false});
  ASSERT_EQ(s.records.size(), 2u);
  EXPECT_EQ(s.records[0]->cnid, 17u);
  EXPECT_EQ(s.records[1]->cnid, 22u);
  EXPECT_EQ(s.missingIds, (std::vector<std::uint32_t>{99999}));
  EXPECT_EQ(s.missingPaths, (std::vector<std::string>{"Root/none"}));
  EXPECT_FALSE(s.needsPath);

  const ops::RecoverResult r = ops::RecoverRecords(volume_, s, dir_.string());
  EXPECT_EQ(r.status, ops::ActionStatus::Done);
  EXPECT_EQ(r.summary.files, 2u);
  EXPECT_EQ(r.summary.failed + r.summary.partial, 0u);
  const std::string v = volume_.device->displayName + ": Partition0";
  const auto lines = messages_.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Recover: " + v + ",please wait...");
  EXPECT_EQ(lines.back(), "Recover: " + v + " completed");
  const ops::FoundRecord seventeen = ops::FindRecord(volume_, {17, "", 0});
  const auto written =
      std::find_if(r.summary.entries.begin(), r.summary.entries.end(),
                   [&](const RecoveredFile& f) { return f.record == seventeen.record; });
  ASSERT_NE(written, r.summary.entries.end());
  EXPECT_EQ(test::FileBytes((dir_ / written->outPath).string()),
            test::FileBytes(test::FixturePath("hfs/hfsplus.iso.17")));
}

// The viewers' read: the first 2 MiB of a larger file, a small file whole, a folder as no
// bytes; no lines of its own, the progress closed once per read, refused while busy.
TEST_F(RecordActions, ViewerReadTakesAtMostTwoMebibytesAndWritesNoLines) {
  MENDORA_NEED_FIXTURES("hfs/hfsplus.iso.25");
  CollectingReporter progress;
  volume_.progressReceiver = &progress;
  const ops::ViewerContent big = ops::ReadViewerContent(volume_, ops::FindRecord(volume_, {25, "", 0}));
  EXPECT_EQ(big.status, ops::ActionStatus::Done);
  ASSERT_TRUE(big.bytes);
  EXPECT_EQ(big.length, kViewerBytes);
  std::vector<char> expected = test::FileBytes(test::FixturePath("hfs/hfsplus.iso.25"));
  expected.resize(kViewerBytes);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), big.bytes->begin(), big.bytes->end(),
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
  const ops::ViewerContent small = ops::ReadViewerContent(volume_, ops::FindRecord(volume_, {17, "", 0}));
  EXPECT_EQ(small.length, 5u);
  const ops::ViewerContent folder = ops::ReadViewerContent(volume_, ops::FindRecord(volume_, {0, "Root/Docs", 0}));
  EXPECT_EQ(folder.length, 0u);
  EXPECT_TRUE(messages_.Lines().empty());
  EXPECT_EQ(progress.closes, 3u);
  EXPECT_EQ(ops::ReadViewerContent(volume_, {}).status, ops::ActionStatus::NoTarget);

  g_operationBusy = 1;
  EXPECT_EQ(ops::ReadViewerContent(volume_, ops::FindRecord(volume_, {17, "", 0})).status, ops::ActionStatus::Busy);
  EXPECT_EQ(messages_.Lines(), (std::vector<std::string>{std::string(kBusyText)}));
}

// Root holding a live folder with a deleted file and a live file, and an orphan whose parent
// is gone: the deleted-only selection is the deleted file with the folders above it, and all
// of "Extra Found Files".
TEST(RecordSelection, DeletedOnlyMarksDeletedRecordsTheirFoldersAndExtraFoundFiles) {
  HfsVolume v;
  auto add = [&v](std::uint32_t cnid, std::uint32_t parent, std::uint8_t kind,
                  std::u16string name) {
    CatalogNode n;
    n.cnid = cnid;
    n.parentId = parent;
    n.kind = kind;
    n.name = std::move(name);
    v.records.emplace(cnid, n);
  };
  add(2, 1, kKindFolder, u"Root");
  add(16, 2, kKindFolder, u"Docs");
  add(17, 16, kKindFileMarked, u"gone.txt");
  add(18, 16, kKindFile, u"kept.txt");
  add(19, 2, kKindFile, u"top.txt");
  add(30, 999, kKindFile, u"orphan");
  BuildFolderTree(v);

  const ops::RecordSelection s = ops::SelectRecords(v, {{}, {}, false, true});
  std::vector<std::uint32_t> marked;
  for (const auto& [cnid, n] : v.records)
    if (n.filterMark == s.filterMark) marked.push_back(cnid);
  // 0 is "Extra Found Files", 999 its folder "ChildDir999" for the missing parent.
  EXPECT_EQ(marked, (std::vector<std::uint32_t>{0, 2, 16, 17, 30, 999}));
  ASSERT_EQ(s.records.size(), 2u);  // both top-level folders
  EXPECT_NE(s.filterMark, 0);
}

}  // namespace
}  // namespace mendora
