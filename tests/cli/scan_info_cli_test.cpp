// --scan-info and --region on the commands that read a medium, over an xorriso volume.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "scan/scan_info.h"
#include "tests/support/fixture_path.h"

namespace mendora {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Runs the program through the shell and keeps its two output streams apart: standard output comes
// through the pipe, standard error goes to a temporary file. The arguments reach the shell as
// given, so callers must put paths and names with blanks through Quoted first.
CliRun Cli(const std::string& arguments) {
  CliRun r;
  // The process id keeps test processes that run side by side from sharing this file. Calls within
  // one process follow each other, so they can reuse the name.
  const std::string errFile =
      (fs::temp_directory_path() / ("mendora-scaninfo-err-" + std::to_string(::getpid()))).string();
  FILE* p = ::popen((Quoted(test::CliPath()) + " " + arguments + " 2>" + errFile).c_str(), "r");
  if (!p) return r;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  // pclose waits for the child to end, so the error file is complete when it is read below. A
  // child ended by a signal has no exit code and leaves -1, the same status as a failed popen.
  const int rc = ::pclose(p);
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  std::ifstream in(errFile);
  r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  fs::remove(errFile);
  return r;
}

// A scan-information file written from the format's facts: UTF-16LE, header under the fixed
// key, body under its own.
void WriteScanInfo(const std::string& path, const std::string& body, std::uint8_t key = 0x21) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Widens each character to two bytes and masks both. The high byte of the UTF-16 unit is 0, so
  // what is stored for it is the key itself: 'E' (0x45) under key 0x21 becomes 0x64, 0x21.
  auto put = [&](const std::string& text, std::uint8_t k) {
    for (const char c : text) {
      out.put(static_cast<char>(static_cast<std::uint8_t>(c) ^ k));
      out.put(static_cast<char>(k));
    }
  };
  // The body's key stands in the header as decimal text, so 0x21 is written as "ENY;33;DNE".
  put("ENY;" + std::to_string(key) + ";DNE", kScanInfoHeaderKey);
  put(body, key);
}

// A set makes the comparison independent of record order. The parse throws on output that is not
// JSON, so tests assert the exit status before calling this.
std::set<std::string> RecordPaths(const CliRun& r) {
  std::set<std::string> paths;
  const json doc = json::parse(r.out);
  for (const json& rec : doc["records"]) paths.insert(rec["path"].get<std::string>());
  return paths;
}

class ScanInfoCli : public ::testing::Test {
 protected:
  void SetUp() override {
    MENDORA_NEED_FIXTURES("hfs/hfsplus.iso", "hfs/classic.img");
    image = test::FixturePath("hfs/hfsplus.iso");
    const CliRun listed = Cli("partitions " + Quoted(image) + " --json");
    ASSERT_EQ(listed.status, 0) << listed.err;
    volume = json::parse(listed.out)["media"][0]["partitions"][0];
    ASSERT_EQ(volume["fileSystem"], "HFS+");
    const CliRun whole = Cli("analyse " + Quoted(image) + " --partition Partition0 --json");
    ASSERT_EQ(whole.status, 0) << whole.err;
    files = RecordPaths(whole);
    // Keeps the later comparisons meaningful: an empty reference set would also equal the result
    // of an analysis that found nothing.
    ASSERT_GT(files.size(), 3u);
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // array.
    char tmpl[] = "/tmp/mendora-scaninfo-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string image;
  json volume;
  std::set<std::string> files;
  std::string dir;
};

TEST_F(ScanInfoCli, RegionOverTheVolumeIsAnalysedByItsName) {
  // The listing gives the start in bytes, while the region is passed in sectors to exercise that
  // unit: a start of 1,048,576 would become "2048sectors".
  const std::string start = std::to_string(volume["start"].get<std::int64_t>() / 512) + "sectors";
  const CliRun listed = Cli("partitions " + Quoted(image) + " --region " + start + ",1MB --region 0,2kb --json");
  ASSERT_EQ(listed.status, 0) << listed.err;
  const json parts = json::parse(listed.out)["media"][0]["partitions"];
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1]["name"], "Region2 On " + image);
  EXPECT_EQ(parts[1]["label"], "Region");
  EXPECT_EQ(parts[1]["fileSystem"], "HFS+");
  EXPECT_EQ(parts[1]["start"], volume["start"]);
  // A recognised region takes its size from the volume found there, not from the 1MB asked for.
  // The unrecognised region below keeps its requested 2 KiB.
  EXPECT_EQ(parts[1]["size"], volume["size"]);
  EXPECT_EQ(parts[2]["name"], "Region3 On " + image);
  EXPECT_EQ(parts[2]["fileSystem"], "Unknown");
  EXPECT_EQ(parts[2]["size"], 2048);

  const CliRun analysed = Cli("analyse " + Quoted(image) + " --region " + start + ",1MB --partition " +
                           Quoted("Region2 On " + image) + " --json");
  ASSERT_EQ(analysed.status, 0) << analysed.err;
  EXPECT_EQ(RecordPaths(analysed), files);

  // Every medium gets the same regions.
  const std::string classic = test::FixturePath("hfs/classic.img");
  const CliRun two = Cli("partitions " + Quoted(image) + " " + Quoted(classic) + " --region 0,2KB --json");
  ASSERT_EQ(two.status, 0) << two.err;
  const json media = json::parse(two.out)["media"];
  ASSERT_EQ(media.size(), 2u);
  for (const json& m : media) {
    const json& last = m["partitions"].back();
    // The region is the last entry, and its number is the count of entries including itself. A
    // medium with one partition of its own therefore ends in Region2.
    EXPECT_EQ(last["name"], "Region" + std::to_string(m["partitions"].size()) + " On " +
                                m["displayName"].get<std::string>());
  }
}

TEST_F(ScanInfoCli, RegionsTheOkCheckRefusesAreUsageErrors) {
  const std::string size = std::to_string(fs::file_size(image));
  // The first two regions end exactly at the file size, as 0 + size and as 1 + (size - 1), and
  // both are refused. The others have a zero length, an unknown unit, no second number, a negative
  // offset, a blank inside a number, or a unit without a number.
  for (const std::string& region : std::vector<std::string>{"0," + size, "1," + std::to_string(fs::file_size(image) - 1),
                                    "5,0", "1x,2", "1MB", "-1,5", "1 MB,2", "12,MB"}) {
    SCOPED_TRACE(region);
    const CliRun r = Cli("partitions " + Quoted(image) + " --region " + Quoted(region));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("parameter error!"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  // One byte short of the end is accepted.
  const CliRun ok = Cli("partitions " + Quoted(image) + " --region 0," + std::to_string(fs::file_size(image) - 1));
  EXPECT_EQ(ok.status, 0) << ok.err;
}

TEST_F(ScanInfoCli, ScanInfoIsLoadedBeforeTheRegionsAndTheCommand) {
  // Describes the fixture's real volume under the new name Found, with block size, start and size
  // copied from the listing. Selecting Found can then succeed only when the file has been loaded.
  const std::string entry = image + ";Found;;HFS+;0;8;0;" + std::to_string(volume["blockSize"].get<int>()) +
                            ";0;512;0;0;" + std::to_string(volume["start"].get<std::int64_t>()) + ";" +
                            std::to_string(volume["size"].get<std::int64_t>()) + ";-1;-1;";
  const std::string file = dir + "/found.mndscn";
  WriteScanInfo(file, "MNE;DNETYP;512;0;0;DNETAP;" + entry + "DNE");
  const CliRun analysed = Cli("analyse " + Quoted(image) + " --scan-info " + Quoted(file) +
                           " --partition Found --json");
  ASSERT_EQ(analysed.status, 0) << analysed.err;
  EXPECT_EQ(RecordPaths(analysed), files);
  EXPECT_NE(analysed.err.find("Open scan information: " + image + ",please wait..."), std::string::npos);
  EXPECT_NE(analysed.err.find("Open scan information: " + image + " completed"), std::string::npos);

  // The loaded partition counts in the region's number.
  const CliRun listed = Cli("partitions " + Quoted(image) + " --region 0,2KB --scan-info " + Quoted(file) + " --json");
  ASSERT_EQ(listed.status, 0) << listed.err;
  const json parts = json::parse(listed.out)["media"][0]["partitions"];
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1]["name"], "Found");
  EXPECT_EQ(parts[1]["kind"], 8);
  EXPECT_EQ(parts[2]["name"], "Region3 On " + image);

  // Damaged, foreign and missing files end the command with status 1.
  WriteScanInfo(dir + "/cut.mndscn", "MNE;DNETAP;" + entry.substr(0, 30));
  { std::ofstream(dir + "/plain.mndscn") << "just some text, not scan information"; }
  // The first file has a valid header but stops 30 characters into its entry, the second has no
  // header, and the third does not exist. Each message must name the file concerned.
  for (const std::string& bad : {dir + "/cut.mndscn", dir + "/plain.mndscn", dir + "/missing.mndscn"}) {
    SCOPED_TRACE(bad);
    const CliRun r = Cli("analyse " + Quoted(image) + " --scan-info " + Quoted(bad) + " --partition Partition0");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

}  // namespace
}  // namespace mendora
