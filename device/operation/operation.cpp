/*
 * Runs one operation at a time for the whole process and writes its log lines. LinesFor turns a
 * table row and the two names into the texts of a run; RunOperation and StartOperation then claim
 * the busy flag and hand over to the same sequence, on the calling thread or a new one. The work
 * gets an OperationRun through which it logs and may write its closing line early. Two atomics are
 * shared between threads: the busy flag, held from the claim until the run's last step, and the
 * cancel request, which is polled.
 */
#include "device/operation/operation.h"

#include <array>

namespace mendora {

std::atomic<int> g_operationBusy{0};
// Not reset when a run ends; a request stays pending until an operation that clears it starts.
std::atomic<int> g_cancelRequest{0};

namespace {

// In every text the first "%s" is the device's display name, the second the partition's name.
struct OperationRow {
  OperationKind op;
  std::string_view kind;
  std::string_view start;
  std::string_view cancel;
  std::string_view completion;
  bool clearsCancel;
  // The defaults let rows without a mount phase leave these out; the empty texts then suppress the
  // mount lines.
  std::string_view mountKind = {};
  std::string_view mountStart = {};
  std::string_view mountCompletion = {};
};

constexpr std::array<OperationRow, 9> kOperations = {{
    {OperationKind::Analyse, "File System", "Analyse: %s: %s,please wait...",
     "Analyse: %s: %s is canceled", "%s: %s Analyse and Mount completed", true, "File System",
     "Mount: %s: %s files,please wait..."},
    {OperationKind::Filter, "Select", "filter: %s: %s files,please wait...", "",
     "filter: %s: %s files completed", false},
    {OperationKind::ExtractFreeSpace, "free space", "Extract: %s: %s free space ,please wait...",
     "Extract: %s: %s free space is canceled", "Extract: %s: %s free space completed", true},
    {OperationKind::PartitionScan, "Scan Partition", "Scan: %s,please wait...",
     "Scan: %s is canceled", "Scan: %s completed", true, "Mount Partition",
     "Mount: %s ,please wait...", "Mount: %s completed"},
    {OperationKind::QuickScan, "Quick Scan", "Quick scan: %s,please wait...", "",
     "Quick scan: %s completed", true},
    {OperationKind::ScanFileType, "Scan FileType", "Scan file type: %s,please wait...",
     "Scan file type: %s is canceled", "Scan file type: %s completed", true},
    {OperationKind::SaveScanInformation, "Save scan information",
     "Save scan information: %s,please wait...", "", "Save scan information: %s completed", true},
    {OperationKind::OpenScanInformation, "Open scan information",
     "Open scan information: %s,please wait...", "", "Open scan information: %s completed", true},
    {OperationKind::Recover, "Recover", "Recover: %s: %s,please wait...",
     "Recover: %s: %s is canceled", "Recover: %s: %s completed", true},
}};

// The first "%s" takes first, later ones take second; with a single placeholder, second goes
// unused. Inserted names are not scanned again, so a partition called "%s" stays as it is. A "%"
// not followed by "s" is copied.
std::string Fill(std::string_view pattern, std::string_view first, std::string_view second) {
  std::string out;
  out.reserve(pattern.size() + first.size() + second.size());
  int filled = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      out += filled++ == 0 ? first : second;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// The caller must already hold the busy flag; it is released here.
void RunClaimed(const OperationLines& lines, Reporter* messages, Reporter* progress,
                const OperationWork& work) {
  // Done only after the claim, so a refused command cannot wipe a cancel request meant for the
  // operation that is running.
  if (lines.clearsCancel) g_cancelRequest.store(0);
  OperationRun run(lines, messages);
  run.Log(lines.start);
  if (work) work(run);
  if (!run.closed()) run.WriteClosingLine();
  if (progress) progress->ProgressClose();
  // Released last, after the closing line and the progress, so the next operation cannot start in
  // the middle of this one's final reports.
  g_operationBusy.store(0);
}

bool ClaimBusy(Reporter* messages) {
  int idle = 0;
  // Test and set are one atomic step: of two threads claiming together, exactly one sees 0 and
  // wins, and the other writes the warning.
  if (g_operationBusy.compare_exchange_strong(idle, 1)) return true;
  SendLog(messages, "warning", kBusyText, kLogWarning);
  return false;
}

}  // namespace

OperationLines LinesFor(OperationKind kind, std::string_view deviceName,
                        std::string_view partitionName) {
  for (const OperationRow& row : kOperations) {
    if (row.op != kind) continue;
    OperationLines lines;
    lines.kind = std::string(row.kind);
    lines.start = Fill(row.start, deviceName, partitionName);
    lines.cancel = row.cancel.empty() ? std::string() : Fill(row.cancel, deviceName, partitionName);
    lines.completion = Fill(row.completion, deviceName, partitionName);
    lines.clearsCancel = row.clearsCancel;
    lines.mountKind = std::string(row.mountKind);
    lines.mountStart = Fill(row.mountStart, deviceName, partitionName);
    lines.mountCompletion = Fill(row.mountCompletion, deviceName, partitionName);
    return lines;
  }
  // A kind without a row gets empty texts, so its run logs no lines of its own.
  return {};
}

// Only looks at the flag and claims nothing, so the answer can be outdated on return. Starting an
// operation still depends on ClaimBusy.
bool RefuseWhenBusy(Reporter* messages) {
  if (g_operationBusy.load() != 1) return false;
  SendLog(messages, "warning", kBusyText, kLogWarning);
  return true;
}

void OperationRun::Log(std::string_view text, std::string_view kind) const {
  if (text.empty()) return;  // an operation without that line
  SendLog(out_, kind, text, kLogInfo);
}

// Leaves closed_ untouched; only the two closing methods set it.
bool OperationRun::WriteCancelLine() {
  if (!CancelRequested() || lines_.cancel.empty()) return false;
  Log(lines_.cancel);
  return true;
}

void OperationRun::WriteClosingLine() {
  if (closed_) return;
  closed_ = true;
  // An operation without a cancel text, such as Filter, writes its completion line even after a
  // cancel.
  if (!WriteCancelLine()) Log(lines_.completion);
}

// Setting closed_ turns the later WriteClosingLine into a no-op, so a cancel arriving after this
// adds no second ending.
void OperationRun::WriteCompletionLine() {
  if (closed_) return;
  closed_ = true;
  Log(lines_.completion);
}

bool RunOperation(const OperationLines& lines, Reporter* messages, Reporter* progress,
                  const OperationWork& work) {
  if (!ClaimBusy(messages)) return false;
  RunClaimed(lines, messages, progress, work);
  return true;
}

std::thread StartOperation(const OperationLines& lines, Reporter* messages, Reporter* progress,
                           OperationWork work) {
  // The returned thread is not joinable, which is how the caller recognises a refusal.
  if (!ClaimBusy(messages)) return {};
  // The lines are captured by value because OperationRun keeps a reference to them; the caller's
  // object may be gone while the thread runs. The two reporters are captured as plain pointers.
  return std::thread([lines, messages, progress, work = std::move(work)] {
    RunClaimed(lines, messages, progress, work);
  });
}

}  // namespace mendora
