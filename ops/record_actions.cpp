#include "ops/record_actions.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "device/operation/operation.h"
#include "hfsplus/folder_tree.h"
#include "hfsplus/record_paths.h"
#include "hfsplus/tree_walk.h"
#include "scan/file_type_scan.h"

namespace mendora::ops {

namespace {

// The filter mark of the deleted-only selection.
constexpr std::int32_t kDeletedMark = 1;

bool IsFileTypeResult(const HfsVolume& volume) { return volume.partition && IsFileTypeResult(*volume.partition); }

// The version-th node of the path in tree order, and how many there are.
template <typename Node, typename Walk>
const Node* NodeOfPath(const RecordQuery& query, FoundRecord& found, Walk walk) {
  std::vector<const Node*> nodes;
  walk([&](const Node& n, std::size_t, const std::string& path) {
    if (path == query.path) nodes.push_back(&n);
  });
  found.matches = nodes.size();
  return query.version < nodes.size() ? nodes[query.version] : nullptr;
}

}  // namespace

bool FoundRecord::IsFolder() const {
  if (record) return IsFolderKind(record->kind);
  return fileTypeNode && fileTypeNode->IsFolder();
}

FoundRecord FindRecord(const HfsVolume& volume, const RecordQuery& query) {
  FoundRecord found;
  if (IsFileTypeResult(volume)) {
    if (query.path.empty()) {
      found.askedById = true;
      return found;
    }
    found.fileTypeNode = NodeOfPath<FileTypeNode>(
        query, found, [&](auto visit) { WalkFileTypeNodes(volume, visit); });
    return found;
  }
  if (!query.path.empty()) {
    found.record =
        NodeOfPath<CatalogNode>(query, found, [&](auto visit) { WalkTree(volume, visit); });
    return found;
  }
  const auto [first, last] = volume.records.equal_range(query.cnid);
  found.matches = static_cast<std::uint64_t>(std::distance(first, last));
  if (query.version < found.matches) found.record = &std::next(first, query.version)->second;
  return found;
}

std::int32_t MarkDeletedRecords(HfsVolume& volume) {
  std::vector<CatalogNode*> tops;
  for (const CatalogNode* top : TopLevelRecords(volume)) tops.push_back(const_cast<CatalogNode*>(top));
  std::vector<CatalogNode*> branch;  // the records from the top to the one visited
  bool underFound = false;           // the top is "Extra Found Files"
  WalkDepthFirst<CatalogNode>(
      tops,
      [](CatalogNode& n, auto f) {
        for (CatalogNode* c : n.children) f(c);
      },
      [&](CatalogNode& n, std::size_t depth) {
        branch.resize(depth);
        if (depth == 0) underFound = n.cnid == kExtraFoundFilesKey && n.parentId == 0;
        branch.push_back(&n);
        const bool deleted = n.kind == kKindFolderMarked || n.kind == kKindFileMarked;
        if (!deleted && !underFound) return;
        // The record and the folders above it, up to one marked before (and so its own).
        for (auto it = branch.rbegin(); it != branch.rend() && (*it)->filterMark != kDeletedMark; ++it)
          (*it)->filterMark = kDeletedMark;
      });
  return kDeletedMark;
}

RecordSelection SelectRecords(HfsVolume& volume, const RecordChoice& choice) {
  RecordSelection selection;
  if (IsFileTypeResult(volume)) {
    // Carved files: no node IDs, nothing deleted; the folders from "Root" down by path.
    if (!choice.cnids.empty() || (choice.deletedOnly && !choice.all && choice.paths.empty())) {
      selection.needsPath = true;
      return selection;
    }
    std::unordered_set<std::string> found;
    WalkFileTypeNodes(
        volume, [&](const FileTypeNode& n, std::size_t depth, const std::string& path) {
          if ((choice.all && depth == 0) ||
              std::find(choice.paths.begin(), choice.paths.end(), path) != choice.paths.end()) {
            selection.fileTypeNodes.push_back(&n);
            found.insert(path);
          }
        });
    for (const std::string& p : choice.paths)
      if (!found.count(p)) selection.missingPaths.push_back(p);
    return selection;
  }

  std::vector<const CatalogNode*>& records = selection.records;
  for (const std::uint32_t cnid : choice.cnids) {
    const auto [first, last] = volume.records.equal_range(cnid);
    if (first == last) selection.missingIds.push_back(cnid);
    for (auto it = first; it != last; ++it) records.push_back(&it->second);
  }
  if (!choice.paths.empty()) {
    std::unordered_set<std::string> wanted(choice.paths.begin(), choice.paths.end());
    std::unordered_set<std::string> found;
    WalkTree(volume, [&](const CatalogNode& record, std::size_t, const std::string& path) {
      if (wanted.count(path)) {
        records.push_back(&record);
        found.insert(path);
      }
    });
    for (const std::string& p : choice.paths)
      if (!found.count(p)) selection.missingPaths.push_back(p);
  }
  const bool allTop =
      choice.all || (choice.deletedOnly && choice.cnids.empty() && choice.paths.empty());
  if (allTop)
    for (const CatalogNode* top : TopLevelRecords(volume)) records.push_back(top);
  if (choice.deletedOnly) {
    selection.filterMark = MarkDeletedRecords(volume);
    std::erase_if(records,
                  [&](const CatalogNode* n) { return n->filterMark != selection.filterMark; });
  }
  return selection;
}

RecoverResult RecoverRecords(HfsVolume& volume, const RecordSelection& selection,
                             const std::string& destination) {
  RecoverResult result;
  if (!volume.device || !volume.partition) return Refused(result, ActionStatus::NoTarget);
  RecoverOptions options;
  options.destination = destination;
  options.filterMark = selection.filterMark;
  const ActionTarget target{volume.device, volume.partition, volume.messageReceiver,
                            volume.progressReceiver};
  const bool fileType = IsFileTypeResult(volume);
  RunAs(result,
        LinesFor(OperationKind::Recover, volume.device->displayName, volume.partition->name),
        target, [&](OperationRun&) {
          result.summary = fileType ? RecoverFileTypeNodes(volume, selection.fileTypeNodes, options,
                                                           StreamFileTypeContent)
                                    : mendora::RecoverRecords(volume, selection.records, options);
        });
  return result;
}

ViewerContent ReadViewerContent(HfsVolume& volume, const FoundRecord& found) {
  ViewerContent result;
  if (!volume.device || !volume.partition || !found.Found()) return Refused(result, ActionStatus::NoTarget);
  const ActionTarget target{volume.device, volume.partition, volume.messageReceiver,
                            volume.progressReceiver};
  RunAs(result, OperationLines{}, target, [&](OperationRun&) {
    result.length = kViewerBytes;
    result.bytes = found.record ? ReadFileContent(volume, result.length, *found.record)
                                : ReadFileContent(volume, result.length, *found.fileTypeNode);
  });
  return result;
}

}  // namespace mendora::ops
