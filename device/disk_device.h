// Media and their partitions: the records every part of the program works on.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "device/images/image_source.h"
#include "device/raid_layout.h"
#include "device/scan_state.h"

namespace mendora {

struct DiskDevice;

// Medium kinds (DiskDevice::kind). Any other value is an invalid medium.
enum class MediumKind : std::uint8_t {
  PhysicalDisk = 0,
  VirtualRaid = 1,
  ImageFile = 2,
  LogicalVolume = 3,
};

// Origins of a partition entry, by the numbers PartitionEntry::kind stores. A loaded file may
// hold a number none of them names.
enum class PartitionOrigin : std::uint8_t {
  Map = 0,        // partition map, whole-medium boot sector, or region
  Rebuilt = 1,    // rebuilt by the deep scan from found catalog nodes
  QuickScan = 8,  // found by the quick scan
  FileType = 16,  // the "FILETYPE" pseudo-partition
};

// The stored numbers of the origins, as PartitionEntry::kind holds them.
inline constexpr std::uint8_t kOriginMap = static_cast<std::uint8_t>(PartitionOrigin::Map);
inline constexpr std::uint8_t kOriginRebuilt = static_cast<std::uint8_t>(PartitionOrigin::Rebuilt);
inline constexpr std::uint8_t kOriginQuickScan = static_cast<std::uint8_t>(PartitionOrigin::QuickScan);
inline constexpr std::uint8_t kOriginFileType = static_cast<std::uint8_t>(PartitionOrigin::FileType);

// Partition-map scheme found on a medium (DiskDevice::mapScheme).
enum MapScheme : std::uint32_t {
  kMapMbrOrNone = 0,
  kMapApple = 1,
  kMapGpt = 2,
};

// One partition, volume, region or found volume. Texts are UTF-8.
struct PartitionEntry {
  std::string devicePath;
  std::string name;
  std::string label;
  std::string fileSystem;
  std::uint8_t spareByte = 0;
  std::uint8_t kind = kOriginMap;
  std::uint32_t auxSize = 0;
  std::uint32_t blockSize = 0;
  std::uint32_t auxCount = 0;
  std::uint32_t sectorSize = 0;
  std::uint32_t rootLocation = 0;
  std::int64_t dataOffset = 0;
  std::int64_t start = 0;
  std::int64_t size = 0;
  std::int64_t metaOffset = -1;
  std::int64_t altOffset = -1;

  PartitionOrigin Origin() const { return static_cast<PartitionOrigin>(kind); }
};

// One member of a logical volume: a byte range of another medium.
struct VolumeExtent {
  DiskDevice* device = nullptr;   // member medium in the device list; not owned
  std::int64_t start = 0;         // byte offset on the member
  std::int64_t length = 0;        // byte count
};

// One medium. Held by value in a DeviceList, which never moves its elements.
struct DiskDevice {
  std::string path;
  std::string idText;
  std::string productId;
  std::string vendorId;
  std::string productRevision;
  std::string displayName;
  std::uint64_t sizeBytes = 0;
  std::uint32_t cylinders = 0;
  std::uint32_t tracksPerCylinder = 0;
  std::uint32_t sectorsPerTrack = 0;
  std::uint32_t sectorSize = 512;
  std::uint32_t mapScheme = kMapMbrOrNone;
  std::list<PartitionEntry> partitions;
  std::uint8_t kind = static_cast<std::uint8_t>(MediumKind::PhysicalDisk);
  std::uint32_t raidCycleBytes = 0;
  std::uint32_t raidRowBytes = 0;
  std::uint32_t raidBlockSize = 0;
  std::int64_t raidStart = 0;
  RaidLayout raidLayout;
  std::list<VolumeExtent> volumeExtents;
  ImageFormat imageFormat = ImageFormat::Raw;  // an image file's: Raw is read byte for byte
  ScanState scanState;  // results of the scans of this medium

  bool IsKind(MediumKind k) const { return kind == static_cast<std::uint8_t>(k); }
};

// The program's media in the order they were added. std::list keeps element addresses stable.
using DeviceList = std::list<DiskDevice>;

// Empties every device's partitions and members, then the list itself.
void ClearDeviceList(DeviceList& devices);

}  // namespace mendora
