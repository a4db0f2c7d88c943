#include "scan/partition_name.h"

#include <set>

namespace mendora {

std::size_t UnusedNameNumber(const DiskDevice& device, std::size_t first, std::string_view prefix,
                             std::string_view suffix) {
  std::set<std::string_view> taken;
  for (const PartitionEntry& p : device.partitions) taken.insert(p.name);
  std::size_t n = first;
  std::string name;
  for (;; ++n) {
    name.assign(prefix).append(std::to_string(n)).append(suffix);
    if (!taken.count(name)) return n;
  }
}

std::string NewPartitionName(const DiskDevice& device, std::size_t first) {
  return "Partition" + std::to_string(UnusedNameNumber(device, first, "Partition"));
}

}  // namespace mendora
