// A medium held in memory: an anonymous in-memory file opened like any image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/disk_device.h"

namespace mendora::test {

class MemoryMedium {
 public:
  explicit MemoryMedium(const std::vector<std::uint8_t>& bytes);
  ~MemoryMedium();
  MemoryMedium(const MemoryMedium&) = delete;
  MemoryMedium& operator=(const MemoryMedium&) = delete;

  // A path that opens the bytes read-only, like an image file's path.
  const std::string& path() const { return path_; }
  // An ImageFile device over the bytes, with sizeBytes set and no partitions.
  DiskDevice Device() const;

 private:
  int fd_ = -1;
  std::string path_;
  std::uint64_t size_ = 0;
};

}  // namespace mendora::test
