// The process-wide operation flags and the steps every operation worker runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "device/operation/report.h"

namespace mendora {

// 1 while an operation runs; at most one operation runs at a time.
extern std::atomic<int> g_operationBusy;
// Set to 1 to ask the running operation to stop; long loops poll it between blocks.
extern std::atomic<int> g_cancelRequest;

inline bool CancelRequested() { return g_cancelRequest.load(std::memory_order_relaxed) == 1; }

// The operations that run on a worker, each with its fixed texts.
enum class OperationKind : std::uint8_t {
  Analyse,
  Filter,
  ExtractFreeSpace,
  PartitionScan,
  QuickScan,
  ScanFileType,
  SaveScanInformation,
  OpenScanInformation,
  Recover,
};

// The texts of one run, with the device's display name and the partition's name filled in.
struct OperationLines {
  std::string kind;        // kind text of every line the run writes
  std::string start;       // "...,please wait..."
  std::string cancel;      // "... is canceled"; empty when the operation has no cancel line
  std::string completion;  // "... completed"
  bool clearsCancel = true;  // false: a pending cancel request survives the start
  // The lines around filling the trees from the results ("Mount: ...,please wait...",
  // "Mount: ... completed"), of their own kind; empty where the operation has none.
  std::string mountKind;
  std::string mountStart;
  std::string mountCompletion;
};

OperationLines LinesFor(OperationKind kind, std::string_view deviceName,
                        std::string_view partitionName = {});

// The warning every refused command writes while an operation runs.
inline constexpr std::string_view kBusyText = "The other threads is working,please wait...";
// The warning of a command refused for the file system of its partition.
inline constexpr std::string_view kWrongFileSystemText = "The file system is not correct";

// True (and the busy warning, kind "warning", level 2, to messages) while an operation runs.
bool RefuseWhenBusy(Reporter* messages);

// What an operation's work sees of its run. Every line goes to messages at level 0 (info); an
// empty one is not written (an operation without lines, such as a viewer's read, writes none).
class OperationRun {
 public:
  OperationRun(const OperationLines& lines, Reporter* messages) : lines_(lines), out_(messages) {}

  void Log(std::string_view text) const { Log(text, lines_.kind); }
  void Log(std::string_view text, std::string_view kind) const;
  // The cancel line, when a cancel was requested and the operation has one; true if written.
  bool WriteCancelLine();
  // The cancel line after a cancel (when the operation has one), else the completion line.
  // Written once; the run writes it itself after the work when the work did not.
  void WriteClosingLine();
  // The completion line, once, whether or not a cancel was requested.
  void WriteCompletionLine();
  bool closed() const { return closed_; }
  // The mount start line, then fill (the trees refilled from the results), then the mount
  // completion line; each line only where the operation has it.
  template <typename Fill>
  void Mount(Fill fill) {
    if (!lines_.mountStart.empty()) Log(lines_.mountStart, lines_.mountKind);
    fill();
    if (!lines_.mountCompletion.empty()) Log(lines_.mountCompletion, lines_.mountKind);
  }

 private:
  const OperationLines& lines_;
  Reporter* out_;
  bool closed_ = false;
};

using OperationWork = std::function<void(OperationRun&)>;

// Ownership while an operation runs: its worker owns the DiskDevice and the volume it was
// given, and may change them at any time (partitions added or removed, scan results filled).
// Other threads read them only inside a report the worker blocks on (DeviceChanged and the
// rest) or after the operation has ended, and never change them meanwhile.

// Runs one operation on the calling thread: claims the busy flag (refusing with the busy
// warning, and false, when another operation holds it), clears the cancel request unless the
// operation keeps it, writes the start line, runs work, writes the closing line if work did
// not, closes progress (when not null) and releases the busy flag.
bool RunOperation(const OperationLines& lines, Reporter* messages, Reporter* progress,
                  const OperationWork& work);

// As RunOperation, on a new thread. The busy flag is claimed here, before the thread starts,
// so a second command can never pass the busy test in between. Refused: an empty thread.
// The caller joins or detaches the thread; the receivers must outlive it.
std::thread StartOperation(const OperationLines& lines, Reporter* messages, Reporter* progress,
                           OperationWork work);

}  // namespace mendora
