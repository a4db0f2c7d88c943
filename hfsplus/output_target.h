// Where an output file may go: never onto the medium being read.
#pragma once

#include <string>

#include "device/disk_device.h"

namespace mendora {

// True when a file may be written at path while medium is read. False, with the reason in
// *why, when path names the medium itself (or the file behind a loop device medium), names a
// device, or lies in a folder whose file system sits on a block device of the medium: the
// device, a partition of it, the disk it is a partition of, or a device built on any of
// these (device mapper, software RAID). File systems without a block device (tmpfs, overlays)
// cannot be traced and pass. An existing path must be a plain file.
bool IsOutputAllowed(const std::string& path, const DiskDevice& medium, std::string* why);

// Opens path for writing only, after IsOutputAllowed: creates it, or with overwrite truncates
// an existing file. Returns the descriptor, or -1 with the reason in *why (an existing file
// without overwrite: "exists").
int OpenOutputFile(const std::string& path, const DiskDevice& medium, bool overwrite,
                   std::string* why);

}  // namespace mendora
