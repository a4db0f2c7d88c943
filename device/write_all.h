// Writing a whole buffer to a descriptor, across short writes and interruptions.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace mendora {

// True once all length bytes are written; false with errno set (EIO when nothing more goes).
inline bool WriteAll(int fd, const void* data, std::size_t length) {
  auto* at = static_cast<const std::uint8_t*>(data);
  while (length > 0) {
    const ssize_t n = ::write(fd, at, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    at += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace mendora
