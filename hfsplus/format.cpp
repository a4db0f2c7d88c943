#include "hfsplus/format.h"

#include <ctime>
#include <cstdio>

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
  char text[64];
  std::snprintf(text, sizeof text, "%.1f%s", value, unit);
  return text;
}

std::string FormatHfsTime(std::uint32_t hfsSeconds) {
  int year = 0, month = 0, day = 0, hour = -1, minute = -1, second = -1;
  const std::int64_t unixTime = static_cast<std::int64_t>(hfsSeconds) - kHfsEpochToUnix;
  std::tm local{};
  const std::time_t t = static_cast<std::time_t>(unixTime);
  if (unixTime >= 0 && localtime_r(&t, &local) != nullptr) {
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
    hour = local.tm_hour;
    minute = local.tm_min;
    second = local.tm_sec;
  }
  char text[96];
  std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", year, month, day, hour, minute, second);
  return text;
}

}  // namespace mendora
