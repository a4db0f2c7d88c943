// What the quick-scan and deep-scan commands share: the medium and optional partition they
// scan, the --save check, the printed results and the progress on a terminal.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "cli/assembled_media.h"
#include "cli/stderr_reporter.h"
#include "cli/volume_target.h"
#include "device/disk_device.h"

namespace mendora::cli {

struct ScanCommandOptions {
  VolumeTargetOptions target;  // partition: a name or '#N'; empty: the whole medium
  std::string savePath;        // --save FILE.mndscn
  bool force = false;
  bool json = false;
};

// Adds MEDIUM, the assembled-medium options, --scan-info, --region, --partition (required when
// partitionRequired), --save, --force and --json.
void AddScanCommandOptions(CLI::App* command, ScanCommandOptions& options, bool partitionRequired);

// Opens the medium into media (loading --scan-info, creating each --region) and picks the
// partition when one is named. kExitOk, or the exit status after a message on stderr when any
// of that fails or when --save names an existing file without --force.
int OpenScanTarget(const ScanCommandOptions& options, DeviceList& media, DiskDevice*& device,
                   PartitionEntry*& partition);

// The exit status of a scan command: 130 after a cancel (the scan's operation has written its
// closing line, the only one), else 0 or 1 by ok.
int ScanCommandStatus(bool ok);

// The medium with all its partitions: JSON (the found-node set as "leafNodes", the signature
// hits as "hits", each FILETYPE partition's "files") or a table followed by the same facts.
std::string ScanResultText(const DiskDevice& device, bool json);

// StderrReporter that also shows the scan map's cells as progress on a terminal.
class ScanMapProgress : public StderrReporter {
 public:
  using StderrReporter::StderrReporter;
  void ScanMapReset(std::uint32_t cellCount) override;
  void ScanMapCell(std::uint64_t stretchOffset) override;

 private:
  std::uint32_t cells_ = 0;
};

}  // namespace mendora::cli
