// Reads the whole disk an image holds, start to end in 2 MiB reads through the sector reader,
// and writes it to OUT: what the image formats' figures time against each format's own
// conversion tool. Like those tools, it writes one piece while it reads the next. Prints
// "BYTES SECONDS".
// usage: image_read IMAGE OUT
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "device/image_file.h"
#include "device/sector_reader.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: image_read IMAGE OUT\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  mendora::DeviceList devices;
  std::string why;
  if (!mendora::OpenImageFile(argv[1], devices, &why)) {
    std::fprintf(stderr, "image_read: cannot open %s: %s\n", argv[1], why.c_str());
    return 1;
  }
  mendora::DiskDevice& disk = devices.front();
  mendora::SectorReader reader{-1, &disk};
  if (!reader.Open()) {
    std::fprintf(stderr, "image_read: cannot read %s\n", argv[1]);
    return 1;
  }
  const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    std::perror(argv[2]);
    return 1;
  }
  constexpr std::uint32_t kPiece = 2u << 20;
  std::vector<unsigned char> buffers[2] = {std::vector<unsigned char>(kPiece), std::vector<unsigned char>(kPiece)};
  std::uint64_t done = 0;
  int status = 0;
  bool writeFailed = false;
  std::thread writer;
  for (int turn = 0; done < disk.sizeBytes; turn ^= 1) {
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(kPiece, disk.sizeBytes - done));
    std::vector<unsigned char>& buffer = buffers[turn];
    const mendora::FillResult r = reader.Fill(buffer.data(), want, done);
    if (!r.unread.empty()) status = 1;
    if (writer.joinable()) writer.join();
    if (writeFailed) break;
    writer = std::thread([&buffer, want, out, &writeFailed] {
      for (std::uint32_t w = 0; w < want;) {
        const ssize_t n = ::write(out, buffer.data() + w, want - w);
        if (n <= 0) {
          writeFailed = true;
          return;
        }
        w += static_cast<std::uint32_t>(n);
      }
    });
    done += want;
  }
  if (writer.joinable()) writer.join();
  if (writeFailed) {
    std::perror(argv[2]);
    return 1;
  }
  ::close(out);
  reader.Close();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%llu %.3f\n", static_cast<unsigned long long>(done), seconds);
  if (status != 0) std::fprintf(stderr, "image_read: %s has unreadable bytes\n", argv[1]);
  return status;
}
