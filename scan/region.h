// Regions: byte ranges of a medium entered by hand, listed as partitions of kind 0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/disk_device.h"
#include "device/operation/report.h"

namespace mendora {

// The units of the region dialog's unit boxes, in their order.
enum class RegionUnit : std::uint8_t { Bytes = 0, KB = 1, MB = 2, GB = 3, TB = 4, Sectors = 5 };

inline constexpr std::array<std::string_view, 6> kRegionUnitNames = {"Bytes", "KB", "MB",
                                                                     "GB",    "TB", "Sectors"};

// The message the dialog shows when its OK check fails.
inline constexpr std::string_view kRegionParameterError = "parameter error!";

// A unit by its text, case-insensitive.
std::optional<RegionUnit> ParseRegionUnit(std::string_view text);

// v in the unit as bytes ("TB" uses only the low 24 bits of v); nothing when v is negative or
// the product does not fit 64 bits.
std::optional<std::uint64_t> RegionUnitBytes(std::int64_t v, RegionUnit unit,
                                             std::uint32_t sectorSize);

// The dialog's edit-field reading: a signed decimal number; text that is not one gives 0.
std::int64_t RegionFieldNumber(std::string_view text);

struct RegionRange {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
};

// The dialog's OK check: both values converted, the size not 0 and start + size below the
// medium's size (ending exactly at the medium's end is refused). Nothing when it fails.
std::optional<RegionRange> CheckRegionDialog(std::string_view startText, RegionUnit startUnit,
                                             std::string_view sizeText, RegionUnit sizeUnit,
                                             std::uint64_t mediumBytes, std::uint32_t sectorSize);

// "Region%d On %s" for the region about to be appended to device.
std::string RegionName(const DiskDevice& device);

// Appends the region [start, start + size) to device's partitions, recognising an HFS-family
// header 1,024 bytes in. False, after an open error, when the medium cannot be opened; a failed
// read of its first 8 sectors is reported and the region is still created as "Unknown".
bool CreateRegion(DiskDevice& device, std::uint64_t start, std::uint64_t size, Reporter* messages);

// Removes the region an item text names ("Region… On <displayName>"): the first partition of
// that name on the medium whose displayName follows the first " On ". False when the text
// names no region or either is not found.
bool RemoveRegion(DeviceList& devices, std::string_view itemText);

}  // namespace mendora
