// mendora-cli free-space and cat over volumes written by xorriso and hfsutils, checked against
// what The Sleuth Kit and hfsutils extracted from them.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/fixture_path.h"

namespace mendora {
namespace {

namespace fs = std::filesystem;

using test::CliRun;
using test::Slurp;

class ContentCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::CliPath().empty()) << "MENDORA_CLI is not set";
    MENDORA_NEED_FIXTURES("hfs/manifest", "freespace/manifest");
    dir_ = fs::temp_directory_path() / ("mendora-content-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs mendora-cli with the arguments (none holds a quote) under sh.
  CliRun Cli(const std::vector<std::string>& args) {
    return test::RunCli(args, dir_);
  }

  fs::path dir_;
};

TEST_F(ContentCommands, FreeSpaceMatchesBlklsAndKeepsItsOutputApart) {
  const std::string image = test::FixturePath("freespace/free-deleted.iso");
  const std::string out = (dir_ / "free.bin").string();
  CliRun r = Cli({"free-space", image, "--partition", "Partition0", "--out", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Slurp(out), Slurp(test::FixturePath("freespace/free-deleted.iso.free")));
  EXPECT_NE(r.err.find("free space completed"), std::string::npos) << r.err;

  // An existing output stays as it is without --force.
  r = Cli({"free-space", image, "--partition", "Partition0", "--out", out, "--keep-offsets"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Slurp(out), Slurp(test::FixturePath("freespace/free-deleted.iso.free")));
  r = Cli({"free-space", image, "--partition", "Partition0", "--out", out, "--keep-offsets", "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(out) % 2048, 0u);
  EXPECT_GT(fs::file_size(out), Slurp(test::FixturePath("freespace/free-deleted.iso.free")).size());

  // Never onto the medium, even with --force; never from classic HFS.
  const std::string before = Slurp(image);
  r = Cli({"free-space", image, "--partition", "Partition0", "--out", image, "--force"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the medium being read"), std::string::npos) << r.err;
  EXPECT_EQ(Slurp(image), before);
  r = Cli({"free-space", test::FixturePath("hfs/classic.img"), "--partition", "#0", "--out",
           (dir_ / "classic.bin").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("The file system is not correct"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "classic.bin"));
}

TEST_F(ContentCommands, FreeSpaceReportsTheBlocksAShortAllocationFileLeavesOut) {
  // xorriso's allocation file cut to 32 bytes in the volume header (at 64 KiB + 1024): its
  // bits describe blocks 0 to 255 of the 499.
  std::string image = Slurp(test::FixturePath("freespace/free-deleted.iso"));
  const std::size_t sizeField = 65536 + 1024 + 112;
  ASSERT_EQ(image.substr(65536 + 1024, 2), "H+");
  image.replace(sizeField, 8, std::string("\0\0\0\0\0\0\0\x20", 8));
  const fs::path damaged = dir_ / "short-bitmap.iso";
  std::ofstream(damaged, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
  const std::string out = (dir_ / "free.bin").string();
  const CliRun r = Cli({"free-space", damaged.string(), "--partition", "Partition0", "--out", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("holds 32 bytes, too few for the volume's 499 blocks; blocks 256 to 498 are left out"),
            std::string::npos)
      << r.err;
  // What blkls lists below block 256, in its order.
  std::ifstream list(test::FixturePath("freespace/free-deleted.iso.freelist"));
  std::size_t below = 0;
  for (std::uint64_t k = 0; list >> k;) below += k < 256;
  ASSERT_GT(below, 0u);
  EXPECT_EQ(Slurp(out), Slurp(test::FixturePath("freespace/free-deleted.iso.free")).substr(0, below * 2048));
}

// The files the tools extracted next to each image, named IMAGE.CNID, by catalog node ID.
std::vector<int> ExtractedCnids(const std::string& image) {
  std::vector<int> cnids;
  const fs::path dir = fs::path(test::FixturePath("hfs"));
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    const std::string prefix = image + ".";
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    if (!rest.empty() && std::all_of(rest.begin(), rest.end(), ::isdigit)) cnids.push_back(std::stoi(rest));
  }
  std::sort(cnids.begin(), cnids.end());
  return cnids;
}

// The catalog node ID of the largest file the tools extracted from an image.
int LargestExtracted(const std::string& image) {
  int best = 0;
  std::uintmax_t size = 0;
  for (int cnid : ExtractedCnids(image)) {
    const auto s = fs::file_size(test::FixturePath("hfs/" + image + "." + std::to_string(cnid)));
    if (s > size) {
      size = s;
      best = cnid;
    }
  }
  return best;
}

TEST_F(ContentCommands, CatWritesEveryFileAsTheToolsExtractedIt) {
  // fragmented.img's file takes its extents from the overflow file, grown-extents.img's also
  // from the nodes that file's own records add to it; hybrid-cd.iso's volume lies behind an
  // MBR of empty slots, classic-2048.iso's and hfsplus-512in2048.iso's (whose B-tree nodes are
  // smaller than a block of the map) in a map of 2,048-byte blocks.
  for (const char* image : {"hfsplus.iso", "classic.img", "fragmented.img", "grown-extents.img", "hybrid-cd.iso",
                            "classic-2048.iso", "hfsplus-512in2048.iso"}) {
    const std::vector<int> cnids = ExtractedCnids(image);
    EXPECT_FALSE(cnids.empty()) << image;
    for (int cnid : cnids) {
      SCOPED_TRACE(std::string(image) + " " + std::to_string(cnid));
      const CliRun r = Cli({"cat", test::FixturePath(std::string("hfs/") + image), "--partition",
                         "#0", "--cnid", std::to_string(cnid)});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, Slurp(test::FixturePath("hfs/" + std::string(image) + "." + std::to_string(cnid))));
    }
  }
  const std::string iso = test::FixturePath("hfs/hfsplus.iso");
  CliRun r = Cli({"cat", iso, "--partition", "#0", "--cnid", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is a folder"), std::string::npos) << r.err;
  const std::string big = std::to_string(LargestExtracted("hfsplus.iso"));
  r = Cli({"cat", iso, "--partition", "#0", "--cnid", big, "--version", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no record " + big + " with version 1"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
}

TEST_F(ContentCommands, CatGivesZerosForWhatTheMediumLacks) {
  // The volume cut off 990 blocks into its largest file; the manifest gives the file's first
  // block as "hfsplus.iso file.CNID=SIZE FIRST-LAST".
  const std::string big = std::to_string(LargestExtracted("hfsplus.iso"));
  std::ifstream manifest(test::FixturePath("hfs/manifest"));
  std::uint64_t first = 0;
  for (std::string line; std::getline(manifest, line);) {
    const std::string key = "hfsplus.iso file." + big + "=";
    if (line.rfind(key, 0) == 0) first = std::stoull(line.substr(line.find(' ', key.size()) + 1));
  }
  ASSERT_GT(first, 0u);
  const fs::path cut = dir_ / "cut.iso";
  fs::copy_file(test::FixturePath("hfs/hfsplus.iso"), cut);
  const std::uint64_t end = 65536 + (first + 990) * 2048;
  fs::resize_file(cut, end);
  const CliRun r = Cli({"cat", cut.string(), "--partition", "#0", "--cnid", big});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Read error"), std::string::npos) << r.err;
  const std::string original = Slurp(test::FixturePath("hfs/hfsplus.iso." + big));
  ASSERT_EQ(r.out.size(), original.size());
  const std::size_t kept = 990 * 2048;
  EXPECT_EQ(r.out.substr(0, kept), original.substr(0, kept));
  EXPECT_EQ(r.out.substr(kept), std::string(original.size() - kept, '\0'));
}

TEST_F(ContentCommands, ASizeItsExtentsDoNotBackGivesWhatTheyMapAndAPartialFile) {
  // The catalog record of xorriso's largest file made to claim 64 MiB, 20 times what the
  // volume holds; the manifest gives its blocks as "hfsplus.iso file.CNID=SIZE FIRST-LAST".
  const int cnid = LargestExtracted("hfsplus.iso");
  const std::string original = Slurp(test::FixturePath("hfs/hfsplus.iso." + std::to_string(cnid)));
  std::ifstream manifest(test::FixturePath("hfs/manifest"));
  std::uint64_t first = 0, last = 0, blockSize = 0;
  for (std::string line; std::getline(manifest, line);) {
    const std::string key = "hfsplus.iso file." + std::to_string(cnid) + "=";
    if (line.rfind(key, 0) == 0) {
      const std::size_t run = line.find(' ', key.size()) + 1;
      first = std::stoull(line.substr(run));
      last = std::stoull(line.substr(line.find('-', run) + 1));
    }
    if (line.rfind("hfsplus.iso blockSize=", 0) == 0) blockSize = std::stoull(line.substr(22));
  }
  ASSERT_GT(last, first);
  const std::uint64_t mapped = (last - first + 1) * blockSize;

  // The file record: type 2, the file ID at 8, the data fork's logical size at 88.
  std::string image = Slurp(test::FixturePath("hfs/hfsplus.iso"));
  auto be = [&](std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | static_cast<unsigned char>(image[at + i]);
    return v;
  };
  std::size_t record = 0;
  for (std::size_t p = 0; p + 96 <= image.size() && record == 0; p += 2)
    if (be(p, 2) == 2 && be(p + 8, 4) == static_cast<std::uint64_t>(cnid) && be(p + 88, 8) == original.size())
      record = p;
  ASSERT_GT(record, 0u);
  const std::uint64_t claimed = 64 << 20;
  for (int i = 0; i < 8; ++i) image[record + 88 + i] = static_cast<char>(claimed >> (56 - 8 * i));
  const fs::path damaged = dir_ / "damaged.iso";
  std::ofstream(damaged, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));

  const std::string said = "size " + std::to_string(claimed) + ", only " + std::to_string(mapped) + " bytes mapped";
  CliRun r = Cli({"cat", damaged.string(), "--partition", "#0", "--cnid", std::to_string(cnid)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
  EXPECT_EQ(r.out.size(), mapped);
  EXPECT_EQ(r.out.substr(0, original.size()), original);

  const fs::path out = dir_ / "out";
  fs::create_directory(out);
  r = Cli({"recover", damaged.string(), "--partition", "#0", "--out", out.string(), "--cnid",
           std::to_string(cnid), "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\"status\": \"partial\""), std::string::npos) << r.out;
  std::uint64_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(out))
    if (e.is_regular_file()) {
      ++files;
      EXPECT_EQ(Slurp(e.path()).substr(0, original.size()), original);
      EXPECT_EQ(fs::file_size(e.path()), mapped);
    }
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace mendora
