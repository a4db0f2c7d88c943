// Paths of the records in a volume's folder tree, as every command shows them: names in UTF-8
// joined with "/", a "/" inside a name shown as ":".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hfsplus/hfs_volume.h"
#include "hfsplus/tree_walk.h"

namespace mendora {

// Records that no children list holds: the top of the tree ("Root", "Extra Found Files"), in
// record order.
std::vector<const CatalogNode*> TopLevelRecords(const HfsVolume& volume);

// Appends the record's name in UTF-8 with every "/" as ":".
void AppendPathName(std::string& path, const CatalogNode& record);

// Calls f(child) for each child of a record in the folder tree.
inline constexpr auto kForEachChildRecord = [](const CatalogNode& n, auto f) {
  for (const CatalogNode* c : n.children) f(c);
};

// WalkDepthFirst over the folder tree from its top-level records: visit(record, depth).
template <typename Visit>
void WalkRecords(const HfsVolume& volume, Visit visit) {
  WalkDepthFirst<const CatalogNode>(TopLevelRecords(volume), kForEachChildRecord, visit);
}

// WalkPaths over the same tree: visit(record, depth, path).
template <typename Visit>
void WalkTree(const HfsVolume& volume, Visit visit) {
  WalkPaths<CatalogNode>(TopLevelRecords(volume), kForEachChildRecord, AppendPathName, visit);
}

// The path of any record, in any order, without holding every path: one walk notes each
// record's parent in the tree; a path is then built from its parent's, which the previous
// call usually has at hand (the records of a folder, a folder and its first child), else
// from the names up to the top.
class RecordPathFinder {
 public:
  explicit RecordPathFinder(const HfsVolume& volume);

  // The record's path (a record outside the tree: its name); valid until the next call.
  const std::string& PathOf(const CatalogNode& record);

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::uint32_t IndexOf(const CatalogNode* record) const;
  void BuildPath(std::uint32_t index, std::string& out);

  std::vector<const CatalogNode*> records_;  // every record of the tree, by address
  std::vector<std::uint32_t> up_;            // the index of each one's parent, kNone at the top
  std::uint32_t last_ = kNone;               // the record of path_
  std::uint32_t lastParent_ = kNone;         // the record of parentPath_
  std::string path_;
  std::string parentPath_;
  std::vector<std::uint32_t> chain_;
};

}  // namespace mendora
