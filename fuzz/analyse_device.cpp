// AnalyseDevice over a medium: every partition map, every file-system recogniser, the labels.
// Input: one option byte, then the medium's first bytes. Option bits 0-1 pick the sector size
// (512, 4096, 2048, 1024), bits 2-3 the medium's length (the data's, 64 MiB, 1 GiB, 2 TiB).
#include <cstddef>
#include <cstdint>

#include "device/partition_map.h"
#include "fuzz/fuzz_medium.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  mendora::fuzz::FuzzMedium& medium = mendora::fuzz::SharedMedium();
  medium.Load(data + 1, size - 1, mendora::fuzz::SectorSizeFrom(data[0]),
              mendora::fuzz::MediumBytesFrom(data[0] >> 2));
  mendora::AnalyseDevice(medium.reader, medium.device);
  return 0;
}
