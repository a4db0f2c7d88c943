// Copying the unallocated blocks of an HFS Plus or HFSX volume into one file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/aligned_bytes.h"
#include "device/byte_view.h"
#include "device/sector_reader.h"
#include "hfsplus/hfs_volume.h"

namespace mendora {

// The output of one extraction and what has gone into it.
struct FreeSpaceOutput {
  int fd = -1;                     // open for writing
  std::string path;                // named in write errors
  bool keepOffsets = false;        // block k at k × blockSize, else one after another
  std::uint32_t blockSize = 0;
  std::uint64_t totalBlocks = 0;   // blocks of the volume; bits past it are not looked at
  std::uint64_t blockZero = 0;     // medium offset of allocation block 0
  std::uint64_t position = 0;      // next write position when packed
  AlignedBytes buffer;  // runs of free blocks are read through it

  std::uint64_t freeBlocks = 0;    // clear bits seen below totalBlocks
  std::uint64_t writtenBlocks = 0;
  std::uint64_t unreadBlocks = 0;  // free blocks that could not be read; left out
  // The free blocks that failed since the last one read: first, last and how many; reported
  // as one read error when a free block reads again or the extraction ends.
  std::uint64_t unreadFirst = 0;
  std::uint64_t unreadLast = 0;
  std::uint64_t unreadRun = 0;
  bool writeFailed = false;        // reported; the extraction stops
  bool reachedEnd = false;         // the bit of block totalBlocks − 1 has been looked at
};

// Writes the free blocks of one piece of the allocation bitmap (most significant bit first;
// a clear bit is a free block) whose first bit describes block firstBlock. Free blocks are
// read from the medium in runs of consecutive blocks; a block that cannot be read is left out
// (packed: the next block takes its place; with offsets: its range stays unwritten), and the
// free blocks that fail one after another, with none read between them, are reported as one
// read error naming the first one's offset and the blocks (ExtractFreeSpace reports the run
// still open when the bitmap ends). One progress step per bitmap byte; the cancel request
// is polled after each byte. False when the extraction must stop: cancel, the volume's last
// block reached, or a write failure (reported).
bool WriteFreeBlocks(HfsVolume& volume, SectorReader& reader, ByteView piece,
                     FreeSpaceOutput& out, std::uint64_t firstBlock);

struct FreeSpaceResult {
  bool ok = false;             // the volume was read to its end or to a cancel, and written
  bool outputCreated = false;
  std::uint64_t freeBlocks = 0;
  std::uint64_t writtenBlocks = 0;
  std::uint64_t unreadBlocks = 0;
  std::uint64_t unknownBlocks = 0;  // described by bitmap bytes that could not be read; left out
};

// Copies every free block of the partition's volume, in block order, into a new file at
// outputPath (an existing one only with overwrite). Reads the allocation file through its
// extents and, when they do not reach far enough, through the extents overflow file. Stops
// at the volume header's total block count. Blocks whose bitmap bits cannot be read, that
// the extents do not map or that lie past the allocation file's size are left out, reported
// and counted as unknownBlocks; the last two make the result not ok. Only for "HFS+" and "HFSX"; another file system
// reads and writes nothing. The output is never placed on the medium read (see
// IsOutputAllowed). Failures go to the volume's message receiver; progress counts bitmap
// bytes. The volume context is not changed.
FreeSpaceResult ExtractFreeSpace(const std::string& outputPath, bool keepOffsets,
                                 HfsVolume& volume, bool overwrite = false);

// A run of consecutive free blocks, and the bytes of the medium it covers.
struct FreeRun {
  std::uint64_t firstBlock = 0;
  std::uint64_t blocks = 0;
  std::uint64_t offset = 0;  // on the medium
  std::uint64_t bytes = 0;
};

// Called with each run; false stops.
using FreeRunVisitor = std::function<bool(const FreeRun&)>;

struct FreeRunsResult {
  bool ok = false;                  // the whole bitmap was read, and visit did not stop
  std::uint32_t blockSize = 0;      // 0 when the volume header could not be used
  std::uint64_t blockZero = 0;      // medium offset of allocation block 0
  std::uint64_t freeBlocks = 0;     // in the runs handed on
  std::uint64_t unknownBlocks = 0;  // as in FreeSpaceResult; never handed on
};

// Hands visit every longest run of free blocks of the partition's volume in block order,
// reading the allocation bitmap as ExtractFreeSpace does (blocks whose bits cannot be read
// count as allocated) but none of the blocks themselves. Progress: one step per bitmap byte;
// the cancel request is polled after each. Only for "HFS+" and "HFSX".
FreeRunsResult ForEachFreeRun(HfsVolume& volume, const FreeRunVisitor& visit);

}  // namespace mendora
