// Sizes and counts of a selection of records and everything below them.
#pragma once

#include <cstdint>
#include <vector>

#include "hfsplus/catalog_node.h"

namespace mendora {

struct RecordCounts {
  std::uint64_t bytes = 0;
  std::uint64_t folders = 0;
  std::uint64_t files = 0;

  friend bool operator==(const RecordCounts&, const RecordCounts&) = default;
};

// Counts the records whose filterMark equals mark: a folder (kind 3 or 1) counts itself and,
// through its children, every folder and file below it that carries the mark (a child without
// the mark is not entered); a file (kind 4, 2 or 5) counts itself and adds its size. Records
// of other kinds are ignored. A record listed twice, or also lying below another listed
// folder, is counted each time; a folder reached again below itself is not entered again.
RecordCounts CountRecords(const std::vector<const CatalogNode*>& records, std::int32_t mark);

}  // namespace mendora
