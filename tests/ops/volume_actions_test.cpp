// Analyse and mount, the analysis for reading records, and free-space extraction, on
// volumes made by real tools (tests/fixtures/gen-hfs.sh, gen-freespace.sh, gen-filesystems.sh).
#include "ops/volume_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ops/ops_fixture.h"

namespace mendora {
namespace {

using Lines = std::vector<std::string>;

// Covers the two ways of analysing a volume and the extraction of free space. AnalyseAndMount and
// OpenVolume both fill the volume passed in, and differ in the mount line and in when they refuse
// a foreign file system. The tests tell them apart by the exact lines in messages_, which
// therefore has to be cleared between actions within one test.
class VolumeActions : public test::OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    MENDORA_NEED_FIXTURES("hfs/hfsplus.iso", "filesystems/fat32.img", "freespace/free-deleted.iso");
  }
};

TEST_F(VolumeActions, AnalyseAndMountWritesTheMountLineBetweenAnalysisAndCompletion) {
  DiskDevice* d = Open("hfs/hfsplus.iso");
  ASSERT_NE(First(d), nullptr);
  HfsVolume volume;
  ops::AnalyseRequest request{Target(d, First(d))};
  Lines beforeMount;  // what was written when the mount step ran, and the records it saw
  std::size_t recordsAtMount = 0;
  // Called from inside AnalyseAndMount, so it captures the state in the middle of the run: two
  // lines written and the closing one still to come.
  request.mount = [&] {
    beforeMount = messages_.Lines();
    recordsAtMount = volume.records.size();
  };
  const ops::AnalyseResult r = ops::AnalyseAndMount(volume, request);
  EXPECT_EQ(r.status, ops::ActionStatus::Done);
  EXPECT_FALSE(r.canceled);
  EXPECT_FALSE(r.fileType);
  const std::string v = d->displayName + ": Partition0";
  EXPECT_EQ(messages_.Lines(),
            (Lines{"Analyse: " + v + ",please wait...", "Mount: " + v + " files,please wait...",
                   v + " Analyse and Mount completed"}));
  EXPECT_EQ(beforeMount, (Lines{"Analyse: " + v + ",please wait...", "Mount: " + v + " files,please wait..."}));
  // Equal counts show that the analysis had finished filling the volume before the mount step ran.
  // The check for record 17 below rules out that both are zero.
  EXPECT_EQ(recordsAtMount, volume.records.size());
  // The volume was filled for the later actions: its records and the medium it reads.
  EXPECT_EQ(volume.records.count(17), 1u);
  EXPECT_EQ(volume.device, d);
  EXPECT_EQ(volume.messageReceiver, &messages_);
  // The flag must be free again after the run, or the next action would be refused as busy.
  EXPECT_EQ(g_operationBusy, 0);
}

TEST_F(VolumeActions, OpenVolumeWritesOnlyTheRunAndRefusesOtherFileSystemsAfterIt) {
  DiskDevice* hfs = Open("hfs/hfsplus.iso");
  DiskDevice* fat = Open("filesystems/fat32.img");
  ASSERT_TRUE(First(hfs) && First(fat));
  HfsVolume volume;
  EXPECT_EQ(ops::OpenVolume(volume, {Target(hfs, First(hfs))}).status, ops::ActionStatus::Done);
  const std::string v = hfs->displayName + ": Partition0";
  // Unlike AnalyseAndMount, no mount line stands between the start and the closing line.
  EXPECT_EQ(messages_.Lines(),
            (Lines{"Analyse: " + v + ",please wait...", v + " Analyse and Mount completed"}));
  EXPECT_FALSE(volume.records.empty());

  // Analyse and mount refuses FAT before its run; reading records writes the run, then refuses.
  messages_.Clear();
  // A second volume, so the final check for no records is not disturbed by those of the HFS+
  // volume.
  HfsVolume other;
  EXPECT_EQ(ops::AnalyseAndMount(other, {Target(fat, First(fat))}).status,
            ops::ActionStatus::WrongFileSystem);
  EXPECT_TRUE(messages_.Lines().empty());
  EXPECT_EQ(ops::OpenVolume(other, {Target(fat, First(fat))}).status,
            ops::ActionStatus::WrongFileSystem);
  // Both lines come from OpenVolume, since the refusal before it wrote none: the start and the
  // closing line are written even though the status is a refusal.
  EXPECT_EQ(messages_.Lines().size(), 2u);
  EXPECT_TRUE(other.records.empty());
}

TEST_F(VolumeActions, FreeSpaceComesOutAsBlklsListsItAndOnlyFromHfsPlus) {
  DiskDevice* d = Open("freespace/free-deleted.iso");
  ASSERT_NE(First(d), nullptr);
  const std::string out = Scratch("free");
  const ops::FreeSpaceActionResult r = ops::ExtractFreeSpace({Target(d, First(d)), out});
  EXPECT_EQ(r.status, ops::ActionStatus::Done);
  EXPECT_TRUE(r.extraction.ok);
  EXPECT_FALSE(r.canceled);
  // Compares the output byte for byte with the expected free space stored beside the image.
  EXPECT_EQ(test::FileBytes(out),
            test::FileBytes(test::FixturePath("freespace/free-deleted.iso.free")));
  const std::string v = d->displayName + ": Partition0";
  EXPECT_EQ(messages_.Lines(), (Lines{"Extract: " + v + " free space ,please wait...",
                                      "Extract: " + v + " free space completed"}));

  DiskDevice* fat = Open("filesystems/fat32.img");
  messages_.Clear();
  EXPECT_EQ(ops::ExtractFreeSpace({Target(fat, First(fat)), Scratch("fat")}).status,
            ops::ActionStatus::WrongFileSystem);
  EXPECT_TRUE(messages_.Lines().empty());
  // The refusal comes before the output is created, so not even an empty file is left behind.
  EXPECT_FALSE(std::filesystem::exists(Scratch("fat")));
}

}  // namespace
}  // namespace mendora
