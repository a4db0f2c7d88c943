// Apple disk images (".dmg", UDIF): a 512-byte "koly" trailer at the end of the file points to
// an XML property list (or, in older images, a resource fork) whose "blkx" entries each hold a
// "mish" table of chunk runs. A run maps a range of the disk's sectors to zeros, to bytes stored
// as they are, or to a compressed stream (zlib, bzip2, ADC, LZMA; LZFSE is recognised but not
// decoded).
#pragma once

#include <cstdint>
#include <string>

#include "device/images/image_source.h"

namespace mendora {

// Whether the file ends in a UDIF trailer, or begins or ends as an encrypted disk image (which
// OpenUdifImage then refuses by name).
bool LooksLikeUdif(int fd, std::uint64_t fileSize);

// Opens the image read-only. The error says why an image cannot be opened: not a UDIF image,
// encrypted, one segment of several, or a damaged trailer, property list or chunk table (each
// offset, length and count is checked against the file's size). Chunks this program cannot
// decode leave the image open; a warning says which compression, how many chunks and how many
// bytes of the disk, and reads there stop with ENOTSUP. A compressed stream that does not
// decode reads as EIO, the rest of the disk still reads.
ImageOpenResult OpenUdifImage(const std::string& path);

}  // namespace mendora
