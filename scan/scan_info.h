// Scan-information files (".mndscn"): the found leaf nodes, signature hits and scan-made
// partitions of one medium, kept so a long scan need not be repeated.
//
// The file is UTF-16LE text without byte-order mark, line breaks or terminating zeros: the
// header "ENY;<body key>;DNE" XORed byte by byte with kScanInfoHeaderKey, then the sections
// "MNE;" (leaf nodes "offset;nodeSize;"), "TYP;" (signature hits "offset;type;size;") and "TAP;"
// (partitions of kind other than 0, sixteen fields each), each closed by "DNE" and XORed with
// the body key. In a text field a ';' is written as the lone surrogate U+DC3B, and the 'D' of
// a field that begins "DNE" as U+DC44, so every text reads back as it was; files without these
// escapes read as they always did.
#pragma once

#include <cstdint>
#include <string>

#include "device/disk_device.h"
#include "device/operation/report.h"

namespace mendora {

// The fixed key of the header; files are exchangeable between builds that share it.
inline constexpr std::uint8_t kScanInfoHeaderKey = 0xA7;

// Entries formatted into one piece (one write) at most.
inline constexpr std::size_t kScanInfoPieceEntries = 15000;
// Bytes read at a time while parsing a section.
inline constexpr std::uint32_t kScanInfoBlockBytes = 1u << 20;

// Empties the medium's scan state and removes every partition whose kind is not 0.
void ResetScanResults(DiskDevice& device);

// Writes the scan information of device to path; false after an open error (kind "error",
// level 3, the path) and the reason on messages. An existing file is replaced only with
// overwrite; a path on the medium itself is always refused. A piece that cannot be written
// is reported the same way and the save stops.
bool SaveScanInformation(const DiskDevice& device, const std::string& path, Reporter* messages,
                         bool overwrite);

// As above with a given body key, for callers that need a reproducible file.
bool SaveScanInformationWithKey(const DiskDevice& device, const std::string& path,
                                Reporter* messages, bool overwrite, std::uint8_t bodyKey);

enum class ScanInfoResult {
  Loaded,        // every section parsed ended with "DNE"
  NotScanInfo,   // the header is not "ENY;<0..255>;DNE": nothing read, nothing reported
  OpenFailed,    // reported with an open error
  Incomplete,    // the last section parsed ended early; what came before it stays
};

struct ScanInfoCounts {
  std::uint64_t leafNodes = 0;    // inserted
  std::uint64_t signatures = 0;   // inserted
  std::uint64_t partitions = 0;   // appended
  std::uint64_t duplicates = 0;   // entries already present, not inserted again
  std::uint64_t rejected = 0;     // entries whose numbers do not fit their fields, skipped
};

// Reads path into device: leaf nodes and hits at offsets not yet present, partitions not equal
// in all sixteen fields to one already listed. Rejected entries are reported as one warning.
ScanInfoResult OpenScanInformation(DiskDevice& device, const std::string& path,
                                   Reporter* messages, ScanInfoCounts* counts = nullptr);

}  // namespace mendora
