#include "hfsplus/hard_links.h"

#include <charconv>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hfsplus/folder_tree.h"

namespace mendora {

namespace {

// The name of the private folder once its four leading NULs are dropped, as names are read.
constexpr std::u16string_view kPrivateFolder = u"HFS+ Private Data";
constexpr std::u16string_view kIndirectPrefix = u"iNode";

// n of "iNode<n>", or 0.
std::uint32_t IndirectNumber(const std::u16string& name) {
  if (name.size() <= kIndirectPrefix.size() || name.compare(0, kIndirectPrefix.size(), kIndirectPrefix) != 0)
    return 0;
  std::string digits;
  for (std::size_t i = kIndirectPrefix.size(); i < name.size(); ++i) {
    if (name[i] < u'0' || name[i] > u'9') return 0;
    digits.push_back(static_cast<char>(name[i]));
  }
  std::uint32_t n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return error == std::errc{} && end == digits.data() + digits.size() ? n : 0;
}

}  // namespace

void ResolveHardLinks(HfsVolume& volume) {
  if (volume.hardLinks.empty()) return;
  std::set<std::uint32_t> privateFolders;
  for (const auto& [cnid, n] : volume.records)
    if (IsFolderKind(n.kind) && n.parentId == kRootFolderId && n.name == kPrivateFolder) privateFolders.insert(cnid);
  if (privateFolders.empty()) return;

  std::map<std::uint32_t, const CatalogNode*> indirect;
  for (const auto& [cnid, n] : volume.records) {
    if (!IsFileKind(n.kind) || volume.hardLinks.count(cnid) || !privateFolders.count(n.parentId)) continue;
    const std::uint32_t number = IndirectNumber(n.name);
    if (number == 0) continue;
    const auto [it, added] = indirect.emplace(number, &n);
    if (!added && it->second->kind != kKindFile && n.kind == kKindFile) it->second = &n;
  }
  for (const auto& [link, number] : volume.hardLinks) {
    const auto it = indirect.find(number);
    if (it == indirect.end()) continue;
    // The link gets every extent, the overflow records' too: none are kept under its own ID.
    std::vector<Extent> extents;
    ForEachForkExtent(volume, *it->second, 8, [] { return true; }, [&](const Extent& e) { extents.push_back(e); });
    const auto [first, last] = volume.records.equal_range(link);
    for (auto r = first; r != last; ++r) {
      CatalogNode& n = r->second;
      if (!IsFileKind(n.kind) || n.size != 0 || !n.extents.empty()) continue;
      n.size = it->second->size;
      n.extents = extents;
    }
  }
}

}  // namespace mendora
