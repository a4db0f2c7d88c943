// Scan-information files: any bytes opened onto a medium twice (the second time adds nothing),
// then what was taken in saved and opened again onto an empty medium (the same comes back).
// Input: the file's bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scan/scan_info.h"

namespace {

// An in-memory file refilled with each input; its /proc path opens it like any file.
struct InputFile {
  InputFile() : fd(::memfd_create("mndscn", 0)) {
    if (fd < 0) std::abort();
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  void Fill(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
      std::abort();
  }
  int fd;
  std::string path;
};

mendora::DiskDevice Medium() {
  mendora::DiskDevice d;
  d.kind = static_cast<std::uint8_t>(mendora::MediumKind::ImageFile);
  d.path = d.displayName = "/fuzz/medium.img";
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static InputFile input;
  static const std::string saved =
      "/tmp/mendora-fuzz-scan-info-" + std::to_string(::getpid()) + ".mndscn";
  input.Fill(data, size);
  mendora::DiskDevice device = Medium();
  mendora::OpenScanInformation(device, input.path, nullptr);
  const std::size_t nodes = device.scanState.leafNodes.size();
  const std::size_t hits = device.scanState.signatures.size();
  const std::size_t partitions = device.partitions.size();
  mendora::OpenScanInformation(device, input.path, nullptr);
  if (device.scanState.leafNodes.size() != nodes || device.scanState.signatures.size() != hits ||
      device.partitions.size() != partitions)
    std::abort();

  // Kind-0 entries are not saved.
  std::size_t scanMade = 0;
  for (const mendora::PartitionEntry& p : device.partitions) scanMade += p.kind != 0;
  if (!mendora::SaveScanInformation(device, saved, nullptr, true)) std::abort();
  mendora::DiskDevice again = Medium();
  if (mendora::OpenScanInformation(again, saved, nullptr) != mendora::ScanInfoResult::Loaded ||
      again.scanState.leafNodes.size() != nodes || again.scanState.signatures.size() != hits)
    std::abort();
  // Every entry returns, whatever its texts hold.
  if (again.partitions.size() != scanMade) std::abort();
  ::unlink(saved.c_str());
  return 0;
}
