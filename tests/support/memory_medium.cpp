/*
 * Copies the given bytes into an anonymous memory file and exposes it through a path, so code that
 * expects an image file can open it. The descriptor held by the object keeps that path usable, so
 * the object must outlive every use of the path or of a device made from it.
 */
#include "tests/support/memory_medium.h"

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

namespace mendora::test {

MemoryMedium::MemoryMedium(const std::vector<std::uint8_t>& bytes) : size_(bytes.size()) {
  fd_ = ::memfd_create("mendora-medium", MFD_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("memfd_create failed");
  std::size_t done = 0;
  // write may accept fewer bytes than asked, so the loop resumes at done until all are stored.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("writing the in-memory medium failed");
    done += static_cast<std::size_t>(n);
  }
  // "self" resolves to the process that opens the path, so it works only inside this one.
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryMedium::~MemoryMedium() {
  if (fd_ >= 0) ::close(fd_);
}

DiskDevice MemoryMedium::Device() const {
  DiskDevice d;
  d.path = path_;
  d.displayName = path_;
  d.idText = "vmdk";
  d.kind = static_cast<std::uint8_t>(MediumKind::ImageFile);
  d.sectorSize = 512;
  d.sizeBytes = size_;
  return d;
}

}  // namespace mendora::test
