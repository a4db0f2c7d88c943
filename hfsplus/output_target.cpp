#include "hfsplus/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>
#include <vector>

namespace mendora {

namespace {

namespace fs = std::filesystem;

using FileId = std::pair<dev_t, ino_t>;

// What the medium is made of on this machine.
struct MediumIdentity {
  std::set<FileId> files;         // image files, loop backing files
  std::vector<fs::path> devices;  // sysfs folders of its block devices
  std::set<dev_t> blockDevices;   // device numbers of its block devices
  bool unmapped = false;          // a block device that sysfs does not describe (no /sys)
};

// The sysfs folder of a block device number, empty when there is none.
fs::path SysfsOf(dev_t dev) {
  std::error_code ec;
  const fs::path link = "/sys/dev/block/" + std::to_string(major(dev)) + ":" +
                        std::to_string(minor(dev));
  fs::path real = fs::canonical(link, ec);
  return ec ? fs::path{} : real;
}

void AddPath(const std::string& path, MediumIdentity& id) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return;
  if (S_ISBLK(st.st_mode)) {
    id.blockDevices.insert(st.st_rdev);
    const fs::path sys = SysfsOf(st.st_rdev);
    if (sys.empty()) {
      id.unmapped = true;
      return;
    }
    id.devices.push_back(sys);
    std::ifstream backing(sys / "loop" / "backing_file");
    std::string file;
    if (std::getline(backing, file)) AddPath(file, id);
  } else {
    id.files.insert({st.st_dev, st.st_ino});
  }
}

void AddMedium(const DiskDevice& medium, MediumIdentity& id, int depth) {
  if (depth > 8) return;
  AddPath(medium.path, id);
  for (const VolumeExtent& e : medium.volumeExtents)
    if (e.device && e.device != &medium) AddMedium(*e.device, id, depth + 1);
  for (const auto& [rowNumber, row] : medium.raidLayout)
    for (const auto& [key, block] : row.blocks) AddPath(block.memberPath, id);
}

// The device and, transitively, every device it is built on.
void CollectUnder(const fs::path& sys, std::set<fs::path>& out, int depth) {
  if (sys.empty() || depth > 16 || !out.insert(sys).second) return;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sys / "slaves", ec)) {
    std::error_code ec2;
    const fs::path real = fs::canonical(entry.path(), ec2);
    if (!ec2) CollectUnder(real, out, depth + 1);
  }
}

// Same device, or one is a partition of the other.
bool Overlaps(const fs::path& a, const fs::path& b) {
  return a == b || a.parent_path() == b || b.parent_path() == a;
}

bool Refuse(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

}  // namespace

bool IsOutputAllowed(const std::string& path, const DiskDevice& medium, std::string* why) {
  if (path.empty()) return Refuse(why, "no output path");
  MediumIdentity id;
  AddMedium(medium, id, 0);

  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)) return Refuse(why, "it is a device");
    if (S_ISDIR(st.st_mode)) return Refuse(why, "it is a folder");
    if (!S_ISREG(st.st_mode)) return Refuse(why, "it is not a plain file");
    if (id.files.count({st.st_dev, st.st_ino})) return Refuse(why, "it is the medium being read");
  }

  std::error_code ec;
  fs::path folder = fs::absolute(fs::path(path), ec).parent_path();
  if (ec || folder.empty()) folder = ".";
  struct stat fst {};
  if (::stat(folder.c_str(), &fst) != 0)
    return Refuse(why, std::string("its folder cannot be used: ") + std::strerror(errno));
  if (id.blockDevices.count(fst.st_dev)) return Refuse(why, "its file system lies on the medium being read");
  // Without sysfs the medium's partitions and the devices built on it cannot be told apart
  // from other devices of its driver, so all of those are refused.
  if (id.unmapped)
    for (dev_t d : id.blockDevices)
      if (major(d) == major(fst.st_dev))
        return Refuse(why, "its file system may lie on the medium being read (no /sys to tell)");
  std::set<fs::path> under;
  CollectUnder(SysfsOf(fst.st_dev), under, 0);
  for (const fs::path& d : under)
    for (const fs::path& m : id.devices)
      if (Overlaps(d, m)) return Refuse(why, "its file system lies on the medium being read");
  return true;
}

int OpenOutputFile(const std::string& path, const DiskDevice& medium, bool overwrite,
                   std::string* why) {
  if (!IsOutputAllowed(path, medium, why)) return -1;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY;
  if (!overwrite) flags |= O_EXCL;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EEXIST) Refuse(why, "it exists (--force overwrites it)");
    else Refuse(why, std::strerror(errno));
    return -1;
  }
  // The path may have changed between the check and the open.
  struct stat st {};
  MediumIdentity id;
  AddMedium(medium, id, 0);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || id.files.count({st.st_dev, st.st_ino})) {
    ::close(fd);
    Refuse(why, "it is not a plain file apart from the medium");
    return -1;
  }
  if (overwrite && ::ftruncate(fd, 0) != 0) {
    Refuse(why, std::strerror(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace mendora
