// Catalog analysis: every folder and file record a catalog holds, freed nodes included, into
// the volume's record map; then the folder tree over them.
#pragma once

#include "hfsplus/hfs_volume.h"

namespace mendora {

// Entry points by file system: "HFS+" and "HFSX", "HFS", "HFSD". Each empties records and
// overflowExtents, opens the device (an open failure is reported and leaves both empty),
// fills records and builds the folder tree. A partition of kind 0 or 8 is read through its
// volume header, one of kind 1 through the device's found leaf nodes; any other kind gives
// no records and no tree. A catalog or extents B-tree whose header node is not valid is
// reported as an error (kind "error", level 3) naming the tree and why; no records come from
// it, and the tree is still built. A cancel request stops the walk; the tree is built from
// what was found.
void AnalyseVolume(HfsVolume& volume);
void AnalyseHfsVolume(HfsVolume& volume);
// Reads the embedded volume's geometry into the partition, then runs AnalyseVolume.
void AnalyseWrappedVolume(HfsVolume& volume);
// By the partition's file system; false (and nothing done) for any other.
bool AnalyseByFileSystem(HfsVolume& volume);

}  // namespace mendora
