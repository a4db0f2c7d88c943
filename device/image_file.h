// Files read byte for byte as raw disk images, whatever their extension.
#pragma once

#include <string>

#include "device/disk_device.h"

namespace mendora {

// Opens the file read-only, analyses its partition map and appends it to the list as an
// ImageFile medium. False when the file cannot be opened (or is a directory); then nothing
// is appended and *error, when given, says why. A file whose first sectors cannot be read
// (wholly or in part) is still appended, the errno of that read in *firstSectorsError (else 0).
bool OpenImageFile(const std::string& path, DeviceList& devices, std::string* error = nullptr,
                   int* firstSectorsError = nullptr);

}  // namespace mendora
