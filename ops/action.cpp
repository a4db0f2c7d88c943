#include "ops/action.h"

#include "device/hfs_flavour.h"

namespace mendora::ops {

bool IsHfsFamily(const PartitionEntry& partition) { return FlavourOf(partition) != HfsFlavour::None; }

OperationContext ContextOf(const ActionTarget& target) {
  OperationContext context;
  context.device = target.device;
  context.partition = target.partition;
  context.messageReceiver = target.messages;
  context.progressReceiver = target.progress;
  return context;
}

}  // namespace mendora::ops
