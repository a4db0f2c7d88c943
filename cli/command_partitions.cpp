// mendora-cli partitions: opens image files or block devices and lists their partitions.
#include <fmt/core.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/assembled_media.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/media.h"
#include "cli/media_output.h"
#include "cli/scan_info_options.h"
#include "device/image_file.h"
#include "device/operation/operation.h"
#include "device/partition_select.h"

namespace mendora::cli {

namespace {

struct PartitionsOptions {
  std::vector<std::string> media;
  AssembledMediumOptions assembled;
  std::string selector;
  MediumScanOptions scan;
  bool json = false;
};

// Keeps only the selected partition of a medium; false (with a message) when there is none.
bool KeepSelectedPartition(DiskDevice& medium, const std::string& selector) {
  bool notUnique = false;
  const PartitionEntry* chosen = SelectPartition(medium, selector, &notUnique);
  if (!chosen) {
    fmt::print(stderr, "mendora-cli: {}: no partition {}\n", medium.displayName, selector);
    return false;
  }
  if (notUnique) {
    fmt::print(stderr, "mendora-cli: warning: {}: more than one partition is named {}; using the first\n",
               medium.displayName, selector);
  }
  const PartitionEntry keep = *chosen;
  medium.partitions.assign(1, keep);
  return true;
}

int RunPartitions(const PartitionsOptions& o) {
  DeviceList media;
  bool ok = true;
  std::string cancelLine = "partitions is canceled";
  if (o.assembled.Given()) {
    DeviceList members;  // stay alive while the assembled medium is listed
    const OpenedMedium opened = OpenAssembledMedium(o.assembled, members);
    const DiskDevice* set = opened.device;
    if (set) media.push_back(*set);
    const int applied = set ? ApplyMediumScanOptions(o.scan, media.back()) : kExitOk;
    if (applied != kExitOk) return applied;
    ok = set && (o.selector.empty() || KeepSelectedPartition(media.back(), o.selector));
    if (!ok && set) media.pop_back();
    ok = ok && opened.firstSectorsRead;
    fmt::print("{}", o.json ? MediaJson(media) : MediaTable(media));
    return FinishCommand(ok, cancelLine);
  }
  for (const std::string& argument : o.media) {
    if (g_cancelRequest.load() != 0) {
      cancelLine = "partitions: " + argument + " is canceled";
      break;
    }
    const OpenedMedium opened = OpenMedium(argument, media);
    if (opened.alreadyOpen) {
      fmt::print(stderr, "mendora-cli: warning: {}: {}\n", argument, kFileAlreadyOpenedText);
      continue;
    }
    if (!opened.device) {
      ok = false;
      continue;
    }
    // Listed with what could be analysed, but a medium that could not be read is no success.
    ok = ok && opened.firstSectorsRead;
    // Each medium gets the same --scan-info and --region.
    const int applied = ApplyMediumScanOptions(o.scan, media.back());
    if (applied == kExitUsage || applied == kExitCanceled) return applied;
    if (applied != kExitOk) {
      media.pop_back();
      ok = false;
      continue;
    }
    if (!o.selector.empty() && !KeepSelectedPartition(media.back(), o.selector)) {
      media.pop_back();
      ok = false;
    }
  }
  fmt::print("{}", o.json ? MediaJson(media) : MediaTable(media));
  return FinishCommand(ok, cancelLine);
}

}  // namespace

void AddPartitionsCommand(CLI::App& app, CommandRunner& runner) {
  auto o = std::make_shared<PartitionsOptions>();
  CLI::App* sub =
      app.add_subcommand("partitions", "Open image files or block devices and list their partitions");
  CLI::Option* medium = sub->add_option("MEDIUM", o->media, "Image file, sparse bundle folder or block device");
  AddAssembledMediumOptions(sub, o->assembled, medium);
  AddMediumScanOptions(sub, o->scan);
  sub->add_option("--partition", o->selector,
                  "Show only the partition of this name (the first of that name), or '#N' "
                  "for the N-th entry counting from 0");
  sub->add_flag("--json", o->json, "Print JSON instead of a table");
  sub->callback([&runner, o] { runner = [o] { return RunPartitions(*o); }; });
}

}  // namespace mendora::cli
