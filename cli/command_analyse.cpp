// mendora-cli analyse: analyse and mount one partition and print its folder tree.
#include <fmt/core.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/media_output.h"
#include "cli/stderr_reporter.h"
#include "cli/volume_target.h"
#include "device/operation.h"
#include "device/text_codec.h"
#include "hfsplus/analyse.h"
#include "hfsplus/format.h"
#include "hfsplus/record_paths.h"

namespace mendora::cli {

namespace {

using Json = nlohmann::ordered_json;

struct AnalyseOptions {
  VolumeTargetOptions target;
  bool json = false;
  bool noSlack = false;
};

std::string TreeText(const HfsVolume& v) {
  std::string out;
  WalkTree(v, [&out](const CatalogNode& n, std::size_t depth, const std::string&) {
    const bool marked = n.kind == kKindFolderMarked || n.kind == kKindFileMarked;
    const bool folder = IsFolderKind(n.kind);
    out.append(2 * depth, ' ');
    out += SanitizeUtf8(Utf16ToUtf8(n.name));
    if (folder) out += '/';
    if (marked) out += "  [marked]";
    if (!folder) {
      out += fmt::format("  {} bytes ({})  created {}  modified {}", n.size,
                         FormatSize(static_cast<std::int64_t>(n.size)), FormatHfsTime(n.createTime),
                         FormatHfsTime(n.modifyTime));
    }
    out += '\n';
  });
  return out;
}

std::string TreeJson(const HfsVolume& v) {
  const auto paths = RecordPaths(v);
  Json records = Json::array();
  std::uint32_t key = 0;
  std::uint32_t version = 0;
  bool first = true;
  for (const auto& [k, n] : v.records) {
    version = !first && k == key ? version + 1 : 0;
    key = k;
    first = false;
    Json extents = Json::array();
    for (const Extent& e : n.extents)
      extents.push_back(Json{{"startBlock", e.startBlock}, {"blockCount", e.blockCount}});
    const auto path = paths.find(&n);
    records.push_back(Json{
        {"cnid", k},
        {"version", version},
        {"parentId", n.parentId},
        {"kind", static_cast<unsigned>(n.kind)},
        {"name", Utf16ToUtf8(n.name)},
        {"size", n.size},
        {"createTime", n.createTime},
        {"modifyTime", n.modifyTime},
        {"extents", std::move(extents)},
        {"path", path != paths.end() ? path->second : Utf16ToUtf8(n.name)},
    });
  }
  const Json doc{{"partition", PartitionJson(*v.partition)}, {"records", std::move(records)}};
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

int RunAnalyse(const AnalyseOptions& o) {
  DeviceList media;
  VolumeTarget target;
  if (!OpenVolumeTarget(o.target, media, target)) return target.failureStatus;
  DiskDevice& medium = *target.device;
  PartitionEntry* partition = target.partition;
  const std::string& fs = partition->fileSystem;
  if (fs != "HFS+" && fs != "HFSX" && fs != "HFS" && fs != "HFSD") {
    fmt::print(stderr, "mendora-cli: {}: partition {} holds {}, not a volume of the HFS family\n",
               medium.displayName, partition->name, fs.empty() ? "no known file system" : fs);
    return kExitFailure;
  }

  StderrReporter reporter("analyse");
  HfsVolume volume;
  volume.examineSlack = !o.noSlack;
  volume.device = &medium;
  volume.partition = partition;
  volume.messageReceiver = &reporter;
  volume.progressReceiver = &reporter;
  const OperationLines lines = LinesFor(OperationKind::Analyse, medium.displayName, partition->name);
  bool canceled = false;
  RunOperation(lines, &reporter, &reporter, [&](OperationRun& run) {
    AnalyseByFileSystem(volume);
    canceled = run.WriteCancelLine();
    run.Log(fmt::format("Mount: {}: {} files,please wait...", medium.displayName, partition->name));
    run.WriteCompletionLine();
  });
  fmt::print("{}", o.json ? TreeJson(volume) : TreeText(volume));
  if (canceled) return kExitCanceled;
  return reporter.worstLevel() >= kLogError ? kExitFailure : kExitOk;
}

}  // namespace

void AddAnalyseCommand(CLI::App& app, CommandRunner& runner) {
  auto o = std::make_shared<AnalyseOptions>();
  CLI::App* sub = app.add_subcommand(
      "analyse", "Analyse and mount an HFS-family partition and print its folder tree");
  AddVolumeTargetOptions(sub, o->target);
  sub->add_flag("--json", o->json, "Print JSON instead of the tree");
  sub->add_flag("--no-slack", o->noSlack, "Read only the records the nodes list, not those left in their unused bytes");
  sub->callback([&runner, o] { runner = [o] { return RunAnalyse(*o); }; });
}

}  // namespace mendora::cli
