#include "device/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "device/images/image_formats.h"
#include "device/images/sparse_bundle_image.h"
#include "device/partition_map.h"
#include "device/sector_reader.h"

namespace mendora {

namespace {

// What makes two paths one medium: the device number of a device node, else file system and
// inode. Nothing when the path does not exist.
std::optional<std::pair<std::uint64_t, std::uint64_t>> MediumIdentity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)) return std::pair<std::uint64_t, std::uint64_t>{~0ull, st.st_rdev};
  return std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino};
}

// A file of a sparse bundle's own (its property lists or token) stands for the bundle, so that
// a file dialog, which picks files, can open one.
std::string BundleOfMember(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return path;
  const std::string name = path.substr(slash + 1);
  if (name != "Info.plist" && name != "Info.bckup" && name != "token") return path;
  const std::string folder = path.substr(0, slash);
  return LooksLikeSparseBundle(folder) ? folder : path;
}

}  // namespace

DiskDevice* FindOpenedMedium(DeviceList& devices, const std::string& path) {
  const auto identity = MediumIdentity(path);
  for (DiskDevice& d : devices) {
    if (!d.IsKind(MediumKind::PhysicalDisk) && !d.IsKind(MediumKind::ImageFile)) continue;
    if (d.displayName == path) return &d;
    if (identity && MediumIdentity(d.path) == identity) return &d;
  }
  return nullptr;
}

bool OpenImageFile(const std::string& given, DeviceList& devices, std::string* error,
                   int* firstSectorsError, Reporter* messages) {
  const std::string path = BundleOfMember(given);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  const ImageFormat format = RecogniseImage(fd, path);
  if (folder && format == ImageFormat::Raw) {  // a folder is a medium only as a sparse bundle
    ::close(fd);
    if (error) *error = std::strerror(EISDIR);
    return false;
  }

  DiskDevice device;
  device.path = path;
  device.displayName = path;
  device.idText = "vmdk";
  device.kind = static_cast<std::uint8_t>(MediumKind::ImageFile);
  device.sectorSize = 512;
  device.sizeBytes = folder ? 0 : QueryMediumSize(fd);
  device.imageFormat = format;

  SectorReader reader{fd, &device};
  if (device.imageFormat != ImageFormat::Raw) {
    ImageOpenResult opened = OpenImage(device.imageFormat, path);
    if (!opened.source) {
      ::close(fd);
      if (error) *error = opened.error;
      return false;
    }
    for (const std::string& w : opened.warnings) SendLog(messages, "warning", path + ": " + w, kLogWarning);
    device.sizeBytes = opened.source->Size();
    reader.handle = -1;
    reader.image = std::move(opened.source);
  }
  const int readError = AnalyseDeviceReadError(reader, device);  // a file too short to analyse is still added
  if (firstSectorsError) *firstSectorsError = readError;
  reader.image.reset();  // the device record moves below; the reader points at it
  ::close(fd);

  devices.push_back(std::move(device));
  return true;
}

}  // namespace mendora
