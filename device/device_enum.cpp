#include "device/device_enum.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "device/partition_map.h"
#include "device/sector_reader.h"
#include "device/sysfs_text.h"

namespace mendora {

namespace {

bool IsPrintable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Each byte of the hex-coded reading of `text`, up to its first zero byte; nullopt when the
// text is not hex or codes a byte that is neither zero nor printable.
std::optional<std::string> DecodeHex(std::string_view text) {
  std::string out;
  unsigned byte = 0;
  int nibbles = 0;
  for (const char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (IsBlank(c)) c = '0';
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    unsigned nibble;
    if (c >= '0' && c <= '9') {
      nibble = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      nibble = c - 'a' + 10u;
    } else {
      return std::nullopt;
    }
    byte = ((byte << 4) | nibble) & 0xFFu;
    if (++nibbles == 2) {
      if (byte != 0 && !IsPrintable(static_cast<unsigned char>(byte))) return std::nullopt;
      out.push_back(static_cast<char>(byte));
      byte = 0;
      nibbles = 0;
    }
  }
  return out.substr(0, out.find('\0'));
}

std::string Errno(int err) { return std::strerror(err); }

std::string DescriptorText(const std::string& deviceDir, const char* attr) {
  const auto text = ReadSysfsText(deviceDir + "/" + attr);
  return text ? DecodeDescriptorString(TrimBlanks(*text), false) : std::string();
}

// Builds disk `name` with number n as enumeration does and appends it. False, with the errno
// of the failed open in *openError (0 for a missing descriptor), when nothing was appended.
// *firstSectorsError: the errno of a read error in the disk's first sectors, else 0.
bool AddDisk(const std::string& name, int n, DeviceList& devices, const DeviceErrorFn& onError,
             const SystemPaths& paths, int* openError, int* firstSectorsError) {
  *firstSectorsError = 0;
  const std::string path = paths.dev + "/" + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *openError = errno;
    return false;
  }
  *openError = 0;

  // The device descriptor: on Linux the query fails only when the device folder is missing.
  const std::string deviceDir = paths.sys + "/block/" + name + "/device";
  struct stat st {};
  if (::stat(deviceDir.c_str(), &st) != 0) {
    if (onError) onError(path + ": device descriptor: " + Errno(errno));
    ::close(fd);
    return false;
  }

  DiskDevice d;
  d.vendorId = DescriptorText(deviceDir, "vendor");
  d.productId = DescriptorText(deviceDir, "model");
  d.productRevision = DescriptorText(deviceDir, "rev");
  // The descriptor's serial is the one the kernel publishes as text; identify data are in
  // the proper character order, so no pair swap applies.
  d.idText = DecodeDescriptorString(SysfsDiskSerial(paths.sys, name), false);
  d.path = path;
  d.displayName = d.vendorId + d.productId + d.idText + d.productRevision + std::to_string(n);
  if (auto serial = ReadDiskIdentity(path, paths)) d.idText = std::move(*serial);

  // The size comes first: the whole-medium fallback of the analysis needs it.
  std::uint64_t bytes = 0;
  if (::ioctl(fd, BLKGETSIZE64, &bytes) == 0) {
    d.sizeBytes = bytes;
  } else if (onError) {
    onError(path + ": size: " + Errno(errno));
  }

  d.sectorSize = 512;
  SectorReader reader{fd, &d};
  // A disk whose first sectors cannot be read is kept, with what could be analysed.
  *firstSectorsError = AnalyseDeviceReadError(reader, d);
  if (*firstSectorsError != 0 && onError) onError(path + ": " + FirstSectorsReadError(*firstSectorsError));

  struct hd_geometry geo {};
  if (::ioctl(fd, HDIO_GETGEO, &geo) == 0) {
    d.tracksPerCylinder = geo.heads;
    d.sectorsPerTrack = geo.sectors;
    // The ioctl's cylinder count is cut to 16 bits; the count itself follows from the size.
    const std::uint64_t perCylinder = std::uint64_t{geo.heads} * geo.sectors * 512;
    d.cylinders = (perCylinder != 0 && d.sizeBytes != 0)
                      ? static_cast<std::uint32_t>(d.sizeBytes / perCylinder)
                      : geo.cylinders;
  } else if (onError) {
    onError(path + ": geometry: " + Errno(errno));
  }

  ::close(fd);
  devices.push_back(std::move(d));
  return true;
}

}  // namespace

std::string DecodeDescriptorString(std::string_view text, bool swapPairs) {
  text = text.substr(0, text.find('\0'));
  std::string out;
  if (auto hex = DecodeHex(text)) {
    out = std::move(*hex);
  } else if (std::all_of(text.begin(), text.end(),
                         [](char c) { return IsPrintable(static_cast<unsigned char>(c)); })) {
    out = std::string(text);
  }
  if (swapPairs && !out.empty()) {
    out.push_back('\0');  // the terminator pairs with an odd last character
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    out.resize(out.find('\0'));
  }
  return std::string(TrimBlanks(out));
}

std::vector<std::string> ListDiskNames(const SystemPaths& paths) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(paths.sys + "/block", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    const std::string folder = paths.sys + "/block/" + name;
    std::error_code folderError;
    if (!std::filesystem::is_directory(folder + "/device", folderError)) continue;  // virtual
    if (name.starts_with("loop") || name.starts_with("ram")) continue;
    if (name.starts_with("zram")) {
      const auto size = ReadSysfsText(folder + "/size");
      if (!size || TrimBlanks(*size) == "0") continue;
    }
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  if (names.size() > kMaxEnumeratedDisks) names.resize(kMaxEnumeratedDisks);
  return names;
}

int DiskNumberOf(const std::string& path, const SystemPaths& paths) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return -1;
  const std::string dev = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
  const std::vector<std::string> names = ListDiskNames(paths);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto text = ReadSysfsText(paths.sys + "/block/" + names[i] + "/dev");
    if (text && TrimBlanks(*text) == dev) return static_cast<int>(i);
  }
  return -1;
}

bool EnumerateDevices(DeviceList& devices, const DeviceErrorFn& onError,
                      std::vector<UnopenedDisk>* unopened, const SystemPaths& paths) {
  const std::vector<std::string> names = ListDiskNames(paths);
  for (std::size_t n = 0; n < names.size(); ++n) {
    int openError = 0, readError = 0;
    if (!AddDisk(names[n], static_cast<int>(n), devices, onError, paths, &openError, &readError) &&
        openError != 0 && unopened)
      unopened->push_back({paths.dev + "/" + names[n], openError});
  }
  AssignDriveLetters(devices, paths);
  return true;
}

DiskOpenResult OpenPhysicalDisk(const std::string& path, DeviceList& devices,
                                const DeviceErrorFn& onError, std::string* error,
                                int* firstSectorsError) {
  const SystemPaths paths;
  const int n = DiskNumberOf(path, paths);
  if (n < 0) return DiskOpenResult::NotADisk;
  const std::string name = ListDiskNames(paths)[static_cast<std::size_t>(n)];
  DeviceList added;
  int openError = 0, readError = 0;
  const bool opened = AddDisk(name, n, added, onError, paths, &openError, &readError);
  if (firstSectorsError) *firstSectorsError = readError;
  if (!opened) {
    if (error) *error = Errno(openError != 0 ? openError : ENODEV);
    return DiskOpenResult::Failed;
  }
  AssignDriveLetters(added, paths);
  devices.splice(devices.end(), added);
  return DiskOpenResult::Added;
}

}  // namespace mendora
