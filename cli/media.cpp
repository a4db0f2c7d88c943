#include "cli/media.h"

#include <fmt/core.h>

#include "cli/stderr_reporter.h"
#include "device/device_enum.h"
#include "device/image_file.h"
#include "device/partition_map.h"

namespace mendora::cli {

void PrintDeviceError(const std::string& message) {
  fmt::print(stderr, "mendora-cli: {}\n", message);
}

OpenedMedium OpenMedium(const std::string& argument, DeviceList& devices) {
  OpenedMedium opened;
  if (DiskDevice* earlier = FindOpenedMedium(devices, argument)) {
    opened.device = earlier;
    opened.alreadyOpen = true;
    return opened;
  }
  std::string error;
  int readError = 0;
  switch (OpenPhysicalDisk(argument, devices, PrintDeviceError, &error, &readError)) {
    case DiskOpenResult::Added:
      // Enumeration has reported unreadable first sectors through PrintDeviceError.
      opened.device = &devices.back();
      opened.firstSectorsRead = readError == 0;
      return opened;
    case DiskOpenResult::Failed:
      break;
    case DiskOpenResult::NotADisk: {
      StderrReporter warnings("open");
      if (OpenImageFile(argument, devices, &error, &readError, &warnings)) {
        if (readError != 0) fmt::print(stderr, "mendora-cli: {}: {}\n", argument, FirstSectorsReadError(readError));
        opened.device = &devices.back();
        opened.firstSectorsRead = readError == 0;
        return opened;
      }
      break;
    }
  }
  fmt::print(stderr, "mendora-cli: cannot open {}: {}\n", argument, error);
  return opened;
}

}  // namespace mendora::cli
