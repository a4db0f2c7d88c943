/*
 * Keeps one anonymous in-memory file and refills it for each input, so the descriptor stays while
 * bytes, device and reader are replaced together. Failing to create or fill the file aborts the
 * process.
 */
#include "fuzz/fuzz_medium.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace mendora::fuzz {

namespace {

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::abort();
}

}  // namespace

FuzzMedium::FuzzMedium() {
  fd_ = ::memfd_create("mendora-fuzz-medium", MFD_CLOEXEC);
  if (fd_ < 0) Fail("memfd_create");
}

FuzzMedium::~FuzzMedium() {
  if (fd_ >= 0) ::close(fd_);
}

void FuzzMedium::Load(const std::uint8_t* data, std::size_t size, std::uint32_t sectorSize,
                      std::uint64_t mediumBytes) {
  // The default of 0 yields the data's own length.
  mediumBytes = std::max<std::uint64_t>(mediumBytes, size);
  // Cutting to zero first drops the previous input's bytes, so everything past the new data reads
  // as zeros.
  if (::ftruncate(fd_, 0) != 0 || ::ftruncate(fd_, static_cast<off_t>(mediumBytes)) != 0)
    Fail("ftruncate");
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) Fail("pwrite");
    done += static_cast<std::size_t>(n);
  }
  // Partitions and scan hits left by the previous input go with the old device.
  device = DiskDevice{};
  // Resolves to the same in-memory file, within this process, while fd_ stays open.
  device.path = "/proc/self/fd/" + std::to_string(fd_);
  device.displayName = "fuzz-medium";
  device.idText = "vmdk";
  device.kind = static_cast<std::uint8_t>(MediumKind::ImageFile);
  device.sectorSize = sectorSize;
  device.sizeBytes = mediumBytes;
  reader = SectorReader{fd_, &device, 0};
}

FuzzMedium& SharedMedium() {
  static FuzzMedium medium;
  return medium;
}

}  // namespace mendora::fuzz
