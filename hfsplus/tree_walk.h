// The one depth-first walk over a tree of records, with or without the path of each, used for
// the folder tree of a volume and for the file-type folders alike.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mendora {

// Calls visit(node, depth) for every node below tops, depth first, each before its children,
// children in order; iterative, so deep trees cannot exhaust the stack. forEachChild(node, f)
// calls f(child) for each child. The last node visited at depth d - 1 is the parent of one
// at depth d.
template <typename Node, typename Tops, typename ForEachChild, typename Visit>
void WalkDepthFirst(const Tops& tops, ForEachChild forEachChild, Visit visit) {
  struct Item {
    Node* node;
    std::size_t depth;
  };
  std::vector<Item> stack;
  std::vector<Node*> children;
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) stack.push_back({&**it, 0});
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    visit(*item.node, item.depth);
    children.clear();
    forEachChild(*item.node, [&children](Node* c) { children.push_back(c); });
    for (auto c = children.rbegin(); c != children.rend(); ++c) stack.push_back({*c, item.depth + 1});
  }
}

// The same with the path of each node: visit(node, depth, path), each path its parent's with
// "/" and the node's name appended (appendName(path, node)) in one buffer, so a walk costs
// the length of its names, not of its paths.
template <typename Node, typename Tops, typename ForEachChild, typename AppendName, typename Visit>
void WalkPaths(const Tops& tops, ForEachChild forEachChild, AppendName appendName, Visit visit) {
  std::string path;
  std::vector<std::size_t> ends;  // the path's length at each depth of the current branch
  WalkDepthFirst<const Node>(tops, forEachChild, [&](const Node& node, std::size_t depth) {
    path.resize(depth == 0 ? 0 : ends[depth - 1]);
    if (depth > 0) path += '/';
    appendName(path, node);
    ends.resize(depth + 1);
    ends[depth] = path.size();
    visit(node, depth, static_cast<const std::string&>(path));
  });
}

}  // namespace mendora
