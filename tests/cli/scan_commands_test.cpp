// mendora-cli quick-scan and deep-scan over the scan fixtures (tests/fixtures/gen-scan.sh).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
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

  // A fact of the scan fixtures' manifest ("IMAGE KEY=VALUE" lines); empty when missing.
  static std::string Fact(const std::string& image, const std::string& key) {
    std::ifstream manifest(Fixture("manifest"));
    const std::string prefix = image + " " + key + "=";
    for (std::string line; std::getline(manifest, line);)
      if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    ADD_FAILURE() << "no fact " << prefix;
    return {};
  }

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

// A lost classic volume named "Café;Backup" by hfsutils, on an image named with a ';': the
// saved scan reads back with both names whole.
TEST_F(ScanCommands, NamesHoldingSemicolonsSurviveTheSavedScan) {
  const fs::path image = dir_ / "disk;2.img";
  fs::create_symlink(Fixture("lost-classic.img"), image);
  const fs::path saved = dir_ / "q.mndscn";
  CliRun r = Cli({"quick-scan", image.string(), "--json", "--save", saved.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json scanned = Partitions(r);
  r = Cli({"partitions", image.string(), "--scan-info", saved.string(), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  const Json loaded = Partitions(r);
  EXPECT_EQ(loaded, scanned);
  ASSERT_FALSE(loaded.empty());
  const Json& found = loaded.back();
  EXPECT_EQ(found["kind"], 8);
  const std::string label = Fact("lost-classic.img", "label");
  ASSERT_NE(label.find(';'), std::string::npos);
  EXPECT_EQ(found["label"], label);
  EXPECT_EQ(found["devicePath"], image.string());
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

// Rescans replace what the earlier scan of the same range added, and every entry they add
// gets a name no other entry of the medium has, so --partition always opens the one meant.
TEST_F(ScanCommands, RescansReplaceTheirEntriesAndNameEachOnce) {
  auto kindsWithUniqueNames = [](const CliRun& r) {
    std::set<std::string> names;
    std::map<int, int> kinds;
    for (const Json& p : Partitions(r)) {
      EXPECT_TRUE(names.insert(p["name"].get<std::string>()).second) << p["name"];
      ++kinds[p["kind"].get<int>()];
    }
    return kinds;
  };
  // Two deep scans with signatures: one rebuilt entry and one FILETYPE entry.
  const std::string volume = HfsPlusName("nocatalog.iso");
  ASSERT_FALSE(volume.empty());
  const fs::path first = dir_ / "d1.mndscn";
  CliRun r = Cli({"deep-scan", Fixture("nocatalog.iso"), "--partition", volume, "--types", "all", "--save",
                  first.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Cli({"deep-scan", Fixture("nocatalog.iso"), "--scan-info", first.string(), "--partition", volume, "--types",
           "all", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto kinds = kindsWithUniqueNames(r);
  EXPECT_EQ(kinds[1], 1);
  EXPECT_EQ(kinds[16], 1);

  // A quick scan after a carve that followed an earlier quick scan: the found entry is
  // replaced by one of a new name.
  const fs::path quick = dir_ / "q.mndscn";
  r = Cli({"quick-scan", Fixture("noprimary.img"), "--save", quick.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path carved = dir_ / "c.mndscn";
  r = Cli({"carve", Fixture("noprimary.img"), "--scan-info", quick.string(), "--types", "all", "--save",
           carved.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Cli({"quick-scan", Fixture("noprimary.img"), "--scan-info", carved.string(), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  kinds = kindsWithUniqueNames(r);
  EXPECT_EQ(kinds[8], 1);
  EXPECT_EQ(kinds[16], 1);
}

// Bytes read so far by a running process, 0 when they cannot be read.
std::uint64_t BytesRead(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// SIGINT in the middle of each scan of a large medium: what was found before it is saved, and
// the run closes with one line, its operation's (the quick scan has no cancel line).
TEST_F(ScanCommands, ScansStoppedBySigintSaveWhatTheyFound) {
  // The lost volume, its header claiming 100 GiB, then the carving image's files, then a hole
  // up to 256 GiB.
  const fs::path medium = dir_ / "large.img";
  std::string head = Slurp(Fixture("lost.img"));
  const std::size_t header = static_cast<std::size_t>(std::stoll(Fact("lost.img", "start"))) + 1024;
  const std::uint32_t blocks = static_cast<std::uint32_t>((100ull << 30) / 2048);
  ASSERT_EQ(head.substr(header, 2), "H+");
  for (int i = 0; i < 4; ++i) head[header + 44 + i] = static_cast<char>(blocks >> (24 - 8 * i));
  const std::size_t carveAt = head.size();
  head += Slurp(test::FixturePath("carve/carve.img"));
  { std::ofstream(medium, std::ios::binary) << head; }
  fs::resize_file(medium, 256ull << 30);

  auto interrupted = [&](const std::vector<std::string>& args) {
    const pid_t pid = test::SpawnCli(args, dir_);
    EXPECT_GT(pid, 0);
    // Well past the bytes that hold anything: the scan is in the hole.
    for (int i = 0; i < 6000 && BytesRead(pid) < head.size() + (64u << 20); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(pid, SIGINT);
    return test::WaitCli(pid, dir_);
  };
  auto saved = [&](const fs::path& file) {
    const CliRun r = Cli({"partitions", medium.string(), "--scan-info", file.string(), "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? Json::parse(r.out).at("media").at(0) : Json::object();
  };
  auto ofKind = [](const Json& m, int kind) {
    for (const Json& p : m["partitions"])
      if (p["kind"] == kind) return p;
    return Json();
  };
  const std::string name = medium.string();

  const fs::path quick = dir_ / "q.mndscn";
  CliRun r = interrupted({"quick-scan", name, "--save", quick.string()});
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_EQ(Count(r.err, "Quick scan: " + name + " completed"), 1u) << r.err;
  EXPECT_EQ(Count(r.err, "canceled"), 0u) << r.err;
  const Json found = ofKind(saved(quick), 8);
  ASSERT_FALSE(found.is_null());
  EXPECT_EQ(found["size"], 100ll << 30);

  const fs::path carved = dir_ / "c.mndscn";
  r = interrupted({"carve", name, "--types", "all", "--save", carved.string()});
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_EQ(Count(r.err, "canceled"), 1u) << r.err;
  EXPECT_EQ(Count(r.err, "Scan file type: " + name + " is canceled"), 1u) << r.err;
  const Json fileType = ofKind(saved(carved), 16);
  ASSERT_FALSE(fileType.is_null());
  // The first carved JPEG comes back from the saved hits.
  std::ifstream manifest(test::FixturePath("carve/manifest"));
  std::string file, type;
  std::uint64_t offset = 0, length = 0;
  while (manifest >> file >> offset >> length >> type && type != "JPG") {}
  r = Cli({"cat", name, "--scan-info", carved.string(), "--partition", fileType["name"].get<std::string>(), "--path",
           "Root/JPG0/0.JPG"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, length), head.substr(carveAt + offset, length));

  const fs::path deep = dir_ / "d.mndscn";
  r = interrupted({"deep-scan", name, "--scan-info", quick.string(), "--partition", found["name"].get<std::string>(),
                   "--save", deep.string()});
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_EQ(Count(r.err, "canceled"), 1u) << r.err;
  EXPECT_EQ(Count(r.err, "Scan: " + name + " is canceled"), 1u) << r.err;
  const Json rebuilt = saved(deep);
  EXPECT_FALSE(ofKind(rebuilt, 1).is_null());
  EXPECT_FALSE(rebuilt["leafNodes"].empty());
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

// Saved in one run, analysed in the next. nocatalog-512in2048.iso holds the same files in
// catalog nodes of 1,024 bytes on a medium of 2,048-byte sectors.
TEST_F(ScanCommands, DeepScanSavedThenAnalysedInASecondRun) {
  for (const std::string image : {"nocatalog.iso", "nocatalog-512in2048.iso"}) {
    SCOPED_TRACE(image);
    const std::string volume = HfsPlusName(image);
    const fs::path saved = dir_ / (image + ".mndscn");
    CliRun r = Cli({"deep-scan", Fixture(image), "--partition", volume, "--json", "--save", saved.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string rebuilt;
    for (const Json& p : Partitions(r))
      if (p["kind"] == 1) rebuilt = p["name"].get<std::string>();
    r = Cli({"analyse", Fixture(image), "--scan-info", saved.string(), "--partition", rebuilt, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream files(Fixture("volume.files"));
    std::size_t expected = 0;
    for (std::string line; std::getline(files, line);) ++expected;
    std::size_t listed = 0;
    const Json analysed = Json::parse(r.out);
    for (const Json& rec : analysed["records"]) listed += rec["kind"] == 4;
    EXPECT_EQ(listed, expected);
  }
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
