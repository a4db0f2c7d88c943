// Reads the whole disk of an Apple disk image (UDIF) front to back through the image reader,
// in pieces of PIECE bytes (128 KiB), and writes it to standard output: udif-read.sh times it
// against dmg2img converting the same file.
// usage: udif_read IMAGE [PIECE]
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/images/udif_image.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: udif_read IMAGE [PIECE]\n");
    return 2;
  }
  const std::size_t piece = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 128u << 10;
  mendora::ImageOpenResult opened = mendora::OpenUdifImage(argv[1]);
  if (!opened.source) {
    std::fprintf(stderr, "udif_read: %s: %s\n", argv[1], opened.error.c_str());
    return 1;
  }
  std::vector<std::uint8_t> buffer(piece);
  const std::uint64_t size = opened.source->Size();
  for (std::uint64_t at = 0; at < size;) {
    int error = 0;
    const std::int64_t got = opened.source->ReadAt(buffer.data(), buffer.size(), at, &error);
    if (got <= 0) {
      std::fprintf(stderr, "udif_read: %s: at byte %llu: %s\n", argv[1],
                   static_cast<unsigned long long>(at), std::strerror(error));
      return 1;
    }
    for (std::size_t done = 0; done < static_cast<std::size_t>(got);) {
      const ssize_t n = ::write(1, buffer.data() + done, static_cast<std::size_t>(got) - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 1;
      done += static_cast<std::size_t>(n);
    }
    at += static_cast<std::uint64_t>(got);
  }
  return 0;
}
