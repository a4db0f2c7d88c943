// Assembled media on the command line: a virtual RAID set (--raid or --raid-grid with its
// --member list) or a logical volume (--lv rows). With either, a command's MEDIUM argument is
// left out and the command acts on the assembled medium only.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/media.h"
#include "device/disk_device.h"

namespace mendora::cli {

struct AssembledMediumOptions {
  std::string raidFile;              // --raid FILE.mndd
  bool raidGrid = false;             // --raid-grid
  std::vector<std::string> members;  // --member, in member order
  std::vector<int> missing;          // --missing, 0-based member indexes
  int raidType = -1;                 // --raid-type
  int raidLayout = -1;               // --raid-layout
  std::string blockSize;             // --block-size
  std::string raidOffset;            // --raid-offset
  std::string delay;                 // --delay
  std::vector<std::string> lvRows;   // --lv PATH:START:SIZE

  bool Given() const { return !raidFile.empty() || raidGrid || !lvRows.empty(); }
};

// Adds the assembled-medium options to a command. `medium` is the command's MEDIUM positional,
// which must not be marked required: the options check after parsing that exactly one of
// MEDIUM and an assembled medium is given, and that the assembled medium's options fit together
// (usage error, exit status 2, otherwise). Uses the command's parse_complete_callback.
void AddAssembledMediumOptions(CLI::App* command, AssembledMediumOptions& options, CLI::Option* medium);

// Builds the assembled medium: first one medium per distinct member or --lv path, in the order
// first given (opened as any MEDIUM; a missing RAID member's path is listed without being
// opened), then the set or volume, analysed like any medium. Returns it (the last device of the
// list; null after the reasons on stderr), and whether its first sectors could be read.
OpenedMedium OpenAssembledMedium(const AssembledMediumOptions& options, DeviceList& devices);

// Block sizes as the RAID options take them: bytes with an optional K or M suffix, a power of
// two from 512 to 32M. The block-size index (512 × 2^index), or nothing.
std::optional<int> ParseRaidBlockSize(const std::string& text);

// Byte counts: a whole number with an optional unit B, K/KB, M/MB, G/GB, T/TB (powers of 1024)
// or S/Sectors (× sectorSize), case-insensitive. Nothing when not a whole number or beyond 2^63.
std::optional<std::int64_t> ParseByteCount(const std::string& text, std::uint32_t sectorSize = 512);

}  // namespace mendora::cli
