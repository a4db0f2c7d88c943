// Serial numbers of disks, from the disk itself through read-only SCSI generic commands.
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "device/device_enum.h"
#include "device/sysfs_text.h"

namespace mendora {

namespace {

constexpr unsigned kSgTimeoutMs = 5000;

// Issues one data-in command. Only INQUIRY and ATA IDENTIFY are ever sent: both read data
// about the device and change nothing. Returns the bytes delivered, 0 on any failure.
std::size_t SendDataIn(int fd, const std::uint8_t* cdb, unsigned char cdbLength,
                       std::uint8_t* buffer, unsigned length) {
  std::array<std::uint8_t, 32> sense{};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.dxfer_direction = SG_DXFER_FROM_DEV;
  io.cmd_len = cdbLength;
  io.cmdp = const_cast<std::uint8_t*>(cdb);
  io.dxferp = buffer;
  io.dxfer_len = length;
  io.sbp = sense.data();
  io.mx_sb_len = static_cast<unsigned char>(sense.size());
  io.timeout = kSgTimeoutMs;
  if (::ioctl(fd, SG_IO, &io) != 0) return 0;
  if ((io.info & SG_INFO_OK_MASK) != SG_INFO_OK) return 0;
  if (io.status != 0 || io.host_status != 0 || io.driver_status != 0) return 0;
  if (io.resid < 0 || static_cast<unsigned>(io.resid) > length) return 0;
  return length - static_cast<unsigned>(io.resid);
}

// Text of raw bytes up to the first zero byte, trimmed.
std::string TrimmedText(const std::uint8_t* bytes, std::size_t count) {
  const auto* begin = reinterpret_cast<const char*>(bytes);
  const std::string_view raw(begin, std::find(begin, begin + count, '\0') - begin);
  return std::string(TrimBlanks(raw));
}

// Serial number from ATA IDENTIFY DEVICE (0xEC), or IDENTIFY PACKET DEVICE (0xA1) for a
// packet device, sent as ATA PASS-THROUGH(16).
std::optional<std::string> AtaIdentifySerial(int fd) {
  for (const std::uint8_t command : {std::uint8_t{0xEC}, std::uint8_t{0xA1}}) {
    const std::uint8_t cdb[16] = {
        0x85,        // ATA PASS-THROUGH(16)
        4 << 1,      // protocol: PIO data-in
        0x0E,        // data from the device, length in blocks, block count in sector count
        0, 0,        // features
        0, 1,        // sector count: one 512-byte block
        0, 0, 0, 0, 0, 0,
        0,           // device
        command,
        0};
    std::array<std::uint8_t, 512> id{};
    if (SendDataIn(fd, cdb, sizeof cdb, id.data(), id.size()) < 40) continue;
    if (std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0; })) continue;
    // Words 10 to 19, each high byte first.
    std::uint8_t serial[20];
    for (int w = 0; w < 10; ++w) {
      serial[2 * w] = id[2 * (10 + w) + 1];
      serial[2 * w + 1] = id[2 * (10 + w)];
    }
    return TrimmedText(serial, sizeof serial);
  }
  return std::nullopt;
}

// Serial number from the SCSI unit serial number page (INQUIRY, VPD page 0x80).
std::optional<std::string> InquirySerial(int fd) {
  const std::uint8_t cdb[6] = {0x12, 0x01, 0x80, 0x00, 0xFC, 0x00};
  std::array<std::uint8_t, 0xFC> page{};
  const std::size_t got = SendDataIn(fd, cdb, sizeof cdb, page.data(), page.size());
  if (got < 4 || page[1] != 0x80) return std::nullopt;
  const std::size_t length = (std::size_t{page[2]} << 8) | page[3];
  return TrimmedText(page.data() + 4, std::min(length, got - 4));
}

}  // namespace

std::optional<std::string> ReadDiskIdentity(const std::string& path, const SystemPaths& paths) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> serial = AtaIdentifySerial(fd);
  if (!serial) serial = InquirySerial(fd);
  if (!serial) {
    struct stat st {};
    serial.emplace();
    if (::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode)) {
      const std::string name = BlockDeviceName(paths.sys, major(st.st_rdev), minor(st.st_rdev));
      if (!name.empty()) *serial = SysfsDiskSerial(paths.sys, name);
    }
  }
  ::close(fd);
  return serial;
}

}  // namespace mendora
