// VMFS volume header, 1 MiB into the slot.
#include <cstdint>

#include "device/fs/fs_fields.h"
#include "device/fs/recognisers.h"
#include "device/text_codec.h"

namespace mendora {
namespace {
constexpr std::size_t kHeaderBytes = 660;  // through the 32-bit field at 656
}  // namespace

bool IsVmfsHeader(ByteView h) {
  if (!h.Contains(0, kHeaderBytes)) return false;
  const std::uint32_t last = h.Le32(640);
  return h.Le32(4) == 3 && last != 0 && last - h.Le32(632) + 1u == h.Le32(628);
}

void FillVmfs(ByteView h, PartitionEntry& e) {
  e.fileSystem = "VMFS";
  e.blockSize = 0;
  e.size = fs::AsOffset(h.Le64(512));
  e.auxSize = h.Le32(656);
  e.auxCount = h.Le32(640);
  e.rootLocation = h.Le32(632);
  e.dataOffset = 0;
  e.metaOffset = 0;
  e.altOffset = 0;
  e.label = SanitizeUtf8(h.CString(532, 128));  // the name field is 128 bytes
}

}  // namespace mendora
