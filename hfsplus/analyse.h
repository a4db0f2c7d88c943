// Catalog analysis: every folder and file record a catalog holds, freed nodes included, into
// the volume's record map; then the folder tree over them.
#pragma once

#include <cstdint>

#include "device/byte_view.h"
#include "device/sector_reader.h"
#include "hfsplus/hfs_volume.h"

namespace mendora {

// Keys of the records the tree builder makes.
inline constexpr std::uint32_t kRootFolderId = 2;
inline constexpr std::uint32_t kExtraFoundFilesKey = 0;

// Entry points by file system: "HFS+" and "HFSX", "HFS", "HFSD". Each empties records and
// overflowExtents, opens the device (an open failure is reported and leaves both empty),
// fills records and builds the folder tree. A partition of kind 0 or 8 is read through its
// volume header, one of kind 1 through the device's found leaf nodes; any other kind gives
// no records and no tree. A catalog or extents B-tree whose header node is not valid is
// reported as an error (kind "error", level 3) naming the tree and why; no records come from
// it, and the tree is still built. A cancel request stops the walk; the tree is built from
// what was found.
void AnalyseVolume(HfsVolume& volume);
void AnalyseHfsVolume(HfsVolume& volume);
// Reads the embedded volume's geometry into the partition, then runs AnalyseVolume.
void AnalyseWrappedVolume(HfsVolume& volume);
// By the partition's file system; false (and nothing done) for any other.
bool AnalyseByFileSystem(HfsVolume& volume);

// Reads the catalog fork in 2 MiB chunks and parses each; progress counts the full chunks.
// The fork is never taken as larger than the volume.
void WalkCatalog(HfsVolume& volume, SectorReader& reader);
void WalkCatalogHfs(HfsVolume& volume, SectorReader& reader);

// Adds the folder and file records of every height-1 leaf node in buffer, nodes of
// catalogNodeSize (HFS: the same field) bytes. Stops after a node when a cancel is requested.
// When examineSlack is set, the whole records found in the bytes no listed record covers
// (HFS Plus: at every 2-byte-aligned position, HFS: at every byte) are queued in
// slackRecords as kinds 1 and 2, for AddSlackRecords.
void ParseCatalogNodes(HfsVolume& volume, ByteView buffer);
void ParseCatalogNodesHfs(HfsVolume& volume, ByteView buffer);
// The same with an explicit node size, which may exceed the 16-bit field (32768).
void ParseCatalogNodesSized(HfsVolume& volume, ByteView buffer, std::uint32_t nodeSize);

// Inserts record under its cnid, after the records already there, unless one of them equals
// it: a folder by kind, parent and name; a file also by size and extents. True if inserted.
bool AddRecord(HfsVolume& volume, const CatalogNode& record);

// Adds the queued slack records after the others: each unless a record with its ID, parent
// and name (a file also its size and extents) is present, whatever its kind. Empties the
// queue. The walks and ParseFoundNodes call it when they end, after a cancel too.
void AddSlackRecords(HfsVolume& volume);

// Parses the device's found leaf nodes that lie inside the partition: HFS Plus reads 32 KiB
// at each (the node and what follows it) and parses it with the hit's node size; HFS takes
// only 512-byte hits and reads one node.
void ParseFoundNodes(HfsVolume& volume, SectorReader& reader);
void ParseFoundNodesHfs(HfsVolume& volume, SectorReader& reader);

// Links every record into its parent's children: the first record under 2 becomes "Root"
// (made when missing), records whose parent is missing go below one "ChildDir<ID>" folder
// per missing ID inside "Extra Found Files" (inserted under 0 at the end). A record whose
// parent is itself or one of its descendants goes to "Extra Found Files" instead, so the
// links never form a cycle.
void BuildFolderTree(HfsVolume& volume);

// HFS Plus keeps a hard-linked file's content in one file "iNode<n>" of the private folder
// "\0\0\0\0HFS+ Private Data" below the root; each of its names is a record with no fork of
// its own, noted in hardLinks with n. Each such record takes the size and every extent
// (those of the overflow records included) of its indirect file, preferring a live one, so
// that it reads, lists and recovers as the linked content. Records whose indirect file is not
// found stay as they are.
void ResolveHardLinks(HfsVolume& volume);

}  // namespace mendora
