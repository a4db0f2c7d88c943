// The user actions of the program, one function each, for every face of it (the command line,
// the desktop program): each resets what it replaces, runs as its operation (busy flag, start
// and closing lines, cancel), reports through the receivers it is given and says what became
// of it. Nothing here prints or ends the process.
//
// Call an action on the thread that is to do its work (the desktop program's operation
// worker, the command line's main thread); it claims the busy flag itself and refuses with the
// busy warning while another operation holds it. While it runs, it owns the medium, the
// partition and the volume it was given: other threads read them only inside a report the
// action blocks on (DeviceChanged and the rest) or after it has returned.
#pragma once

#include <cstdint>

#include "device/disk_device.h"
#include "device/operation/operation.h"
#include "device/operation/report.h"
#include "hfsplus/hfs_volume.h"

namespace mendora::ops {

// The medium and partition an action works on, and where its reports go. The actions that
// change the medium's partitions or scan results (the scans, regions, opening and clearing
// scan information) report it to messages with DeviceChanged where the device tree is refilled,
// also when a scan found nothing new; the other actions never do.
struct ActionTarget {
  DiskDevice* device = nullptr;
  PartitionEntry* partition = nullptr;  // none: the whole medium, where the action allows it
  Reporter* messages = nullptr;         // log records, DeviceChanged
  Reporter* progress = nullptr;         // progress and scan map; closed at the end
};

enum class ActionStatus : std::uint8_t {
  Done,             // run, to its end or to a cancel
  Busy,             // another operation runs: the busy warning was written, nothing changed
  NoTarget,         // no medium, or no partition where the action needs one: nothing done
  WrongFileSystem,  // the partition holds no file system the action reads (see each action)
};

// For the actions themselves: result with its status set to why the action did not run.
template <typename Result>
Result Refused(Result& result, ActionStatus status) {
  result.status = status;
  return result;
}

// For the actions themselves: runs work as the operation of lines with the target's receivers
// (RunOperation); false, with result Busy, when another operation holds the busy flag.
template <typename Result>
bool RunAs(Result& result, const OperationLines& lines, const ActionTarget& target,
           const OperationWork& work) {
  if (RunOperation(lines, target.messages, target.progress, work)) return true;
  result.status = ActionStatus::Busy;
  return false;
}

// True for the HFS family: HFS, HFS Plus, HFSX and HFS Plus wrapped in HFS.
bool IsHfsFamily(const PartitionEntry& partition);

// The operation context of a scan or extraction over target.
OperationContext ContextOf(const ActionTarget& target);

}  // namespace mendora::ops
