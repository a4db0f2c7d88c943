// Recovery of what an HFS analysis finds, into a tree in memory: the folder paths, the names
// made safe, numbered clashes, merged folders, whole, partial and failed files, a destination
// that fills up, and the cancel request once a budget of written bytes is spent.
// Checks: every name reaching the output is one a file system takes; the bytes counted are
// the bytes written; each whole file holds its size; every entry is counted once.
// Input: one option byte, then the volume's bytes (the seeds are those of file_content).
// Option bits 0-1 pick the sector size (512, 4096, 2048, 1024); bits 2-3 the file system when
// identification finds none (HFS+, HFSX, HFS, HFSD); bits 4-5 the medium's length (the
// data's, 4 MiB, 16 MiB, 64 MiB); bit 6 selects the first files of the record map one by one
// instead of the top-level folders; bit 7 makes the destination fill up after 64 KiB.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "device/operation/operation.h"
#include "fuzz/counted_volume.h"
#include "fuzz/fuzz_medium.h"
#include "fuzz/hfs_input.h"
#include "hfsplus/analyse.h"
#include "hfsplus/record_paths.h"
#include "hfsplus/recover.h"

namespace {

using namespace mendora;

constexpr std::size_t kFilesSelected = 64;
constexpr std::uint64_t kWriteBudget = 16ULL << 20;
constexpr std::uint64_t kSmallDestination = 64 << 10;

bool IsValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// The memory tree, aborting on a name no file system would take and asking to cancel once
// the budget of written bytes is spent.
class CheckedOutput : public MemoryOutput {
 public:
  using MemoryOutput::MemoryOutput;

  Folder EnterFolder(Handle parent, const std::string& name) override {
    Check(name);
    return MemoryOutput::EnterFolder(parent, name);
  }
  Handle CreateFile(Handle parent, const std::string& name, int* error) override {
    Check(name);
    return MemoryOutput::CreateFile(parent, name, error);
  }
  bool Write(Handle file, const std::uint8_t* data, std::size_t length, int* error) override {
    attempted_ += length;
    if (attempted_ > kWriteBudget) g_cancelRequest.store(1);
    return MemoryOutput::Write(file, data, length, error);
  }

 private:
  static void Check(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255 ||
        name.find('/') != std::string::npos || name.find('\0') != std::string::npos || !IsValidUtf8(name))
      std::abort();
  }
  std::uint64_t attempted_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t option = data[0];
  PartitionEntry& partition = fuzz::LoadHfsInput(data, size);
  DiskDevice& device = fuzz::SharedMedium().device;

  fuzz::CountedVolume counted(device, &partition);
  HfsVolume& volume = counted.volume;
  if (!AnalyseByFileSystem(volume)) return 0;

  std::vector<const CatalogNode*> selection;
  if (option & 0x40) {
    for (const auto& [cnid, item] : volume.records) {
      if (selection.size() >= kFilesSelected) break;
      if (IsFileKind(item.kind)) selection.push_back(&item);
    }
  } else {
    selection = TopLevelRecords(volume);
  }

  CheckedOutput output((option & 0x80) ? kSmallDestination : UINT64_MAX);
  const RecoverSummary s = RecoverRecords(volume, selection, RecoverOptions{}, output);
  g_cancelRequest.store(0);

  if (s.refused || s.bytes != output.bytes() || s.files + s.failed != s.entries.size()) std::abort();
  std::uint64_t partial = 0;
  const auto files = output.Files();
  for (const RecoveredFile& f : s.entries) {
    if (f.status == RecoverStatus::Failed) continue;
    partial += f.status == RecoverStatus::Partial;
    const auto it = files.find(f.outPath);
    if (it == files.end()) std::abort();
    if (f.status == RecoverStatus::Ok && it->second.size() != f.size) std::abort();
  }
  if (partial != s.partial) std::abort();
  return 0;
}
