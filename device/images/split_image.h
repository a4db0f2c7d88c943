// Raw disk images split into pieces of one size (NAME.001, NAME.002, ... or NAME.aa, NAME.ab, ...).
#pragma once

#include <string>

#include "device/images/image_source.h"

namespace mendora {

// True when path names a first piece, NAME.000 or NAME.001 (two or more digits) or NAME.aa
// (two or more letters a), and the piece after it exists.
bool LooksLikeSplitFirstPiece(const std::string& path);

// Opens the pieces from the first one on, in order, up to the first that does not exist.
ImageOpenResult OpenSplitImage(const std::string& path);

}  // namespace mendora
