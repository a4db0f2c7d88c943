// Mount points as partition names: the Linux face of drive letters.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "device/device_enum.h"
#include "device/sysfs_text.h"

namespace mendora {

namespace {

struct Mount {
  unsigned major = 0;
  unsigned minor = 0;
  std::string root;        // folder of the file system that is mounted ("/" for all of it)
  std::string mountPoint;
  std::string source;
};

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
        out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

// Mounts in mountinfo order; lines that do not parse are left out.
std::vector<Mount> ReadMounts(const std::string& mountInfo) {
  std::vector<Mount> mounts;
  std::ifstream in(mountInfo);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev, root, mountPoint, field;
    if (!(fields >> id >> parent >> dev >> root >> mountPoint)) continue;
    while (fields >> field && field != "-") {
    }
    std::string fsType, source;
    if (field != "-" || !(fields >> fsType >> source)) continue;
    Mount m;
    if (std::sscanf(dev.c_str(), "%u:%u", &m.major, &m.minor) != 2) continue;
    m.root = Unescape(root);
    m.mountPoint = Unescape(mountPoint);
    m.source = Unescape(source);
    mounts.push_back(std::move(m));
  }
  return mounts;
}

// Disk name and byte offset on that disk of the block device a mount uses; nothing for a
// mount of no block device or of a device backed by others.
std::optional<std::pair<std::string, std::int64_t>> MountedSpan(const SystemPaths& paths,
                                                                const Mount& m) {
  namespace fs = std::filesystem;
  std::error_code ec;
  auto node = fs::canonical(paths.sys + "/dev/block/" + std::to_string(m.major) + ":" +
                                std::to_string(m.minor), ec);
  if (ec) {
    // Some file systems (btrfs) report an anonymous device number; the source names the device.
    struct stat st {};
    if (!m.source.starts_with("/") || ::stat(m.source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
      return std::nullopt;
    }
    node = fs::canonical(paths.sys + "/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                             std::to_string(minor(st.st_rdev)), ec);
    if (ec) return std::nullopt;
  }
  const bool backedByOthers = fs::is_directory(node / "slaves", ec) && !fs::is_empty(node / "slaves", ec);
  if (backedByOthers) return std::nullopt;
  if (!fs::exists(node / "partition", ec)) return std::pair{node.filename().string(), std::int64_t{0}};
  const auto start = ReadSysfsText((node / "start").string());
  if (!start) return std::nullopt;
  std::int64_t sectors = 0;
  try {
    sectors = std::stoll(std::string(TrimBlanks(*start)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return std::pair{node.parent_path().filename().string(), sectors * 512};
}

}  // namespace

void AssignDriveLetters(DeviceList& devices, const SystemPaths& paths) {
  struct Choice {
    std::string mountPoint;
    bool wholeRoot;
  };
  std::map<std::pair<std::string, std::int64_t>, Choice> chosen;
  for (const Mount& m : ReadMounts(paths.mountInfo)) {
    const auto span = MountedSpan(paths, m);
    if (!span) continue;
    const bool wholeRoot = m.root == "/";
    auto [it, inserted] = chosen.try_emplace(*span, Choice{m.mountPoint, wholeRoot});
    if (!inserted && wholeRoot && !it->second.wholeRoot) it->second = Choice{m.mountPoint, true};
  }

  for (const auto& [span, choice] : chosen) {
    const std::string path = "/dev/" + span.first;
    for (DiskDevice& d : devices) {
      if (!d.IsKind(MediumKind::PhysicalDisk) || d.path != path) continue;
      for (PartitionEntry& p : d.partitions) {
        if (p.start == span.second) p.name = choice.mountPoint;
      }
      break;  // only the first device of that path
    }
  }
}

}  // namespace mendora
