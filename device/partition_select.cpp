#include "device/partition_select.h"

#include <charconv>
#include <iterator>

namespace mendora {

PartitionEntry* SelectPartition(DiskDevice& device, std::string_view selector,
                                bool* nameNotUnique) {
  if (nameNotUnique) *nameNotUnique = false;
  if (selector.size() > 1 && selector[0] == '#') {
    const std::string_view digits = selector.substr(1);
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (ec == std::errc() && end == digits.data() + digits.size()) {
      if (index >= device.partitions.size()) return nullptr;
      return &*std::next(device.partitions.begin(), static_cast<std::ptrdiff_t>(index));
    }
  }
  PartitionEntry* found = nullptr;
  for (PartitionEntry& p : device.partitions) {
    if (p.name != selector) continue;
    if (!found) {
      found = &p;
    } else {
      if (nameNotUnique) *nameNotUnique = true;
      break;
    }
  }
  return found;
}

}  // namespace mendora
