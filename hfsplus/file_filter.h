// Which records a folder tree and its file list show: the filter a window's settings set, and
// the marking that raises the records passing it (and the folders on their paths) to the
// filter's generation. A record is shown when its mark equals the generation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hfsplus/catalog_node.h"
#include "hfsplus/hfs_volume.h"

namespace mendora {

struct FileFilter {
  // Option bits: kShowMarked shows kinds 1 and 2, kShowCurrent kinds 3, 4 and 5.
  static constexpr std::uint8_t kShowMarked = 8;
  static constexpr std::uint8_t kShowCurrent = 16;
  static constexpr std::uint8_t kOptionUnused = 32;  // carried, not used by the filter

  std::uint8_t options = 0xFF;
  std::uint64_t minSize = 0;  // inclusive
  std::uint64_t maxSize = ~std::uint64_t{0};
  std::uint32_t earliestTime = 0;  // HFS time of the last modification, inclusive
  std::uint32_t latestTime = ~std::uint32_t{0};
  std::uint8_t nameMode = 0;  // 0 any, 1 extension, 2 whole name, 3 part of the lower-cased name
  std::string namePattern;    // UTF-8
  std::int32_t generation = 0;

  // Size (files only), modification time and name tests.
  bool Matches(const CatalogNode& record) const;
};

// The top-level folders of the folder tree: those under key 0 ("Extra Found Files") first, then
// those under 2 ("Root" and its later versions), leaving out any that a children list holds.
std::vector<CatalogNode*> TopLevelFolders(HfsVolume& volume);

// Raises the marks of what passes filter below the volume's top-level folders ("Extra Found
// Files" under key 0, then the records under 2) to the filter's generation; the top-level
// folders themselves are shown whatever their mark. Nothing for a file-type result.
void ApplyFilter(HfsVolume& volume, const FileFilter& filter);

}  // namespace mendora
