#include "hfsplus/statistics.h"

#include <unordered_set>

namespace mendora {

namespace {

bool IsFolder(const CatalogNode& r) { return IsFolderKind(r.kind); }
bool IsFile(const CatalogNode& r) { return IsFileKind(r.kind); }

}  // namespace

RecordCounts CountRecords(const std::vector<const CatalogNode*>& records, std::int32_t mark) {
  RecordCounts c;
  std::vector<const CatalogNode*> pending;
  std::unordered_set<const CatalogNode*> entered;
  for (const CatalogNode* top : records) {
    if (!top || top->filterMark != mark) continue;
    if (IsFile(*top)) {
      ++c.files;
      c.bytes += top->size;
      continue;
    }
    if (!IsFolder(*top)) continue;
    ++c.folders;
    entered.clear();
    entered.insert(top);
    pending.assign(1, top);
    while (!pending.empty()) {
      const CatalogNode* folder = pending.back();
      pending.pop_back();
      for (const CatalogNode* child : folder->children) {
        if (!child || child->filterMark != mark) continue;
        if (IsFile(*child)) {
          ++c.files;
          c.bytes += child->size;
        } else if (IsFolder(*child) && entered.insert(child).second) {
          ++c.folders;
          pending.push_back(child);
        }
      }
    }
  }
  return c;
}

}  // namespace mendora
