#include "device/logical_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "device/image_file.h"
#include "device/language_table.h"
#include "device/sector_reader.h"
#include "tests/support/fixture_path.h"
#include "tests/support/memory_medium.h"

namespace mendora {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t MiB = 1 << 20;

// The 16 MiB partitioned image cut into three pieces kept in two files: file A holds
// [0, 5 MiB) at 0 and [11, 16 MiB) at 6 MiB, file B holds [5, 11 MiB) after 4,096 junk bytes.
// Its last partition ends with the volume, so identifying it reads past the volume's end.
class LogicalVolumeOverPieces : public ::testing::Test {
 protected:
  void SetUp() override {
    MENDORA_NEED_FIXTURES("cli-mbr.img");
    std::ifstream in(test::FixturePath("cli-mbr.img"), std::ios::binary);
    image_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_EQ(image_.size(), 16 * MiB) << "fixture cli-mbr.img is missing";
    Bytes a(11 * MiB, 0x6B), b(4096 + 8 * MiB, 0);
    std::fill(b.begin(), b.begin() + 4096, 0x6B);
    std::copy(image_.begin(), image_.begin() + 5 * MiB, a.begin());
    std::copy(image_.begin() + 11 * MiB, image_.end(), a.begin() + 6 * MiB);
    std::copy(image_.begin() + 5 * MiB, image_.begin() + 11 * MiB, b.begin() + 4096);
    fileA_ = std::make_unique<test::MemoryMedium>(a);
    fileB_ = std::make_unique<test::MemoryMedium>(b);
    ASSERT_TRUE(OpenImageFile(fileA_->path(), devices_));
    ASSERT_TRUE(OpenImageFile(fileB_->path(), devices_));
    ASSERT_TRUE(OpenImageFile(test::FixturePath("cli-mbr.img"), original_));
  }

  std::vector<LogicalVolumeRow> Rows() {
    DiskDevice* a = FindDeviceByName(devices_, fileA_->path());
    DiskDevice* b = FindDeviceByName(devices_, fileB_->path());
    return {{a, 0, 5 * MiB}, {b, 4096, 6 * MiB}, {a, 6 * MiB, 5 * MiB}};
  }

  Bytes image_;
  std::unique_ptr<test::MemoryMedium> fileA_, fileB_;
  DeviceList devices_, original_;
};

TEST_F(LogicalVolumeOverPieces, ReadsAndAnalysesAsTheOriginal) {
  CollectingReporter log;
  DiskDevice* lv = BuildLogicalVolume(Rows(), devices_, &log);
  ASSERT_NE(lv, nullptr);
  EXPECT_TRUE(log.Records().empty());
  EXPECT_EQ(lv->displayName, "Logic Volume2");
  EXPECT_EQ(lv->path, "Logic Volume2");
  EXPECT_EQ(lv->idText, "2");
  EXPECT_EQ(lv->sizeBytes, 16 * MiB);
  EXPECT_EQ(&devices_.back(), lv);

  const DiskDevice& o = original_.front();
  ASSERT_EQ(lv->partitions.size(), o.partitions.size());
  auto x = lv->partitions.cbegin();
  for (auto y = o.partitions.cbegin(); y != o.partitions.end(); ++x, ++y) {
    EXPECT_EQ(x->name, y->name);
    EXPECT_EQ(x->fileSystem, y->fileSystem);
    EXPECT_EQ(x->label, y->label);
    EXPECT_EQ(x->start, y->start);
    EXPECT_EQ(x->size, y->size);
  }

  SectorReader r{-1, lv};
  ASSERT_TRUE(r.Open());
  Bytes back(16 * MiB);
  const std::uint32_t piece = 3 * MiB + 777;  // every piece but the first crosses an extent end
  for (std::size_t at = 0; at < back.size();) {
    const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(piece, back.size() - at));
    ASSERT_EQ(r.Read(back.data() + at, want, at), want) << at;
    at += want;
  }
  EXPECT_TRUE(std::equal(image_.begin(), image_.end(), back.begin()));
  std::uint8_t b[16];
  EXPECT_EQ(r.Read(b, 16, 16 * MiB - 8), 8u);  // runs past the last extent: its bytes count
  EXPECT_EQ(r.Read(b, 16, 16 * MiB), 0u);
  EXPECT_TRUE(r.Close());

  // The next one is numbered by the longer list.
  DiskDevice* second = BuildLogicalVolume({{lv, 0, 512}}, devices_, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->displayName, "Logic Volume3");
}

TEST_F(LogicalVolumeOverPieces, BadRowsAndUnopenableMembersAddNothing) {
  struct Case {
    const char* what;
    std::vector<LogicalVolumeRow> rows;
    const char* text;
  } cases[] = {
      {"no rows", {}, "No paramer"},
      {"no device", {{nullptr, 0, 10}}, "Paramer error"},
      {"negative start", {{&devices_.front(), -1, 10}}, "Paramer error"},
      {"negative size", {{&devices_.front(), 0, -10}}, "Paramer error"},
      {"sizes beyond 2^63", {{&devices_.front(), 0, INT64_MAX}, {&devices_.front(), 0, 1}}, "Paramer error"},
  };
  for (const Case& c : cases) {
    CollectingReporter log;
    EXPECT_EQ(BuildLogicalVolume(c.rows, devices_, &log), nullptr) << c.what;
    ASSERT_EQ(log.Records().size(), 1u) << c.what;
    EXPECT_EQ(log.Records()[0].level, kLogWarning);
    EXPECT_EQ(log.Records()[0].kind, "Logic Volume");
    EXPECT_EQ(log.Records()[0].text, c.text) << c.what;
  }
  devices_.back().path = "/nonexistent/member";
  CollectingReporter log;
  EXPECT_EQ(BuildLogicalVolume(Rows(), devices_, &log), nullptr);
  ASSERT_FALSE(log.Records().empty());
  EXPECT_EQ(log.Lines()[0], std::string(LanguageText(kTextOpenError)) + ":Logic Volume2");
  EXPECT_EQ(devices_.size(), 2u);
}

}  // namespace
}  // namespace mendora
