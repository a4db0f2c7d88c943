#include "hfsplus/record_paths.h"

#include <algorithm>
#include <utility>

#include "device/text_codec.h"
#include "hfsplus/folder_tree.h"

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
  std::vector<std::pair<const CatalogNode*, const CatalogNode*>> links;  // (record, parent)
  links.reserve(volume.records.size());
  std::vector<const CatalogNode*> branch;  // the records from the top to the one visited
  WalkRecords(volume, [&](const CatalogNode& n, std::size_t depth) {
    branch.resize(depth);
    links.emplace_back(&n, depth == 0 ? nullptr : branch.back());
    branch.push_back(&n);
  });
  std::sort(links.begin(), links.end());
  records_.reserve(links.size());
  for (const auto& link : links) records_.push_back(link.first);
  up_.reserve(links.size());
  for (const auto& link : links) up_.push_back(link.second ? IndexOf(link.second) : kNone);
}

std::uint32_t RecordPathFinder::IndexOf(const CatalogNode* record) const {
  const auto it = std::lower_bound(records_.begin(), records_.end(), record);
  return it != records_.end() && *it == record ? static_cast<std::uint32_t>(it - records_.begin()) : kNone;
}

void RecordPathFinder::BuildPath(std::uint32_t index, std::string& out) {
  chain_.clear();
  for (std::uint32_t i = index; i != kNone; i = up_[i]) chain_.push_back(i);
  out.clear();
  for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
    if (it != chain_.rbegin()) out += '/';
    AppendPathName(out, *records_[*it]);
  }
}

const std::string& RecordPathFinder::PathOf(const CatalogNode& record) {
  const std::uint32_t index = IndexOf(&record);
  const std::uint32_t parent = index != kNone ? up_[index] : kNone;
  if (parent == kNone) {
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
  last_ = index;
  return path_;
}

}  // namespace mendora
