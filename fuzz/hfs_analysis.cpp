// Catalog analysis of a volume image by its file system (AnalyseVolume, AnalyseHfsVolume,
// AnalyseWrappedVolume): the extents overflow load, the catalog walk with every leaf node
// parsed, or the found-node parse of a rebuilt partition, then the folder tree.
// Input: one option byte, then the volume's bytes. Option bits 0-1 pick the sector size (512,
// 4096, 2048, 1024); bits 2-3 the file system when identification finds none (HFS+, HFSX,
// HFS, HFSD); bits 4-5 the medium's length (the data's, 4 MiB, 16 MiB, 64 MiB). With bit 6 the
// partition is a rebuilt one (kind 1) whose found leaf nodes are every 512-byte-aligned node
// descriptor of a height-1 leaf in the data, of 4096 bytes each (bit 7: 8192; HFS: 512).
#include <cstddef>
#include <cstdint>

#include "device/byte_view.h"
#include "fuzz/counted_volume.h"
#include "fuzz/fuzz_medium.h"
#include "fuzz/hfs_input.h"
#include "hfsplus/analyse.h"
#include "hfsplus/hfs_volume.h"

namespace {

using namespace mendora;

constexpr std::size_t kMaxFoundNodes = 256;

void FindLeafNodes(const std::uint8_t* data, std::size_t size, std::uint32_t nodeSize,
                   DiskDevice& device) {
  const ByteView bytes(data, size);
  for (std::size_t at = 0; at + 14 <= size && device.scanState.leafNodes.size() < kMaxFoundNodes;
       at += 512) {
    if (bytes.U8(at + 8) == 0xFF && bytes.U8(at + 9) == 1)
      device.scanState.leafNodes.insert(LeafNodeHit{at, nodeSize});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t option = data[0];
  PartitionEntry& partition = fuzz::LoadHfsInput(data, size);
  DiskDevice& device = fuzz::SharedMedium().device;
  if (option & 0x40) {
    partition.kind = kOriginRebuilt;
    const bool classic = FlavourOf(partition) == HfsFlavour::Classic;
    FindLeafNodes(data + 1, size - 1, classic ? 512 : (option & 0x80) ? 8192 : 4096, device);
  }

  fuzz::CountedVolume counted(device, &partition);
  HfsVolume& volume = counted.volume;
  AnalyseByFileSystem(volume);
  return 0;
}
