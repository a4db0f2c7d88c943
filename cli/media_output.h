// The two printed forms of a list of media: JSON and a readable table.
#pragma once

#include <string>

#include "device/disk_device.h"

namespace mendora::cli {

// {"media": [...]}: one object per medium keyed by the DiskDevice field names, its partitions
// keyed by the PartitionEntry field names; numbers as JSON integers; every text as UTF-8 with
// invalid sequences replaced by U+FFFD. Ends with a newline.
std::string MediaJson(const DeviceList& media);

// Per medium a header line and a table of name, label, file system, start and size (bytes).
std::string MediaTable(const DeviceList& media);

}  // namespace mendora::cli
