// One volume's results and the volume-level readers of the HFS family (volume_reader.cpp):
// volume headers, fork reads through extents and overflow extents.
//
// Every reader takes an open SectorReader that the caller opened and closes. Failed reads
// are reported to the volume's message receiver as read errors (kind "error", level 3).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "device/byte_view.h"
#include "device/disk_device.h"
#include "device/operation/operation_context.h"
#include "device/operation/report.h"
#include "device/sector_reader.h"
#include "hfsplus/catalog_node.h"
#include "hfsplus/file_type_node.h"

namespace mendora {

// Standard file IDs of the special files.
inline constexpr std::uint32_t kExtentsFileId = 3;
inline constexpr std::uint32_t kCatalogFileId = 4;
inline constexpr std::uint32_t kAllocationFileId = 6;

// Large files are read in pieces of this size, one buffer per walk.
inline constexpr std::uint32_t kChunkBytes = 0x200000;
// Bytes read from the start of a B-tree file to check its header node.
inline constexpr std::uint32_t kHeaderProbeBytes = 0x8000;
// Sector sizes above this (and 0) are taken as 512.
inline constexpr std::uint32_t kMaxSectorSize = 0x10000;

// Key of an extents overflow record: the file and the first file block it covers.
struct OverflowKey {
  std::uint32_t fileId = 0;
  std::uint32_t startBlock = 0;

  friend auto operator<=>(const OverflowKey&, const OverflowKey&) = default;
};

// One extents overflow record; classic HFS records fill only the first 3 entries.
struct ExtentRecord {
  Extent extents[kPlusExtentsPerRecord] = {};
};

// One volume's results (its special files' forks, the records found, the file-type folders),
// with the context of the operations that read it.
struct HfsVolume : OperationContext {
  CatalogNode catalogFork;
  CatalogNode extentsFork;
  std::uint16_t catalogNodeSize = 0;
  std::uint16_t extentsNodeSize = 0;
  std::map<OverflowKey, ExtentRecord> overflowExtents;  // data-fork records only
  std::multimap<std::uint32_t, CatalogNode> records;    // by catalog node ID, in found order
  std::map<std::uint32_t, std::uint32_t> hardLinks;     // HFS Plus hard link's ID -> indirect file number
  std::list<FileTypeNode> fileTypeGroups;  // "FILETYPE" partitions: the one "Root" folder
  // Also read the records left in the unlisted bytes (slack) of B-tree leaf nodes.
  bool examineSlack = true;
  // Slack finds of the running walk, added once it ends.
  std::vector<CatalogNode> slackRecords;
  std::vector<std::pair<OverflowKey, ExtentRecord>> slackExtents;
};

enum class BTreeFile : std::uint8_t { Catalog, Extents };

// The partition's sector size, 512 when it is 0 or above kMaxSectorSize.
std::uint32_t SectorSizeOf(const HfsVolume& volume);

// size, but no more than the volume holds nor than lies between its start and the medium's
// end: a damaged header or record may claim far more than the medium holds.
std::uint64_t ClampToVolume(const HfsVolume& volume, std::uint64_t size);

// Reads length bytes at an absolute medium offset through sector-aligned reads (ReadSpan).
// Bytes that cannot be read are zeros, each stretch of them reported as a read error at its
// first byte; then the result is false.
bool ReadBytes(HfsVolume& volume, SectorReader& reader, std::uint64_t offset, void* destination,
               std::uint32_t length);

// Reads the part of one extent that follows file offset `offset`, at most `remaining` bytes.
// cursor counts the file bytes of the extents visited so far and grows by this extent.
// Returns the bytes delivered, counting a failed read (delivered as zeros).
std::uint32_t ReadExtentPiece(std::uint64_t& cursor, std::uint32_t blockCount, HfsVolume& volume,
                              SectorReader& reader, std::uint32_t startBlock, void* destination,
                              std::uint32_t remaining, std::uint64_t offset);

// The start block of an extent that stands for blocks of a fork whose place no record gives:
// those between a missing overflow record's first block and the next record of the same fork.
// No volume has a block of this number.
inline constexpr std::uint32_t kUnmappedBlock = UINT32_MAX;

// Calls visit(extent) for a fork's extents in order, then for those of its overflow records
// (perRecord each, keyed by fork.cnid and the blocks visited so far), as long as more()
// holds. Where the record of the blocks so far is missing but a later record of the fork
// exists, the blocks up to it are visited as one extent starting at kUnmappedBlock and the
// chain goes on from that record. Ends when no later record exists and at a record that adds
// no blocks.
template <typename More, typename Visit>
void ForEachForkExtent(const HfsVolume& volume, const CatalogNode& fork, std::size_t perRecord, More more,
                       Visit visit) {
  std::uint64_t blocks = 0;
  for (const Extent& e : fork.extents) {
    if (!more()) return;
    visit(e);
    blocks += e.blockCount;
  }
  while (more() && blocks <= UINT32_MAX) {
    const OverflowKey key{fork.cnid, static_cast<std::uint32_t>(blocks)};
    const auto it = volume.overflowExtents.lower_bound(key);
    if (it == volume.overflowExtents.end() || it->first.fileId != fork.cnid) return;
    if (it->first.startBlock != key.startBlock) {
      visit(Extent{kUnmappedBlock, it->first.startBlock - key.startBlock});
      blocks = it->first.startBlock;
      if (!more()) return;
    }
    const std::uint64_t before = blocks;
    for (std::size_t k = 0; k < perRecord && more(); ++k) {
      visit(it->second.extents[k]);
      blocks += it->second.extents[k].blockCount;
    }
    if (blocks == before) return;  // a record covering no blocks would be found again forever
  }
}

// Reads length bytes at a file offset of an HFS Plus fork through its extents, then the
// overflow records keyed (fork.cnid, blocks so far). Returns the bytes the extents map;
// the rest of the destination is zeroed.
std::uint32_t ReadFork(HfsVolume& volume, SectorReader& reader, const CatalogNode& fork,
                       void* destination, std::uint64_t offset, std::uint32_t length);
// The same for a classic HFS fork, whose overflow records hold 3 extents.
std::uint32_t ReadForkHfs(HfsVolume& volume, SectorReader& reader, const CatalogNode& fork,
                          void* destination, std::uint64_t offset, std::uint32_t length);

// HFS Plus and HFSX: fills catalogFork and extentsFork from the volume header at the
// partition's alternate offset (when above 0) or start, plus its data offset. Both forks are
// emptied first; false when the header cannot be read.
bool ReadVolumeHeader(HfsVolume& volume, SectorReader& reader);
// Classic HFS: fills the same forks from the master directory block at the partition start.
bool ReadMasterDirectoryBlock(HfsVolume& volume, SectorReader& reader);
// HFS wrapper: opens the device, reads the embedded volume header and stores its block size
// and journal info block as the partition's blockSize and auxCount. False when the device
// cannot be opened (reported) or the header cannot be read.
bool ReadEmbeddedGeometry(HfsVolume& volume);

// "medium: partition", as the operation lines name a volume.
std::string VolumeName(const HfsVolume& volume);

}  // namespace mendora
