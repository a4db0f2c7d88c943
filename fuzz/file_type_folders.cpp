// The file-type folders of a signature index (BuildFileTypeFolders): hits taken from the
// input as a loaded scan could hold them (any offset, type number and size) and, with an
// option bit, those that ExamineSignatures finds in the medium; then the counts of the tree
// (CountFileTypeRecords) and the content of the first files (ReadFileContent, and
// StreamFileTypeContent bounded by the sink) on the "FILETYPE" partition of a fuzzed range.
// Input: one option byte; the partition's start and size (signed 64-bit, little-endian); a
// hit count n; n hits of 17 bytes (offset u64, type u8, size u64, little-endian); the medium.
// Option bit 0: the medium's signatures are added; bits 1-2 the medium's length (the data's,
// 4 MiB, 16 MiB, 64 MiB); bit 3: the partition is the whole medium; bits 4-5 the sector size
// (512, 4096, 2048, 1024).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz/counted_volume.h"
#include "fuzz/fuzz_medium.h"
#include "fuzz/hfs_input.h"
#include "scan/file_type_scan.h"
#include "scan/signatures.h"

namespace {

using namespace mendora;

constexpr std::size_t kHeaderBytes = 1 + 8 + 8 + 1;
constexpr std::size_t kHitBytes = 17;
constexpr int kFilesRead = 4;
constexpr std::uint64_t kStreamBudget = 4ULL << 20;

std::uint64_t Le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes) return 0;
  const std::uint8_t option = data[0];
  const auto partStart = static_cast<std::int64_t>(Le64(data + 1));
  const auto partSize = static_cast<std::int64_t>(Le64(data + 9));
  std::size_t hits = data[17];
  std::size_t at = kHeaderBytes;
  if (hits > (size - at) / kHitBytes) hits = (size - at) / kHitBytes;

  fuzz::FuzzMedium& medium = fuzz::SharedMedium();
  const std::uint8_t* bytes = data + at + hits * kHitBytes;
  const std::size_t length = size - at - hits * kHitBytes;
  medium.Load(bytes, length, fuzz::SectorSizeFrom(option >> 4),
              fuzz::VolumeMediumBytes(option >> 1));
  DiskDevice& device = medium.device;
  SignatureIndex& index = device.scanState.signatures;
  for (std::size_t i = 0; i < hits; ++i, at += kHitBytes)
    index.insert(SignatureHit{Le64(data + at), data[at + 8], Le64(data + at + 9)});
  if (option & 1) {
    FileTypeSelection all;
    all.fill(1);
    ExamineSignatures(index, device.sectorSize, std::span(bytes, length), length, 0, all);
  }
  PartitionEntry& partition = device.partitions.emplace_back(
      (option & 8) ? FileTypePartition(device, 0, static_cast<std::int64_t>(device.sizeBytes), 0)
                   : FileTypePartition(device, partStart, partSize, 0));

  fuzz::CountedVolume counted(device, &partition);
  HfsVolume& volume = counted.volume;
  BuildFileTypeFolders(volume);
  if (volume.fileTypeGroups.size() != 1) std::abort();
  std::size_t known = 0;
  for (const SignatureHit& h : index) known += h.fileType < kFileTypeCount;
  const RecordCounts counts = CountFileTypeRecords({&volume.fileTypeGroups.front()}, 0);
  if (counts.files != known) std::abort();

  int read = 0;
  std::uint64_t streamed = 0;
  WalkFileTypeNodes(volume, [&](const FileTypeNode& node, std::size_t, const std::string&) {
    if (node.IsFolder() || read >= kFilesRead) return;
    ++read;
    std::uint64_t got = kViewerBytes;
    const auto content = ReadFileContent(volume, got, node);
    if (!content || got > content->size() || got > node.size) std::abort();
    StreamFileTypeContent(volume, node, [&](const std::uint8_t*, std::size_t n) {
      streamed += n;
      return streamed < kStreamBudget;
    });
  });
  return 0;
}
