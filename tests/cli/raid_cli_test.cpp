// mendora-cli on assembled media: RAID sets from members striped here and logical volumes from
// pieces of a real partitioned image list the partitions of the original.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/fixture_path.h"

namespace mendora {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

class AssembledMediaCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::CliPath().empty()) << "MENDORA_CLI is not set";
    dir_ = fs::temp_directory_path() / ("mendora-raid-cli-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    MENDORA_NEED_FIXTURES("cli-mbr.img");
    std::ifstream in(test::FixturePath("cli-mbr.img"), std::ios::binary);
    image_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_EQ(image_.size(), 16u << 20) << "fixture cli-mbr.img is missing";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  void Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(Path(name), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Three-member RAID 5, parity rotating from the last member leftwards, data starting after
  // the parity member; 64 KiB blocks.
  void StripeRaid5() const {
    const std::size_t bs = 65536, n = 3, stripes = image_.size() / (2 * bs);
    std::vector<Bytes> m(n, Bytes(stripes * bs));
    for (std::size_t s = 0; s < stripes; ++s) {
      const std::size_t parity = n - 1 - s % n;
      for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t disk = (parity + 1 + i) % n;
        for (std::size_t b = 0; b < bs; ++b) {
          const char v = image_[(s * 2 + i) * bs + b];
          m[disk][s * bs + b] = v;
          m[parity][s * bs + b] = static_cast<char>(m[parity][s * bs + b] ^ v);
        }
      }
    }
    for (std::size_t i = 0; i < n; ++i) Write("m" + std::to_string(i), m[i]);
  }

  struct Result {
    int status;
    std::string out, err;
  };
  Result Run(const std::vector<std::string>& args) const {
    std::string command = "'" + test::CliPath() + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " >'" + Path("out") + "' 2>'" + Path("err") + "'";
    const int raw = std::system(command.c_str());
    auto slurp = [](const std::string& p) {
      std::ifstream f(p);
      return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(Path("out")), slurp(Path("err"))};
  }

  // The partitions of the one medium listed, without the devicePath that names the medium.
  nlohmann::json Partitions(const Result& r, std::string* name = nullptr) const {
    EXPECT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out, nullptr, false);
    if (doc.is_discarded() || doc["media"].size() != 1) {
      ADD_FAILURE() << r.out;
      return {};
    }
    if (name) *name = doc["media"][0]["displayName"];
    nlohmann::json parts = doc["media"][0]["partitions"];
    for (auto& p : parts) p.erase("devicePath");
    return parts;
  }

  fs::path dir_;
  Bytes image_;
};

TEST_F(AssembledMediaCli, RaidAndLogicalVolumeListThePartitionsOfTheOriginal) {
  const nlohmann::json original = Partitions(Run({"partitions", "--json", test::FixturePath("cli-mbr.img")}));
  ASSERT_EQ(original.size(), 3u);
  StripeRaid5();

  std::string name;
  EXPECT_EQ(Partitions(Run({"partitions", "--json", "--raid-grid", "--raid-type", "2", "--raid-layout", "0",
                            "--block-size", "64K", "--member", Path("m0"), Path("m1"), Path("absent"), "--missing", "2"}),
                       &name),
            original);
  EXPECT_EQ(name, "Virtual Raid 3");

  // Members that are container images (what a virtual machine's disks are) are read through
  // their formats: two of them, the third rebuilt from parity.
  ASSERT_EQ(std::system(("qemu-img convert -f raw -O qcow2 '" + Path("m0") + "' '" + Path("m0.qcow2") + "' && " +
                         "qemu-img convert -f raw -O vpc -o subformat=dynamic,force_size=on '" + Path("m1") + "' '" +
                         Path("m1.vhd") + "'")
                            .c_str()),
            0);
  EXPECT_EQ(Partitions(Run({"partitions", "--json", "--raid-grid", "--raid-type", "2", "--raid-layout", "0",
                            "--block-size", "64K", "--member", Path("m0.qcow2"), Path("m1.vhd"), Path("absent"),
                            "--missing", "2"})),
            original);

  ASSERT_EQ(Run({"raid-grid", "--members", "3", "--raid-type", "2", "--raid-layout", "0", "--save", Path("l.mndd")}).status, 0);
  EXPECT_EQ(Partitions(Run({"partitions", "--json", "--raid", Path("l.mndd"), "--member", Path("m0"), "--member",
                            Path("m1"), "--member", Path("m2"), "--missing", "0"})),
            original);

  // Halves in two files, with 2 MiB of zeros after the second so that reads near the end of the
  // original stay inside the volume.
  Write("a", Bytes(image_.begin(), image_.begin() + (8 << 20)));
  Bytes b(image_.begin() + (8 << 20), image_.end());
  b.resize(10u << 20, 0);
  Write("b:c", b);
  EXPECT_EQ(Partitions(Run({"partitions", "--json", "--lv", Path("a") + ":0:8M", "--lv", Path("b:c") + ":0:16384S",
                            "--lv", Path("b:c") + ":8M:2M"}),
                       &name),
            original);
  EXPECT_EQ(name, "Logic Volume2");
}

// The HFS Plus volume of the xorriso fixture analysed and read through a two-member RAID 0 set
// striped from it here and through a logical volume over its two halves: the same records, the
// same bytes.
TEST_F(AssembledMediaCli, AnalyseAndCatOnAssembledMediaMatchTheOriginal) {
  MENDORA_NEED_FIXTURES("hfs/hfsplus.iso");
  const std::string iso = test::FixturePath("hfs/hfsplus.iso");
  std::ifstream in(iso, std::ios::binary);
  Bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(image.empty()) << "fixture hfs/hfsplus.iso is missing";
  const std::size_t bs = 65536;
  image.resize((image.size() + 2 * bs - 1) / (2 * bs) * (2 * bs), 0);
  Bytes m0, m1;
  for (std::size_t at = 0; at < image.size(); at += 2 * bs) {
    m0.insert(m0.end(), image.begin() + at, image.begin() + at + bs);
    m1.insert(m1.end(), image.begin() + at + bs, image.begin() + at + 2 * bs);
  }
  Write("r0", m0);
  Write("r1", m1);
  const std::size_t half = image.size() / 2;
  Write("h0", Bytes(image.begin(), image.begin() + half));
  Write("h1", Bytes(image.begin() + half, image.end()));
  Write("whole", image);

  auto records = [](const Result& r) {
    EXPECT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out, nullptr, false);
    return doc.is_discarded() ? nlohmann::json() : doc["records"];
  };
  const std::vector<std::string> raid = {"--raid-grid", "--raid-type", "0", "--raid-layout", "0",
                                         "--block-size", "64K", "--member", Path("r0"), Path("r1")};
  const std::vector<std::string> lv = {"--lv", Path("h0") + ":0:" + std::to_string(half), "--lv",
                                       Path("h1") + ":0:" + std::to_string(half)};
  auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };

  const nlohmann::json original = records(Run({"analyse", "--json", "--partition", "#0", Path("whole")}));
  ASSERT_TRUE(original.is_array());
  ASSERT_GT(original.size(), 5u);
  EXPECT_EQ(records(Run(with({"analyse", "--json", "--partition", "#0"}, raid))), original);
  EXPECT_EQ(records(Run(with({"analyse", "--json", "--partition", "#0"}, lv))), original);

  // Every file's content (kind 4) through both, against the same file read from the original.
  int files = 0;
  for (const auto& rec : original) {
    if (rec["kind"] != 4) continue;
    ++files;
    const std::string cnid = std::to_string(rec["cnid"].get<long long>());
    SCOPED_TRACE(rec["path"].get<std::string>());
    const Result want = Run({"cat", "--partition", "#0", "--cnid", cnid, Path("whole")});
    ASSERT_EQ(want.status, 0) << want.err;
    EXPECT_EQ(want.out.size(), rec["size"].get<std::size_t>());
    const Result viaRaid = Run(with({"cat", "--partition", "#0", "--cnid", cnid}, raid));
    EXPECT_EQ(viaRaid.status, 0) << viaRaid.err;
    EXPECT_TRUE(viaRaid.out == want.out);
    const Result viaLv = Run(with({"cat", "--partition", "#0", "--cnid", cnid}, lv));
    EXPECT_EQ(viaLv.status, 0) << viaLv.err;
    EXPECT_TRUE(viaLv.out == want.out);
  }
  EXPECT_GE(files, 5);
}

// The first member of a two-member RAID 0 of the image, blocks of bs bytes.
Bytes FirstOfTwoStripes(Bytes image, std::size_t bs) {
  image.resize((image.size() + 2 * bs - 1) / (2 * bs) * (2 * bs), 0);
  Bytes m0;
  for (std::size_t at = 0; at < image.size(); at += 2 * bs) m0.insert(m0.end(), image.begin() + at, image.begin() + at + bs);
  return m0;
}

// The offsets of the "Read error on MEDIUM,OFFSET" lines of stderr, in order.
std::vector<std::string> ReadErrorOffsets(const std::string& err, const std::string& medium) {
  std::vector<std::string> offsets;
  std::istringstream text(err);
  for (std::string line; std::getline(text, line);)
    if (line.find("Read error on " + medium + ",") != std::string::npos) offsets.push_back(line.substr(line.rfind(',') + 1));
  return offsets;
}

// Without parity the blocks of a missing member cannot be had: reads that reach them fail and
// say so, once for each of them, and nothing stands in for them (an XOR of one block is a copy
// of its neighbour). Every block of the member that is there is searched.
TEST_F(AssembledMediaCli, AStripeSetMissingAMemberWithoutParityReadsNothingInItsPlace) {
  std::ifstream in(test::FixturePath("carve/carve.img"), std::ios::binary);
  const Bytes carve((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(carve.empty()) << "fixture carve/carve.img is missing";
  constexpr std::uint64_t kBlock = 65536;
  std::set<std::pair<std::uint64_t, std::string>> placed, onMember0;
  std::istringstream manifest(test::Slurp(test::FixturePath("carve/manifest")));
  std::string name, type;
  std::uint64_t offset = 0, length = 0;
  while (manifest >> name >> offset >> length >> type) {
    placed.insert({offset, type});
    bool present = type != "-";
    for (std::uint64_t b = offset / kBlock; b <= (offset + length - 1) / kBlock; ++b) present = present && b % 2 == 0;
    if (present) onMember0.insert({offset, type});
  }
  ASSERT_GE(onMember0.size(), 3u);
  const Bytes c0 = FirstOfTwoStripes(carve, kBlock);
  Write("c0", c0);
  const std::vector<std::string> set = {"--raid-grid", "--raid-type", "0", "--raid-layout", "0", "--block-size", "64K",
                                        "--member", Path("c0"), Path("absent"), "--missing", "1"};
  auto with = [&set](std::vector<std::string> head) {
    head.insert(head.end(), set.begin(), set.end());
    return head;
  };

  const Result carved = Run(with({"carve", "--types", "classic", "--json"}));
  const auto doc = nlohmann::json::parse(carved.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << carved.err;
  EXPECT_EQ(carved.status, 1);
  EXPECT_NE(carved.err.find("Read error on Virtual Raid 2,65536"), std::string::npos) << carved.err;
  const nlohmann::json& hits = doc["media"][0]["hits"];
  ASSERT_FALSE(hits.empty()) << carved.err;
  EXPECT_EQ(hits[0]["offset"], 4608);  // in the first block, on the member that is there
  std::set<std::pair<std::uint64_t, std::string>> found;
  for (const auto& hit : hits) {
    const std::pair<std::uint64_t, std::string> h{hit["offset"].get<std::uint64_t>(), hit["typeName"].get<std::string>()};
    EXPECT_TRUE(placed.count(h)) << hit.dump();
    found.insert(h);
  }
  // Every file that lies wholly on the present member is found, wherever it lies in its chunk.
  for (const auto& file : onMember0) EXPECT_TRUE(found.count(file)) << file.first << " " << file.second;
  // One read error per block of the missing member, at its first byte.
  const std::uint64_t missingBlocks = c0.size() / kBlock;
  auto readErrors = [](const std::string& err) { return ReadErrorOffsets(err, "Virtual Raid 2"); };
  const std::vector<std::string> carveErrors = readErrors(carved.err);
  ASSERT_EQ(carveErrors.size(), missingBlocks) << carved.err;
  for (std::uint64_t k = 0; k < missingBlocks; ++k) EXPECT_EQ(carveErrors[k], std::to_string((2 * k + 1) * kBlock));

  const Result scanned = Run(with({"quick-scan"}));
  EXPECT_EQ(scanned.status, 1);
  EXPECT_EQ(readErrors(scanned.err), carveErrors) << scanned.err;

  // 512-byte blocks: the second of the first four sectors lies on the missing member.
  Write("p0", FirstOfTwoStripes(image_, 512));
  const Result listed = Run({"partitions", "--raid-grid", "--raid-type", "0", "--raid-layout", "0", "--block-size",
                             "512", "--member", Path("p0"), Path("absent"), "--missing", "1"});
  EXPECT_EQ(listed.status, 1);
  EXPECT_NE(listed.err.find("Virtual Raid 2: cannot read the first sectors: " + std::string(std::strerror(ENXIO))),
            std::string::npos)
      << listed.err;
}

// A set whose smallest member holds no whole block has no bytes: it is not sized by the
// Apple map's driver descriptor in the first member's first sectors.
TEST_F(AssembledMediaCli, ASetOfNoBytesIsSaidSoAndNotSizedByItsMap) {
  MENDORA_NEED_FIXTURES("hfs/hfsplus.iso");
  std::ifstream in(test::FixturePath("hfs/hfsplus.iso"), std::ios::binary);
  Bytes first(65536);
  in.read(first.data(), static_cast<std::streamsize>(first.size()));
  Write("apm", first);
  Write("short", Bytes(1000, 0));
  const Result r = Run({"partitions", "--json", "--raid-grid", "--raid-type", "0", "--raid-layout", "0", "--block-size",
                        "64K", "--member", Path("apm"), Path("short")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Virtual Raid 2: the set holds no bytes"), std::string::npos) << r.err;
  const auto media = nlohmann::json::parse(r.out, nullptr, false)["media"];
  ASSERT_EQ(media.size(), 1u) << r.out;
  EXPECT_EQ(media[0]["sizeBytes"], 0) << r.out;
  EXPECT_TRUE(media[0]["partitions"].empty()) << r.out;
}

// A logical volume whose first member ends half-way through its range: the hole is one read
// error, and the files of the next range, in the same 2 MiB chunk, are found.
TEST_F(AssembledMediaCli, ALogicalVolumeWithAHoleIsSearchedAfterIt) {
  Write("short", Bytes(512 * 1024, 0));
  const std::string carve = test::FixturePath("carve/carve.img");
  const Result carved = Run({"carve", "--types", "all", "--json", "--lv", Path("short") + ":0:1M", "--lv", carve + ":0:2M"});
  EXPECT_EQ(carved.status, 1);
  EXPECT_EQ(ReadErrorOffsets(carved.err, "Logic Volume2"), std::vector<std::string>{"524288"}) << carved.err;
  const auto doc = nlohmann::json::parse(carved.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << carved.err;
  std::set<std::pair<std::uint64_t, std::string>> found;
  for (const auto& hit : doc["media"][0]["hits"])
    found.insert({hit["offset"].get<std::uint64_t>(), hit["typeName"].get<std::string>()});
  // photo-jfif.jpg and photo-exif.jpg of the carve image, a mebibyte further on.
  EXPECT_TRUE(found.count({(1u << 20) + 4608, "JPG"}) && found.count({(1u << 20) + 695808, "JPG"})) << carved.out;
}

TEST_F(AssembledMediaCli, ConflictingOrIncompleteOptionsAreUsageErrors) {
  const std::string img = test::FixturePath("cli-mbr.img");
  const std::vector<std::vector<std::string>> cases = {
      {"partitions"},
      {"partitions", img, "--lv", img + ":0:1M"},
      {"partitions", "--lv", img + ":0"},
      {"partitions", "--lv", img + ":0:1Q"},
      {"partitions", "--member", img},
      {"partitions", "--raid", Path("x.mndd")},
      {"partitions", "--raid", Path("x.mndd"), "--member", img, "--raid-type", "2"},
      {"partitions", "--raid-grid", "--member", img, img, "--raid-type", "2", "--raid-layout", "0"},
      {"partitions", "--raid-grid", "--member", img, img, "--raid-type", "2", "--raid-layout", "0", "--block-size", "3000"},
      {"partitions", "--raid-grid", "--member", img, img, "--raid-type", "5", "--raid-layout", "0", "--block-size", "4K"},
      {"partitions", "--raid-grid", "--member", img, "--missing", "1", "--raid-type", "0", "--raid-layout", "0", "--block-size", "4K"},
      {"partitions", "--raid-grid", "--lv", img + ":0:1M", "--member", img, "--raid-type", "0", "--raid-layout", "0", "--block-size", "4K"},
  };
  for (const auto& args : cases) {
    const Result r = Run(args);
    EXPECT_EQ(r.status, 2) << args.back() << "\n" << r.err;
    EXPECT_FALSE(r.err.empty());
  }
  // A layout file that does not open, or a set that cannot be built, fails the command.
  EXPECT_EQ(Run({"partitions", "--raid", Path("absent.mndd"), "--member", img}).status, 1);
  const Result three = Run({"partitions", "--raid-grid", "--member", img, img, img, "--missing", "0", "--missing", "1",
                            "--missing", "2", "--raid-type", "2", "--raid-layout", "0", "--block-size", "4K"});
  EXPECT_EQ(three.status, 1);
  EXPECT_NE(three.err.find("Cannot build the virtual RAID set"), std::string::npos) << three.err;
}

}  // namespace
}  // namespace mendora
