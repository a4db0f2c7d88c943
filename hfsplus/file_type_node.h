// A folder or file of a file-type result: the hits of a signature scan grouped into numbered
// folders per type below one "Root" folder.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "device/disk_device.h"

namespace mendora {

// The file system of the partition entries that hold a file-type result.
inline constexpr std::string_view kFileTypeFileSystem = "FILETYPE";

// True for a partition entry that holds a file-type result.
inline bool IsFileTypeResult(const PartitionEntry& p) { return p.fileSystem == kFileTypeFileSystem; }

// The low four bits of FileTypeNode::flags.
enum FileTypeNodeKind : std::uint8_t {
  kFileTypeFolder = 3,
  kFileTypeFile = 4,
};

struct FileTypeNode {
  std::uint8_t flags = 0;        // FileTypeNodeKind in the low four bits, the others 0
  std::uint64_t offset = 0;      // files: absolute offset of the first byte; folders: 0
  std::uint32_t reserved = 0;
  std::int32_t mark = 0;         // filter generation that last selected the node
  std::uint64_t size = 0;        // files: length in bytes; folders: 0
  std::string name;              // "Root", type name and folder number, or "number.TYPE"
  std::list<FileTypeNode> children;  // folders only

  std::uint8_t Kind() const { return flags & 0x0F; }
  bool IsFolder() const { return Kind() == kFileTypeFolder; }
};

}  // namespace mendora
