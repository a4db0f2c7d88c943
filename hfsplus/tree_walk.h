// The one depth-first walk over a tree of records with the path of each, used for the folder
// tree of a volume and for the file-type folders alike.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mendora {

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

}  // namespace mendora
