// --scan-info and --region, taken by every command that reads a medium. After the medium is
// opened (or assembled) the saved scan results are loaded, then each region is created in the
// order given, so --partition can name what they added.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "device/disk_device.h"
#include "scan/region.h"

namespace mendora::cli {

struct MediumScanOptions {
  std::string scanInfo;              // --scan-info FILE.mndscn
  std::vector<std::string> regions;  // --region START,SIZE, in the order given
};

// "START,SIZE", each a whole number of bytes or with a unit of the region dialog ("1MB",
// "2048Sectors"; case-insensitive, no space).
struct RegionArgument {
  std::string startNumber;
  RegionUnit startUnit = RegionUnit::Bytes;
  std::string sizeNumber;
  RegionUnit sizeUnit = RegionUnit::Bytes;
};
std::optional<RegionArgument> ParseRegionArgument(const std::string& text);

// Adds --scan-info and the repeatable --region; a --region that is not START,SIZE is a usage
// error with "parameter error!".
void AddMediumScanOptions(CLI::App* command, MediumScanOptions& options);

// Loads --scan-info into medium as the "Open scan information" operation (its scan results
// reset first), then creates each --region. kExitOk, or the exit status after the reasons on
// stderr: kExitUsage for a region the region dialog's OK check refuses, kExitFailure for a file
// that cannot be read whole or a region that cannot be created.
int ApplyMediumScanOptions(const MediumScanOptions& options, DiskDevice& medium);

}  // namespace mendora::cli
