#include "hfsplus/folder_tree.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace mendora {

namespace {

// Which records already hang in one tree of links, as disjoint sets: linking a tree's root
// below a record of its own tree would close a cycle.
class LinkForest {
 public:
  explicit LinkForest(std::size_t expected) {
    ids_.reserve(expected);
    up_.reserve(expected);
  }
  bool SameTree(const CatalogNode* a, const CatalogNode* b) { return Find(Id(a)) == Find(Id(b)); }
  void Join(const CatalogNode* child, const CatalogNode* parent) {
    up_[Find(Id(child))] = Find(Id(parent));
  }

 private:
  std::uint32_t Id(const CatalogNode* n) {
    const auto [it, inserted] = ids_.try_emplace(n, static_cast<std::uint32_t>(up_.size()));
    if (inserted) up_.push_back(it->second);
    return it->second;
  }
  std::uint32_t Find(std::uint32_t x) {
    while (up_[x] != x) {
      up_[x] = up_[up_[x]];
      x = up_[x];
    }
    return x;
  }

  std::unordered_map<const CatalogNode*, std::uint32_t> ids_;
  std::vector<std::uint32_t> up_;
};

CatalogNode SyntheticFolder(std::u16string name, std::uint32_t cnid, std::uint32_t parentId) {
  CatalogNode folder;
  folder.name = std::move(name);
  folder.kind = kKindFolder;
  folder.cnid = cnid;
  folder.parentId = parentId;
  return folder;
}

std::u16string ChildDirName(std::uint32_t id) {
  const std::string digits = std::to_string(id);
  std::u16string name = u"ChildDir";
  name.append(digits.begin(), digits.end());
  return name;
}

}  // namespace

void BuildFolderTree(HfsVolume& volume) {
  auto& records = volume.records;
  const auto root = records.lower_bound(kRootFolderId);
  if (root != records.end() && root->first == kRootFolderId) {
    root->second.name = u"Root";
  } else {
    records.emplace(kRootFolderId, SyntheticFolder(u"Root", kRootFolderId, kRootFolderId));
  }

  CatalogNode extra = SyntheticFolder(u"Extra Found Files", kExtraFoundFilesKey, 0);
  LinkForest forest(records.size());
  for (auto it = records.begin(); it != records.end(); ++it) {
    CatalogNode& r = it->second;
    if (r.linkState == kLinked || it->first == kRootFolderId) continue;
    r.linkState = kLinked;
    const auto parent = records.lower_bound(r.parentId);
    if (parent != records.end() && parent->first == r.parentId) {
      CatalogNode& p = parent->second;
      if (forest.SameTree(&p, &r)) {
        extra.children.push_back(&r);  // its parent is itself or one of its descendants
      } else {
        forest.Join(&r, &p);
        p.children.push_back(&r);
      }
    } else if (r.parentId != 0) {
      const auto made = records.emplace_hint(
          parent, r.parentId, SyntheticFolder(ChildDirName(r.parentId), r.parentId, 0));
      CatalogNode& folder = made->second;
      folder.linkState = kLinked;
      folder.children.push_back(&r);
      forest.Join(&r, &folder);
      extra.children.push_back(&folder);
    } else {
      extra.children.push_back(&r);
    }
  }
  records.emplace_hint(records.upper_bound(kExtraFoundFilesKey), kExtraFoundFilesKey,
                       std::move(extra));
}

}  // namespace mendora
