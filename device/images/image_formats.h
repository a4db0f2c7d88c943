// Which container format a disk image file is in, and opening it.
//
// Formats are recognised by what the file holds, never by its extension: the signature at the
// start of the file (EWF, VMDK, VHDX, qcow2), or in the footer in its last 512 bytes (VHD).
// The one exception is a raw image split into pieces, whose pieces hold nothing but disk bytes:
// it is recognised by the name of its first piece, NAME.000 or NAME.001 (any count of digits
// from two up), or NAME.aa (any count of letters a from two up), when the piece that follows it
// (NAME.002, NAME.ab, ...) exists as well. Every other file is a raw image, read byte for byte.
// A folder is an image only as a sparse bundle.
#pragma once

#include <cstdint>
#include <string>

#include "device/images/image_source.h"

namespace mendora {

// The format of the file or folder open as fd at path; Raw when no recogniser claims it.
ImageFormat RecogniseImage(int fd, const std::string& path);

// Opens the image at path, which RecogniseImage found to be of format (not Raw).
ImageOpenResult OpenImage(ImageFormat format, const std::string& path);

}  // namespace mendora
