// mendora-cli deep-scan: searches an HFS-family partition for catalog leaf nodes (and, with
// --types, for file signatures) and adds the rebuilt partition that analyse reads through
// them.
#include <fmt/core.h>

#include <memory>
#include <span>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/scan_command_support.h"
#include "device/operation.h"
#include "scan/deep_scan.h"
#include "scan/scan_info.h"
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
  const std::string& fs = partition->fileSystem;
  if (fs != "HFS" && fs != "HFS+" && fs != "HFSX" && fs != "HFSD") {
    fmt::print(stderr, "mendora-cli: {}: partition {}: The file system is not correct ({})\n",
               device->displayName, partition->name, fs.empty() ? "none known" : fs);
    return kExitFailure;
  }

  ScanMapProgress reporter("deep-scan");
  RemoveEarlierRebuiltCopy(*device, *partition, selection.has_value());
  HfsVolume context;
  context.device = device;
  context.partition = partition;
  context.messageReceiver = &reporter;
  context.progressReceiver = &reporter;
  ScanParameters parameters;
  parameters.savePath = o.scan.savePath;
  if (!o.scan.savePath.empty()) parameters.options |= kScanSave;
  DeepScanHooks hooks;
  if (selection) {
    parameters.options |= kScanSignatures;
    hooks.examineSignatures = [&context, &selection](ByteView buffer, std::size_t length,
                                                     std::uint64_t offset) {
      ExamineSignatures(context, std::span<const std::uint8_t>(buffer.data(), buffer.size()), length,
                        offset, *selection);
    };
  }
  bool saved = true;
  hooks.save = [&](DiskDevice& d, const std::string& path) {
    saved = SaveScanInformation(d, path, &reporter, o.scan.force);
  };
  const std::string deviceName = device->displayName;
  RunOperation(LinesFor(OperationKind::PartitionScan, deviceName), &reporter, &reporter,
               [&](OperationRun& run) {
                 PartitionScan(context, parameters, hooks);
                 run.WriteClosingLine();
                 run.Log(fmt::format("Mount: {} ,please wait...", deviceName), "Mount Partition");
                 run.Log(fmt::format("Mount: {} completed", deviceName), "Mount Partition");
               });
  fmt::print("{}", ScanResultText(*device, o.scan.json));
  const bool ok = saved && reporter.worstLevel() < kLogError;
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
