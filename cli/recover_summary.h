// What the commands that write found files into a folder (recover, carve --out) print about
// them, and the exit status it makes.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "cli/stderr_reporter.h"
#include "hfsplus/recover.h"

namespace mendora::cli {

// True when found files may be written below folder while medium is read
// (IsRecoverDestinationAllowed); else false after saying why on stderr.
bool CheckRecoverDestination(const std::string& folder, const DiskDevice& medium);

// "ok", "partial" or "failed".
const char* RecoverStatusText(RecoverStatus status);

// The {"files": ..., "folders": ..., ...} counts of a summary.
nlohmann::ordered_json RecoverSummaryJson(const RecoverSummary& summary);

// "N files, N folders, N bytes written; N partial, N failed".
std::string RecoverSummaryLine(const RecoverSummary& summary);

// 130 after a cancel; else 0 when everything was written whole, nothing asked for was missing
// and nothing logged an error, 1 otherwise.
int RecoverExitStatus(const RecoverSummary& summary, bool missing, const StderrReporter& reporter);

}  // namespace mendora::cli
