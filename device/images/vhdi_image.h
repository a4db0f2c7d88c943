// Virtual hard disks: VHD (fixed and dynamic) and VHDX.
#pragma once

#include <cstdint>
#include <string>

#include "device/images/image_source.h"

namespace mendora {

// True when the file starts with the VHDX file signature ("vhdxfile").
bool LooksLikeVhdx(int fd, std::uint64_t fileSize);
// True when the last 512 bytes of the file are a VHD footer ("conectix"); a fixed disk has
// nothing else that tells it.
bool LooksLikeVhd(int fd, std::uint64_t fileSize);

// Opens a VHD or VHDX disk. A differencing disk, which holds only the changes to a parent,
// is not read.
ImageOpenResult OpenVhdiImage(const std::string& path);

}  // namespace mendora
