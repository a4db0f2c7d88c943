#include "cli/volume_target.h"

#include <fmt/core.h>

#include "cli/media.h"
#include "device/partition_select.h"

namespace mendora::cli {

bool OpenVolumeTarget(const std::string& medium, const std::string& selector, DeviceList& media,
                      VolumeTarget& target) {
  if (!OpenMedium(medium, media)) return false;
  target.device = &media.back();
  bool notUnique = false;
  target.partition = SelectPartition(*target.device, selector, &notUnique);
  if (!target.partition) {
    fmt::print(stderr, "mendora-cli: {}: no partition {}\n", target.device->displayName, selector);
    return false;
  }
  if (notUnique)
    fmt::print(stderr, "mendora-cli: warning: {}: more than one partition is named {}; using the first\n",
               target.device->displayName, selector);
  return true;
}

}  // namespace mendora::cli
