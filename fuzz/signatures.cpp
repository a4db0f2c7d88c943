// Content signatures: any bytes examined with every type (sector sizes 512 and 4096, the
// examined length cut short so the rest is look-ahead), each hit checked against MatchSignature
// at its position, then grouped into file-type folders and counted. The same bytes scanned in
// 1 KiB chunks with the ends found from the structure give the same hits, none longer than
// the size rule makes it.
// Input: the bytes of a medium's chunk.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <iterator>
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
  SignatureIndex rule, ends;
  ExamineSignatures(rule, 512, bytes, size, 0, all);
  SignatureScan scan(ends, 512, all, HitEnds::Structure, size);
  for (std::size_t at = 0; at < size; at += 1024)
    scan.Examine(bytes.subspan(at, std::min<std::size_t>(size - at, 1024 + 4096)), std::min<std::size_t>(size - at, 1024), at);
  scan.Finish();
  if (ends.size() != rule.size()) std::abort();
  for (auto r = rule.begin(), e = ends.begin(); r != rule.end(); ++r, ++e) {
    if (e->offset != r->offset || e->fileType != r->fileType) std::abort();
    if (e->size == r->size) continue;
    const auto next = std::next(r);
    const std::uint64_t bound = r->size != 0 ? r->size : (next != rule.end() ? next->offset : size) - r->offset;
    if (e->sizeSource != HitSizeSource::Structure || e->size == 0 || e->size > bound) std::abort();
  }

  HfsVolume volume;
  volume.device = &device;
  BuildFileTypeFolders(volume);
  if (volume.fileTypeGroups.size() != 1) std::abort();
  const RecordCounts counts = CountFileTypeRecords({&volume.fileTypeGroups.front()}, 0);
  if (counts.files != device.scanState.signatures.size()) std::abort();
  return 0;
}
