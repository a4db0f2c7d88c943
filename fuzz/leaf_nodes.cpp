// The deep scan's leaf-node search over a medium's chunk (FindLeafNodes), every hit inside the
// examined length on a step boundary with a node size that fits; then the found-node parse of
// a rebuilt partition over the whole medium (ParseFoundNodes, HFS: ParseFoundNodesHfs) and the
// folder tree over its records.
// Input: one option byte, then the medium's bytes. Option bits 0-1 pick the step, the device's
// sector size (512, 4096, 2048, 1024); bits 2-3 the partition's unit (512, 4096, 2048, 1024);
// bits 4-5 its file system (HFS+, HFSX, HFS, HFSD); with bit 6 the examined length stops
// 4 KiB before the data's end, the rest being look-ahead.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/counted_volume.h"
#include "fuzz/fuzz_medium.h"
#include "fuzz/hfs_input.h"
#include "hfsplus/folder_tree.h"
#include "hfsplus/found_nodes.h"
#include "scan/deep_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mendora;
  if (size < 1) return 0;
  const std::uint8_t option = data[0];
  const std::uint32_t step = fuzz::SectorSizeFrom(option);
  const std::uint32_t unit = fuzz::SectorSizeFrom(option >> 2);
  constexpr HfsFlavour kFlavours[4] = {HfsFlavour::Plus, HfsFlavour::X, HfsFlavour::Classic,
                                       HfsFlavour::Wrapped};
  const HfsFlavour flavour = kFlavours[(option >> 4) & 3];
  const std::uint8_t* bytes = data + 1;
  const std::size_t available = size - 1;
  const std::size_t length =
      (option & 0x40) && available > 0x1000 ? available - 0x1000 : available;

  fuzz::FuzzMedium& medium = fuzz::SharedMedium();
  medium.Load(bytes, available, step);
  DiskDevice& device = medium.device;
  LeafNodeSet& nodes = device.scanState.leafNodes;
  const std::size_t inserted = FindLeafNodes(nodes, bytes, length, available, 0, step, unit);
  if (inserted != nodes.size()) std::abort();
  for (const LeafNodeHit& hit : nodes) {
    if (hit.offset >= length || hit.offset % step != 0) std::abort();
    if (hit.nodeSize % unit != 0 || hit.offset + hit.nodeSize > available) std::abort();
    const NodeDescriptor d = ReadNodeDescriptor(ByteView(bytes + hit.offset, hit.nodeSize));
    if (d.kind != kLeafNode || d.height != 1) std::abort();
  }
  // The same chunk again inserts nothing.
  if (FindLeafNodes(nodes, bytes, length, available, 0, step, unit) != 0) std::abort();

  PartitionEntry& partition = device.partitions.emplace_back();
  partition.kind = kOriginRebuilt;
  partition.fileSystem = FileSystemName(flavour);
  partition.sectorSize = step;
  partition.size = static_cast<std::int64_t>(device.sizeBytes);
  partition.blockSize = unit;

  fuzz::CountedVolume counted(device, &partition);
  HfsVolume& volume = counted.volume;
  if (flavour == HfsFlavour::Classic) {
    ParseFoundNodesHfs(volume, medium.reader);
  } else {
    ParseFoundNodes(volume, medium.reader);
  }
  BuildFolderTree(volume);
  return 0;
}
