// Paths of the records in a volume's folder tree, as every command shows them: names in UTF-8
// joined with "/", a "/" inside a name shown as ":".
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "hfsplus/hfs_volume.h"

namespace mendora {

// Records that no children list holds: the top of the tree ("Root", "Extra Found Files"), in
// record order.
std::vector<const CatalogNode*> TopLevelRecords(const HfsVolume& volume);

// The record's name in UTF-8 with every "/" as ":".
std::string PathName(const CatalogNode& record);

// Calls visit(record, depth, path) for every record from the top level down, depth first,
// children in link order; iterative, so deep trees cannot exhaust the stack.
template <typename Visit>
void WalkTree(const HfsVolume& volume, Visit visit) {
  struct Item {
    const CatalogNode* node;
    std::size_t depth;
    std::string path;
  };
  std::vector<Item> stack;
  const auto top = TopLevelRecords(volume);
  for (auto it = top.rbegin(); it != top.rend(); ++it) stack.push_back({*it, 0, PathName(**it)});
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    visit(*item.node, item.depth, item.path);
    const auto& children = item.node->children;
    for (auto c = children.rbegin(); c != children.rend(); ++c)
      stack.push_back({*c, item.depth + 1, item.path + "/" + PathName(**c)});
  }
}

// The path of every record in the tree.
std::unordered_map<const CatalogNode*, std::string> RecordPaths(const HfsVolume& volume);

}  // namespace mendora
