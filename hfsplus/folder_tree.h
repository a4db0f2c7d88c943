// The folder tree over a volume's records.
#pragma once

#include <cstdint>

#include "hfsplus/hfs_volume.h"

namespace mendora {

// Keys of the records the tree builder makes.
inline constexpr std::uint32_t kRootFolderId = 2;
inline constexpr std::uint32_t kExtraFoundFilesKey = 0;

// Links every record into its parent's children: the first record under 2 becomes "Root"
// (made when missing), records whose parent is missing go below one "ChildDir<ID>" folder
// per missing ID inside "Extra Found Files" (inserted under 0 at the end). A record whose
// parent is itself or one of its descendants goes to "Extra Found Files" instead, so the
// links never form a cycle.
void BuildFolderTree(HfsVolume& volume);

}  // namespace mendora
