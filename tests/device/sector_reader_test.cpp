/*
 * Checks SectorReader against known byte patterns, on single image files, on volumes joined from
 * ranges of several images, and on this process's own memory with pages removed. A test points a
 * reader at a DiskDevice, opens it, reads, and compares the byte count, the buffer and lastError.
 * Read returns the bytes before the first gap or the end, while Fill carries on past gaps and
 * describes them in a FillResult that ReportUnread turns into log lines. The volume tests share
 * one fixture whose extents point into its device list, so replacing or editing a listed device
 * changes what the volume reads.
 */
#include "device/sector_reader.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <numeric>
#include <vector>

#include "device/language_table.h"
#include "tests/support/memory_medium.h"

namespace mendora {
namespace {

// Byte i is seed + 7 * i modulo 256. Neighbouring bytes differ and the sequence repeats only after
// 256 bytes, so data read from a slightly wrong offset fails the comparison.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  return v;
}

TEST(SectorReader, ShortImageReturnsWhatExistsAndLeavesTheRest) {
  test::MemoryMedium medium(Pattern(100, 1));
  DiskDevice d = medium.Device();
  SectorReader r{-1, &d};
  ASSERT_TRUE(r.Open());
  // The 0xEE fill shows which bytes a call wrote: a read that ends at the end of the medium must
  // leave the tail of the buffer alone.
  std::vector<std::uint8_t> buf(512, 0xEE);
  EXPECT_EQ(r.Read(buf.data(), 512, 0), 100u);
  EXPECT_EQ(buf[99], Pattern(100, 1)[99]);
  EXPECT_EQ(buf[100], 0xEE);
  EXPECT_EQ(r.Read(buf.data(), 512, 100), 0u);
  // Offset plus length wraps around 64 bits here, to 11, which would look like a position inside
  // the 100-byte image if the sum were compared with the size.
  EXPECT_EQ(r.Read(buf.data(), 16, UINT64_MAX - 4), 0u);
  EXPECT_TRUE(r.Close());
}

TEST(SectorReader, MissingFileAndInvalidKindFail) {
  DiskDevice missing;
  missing.kind = static_cast<std::uint8_t>(MediumKind::ImageFile);
  missing.path = "/nonexistent/mendora-image";
  SectorReader r{-1, &missing};
  EXPECT_FALSE(r.Open());
  // A failed Open leaves the handle at -1, the same value the reader was built with, so there is
  // no descriptor to close.
  EXPECT_EQ(r.handle, -1);
  EXPECT_EQ(r.lastError, ENOENT);

  DiskDevice invalid;
  invalid.kind = 9;
  SectorReader ri{-1, &invalid};
  std::uint8_t b[4];
  EXPECT_FALSE(ri.Open());
  EXPECT_EQ(ri.Read(b, 4, 0), 0u);
  EXPECT_FALSE(ri.Close());

  SectorReader null{};
  EXPECT_FALSE(null.Open());
  EXPECT_EQ(null.Read(b, 4, 0), 0u);
}

TEST(SectorReader, CopyRangeCopiesAnOpenImageFileInsideTheKernelAndNothingElse) {
  const std::vector<std::uint8_t> bytes = Pattern(10000, 3);
  test::MemoryMedium medium(bytes);
  DiskDevice image = medium.Device();
  SectorReader r{-1, &image};
  EXPECT_FALSE(r.CanCopyRange());  // not open
  ASSERT_TRUE(r.Open());
  ASSERT_TRUE(r.CanCopyRange());
  const int out = ::memfd_create("mendora-copy", MFD_CLOEXEC);
  ASSERT_GE(out, 0);
  // The copies land one after another at the output's own file position: image bytes 1000-4999
  // fill output bytes 0-3999, then 9000-9999 follow at 4000.
  EXPECT_EQ(r.CopyRange(1000, 4000, out), 4000);
  EXPECT_EQ(r.CopyRange(9000, 4000, out), 1000);  // up to the end of the file
  EXPECT_EQ(r.CopyRange(10000, 10, out), 0);
  std::vector<std::uint8_t> copied(6000);
  // Asking for 6000 bytes and getting 5000 proves that the copy at the end of the image added
  // nothing. pread takes an explicit offset, so the position left by the copies does not matter.
  ASSERT_EQ(::pread(out, copied.data(), copied.size(), 0), 5000);
  EXPECT_TRUE(std::equal(copied.begin(), copied.begin() + 4000, bytes.begin() + 1000));
  EXPECT_TRUE(std::equal(copied.begin() + 4000, copied.begin() + 5000, bytes.begin() + 9000));

  DiskDevice volume;
  volume.kind = static_cast<std::uint8_t>(MediumKind::LogicalVolume);
  volume.volumeExtents.push_back(VolumeExtent{&image, 0, 10000});
  SectorReader v{-1, &volume};
  ASSERT_TRUE(v.Open());
  EXPECT_FALSE(v.CanCopyRange());
  // The refusal is -1 with EOPNOTSUPP, distinct from the 0 that means the end of the file was
  // reached.
  EXPECT_EQ(v.CopyRange(0, 100, out), -1);
  EXPECT_EQ(v.lastError, EOPNOTSUPP);
  v.Close();
  r.Close();
  ::close(out);
}

// Three members of 1,000, 2,000 and 3,000 bytes, each taken from offset 10 of its image.
class LogicalVolumeRead : public ::testing::Test {
 protected:
  // Lays the members out at volume offsets 0-999, 1000-2999 and 3000-5999. Each image is 20 bytes
  // longer than its range, leaving 10 bytes on either side that must never show up in a read. The
  // extents keep raw pointers to the elements of members_, so they are built only after the list
  // is complete, and those elements must stay where they are.
  void SetUp() override {
    const std::size_t lengths[3] = {1000, 2000, 3000};
    for (int i = 0; i < 3; ++i) {
      data_[i] = Pattern(lengths[i] + 20, static_cast<std::uint8_t>(40 * i + 3));
      media_[i] = std::make_unique<test::MemoryMedium>(data_[i]);
      members_.push_back(media_[i]->Device());
    }
    lv_.kind = static_cast<std::uint8_t>(MediumKind::LogicalVolume);
    lv_.path = "Logic Volume0";
    int i = 0;
    for (DiskDevice& m : members_) {
      lv_.volumeExtents.push_back(VolumeExtent{&m, 10, static_cast<std::int64_t>(lengths[i++])});
    }
  }

  std::vector<std::uint8_t> data_[3];
  std::unique_ptr<test::MemoryMedium> media_[3];
  DeviceList members_;
  DiskDevice lv_;
};

TEST_F(LogicalVolumeRead, ConcatenatesMembers) {
  SectorReader r{-1, &lv_};
  ASSERT_TRUE(r.Open());
  std::vector<std::uint8_t> buf(1500);

  ASSERT_EQ(r.Read(buf.data(), 10, 3500), 10u);  // third member, 500 bytes in
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 10, data_[2].begin() + 10 + 500));

  ASSERT_EQ(r.Read(buf.data(), 1500, 500), 1500u);  // 500 from the first, 1,000 from the second
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 500, data_[0].begin() + 10 + 500));
  EXPECT_TRUE(std::equal(buf.begin() + 500, buf.end(), data_[1].begin() + 10));

  std::vector<std::uint8_t> big(3000);
  ASSERT_EQ(r.Read(big.data(), 3000, 900), 3000u);  // spans all three members
  EXPECT_TRUE(std::equal(big.begin(), big.begin() + 100, data_[0].begin() + 10 + 900));
  EXPECT_TRUE(std::equal(big.begin() + 100, big.begin() + 2100, data_[1].begin() + 10));
  EXPECT_TRUE(std::equal(big.begin() + 2100, big.end(), data_[2].begin() + 10));

  // Past the volume's end only what lies before the end comes back.
  std::fill(buf.begin(), buf.end(), 0xEE);
  ASSERT_EQ(r.Read(buf.data(), 100, 5950), 50u);
  EXPECT_EQ(r.lastError, 0);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 50, data_[2].begin() + 10 + 2950));
  EXPECT_EQ(buf[50], 0xEE);
  EXPECT_EQ(r.Read(buf.data(), 1, 6000), 0u);    // at the total length
  EXPECT_TRUE(r.Close());
  // Close also drops the member readers that Open set up for the volume.
  EXPECT_EQ(r.members, nullptr);
}

// The second member declares 2,000 bytes from offset 10 but its image ends 1,200 bytes in.
TEST_F(LogicalVolumeRead, AMemberShorterThanItsRangeIsAReadErrorWithZerosForTheMissingBytes) {
  // 1210 bytes are the 10 skipped ones plus 1200 of the declared 2000, so volume offsets 2200-2999
  // have no data behind them.
  test::MemoryMedium shorter(std::vector<std::uint8_t>(data_[1].begin(), data_[1].begin() + 1210));
  *std::next(members_.begin()) = shorter.Device();
  SectorReader r{-1, &lv_};
  ASSERT_TRUE(r.Open());
  std::vector<std::uint8_t> buf(3000, 0xEE);
  // From the first member through the short one into the third: what lies before the hole.
  EXPECT_EQ(r.Read(buf.data(), 3000, 900), 1300u);
  EXPECT_EQ(r.lastError, ENODATA);
  EXPECT_TRUE(std::equal(buf.begin() + 100, buf.begin() + 1300, data_[1].begin() + 10));
  // The zeros run to the end of the buffer, not just over the hole: volume offsets 3000-3899
  // belong to the intact third member, yet Read does not deliver them once it has met the gap.
  EXPECT_TRUE(std::all_of(buf.begin() + 1300, buf.end(), [](std::uint8_t b) { return b == 0; }));
  std::fill(buf.begin(), buf.end(), 0xEE);
  EXPECT_EQ(r.Read(buf.data(), 100, 2500), 0u);  // wholly in the part the member lacks
  EXPECT_EQ(r.lastError, ENODATA);
  EXPECT_EQ(buf[0], 0);
  // A good read resets lastError, so the ENODATA of the previous call does not linger.
  EXPECT_EQ(r.Read(buf.data(), 100, 1100), 100u);  // inside what the member has
  EXPECT_EQ(r.lastError, 0);
  EXPECT_EQ(r.Read(buf.data(), 100, 5950), 50u);  // past the volume's end: no error
  EXPECT_EQ(r.lastError, 0);
  r.Close();
}

// Fill goes on past the hole: the third member is read, the hole is one unread stretch and one
// read error, and only the part past the volume's end is outside the medium.
TEST_F(LogicalVolumeRead, FillReadsAroundAMemberThatEndsEarly) {
  test::MemoryMedium shorter(std::vector<std::uint8_t>(data_[1].begin(), data_[1].begin() + 1210));
  *std::next(members_.begin()) = shorter.Device();
  lv_.displayName = "Logic Volume0";
  SectorReader r{-1, &lv_};
  ASSERT_TRUE(r.Open());
  // Unread runs are half-open and in volume offsets, not buffer positions. inMedium counts the
  // requested bytes that lie before the volume's end, whether readable or not: 5900 + 200 passes
  // the end at 6000, giving 100 and no error, while a hole counts as inside and sets ENODATA.
  struct Case {
    std::uint64_t offset;
    std::uint32_t length;
    std::vector<ByteRun> unread;
    std::uint32_t inMedium;
    int error;
  } cases[] = {
      {900, 3000, {{2200, 3000}}, 3000, ENODATA},
      {2500, 100, {{2500, 2600}}, 100, ENODATA},
      {5900, 200, {{6000, 6100}}, 100, 0},
      {0, 6000, {{2200, 3000}}, 6000, ENODATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    std::vector<std::uint8_t> buf(c.length, 0xEE);
    const FillResult read = r.Fill(buf.data(), c.length, c.offset);
    EXPECT_TRUE(read.unread == c.unread);
    EXPECT_EQ(read.inMedium, c.inMedium);
    EXPECT_EQ(read.error, c.error);
    std::uint32_t delivered = 0;
    for (std::uint32_t i = 0; i < c.length; ++i) {
      const std::uint64_t at = c.offset + i;
      std::uint8_t expected = 0;
      if (at < 1000) expected = data_[0][10 + at];
      else if (at >= 1000 && at < 2200) expected = data_[1][10 + at - 1000];
      else if (at >= 3000 && at < 6000) expected = data_[2][10 + at - 3000];
      // Every byte the result does not claim as read must be zero, including those past the
      // volume's end, which Read would leave untouched.
      const bool unread = !read.Covers(at, at + 1);
      ASSERT_EQ(buf[i], unread ? 0 : expected) << at;
      delivered += unread ? 0 : 1;
    }
    EXPECT_EQ(read.delivered, delivered);
  }
  std::vector<std::uint8_t> buf(3000);
  const FillResult read = r.Fill(buf.data(), 3000, 900);
  CollectingReporter log;
  EXPECT_EQ(ReportUnread(read, 900, 3900, &log, lv_.displayName), 1u);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{std::string(LanguageText(kTextReadError)) + " Logic Volume0,2200"});
  // The run ends at 3000, exclusive, so a range starting at 3000 does not touch it.
  EXPECT_EQ(ReportUnread(read, 3000, 3900, &log, lv_.displayName), 0u);  // not in the range asked about
  // The run starts at 2200, before this range, so the logged offset is clipped to 2500.
  EXPECT_EQ(ReportUnread(read, 2500, 2600, &log, lv_.displayName), 1u);  // at the range's first byte
  EXPECT_EQ(log.Lines().back(), std::string(LanguageText(kTextReadError)) + " Logic Volume0,2500");
  r.Close();
}

// Pages that are not mapped cannot be read through /proc/self/mem (EIO), as bad sectors cannot:
// a medium of 64 pages with holes at page 5, pages 20-21 and pages 40-63.
TEST(SectorReaderFill, UnreadableStretchesOfAFileAreZerosAndTheRestIsRead) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Allocated before the holes are made, so its storage cannot take over an unmapped page and make
  // it readable again.
  std::vector<std::uint8_t> buf(64 * page, 0xEE);
  void* map = ::mmap(nullptr, 64 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* bytes = static_cast<std::uint8_t*>(map);
  // The page size is a multiple of 256, so i * 7 alone would give every page the same content.
  // Adding the page number lets the check notice data that came from the wrong page.
  for (std::size_t i = 0; i < 64 * page; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / page);
  const std::pair<std::size_t, std::size_t> holes[] = {{5, 6}, {20, 22}, {40, 64}};
  for (const auto& [a, b] : holes) ASSERT_EQ(::munmap(bytes + a * page, (b - a) * page), 0);
  DiskDevice d;
  d.kind = static_cast<std::uint8_t>(MediumKind::ImageFile);
  d.path = "/proc/self/mem";
  // With one page per sector, each sector is either wholly readable or wholly missing.
  d.sectorSize = static_cast<std::uint32_t>(page);
  SectorReader r{-1, &d};
  ASSERT_TRUE(r.Open());
  // In /proc/self/mem the file offset is the virtual address, so the mapping's address serves as
  // the read offset and the expected runs are absolute addresses too.
  const auto base = reinterpret_cast<std::uint64_t>(bytes);
  const FillResult read = r.Fill(buf.data(), static_cast<std::uint32_t>(buf.size()), base);
  r.Close();
  std::vector<ByteRun> expected;
  for (const auto& [a, b] : holes) expected.push_back({base + a * page, base + b * page});
  EXPECT_TRUE(read.unread == expected);
  EXPECT_EQ(read.error, EIO);
  // 64 pages less the 1, 2 and 24 missing ones.
  EXPECT_EQ(read.delivered, 37 * page);
  for (std::size_t i = 0; i < buf.size(); ++i) {
    const std::size_t p = i / page;
    const bool hole = p == 5 || p == 20 || p == 21 || p >= 40;
    ASSERT_EQ(buf[i], hole ? 0 : static_cast<std::uint8_t>(i * 7 + p)) << i;
  }
  ::munmap(bytes, 64 * page);
}

TEST_F(LogicalVolumeRead, MissingMemberFailsOpenAndLeavesNothingOpen) {
  std::next(members_.begin())->path = "/nonexistent/member";
  SectorReader r{-1, &lv_};
  std::string failed;
  EXPECT_FALSE(r.Open(&failed));
  EXPECT_EQ(r.lastError, ENOENT);
  // The name handed back is the path of the member that could not be opened, not that of the
  // volume.
  EXPECT_EQ(failed, "/nonexistent/member");
  EXPECT_EQ(r.members, nullptr);
  std::uint8_t b[8];
  EXPECT_EQ(r.Read(b, 8, 0), 0u);
}

TEST_F(LogicalVolumeRead, MemberThatIsALogicalVolumeIsNeverRead) {
  DiskDevice self = lv_;
  // The extra extent occupies volume offsets 6000-6099, after the three ordinary members. Open
  // accepts it, but a read that falls there delivers nothing, so volumes are not followed into one
  // another.
  self.volumeExtents.push_back(VolumeExtent{&lv_, 0, 100});  // reaches a logical volume
  SectorReader r{-1, &self};
  ASSERT_TRUE(r.Open());
  std::uint8_t b[8];
  EXPECT_EQ(r.Read(b, 8, 6000), 0u);
  r.Close();
}

}  // namespace
}  // namespace mendora
