// mendora-cli free-space: copies the unallocated blocks of an HFS Plus or HFSX volume into a file.
#include <fmt/core.h>

#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/stderr_reporter.h"
#include "cli/volume_target.h"
#include "device/operation.h"
#include "hfsplus/free_space.h"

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
  if (p.fileSystem != "HFS+" && p.fileSystem != "HFSX") {
    fmt::print(stderr, "mendora-cli: {}: {}: The file system is not correct ({}; free space needs HFS+ or HFSX)\n",
               target.device->displayName, p.name, p.fileSystem.empty() ? "none" : p.fileSystem);
    return kExitFailure;
  }
  StderrReporter reporter("free space");
  HfsVolume volume;
  volume.device = target.device;
  volume.partition = target.partition;
  volume.messageReceiver = &reporter;
  volume.progressReceiver = &reporter;
  FreeSpaceResult result;
  const OperationLines lines =
      LinesFor(OperationKind::ExtractFreeSpace, target.device->displayName, p.name);
  RunOperation(lines, &reporter, &reporter, [&](OperationRun&) {
    result = ExtractFreeSpace(o.out, o.keepOffsets, volume, o.force);
  });
  if (result.outputCreated)
    fmt::print("{}: {} free blocks of {} bytes written{}\n", o.out, result.writtenBlocks,
               p.blockSize, o.keepOffsets ? " at their volume offsets" : "");
  if (CancelRequested()) return kExitCanceled;  // the operation wrote its cancel line
  return result.ok && reporter.worstLevel() < kLogError ? kExitOk : kExitFailure;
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
