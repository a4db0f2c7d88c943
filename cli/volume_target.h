// The volume a content command reads: MEDIUM opened as every command opens it, and the
// partition that --partition names.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "cli/media_spec.h"
#include "device/disk_device.h"

namespace mendora::cli {

struct VolumeTarget {
  DiskDevice* device = nullptr;
  PartitionEntry* partition = nullptr;
};

// What a content command is told about its volume: MEDIUM or an assembled medium, and the
// partition's selector (a name, or '#N').
struct VolumeTargetOptions {
  std::string medium;
  AssembledMediumOptions assembled;
  std::string partition;
};

// Adds MEDIUM, the assembled-medium options and the required --partition to a command.
void AddVolumeTargetOptions(CLI::App* command, VolumeTargetOptions& options);

// Opens the medium into media and picks its partition; false with a message on stderr when
// either fails. A name shared by several entries takes the first, with a warning.
bool OpenVolumeTarget(const VolumeTargetOptions& options, DeviceList& media, VolumeTarget& target);

}  // namespace mendora::cli
