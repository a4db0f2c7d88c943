#include "cli/recover_summary.h"

#include <fmt/core.h>

#include "cli/exit_status.h"
#include "device/operation/operation.h"

namespace mendora::cli {

bool CheckRecoverDestination(const std::string& folder, const DiskDevice& medium) {
  std::string why;
  if (IsRecoverDestinationAllowed(folder, medium, &why)) return true;
  fmt::print(stderr, "mendora-cli: {}: refused as the destination: {}\n", folder, why);
  return false;
}

const char* RecoverStatusText(RecoverStatus status) {
  switch (status) {
    case RecoverStatus::Ok: return "ok";
    case RecoverStatus::Partial: return "partial";
    case RecoverStatus::Failed: return "failed";
  }
  return "failed";
}

nlohmann::ordered_json RecoverSummaryJson(const RecoverSummary& summary) {
  return nlohmann::ordered_json{{"files", summary.files},     {"folders", summary.folders},
                                {"bytes", summary.bytes},     {"partial", summary.partial},
                                {"failed", summary.failed},   {"refused", summary.refused},
                                {"canceled", summary.canceled}};
}

std::string RecoverSummaryLine(const RecoverSummary& summary) {
  return fmt::format("{} files, {} folders, {} bytes written; {} partial, {} failed", summary.files,
                     summary.folders, summary.bytes, summary.partial, summary.failed);
}

int RecoverExitStatus(const RecoverSummary& summary, bool missing, const StderrReporter& reporter) {
  if (summary.canceled || CancelRequested()) return kExitCanceled;  // the cancel line is written
  const bool ok = !summary.refused && !missing && summary.partial == 0 && summary.failed == 0 &&
                  reporter.worstLevel() < kLogError;
  return ok ? kExitOk : kExitFailure;
}

}  // namespace mendora::cli
