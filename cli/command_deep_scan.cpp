// mendora-cli deep-scan: searches an HFS-family partition for catalog leaf nodes (and, with
// --types, for file signatures) and adds the rebuilt partition that analyse reads through
// them.
#include <fmt/core.h>

#include <memory>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/scan_command_support.h"
#include "device/operation/operation.h"
#include "ops/scan_actions.h"
#include "scan/signatures.h"

namespace mendora::cli {

namespace {

struct DeepScanOptions {
  ScanCommandOptions scan;
  std::string types;  // empty: no signature search
};

int RunDeepScan(const DeepScanOptions& o) {
  std::optional<FileTypeSelection> selection;
  if (!o.types.empty()) {
    std::string bad;
    selection = ParseFileTypeList(o.types, &bad);
    if (!selection) {
      fmt::print(stderr, "mendora-cli: --types: unknown file type {}\n", bad);
      return kExitUsage;
    }
  }
  DeviceList media;
  DiskDevice* device = nullptr;
  PartitionEntry* partition = nullptr;
  if (const int status = OpenScanTarget(o.scan, media, device, partition); status != kExitOk) return status;

  ScanMapProgress reporter("deep-scan");
  const ops::DeepScanResult r = ops::DeepScan(
      {{device, partition, &reporter, &reporter}, selection, {o.scan.savePath, o.scan.force}});
  if (r.status == ops::ActionStatus::WrongFileSystem) {
    const std::string& fs = partition->fileSystem;
    fmt::print(stderr, "mendora-cli: {}: partition {}: {} ({})\n", device->displayName,
               partition->name, kWrongFileSystemText, fs.empty() ? "none known" : fs);
    return kExitFailure;
  }
  fmt::print("{}", ScanResultText(*device, o.scan.json));
  const bool ok = r.status == ops::ActionStatus::Done && r.saved && reporter.worstLevel() < kLogError;
  return ScanCommandStatus(ok);
}

}  // namespace

void AddDeepScanCommand(CLI::App& app, CommandRunner& runner) {
  auto o = std::make_shared<DeepScanOptions>();
  CLI::App* sub = app.add_subcommand(
      "deep-scan", "Search an HFS-family partition for catalog leaf nodes and add its rebuilt copy");
  AddScanCommandOptions(sub, o->scan, true);
  sub->add_option("--types", o->types,
                  "Also search these file types: comma-separated names (JPG,PNG,DOC-XLS-PPT) or 'all'");
  sub->callback([&runner, o] { runner = [o] { return RunDeepScan(*o); }; });
}

}  // namespace mendora::cli
