// mendora-cli carve: the file-type scan of a medium or one partition's range; prints the
// signature hits and the folders and files the "FILETYPE" pseudo-partition shows, or writes
// those files into a folder; optionally only the free blocks of an HFS Plus or HFSX volume.
#include <fmt/core.h>

#include <memory>
#include <string>

#include "cli/carve_output.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/recover_summary.h"
#include "cli/scan_command_support.h"
#include "device/operation/operation.h"
#include "ops/scan_actions.h"
#include "scan/signatures.h"

namespace mendora::cli {

namespace {

struct CarveOptions {
  ScanCommandOptions scan;
  FileTypeSelection selection{};
  bool freeOnly = false;
  std::string out;
  bool plainSizes = false;
};

int RunCarve(const CarveOptions& o) {
  DeviceList media;
  DiskDevice* device = nullptr;
  PartitionEntry* partition = nullptr;
  if (const int status = OpenScanTarget(o.scan, media, device, partition); status != kExitOk) return status;

  if (o.freeOnly && (partition = FreeOnlyVolume(*device, partition)) == nullptr) return kExitFailure;
  if (!o.out.empty() && !CheckRecoverDestination(o.out, *device)) return kExitFailure;

  ScanMapProgress reporter("carve");
  const ops::FileTypeScanRequest request{{device, partition, &reporter, &reporter},
                                          o.selection,
                                          {o.scan.savePath, o.scan.force},
                                          o.plainSizes ? HitEnds::HeaderOrNextHit : HitEnds::Structure};
  const ops::FileTypeScanResult r = o.freeOnly ? ops::FreeSpaceFileTypeScan(request) : ops::FileTypeScan(request);
  const bool ok = r.status == ops::ActionStatus::Done && r.saved && reporter.worstLevel() < kLogError;
  if (o.out.empty()) {
    fmt::print("{}", ScanResultText(*device, o.scan.json));
    return ScanCommandStatus(ok);
  }
  if (r.fileTypePartition == nullptr || CancelRequested()) return ScanCommandStatus(false);
  const int written = WriteCarvedFiles(*device, *r.fileTypePartition, o.out, o.scan.json, reporter);
  return ok ? written : ScanCommandStatus(false);
}

}  // namespace

void AddCarveCommand(CLI::App& app, CommandRunner& runner) {
  auto o = std::make_shared<CarveOptions>();
  CLI::App* sub = app.add_subcommand(
      "carve", "Search a medium or a partition for the beginnings of files by their content signatures");
  AddScanCommandOptions(sub, o->scan, false);
  sub->add_option_function<std::string>(
         "--types",
         [o](const std::string& list) {
           std::string bad;
           const auto selection = ParseFileTypeList(list, &bad);
           if (!selection) throw CLI::ValidationError("--types", "unknown file type " + bad);
           o->selection = *selection;
         },
         "Comma-separated type names (JPG,PNG,DOC-XLS-PPT, ...; case-insensitive), all (every type) or "
         "classic (the first 29 types)")
      ->required();
  sub->add_flag("--free-only", o->freeOnly,
                "Search only the blocks the allocation bitmap of the HFS+ or HFSX volume marks free "
                "(the --partition named, or the medium's only one)");
  sub->add_option("--out", o->out,
                  "Existing folder (not on the medium) to write the found files into, as JPG0/0.JPG, ...; "
                  "nothing there is overwritten");
  sub->add_flag("--plain-sizes", o->plainSizes,
                "Size each file by the header's size or up to the next hit alone, not by its structure");
  sub->callback([&runner, o] { runner = [o] { return RunCarve(*o); }; });
}

}  // namespace mendora::cli
