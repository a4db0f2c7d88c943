// Partition-map analysis of media made by real partitioning tools, checked against the
// facts those tools reported (maps.manifest, written by tests/fixtures/gen-maps.sh).
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "device/image_file.h"
#include "device/partition_map.h"
#include "device/sector_reader.h"
#include "tests/support/fixture_path.h"
#include "tests/support/memory_medium.h"

namespace mendora {
namespace {

constexpr const char* kUnchecked = "?";

struct ExpectedPartition {
  std::string start, size, fileSystem, label;
};

struct ExpectedMedium {
  std::string scheme, sectorSize, sizeBytes;
  std::vector<ExpectedPartition> partitions;
};

// key=value fields of one manifest line after its leading words.
std::map<std::string, std::string> Fields(std::istringstream& line) {
  std::map<std::string, std::string> out;
  std::string word;
  while (line >> word) {
    const auto eq = word.find('=');
    if (eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return out;
}

std::map<std::string, ExpectedMedium> LoadManifest() {
  std::map<std::string, ExpectedMedium> media;
  std::ifstream in(test::FixturePath("maps.manifest"));
  std::string text;
  while (std::getline(in, text)) {
    std::istringstream line(text);
    std::string kind, image;
    line >> kind >> image;
    if (kind == "medium") {
      auto f = Fields(line);
      media[image] = {f["scheme"], f["sectorsize"], f["sizebytes"], {}};
    } else if (kind == "part") {
      // The label is the rest of the line, blanks included.
      const auto at = text.find(" label=");
      if (at == std::string::npos) continue;
      std::istringstream head(text.substr(0, at));
      std::string skip;
      head >> skip >> skip >> skip;
      auto f = Fields(head);
      media[image].partitions.push_back(
          {f["start"], f["size"], f["fs"], text.substr(at + std::string(" label=").size())});
    }
  }
  return media;
}

const std::map<std::string, ExpectedMedium>& Manifest() {
  static const auto manifest = LoadManifest();
  return manifest;
}

void ExpectPartitions(const DiskDevice& device, const std::vector<ExpectedPartition>& expected) {
  ASSERT_EQ(device.partitions.size(), expected.size());
  auto it = device.partitions.begin();
  for (std::size_t i = 0; i < expected.size(); ++i, ++it) {
    SCOPED_TRACE("partition " + std::to_string(i));
    const ExpectedPartition& e = expected[i];
    EXPECT_EQ(it->name, "Partition" + std::to_string(i));
    EXPECT_EQ(it->devicePath, device.path);
    EXPECT_EQ(it->kind, kOriginMap);
    EXPECT_EQ(std::to_string(it->start), e.start);
    if (e.size != kUnchecked) {
      EXPECT_EQ(std::to_string(it->size), e.size);
    }
    EXPECT_EQ(it->fileSystem, e.fileSystem);
    if (e.label != kUnchecked) {
      EXPECT_EQ(it->label, e.label);
    }
  }
}

class PartitionMapImages : public ::testing::TestWithParam<const char*> {};

TEST_P(PartitionMapImages, FindsWhatTheToolsWrote) {
  const std::string image = GetParam();
  MENDORA_NEED_FIXTURES("maps.manifest", image);
  ASSERT_TRUE(Manifest().count(image)) << "no manifest entry for " << image;
  const ExpectedMedium& expected = Manifest().at(image);

  DeviceList devices;
  ASSERT_TRUE(OpenImageFile(test::FixturePath(image), devices));
  const DiskDevice& device = devices.back();
  EXPECT_EQ(std::to_string(device.mapScheme), expected.scheme);
  EXPECT_EQ(std::to_string(device.sectorSize), expected.sectorSize);
  EXPECT_EQ(std::to_string(device.sizeBytes), expected.sizeBytes);
  ExpectPartitions(device, expected.partitions);
}

INSTANTIATE_TEST_SUITE_P(Tools, PartitionMapImages,
                         ::testing::Values("maps-mbr.img", "maps-gpt.img", "maps-hybrid.img",
                                           "maps-apple.img", "maps-hfsplus-512.iso",
                                           "maps-hfsplus-2048.iso", "maps-whole-fat32.img",
                                           "maps-hybrid-cd-none.iso", "maps-hybrid-cd-apm.iso",
                                           "maps-hybrid-cd-stray.iso", "maps-gpt-4k.img"),
                         [](const auto& param) {
                           std::string name = param.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// The MBR medium cut short in the middle of its extended partition: the partitions that
// begin before the cut are still found (with the sizes their maps and file systems state),
// the rest are not, and nothing fails.
TEST(PartitionMapImages, TruncatedMediumKeepsThePartitionsBeforeTheCut) {
  MENDORA_NEED_FIXTURES("maps.manifest", "maps-mbr.img");
  constexpr std::size_t kCut = 16 * 1024 * 1024;
  std::ifstream in(test::FixturePath("maps-mbr.img"), std::ios::binary);
  ASSERT_TRUE(in);
  std::vector<std::uint8_t> bytes(kCut);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(kCut));
  ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(kCut));

  std::vector<ExpectedPartition> expected;
  for (const ExpectedPartition& e : Manifest().at("maps-mbr.img").partitions)
    if (std::stoull(e.start) < kCut) expected.push_back(e);
  ASSERT_LT(expected.size(), Manifest().at("maps-mbr.img").partitions.size());
  ASSERT_FALSE(expected.empty());

  test::MemoryMedium medium(bytes);
  DiskDevice device = medium.Device();
  SectorReader reader{-1, &device};
  ASSERT_TRUE(reader.Open());
  EXPECT_TRUE(AnalyseDevice(reader, device));
  reader.Close();
  ExpectPartitions(device, expected);
}

// A GPT disk read with the other sector size (a disk moved into or out of an enclosure of
// 4,096-byte sectors): the map is read in the sectors it was written with.
TEST(PartitionMapImages, GptFoundWhateverSectorSizeTheMediumReports) {
  MENDORA_NEED_FIXTURES("maps-gpt.img", "maps-gpt-4k.img");
  for (const auto& [image, reported] : {std::pair{"maps-gpt.img", 4096u}, std::pair{"maps-gpt-4k.img", 512u}}) {
    SCOPED_TRACE(image);
    std::ifstream in(test::FixturePath(image), std::ios::binary);
    ASSERT_TRUE(in);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    test::MemoryMedium medium(bytes);
    DiskDevice device = medium.Device();
    device.sectorSize = reported;
    SectorReader reader{-1, &device};
    ASSERT_TRUE(reader.Open());
    EXPECT_TRUE(AnalyseDevice(reader, device));
    reader.Close();
    EXPECT_EQ(std::to_string(device.sectorSize), Manifest().at(image).sectorSize);
    ExpectPartitions(device, Manifest().at(image).partitions);
  }
}

}  // namespace
}  // namespace mendora
