// Reading the content of found files: the first bytes for the viewers, or the whole data
// fork streamed piece by piece. Bytes that cannot be read are delivered as zeros; the viewers
// get zeros for the bytes of the logical size that no extent maps, the stream leaves them out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "device/sector_reader.h"
#include "hfsplus/hfs_volume.h"

namespace mendora {

// The viewers' cap.
inline constexpr std::uint64_t kViewerBytes = 0x200000;

// Opens the device and reads the first min(length, item.size) bytes of the item's data fork
// (classic HFS through ReadForkHfs, "HFS+", "HFSX" and "HFSD" through ReadFork); length
// becomes the number of bytes in the buffer. No buffer (and length 0) when the device cannot
// be opened (reported) or the partition's file system is none of these.
std::optional<std::vector<std::uint8_t>> ReadFileContent(HfsVolume& volume, std::uint64_t& length,
                                                         const CatalogNode& item);

// The same for a run of runSize bytes at medium offset runOffset, read as one piece of the
// medium ("FILETYPE" partitions only).
std::optional<std::vector<std::uint8_t>> ReadRunContent(HfsVolume& volume, std::uint64_t& length,
                                                        std::uint64_t runOffset,
                                                        std::uint64_t runSize);

// Reads the first length bytes (at most runSize) of a run at medium offset runOffset in 2 MiB
// pieces: one progress step per piece, the cancel request polled after each. Returns the bytes
// placed; pieces that cannot be read are reported and delivered as zeros.
std::uint64_t ReadContiguous(HfsVolume& volume, SectorReader& reader, std::uint64_t runOffset,
                             std::uint64_t runSize, std::uint8_t* destination,
                             std::uint64_t length);

// Receives the content in order; false stops the stream.
using ContentSink = std::function<bool(const std::uint8_t* data, std::size_t length)>;

struct ContentStreamResult {
  bool opened = false;          // the device could be opened and the file system is known
  std::uint64_t bytes = 0;      // handed to the sink
  std::uint64_t unmappedBytes = 0;  // of the logical size but past what is mapped: not streamed
  std::uint64_t readErrors = 0;     // reported read failures (their bytes are zeros)
  bool canceled = false;
  bool sinkStopped = false;
};

// The bytes of item's data fork that StreamFileContent hands on: its logical size, but no
// more than its extents and overflow extents map, nor than the volume's size.
std::uint64_t StreamableBytes(const HfsVolume& volume, const CatalogNode& item);

// Hands the StreamableBytes of the data fork to sink in order, read in 2 MiB pieces through
// the extents and the overflow extents. When they are fewer than the logical size, that is
// reported once as an error (kind "error", level 3: "size N, only M bytes mapped") and the
// rest is left out; the extents map the start of the fork without gaps, so what is handed on
// sits at its place in the file. Progress: one step per piece; the cancel request is polled
// after each.
ContentStreamResult StreamFileContent(HfsVolume& volume, const CatalogNode& item,
                                      const ContentSink& sink);

}  // namespace mendora
