#include "device/images/guarded_image.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace mendora {

std::int64_t GuardedImage::ReadLane(std::size_t lane, unsigned char* out, std::size_t length, std::uint64_t offset,
                                    int* error) {
  std::size_t done = 0;
  std::lock_guard<std::mutex> hold(locks_[lane]);
  while (done < length) {
    int err = 0;
    const std::int64_t n = ReadLocked(lane, out + done, length - done, offset + done, &err);
    if (n <= 0) {  // 0: the library's disk ends before its declared size
      *error = n < 0 && err != 0 ? err : EIO;
      return done > 0 ? static_cast<std::int64_t>(done) : -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t GuardedImage::ReadAt(void* buffer, std::size_t length, std::uint64_t offset, int* error) {
  if (offset >= size_ || length == 0) return 0;
  length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
  auto* out = static_cast<unsigned char*>(buffer);
  int err = 0;
  constexpr std::size_t kLeastPiece = 128 * 1024;
  if (lanes_ == 1 || length < 2 * kLeastPiece) {
    const std::int64_t n = ReadLane(0, out, length, offset, &err);
    if (n < static_cast<std::int64_t>(length) && error) *error = err;
    return n;
  }
  // Pieces of whole 64 KiB, one a lane, the last one taking what is left.
  const std::size_t lanes = std::min(lanes_, length / kLeastPiece);
  const std::size_t piece = (length / lanes) & ~std::size_t{0xffff};
  std::vector<std::int64_t> got(lanes);
  std::vector<int> errs(lanes);
  std::vector<std::thread> helpers;
  auto read = [&](std::size_t i) {
    const std::size_t from = i * piece;
    const std::size_t to = i + 1 == lanes ? length : from + piece;
    got[i] = ReadLane(i, out + from, to - from, offset + from, &errs[i]);
  };
  std::vector<std::size_t> here{0};  // the pieces this thread reads: those no thread could start for
  for (std::size_t i = 1; i < lanes; ++i) {
    try {
      helpers.emplace_back(read, i);
    } catch (const std::system_error&) {
      here.push_back(i);
    }
  }
  for (const std::size_t i : here) read(i);
  for (std::thread& t : helpers) t.join();
  // The bytes up to the first piece that fell short.
  std::size_t done = 0;
  for (std::size_t i = 0; i < lanes; ++i) {
    const std::size_t want = (i + 1 == lanes ? length : (i + 1) * piece) - i * piece;
    if (got[i] > 0) done += static_cast<std::size_t>(got[i]);
    if (got[i] != static_cast<std::int64_t>(want)) {
      if (error) *error = errs[i];
      return done > 0 ? static_cast<std::int64_t>(done) : -1;
    }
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
