// Virtual RAID sets over member images striped here from a real partitioned image. The striper
// places blocks by the usual arithmetic of each array kind (parity disk from the stripe number,
// data disks counted from it or in ascending order), not from the layout grid, so a read that
// gives back the original shows that grid, layout build and read path agree with real arrays.
#include "device/raid.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/image_file.h"
#include "device/language_table.h"
#include "device/logical_volume.h"
#include "device/raid_grid.h"
#include "device/sector_reader.h"
#include "tests/support/fixture_path.h"
#include "tests/support/memory_medium.h"

namespace mendora {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ArrayKind {
  const char* name;
  int type, layout;
  std::uint32_t members;
  std::int64_t delay;
  int blockSizeIndex;
  std::int64_t offset;  // junk before the striped area on every member
};

// Column of each block of a stripe: parity columns (P, then Q; -1 when absent) and the data
// columns in data order.
struct StripeMap {
  int p = -1, q = -1;
  std::vector<std::uint32_t> data;
};

StripeMap MapStripe(const ArrayKind& k, std::uint64_t stripe) {
  const std::uint32_t n = k.members;
  StripeMap m;
  auto fillData = [&](bool fromParity, int after) {
    if (fromParity) {
      for (std::uint32_t i = 1; i < n; ++i) {
        const std::uint32_t c = (after + i) % n;
        if (static_cast<int>(c) != m.p && static_cast<int>(c) != m.q) m.data.push_back(c);
      }
    } else {
      for (std::uint32_t c = 0; c < n; ++c)
        if (static_cast<int>(c) != m.p && static_cast<int>(c) != m.q) m.data.push_back(c);
    }
  };
  const bool symmetric = k.layout == 0 || k.layout == 2;
  const bool left = k.layout < 2;
  switch (k.type) {
    case 0:
      fillData(false, 0);
      break;
    case 1:  // dedicated parity disk
      m.p = static_cast<int>(n - 1);
      fillData(false, 0);
      break;
    case 2:
    case 4: {  // rotating parity; delayed: the parity disk moves every `delay` stripes
      const std::uint64_t turn = (k.type == 4 ? stripe / static_cast<std::uint64_t>(k.delay) : stripe) % n;
      m.p = static_cast<int>(left ? n - 1 - turn : turn);
      fillData(symmetric, m.p);
      break;
    }
    case 3: {  // P and Q rotating as a pair
      const std::uint64_t turn = stripe % n;
      if (left) {
        m.q = static_cast<int>(n - 1 - turn);
        m.p = static_cast<int>((m.q + n - 1) % n);
      } else {
        m.p = static_cast<int>(turn);
        m.q = static_cast<int>((m.p + 1) % n);
      }
      fillData(symmetric, m.q);
      break;
    }
  }
  return m;
}

// Member images of the original, padded with zeros to whole stripes; Q blocks hold junk a
// correct read never returns, and the bytes before the striped area are junk too.
std::vector<Bytes> Stripe(const ArrayKind& k, const Bytes& image) {
  const std::uint32_t bs = RaidBlockSizeForIndex(k.blockSizeIndex);
  const std::size_t g = MapStripe(k, 0).data.size();
  const std::uint64_t stripes = (image.size() + g * bs - 1) / (g * bs);
  std::vector<Bytes> members(k.members, Bytes(k.offset + stripes * bs, 0xC3));
  for (std::uint64_t s = 0; s < stripes; ++s) {
    const StripeMap m = MapStripe(k, s);
    const std::size_t at = k.offset + s * bs;
    Bytes parity(bs, 0);
    for (std::size_t i = 0; i < m.data.size(); ++i) {
      Bytes& member = members[m.data[i]];
      const std::uint64_t from = (s * g + i) * bs;
      for (std::uint32_t b = 0; b < bs; ++b) {
        const std::uint8_t v = from + b < image.size() ? image[from + b] : 0;
        member[at + b] = v;
        parity[b] ^= v;
      }
    }
    if (m.p >= 0) std::copy(parity.begin(), parity.end(), members[m.p].begin() + at);
    if (m.q >= 0)
      for (std::uint32_t b = 0; b < bs; ++b) members[m.q][at + b] = static_cast<std::uint8_t>(parity[b] * 7 + b + 1);
  }
  return members;
}

class RaidSet {
 public:
  RaidSet(const ArrayKind& k, const std::vector<Bytes>& striped, const std::set<std::uint32_t>& missing) {
    for (const Bytes& m : striped) media_.push_back(std::make_unique<test::MemoryMedium>(m));
    for (std::uint32_t t = 0; t < k.members; ++t) {
      const bool gone = missing.count(t) != 0;
      form.members.push_back({gone ? "/nonexistent/member" + std::to_string(t) : media_[t]->path(),
                              gone ? 0 : static_cast<std::int64_t>(striped[t].size()), gone});
    }
    form.parameters.type = k.type;
    form.parameters.layout = k.layout;
    form.parameters.blockSizeIndex = k.blockSizeIndex;
    form.parameters.offsetText = std::to_string(k.offset);
    form.parameters.delayText = std::to_string(k.delay);
    EXPECT_TRUE(RegenerateRaidGrid(form));
    device = &AddRaidDevice(devices);
  }

  // Reads the whole set in pieces that straddle block boundaries.
  Bytes ReadAll(std::uint64_t length) {
    SectorReader r{-1, device};
    Bytes out(length);
    if (!r.Open()) {
      ADD_FAILURE() << "the set does not open";
      return {};
    }
    const std::uint32_t piece = 1048576 + 4608;
    for (std::uint64_t at = 0; at < length;) {
      const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(piece, length - at));
      const std::uint32_t got = r.Read(out.data() + at, want, at);
      if (got != want) {
        ADD_FAILURE() << "read of " << want << " at " << at << " gave " << got;
        break;
      }
      at += got;
    }
    r.Close();
    return out;
  }

  RaidForm form;
  DeviceList devices;
  DiskDevice* device = nullptr;

 private:
  std::vector<std::unique_ptr<test::MemoryMedium>> media_;
};

class RaidOverImage : public ::testing::TestWithParam<ArrayKind> {
 protected:
  static void SetUpTestSuite() {
    image_ = new Bytes(ReadFile(test::FixturePath("cli-mbr.img")));
    DeviceList list;
    if (OpenImageFile(test::FixturePath("cli-mbr.img"), list)) original_ = new DiskDevice(list.front());
  }
  void SetUp() override { MENDORA_NEED_FIXTURES("cli-mbr.img"); }
  static void TearDownTestSuite() {
    delete image_;
    delete original_;
  }
  static Bytes* image_;
  static DiskDevice* original_;
};
Bytes* RaidOverImage::image_ = nullptr;
DiskDevice* RaidOverImage::original_ = nullptr;

void ExpectSamePartitions(const DiskDevice& a, const DiskDevice& b) {
  ASSERT_EQ(a.partitions.size(), b.partitions.size());
  auto x = a.partitions.begin();
  for (auto y = b.partitions.begin(); y != b.partitions.end(); ++x, ++y) {
    EXPECT_EQ(x->name, y->name);
    EXPECT_EQ(x->fileSystem, y->fileSystem);
    EXPECT_EQ(x->label, y->label);
    EXPECT_EQ(x->start, y->start);
    EXPECT_EQ(x->size, y->size);
  }
}

TEST_P(RaidOverImage, ReadsBackTheOriginalWholeAndWithEachMemberRebuilt) {
  ASSERT_TRUE(image_ && !image_->empty() && original_) << "fixture cli-mbr.img is missing";
  const ArrayKind& k = GetParam();
  std::vector<std::set<std::uint32_t>> cases{{}};
  if (k.type != 0)
    for (std::uint32_t t = 0; t < k.members; ++t) cases.push_back({t});
  const std::vector<Bytes> striped = Stripe(k, *image_);
  for (const auto& missing : cases) {
    SCOPED_TRACE(missing.empty() ? std::string("all present") : "member " + std::to_string(*missing.begin()) + " missing");
    RaidSet set(k, striped, missing);
    CollectingReporter log;
    ASSERT_TRUE(CreateRaidSet(set.form, set.device, &log)) << (log.Lines().empty() ? "" : log.Lines()[0]);
    ASSERT_GE(set.device->sizeBytes, image_->size());
    EXPECT_EQ(set.device->sizeBytes % set.device->raidRowBytes, 0u);
    EXPECT_TRUE(set.ReadAll(image_->size()) == *image_);
    ExpectSamePartitions(*set.device, *original_);
    EXPECT_EQ(log.changedDevices, std::vector<std::string>{set.device->displayName});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arrays, RaidOverImage,
    ::testing::Values(ArrayKind{"Raid0", 0, 0, 3, 0, 3, 0}, ArrayKind{"Raid0TwoMembers", 0, 2, 2, 0, 0, 0},
                      ArrayKind{"DedicatedParity", 1, 0, 4, 0, 4, 0},
                      ArrayKind{"LeftSymmetric", 2, 0, 3, 0, 7, 0}, ArrayKind{"LeftAsymmetric", 2, 1, 4, 0, 3, 0},
                      ArrayKind{"RightSymmetric", 2, 2, 5, 0, 1, 0}, ArrayKind{"RightAsymmetric", 2, 3, 4, 0, 3, 1048576},
                      ArrayKind{"PQLeftSymmetric", 3, 0, 4, 0, 3, 0}, ArrayKind{"PQLeftAsymmetric", 3, 1, 5, 0, 3, 0},
                      ArrayKind{"PQRightSymmetric", 3, 2, 4, 0, 3, 0}, ArrayKind{"PQRightAsymmetric", 3, 3, 5, 0, 4, 0},
                      ArrayKind{"DelayedLeftSymmetric", 4, 0, 3, 16, 3, 0},
                      ArrayKind{"DelayedLeftAsymmetric", 4, 1, 4, 2, 3, 0},
                      ArrayKind{"DelayedRightSymmetric", 4, 2, 3, 3, 2, 0},
                      ArrayKind{"DelayedRightAsymmetric", 4, 3, 4, 5, 3, 0}),
    [](const ::testing::TestParamInfo<ArrayKind>& p) { return std::string(p.param.name); });

// A hex viewer reads the medium a scan is reading: every reader opens its own members, so closing
// one leaves the others reading, and readers on other threads read at the same time.
TEST_F(RaidOverImage, ReadersOfASetAndOfAVolumeOverItOpenTheirOwnMembers) {
  ASSERT_TRUE(image_ && image_->size() == 16u << 20);
  const ArrayKind k{"", 2, 0, 3, 0, 7, 0};
  RaidSet set(k, Stripe(k, *image_), {1});  // member 1 rebuilt from the others
  ASSERT_TRUE(CreateRaidSet(set.form, set.device, nullptr));
  DeviceList& devices = set.devices;
  ASSERT_TRUE(OpenImageFile(test::FixturePath("cli-mbr.img"), devices));
  // The set's second half, then the image file's first half.
  const std::uint64_t half = 8u << 20;
  DiskDevice* volume = BuildLogicalVolume({{set.device, static_cast<std::int64_t>(half), static_cast<std::int64_t>(half)},
                                           {&devices.back(), 0, static_cast<std::int64_t>(half)}},
                                          devices, nullptr);
  ASSERT_NE(volume, nullptr);
  Bytes swapped(image_->begin() + half, image_->end());
  swapped.insert(swapped.end(), image_->begin(), image_->begin() + half);

  auto readAll = [](SectorReader& r, std::uint64_t length) {
    Bytes out(length);
    constexpr std::uint32_t kPiece = 1048576 + 4608;
    for (std::uint64_t at = 0; at < length;) {
      const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(kPiece, length - at));
      if (r.Read(out.data() + at, want, at) != want) return Bytes{};
      at += want;
    }
    return out;
  };
  const std::pair<DiskDevice*, const Bytes*> media[] = {{set.device, image_}, {volume, &swapped}};
  for (const auto& [medium, expected] : media) {
    SCOPED_TRACE(medium->displayName);
    SectorReader first{-1, medium}, second{-1, medium};
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(second.Open());
    Bytes probe(4096);
    ASSERT_EQ(first.Read(probe.data(), 4096, half - 2048), 4096u);
    EXPECT_TRUE(first.Close());
    EXPECT_TRUE(readAll(second, expected->size()) == *expected);
    SectorReader copy = second;  // a copy shares what the reader opened
    EXPECT_TRUE(second.Close());
    EXPECT_TRUE(readAll(copy, expected->size()) == *expected);
    copy.Close();

    std::vector<Bytes> got(3);
    std::vector<std::thread> threads;
    for (Bytes& g : got)
      threads.emplace_back([&g, device = medium, length = expected->size(), &readAll] {
        SectorReader r{-1, device};
        if (r.Open()) g = readAll(r, length);
        r.Close();
      });
    for (std::thread& t : threads) t.join();
    for (const Bytes& g : got) EXPECT_TRUE(g == *expected);
  }
}

TEST_F(RaidOverImage, TwoMissingStopBeforeTheFirstBlockThatCannotBeRebuilt) {
  ASSERT_TRUE(image_ && !image_->empty());
  const ArrayKind k{"", 2, 0, 4, 0, 7, 0};  // rows 0 1 2 P / 4 5 P 3 / ..., 64 KiB blocks
  RaidSet set(k, Stripe(k, *image_), {0, 1});
  ASSERT_TRUE(CreateRaidSet(set.form, set.device, nullptr));
  SectorReader r{-1, set.device};
  ASSERT_TRUE(r.Open());
  const std::uint32_t bs = 65536;
  Bytes buf(3 * bs, 0xEE);
  // Block 2 (member 2) is present, block 3 (member 3) too; block 4 lies on missing member 0.
  EXPECT_EQ(r.Read(buf.data(), 3 * bs, 2 * bs), 2 * bs);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 2 * bs, image_->begin() + 2 * bs));
  EXPECT_EQ(buf[2 * bs], 0xEE);
  EXPECT_EQ(r.Read(buf.data(), 16, 0), 0u);
  r.Close();
}

// RAID 0 of two members, 512-byte blocks, member 1 missing: its blocks are not there to read,
// and no XOR of what is left stands in for them.
TEST_F(RaidOverImage, StripingWithoutParityDeliversNothingOfAMissingMember) {
  ASSERT_TRUE(image_ && !image_->empty());
  const ArrayKind k{"", 0, 0, 2, 0, 0, 0};
  RaidSet set(k, Stripe(k, *image_), {1});
  ASSERT_TRUE(CreateRaidSet(set.form, set.device, nullptr));
  SectorReader r{-1, set.device};
  ASSERT_TRUE(r.Open());
  Bytes buf(2048, 0xEE);
  EXPECT_EQ(r.Read(buf.data(), 2048, 0), 512u);
  EXPECT_EQ(r.lastError, ENXIO);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 512, image_->begin()));
  EXPECT_EQ(buf[512], 0xEE);
  EXPECT_EQ(r.Read(buf.data(), 512, 512), 0u);
  EXPECT_EQ(r.Read(buf.data(), 512, 1024), 512u);  // the next row's block on member 0
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 512, image_->begin() + 1024));
  r.Close();
}

// The same stripe set read with Fill: every block of the present member comes back, each block
// of the missing one is an unread stretch of its own, also when a read starts inside one.
TEST_F(RaidOverImage, FillDeliversEveryBlockOfThePresentMember) {
  ASSERT_TRUE(image_ && !image_->empty());
  for (const int blockSizeIndex : {0, 7}) {
    const std::uint64_t bs = RaidBlockSizeForIndex(blockSizeIndex);
    SCOPED_TRACE(bs);
    const ArrayKind k{"", 0, 0, 2, 0, blockSizeIndex, 0};
    RaidSet set(k, Stripe(k, *image_), {1});
    ASSERT_TRUE(CreateRaidSet(set.form, set.device, nullptr));
    SectorReader r{-1, set.device};
    ASSERT_TRUE(r.Open());
    const std::uint64_t from = bs + bs / 2;  // inside the first missing block
    const std::uint32_t length = 2u << 20;
    Bytes buf(length, 0xEE);
    const FillResult read = r.Fill(buf.data(), length, from);
    EXPECT_EQ(read.error, ENXIO);
    EXPECT_EQ(r.lastError, ENXIO);
    EXPECT_EQ(read.inMedium, length);
    std::vector<ByteRun> missing{{from, 2 * bs}};
    for (std::uint64_t b = 3 * bs; b < from + length; b += 2 * bs) missing.push_back({b, std::min(b + bs, from + length)});
    EXPECT_TRUE(read.unread == missing);
    std::uint64_t unread = 0;
    for (const ByteRun& m : missing) unread += m.end - m.begin;
    EXPECT_EQ(read.delivered, length - unread);
    for (std::uint64_t i = 0; i < length; ++i) {
      const bool present = (from + i) / bs % 2 == 0;
      ASSERT_EQ(buf[i], present ? (*image_)[from + i] : 0) << from + i;
    }
    r.Close();
  }
}

TEST_F(RaidOverImage, ThreeMissingOrAnUnopenableMemberFailTheCreate) {
  ASSERT_TRUE(image_ && !image_->empty());
  const ArrayKind k{"", 2, 0, 4, 0, 7, 0};
  const std::vector<Bytes> striped = Stripe(k, *image_);
  {
    RaidSet set(k, striped, {0, 1, 3});
    CollectingReporter log;
    EXPECT_FALSE(CreateRaidSet(set.form, set.device, &log));
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].level, kLogError);
    EXPECT_EQ(log.Lines()[0].rfind(std::string(LanguageText(kTextRaidBuildFailed)), 0), 0u);
    EXPECT_TRUE(set.device->raidLayout.empty());
    EXPECT_TRUE(set.device->partitions.empty());
    EXPECT_EQ(log.changedDevices.size(), 1u);  // released: its partitions are gone
  }
  {
    RaidSet set(k, striped, {});
    set.form.members[2].path = "/nonexistent/member2";
    CollectingReporter log;
    EXPECT_FALSE(CreateRaidSet(set.form, set.device, &log));
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines()[0], std::string(LanguageText(kTextOpenError)) + ":" + set.device->displayName);
    EXPECT_FALSE(set.device->raidLayout.empty());  // the built layout stays
    EXPECT_EQ(log.changedDevices.size(), 1u);
  }
  CollectingReporter log;
  EXPECT_FALSE(CreateRaidSet(RaidForm{}, nullptr, &log));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{std::string(LanguageText(kTextNoRaidDevice))});
}

RaidForm FormOf(std::vector<std::int64_t> sizes, std::vector<std::vector<std::string>> rows, int blockSizeIndex = 7,
                std::string offset = "0", std::set<std::size_t> missing = {}) {
  RaidForm f;
  for (std::size_t i = 0; i < sizes.size(); ++i)
    f.members.push_back({"m" + std::to_string(i), sizes[i], missing.count(i) != 0});
  f.grid.columns = rows.empty() ? static_cast<std::uint32_t>(sizes.size()) : static_cast<std::uint32_t>(rows[0].size());
  f.grid.rows = std::move(rows);
  f.parameters.blockSizeIndex = blockSizeIndex;
  f.parameters.offsetText = std::move(offset);
  return f;
}

TEST(RaidBuild, SizeIsWholeRowsOfTheSmallestPresentMemberAfterTheOffset) {
  constexpr std::int64_t GiB = 1LL << 30;
  struct Case {
    std::vector<std::int64_t> sizes;
    std::set<std::size_t> missing;
    std::string offset;
    std::uint64_t expected;
  } cases[] = {
      {{500 * GiB, 320 * GiB}, {}, "0", 640ull * GiB},
      {{500 * GiB, 320 * GiB}, {}, "1048576", 640ull * GiB - 2 * 1048576},
      {{500 * GiB, 320 * GiB}, {}, "1000", 640ull * GiB - 2 * 65536},  // the partial row is left out
      {{500 * GiB, 320 * GiB}, {1}, "0", 1000ull * GiB},               // a missing member's size does not count
      {{100, 100}, {}, "0", 0},                                       // less than one block
      {{500 * GiB, 320 * GiB}, {}, std::to_string(400 * GiB), 0},      // offset beyond the smallest member
  };
  for (const Case& c : cases) {
    RaidForm f = FormOf(c.sizes, {{"0", "1"}}, 7, c.offset, c.missing);
    DiskDevice d;
    ASSERT_TRUE(BuildRaidLayout(f, d)) << c.offset;
    EXPECT_EQ(d.sizeBytes, c.expected) << c.offset;
    EXPECT_EQ(d.raidRowBytes, 2u * 65536);
  }
}

TEST(RaidBuild, RefusesLayoutsItCannotRead) {
  const std::vector<std::int64_t> four{1 << 20, 1 << 20, 1 << 20, 1 << 20};
  const std::vector<std::vector<std::string>> raid5{{"0", "1", "2", "P"}, {"4", "5", "P", "3"}};
  struct Case {
    const char* what;
    RaidForm form;
  } cases[] = {
      {"three missing", FormOf(four, raid5, 7, "0", {0, 1, 2})},
      {"column without member", FormOf({1 << 20, 1 << 20, 1 << 20}, raid5)},
      {"first row only parity", FormOf(four, {{"P", "Q", "P", "Q"}, {"0", "1", "2", "3"}})},
      {"no grid rows", FormOf(four, {})},
      {"block size index -1", FormOf(four, raid5, -1)},
      {"block size index 17", FormOf(four, raid5, 17)},
      {"negative offset", FormOf(four, raid5, 7, "-512")},
      {"cycle beyond 32 bits", FormOf(four, std::vector<std::vector<std::string>>(64, {"0", "1", "2", "P"}), 16)},
  };
  for (Case& c : cases) {
    DiskDevice d;
    std::string reason;
    EXPECT_FALSE(BuildRaidLayout(c.form, d, &reason)) << c.what;
    EXPECT_FALSE(reason.empty()) << c.what;
    EXPECT_TRUE(d.raidLayout.empty()) << c.what;
    EXPECT_EQ(ReadRaid(d, RaidMembers{}, &reason, 1, 0), 0u) << c.what;
  }
}

TEST(RaidBuild, OffsetTextIsReadForItsLeadingNumber) {
  const std::vector<std::int64_t> two{1 << 20, 1 << 20};
  struct Case {
    const char* text;
    std::int64_t start;
  } cases[] = {{"", 0}, {"64K", 64}, {" 4096 ", 4096}, {"x12", 0}, {"+512", 512}};
  for (const Case& c : cases) {
    DiskDevice d;
    ASSERT_TRUE(BuildRaidLayout(FormOf(two, {{"0", "1"}}, 0, c.text), d)) << '"' << c.text << '"';
    EXPECT_EQ(d.raidStart, c.start) << '"' << c.text << '"';
  }
}

TEST(RaidBuild, RowsKnowWhatCanBeRebuiltAndKeysFollowTheGrid) {
  struct Case {
    std::set<std::size_t> missing;
    std::uint8_t reconstruction;
  } cases[] = {
      {{}, kRaidIntact},          {{0}, kRaidRebuildFromP},    {{0, 3}, kRaidRebuildFromP},
      {{0, 1}, kRaidTwoDataMissing}, {{1, 2}, kRaidDataAndPMissing}, {{2, 3}, kRaidIntact},
  };
  const std::vector<std::int64_t> four{1 << 20, 1 << 20, 1 << 20, 1 << 20};
  for (const Case& c : cases) {
    DiskDevice d;
    ASSERT_TRUE(BuildRaidLayout(FormOf(four, {{"0", "1", "P", "Q"}}, 7, "0", c.missing), d));
    EXPECT_EQ(d.raidLayout.at(0).reconstruction, c.reconstruction);
  }
  // Without a P block a missing data block has nothing to be rebuilt from.
  for (const auto& rows : {std::vector<std::vector<std::string>>{{"0", "1", "2", "3"}},
                           std::vector<std::vector<std::string>>{{"0", "1", "2", "Q"}}}) {
    DiskDevice d;
    ASSERT_TRUE(BuildRaidLayout(FormOf(four, rows, 7, "0", {0}), d));
    EXPECT_EQ(d.raidLayout.at(0).reconstruction, kRaidIntact) << rows[0][3];
  }
  // "D" counts as data 0; a second block of the same key is ignored; parity keys after the data.
  DiskDevice d;
  ASSERT_TRUE(BuildRaidLayout(FormOf(four, {{"D", "1", "P", "Q"}, {"5", "3", "P", "D"}}), d));
  const RaidRow& row1 = d.raidLayout.at(1);
  ASSERT_EQ(row1.blocks.size(), 3u);
  EXPECT_EQ(row1.blocks.at(1).memberPath, "m0");
  EXPECT_EQ(row1.blocks.at(0).memberPath, "m3");
  EXPECT_EQ(row1.blocks.at(3).blockKind, kRaidParityP);
  EXPECT_EQ(d.raidLayout.at(0).blocks.at(4).blockKind, kRaidParityQ);
  EXPECT_EQ(d.raidCycleBytes, 4u * 65536);
}

// A set of 512-byte blocks built over members of these sizes, member t filled with byte t + 1.
struct SmallSet {
  SmallSet(const std::vector<std::size_t>& sizes, std::vector<std::vector<std::string>> rows) {
    RaidForm f = FormOf({}, std::move(rows), 0);
    for (std::size_t t = 0; t < sizes.size(); ++t) {
      media.push_back(std::make_unique<test::MemoryMedium>(Bytes(sizes[t], static_cast<std::uint8_t>(t + 1))));
      f.members.push_back({media.back()->path(), static_cast<std::int64_t>(sizes[t]), false});
    }
    device = &AddRaidDevice(devices);
    built = CreateRaidSet(f, device, nullptr);
  }
  std::vector<std::unique_ptr<test::MemoryMedium>> media;
  DeviceList devices;
  DiskDevice* device = nullptr;
  bool built = false;
};

// Rows 0 1 P / P 5 7: the second row holds only key 1, so its data block 0 is not there.
TEST(RaidRead, RowWithoutTheBlockAskedForDeliversNothingOfIt) {
  SmallSet set({4096, 4096, 4096}, {{"0", "1", "P"}, {"P", "5", "7"}});
  ASSERT_TRUE(set.built);
  DiskDevice& d = *set.device;
  SectorReader r{-1, &d};
  ASSERT_TRUE(r.Open());
  Bytes buf(2048, 0);
  EXPECT_EQ(r.Read(buf.data(), 512, 1024), 0u);     // row 1, data block 0
  // Row 0, row 1 from its first block (key 1, member 1), row 0 again one block further on.
  EXPECT_EQ(r.Read(buf.data(), 2048, 0), 2048u);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[512], 2);
  EXPECT_EQ(buf[1024], 2);
  EXPECT_EQ(buf[1536], 1);
  EXPECT_EQ(r.Read(buf.data(), 512, UINT64_MAX - 100), 0u);  // beyond every member
  EXPECT_TRUE(r.Close());
  // A rebuild starts afresh: scan results of the earlier build go with its partitions.
  d.partitions.push_back(PartitionEntry{});
  d.scanState.leafNodes.insert({4096, 512});
  d.scanState.signatures.insert({1024, 0, 0});
  ReleaseRaidSet(d);
  EXPECT_TRUE(d.partitions.empty());
  EXPECT_TRUE(d.scanState.leafNodes.empty());
  EXPECT_TRUE(d.scanState.signatures.empty());
  EXPECT_EQ(r.Read(buf.data(), 512, 0), 0u);
  EXPECT_FALSE(r.Open());
  EXPECT_FALSE(r.Close());
}

// Two members striped in 512-byte blocks, the second ending 276 bytes into its third block:
// that block is not counted as read with zeros after its end; it fails.
TEST(RaidRead, AMemberEndingInsideABlockFailsThatBlock) {
  SmallSet set({4096, 1300}, {{"0", "1"}});
  ASSERT_TRUE(set.built);
  SectorReader r{-1, set.device};
  ASSERT_TRUE(r.Open());
  Bytes buf(1024, 0xEE);
  EXPECT_EQ(r.Read(buf.data(), 1024, 2048), 512u);
  EXPECT_EQ(r.lastError, ENODATA);
  EXPECT_EQ(buf[511], 1);
  r.Close();
}

}  // namespace
}  // namespace mendora
