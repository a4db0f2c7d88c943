// HFS Plus hard links: each name of a linked file read as its content.
#pragma once

#include "hfsplus/hfs_volume.h"

namespace mendora {

// HFS Plus keeps a hard-linked file's content in one file "iNode<n>" of the private folder
// "\0\0\0\0HFS+ Private Data" below the root; each of its names is a record with no fork of
// its own, noted in hardLinks with n. Each such record takes the size and every extent
// (those of the overflow records included) of its indirect file, preferring a live one, so
// that it reads, lists and recovers as the linked content. Records whose indirect file is not
// found stay as they are.
void ResolveHardLinks(HfsVolume& volume);

}  // namespace mendora
