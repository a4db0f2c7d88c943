// The two printed forms of a list of media: JSON and a readable table.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "device/disk_device.h"

namespace mendora::cli {

// One partition as a JSON object keyed by the PartitionEntry field names, in their order.
nlohmann::ordered_json PartitionJson(const PartitionEntry& p);

// {"media": [...]}: one object per medium keyed by the DiskDevice field names, its partitions
// keyed by the PartitionEntry field names; numbers as JSON integers; every text as UTF-8 with
// invalid sequences replaced by U+FFFD. Ends with a newline.
std::string MediaJson(const DeviceList& media);

// Per medium a header line and a table of name, label, file system, start and size (bytes).
std::string MediaTable(const DeviceList& media);

}  // namespace mendora::cli
