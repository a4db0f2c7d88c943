// Hand-built compound files and ZIP packages, only as far as the classification looks at them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/byte_builder.h"

namespace mendora::test {

struct CompoundLayout {
  std::uint32_t directorySector = 1;
  std::uint32_t sectorSize = 512;  // the real sector size: the directory lies at (D + 1) × this
  std::vector<std::string> entryNames;  // the directory's entries from the first on
};

// A compound file: signature, sector shift and D in the header, the directory entries' names
// as UTF-16LE at (D + 1) × sectorSize (none when that lies past 64 KiB).
inline std::vector<std::uint8_t> CompoundFile(const CompoundLayout& layout) {
  const std::uint64_t directory = std::uint64_t{layout.directorySector + 1u} * layout.sectorSize;
  const bool placed = directory + 128 * layout.entryNames.size() <= 65536;
  ByteBuilder b(placed ? directory + 128 * std::max<std::size_t>(layout.entryNames.size(), 8)
                       : 2 * layout.sectorSize);
  b.Text(0, std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
  b.Le16(30, layout.sectorSize == 4096 ? 12 : 9);
  b.Le32(48, layout.directorySector);
  for (std::size_t i = 0; placed && i < layout.entryNames.size(); ++i) {
    b.Utf16(directory + 128 * i, layout.entryNames[i]);
    b.Le16(directory + 128 * i + 64, static_cast<std::uint16_t>(2 * (layout.entryNames[i].size() + 1)));
  }
  return b.bytes();
}

struct LocalHeader {
  std::size_t offset;
  std::string name;
};

// size bytes of zeros with a ZIP local file header (signature, name length, name) at each offset.
inline std::vector<std::uint8_t> PackageFile(std::size_t size, const std::vector<LocalHeader>& headers) {
  ByteBuilder b(size);
  for (const LocalHeader& h : headers) {
    b.Text(h.offset, std::string_view("PK\x03\x04", 4));
    b.Le16(h.offset + 26, static_cast<std::uint16_t>(h.name.size()));
    const std::size_t room = size - std::min(size, h.offset + 30);
    b.Text(h.offset + 30, std::string_view(h.name).substr(0, room));
  }
  return b.bytes();
}

}  // namespace mendora::test
