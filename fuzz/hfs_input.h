// What the HFS targets share: the volume an input holds and a receiver that keeps nothing.
#pragma once

#include <cstdint>

#include "device/disk_device.h"
#include "device/fs_identify.h"
#include "device/hfs_flavour.h"
#include "device/operation/report.h"
#include "device/sector_reader.h"
#include "fuzz/fuzz_medium.h"

namespace mendora::fuzz {

// Log records and progress are only counted: a target must not grow memory with them.
class CountingReporter : public Reporter {
 public:
  void Log(const LogRecord&) override { ++records; }
  std::uint64_t records = 0;
};

// Media lengths picked by two option bits: the data's, 4 MiB, 16 MiB, 64 MiB. A fork may be
// read to the medium's end, so larger media would only measure the time of reading zeros.
inline std::uint64_t VolumeMediumBytes(std::uint8_t bits) {
  constexpr std::uint64_t kSizes[4] = {0, 4ULL << 20, 16ULL << 20, 64ULL << 20};
  return kSizes[bits & 3];
}

// The HFS-family volume that identification finds at the start of the medium; when it finds
// none, a whole-medium partition of the file system that fsBits pick (HFS+, HFSX, HFS, HFSD).
inline PartitionEntry& IdentifyHfsVolume(SectorReader& reader, DiskDevice& device,
                                         std::uint8_t fsBits) {
  int counter = 0;
  IdentifyVolume(reader, device, 0, device.sizeBytes / device.sectorSize, counter);
  for (PartitionEntry& p : device.partitions)
    if (FlavourOf(p) != HfsFlavour::None) return p;
  constexpr HfsFlavour kGuess[4] = {HfsFlavour::Plus, HfsFlavour::X, HfsFlavour::Classic,
                                    HfsFlavour::Wrapped};
  device.partitions.clear();
  PartitionEntry& p = device.partitions.emplace_back();
  p.fileSystem = FileSystemName(kGuess[fsBits & 3]);
  p.sectorSize = device.sectorSize;
  p.size = static_cast<std::int64_t>(device.sizeBytes);
  p.blockSize = 4096;
  return p;
}

// The volume of an input of the HFS targets: one option byte, then the volume's bytes, loaded
// into the shared medium. Option bits 0-1 pick the sector size (512, 4096, 2048, 1024), bits
// 2-3 the file system when identification finds none, bits 4-5 the medium's length.
inline PartitionEntry& LoadHfsInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t option = data[0];
  FuzzMedium& medium = SharedMedium();
  medium.Load(data + 1, size - 1, SectorSizeFrom(option), VolumeMediumBytes(option >> 4));
  return IdentifyHfsVolume(medium.reader, medium.device, option >> 2);
}

}  // namespace mendora::fuzz
