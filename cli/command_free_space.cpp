// mendora-cli free-space: copies the unallocated blocks of an HFS Plus or HFSX volume into a file.
#include <fmt/core.h>

#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/stderr_reporter.h"
#include "cli/volume_target.h"
#include "device/operation/operation.h"
#include "ops/volume_actions.h"

namespace mendora::cli {

namespace {

struct FreeSpaceOptions {
  VolumeTargetOptions target;
  std::string out;
  bool keepOffsets = false;
  bool force = false;
};

int RunFreeSpace(const FreeSpaceOptions& o) {
  DeviceList media;
  VolumeTarget target;
  if (!OpenVolumeTarget(o.target, media, target)) return target.failureStatus;
  const PartitionEntry& p = *target.partition;
  StderrReporter reporter("free space");
  const ops::FreeSpaceActionResult r = ops::ExtractFreeSpace(
      {{target.device, target.partition, &reporter, &reporter}, o.out, o.keepOffsets, o.force});
  if (r.status == ops::ActionStatus::WrongFileSystem) {
    fmt::print(stderr, "mendora-cli: {}: {}: {} ({}; free space needs HFS+ or HFSX)\n",
               target.device->displayName, p.name, kWrongFileSystemText,
               p.fileSystem.empty() ? "none" : p.fileSystem);
    return kExitFailure;
  }
  if (r.extraction.outputCreated)
    fmt::print("{}: {} free blocks of {} bytes written{}\n", o.out, r.extraction.writtenBlocks,
               p.blockSize, o.keepOffsets ? " at their volume offsets" : "");
  if (r.canceled) return kExitCanceled;  // the operation wrote its cancel line
  return r.extraction.ok && reporter.worstLevel() < kLogError ? kExitOk : kExitFailure;
}

}  // namespace

void AddFreeSpaceCommand(CLI::App& app, CommandRunner& runner) {
  auto o = std::make_shared<FreeSpaceOptions>();
  CLI::App* sub = app.add_subcommand(
      "free-space", "Copy the unallocated blocks of an HFS Plus or HFSX volume into a file");
  AddVolumeTargetOptions(sub, o->target);
  sub->add_option("--out", o->out, "Output file (never on the medium read)")->required();
  sub->add_flag("--keep-offsets", o->keepOffsets,
                "Write each free block at its offset in the volume instead of one after another");
  sub->add_flag("--force", o->force, "Overwrite an existing output file");
  sub->callback([&runner, o] { runner = [o] { return RunFreeSpace(*o); }; });
}

}  // namespace mendora::cli
