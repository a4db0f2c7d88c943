// The medium every fuzz target reads: one in-memory file, refilled with each input and read
// through a reader built around its descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/disk_device.h"
#include "device/sector_reader.h"

namespace mendora::fuzz {

class FuzzMedium {
 public:
  FuzzMedium();
  ~FuzzMedium();
  FuzzMedium(const FuzzMedium&) = delete;
  FuzzMedium& operator=(const FuzzMedium&) = delete;

  // Replaces the medium's bytes and resets device to an image file over them, with no
  // partitions. The medium is mediumBytes long (at least size); the bytes past the data read
  // as zeros and take no memory. Aborts when the in-memory file cannot be written.
  void Load(const std::uint8_t* data, std::size_t size, std::uint32_t sectorSize,
            std::uint64_t mediumBytes = 0);

  DiskDevice device;
  SectorReader reader;  // open on the bytes; never closed by a target

 private:
  int fd_ = -1;
};

// The medium shared by every run of one target process.
FuzzMedium& SharedMedium();

// Sector sizes a target can pick with the low bits of an option byte.
inline std::uint32_t SectorSizeFrom(std::uint8_t option) {
  constexpr std::uint32_t kSizes[4] = {512, 4096, 2048, 1024};
  return kSizes[option & 3];
}

// Medium lengths a target can pick with two bits of an option byte: the data's own length,
// 64 MiB, 1 GiB or 2 TiB, so that a map or header cut to its first sectors still describes
// volumes that lie inside the medium.
inline std::uint64_t MediumBytesFrom(std::uint8_t bits) {
  constexpr std::uint64_t kSizes[4] = {0, 64ULL << 20, 1ULL << 30, 2ULL << 40};
  return kSizes[bits & 3];
}

}  // namespace mendora::fuzz
