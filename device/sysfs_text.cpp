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
