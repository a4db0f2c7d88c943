// Expert Witness images (E01 and its segments E02, ...; Ex01 where the library reads it).
#pragma once

#include <cstdint>
#include <string>

#include "device/images/image_source.h"

namespace mendora {

// True when the file starts with the signature of an EWF segment file.
bool LooksLikeEwf(int fd, std::uint64_t fileSize);

// Opens the image from its first segment; the other segments are found by the naming
// scheme of the segment files next to it. A missing segment fails the open.
ImageOpenResult OpenEwfImage(const std::string& path);

}  // namespace mendora
