// The scans as user actions, over media made by real tools (tests/fixtures/gen-scan.sh,
// gen-hfs.sh, gen-carve.sh): what each adds to the medium, replaces on a rescan, and writes.
#include "ops/scan_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ops/scan_info_actions.h"
#include "ops/volume_actions.h"
#include "scan/signatures.h"
#include "tests/ops/ops_fixture.h"

namespace mendora {
namespace {

using Lines = std::vector<std::string>;

// Runs each scan on an image and then checks three things: the entries it added to the partition
// list, the results kept in the scan state, and the lines collected in messages_. Two tests scan
// the same medium twice, because a rescan has to replace its earlier entries instead of adding to
// them. What a scan found is then used as a user would use it, by loading the saved file or
// opening the new entry as a volume.
class ScanActions : public test::OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    MENDORA_NEED_FIXTURES("scan/manifest", "hfs/hfsplus.iso", "carve/carve.img",
                          "filesystems/fat32.img");
  }
  static std::size_t CountOfKind(const DiskDevice& d, std::uint8_t kind) {
    std::size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const PartitionEntry& p : d.partitions) n += p.kind == kind;
    return n;
  }
};

TEST_F(ScanActions, QuickScanFindsTheLostVolumeOnceAndSavesIt) {
  DiskDevice* d = Open("scan/lost.img");
  ASSERT_NE(d, nullptr);
  const std::string saved = Scratch("q.mndscn");
  for (int pass = 0; pass < 2; ++pass) {
    // The second pass asks to replace the file, since the first pass has already written it and a
    // save without that flag leaves an existing file alone.
    const ops::QuickScanResult r = ops::QuickScan({Target(d, nullptr), {saved, pass > 0}});
    EXPECT_EQ(r.status, ops::ActionStatus::Done);
    EXPECT_EQ(r.found, 1u);
    EXPECT_TRUE(r.saved);
    EXPECT_EQ(CountOfKind(*d, kOriginQuickScan), 1u);  // the rescan replaced the first find
  }
  // Finds are appended, so the recovered volume is the last entry.
  EXPECT_EQ(d->partitions.back().start, 2095616);
  const Lines lines = messages_.Lines();
  const std::string m = d->displayName;
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "Quick scan: " + m + ",please wait...");
  // The messages were not cleared between passes: the front line comes from the first pass, these
  // last three from the second.
  EXPECT_EQ(
      Lines(lines.end() - 3, lines.end()),
      (Lines{"Quick scan: " + m + " completed", "Save scan information: " + m + ",please wait...",
             "Save scan information: " + m + " completed"}));

  // The file brings the find back to the medium opened again.
  DiskDevice* again = Open("scan/lost.img");
  // The newly opened medium has not been scanned, so the entry checked below can only come from
  // the file.
  const ops::OpenScanInfoResult loaded = ops::OpenScanInformation({Target(again, nullptr), saved});
  EXPECT_EQ(loaded.loaded, ScanInfoResult::Loaded);
  EXPECT_EQ(loaded.counts.partitions, 1u);
  EXPECT_EQ(again->partitions.back().start, 2095616);
}

TEST_F(ScanActions, DeepScanAddsTheRebuiltAndFileTypeEntriesOnceAndMountsThem) {
  DiskDevice* d = Open("scan/mapped.iso");
  ASSERT_NE(First(d), nullptr);
  PartitionEntry* rebuiltEntry = nullptr;
  for (int pass = 0; pass < 2; ++pass) {
    // Keeps only the lines of the last pass for the checks after the loop.
    messages_.Clear();
    const ops::DeepScanResult r =
        ops::DeepScan({Target(d, First(d)), ParseFileTypeList("all"), {}});
    EXPECT_EQ(r.status, ops::ActionStatus::Done);
    ASSERT_NE(r.rebuilt, nullptr);
    EXPECT_EQ(r.rebuilt->kind, kOriginRebuilt);
    // Taken again on each pass, because the rescan replaces the entry that the first pass
    // returned.
    rebuiltEntry = r.rebuilt;
  }
  EXPECT_EQ(CountOfKind(*d, kOriginRebuilt), 1u);
  EXPECT_EQ(CountOfKind(*d, kOriginFileType), 1u);
  EXPECT_FALSE(d->scanState.leafNodes.empty());
  const Lines lines = messages_.Lines();
  const std::string m = d->displayName;
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(), "Scan: " + m + ",please wait...");
  // No save path was given, so no save lines follow and the mount lines come last.
  EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
            (Lines{"Scan: " + m + " completed", "Mount: " + m + " ,please wait...",
                   "Mount: " + m + " completed"}));

  // The rebuilt copy reads the records the volume holds.
  HfsVolume original;
  HfsVolume rebuilt;
  ASSERT_EQ(ops::OpenVolume(original, {Target(d, First(d))}).status, ops::ActionStatus::Done);
  ASSERT_EQ(ops::OpenVolume(rebuilt, {Target(d, rebuiltEntry)}).status, ops::ActionStatus::Done);
  // Makes the equality below meaningful: two volumes that both came out nearly empty would also
  // have equal counts.
  EXPECT_GT(rebuilt.records.size(), 2u);
  EXPECT_EQ(rebuilt.records.size(), original.records.size());

  DiskDevice* fat = Open("filesystems/fat32.img");
  messages_.Clear();
  // The file system is checked before the run begins, so the refusal leaves neither a start line
  // nor a new entry.
  EXPECT_EQ(ops::DeepScan({Target(fat, First(fat)), {}, {}}).status,
            ops::ActionStatus::WrongFileSystem);
  EXPECT_TRUE(messages_.Lines().empty());
  EXPECT_EQ(fat->partitions.size(), 1u);
}

TEST_F(ScanActions, FileTypeScanAddsTheFileTypeEntryThatAnalysisGroups) {
  DiskDevice* d = Open("carve/carve.img");
  ASSERT_NE(d, nullptr);
  // The list is dereferenced here because this scan needs one, while the deep scan above also
  // accepts an empty choice. The null partition makes the whole medium the target.
  const ops::FileTypeScanResult r =
      ops::FileTypeScan({Target(d, nullptr), *ParseFileTypeList("JPG,PNG"), {}});
  EXPECT_EQ(r.status, ops::ActionStatus::Done);
  ASSERT_NE(r.fileTypePartition, nullptr);
  EXPECT_EQ(r.fileTypePartition->fileSystem, "FILETYPE");
  EXPECT_FALSE(d->scanState.signatures.empty());
  const std::string m = d->displayName;
  EXPECT_EQ(messages_.Lines().front(), "Scan file type: " + m + ",please wait...");
  EXPECT_EQ(messages_.Lines().back(), "Scan file type: " + m + " completed");

  HfsVolume folders;
  // The file-type entry goes through the same call as an ordinary partition; the result's fileType
  // flag tells that the volume now holds groups of found files.
  const ops::AnalyseResult a = ops::AnalyseAndMount(folders, {Target(d, r.fileTypePartition)});
  EXPECT_EQ(a.status, ops::ActionStatus::Done);
  EXPECT_TRUE(a.fileType);
  ASSERT_EQ(folders.fileTypeGroups.size(), 1u);
  EXPECT_EQ(folders.fileTypeGroups.front().name, "Root");
  EXPECT_EQ(folders.fileTypeGroups.front().children.size(), 2u);  // JPG0 and PNG0
}

}  // namespace
}  // namespace mendora
