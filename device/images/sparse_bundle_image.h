// Apple sparse bundles (".sparsebundle"; Time Machine's network backups, also as
// ".backupbundle"): a folder, not a file. Its Info.plist (kept twice, as Info.bckup too) gives
// the disk's size and the band size; the folder bands/ holds the disk in files of at most that
// size, named by their band number in lower-case hexadecimal ("0", ..., "a", ..., "10"). A band
// never written has no file, and a band file may end before the band does: such bytes are zeros.
#pragma once

#include <string>

#include "device/images/image_source.h"

namespace mendora {

// True when path is a folder holding a sparse bundle's Info.plist (or Info.bckup) and bands/.
bool LooksLikeSparseBundle(const std::string& path);

// Opens the bundle at path. Refused with the reason: no readable description of the bundle,
// sizes that make no sense, or an encrypted bundle (its token file holds the key's header).
ImageOpenResult OpenSparseBundleImage(const std::string& path);

}  // namespace mendora
