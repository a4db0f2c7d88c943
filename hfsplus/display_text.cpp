#include "hfsplus/display_text.h"

#include <charconv>
#include <ctime>

namespace mendora {

std::string FormatSize(std::int64_t bytes) {
  const double n = static_cast<double>(bytes);
  const double g = n / (1024.0 * 1024.0 * 1024.0);
  double value = g;
  const char* unit = " GB";
  if (g > 0.0001 && g < 0.1) {
    value = n / (1024.0 * 1024.0);
    unit = " MB";
  } else if (g < 0.0001) {
    value = n / 1024.0;
    unit = " KB";
  } else if (g / 1024.0 > 1.0) {
    value = g / 1024.0;
    unit = " TB";
  }
  // to_chars with a precision rounds as printf's "%.1f" does.
  char text[400];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1).ptr;
  std::string out(text, end);
  out += unit;
  return out;
}

std::string FormatHfsTime(std::uint32_t hfsSeconds) {
  int fields[6] = {0, 0, 0, -1, -1, -1};  // year, month, day, hour, minute, second
  const std::int64_t unixTime = static_cast<std::int64_t>(hfsSeconds) - kHfsEpochToUnix;
  std::tm local{};
  const std::time_t t = static_cast<std::time_t>(unixTime);
  if (unixTime >= 0 && localtime_r(&t, &local) != nullptr) {
    fields[0] = local.tm_year + 1900;
    fields[1] = local.tm_mon + 1;
    fields[2] = local.tm_mday;
    fields[3] = local.tm_hour;
    fields[4] = local.tm_min;
    fields[5] = local.tm_sec;
  }
  // "%d-%d-%d %d:%d:%d"
  static constexpr char kSeparators[] = "-- ::";
  char text[96];
  char* at = text;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) *at++ = kSeparators[i - 1];
    at = std::to_chars(at, text + sizeof text, fields[i]).ptr;
  }
  return std::string(text, at);
}

}  // namespace mendora
