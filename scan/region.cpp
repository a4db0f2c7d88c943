#include "scan/region.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "device/byte_view.h"
#include "device/fs_identify.h"
#include "device/sector_reader.h"
#include "scan/partition_name.h"

namespace mendora {

namespace {

constexpr std::string_view kErrorKind = "error";
constexpr std::uint32_t kRegionReadSectors = 8;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

std::int64_t AsOffset(std::uint64_t v) {
  return v > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(v);
}

}  // namespace

std::optional<RegionUnit> ParseRegionUnit(std::string_view text) {
  for (std::size_t i = 0; i < kRegionUnitNames.size(); ++i)
    if (EqualsIgnoringCase(text, kRegionUnitNames[i])) return static_cast<RegionUnit>(i);
  return std::nullopt;
}

std::optional<std::uint64_t> RegionUnitBytes(std::int64_t v, RegionUnit unit,
                                             std::uint32_t sectorSize) {
  if (v < 0) return std::nullopt;
  auto value = static_cast<std::uint64_t>(v);
  std::uint64_t factor = 1;
  switch (unit) {
    case RegionUnit::Bytes: factor = 1; break;
    case RegionUnit::KB: factor = 1ull << 10; break;
    case RegionUnit::MB: factor = 1ull << 20; break;
    case RegionUnit::GB: factor = 1ull << 30; break;
    case RegionUnit::TB:
      factor = 1ull << 40;
      value &= 0xFFFFFF;
      break;
    case RegionUnit::Sectors: factor = sectorSize; break;
  }
  if (factor != 0 && value > UINT64_MAX / factor) return std::nullopt;
  return value * factor;
}

std::int64_t RegionFieldNumber(std::string_view text) {
  std::int64_t v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  return error == std::errc{} && end == text.data() + text.size() ? v : 0;
}

std::optional<RegionRange> CheckRegionDialog(std::string_view startText, RegionUnit startUnit,
                                             std::string_view sizeText, RegionUnit sizeUnit,
                                             std::uint64_t mediumBytes, std::uint32_t sectorSize) {
  const auto start = RegionUnitBytes(RegionFieldNumber(startText), startUnit, sectorSize);
  const auto size = RegionUnitBytes(RegionFieldNumber(sizeText), sizeUnit, sectorSize);
  if (!start || !size || *size == 0) return std::nullopt;
  if (*start > UINT64_MAX - *size || *start + *size >= mediumBytes) return std::nullopt;
  // Partition offsets are signed 64-bit.
  if (*start + *size > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return RegionRange{*start, *size};
}

std::string RegionName(const DiskDevice& device) {
  const std::string suffix = " On " + device.displayName;
  return "Region" + std::to_string(UnusedNameNumber(device, device.partitions.size() + 1, "Region", suffix)) + suffix;
}

bool CreateRegion(DiskDevice& device, std::uint64_t start, std::uint64_t size, Reporter* messages) {
  SectorReader reader;
  reader.device = &device;
  if (!reader.Open()) {
    SendOpenError(messages, kErrorKind, device.displayName, kLogError);
    return false;
  }
  const std::uint32_t sector = device.sectorSize != 0 && device.sectorSize <= 65536 ? device.sectorSize : 512;
  std::vector<std::uint8_t> bytes(std::size_t{sector} * kRegionReadSectors);
  const FillResult read = reader.Fill(bytes.data(), static_cast<std::uint32_t>(bytes.size()), start);
  const std::uint32_t got = read.delivered == 0 ? 0 : read.inMedium;
  if (got == 0) SendReadError(messages, kErrorKind, device.displayName, AsOffset(start), kLogError);

  PartitionEntry e;
  e.devicePath = device.path;
  e.name = RegionName(device);
  e.fileSystem = "Unknown";
  e.start = AsOffset(start);
  e.size = AsOffset(size);
  e.sectorSize = device.sectorSize;
  e.metaOffset = 0;
  e.altOffset = 0;
  const ByteView header = ByteView(bytes.data(), got).Sub(kVolumeHeaderOffset, kVolumeHeaderBytes);
  if (got != 0 && IsHfsFamilyHeader(header)) FillHfsFamily(header, e);
  e.label = "Region";
  device.partitions.push_back(std::move(e));
  reader.Close();
  return true;
}

bool RemoveRegion(DeviceList& devices, std::string_view itemText) {
  if (itemText.substr(0, 6) != "Region") return false;
  const std::size_t on = itemText.find(" On ");
  if (on == std::string_view::npos) return false;
  const std::string_view mediumName = itemText.substr(on + 4);
  for (DiskDevice& d : devices) {
    if (d.displayName != mediumName) continue;
    const auto it = std::find_if(d.partitions.begin(), d.partitions.end(),
                                 [&](const PartitionEntry& p) { return p.name == itemText; });
    if (it == d.partitions.end()) return false;
    d.partitions.erase(it);
    return true;
  }
  return false;
}

}  // namespace mendora
