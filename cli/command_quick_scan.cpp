// mendora-cli quick-scan: searches a medium (or one partition's range) for lost HFS-family
// volumes and lists the medium's partitions with those it found (kind 8).
#include <fmt/core.h>

#include <memory>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/scan_command_support.h"
#include "ops/scan_actions.h"

namespace mendora::cli {

namespace {

int RunQuickScan(const ScanCommandOptions& o) {
  DeviceList media;
  DiskDevice* device = nullptr;
  PartitionEntry* partition = nullptr;
  if (const int status = OpenScanTarget(o, media, device, partition); status != kExitOk) return status;

  StderrReporter reporter("quick-scan");
  const ops::QuickScanResult r =
      ops::QuickScan({{device, partition, &reporter, &reporter}, {o.savePath, o.force}});
  fmt::print("{}", ScanResultText(*device, o.json));
  const bool ok = r.status == ops::ActionStatus::Done && r.saved && reporter.worstLevel() < kLogError;
  return ScanCommandStatus(ok);
}

}  // namespace

void AddQuickScanCommand(CLI::App& app, CommandRunner& runner) {
  auto o = std::make_shared<ScanCommandOptions>();
  CLI::App* sub = app.add_subcommand(
      "quick-scan", "Search a medium or a partition sector by sector for lost HFS-family volumes");
  AddScanCommandOptions(sub, *o, false);
  sub->callback([&runner, o] { runner = [o] { return RunQuickScan(*o); }; });
}

}  // namespace mendora::cli
