#include "device/logical_volume.h"

#include <cstring>

#include "device/partition_map.h"
#include "device/sector_reader.h"

namespace mendora {

namespace {
constexpr const char* kKind = "Logic Volume";
}

DiskDevice* FindDeviceByName(DeviceList& devices, const std::string& displayName) {
  for (DiskDevice& d : devices)
    if (d.displayName == displayName) return &d;
  return nullptr;
}

const DiskDevice* LogicalVolumeOn(const DeviceList& devices, const DiskDevice& medium) {
  for (const DiskDevice& d : devices) {
    if (!d.IsKind(MediumKind::LogicalVolume) || &d == &medium) continue;
    for (const VolumeExtent& e : d.volumeExtents)
      if (e.device == &medium) return &d;
  }
  return nullptr;
}

DiskDevice* BuildLogicalVolume(const std::vector<LogicalVolumeRow>& rows, DeviceList& devices,
                               Reporter* messages) {
  if (rows.empty()) {
    SendLog(messages, kKind, "No paramer", kLogWarning);
    return nullptr;
  }
  const std::string name = "Logic Volume" + std::to_string(devices.size());
  DiskDevice volume;
  volume.path = name;
  volume.displayName = name;
  volume.idText = std::to_string(devices.size());
  volume.kind = static_cast<std::uint8_t>(MediumKind::LogicalVolume);
  volume.sectorSize = 512;
  std::uint64_t total = 0;
  for (const LogicalVolumeRow& row : rows) {
    if (!row.device || row.start < 0 || row.size < 0 ||
        total + static_cast<std::uint64_t>(row.size) > static_cast<std::uint64_t>(INT64_MAX)) {
      SendLog(messages, kKind, "Paramer error", kLogWarning);
      return nullptr;
    }
    total += static_cast<std::uint64_t>(row.size);
    volume.volumeExtents.push_back(VolumeExtent{row.device, row.start, row.size});
  }
  volume.sizeBytes = total;

  SectorReader reader{-1, &volume};
  if (!reader.Open()) {
    SendOpenError(messages, "error", name, kLogError);
    if (reader.lastError != 0) SendLog(messages, "error", name + ": " + std::strerror(reader.lastError), kLogError);
    reader.Close();
    return nullptr;
  }
  if (const int error = AnalyseDeviceReadError(reader, volume); error != 0)
    SendLog(messages, "error", name + ": " + FirstSectorsReadError(error), kLogError);
  reader.Close();
  devices.push_back(std::move(volume));
  return &devices.back();
}

}  // namespace mendora
