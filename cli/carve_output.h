// What the carve command does beyond listing its hits: the volume --free-only scans, and the
// found files written into a folder (--out).
#pragma once

#include <string>

#include "cli/stderr_reporter.h"
#include "device/disk_device.h"

namespace mendora::cli {

// The volume a free-space carve reads: the partition named, or without one the medium's only
// HFS Plus or HFSX volume. Null after a message on stderr when that is no HFS Plus or HFSX
// volume, or when the medium holds none or several.
PartitionEntry* FreeOnlyVolume(DiskDevice& device, PartitionEntry* named);

// Writes the files of the file-type result fileTypePartition into the folder out in its folder
// layout ("JPG0/0.JPG", ...), with recover's rules, and prints each file written (status,
// offset, size, how its end was found, path below out) and the summary, or the same as JSON.
// The exit status.
int WriteCarvedFiles(DiskDevice& device, PartitionEntry& fileTypePartition, const std::string& out,
                     bool json, StderrReporter& reporter);

}  // namespace mendora::cli
