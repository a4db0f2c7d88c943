#include "hfsplus/record_paths.h"

#include <algorithm>

#include "device/text_codec.h"
#include "hfsplus/analyse.h"

namespace mendora {

std::vector<const CatalogNode*> TopLevelRecords(const HfsVolume& volume) {
  std::vector<const CatalogNode*> top;
  for (const std::uint32_t key : {kRootFolderId, kExtraFoundFilesKey}) {
    const auto [first, last] = volume.records.equal_range(key);
    for (auto it = first; it != last; ++it)
      if (it->second.linkState != kLinked) top.push_back(&it->second);
  }
  return top;
}

void AppendPathName(std::string& path, const CatalogNode& record) {
  const std::size_t start = path.size();
  AppendUtf16AsUtf8(path, record.name);
  std::replace(path.begin() + static_cast<std::ptrdiff_t>(start), path.end(), '/', ':');
}

RecordPathFinder::RecordPathFinder(const HfsVolume& volume) {
  parents_.reserve(volume.records.size());
  std::vector<const CatalogNode*> stack = TopLevelRecords(volume);
  while (!stack.empty()) {
    const CatalogNode* n = stack.back();
    stack.pop_back();
    for (const CatalogNode* c : n->children) {
      parents_.emplace_back(c, n);
      stack.push_back(c);
    }
  }
  std::sort(parents_.begin(), parents_.end());
}

const CatalogNode* RecordPathFinder::ParentOf(const CatalogNode* record) const {
  const auto it = std::lower_bound(parents_.begin(), parents_.end(), record,
                                   [](const auto& entry, const CatalogNode* r) { return entry.first < r; });
  return it != parents_.end() && it->first == record ? it->second : nullptr;
}

void RecordPathFinder::BuildPath(const CatalogNode* record, std::string& out) {
  chain_.clear();
  for (const CatalogNode* n = record; n != nullptr; n = ParentOf(n)) chain_.push_back(n);
  out.clear();
  for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
    if (it != chain_.rbegin()) out += '/';
    AppendPathName(out, **it);
  }
}

const std::string& RecordPathFinder::PathOf(const CatalogNode& record) {
  const CatalogNode* parent = ParentOf(&record);
  if (parent == nullptr) {
    path_.clear();
    AppendPathName(path_, record);
  } else {
    if (parent == last_) {
      parentPath_.swap(path_);
      lastParent_ = parent;
    } else if (parent != lastParent_) {
      BuildPath(parent, parentPath_);
      lastParent_ = parent;
    }
    path_.assign(parentPath_);
    path_ += '/';
    AppendPathName(path_, record);
  }
  last_ = &record;
  return path_;
}

}  // namespace mendora
