// Identification of images made by the real formatters (tests/fixtures/gen-filesystems.sh).
// Every expected value comes from the manifest, which the formatters' own tools wrote.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "device/fs_identify.h"
#include "tests/support/fixture_path.h"

namespace mendora {
namespace {

using Facts = std::map<std::string, std::string>;

std::map<std::string, Facts> LoadManifest() {
  std::map<std::string, Facts> images;
  std::ifstream in(test::FixturePath("filesystems/manifest"));
  std::string line;
  while (std::getline(in, line)) {
    const auto space = line.find(' ');
    const auto equals = line.find('=', space);
    if (space == std::string::npos || equals == std::string::npos) continue;
    images[line.substr(0, space)][line.substr(space + 1, equals - space - 1)] =
        line.substr(equals + 1);
  }
  return images;
}

const std::map<std::string, Facts>& Manifest() {
  static const auto manifest = LoadManifest();
  return manifest;
}

class FsIdentifyImage : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    MENDORA_NEED_FIXTURES("filesystems/manifest", "filesystems/" + GetParam());
    const auto it = Manifest().find(GetParam());
    ASSERT_NE(it, Manifest().end()) << "no manifest entry; was fixtures.generate run?";
    facts_ = it->second;
    device_.path = test::FixturePath("filesystems/" + GetParam());
    device_.kind = static_cast<std::uint8_t>(MediumKind::ImageFile);
    device_.sectorSize = 512;
    fd_ = ::open(device_.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd_, 0) << device_.path;
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // Identifies the whole image as one slot and returns the single entry appended.
  const PartitionEntry& Identify() {
    SectorReader reader{fd_, &device_};
    int counter = 0;
    EXPECT_TRUE(IdentifyVolume(reader, device_, 0, Num("imageBytes") / 512, counter));
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(device_.partitions.size(), 1u);
    if (device_.partitions.empty()) device_.partitions.emplace_back();
    return device_.partitions.front();
  }

  std::int64_t Num(const std::string& key) const {
    const auto it = facts_.find(key);
    if (it == facts_.end() || it->second.empty()) {
      ADD_FAILURE() << GetParam() << ": manifest lacks " << key;
      return -1;
    }
    return std::stoll(it->second);
  }
  std::string Text(const std::string& key) const {
    const auto it = facts_.find(key);
    return it == facts_.end() ? std::string() : it->second;
  }

  Facts facts_;
  DiskDevice device_;
  int fd_ = -1;
};

TEST_P(FsIdentifyImage, MatchesWhatTheFormatterReports) {
  const PartitionEntry& e = Identify();
  const std::string name = Text("name");
  EXPECT_EQ(e.fileSystem, name);
  EXPECT_EQ(e.name, "Partition0");
  EXPECT_EQ(e.devicePath, device_.path);
  EXPECT_EQ(e.start, 0);
  EXPECT_EQ(e.kind, kOriginMap);

  if (name == "FAT16" || name == "FAT32") {
    const std::int64_t cluster = Num("clusterBytes");
    EXPECT_EQ(e.sectorSize, Num("sectorSize"));
    EXPECT_EQ(e.blockSize, cluster);
    EXPECT_EQ(e.size, Num("totalSectors") * Num("sectorSize"));
    EXPECT_EQ(e.auxSize, Num("fatBytes"));
    EXPECT_EQ(e.auxCount, Num("fatCount"));
    EXPECT_EQ(e.metaOffset, Num("firstFatByte"));
    EXPECT_EQ(e.altOffset, Num("firstFatByte") + Num("fatBytes"));
    // dataOffset is where cluster 0 would lie: two clusters before the data area.
    EXPECT_EQ(e.dataOffset + 2 * cluster, Num("dataAreaByte"));
    EXPECT_EQ(e.rootLocation, name == "FAT16" ? Num("rootEntries") * 32 : Num("rootCluster"));
    // The label entry's 11 name bytes, blanks included.
    std::string label = Text("label");
    label.resize(11, ' ');
    EXPECT_EQ(e.label, label);
  } else if (name == "EXFAT") {
    const std::int64_t sector = std::int64_t{1} << Num("sectorBits");
    const std::int64_t cluster = sector << Num("clusterBits");
    EXPECT_EQ(e.sectorSize, sector);
    EXPECT_EQ(e.blockSize, cluster);
    EXPECT_EQ(e.size, Num("volumeSectors") * sector);
    EXPECT_EQ(e.auxSize, Num("fatSectors") * sector);
    EXPECT_EQ(e.rootLocation, Num("rootCluster"));
    EXPECT_EQ(e.metaOffset, Num("fatSector") * sector);
    EXPECT_EQ(e.altOffset, (Num("fatSector") + Num("fatSectors")) * sector);
    EXPECT_EQ(e.dataOffset + 2 * cluster, Num("heapSector") * sector);
    EXPECT_EQ(e.label, Text("label"));
  } else if (name == "NTFS") {
    const std::int64_t cluster = Num("clusterBytes");
    EXPECT_EQ(e.sectorSize, Num("sectorSize"));
    EXPECT_EQ(e.blockSize, cluster);
    EXPECT_EQ(e.size, Num("totalSectors") * Num("sectorSize"));
    EXPECT_EQ(e.auxSize, Num("mftRecordBytes"));
    EXPECT_EQ(e.auxCount, Num("indexRecordBytes"));
    EXPECT_EQ(e.metaOffset, Num("mftCluster") * cluster);
    EXPECT_EQ(e.altOffset, Num("mftMirrorCluster") * cluster);
    EXPECT_EQ(e.label, Text("label"));
  } else if (name == "Ext2" || name == "Ext3" || name == "Ext4") {
    const std::int64_t block = Num("blockSize");
    EXPECT_EQ(e.sectorSize, 512u);
    EXPECT_EQ(e.blockSize, block);
    EXPECT_EQ(e.size, Num("blockCount") * block);
    EXPECT_EQ(e.auxSize, Num("inodeSize"));
    EXPECT_EQ(e.auxCount, Num("journalInode"));
    EXPECT_EQ(e.rootLocation, Num("inodeCount"));
    EXPECT_EQ(e.dataOffset, Num("blocksPerGroup") * block);
    EXPECT_EQ(e.metaOffset, Num("groupDescriptorBlock") * block);
    EXPECT_EQ(e.altOffset, Num("inodeTableBlocks") * block);
    EXPECT_EQ(e.label, Text("label"));
  } else if (name == "Xfs") {
    EXPECT_EQ(e.sectorSize, Num("sectsize"));
    EXPECT_EQ(e.blockSize, Num("blocksize"));
    EXPECT_EQ(e.size, Num("dblocks") * Num("blocksize"));
    EXPECT_EQ(e.auxSize, Num("inodesize"));
    EXPECT_EQ(e.auxCount, Num("blocksize") << Num("dirblklog"));
    EXPECT_EQ(e.rootLocation, Num("agblklog"));
    EXPECT_EQ(e.dataOffset, Num("rootino"));
    EXPECT_EQ(e.metaOffset, Num("inopblog"));
    EXPECT_EQ(e.altOffset, Num("agblocks"));
    EXPECT_EQ(e.label, Text("label"));
  } else if (name == "ReiserFs") {
    const std::int64_t block = Num("blockSize");
    EXPECT_EQ(e.blockSize, block);
    EXPECT_EQ(e.size, Num("blockCount") * block);
    EXPECT_EQ(e.dataOffset, Num("rootBlock") * block);
    EXPECT_EQ(e.metaOffset, Num("journalFirstBlock") * block);
    EXPECT_EQ(e.label, Text("label"));
  } else if (name == "HFS") {
    EXPECT_EQ(e.sectorSize, 512u);
    EXPECT_EQ(e.blockSize, Num("blockSize"));
    EXPECT_EQ(e.size, Num("blockCount") * Num("blockSize"));
    EXPECT_EQ(e.label, Text("label"));  // MacRoman, decoded by iconv in the generator
  } else {
    ASSERT_EQ(name, "Unknown");
    EXPECT_EQ(e.size, Num("imageBytes"));
    EXPECT_EQ(e.sectorSize, 512u);
    EXPECT_EQ(e.label, "");
  }
}

// The images identified as "Unknown" hold real file systems that the tests refuse: an NTFS
// boot sector with a hidden-sector count of 0, a JFS volume, a single-group Ext2 volume.
TEST(FsIdentifyImageFacts, RefusedVolumesAreRealOnes) {
  MENDORA_NEED_FIXTURES("filesystems/manifest");
  const auto& m = Manifest();
  ASSERT_TRUE(m.count("ntfs-hidden0.img") && m.count("jfs.img") && m.count("ext2-onegroup.img"));
  EXPECT_EQ(m.at("ntfs-hidden0.img").at("blkid.TYPE"), "ntfs");
  EXPECT_EQ(m.at("ntfs-hidden0.img").at("hiddenSectors"), "0");
  // Real JFS writes "JFS1" at 32 KiB, not the "J2FS" the JFS test asks for.
  EXPECT_EQ(m.at("jfs.img").at("blkid.TYPE"), "jfs");
  EXPECT_EQ(m.at("jfs.img").at("magic"), "JFS1");
  // A single block group: the block count does not exceed the blocks per group.
  const Facts& oneGroup = m.at("ext2-onegroup.img");
  EXPECT_EQ(oneGroup.at("blkid.TYPE"), "ext2");
  EXPECT_LE(std::stoll(oneGroup.at("blockCount")), std::stoll(oneGroup.at("blocksPerGroup")));
}

INSTANTIATE_TEST_SUITE_P(
    RealTools, FsIdentifyImage,
    ::testing::Values("fat16.img", "fat32.img", "exfat.img", "ntfs.img", "ntfs-hidden0.img",
                      "ext2.img", "ext3.img", "ext4.img", "ext4-nojournal.img", "ext2-onegroup.img",
                      "xfs.img",
                      "jfs.img", "reiserfs.img", "hfs.img"),
    [](const auto& p) {
      std::string n = p.param.substr(0, p.param.find('.'));
      for (char& c : n) {
        if (c == '-') c = '_';
      }
      return n;
    });

}  // namespace
}  // namespace mendora
