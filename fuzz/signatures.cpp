// Content signatures: any bytes examined with every type (sector sizes 512 and 4096, the
// examined length cut short so the rest is look-ahead), each hit checked against MatchSignature
// at its position, then grouped into file-type folders and counted.
// Input: the bytes of a medium's chunk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "scan/file_type_scan.h"
#include "scan/signatures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mendora;
  FileTypeSelection all;
  all.fill(1);
  const std::span<const std::uint8_t> bytes(data, size);
  DiskDevice device;
  device.sizeBytes = size;
  for (const std::uint32_t sector : {512u, 4096u}) {
    SignatureIndex index;
    const std::size_t length = size > 1100 ? size - 1100 : size;
    ExamineSignatures(index, sector, bytes, length, 0, all);
    for (const SignatureHit& h : index) {
      if (h.offset % sector != 0 || h.offset >= length) std::abort();
      const auto m = MatchSignature(bytes.subspan(h.offset), all);
      if (!m || m->fileType != h.fileType || m->size != h.size) std::abort();
    }
    device.scanState.signatures.merge(index);
  }
  HfsVolume volume;
  volume.device = &device;
  BuildFileTypeFolders(volume);
  if (volume.fileTypeGroups.size() != 1) std::abort();
  const RecordCounts counts = CountFileTypeRecords({&volume.fileTypeGroups.front()}, 0);
  if (counts.files != device.scanState.signatures.size()) std::abort();
  return 0;
}
