// Virtual machine disks in VMDK form: a sparse extent (monolithic or stream-optimised) or a
// descriptor file naming its extent files.
#pragma once

#include <cstdint>
#include <string>

#include "device/images/image_source.h"

namespace mendora {

// True when the file starts with a sparse extent's signature ("KDMV", or "COWD" of the older
// sparse form) or is a text descriptor ("# Disk DescriptorFile").
bool LooksLikeVmdk(int fd, std::uint64_t fileSize);

// Opens the disk with its extent files, found next to the descriptor. A disk that only holds
// the changes to a parent disk is not read.
ImageOpenResult OpenVmdkImage(const std::string& path);

}  // namespace mendora
