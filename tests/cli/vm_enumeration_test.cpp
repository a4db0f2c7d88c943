// Disk enumeration on real disk controllers: mendora-cli devices inside a small virtual
// machine with a virtio disk, an AHCI (ATA) disk and a virtio-scsi disk, each a copy of a
// partitioned fixture image with its own serial number. Skipped where no kernel or qemu is.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "tests/support/fixture_path.h"

namespace mendora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Output {
  int status = -1;
  std::string text;
};

// Captures standard output only, and standard error stays that of the test process. The status is
// -1 when the shell cannot be started or is ended by a signal.
Output RunShell(const std::string& command) {
  Output o;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return o;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) o.text.append(buf, n);
  const int status = ::pclose(p);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

// Cuts from the first opening brace to the last closing one, so that text printed before or after
// the document is ignored. Missing braces give a null value and malformed text a discarded one,
// without an exception. Callers detect both with is_object().
json JsonIn(const std::string& text) {
  const auto begin = text.find('{');
  const auto end = text.rfind('}');
  if (begin == std::string::npos || end == std::string::npos) return json();
  return json::parse(text.substr(begin, end - begin + 1), nullptr, false);
}

// The Linux partition number of the slot starting at byte `start`, from sfdisk's own dump.
int LinuxPartitionNumber(const std::string& image, std::int64_t start) {
  const Output dump = RunShell("sfdisk -d '" + image + "'");
  std::istringstream lines(dump.text);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(" : start=");
    if (colon == std::string::npos) continue;
    // The marker " : start=" is nine characters long. The number parser skips the blanks sfdisk
    // pads with and stops at the comma after the number.
    const std::int64_t sector = std::stoll(line.substr(colon + 9));
    if (sector * 512 != start) continue;
    // Walks back from the marker over the digits that end the node name: "maps-mbr.img5 : start="
    // gives 5.
    std::size_t digits = colon;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(line[digits - 1]))) --digits;
    return std::stoi(line.substr(digits, colon - digits));
  }
  // Linux numbers partitions from 1, so 0 can stand for "no such slot", and the caller asserts a
  // number above it.
  return 0;
}

TEST(VmEnumeration, ListsEveryControllersDiskWithSerialSizePartitionsAndMountPoint) {
  const std::string cli = test::CliPath();
  const std::string image = test::FixturePath("maps-mbr.img");
  ASSERT_FALSE(cli.empty());
  MENDORA_NEED_FIXTURES("maps-mbr.img");

  // What the same image gives as a file: the partitions every disk must show.
  const json file = JsonIn(RunShell("'" + cli + "' partitions --json '" + image + "'").text);
  ASSERT_TRUE(file.is_object());
  const json& expected = file["media"][0]["partitions"];
  std::int64_t ext4Start = -1;
  for (const json& p : expected) {
    if (p["fileSystem"] == "Ext4") ext4Start = p["start"].get<std::int64_t>();
  }
  ASSERT_GE(ext4Start, 0) << "the fixture's ext4 partition is missing";
  const int ext4Number = LinuxPartitionNumber(image, ext4Start);
  ASSERT_GT(ext4Number, 0);

  const fs::path work = fs::temp_directory_path() / ("mendora-vm-" + std::to_string(::getpid()));
  // The script is given the program, the image, a scratch folder, and the number and type of the
  // partition that is later expected at /mnt.
  const Output vm = RunShell(std::string(MENDORA_SOURCE_DIR) + "/tests/vm/enumerate-in-vm.sh '" +
                             cli + "' '" + image + "' '" + work.string() + "' " +
                             std::to_string(ext4Number) + " ext4");
  // The scratch folder goes before the status is looked at, so a skipped or failed run leaves
  // nothing behind.
  fs::remove_all(work);
  if (vm.status == 77) GTEST_SKIP() << "no kernel or qemu here: " << vm.text;
  const json listed = JsonIn(vm.text);
  ASSERT_TRUE(listed.is_object()) << vm.text;

  // What the virtual machine's controllers were told; name order is sda, sdb, vda.
  struct Disk {
    const char* path;
    const char* serial;
    const char* vendor;
    const char* product;
  };
  // The order matters twice: entries are compared by index, and the index is also the number that
  // ends each display name. The virtio disk has no vendor or product to compare, hence the null
  // pointers.
  const Disk disks[] = {{"/dev/sda", "ATASERIAL42", "ATA", "MendoraATA"},
                        {"/dev/sdb", "SCSISER7", "MENDV", "MendoraSCSI"},
                        {"/dev/vda", "VBLKSERIAL01", nullptr, nullptr}};
  const json& media = listed["media"];
  // Fatal on a mismatch, because the loop below indexes the media by position. It also catches an
  // extra disk being listed.
  ASSERT_EQ(media.size(), std::size(disks)) << media.dump(1);
  for (std::size_t n = 0; n < std::size(disks); ++n) {
    const json& m = media[n];
    SCOPED_TRACE(disks[n].path);
    EXPECT_EQ(m["path"], disks[n].path);
    EXPECT_EQ(m["kind"], 0);
    EXPECT_EQ(m["idText"], disks[n].serial);
    if (disks[n].vendor) {
      EXPECT_EQ(m["vendorId"], disks[n].vendor);
      EXPECT_EQ(m["productId"], disks[n].product);
    }
    // The name is joined from the reported fields, since the revision is not known here and the
    // virtio disk's vendor and product are not fixed. The first disk gives "ATA", "MendoraATA",
    // "ATASERIAL42", its revision and "0".
    EXPECT_EQ(m["displayName"], m["vendorId"].get<std::string>() + m["productId"].get<std::string>() +
                                    disks[n].serial + m["productRevision"].get<std::string>() +
                                    std::to_string(n));
    EXPECT_EQ(m["sizeBytes"].get<std::uint64_t>(), fs::file_size(image));
    EXPECT_GT(m["cylinders"].get<std::uint64_t>(), 0u);

    const json& parts = m["partitions"];
    ASSERT_EQ(parts.size(), expected.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
      for (const char* key : {"start", "size", "fileSystem", "label", "blockSize"}) {
        EXPECT_EQ(parts[i][key], expected[i][key]) << key;
      }
      EXPECT_EQ(parts[i]["devicePath"], disks[n].path);
      // All three disks hold the same partition at the same offset, but just the third has it
      // mounted. Matching by offset without the disk would wrongly give /mnt to the other two.
      const bool mounted = n == 2 && expected[i]["start"] == ext4Start;
      EXPECT_EQ(parts[i]["name"], mounted ? json("/mnt") : expected[i]["name"]);
    }
  }
}

}  // namespace
}  // namespace mendora
