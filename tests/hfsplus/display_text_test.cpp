/*
 * Checks the text shown for sizes and HFS dates; the date tests set TZ and call tzset first,
 * because the result is in local time and would otherwise depend on the machine.
 */
#include "hfsplus/display_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace mendora {
namespace {

TEST(FormatSize, PicksTheUnitByGigabytes) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  // Units are binary and the limits are in gigabytes: 107374182 bytes is just below 0.1 GB and
  // prints as 102.4 MB, while one byte more prints as 0.1 GB.
  const Case cases[] = {
      {0, "0.0 KB"},
      {1023, "1.0 KB"},
      {107374, "104.9 KB"},           // just under 0.0001 GB
      {1048576, "1.0 MB"},
      {107374182, "102.4 MB"},         // just under 0.1 GB
      {107374183, "0.1 GB"},
      {10737418240, "10.0 GB"},
      {1099511627776, "1024.0 GB"},    // exactly 1,024 GB stays in GB
      {2199023255552, "2.0 TB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

class FormatHfsTimeUtc : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(FormatHfsTimeUtc, WritesFieldsWithoutPadding) {
  EXPECT_EQ(FormatHfsTime(1330931289 + kHfsEpochToUnix), "2012-3-5 7:8:9");
  EXPECT_EQ(FormatHfsTime(kHfsEpochToUnix), "1970-1-1 0:0:0");
  EXPECT_EQ(FormatHfsTime(0xFFFFFFFFu), "2040-2-6 6:28:15");
}

TEST_F(FormatHfsTimeUtc, TimesBefore1970AreUnconvertible) {
  EXPECT_EQ(FormatHfsTime(0), "0-0-0 -1:-1:-1");
  EXPECT_EQ(FormatHfsTime(kHfsEpochToUnix - 1), "0-0-0 -1:-1:-1");
}

TEST(FormatHfsTime, ShowsLocalTime) {
  setenv("TZ", "CET-1", 1);  // one hour east of UTC, no daylight saving
  tzset();
  EXPECT_EQ(FormatHfsTime(kHfsEpochToUnix), "1970-1-1 1:0:0");
}

}  // namespace
}  // namespace mendora
