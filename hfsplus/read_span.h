// Sector-aligned reading shared by the volume readers and the candidate checks.
#pragma once

#include <cstdint>
#include <string_view>

#include "device/operation/report.h"
#include "device/sector_reader.h"

namespace mendora {

inline std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// sectorSize, or 512 when it is 0 or above kMaxSectorSize.
std::uint32_t NormalSectorSize(std::uint32_t sectorSize);
// Bytes of the "4 sectors" read that holds a volume header at 1024: at least 2048.
std::uint32_t HeaderSpanBytes(std::uint32_t sectorSize);

// Longer requests are read in pieces of this size, so a bounce buffer never grows past it.
inline constexpr std::uint32_t kReadPieceBytes = 0x1000000;

// Reads length bytes at offset through reads aligned to sectorSize (SectorReader::Fill). Bytes
// that cannot be read are zeros, each stretch of them reported to messages as a read error
// (kind "error", level 3) at its first byte; then the result is false.
bool ReadSpan(SectorReader& reader, std::uint32_t sectorSize, std::uint64_t offset,
              void* destination, std::uint32_t length, Reporter* messages,
              std::string_view deviceName);

}  // namespace mendora
