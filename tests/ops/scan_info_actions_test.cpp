// Saving scan information, clearing scan results and creating regions as user actions, on
// the xorriso volume of tests/fixtures/gen-hfs.sh.
#include "ops/scan_info_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ops/scan_actions.h"
#include "scan/signatures.h"
#include "tests/ops/ops_fixture.h"

namespace mendora {
namespace {

using Lines = std::vector<std::string>;

// Gives each test a newly opened medium with no scan results, whose first partition is known to
// exist. Tests that need results run a deep scan themselves and clear messages_ before checking
// the lines of the action they are about.
class ScanInfoActions : public test::OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    MENDORA_NEED_FIXTURES("hfs/hfsplus.iso");
    device_ = Open("hfs/hfsplus.iso");
    ASSERT_NE(First(device_), nullptr);
  }
  DiskDevice* device_ = nullptr;
};

TEST_F(ScanInfoActions, SaveWritesItsLinesAndReplacesAFileOnlyWhenAsked) {
  // Fills the scan state, so there is something to save.
  ASSERT_EQ(ops::DeepScan({Target(device_, First(device_)), {}, {}}).status,
            ops::ActionStatus::Done);
  messages_.Clear();
  const std::string path = Scratch("s.mndscn");
  EXPECT_TRUE(ops::SaveScanInformation({Target(device_, nullptr), path}).saved);
  const std::string m = device_->displayName;
  // Checked before the two further saves, whose lines would otherwise be in the list as well.
  EXPECT_EQ(messages_.Lines(), (Lines{"Save scan information: " + m + ",please wait...",
                                      "Save scan information: " + m + " completed"}));
  // The same path without the replace flag: the file exists now, so nothing is saved.
  EXPECT_FALSE(ops::SaveScanInformation({Target(device_, nullptr), path}).saved);
  EXPECT_TRUE(ops::SaveScanInformation({Target(device_, nullptr), path, true}).saved);
}

TEST_F(ScanInfoActions, ClearKeepsOnlyTheMapsPartitionsAndRegions) {
  // Made before the scan, so clearing must pick the region out from among the scan's entries
  // instead of simply dropping whatever came after the map.
  const ops::RegionResult region = ops::CreateRegion(*device_, 65536, 3033088, &messages_);
  ASSERT_NE(region.region, nullptr);
  // Copied, because the scan and the clear both change the list that the returned pointer leads
  // into.
  const std::string regionName = region.region->name;
  ASSERT_EQ(ops::DeepScan({Target(device_, First(device_)), ParseFileTypeList("all"), {}}).status,
            ops::ActionStatus::Done);
  // The map's partition, the region, and the rebuilt and file-type entries of the deep scan: 2 + 2
  // = 4, of which clearing leaves the first 2.
  ASSERT_EQ(device_->partitions.size(), 4u);
  EXPECT_EQ(ops::ClearScanResults(*device_, &messages_), ops::ActionStatus::Done);
  ASSERT_EQ(device_->partitions.size(), 2u);
  EXPECT_EQ(device_->partitions.back().name, regionName);
  EXPECT_TRUE(device_->scanState.leafNodes.empty());
  EXPECT_TRUE(device_->scanState.signatures.empty());
}

TEST_F(ScanInfoActions, RegionIsIdentifiedOrItsFailureLineWritten) {
  const ops::RegionResult made = ops::CreateRegion(*device_, 65536, 3033088, &messages_);
  ASSERT_NE(made.region, nullptr);
  EXPECT_EQ(made.region->fileSystem, "HFS+");
  EXPECT_EQ(made.region, &device_->partitions.back());

  // A copy, so pointing it at a file that does not exist leaves device_ as it was.
  DiskDevice gone = *device_;
  gone.path = Scratch("gone.img");
  gone.displayName = "gone";
  messages_.Clear();
  const ops::RegionResult failed = ops::CreateRegion(gone, 0, 4096, &messages_);
  // Done means only that the action ran; the failure shows in the null region and the error line.
  EXPECT_EQ(failed.status, ops::ActionStatus::Done);
  EXPECT_EQ(failed.region, nullptr);
  ASSERT_FALSE(messages_.Records().empty());
  EXPECT_EQ(messages_.Records().back().text, "Create Region: gone failed");
  EXPECT_EQ(messages_.Records().back().level, kLogError);
  // The copy began with the same entries as device_, so equal sizes mean the failed region was not
  // appended.
  EXPECT_EQ(gone.partitions.size(), device_->partitions.size());  // nothing added
}

}  // namespace
}  // namespace mendora
