// Virtual RAID sets: member disks of a striped array read as one medium through a layout grid,
// with a single missing data block per row rebuilt from XOR parity. Inputs are plain data, so
// any front end (the form, the command line, tests) only supplies members, grid and parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/disk_device.h"
#include "device/images/image_source.h"
#include "device/operation/report.h"

namespace mendora {

// One member-list row, in member order: grid column t belongs to member t.
struct RaidMember {
  std::string path;
  std::int64_t size = 0;  // bytes; not used when missing
  bool missing = false;
};

// The layout grid: `columns` columns, each row holding exactly that many cell texts
// (a decimal data number, "P", "Q", or "D" when unassigned).
struct RaidGrid {
  std::uint32_t columns = 0;
  std::vector<std::vector<std::string>> rows;
};

// The parameter panel. Index −1 (or any value out of range) means no valid selection.
struct RaidParameters {
  int type = 0;             // 0 to 4
  int layout = 0;           // parity layout, 0 to 3
  int blockSizeIndex = 7;   // block size 512 × 2^index, index 0 to 16
  std::string offsetText = "0";   // byte offset of the striped area on every member
  std::string delayText = "16";   // rows per parity position for type 4
};

// Everything a set is built from.
struct RaidForm {
  std::vector<RaidMember> members;
  RaidGrid grid;
  RaidParameters parameters;
};

inline constexpr int kRaidMaxBlockSizeIndex = 16;
inline constexpr std::uint32_t kRaidMaxColumns = 1024;
inline constexpr std::uint32_t kRaidMaxRows = 65536;  // row keys are 16-bit
inline constexpr std::uint32_t kRaidMaxCells = 1u << 18;

// 512 × 2^index, or 0 when the index is out of range.
std::uint32_t RaidBlockSizeForIndex(int index);

// The leading decimal number of a text (after blanks, with an optional sign), 0 when there
// is none; true in *whole when nothing but blanks follows it.
std::int64_t RaidDecimalValue(const std::string& text, bool* whole = nullptr);

// sectorSize 512, raidStart from the offset text (its leading decimal number: "" and "x" give
// 0, "64K" gives 64), raidBlockSize from the block-size index (left as it is without a valid
// index). False, with the reason, for a negative offset.
bool ReadRaidParameters(const RaidParameters& parameters, DiskDevice& device,
                        std::string* reason = nullptr);

// raidStart from the offset text again; raidCycleBytes and raidRowBytes from the data blocks of
// all rows and of the first row. False, with the reason, when a cycle exceeds 32 bits.
bool ComputeRaidSizes(const RaidParameters& parameters, DiskDevice& device,
                      std::string* reason = nullptr);

// Builds raidLayout and the set's geometry from the form. Fails (layout left empty, with the
// reason) when more than two members are missing, a grid column has no member, the grid has
// no rows or its first row no data cell, there is no valid block size, the offset is bad, or
// the grid exceeds kRaidMaxColumns, kRaidMaxRows or kRaidMaxCells.
// sizeBytes = whole rows that fit in the smallest present member after raidStart.
bool BuildRaidLayout(const RaidForm& form, DiskDevice& device, std::string* reason = nullptr);

// Empties the scan results and partitions, drops layout and geometry; sizeBytes becomes 0.
// Readers still open on the set keep their members open until they close.
void ReleaseRaidSet(DiskDevice& device);

// One member of a RAID set as a reader opened it: a descriptor of a disk or raw image, or the
// disk an image file in a container format holds.
struct RaidMemberFile {
  int fd = -1;
  std::unique_ptr<ImageSource> image;  // set for a container image; fd is then -1
};

// What a reader opened for the members of a RAID set, by grid column: each distinct member path
// of the layout's first row is opened once, read-only (a container image through its format's
// reader), and shared by every block of that path. Closed by Close or the destructor.
class RaidMembers {
 public:
  RaidMembers() = default;
  ~RaidMembers() { Close(); }
  RaidMembers(const RaidMembers&) = delete;
  RaidMembers& operator=(const RaidMembers&) = delete;

  // False (nothing left open, errno in *error) when the layout is empty, a member does not
  // open, no member is present, or a present block's member is not in the first row.
  // *failedPath names the member that did not open.
  bool Open(const DiskDevice& set, int* error = nullptr, std::string* failedPath = nullptr);
  void Close();
  // A block's member, null when it is not open.
  RaidMemberFile* Of(const RaidBlock& block) const {
    return block.member < byColumn_.size() ? byColumn_[block.member] : nullptr;
  }

 private:
  std::vector<RaidMemberFile*> byColumn_;
  std::vector<std::unique_ptr<RaidMemberFile>> opened_;
};

// Reads length bytes of the set at offset through its open members. Returns length, or the
// bytes copied before the first block that could not be delivered (a failed member read, a
// missing member in a row that cannot be rebuilt, a row without the block asked for); 0 when the
// set has no valid geometry or the row is not in the layout. A missing data block is rebuilt
// only in a row that holds a present "P" and misses nothing else; elsewhere its read fails with
// ENXIO in *error.
std::uint32_t ReadRaid(const DiskDevice& device, const RaidMembers& members, void* buffer,
                       std::uint32_t length, std::uint64_t offset, int* error = nullptr);

// Rebuilds the row's missing block at memberOffset into buffer (blockSize bytes) as the XOR of
// the row's present blocks other than "Q". False when a read fails or delivers nothing, or the
// row has no such block.
bool ReconstructBlock(const RaidRow& row, const RaidMembers& members, void* buffer,
                      std::uint64_t memberOffset, std::uint32_t blockSize, int* error = nullptr);

// An empty VirtualRaid medium named by the number of devices in the list before it, appended
// to the list; returns it.
DiskDevice& AddRaidDevice(DeviceList& devices);

// The create command: releases the set, builds it from the form, opens it and analyses its
// partition map. Level-3 "error" records to messages: 10081 when device is null or not a
// VirtualRaid medium, 10080 with the reason when the build fails, 10074 with the displayName
// when the members do not open. A set whose first sectors cannot be read (wholly or in part) is
// still built, after an error record naming the set and the read error; the result is true.
// Once released, the set is reported to messages with DeviceChanged, built or not.
bool CreateRaidSet(const RaidForm& form, DiskDevice* device, Reporter* messages);

}  // namespace mendora
