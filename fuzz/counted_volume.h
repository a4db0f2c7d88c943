// A volume for a target: its log records and progress are only counted, never kept.
#pragma once

#include "device/disk_device.h"
#include "fuzz/hfs_input.h"
#include "hfsplus/hfs_volume.h"

namespace mendora::fuzz {

struct CountedVolume {
  CountedVolume(DiskDevice& device, PartitionEntry* partition) {
    volume.messageReceiver = &messages;
    volume.progressReceiver = &messages;
    volume.device = &device;
    volume.partition = partition;
  }
  CountedVolume(const CountedVolume&) = delete;
  CountedVolume& operator=(const CountedVolume&) = delete;

  CountingReporter messages;
  HfsVolume volume;
};

}  // namespace mendora::fuzz
