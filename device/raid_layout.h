// The stripe layout of a virtual RAID set, held by its DiskDevice.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace mendora {

// RaidBlock::blockKind.
enum RaidBlockKind : std::uint8_t {
  kRaidData = 0,
  kRaidParityP = 1,
  kRaidParityQ = 2,
};

// RaidRow::reconstruction.
enum RaidReconstruction : std::uint8_t {
  kRaidIntact = 0,         // nothing missing that a read needs, or nothing to rebuild from
  kRaidRebuildFromP = 1,   // one data block missing, rebuilt by XOR of the others and P
  kRaidTwoDataMissing = 2,
  kRaidDataAndPMissing = 3,
};

// One member's block in a layout row.
struct RaidBlock {
  std::uint32_t member = 0;      // grid column, which is the member's place in the member list
  std::string memberPath;
  std::int64_t memberSize = 0;
  std::uint8_t blockKind = kRaidData;
  std::uint32_t missing = 0;     // non-zero when the member is marked missing
};

// One layout-grid row. Data blocks are keyed by their data number modulo the data blocks per
// row, "P" by column count − 1 and "Q" by column count, so parity sorts after the data.
struct RaidRow {
  std::uint8_t reconstruction = kRaidIntact;
  std::map<std::uint16_t, RaidBlock> blocks;
};

// Layout rows by grid row number.
using RaidLayout = std::map<std::uint16_t, RaidRow>;

}  // namespace mendora
