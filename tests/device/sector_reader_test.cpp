#include "device/sector_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <numeric>
#include <vector>

#include "tests/support/memory_medium.h"

namespace mendora {
namespace {

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  return v;
}

TEST(SectorReader, ShortImageReturnsWhatExistsAndLeavesTheRest) {
  test::MemoryMedium medium(Pattern(100, 1));
  DiskDevice d = medium.Device();
  SectorReader r{-1, &d};
  ASSERT_TRUE(r.Open());
  std::vector<std::uint8_t> buf(512, 0xEE);
  EXPECT_EQ(r.Read(buf.data(), 512, 0), 100u);
  EXPECT_EQ(buf[99], Pattern(100, 1)[99]);
  EXPECT_EQ(buf[100], 0xEE);
  EXPECT_EQ(r.Read(buf.data(), 512, 100), 0u);
  EXPECT_EQ(r.Read(buf.data(), 16, UINT64_MAX - 4), 0u);
  EXPECT_TRUE(r.Close());
}

TEST(SectorReader, MissingFileAndInvalidKindFail) {
  DiskDevice missing;
  missing.kind = static_cast<std::uint8_t>(MediumKind::ImageFile);
  missing.path = "/nonexistent/mendora-image";
  SectorReader r{-1, &missing};
  EXPECT_FALSE(r.Open());
  EXPECT_EQ(r.handle, -1);
  EXPECT_EQ(r.lastError, ENOENT);

  DiskDevice invalid;
  invalid.kind = 9;
  SectorReader ri{-1, &invalid};
  std::uint8_t b[4];
  EXPECT_FALSE(ri.Open());
  EXPECT_EQ(ri.Read(b, 4, 0), 0u);
  EXPECT_FALSE(ri.Close());

  SectorReader null{};
  EXPECT_FALSE(null.Open());
  EXPECT_EQ(null.Read(b, 4, 0), 0u);
}

// Three members of 1,000, 2,000 and 3,000 bytes, each taken from offset 10 of its image.
class LogicalVolumeRead : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::size_t lengths[3] = {1000, 2000, 3000};
    for (int i = 0; i < 3; ++i) {
      data_[i] = Pattern(lengths[i] + 20, static_cast<std::uint8_t>(40 * i + 3));
      media_[i] = std::make_unique<test::MemoryMedium>(data_[i]);
      members_.push_back(media_[i]->Device());
    }
    lv_.kind = static_cast<std::uint8_t>(MediumKind::LogicalVolume);
    lv_.path = "Logic Volume0";
    int i = 0;
    for (DiskDevice& m : members_) {
      lv_.volumeExtents.push_back(VolumeExtent{&m, 10, static_cast<std::int64_t>(lengths[i++])});
    }
  }

  std::vector<std::uint8_t> data_[3];
  std::unique_ptr<test::MemoryMedium> media_[3];
  DeviceList members_;
  DiskDevice lv_;
};

TEST_F(LogicalVolumeRead, ConcatenatesMembers) {
  SectorReader r{-1, &lv_};
  ASSERT_TRUE(r.Open());
  std::vector<std::uint8_t> buf(1500);

  ASSERT_EQ(r.Read(buf.data(), 10, 3500), 10u);  // third member, 500 bytes in
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 10, data_[2].begin() + 10 + 500));

  ASSERT_EQ(r.Read(buf.data(), 1500, 500), 1500u);  // 500 from the first, 1,000 from the second
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 500, data_[0].begin() + 10 + 500));
  EXPECT_TRUE(std::equal(buf.begin() + 500, buf.end(), data_[1].begin() + 10));

  std::vector<std::uint8_t> big(3000);
  ASSERT_EQ(r.Read(big.data(), 3000, 900), 3000u);  // spans all three members
  EXPECT_TRUE(std::equal(big.begin(), big.begin() + 100, data_[0].begin() + 10 + 900));
  EXPECT_TRUE(std::equal(big.begin() + 100, big.begin() + 2100, data_[1].begin() + 10));
  EXPECT_TRUE(std::equal(big.begin() + 2100, big.end(), data_[2].begin() + 10));

  // Past the volume's end only what lies before the end comes back.
  std::fill(buf.begin(), buf.end(), 0xEE);
  ASSERT_EQ(r.Read(buf.data(), 100, 5950), 50u);
  EXPECT_EQ(r.lastError, 0);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 50, data_[2].begin() + 10 + 2950));
  EXPECT_EQ(buf[50], 0xEE);
  EXPECT_EQ(r.Read(buf.data(), 1, 6000), 0u);    // at the total length
  EXPECT_TRUE(r.Close());
  EXPECT_EQ(r.members, nullptr);
}

// The second member declares 2,000 bytes from offset 10 but its image ends 1,200 bytes in.
TEST_F(LogicalVolumeRead, AMemberShorterThanItsRangeIsAReadErrorWithZerosForTheMissingBytes) {
  test::MemoryMedium shorter(std::vector<std::uint8_t>(data_[1].begin(), data_[1].begin() + 1210));
  *std::next(members_.begin()) = shorter.Device();
  SectorReader r{-1, &lv_};
  ASSERT_TRUE(r.Open());
  std::vector<std::uint8_t> buf(3000, 0xEE);
  // From the first member through the short one into the third: what lies before the hole.
  EXPECT_EQ(r.Read(buf.data(), 3000, 900), 1300u);
  EXPECT_EQ(r.lastError, ENODATA);
  EXPECT_TRUE(std::equal(buf.begin() + 100, buf.begin() + 1300, data_[1].begin() + 10));
  EXPECT_TRUE(std::all_of(buf.begin() + 1300, buf.end(), [](std::uint8_t b) { return b == 0; }));
  std::fill(buf.begin(), buf.end(), 0xEE);
  EXPECT_EQ(r.Read(buf.data(), 100, 2500), 0u);  // wholly in the part the member lacks
  EXPECT_EQ(r.lastError, ENODATA);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(r.Read(buf.data(), 100, 1100), 100u);  // inside what the member has
  EXPECT_EQ(r.lastError, 0);
  EXPECT_EQ(r.Read(buf.data(), 100, 5950), 50u);  // past the volume's end: no error
  EXPECT_EQ(r.lastError, 0);
  r.Close();
}

TEST_F(LogicalVolumeRead, MissingMemberFailsOpenAndLeavesNothingOpen) {
  std::next(members_.begin())->path = "/nonexistent/member";
  SectorReader r{-1, &lv_};
  std::string failed;
  EXPECT_FALSE(r.Open(&failed));
  EXPECT_EQ(r.lastError, ENOENT);
  EXPECT_EQ(failed, "/nonexistent/member");
  EXPECT_EQ(r.members, nullptr);
  std::uint8_t b[8];
  EXPECT_EQ(r.Read(b, 8, 0), 0u);
}

TEST_F(LogicalVolumeRead, MemberThatIsALogicalVolumeIsNeverRead) {
  DiskDevice self = lv_;
  self.volumeExtents.push_back(VolumeExtent{&lv_, 0, 100});  // reaches a logical volume
  SectorReader r{-1, &self};
  ASSERT_TRUE(r.Open());
  std::uint8_t b[8];
  EXPECT_EQ(r.Read(b, 8, 6000), 0u);
  r.Close();
}

}  // namespace
}  // namespace mendora
