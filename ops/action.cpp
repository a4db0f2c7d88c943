#include "ops/action.h"

namespace mendora::ops {

bool IsHfsFamily(const PartitionEntry& partition) {
  const std::string& fs = partition.fileSystem;
  return fs == "HFS" || fs == "HFS+" || fs == "HFSX" || fs == "HFSD";
}

HfsVolume ContextOf(const ActionTarget& target) {
  HfsVolume context;
  context.device = target.device;
  context.partition = target.partition;
  context.messageReceiver = target.messages;
  context.progressReceiver = target.progress;
  return context;
}

}  // namespace mendora::ops
