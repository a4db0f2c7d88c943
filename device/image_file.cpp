#include "device/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device/partition_map.h"
#include "device/sector_reader.h"

namespace mendora {

bool OpenImageFile(const std::string& path, DeviceList& devices, std::string* error,
                   int* firstSectorsError) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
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
  device.sizeBytes = QueryMediumSize(fd);

  SectorReader reader{fd, &device};
  const int readError = AnalyseDeviceReadError(reader, device);  // a file too short to analyse is still added
  if (firstSectorsError) *firstSectorsError = readError;
  ::close(fd);

  devices.push_back(std::move(device));
  return true;
}

}  // namespace mendora
