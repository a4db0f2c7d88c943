/*
 * Checks how disks are found, identified and named after their mount points, on the running
 * machine and on imitation kernel trees. The machine tests work out their expected values
 * independently from /sys, the mount table and the device nodes, and skip the mount test where /
 * has no usable disk. The fixtures build folders, links and a mount table under a temporary root
 * and pass their locations in through SystemPaths, so no real disk is needed there. Control runs
 * from the sorted list of disk names, to opening each one under its position in that list, to
 * replacing default partition names by matching disk and byte offset.
 */
#include "device/device_enum.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace mendora {
namespace {

namespace fs = std::filesystem;

struct DecodeCase {
  const char* text;
  bool swap;
  const char* expected;
};

class DecodeDescriptor : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeDescriptor, Decodes) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(DecodeDescriptorString(c.text, c.swap), c.expected) << '"' << c.text << '"';
}

// The first row fixes the order of steps: 3331 decodes to "31" and is then swapped to "13".
// Swapping first would give 3313, whose second byte, 0x13, is a control byte. A non-printable
// character empties the whole text instead of being dropped alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeDescriptor,
    ::testing::Values(
        DecodeCase{"3331", true, "13"},                  // hex-coded, then swapped
        DecodeCase{"3331", false, "31"},                 // hex-coded
        DecodeCase{"abc", true, "ba"},                   // odd length: last character lost
        DecodeCase{"WD-WMA", true, "DWW-AM"},            // even length: every pair swapped
        DecodeCase{"ATA", false, "ATA"},                 // not hex: kept as it is
        DecodeCase{"  Samsung SSD  ", false, "Samsung SSD"},
        DecodeCase{"4142 ", false, "AB"},                // a blank counts as a 0 nibble
        DecodeCase{"2020574420", false, "WD"},           // coded blanks trimmed
        DecodeCase{"41424", false, "AB"},                // odd last nibble dropped
        DecodeCase{"4142004344", false, "AB"},           // a coded zero ends the text
        DecodeCase{"0142", false, "0142"},               // codes a control byte: not hex
        DecodeCase{"0x1af4", false, "0x1af4"},
        DecodeCase{"Disk\x01", false, ""},               // a non-printable character
        DecodeCase{"Dis\xc3\xa9", false, ""},
        DecodeCase{"", true, ""}));

// The names enumeration must consider, read here straight from /sys/block (none where /sys is
// not mounted, as in a bare chroot).
std::vector<std::string> WholeDisksHere() {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code passed, a missing folder gives an empty range instead of an exception, and
  // so an empty list.
  for (const auto& entry : fs::directory_iterator("/sys/block", ec)) {
    const std::string name = entry.path().filename().string();
    if (!fs::is_directory(entry.path() / "device")) continue;
    // Searching backwards from position 0 makes rfind a prefix test. "ram" therefore does not
    // match zram0, which gets its own rule below.
    if (name.rfind("loop", 0) == 0 || name.rfind("ram", 0) == 0) continue;
    // A zram device with no size set reports 0 sectors and is left out, as is one whose size
    // cannot be read.
    if (name.rfind("zram", 0) == 0) {
      std::ifstream size(entry.path() / "size");
      std::uint64_t sectors = 0;
      if (!(size >> sectors) || sectors == 0) continue;
    }
    names.push_back(name);
  }
  // Sorting comes before the cut, so the sixteen names kept are the first in byte order, where
  // sdaa precedes sdb.
  std::sort(names.begin(), names.end());
  if (names.size() > 16) names.resize(16);
  return names;
}

TEST(EnumerateDevices, ListsEveryOpenableWholeDiskOfThisMachineInNameOrder) {
  const std::vector<std::string> names = WholeDisksHere();
  EXPECT_EQ(ListDiskNames(), names);

  DeviceList devices;
  std::vector<std::string> errors;
  EXPECT_TRUE(EnumerateDevices(devices, [&](const std::string& m) { errors.push_back(m); }));

  // Advances only for disks this test can open itself, while n counts every name. The two drift
  // apart after a disk that does not open.
  auto it = devices.begin();
  for (std::size_t n = 0; n < names.size(); ++n) {
    const std::string path = "/dev/" + names[n];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // a disk that cannot be opened is left out
    std::uint64_t bytes = 0;
    const bool sized = ::ioctl(fd, BLKGETSIZE64, &bytes) == 0;
    ::close(fd);

    ASSERT_NE(it, devices.end()) << path << " is missing";
    EXPECT_EQ(it->path, path);
    EXPECT_TRUE(it->IsKind(MediumKind::PhysicalDisk));
    EXPECT_EQ(it->sectorSize % 512, 0u);
    if (sized) {
      EXPECT_EQ(it->sizeBytes, bytes) << path;
    }
    // The number is the position among all names, not among the opened disks. If the first name
    // does not open, the first listed device still ends in "1".
    const std::string number = std::to_string(n);
    EXPECT_TRUE(it->displayName.ends_with(number)) << it->displayName;
    for (const PartitionEntry& p : it->partitions) EXPECT_EQ(p.devicePath, path);
    ++it;
  }
  // The message is evaluated on failure only, so the iterator is not dereferenced when it equals
  // end().
  EXPECT_EQ(it, devices.end()) << "a medium enumeration should not list: " << it->path;
}

TEST(ReadDiskIdentity, UnopenablePathGivesNothingAndAFileNoSerial) {
  // An absent value means the path could not be opened. An empty string, as for the plain file
  // below, means it was opened but gave no serial number.
  EXPECT_EQ(ReadDiskIdentity("/nonexistent/disk"), std::nullopt);
  const fs::path file = fs::temp_directory_path() / "mendora-identity-file";
  std::ofstream(file) << "not a disk";
  EXPECT_EQ(ReadDiskIdentity(file.string()), std::string());
  fs::remove(file);
}

// Byte offset on its disk, and the disk, of the block device holding a path; nothing when it
// is on no block device.
std::optional<std::pair<std::string, std::int64_t>> DiskHolding(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0) return std::nullopt;
  std::error_code ec;
  // Resolves the device-number link to the device's real folder in /sys, where a partition's
  // folder lies inside that of its disk. File systems without a block device, such as tmpfs, have
  // no link, which sets the error code.
  const fs::path node = fs::canonical("/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                                          std::to_string(minor(st.st_dev)), ec);
  // Entries under slaves mean the device is stacked on others, as with a mapped device. Its offset
  // on a disk cannot be read from its own folder, so it counts as none.
  if (ec || (fs::exists(node / "slaves") && !fs::is_empty(node / "slaves"))) return std::nullopt;
  // A folder without a partition file belongs to a whole disk, so the file system starts at offset
  // 0.
  if (!fs::exists(node / "partition")) return std::pair{node.filename().string(), std::int64_t{0}};
  std::int64_t start = 0;
  // The start file counts 512-byte sectors whatever the disk's own sector size: 2048 there gives
  // byte 1,048,576.
  std::ifstream(node / "start") >> start;
  return std::pair{node.parent_path().filename().string(), start * 512};
}

// The mount point this process's own mount table gives the device holding `path`: its first
// mount of the device's whole file system, else its first mount of a folder of it; nothing
// when the table lists no mount of that device (inside a chroot the mounts above the new root
// are not listed).
std::optional<std::string> MountPointOfDeviceHolding(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0) return std::nullopt;
  const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  std::ifstream in("/proc/self/mountinfo");
  std::optional<std::string> first;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, parent, dev, root, mountPoint;
    // The first five fields of a mount line are its id, parent id, device number, root within the
    // file system, and mount point. Lines too short to give all five are passed over.
    if (!(fields >> id >> parent >> dev >> root >> mountPoint) || dev != device) continue;
    if (root == "/") return mountPoint;
    if (!first) first = mountPoint;
  }
  return first;
}

TEST(AssignDriveLetters, TheDiskHoldingRootNamesTheEntryAtItsOffset) {
  const auto held = DiskHolding("/");
  if (!held) GTEST_SKIP() << "/ is not on a plain block device here";
  const auto mountPoint = MountPointOfDeviceHolding("/");
  if (!mountPoint) {
    GTEST_SKIP() << "/ lies on /dev/" << held->first << ", which /proc/self/mountinfo does not list "
                 << "(as inside a chroot)";
  }
  DeviceList devices(1);
  DiskDevice& d = devices.front();
  d.path = "/dev/" + held->first;
  d.partitions.resize(2);
  d.partitions.front().name = "Partition0";
  d.partitions.front().start = held->second;
  d.partitions.back().name = "Partition1";
  // The second entry starts one sector further on, so it shows that a near match does not rename a
  // partition.
  d.partitions.back().start = held->second + 512;

  AssignDriveLetters(devices);
  EXPECT_EQ(d.partitions.front().name, *mountPoint);
  EXPECT_EQ(d.partitions.back().name, "Partition1");
}

// A kernel view of two disks, a mapped device and their mounts, built in a temporary folder.
class MountTree : public ::testing::Test {
 protected:
  // Lays out the tree as the kernel does: device folders, plus links named by device number that
  // point at them. Those numbers tie each mount line to its folder. The content of slaves marks
  // dm-0 as stacked on sda3.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("mendora-sys-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    Node("sda");
    Partition("sda/sda1", 2048);
    Partition("sda/sda2", 4096);
    Partition("sda/sda3", 8192);
    Node("sdb");
    Node("dm-0/slaves/sda3");
    Link("8:0", "sda");
    Link("8:1", "sda/sda1");
    Link("8:2", "sda/sda2");
    Link("8:3", "sda/sda3");
    Link("8:16", "sdb");
    Link("253:0", "dm-0");
    paths_.sys = root_.string();
    paths_.mountInfo = (root_ / "mountinfo").string();
    // The temporary stream is closed at the end of the statement, so the table is on disk before a
    // test reads it. The sequence \040 is how the kernel writes a blank in a mount point, and the
    // last line checks that malformed input is skipped.
    std::ofstream(paths_.mountInfo)
        << "20 1 8:2 /sub /srv rw,relatime - ext4 /dev/sda2 rw\n"
           "21 1 8:1 / /boot rw,relatime shared:1 - vfat /dev/sda1 rw\n"
           "22 1 8:2 / /mnt/my\\040disk rw,relatime - ext4 /dev/sda2 rw\n"
           "23 1 8:2 / /later rw,relatime - ext4 /dev/sda2 rw\n"
           "24 1 253:0 / /home rw,relatime - ext4 /dev/mapper/home rw\n"
           "25 1 8:16 / /data rw,relatime - xfs /dev/sdb rw\n"
           "26 1 0:21 / /proc rw,relatime - proc proc rw\n"
           "broken line\n";
  }
  void TearDown() override { fs::remove_all(root_); }

  void Node(const std::string& rel) { fs::create_directories(root_ / "devices" / rel); }
  // The start is given in sectors, as in /sys. The presence of the partition file is what sets a
  // partition's folder apart from a disk's.
  void Partition(const std::string& rel, int start) {
    Node(rel);
    std::ofstream(root_ / "devices" / rel / "partition") << "1\n";
    std::ofstream(root_ / "devices" / rel / "start") << start << "\n";
  }
  void Link(const std::string& dev, const std::string& rel) {
    fs::create_directories(root_ / "dev/block");
    fs::create_directory_symlink(root_ / "devices" / rel, root_ / "dev/block" / dev);
  }

  // Takes starts in bytes and gives the entries the default names Partition0, Partition1 and so
  // on, so an entry that was not renamed can be recognised.
  static DiskDevice Disk(const std::string& path, MediumKind kind,
                         std::initializer_list<std::int64_t> starts) {
    DiskDevice d;
    d.path = path;
    d.kind = static_cast<std::uint8_t>(kind);
    int i = 0;
    for (std::int64_t s : starts) {
      PartitionEntry p;
      p.name = "Partition" + std::to_string(i++);
      p.start = s;
      d.partitions.push_back(p);
    }
    return d;
  }
  static std::vector<std::string> Names(const DiskDevice& d) {
    std::vector<std::string> names;
    for (const PartitionEntry& p : d.partitions) names.push_back(p.name);
    return names;
  }

  fs::path root_;
  SystemPaths paths_;
};

TEST_F(MountTree, MountPointsNamePartitionsAtTheirOffsets) {
  DeviceList devices;
  // In sectors these starts are 2048 twice, 4096, 8192 and 1952. The first three match mounted
  // partitions, 8192 is sda3, which is mounted only through dm-0, and 1952 matches nothing.
  devices.push_back(Disk("/dev/sda", MediumKind::PhysicalDisk,
                         {1048576, 1048576, 2097152, 4194304, 999424}));
  // The file system on sdb covers the whole disk, so its mount point belongs to the entry at
  // offset 0.
  devices.push_back(Disk("/dev/sdb", MediumKind::PhysicalDisk, {0, 1048576}));
  devices.push_back(Disk("/dev/sdb", MediumKind::ImageFile, {0}));
  AssignDriveLetters(devices, paths_);

  auto it = devices.begin();
  // Both entries at the mounted offset; the own root beats an earlier bind mount of a
  // subfolder and a later mount; the mapped device (backed by sda3) names nothing.
  EXPECT_EQ(Names(*it++), (std::vector<std::string>{"/boot", "/boot", "/mnt/my disk",
                                                     "Partition3", "Partition4"}));
  EXPECT_EQ(Names(*it++), (std::vector<std::string>{"/data", "Partition1"}));
  EXPECT_EQ(Names(*it++), (std::vector<std::string>{"Partition0"}));  // images never
}

TEST_F(MountTree, OnlyABindMountOfASubfolderStillNamesThePartition) {
  // Opening the stream truncates the table written in SetUp, which leaves this as the single
  // mount.
  std::ofstream(paths_.mountInfo) << "20 1 8:2 /sub /srv rw - ext4 /dev/sda2 rw\n";
  DeviceList devices;
  devices.push_back(Disk("/dev/sda", MediumKind::PhysicalDisk, {2097152}));
  AssignDriveLetters(devices, paths_);
  EXPECT_EQ(devices.front().partitions.front().name, "/srv");
}

// A kernel view of disks and virtual devices: only entries with a device folder are disks.
class FakeBlockTree : public ::testing::Test {
 protected:
  // Creates the device folder but no mount table, so enumeration has to work without one. Entry
  // adds the disks under sys/block.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("mendora-block-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "dev");
    paths_.sys = (root_ / "sys").string();
    paths_.dev = (root_ / "dev").string();
    paths_.mountInfo = (root_ / "mountinfo").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  // The device subfolder is the sole difference between a disk and a virtual device here. The size
  // is in sectors, and the default of 8 equals 4096 bytes.
  void Entry(const std::string& name, bool disk, const char* sectors = "8") {
    const fs::path folder = root_ / "sys/block" / name;
    fs::create_directories(disk ? folder / "device" : folder);
    std::ofstream(folder / "size") << sectors << "\n";
  }

  fs::path root_;
  SystemPaths paths_;
};

TEST_F(FakeBlockTree, VirtualDevicesAreDroppedBeforeTheLimitOfSixteen) {
  // The block devices, dm-0, loop0 and md127 sort before nvme0n1. Were the limit applied before
  // the filter, these nineteen would fill all sixteen places and no disk would be left.
  for (int i = 0; i < 16; ++i) Entry("nbd" + std::to_string(i), false);
  Entry("dm-0", false);
  Entry("md127", false);
  Entry("loop0", false);
  Entry("zram0", false, "0");
  // One NVMe disk and sda to sdo make exactly sixteen, already in name order, so the list can be
  // compared as it stands.
  std::vector<std::string> disks{"nvme0n1"};
  for (char c = 'a'; c <= 'o'; ++c) disks.push_back(std::string("sd") + c);
  for (const std::string& d : disks) Entry(d, true);
  Entry("vda", true);  // the seventeenth disk
  EXPECT_EQ(ListDiskNames(paths_), disks);
}

TEST_F(FakeBlockTree, ADiskThatDoesNotOpenIsNamedWithTheSystemsReasonAndAVirtualOneNotAtAll) {
  Entry("nbd0", false);
  Entry("sda", true);
  Entry("sdb", true);
  // The virtual device gets a node that opens, so its absence from the results must come from the
  // missing device folder and not from a failed open.
  std::ofstream(root_ / "dev/nbd0") << "virtual";
  std::ofstream(root_ / "dev/sdb").write(std::string(4096, '\0').data(), 4096);  // sda has no node

  DeviceList devices;
  std::vector<std::string> errors;
  std::vector<UnopenedDisk> unopened;
  EXPECT_TRUE(EnumerateDevices(devices, [&](const std::string& m) { errors.push_back(m); }, &unopened, paths_));
  ASSERT_EQ(unopened.size(), 1u);
  EXPECT_EQ(unopened[0].path, paths_.dev + "/sda");
  EXPECT_EQ(unopened[0].error, ENOENT);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices.front().path, paths_.dev + "/sdb");
  // The disk that did not open keeps its number: sda is 0, so sdb stays 1 although it is the only
  // one listed.
  EXPECT_TRUE(devices.front().displayName.ends_with("1")) << devices.front().displayName;
  for (const std::string& m : errors) EXPECT_EQ(m.find("nbd0"), std::string::npos) << m;
}

}  // namespace
}  // namespace mendora
