// mendora-cli recover: analyse an HFS-family volume and copy the chosen records out into a
// folder, with their folder paths and modification times, overwriting nothing.
#include <fmt/core.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/stderr_reporter.h"
#include "cli/volume_target.h"
#include "device/operation.h"
#include "device/text_codec.h"
#include "hfsplus/analyse.h"
#include "hfsplus/recover.h"
#include "hfsplus/record_paths.h"
#include "scan/file_type_scan.h"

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

// The filter mark that --deleted-only gives: records of kinds 1 and 2, everything under
// "Extra Found Files", and the folders on their paths.
constexpr std::int32_t kDeletedMark = 1;

void MarkDeleted(HfsVolume& v) {
  struct Item {
    CatalogNode* node;
    bool underFound;
  };
  std::vector<Item> order;  // parents before their children
  std::unordered_map<const CatalogNode*, CatalogNode*> parentOf;
  for (const CatalogNode* top : TopLevelRecords(v)) {
    std::vector<Item> stack{{const_cast<CatalogNode*>(top), top->cnid == kExtraFoundFilesKey &&
                                                               top->parentId == 0}};
    while (!stack.empty()) {
      Item item = stack.back();
      stack.pop_back();
      order.push_back(item);
      for (CatalogNode* c : item.node->children) {
        parentOf[c] = item.node;
        stack.push_back({c, item.underFound});
      }
    }
  }
  for (const Item& item : order) {
    const bool deleted = item.node->kind == kKindFolderMarked || item.node->kind == kKindFileMarked;
    if (!deleted && !item.underFound) continue;
    for (CatalogNode* n = item.node; n && n->filterMark != kDeletedMark;) {
      n->filterMark = kDeletedMark;
      const auto p = parentOf.find(n);
      n = p == parentOf.end() ? nullptr : p->second;
    }
  }
}

const char* StatusText(RecoverStatus s) {
  switch (s) {
    case RecoverStatus::Ok: return "ok";
    case RecoverStatus::Partial: return "partial";
    case RecoverStatus::Failed: return "failed";
  }
  return "failed";
}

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
  std::string why;
  if (!IsRecoverDestinationAllowed(o.out, *target.device, &why)) {
    fmt::print(stderr, "mendora-cli: {}: refused as the destination: {}\n", o.out, why);
    return kExitFailure;
  }
  StderrReporter reporter("recover");
  HfsVolume volume;
  volume.examineSlack = !o.noSlack;
  volume.device = target.device;
  volume.partition = target.partition;
  volume.messageReceiver = &reporter;
  volume.progressReceiver = &reporter;

  bool known = true;
  const bool fileType = target.partition->fileSystem == kFileTypeFileSystem;
  RunOperation(LinesFor(OperationKind::Analyse, target.device->displayName, target.partition->name),
               &reporter, &reporter, [&](OperationRun&) {
                 if (fileType)
                   BuildFileTypeFolders(volume);
                 else
                   known = AnalyseByFileSystem(volume);
               });
  if (CancelRequested()) return kExitCanceled;  // the analysis wrote its cancel line
  if (!known) {
    fmt::print(stderr, "mendora-cli: {}: not an HFS-family volume ({})\n", where,
               target.partition->fileSystem.empty() ? "no file system" : target.partition->fileSystem);
    return kExitFailure;
  }

  RecoverOptions options;
  options.destination = o.out;
  RecoverSummary summary;
  bool missing = false;
  if (fileType) {
    // Carved files: no node IDs, nothing deleted; the folders from "Root" down by path.
    if (!o.cnids.empty() || (o.deletedOnly && !o.all && o.paths.empty())) {
      fmt::print(stderr, "mendora-cli recover: {}: carved files have no catalog node IDs or deleted records; "
                         "use --path or --all\n", where);
      return kExitUsage;
    }
    std::vector<const FileTypeNode*> chosen;
    std::unordered_set<std::string> found;
    WalkFileTypeNodes(volume, [&](const FileTypeNode& n, std::size_t depth, const std::string& path) {
      if ((o.all && depth == 0) || std::find(o.paths.begin(), o.paths.end(), path) != o.paths.end()) {
        chosen.push_back(&n);
        found.insert(path);
      }
    });
    for (const std::string& p : o.paths)
      if (!found.count(p)) {
        fmt::print(stderr, "mendora-cli: {}: no record with the path {}\n", where, p);
        missing = true;
      }
    RunOperation(LinesFor(OperationKind::Recover, target.device->displayName, target.partition->name),
                 &reporter, &reporter, [&](OperationRun&) {
                   summary = RecoverFileTypeNodes(volume, chosen, options, StreamFileTypeContent);
                 });
    return Finish(o, summary, missing, reporter);
  }

  std::vector<const CatalogNode*> selection;
  for (const std::uint32_t cnid : o.cnids) {
    const auto [first, last] = volume.records.equal_range(cnid);
    if (first == last) {
      fmt::print(stderr, "mendora-cli: {}: no record under ID {}\n", where, cnid);
      missing = true;
    }
    for (auto it = first; it != last; ++it) selection.push_back(&it->second);
  }
  if (!o.paths.empty()) {
    std::unordered_set<std::string> wanted(o.paths.begin(), o.paths.end());
    std::unordered_set<std::string> found;
    WalkTree(volume, [&](const CatalogNode& record, std::size_t, const std::string& path) {
      if (wanted.count(path)) {
        selection.push_back(&record);
        found.insert(path);
      }
    });
    for (const std::string& p : o.paths)
      if (!found.count(p)) {
        fmt::print(stderr, "mendora-cli: {}: no record with the path {}\n", where, p);
        missing = true;
      }
  }
  const bool allTop = o.all || (o.deletedOnly && o.cnids.empty() && o.paths.empty());
  if (allTop)
    for (const CatalogNode* top : TopLevelRecords(volume)) selection.push_back(top);
  if (o.deletedOnly) {
    MarkDeleted(volume);
    options.filterMark = kDeletedMark;
    std::erase_if(selection, [](const CatalogNode* n) { return n->filterMark != kDeletedMark; });
  }

  RunOperation(LinesFor(OperationKind::Recover, target.device->displayName, target.partition->name),
               &reporter, &reporter,
               [&](OperationRun&) { summary = RecoverRecords(volume, selection, options); });
  return Finish(o, summary, missing, reporter);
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
      file["status"] = StatusText(f.status);
      files.push_back(std::move(file));
    }
    const Json doc{{"files", std::move(files)},
                   {"summary", Json{{"files", summary.files},
                                    {"folders", summary.folders},
                                    {"bytes", summary.bytes},
                                    {"partial", summary.partial},
                                    {"failed", summary.failed},
                                    {"refused", summary.refused},
                                    {"canceled", summary.canceled}}}};
    fmt::print("{}\n", doc.dump(2, ' ', false, Json::error_handler_t::replace));
  } else {
    for (const RecoveredFile& f : summary.entries)
      fmt::print("{}\t{}\t{}\n", StatusText(f.status), f.size,
                 SanitizeUtf8(f.outPath.empty() ? f.path : f.outPath));
    fmt::print("{} files, {} folders, {} bytes written; {} partial, {} failed\n", summary.files,
               summary.folders, summary.bytes, summary.partial, summary.failed);
  }
  if (summary.canceled || CancelRequested()) return kExitCanceled;  // the cancel line is written
  const bool ok = !summary.refused && !missing && summary.partial == 0 && summary.failed == 0 &&
                  reporter.worstLevel() < kLogError;
  return ok ? kExitOk : kExitFailure;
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
