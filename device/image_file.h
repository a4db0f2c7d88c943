// Files read byte for byte as raw disk images, whatever their extension.
#pragma once

#include <string>
#include <string_view>

#include "device/disk_device.h"

namespace mendora {

// The warning that refuses to open a medium the device list already holds.
inline constexpr std::string_view kFileAlreadyOpenedText = "This file is already opened";

// The first physical disk or image file of the list that is the medium at `path`: its
// displayName is `path`, or both name the same file (file system and inode) or the same
// device (device number), whatever the spelling of the path. Null when none is.
DiskDevice* FindOpenedMedium(DeviceList& devices, const std::string& path);

// Opens the file read-only, analyses its partition map and appends it to the list as an
// ImageFile medium. False when the file cannot be opened (or is a directory); then nothing
// is appended and *error, when given, says why. A file whose first sectors cannot be read
// (wholly or in part) is still appended, the errno of that read in *firstSectorsError (else 0).
bool OpenImageFile(const std::string& path, DeviceList& devices, std::string* error = nullptr,
                   int* firstSectorsError = nullptr);

}  // namespace mendora
