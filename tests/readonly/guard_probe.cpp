// Does one thing to a medium, named by the first argument, so that the guard's test can see
// which calls the guard refuses and which it lets through. Exit status 0 whether or not the
// call succeeded; 2 for an unknown operation.
#include <fcntl.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

namespace {

char g_byte = 'X';
iovec g_iov{&g_byte, 1};

int OpenRead(const char* path) { return ::open(path, O_RDONLY); }

// Sends one SCSI command with the given CDB through SG_IO.
void SendScsi(const char* path, std::initializer_list<std::uint8_t> bytes, int direction) {
  std::uint8_t cdb[16] = {};
  std::copy(bytes.begin(), bytes.end(), cdb);
  std::uint8_t data[512] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.dxfer_direction = direction;
  io.cmd_len = static_cast<unsigned char>(bytes.size());
  io.cmdp = cdb;
  io.dxferp = data;
  io.dxfer_len = sizeof data;
  io.timeout = 1000;
  ::ioctl(OpenRead(path), SG_IO, &io);
}

void BlockRange(const char* path, unsigned long request) {
  std::uint64_t range[2] = {0, 512};
  ::ioctl(OpenRead(path), request, range);
}

using Operation = std::function<void(const char*)>;

const std::map<std::string, Operation>& Operations() {
  static const std::map<std::string, Operation> table = {
      {"open-rdwr", [](const char* p) { ::open(p, O_RDWR); }},
      {"open-wronly", [](const char* p) { ::open(p, O_WRONLY); }},
      {"open-trunc", [](const char* p) { ::open(p, O_RDONLY | O_TRUNC); }},
      {"open64", [](const char* p) { ::open64(p, O_RDWR); }},
      {"openat", [](const char* p) { ::openat(AT_FDCWD, p, O_WRONLY | O_APPEND); }},
      {"openat64", [](const char* p) { ::openat64(AT_FDCWD, p, O_RDWR); }},
      {"creat", [](const char* p) { ::creat(p, 0644); }},
      {"fopen-w", [](const char* p) { std::fopen(p, "w"); }},
      {"fopen-a", [](const char* p) { std::fopen(p, "ab"); }},
      {"fopen-r+", [](const char* p) { std::fopen(p, "r+"); }},
      {"truncate", [](const char* p) { ::truncate(p, 0); }},
      {"write", [](const char* p) { ::write(OpenRead(p), &g_byte, 1); }},
      {"pwrite", [](const char* p) { ::pwrite(OpenRead(p), &g_byte, 1, 0); }},
      {"pwrite64", [](const char* p) { ::pwrite64(OpenRead(p), &g_byte, 1, 0); }},
      {"writev", [](const char* p) { ::writev(OpenRead(p), &g_iov, 1); }},
      {"pwritev", [](const char* p) { ::pwritev(OpenRead(p), &g_iov, 1, 0); }},
      {"ftruncate", [](const char* p) { ::ftruncate(OpenRead(p), 0); }},
      {"fallocate", [](const char* p) { ::fallocate(OpenRead(p), 0, 0, 4096); }},
      {"sendfile", [](const char* p) { ::sendfile(OpenRead(p), OpenRead(p), nullptr, 1); }},
      {"mmap-shared-write",
       [](const char* p) { ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, OpenRead(p), 0); }},
      {"ioctl-blkdiscard", [](const char* p) { BlockRange(p, BLKDISCARD); }},
      {"ioctl-blkzeroout", [](const char* p) { BlockRange(p, BLKZEROOUT); }},
      {"ioctl-blksecdiscard", [](const char* p) { BlockRange(p, BLKSECDISCARD); }},
      {"sg-write10", [](const char* p) { SendScsi(p, {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, SG_DXFER_TO_DEV); }},
      {"sg-ata-write",  // ATA PASS-THROUGH(16) carrying WRITE SECTORS
       [](const char* p) { SendScsi(p, {0x85, 5 << 1, 0x06, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x30, 0}, SG_DXFER_TO_DEV); }},
      // Allowed: reading, private maps, the identification commands.
      {"read", [](const char* p) { char b[16]; ::pread(OpenRead(p), b, sizeof b, 0); }},
      {"fopen-r", [](const char* p) { std::fopen(p, "rb"); }},
      {"mmap-private-write",
       [](const char* p) { ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE, OpenRead(p), 0); }},
      {"sg-inquiry", [](const char* p) { SendScsi(p, {0x12, 0, 0, 0, 96, 0}, SG_DXFER_FROM_DEV); }},
      {"sg-ata-identify",
       [](const char* p) { SendScsi(p, {0x85, 4 << 1, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0}, SG_DXFER_FROM_DEV); }},
  };
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: guard_probe OPERATION MEDIUM\n");
    return 2;
  }
  const auto it = Operations().find(argv[1]);
  if (it == Operations().end()) {
    std::fprintf(stderr, "guard_probe: unknown operation %s\n", argv[1]);
    return 2;
  }
  it->second(argv[2]);
  return 0;
}
