// The quick scan over a medium: every sector's header examined (ExamineVolumeHeaders through
// QuickScan), each candidate confirmed through its B-tree header and added as a kind-8 entry;
// a second scan over the same device finds nothing new. Then the headers of the data are
// examined once more directly, at a medium offset that the option picks, with a short length
// and a look-ahead.
// Input: one option byte, then the medium's bytes. Option bits 0-1 pick the sector size (512,
// 4096, 2048, 1024); bits 2-3 the medium's length (the data's, 1 MiB, one 2 MiB chunk and
// 4 KiB, two chunks), longer media only adding chunks of zeros; bits 4-5 the direct
// examination's offset (0, one sector, 1 MiB, 2 TiB).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_medium.h"
#include "fuzz/hfs_input.h"
#include "scan/quick_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mendora;
  if (size < 1) return 0;
  const std::uint8_t option = data[0];
  fuzz::FuzzMedium& medium = fuzz::SharedMedium();
  const std::uint32_t sector = fuzz::SectorSizeFrom(option);
  constexpr std::uint64_t kMediumBytes[4] = {0, 1ULL << 20, kScanChunkBytes + 4096,
                                             2ULL * kScanChunkBytes};
  medium.Load(data + 1, size - 1, sector, kMediumBytes[(option >> 2) & 3]);
  DiskDevice& device = medium.device;

  fuzz::CountingReporter messages;
  OperationContext context;
  context.messageReceiver = &messages;
  context.progressReceiver = &messages;
  context.device = &device;
  const std::uint32_t found = QuickScan(context);
  if (found != device.partitions.size()) std::abort();
  for (const PartitionEntry& p : device.partitions) {
    if (p.start < 0 || static_cast<std::uint64_t>(p.start) >= device.sizeBytes) std::abort();
  }
  if (QuickScan(context) != 0) std::abort();

  const std::uint64_t offsets[4] = {0, sector, 1ULL << 20, 2ULL << 40};
  const std::uint64_t offset = offsets[(option >> 4) & 3];
  QuickScanState state;
  state.context = &context;
  state.reader = &medium.reader;
  state.sectorSize = sector;
  state.runningNumber = static_cast<int>(device.partitions.size());
  const std::size_t available = size - 1;
  const std::size_t length = available > 4 * sector ? available - 4 * sector : available;
  ExamineVolumeHeaders(state, data + 1, length, available, offset);
  return 0;
}
