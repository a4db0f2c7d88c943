// mendora-cli quick-scan and deep-scan over the scan fixtures (tests/fixtures/gen-scan.sh).
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/fixture_path.h"

namespace mendora {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using test::CliRun;
using test::Slurp;

class ScanCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::CliPath().empty()) << "MENDORA_CLI is not set";
    MENDORA_NEED_FIXTURES("scan/manifest");
    dir_ = fs::temp_directory_path() / ("mendora-scan-cli-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  CliRun Cli(const std::vector<std::string>& args) {
    return test::RunCli(args, dir_);
  }

  static std::string Fixture(const std::string& name) { return test::FixturePath("scan/" + name); }

  // Partitions of the only medium of a JSON result.
  static Json Partitions(const CliRun& r) { return Json::parse(r.out).at("media").at(0).at("partitions"); }

  std::string HfsPlusName(const std::string& image) {
    const CliRun r = Cli({"partitions", Fixture(image), "--json"});
    for (const Json& p : Partitions(r))
      if (p["fileSystem"] == "HFS+") return p["name"].get<std::string>();
    return {};
  }

  fs::path dir_;
};

TEST_F(ScanCommands, QuickScanFindsTheVolumeThroughItsAlternateHeaderAndSavesOnlyOnce) {
  const fs::path saved = dir_ / "q.mndscn";
  CliRun r = Cli({"quick-scan", Fixture("noprimary.img"), "--json", "--save", saved.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  int found = 0;
  for (const Json& p : Partitions(r)) {
    if (p["kind"] != 8) continue;
    ++found;
    EXPECT_EQ(p["fileSystem"], "HFS+");
    EXPECT_GT(p["altOffset"].get<std::int64_t>(), p["start"].get<std::int64_t>());
  }
  EXPECT_EQ(found, 1);
  const std::string name = Fixture("noprimary.img");
  EXPECT_NE(r.err.find("Quick scan: " + name + ",please wait..."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Quick scan: " + name + " completed"), std::string::npos);
  EXPECT_NE(r.err.find("Save scan information: " + name + " completed"), std::string::npos);
  ASSERT_TRUE(fs::exists(saved));
  const std::string first = Slurp(saved);

  r = Cli({"quick-scan", Fixture("noprimary.img"), "--save", saved.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--force"), std::string::npos);
  EXPECT_EQ(Slurp(saved), first);
  r = Cli({"quick-scan", Fixture("noprimary.img"), "--save", saved.string(), "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// Classic HFS on a medium of 2,048-byte sectors (512-byte nodes and sectors of its own). With
// its map entries gone (the driver descriptor keeps the sector size) the quick scan finds the
// volume; the deep scan finds its leaf nodes; both read back as hfsutils wrote it.
TEST_F(ScanCommands, ClassicHfsOnLargeSectorsIsFoundByBothScans) {
  MENDORA_NEED_FIXTURES("hfs/classic-2048.iso");
  const fs::path image = dir_ / "classic-2048-nomap.iso";
  fs::copy_file(test::FixturePath("hfs/classic-2048.iso"), image);
  {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    const std::string zeros(15 * 2048, '\0');
    f.seekp(2048);
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  const fs::path saved = dir_ / "q.mndscn";
  CliRun r = Cli({"quick-scan", image.string(), "--json", "--save", saved.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json found = Partitions(r);
  ASSERT_EQ(found.size(), 1u) << r.out;
  EXPECT_EQ(found[0]["fileSystem"], "HFS");
  EXPECT_EQ(found[0]["sectorSize"], 2048);
  for (const char* cnid : {"17", "18"}) {
    r = Cli({"cat", image.string(), "--scan-info", saved.string(), "--partition", "#0", "--cnid", cnid});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Slurp(test::FixturePath(std::string("hfs/classic-2048.iso.") + cnid))) << cnid;
  }

  const fs::path deep = dir_ / "d.mndscn";
  r = Cli({"deep-scan", image.string(), "--scan-info", saved.string(), "--partition", "#0", "--json", "--save",
           deep.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json leaves = Json::parse(r.out)["media"][0]["leafNodes"];
  ASSERT_FALSE(leaves.empty()) << r.out;
  for (const Json& n : leaves) EXPECT_EQ(n["nodeSize"], 512);
  for (const char* cnid : {"17", "18"}) {
    r = Cli({"cat", image.string(), "--scan-info", deep.string(), "--partition", "#1", "--cnid", cnid});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Slurp(test::FixturePath(std::string("hfs/classic-2048.iso.") + cnid))) << cnid;
  }
}

TEST_F(ScanCommands, DeepScanListsLeafNodesAndTheRebuiltPartition) {
  const std::string volume = HfsPlusName("nocatalog.iso");
  ASSERT_FALSE(volume.empty());
  const CliRun r = Cli({"deep-scan", Fixture("nocatalog.iso"), "--partition", volume, "--json", "--types", "all"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json medium = Json::parse(r.out)["media"][0];
  // With signatures: the hit index on the medium, and the FILETYPE partition's files.
  EXPECT_TRUE(medium["hits"].is_array());
  int fileType = 0;
  for (const Json& p : medium["partitions"]) {
    if (p["kind"] != 16) continue;
    ++fileType;
    EXPECT_TRUE(p["files"].is_array());
  }
  EXPECT_EQ(fileType, 1);
  ASSERT_GE(medium["leafNodes"].size(), 2u);
  for (const Json& n : medium["leafNodes"]) EXPECT_EQ(n["nodeSize"], 4096);
  int rebuilt = 0;
  for (const Json& p : medium["partitions"]) rebuilt += p["kind"] == 1;
  EXPECT_EQ(rebuilt, 1);
  const std::string name = Fixture("nocatalog.iso");
  const auto completed = r.err.find("Scan: " + name + " completed");
  ASSERT_NE(completed, std::string::npos) << r.err;
  EXPECT_LT(completed, r.err.find("Mount: " + name + " completed"));
}

TEST_F(ScanCommands, DeepScanRefusals) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"deep-scan", Fixture("nocatalog.iso"), "--partition", HfsPlusName("nocatalog.iso"), "--types", "JPG,NOPE"}, 2},
      {{"deep-scan", Fixture("nocatalog.iso")}, 2},                                  // no --partition
      {{"deep-scan", Fixture("noprimary.img"), "--partition", "#0"}, 1},            // not HFS
      {{"deep-scan", Fixture("nocatalog.iso"), "--partition", "NoSuchName"}, 1},
      {{"quick-scan", (dir_ / "missing.img").string()}, 1},
  };
  for (const Case& c : cases) {
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.err;
    EXPECT_TRUE(r.out.empty() || c.status == 0);
  }
}

// Saved in one run, analysed in the next.
TEST_F(ScanCommands, DeepScanSavedThenAnalysedInASecondRun) {
  const std::string volume = HfsPlusName("nocatalog.iso");
  const fs::path saved = dir_ / "d.mndscn";
  CliRun r = Cli({"deep-scan", Fixture("nocatalog.iso"), "--partition", volume, "--json", "--save", saved.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string rebuilt;
  for (const Json& p : Partitions(r))
    if (p["kind"] == 1) rebuilt = p["name"].get<std::string>();
  r = Cli({"analyse", Fixture("nocatalog.iso"), "--scan-info", saved.string(), "--partition", rebuilt, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream files(Fixture("volume.files"));
  std::size_t expected = 0;
  for (std::string line; std::getline(files, line);) ++expected;
  std::size_t listed = 0;
  const Json analysed = Json::parse(r.out);
  for (const Json& rec : analysed["records"]) listed += rec["kind"] == 4;
  EXPECT_EQ(listed, expected);
}

// Three runs: a quick scan finds the volume whose primary header is gone and saves it; a deep
// scan of that found partition, loaded from the file, saves the rebuilt one; the analysis of
// the rebuilt partition lists every file.
TEST_F(ScanCommands, QuickScanThenDeepScanThenAnalysisAcrossRuns) {
  const fs::path quick = dir_ / "q.mndscn";
  const fs::path deep = dir_ / "d.mndscn";
  CliRun r = Cli({"quick-scan", Fixture("noprimary.img"), "--json", "--save", quick.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string found;
  for (const Json& p : Partitions(r))
    if (p["kind"] == 8) found = p["name"].get<std::string>();
  ASSERT_FALSE(found.empty()) << r.out;

  r = Cli({"deep-scan", Fixture("noprimary.img"), "--scan-info", quick.string(), "--partition", found,
           "--json", "--save", deep.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string rebuilt;
  for (const Json& p : Partitions(r))
    if (p["kind"] == 1) rebuilt = p["name"].get<std::string>();
  ASSERT_FALSE(rebuilt.empty()) << r.out;

  r = Cli({"analyse", Fixture("noprimary.img"), "--scan-info", deep.string(), "--partition", rebuilt, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The same paths and sizes as The Sleuth Kit lists for the intact volume ("SIZE PATH").
  std::ifstream files(Fixture("volume.files"));
  std::set<std::string> expected;
  for (std::string line; std::getline(files, line);) {
    const auto space = line.find(' ');
    expected.insert("Root/" + line.substr(space + 1) + " " + line.substr(0, space));
  }
  std::set<std::string> listed;
  const Json analysed = Json::parse(r.out);
  for (const Json& rec : analysed["records"])
    if (rec["kind"] == 4) listed.insert(rec["path"].get<std::string>() + " " + rec["size"].dump());
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(listed, expected);

  // And the same bytes as the intact volume gives.
  for (const char* path : {"Root/big.bin", "Root/Docs/file number 7 with a fairly long name.txt"}) {
    const CliRun intact = Cli({"cat", Fixture("volume.img"), "--partition", "#0", "--path", path});
    ASSERT_EQ(intact.status, 0) << intact.err;
    const CliRun back = Cli({"cat", Fixture("noprimary.img"), "--scan-info", deep.string(), "--partition",
                             rebuilt, "--path", path});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(back.out == intact.out) << path;
    EXPECT_FALSE(intact.out.empty());
  }
}

}  // namespace
}  // namespace mendora
