// Files read as disk images: byte for byte, or through the container format their content
// shows (device/images/image_formats.h), whatever their extension.
#pragma once

#include <string>
#include <string_view>

#include "device/disk_device.h"
#include "device/operation/report.h"

namespace mendora {

// The warning that refuses to open a medium the device list already holds.
inline constexpr std::string_view kFileAlreadyOpenedText = "This file is already opened";

// The first physical disk or image file of the list that is the medium at `path`: its
// displayName is `path`, or both name the same file (file system and inode) or the same
// device (device number), whatever the spelling of the path. Null when none is.
DiskDevice* FindOpenedMedium(DeviceList& devices, const std::string& path);

// Opens the file read-only, recognises its container format, analyses its partition map and
// appends it to the list as an ImageFile medium: imageFormat is the format, sizeBytes the size
// of the disk it holds. False when the file cannot be opened (or is a directory), or its
// container is damaged or not readable (a missing segment or backing file, encryption); then
// nothing is appended and *error, when given, says why. What opens but cannot be wholly read
// goes to messages as warnings. A file whose first sectors cannot be read (wholly or in part)
// is still appended, the errno of that read in *firstSectorsError (else 0).
bool OpenImageFile(const std::string& path, DeviceList& devices, std::string* error = nullptr,
                   int* firstSectorsError = nullptr, Reporter* messages = nullptr);

}  // namespace mendora
