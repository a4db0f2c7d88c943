// qcow2 disks (and the earlier qcow versions the library reads), with their backing files.
#pragma once

#include <cstdint>
#include <string>

#include "device/images/image_source.h"

namespace mendora {

// True when the file starts with the qcow signature ("QFI" FB).
bool LooksLikeQcow(int fd, std::uint64_t fileSize);

// Opens the disk and the chain of backing files it names (a relative name is taken from the
// directory of the image that names it); every backing file must be a qcow image too. An
// encrypted disk, or one whose backing file cannot be opened, fails the open.
ImageOpenResult OpenQcowImage(const std::string& path);

}  // namespace mendora
