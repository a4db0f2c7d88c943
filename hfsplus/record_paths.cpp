#include "hfsplus/record_paths.h"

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

std::string PathName(const CatalogNode& record) {
  std::string name = Utf16ToUtf8(record.name);
  for (char& c : name)
    if (c == '/') c = ':';
  return name;
}

std::unordered_map<const CatalogNode*, std::string> RecordPaths(const HfsVolume& volume) {
  std::unordered_map<const CatalogNode*, std::string> paths;
  paths.reserve(volume.records.size());
  WalkTree(volume, [&paths](const CatalogNode& n, std::size_t, const std::string& path) {
    paths.emplace(&n, path);
  });
  return paths;
}

}  // namespace mendora
