#include "device/disk_device.h"

namespace mendora {

void ClearDeviceList(DeviceList& devices) {
  for (DiskDevice& d : devices) {
    d.partitions.clear();
    d.volumeExtents.clear();
    d.raidLayout.clear();
  }
  devices.clear();
}

}  // namespace mendora
