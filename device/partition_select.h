// Picking one partition of a medium by a selector text, as commands name them.
#pragma once

#include <string_view>

#include "device/disk_device.h"

namespace mendora {

// "#N" (decimal digits only) is the N-th entry of the medium's list, counting from 0; any
// other text is a partition name, resolved to the first entry of that name in list order.
// *nameNotUnique, when given, is set to whether another entry has the same name. nullptr when
// nothing matches.
PartitionEntry* SelectPartition(DiskDevice& device, std::string_view selector,
                                bool* nameNotUnique = nullptr);

}  // namespace mendora
