// Names of the entries that scans and regions add to a medium.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "device/disk_device.h"

namespace mendora {

// The smallest number n >= first for which no entry of device is named prefix + n + suffix.
// Entries are removed and added again by rescans, so a count alone can repeat a name.
std::size_t UnusedNameNumber(const DiskDevice& device, std::size_t first, std::string_view prefix,
                             std::string_view suffix = {});

// "Partition<n>" with the number above: the name of every entry a scan adds.
std::string NewPartitionName(const DiskDevice& device, std::size_t first);

}  // namespace mendora
