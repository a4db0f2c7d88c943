// The texts every view and command uses for byte counts and HFS time stamps.
#pragma once

#include <cstdint>
#include <string>

namespace mendora {

// Seconds between 1904-01-01 00:00 UTC (the HFS epoch) and 1970-01-01 00:00 UTC.
inline constexpr std::int64_t kHfsEpochToUnix = 2082844800;

// "%.1f" of the count in KB, MB, GB or TB (1 KB = 1,024 bytes): below 0.0001 GB in KB,
// below 0.1 GB in MB, above 1,024 GB in TB, else in GB.
std::string FormatSize(std::int64_t bytes);

// "Y-M-D h:m:s" in local time without zero padding (2012-3-5 7:8:9). A time before
// 1970-01-01 00:00 UTC (HFS time 0 included), or one the local time cannot represent,
// gives "0-0-0 -1:-1:-1".
std::string FormatHfsTime(std::uint32_t hfsSeconds);

}  // namespace mendora
