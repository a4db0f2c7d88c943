#include "cli/media.h"

#include <fmt/core.h>

#include "device/device_enum.h"
#include "device/image_file.h"

namespace mendora::cli {

void PrintDeviceError(const std::string& message) {
  fmt::print(stderr, "mendora-cli: {}\n", message);
}

bool OpenMedium(const std::string& argument, DeviceList& devices) {
  std::string error;
  switch (OpenPhysicalDisk(argument, devices, PrintDeviceError, &error)) {
    case DiskOpenResult::Added:
      return true;
    case DiskOpenResult::Failed:
      break;
    case DiskOpenResult::NotADisk:
      if (OpenImageFile(argument, devices, &error)) return true;
      break;
  }
  fmt::print(stderr, "mendora-cli: cannot open {}: {}\n", argument, error);
  return false;
}

}  // namespace mendora::cli
