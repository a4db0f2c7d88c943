// Apple disk images (UDIF): the recogniser and the opener over any file, then reads of what
// opened: the first 256 KiB in pieces that cross chunk boundaries, and the disk's last bytes.
// Input: the file's bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/images/udif_image.h"
#include "fuzz/fuzz_medium.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mendora::fuzz::FuzzMedium& medium = mendora::fuzz::SharedMedium();
  medium.Load(data, size, 512);
  mendora::LooksLikeUdif(medium.reader.handle, size);
  mendora::ImageOpenResult opened = mendora::OpenUdifImage(medium.device.path);
  if (!opened.source) return 0;
  mendora::ImageSource& image = *opened.source;
  std::vector<std::uint8_t> buffer(12345);
  int error = 0;
  for (std::uint64_t at = 0; at < image.Size() && at < (256u << 10); at += buffer.size())
    image.ReadAt(buffer.data(), buffer.size(), at, &error);
  if (image.Size() > buffer.size())
    image.ReadAt(buffer.data(), buffer.size(), image.Size() - buffer.size(), &error);
  return 0;
}
