// Carving into a folder: the files of a file-type result written out in its folder layout.
#pragma once

#include <string>

#include "hfsplus/hfs_volume.h"
#include "ops/record_actions.h"

namespace mendora::ops {

// Writes every file of an opened file-type result (OpenVolume of a "FILETYPE" partition) into
// destination as the "Recover" operation does, with its rules: the type folders ("JPG0", ...)
// directly in destination, each holding its numbered files ("0.JPG", ...); nothing that exists
// is overwritten, and a destination on the medium is refused. The volume's groups lose their
// "Root" folder: the type folders become the top-level nodes, and the summary's entries point
// at them. NoTarget when the volume is no file-type result.
RecoverResult WriteFileTypeFiles(HfsVolume& volume, const std::string& destination);

}  // namespace mendora::ops
