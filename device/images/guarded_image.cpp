#include "device/images/guarded_image.h"

#include <unistd.h>

#include <algorithm>

namespace mendora {

std::int64_t GuardedImage::ReadAt(void* buffer, std::size_t length, std::uint64_t offset, int* error) {
  if (offset >= size_ || length == 0) return 0;
  length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  std::lock_guard<std::mutex> hold(lock_);
  while (done < length) {
    int err = 0;
    const std::int64_t n = ReadLocked(out + done, length - done, offset + done, &err);
    if (n < 0) {
      if (error) *error = err != 0 ? err : EIO;
      return done > 0 ? static_cast<std::int64_t>(done) : -1;
    }
    if (n == 0) {  // the library's disk ends before its declared size
      if (error) *error = EIO;
      return done > 0 ? static_cast<std::int64_t>(done) : -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool ReadFileBytes(int fd, void* buffer, std::size_t length, std::uint64_t offset) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace mendora
