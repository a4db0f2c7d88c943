// The content of the files an HFS analysis finds: the viewers' first bytes (ReadFileContent)
// and the whole data fork streamed (StreamFileContent) of the first files of the record map,
// through their extents and overflow extents, bounded in the total bytes streamed.
// Input: one option byte, then the volume's bytes. Option bits 0-1 pick the sector size (512,
// 4096, 2048, 1024); bits 2-3 the file system when identification finds none (HFS+, HFSX,
// HFS, HFSD); bits 4-5 the medium's length (the data's, 4 MiB, 16 MiB, 64 MiB).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/counted_volume.h"
#include "fuzz/fuzz_medium.h"
#include "fuzz/hfs_input.h"
#include "hfsplus/analyse.h"
#include "hfsplus/file_content.h"

namespace {

constexpr int kFilesRead = 16;
constexpr std::uint64_t kStreamBudget = 16ULL << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mendora;
  if (size < 1) return 0;
  PartitionEntry& partition = fuzz::LoadHfsInput(data, size);
  DiskDevice& device = fuzz::SharedMedium().device;

  fuzz::CountedVolume counted(device, &partition);
  HfsVolume& volume = counted.volume;
  if (!AnalyseByFileSystem(volume)) return 0;

  int read = 0;
  std::uint64_t streamed = 0;
  for (const auto& [cnid, item] : volume.records) {
    if (read >= kFilesRead || streamed >= kStreamBudget) break;
    if (!IsFileKind(item.kind)) continue;
    ++read;
    std::uint64_t length = kViewerBytes;
    const auto content = ReadFileContent(volume, length, item);
    if (content && (length != content->size() || length > std::min(kViewerBytes, item.size)))
      std::abort();
    std::uint64_t delivered = 0;
    const ContentStreamResult r =
        StreamFileContent(volume, item, [&](const std::uint8_t*, std::size_t n) {
          if (streamed >= kStreamBudget) return false;
          streamed += n;
          delivered += n;
          return true;
        });
    if (r.bytes != delivered || r.unmappedBytes > item.size) std::abort();
    if (r.opened && r.bytes > StreamableBytes(volume, item)) std::abort();
    if (r.opened && !r.sinkStopped && !r.canceled && r.bytes + r.unmappedBytes != item.size) std::abort();
  }
  return 0;
}
