// The actions on the records of an analysed volume (see OpenVolume): find one record, choose
// records (the deleted-only selection among them), recover them into a folder, and read the
// first bytes of one for the viewers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hfsplus/hfs_volume.h"
#include "hfsplus/recover.h"
#include "ops/action.h"

namespace mendora::ops {

// One record, by catalog node ID or by path, and which of the records under it.
struct RecordQuery {
  std::uint32_t cnid = 0;
  std::string path;           // when given, instead of cnid: a path as the folder tree shows it
  std::uint32_t version = 0;  // 0 the first under that ID (found order) or path (tree order)
};

struct FoundRecord {
  const CatalogNode* record = nullptr;         // a catalog volume's record, or
  const FileTypeNode* fileTypeNode = nullptr;  // a file-type result's folder or file
  std::uint64_t matches = 0;                   // records under that ID or of that path
  bool askedById = false;  // a file-type result asked by ID: its files have none

  bool Found() const { return record || fileTypeNode; }
  bool IsFolder() const;
};

// Find a record by path or by ID and version. Nothing found when the version is not below
// matches, and always for a file-type result (a "FILETYPE" partition) asked by ID.
FoundRecord FindRecord(const HfsVolume& volume, const RecordQuery& query);

// Mark the deleted-only selection: every deleted record (kinds 1 and 2), everything under
// "Extra Found Files", and the folders on their paths get the returned filter mark.
std::int32_t MarkDeletedRecords(HfsVolume& volume);

// Which records to recover; each one brings what lies below it.
struct RecordChoice {
  std::vector<std::uint32_t> cnids;  // every record under each ID
  std::vector<std::string> paths;    // every record of each path
  bool all = false;                  // every top-level folder
  bool deletedOnly = false;          // only the deleted-only selection; alone it means all
};

struct RecordSelection {
  std::vector<const CatalogNode*> records;         // catalog volumes, in the order chosen
  std::vector<const FileTypeNode*> fileTypeNodes;  // file-type results, in tree order
  std::int32_t filterMark = 0;                     // what a chosen folder brings along
  std::vector<std::uint32_t> missingIds;           // asked for, with no record
  std::vector<std::string> missingPaths;           // asked for, with no record
  // A file-type result asked for IDs or for deleted records only, which its files do not
  // have: nothing chosen.
  bool needsPath = false;
};

// The records choice names: IDs first, then paths, then the top-level folders; with
// deletedOnly the deleted-only selection is marked (MarkDeletedRecords) and only what it holds
// stays chosen.
RecordSelection SelectRecords(HfsVolume& volume, const RecordChoice& choice);

struct RecoverResult {
  ActionStatus status = ActionStatus::Done;
  RecoverSummary summary;
};

// Recover records: the selection into the folder destination as the "Recover" operation, with
// the volume's receivers (see RecoverRecords and RecoverFileTypeNodes).
RecoverResult RecoverRecords(HfsVolume& volume, const RecordSelection& selection,
                             const std::string& destination);

struct ViewerContent {
  ActionStatus status = ActionStatus::Done;
  std::optional<std::vector<std::uint8_t>> bytes;  // none when the medium could not be read
  std::uint64_t length = 0;                        // bytes in the buffer
};

// The first bytes of a found file for the viewers (at most kViewerBytes; a folder gives none)
// through the volume's receivers, as an operation without lines of its own: it claims the busy
// flag, clears the cancel request and closes the progress at the end. NoTarget when nothing was
// found or the volume was never analysed.
ViewerContent ReadViewerContent(HfsVolume& volume, const FoundRecord& found);

}  // namespace mendora::ops
