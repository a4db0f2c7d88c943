// The printed forms of signature results: the medium's hits and, per "FILETYPE" partition,
// the files its grouping makes.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "device/disk_device.h"

namespace mendora::cli {

// How a hit's size was found: "nextHit", "header" or "structure".
const char* SizeSourceName(HitSizeSource source);

// Adds "hits" to every medium object of a {"media": [...]} document made from media (same
// order) and "files" to each object of a "FILETYPE" partition.
void AddFileTypeJson(nlohmann::ordered_json& document, const DeviceList& media);

// The hits ("OFFSET TYPE SIZE") and each "FILETYPE" partition's files ("PATH OFFSET SIZE").
std::string FileTypeText(const DiskDevice& device);

}  // namespace mendora::cli
