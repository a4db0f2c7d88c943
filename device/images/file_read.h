// Reading a stretch of a file the image readers hold open.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace mendora {

// Reads exactly length bytes at offset, going on after interrupted and short reads. False with
// *error: errno, or EIO when the file ends first (it became shorter than when it was opened).
inline bool ReadExact(int fd, void* buffer, std::size_t length, std::uint64_t offset, int* error) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    if (n == 0) {
      *error = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace mendora
