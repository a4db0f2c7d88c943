#include "device/sysfs_text.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace mendora {

std::optional<std::string> ReadSysfsText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::string SysfsDiskSerial(const std::string& sysRoot, const std::string& name) {
  const std::string base = sysRoot + "/block/" + name;
  for (const char* attr : {"/serial", "/device/serial"}) {
    if (auto text = ReadSysfsText(base + attr)) return std::string(TrimBlanks(*text));
  }
  // SCSI and ATA disks: the unit serial number page the kernel keeps, a 4-byte header (page
  // code 0x80 at byte 1, big-endian length at byte 2) followed by the serial's characters.
  if (auto page = ReadSysfsText(base + "/device/vpd_pg80")) {
    const std::string& p = *page;
    if (p.size() >= 4 && static_cast<unsigned char>(p[1]) == 0x80) {
      const std::size_t length = (static_cast<unsigned char>(p[2]) << 8) | static_cast<unsigned char>(p[3]);
      const std::string serial = p.substr(4, length);
      return std::string(TrimBlanks(serial.substr(0, serial.find('\0'))));
    }
  }
  return {};
}

std::string BlockDeviceName(const std::string& sysRoot, unsigned major, unsigned minor) {
  std::error_code ec;
  const auto target = std::filesystem::canonical(
      sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor), ec);
  if (ec) return {};
  return target.filename().string();
}

}  // namespace mendora
