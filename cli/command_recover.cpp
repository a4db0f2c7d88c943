// mendora-cli recover: analyse an HFS-family volume and copy the chosen records out into a
// folder, with their folder paths and modification times, overwriting nothing.
#include <fmt/core.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/recover_summary.h"
#include "cli/stderr_reporter.h"
#include "cli/volume_target.h"
#include "device/operation/operation.h"
#include "device/text_codec.h"
#include "hfsplus/recover.h"
#include "ops/record_actions.h"
#include "ops/volume_actions.h"

namespace mendora::cli {

namespace {

using Json = nlohmann::ordered_json;

struct RecoverCliOptions {
  VolumeTargetOptions target;
  std::string out;
  std::vector<std::uint32_t> cnids;
  std::vector<std::string> paths;
  bool all = false;
  bool deletedOnly = false;
  bool json = false;
  bool noSlack = false;
};

int Finish(const RecoverCliOptions& o, const RecoverSummary& summary, bool missing, const StderrReporter& reporter);

int RunRecover(const RecoverCliOptions& o) {
  if (o.cnids.empty() && o.paths.empty() && !o.all && !o.deletedOnly) {
    fmt::print(stderr, "mendora-cli recover: nothing chosen: give --cnid, --path, --all or --deleted-only\n");
    return kExitUsage;
  }
  DeviceList media;
  VolumeTarget target;
  if (!OpenVolumeTarget(o.target, media, target)) return target.failureStatus;
  const std::string where = target.device->displayName + ": " + target.partition->name;
  if (!CheckRecoverDestination(o.out, *target.device)) return kExitFailure;
  StderrReporter reporter("recover");
  HfsVolume volume;
  const ops::AnalyseResult opened = ops::OpenVolume(
      volume, {{target.device, target.partition, &reporter, &reporter}, !o.noSlack});
  if (opened.status == ops::ActionStatus::Busy) return kExitFailure;
  if (opened.canceled) return kExitCanceled;  // the analysis wrote its cancel line
  if (opened.status == ops::ActionStatus::WrongFileSystem) {
    fmt::print(stderr, "mendora-cli: {}: not an HFS-family volume ({})\n", where,
               target.partition->fileSystem.empty() ? "no file system" : target.partition->fileSystem);
    return kExitFailure;
  }

  const ops::RecordSelection selection =
      ops::SelectRecords(volume, {o.cnids, o.paths, o.all, o.deletedOnly});
  if (selection.needsPath) {
    fmt::print(stderr, "mendora-cli recover: {}: carved files have no catalog node IDs or deleted records; "
                       "use --path or --all\n", where);
    return kExitUsage;
  }
  for (const std::uint32_t cnid : selection.missingIds)
    fmt::print(stderr, "mendora-cli: {}: no record under ID {}\n", where, cnid);
  for (const std::string& p : selection.missingPaths)
    fmt::print(stderr, "mendora-cli: {}: no record with the path {}\n", where, p);
  const bool missing = !selection.missingIds.empty() || !selection.missingPaths.empty();
  const ops::RecoverResult recovered = ops::RecoverRecords(volume, selection, o.out);
  return Finish(o, recovered.summary, missing, reporter);
}

// Prints the files attempted and the summary; the exit status.
int Finish(const RecoverCliOptions& o, const RecoverSummary& summary, bool missing, const StderrReporter& reporter) {
  if (o.json) {
    Json files = Json::array();
    for (const RecoveredFile& f : summary.entries) {
      Json file{{"path", f.path}, {"outPath", f.outPath}};
      if (!f.nameOnDisk.empty()) file["nameOnDisk"] = f.nameOnDisk;
      file["cnid"] = f.record ? Json(f.record->cnid) : Json(nullptr);
      file["size"] = f.size;
      file["status"] = RecoverStatusText(f.status);
      files.push_back(std::move(file));
    }
    const Json doc{{"files", std::move(files)}, {"summary", RecoverSummaryJson(summary)}};
    fmt::print("{}\n", doc.dump(2, ' ', false, Json::error_handler_t::replace));
  } else {
    for (const RecoveredFile& f : summary.entries)
      fmt::print("{}\t{}\t{}\n", RecoverStatusText(f.status), f.size,
                 SanitizeUtf8(f.outPath.empty() ? f.path : f.outPath));
    fmt::print("{}\n", RecoverSummaryLine(summary));
  }
  return RecoverExitStatus(summary, missing, reporter);
}

}  // namespace

void AddRecoverCommand(CLI::App& app, CommandRunner& runner) {
  auto o = std::make_shared<RecoverCliOptions>();
  CLI::App* sub = app.add_subcommand(
      "recover", "Analyse an HFS-family volume and copy found records into a folder, overwriting nothing");
  AddVolumeTargetOptions(sub, o->target);
  sub->add_option("--out", o->out, "Existing folder to write into (not on the medium)")->required();
  sub->add_option("--cnid", o->cnids, "Every record under this catalog node ID, and what lies below it");
  sub->add_option("--path", o->paths, "Every record of this path (as analyse prints it), and what lies below it");
  sub->add_flag("--all", o->all, "Every top-level folder");
  sub->add_flag("--deleted-only", o->deletedOnly,
                "Only deleted records (kinds 1 and 2) and what lies under Extra Found Files; "
                "alone it means --all");
  sub->add_flag("--json", o->json, "Print JSON instead of lines");
  sub->add_flag("--no-slack", o->noSlack, "Read only the records the nodes list, not those left in their unused bytes");
  sub->callback([&runner, o] { runner = [o] { return RunRecover(*o); }; });
}

}  // namespace mendora::cli
