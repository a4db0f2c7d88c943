// Paths of the records in a volume's folder tree, as every command shows them: names in UTF-8
// joined with "/", a "/" inside a name shown as ":".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hfsplus/hfs_volume.h"

namespace mendora {

// Records that no children list holds: the top of the tree ("Root", "Extra Found Files"), in
// record order.
std::vector<const CatalogNode*> TopLevelRecords(const HfsVolume& volume);

// Appends the record's name in UTF-8 with every "/" as ":".
void AppendPathName(std::string& path, const CatalogNode& record);

// Calls visit(node, depth, path) for every node below tops, depth first, children in order;
// iterative, so deep trees cannot exhaust the stack. Each path is its parent's with "/" and
// the node's name appended (appendName(path, node)) in one buffer, so a walk costs the length
// of its names, not of its paths. forEachChild(node, f) calls f(child) for each child.
template <typename Node, typename Tops, typename ForEachChild, typename AppendName, typename Visit>
void WalkPaths(const Tops& tops, ForEachChild forEachChild, AppendName appendName, Visit visit) {
  struct Item {
    const Node* node;
    std::size_t depth;
    std::size_t parentLength;  // of the parent's path, the start of this node's
  };
  std::vector<Item> stack;
  std::vector<const Node*> children;
  std::string path;
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) stack.push_back({&**it, 0, 0});
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    path.resize(item.parentLength);
    if (item.depth > 0) path += '/';
    appendName(path, *item.node);
    visit(*item.node, item.depth, static_cast<const std::string&>(path));
    children.clear();
    forEachChild(*item.node, [&children](const Node* c) { children.push_back(c); });
    for (auto c = children.rbegin(); c != children.rend(); ++c)
      stack.push_back({*c, item.depth + 1, path.size()});
  }
}

// WalkPaths over the folder tree from its top-level records.
template <typename Visit>
void WalkTree(const HfsVolume& volume, Visit visit) {
  WalkPaths<CatalogNode>(
      TopLevelRecords(volume),
      [](const CatalogNode& n, auto f) {
        for (const CatalogNode* c : n.children) f(c);
      },
      AppendPathName, visit);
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
