// What one operation works on and reports to: the medium, the partition (none: the whole
// medium, where the operation allows it) and the two receivers. Neither is owned.
#pragma once

#include "device/disk_device.h"
#include "device/operation/report.h"

namespace mendora {

struct OperationContext {
  Reporter* messageReceiver = nullptr;   // log records of the running operation
  Reporter* progressReceiver = nullptr;  // progress of the running operation
  DiskDevice* device = nullptr;
  PartitionEntry* partition = nullptr;
};

}  // namespace mendora
