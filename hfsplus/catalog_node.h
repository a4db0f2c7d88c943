// One folder or file found in a catalog; also the descriptor of a fork.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/hfs_layout.h"

namespace mendora {

// Record kinds (CatalogNode::kind).
enum CatalogKind : std::uint8_t {
  kKindFolderMarked = 1,  // folder shown in red; made by no reader of this program
  kKindFileMarked = 2,    // file shown in red; made by no reader of this program
  kKindFolder = 3,        // folder, and the folders the tree builder makes
  kKindFile = 4,
  kKindFileOther = 5,     // file; made by no reader of this program
};

inline bool IsFolderKind(std::uint8_t kind) { return kind == kKindFolder || kind == kKindFolderMarked; }
inline bool IsFileKind(std::uint8_t kind) {
  return kind == kKindFile || kind == kKindFileMarked || kind == kKindFileOther;
}

// Link states (CatalogNode::linkState).
enum LinkState : std::uint8_t {
  kNotLinked = 0,
  kLinked = 2,  // placed in the folder tree, or made by the tree builder
};

// As a fork descriptor only size, cnid (the file ID) and extents are used.
struct CatalogNode {
  std::u16string name;               // display name; never empty for a catalog record
  std::uint8_t kind = 0;             // CatalogKind
  std::uint8_t linkState = kNotLinked;
  std::int32_t filterMark = 0;       // filter generation that last selected the record
  std::uint32_t parentId = 0;        // catalog node ID of the parent folder
  std::uint32_t cnid = 0;            // own folder or file ID
  std::uint64_t size = 0;            // logical size of the data fork; 0 for folders
  std::uint32_t createTime = 0;      // seconds since 1904-01-01 00:00
  std::uint32_t modifyTime = 0;      // content modification, same unit
  std::vector<Extent> extents;       // data-fork extents in order; empty for folders
  bool compressed = false;           // HFS Plus file kept compressed by the file system
  std::vector<CatalogNode*> children;  // not owned; pointers into the record map
};

}  // namespace mendora
