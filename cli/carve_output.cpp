#include "cli/carve_output.h"

#include <fmt/core.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "cli/exit_status.h"
#include "cli/file_type_output.h"
#include "cli/recover_summary.h"
#include "device/hfs_flavour.h"
#include "device/operation/operation.h"
#include "device/text_codec.h"
#include "ops/carve_actions.h"
#include "ops/volume_actions.h"
#include "scan/file_types.h"

namespace mendora::cli {

namespace {

using Json = nlohmann::ordered_json;

bool ReadsFreeSpace(const PartitionEntry& p) {
  const HfsFlavour f = FlavourOf(p);
  return f == HfsFlavour::Plus || f == HfsFlavour::X;
}

}  // namespace

PartitionEntry* FreeOnlyVolume(DiskDevice& device, PartitionEntry* named) {
  if (named != nullptr) {
    if (ReadsFreeSpace(*named)) return named;
    fmt::print(stderr, "mendora-cli: {}: {}: {} ({}; --free-only needs HFS+ or HFSX)\n", device.displayName,
               named->name, kWrongFileSystemText, named->fileSystem.empty() ? "none" : named->fileSystem);
    return nullptr;
  }
  std::vector<PartitionEntry*> volumes;
  for (PartitionEntry& p : device.partitions)
    if (ReadsFreeSpace(p)) volumes.push_back(&p);
  if (volumes.size() == 1) return volumes.front();
  if (volumes.empty())
    fmt::print(stderr, "mendora-cli: {}: no HFS+ or HFSX volume, whose free blocks --free-only reads\n",
               device.displayName);
  else
    fmt::print(stderr, "mendora-cli: {}: {} HFS+ or HFSX volumes; name one with --partition\n",
               device.displayName, volumes.size());
  return nullptr;
}

int WriteCarvedFiles(DiskDevice& device, PartitionEntry& fileTypePartition, const std::string& out,
                     bool json, StderrReporter& reporter) {
  HfsVolume volume;
  const ops::AnalyseResult opened = ops::OpenVolume(volume, {{&device, &fileTypePartition, &reporter, &reporter}});
  if (opened.status != ops::ActionStatus::Done) return kExitFailure;
  if (opened.canceled) return kExitCanceled;
  const ops::RecoverResult written = ops::WriteFileTypeFiles(volume, out);
  if (written.status != ops::ActionStatus::Done) return kExitFailure;
  const RecoverSummary& summary = written.summary;

  const SignatureIndex& hits = device.scanState.signatures;
  auto sourceOf = [&](const FileTypeNode& n) {
    const auto hit = hits.find(n.offset);
    return SizeSourceName(hit != hits.end() ? hit->sizeSource : HitSizeSource::NextHit);
  };
  if (json) {
    Json files = Json::array();
    for (const RecoveredFile& f : summary.entries) {
      if (f.fileTypeRecord == nullptr) continue;
      const FileTypeNode& n = *f.fileTypeRecord;
      files.push_back(Json{{"path", f.path},
                           {"outPath", f.outPath},
                           {"offset", n.offset},
                           {"size", n.size},
                           {"sizeSource", sourceOf(n)},
                           {"status", RecoverStatusText(f.status)}});
    }
    const Json doc{{"files", std::move(files)}, {"summary", RecoverSummaryJson(summary)}};
    fmt::print("{}\n", doc.dump(2, ' ', false, Json::error_handler_t::replace));
  } else {
    for (const RecoveredFile& f : summary.entries) {
      if (f.fileTypeRecord == nullptr) continue;
      const FileTypeNode& n = *f.fileTypeRecord;
      fmt::print("{}\t{}\t{}\t{}\t{}\n", RecoverStatusText(f.status), n.offset, n.size, sourceOf(n),
                 SanitizeUtf8(f.outPath.empty() ? f.path : f.outPath));
    }
    fmt::print("{}\n", RecoverSummaryLine(summary));
  }
  return RecoverExitStatus(summary, false, reporter);
}

}  // namespace mendora::cli
