// mendora-cli carve --out (the found files written into a folder) and --free-only (only the
// free blocks of an HFS Plus volume), over images of real files.
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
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

class CarveOut : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::CliPath().empty()) << "MENDORA_CLI is not set";
    dir_ = fs::temp_directory_path() / ("mendora-carve-out-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    out_ = dir_ / "out";
    fs::create_directories(out_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  CliRun Cli(const std::vector<std::string>& args) { return test::RunCli(args, dir_); }

  // Every plain file below out_, relative path -> content.
  std::map<std::string, std::string> Written() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(out_))
      if (e.is_regular_file()) files[fs::relative(e.path(), out_).string()] = Slurp(e.path());
    return files;
  }

  fs::path dir_;
  fs::path out_;
};

TEST_F(CarveOut, WritesTheFolderLayoutWithTheImageBytesAndSaysHowEachEndWasFound) {
  MENDORA_NEED_FIXTURES("carve/carve.img", "carve/manifest");
  const std::string image = test::FixturePath("carve/carve.img");
  const std::string bytes = Slurp(image);

  // The layout the pseudo-partition shows, without its "Root".
  const CliRun listed = Cli({"carve", image, "--types", "all", "--json"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const Json medium = Json::parse(listed.out)["media"][0];
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> layout;
  for (const Json& f : medium["partitions"].back()["files"])
    layout[f["path"].get<std::string>().substr(std::string("Root/").size())] = {f["offset"], f["size"]};
  ASSERT_GT(layout.size(), 10u);
  std::set<std::uint64_t> hitOffsets;
  for (const Json& h : medium["hits"]) hitOffsets.insert(h["offset"].get<std::uint64_t>());

  const CliRun r = Cli({"carve", image, "--types", "all", "--out", out_.string(), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json doc = Json::parse(r.out);
  const std::map<std::string, std::string> written = Written();
  ASSERT_EQ(written.size(), layout.size());
  ASSERT_EQ(doc["files"].size(), layout.size());
  EXPECT_EQ(doc["summary"]["files"], layout.size());
  for (const Json& f : doc["files"]) {
    const std::string path = f["outPath"];
    SCOPED_TRACE(path);
    ASSERT_TRUE(layout.count(path));
    const auto [offset, size] = layout[path];
    EXPECT_EQ(f["path"], path);
    EXPECT_EQ(f["offset"], offset);
    EXPECT_EQ(f["size"], size);
    EXPECT_EQ(f["status"], "ok");
    ASSERT_TRUE(written.count(path));
    EXPECT_TRUE(written.at(path) == bytes.substr(offset, size));
    // A next-hit size runs exactly to the next hit or the image's end.
    const std::string source = f["sizeSource"];
    const bool riff = path.starts_with("WAV") || path.starts_with("AVI");
    if (riff) EXPECT_EQ(source, "header");
    else EXPECT_TRUE(source == "nextHit" || source == "structure") << source;
    if (source == "nextHit") {
      const auto next = hitOffsets.upper_bound(offset);
      EXPECT_EQ(offset + size, next == hitOffsets.end() ? bytes.size() : *next);
    }
  }
  // Header-sized files are the placed files themselves.
  std::istringstream manifest(Slurp(test::FixturePath("carve/manifest")));
  std::string name, type;
  std::uint64_t offset = 0, length = 0;
  int whole = 0;
  while (manifest >> name >> offset >> length >> type) {
    if (type != "WAV" && type != "AVI") continue;
    for (const auto& [path, where] : layout)
      if (where.first == offset) {
        EXPECT_EQ(written.at(path), Slurp(test::FixturePath("carve/files/" + name))) << name;
        ++whole;
      }
  }
  EXPECT_EQ(whole, 3);

  // A second run into the same folder overwrites nothing: every file gets the next number.
  const auto& [first, where] = *layout.begin();
  std::ofstream(out_ / first) << "mine";
  const CliRun again = Cli({"carve", image, "--types", "all", "--out", out_.string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Slurp(out_ / first), "mine");
  const std::string numbered = first.substr(0, first.rfind('.')) + " (2)" + first.substr(first.rfind('.'));
  EXPECT_NE(again.out.find("\t" + numbered + "\n"), std::string::npos) << again.out;
  EXPECT_TRUE(Slurp(out_ / numbered) == bytes.substr(where.first, where.second));
  EXPECT_EQ(Written().size(), 2 * layout.size());
}

TEST_F(CarveOut, RefusedDestinationsAndTargetsWithoutAnHfsPlusVolume) {
  MENDORA_NEED_FIXTURES("carve/carve.img", "hfs/classic.img");
  const fs::path image = dir_ / "copy.img";
  fs::copy_file(test::FixturePath("carve/carve.img"), image);
  const std::string before = Slurp(image);
  const fs::path plain = dir_ / "plain.txt";
  std::ofstream(plain) << "keep";
  const std::string classic = test::FixturePath("hfs/classic.img");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"carve", image.string(), "--types", "all", "--out", image.string()}, "refused as the destination"},
      {{"carve", image.string(), "--types", "all", "--out", plain.string()}, "refused as the destination"},
      {{"carve", image.string(), "--types", "all", "--out", (dir_ / "none").string()}, "refused as the destination"},
      {{"carve", image.string(), "--types", "all", "--free-only"}, "no HFS+ or HFSX volume"},
      {{"carve", classic, "--partition", "#0", "--types", "all", "--free-only"}, "--free-only needs HFS+ or HFSX"},
  };
  for (const Case& c : cases) {
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Scan file type"), std::string::npos) << "scanned before refusing: " << r.err;
  }
  EXPECT_EQ(Slurp(image), before);
  EXPECT_EQ(Slurp(plain), "keep");
  EXPECT_TRUE(fs::is_empty(out_));
}

struct Placed {
  std::string name;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string state;
  std::string type;
};

TEST_F(CarveOut, FreeOnlyFindsTheDeletedFilesAndNoneOfTheLiveOnes) {
  MENDORA_NEED_FIXTURES("carvefree/carvefree.iso", "carvefree/manifest");
  const std::string iso = test::FixturePath("carvefree/carvefree.iso");
  std::vector<Placed> placed;
  std::istringstream lines(Slurp(test::FixturePath("carvefree/manifest")));
  for (Placed p; lines >> p.name >> p.offset >> p.length >> p.state >> p.type;) placed.push_back(p);
  ASSERT_EQ(placed.size(), 6u);

  // The whole medium holds the live files as well.
  CliRun r = Cli({"carve", iso, "--types", "all", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json whole = Json::parse(r.out);
  std::set<std::uint64_t> everywhere;
  for (const Json& h : whole["media"][0]["hits"]) everywhere.insert(h["offset"].get<std::uint64_t>());
  for (const Placed& p : placed) EXPECT_EQ(everywhere.count(p.offset), 1u) << p.name;

  r = Cli({"carve", iso, "--types", "all", "--free-only", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json freeOnly = Json::parse(r.out);
  std::map<std::uint64_t, Json> hits;
  for (const Json& h : freeOnly["media"][0]["hits"]) hits[h["offset"]] = h;
  std::set<std::uint64_t> deleted;
  for (const Placed& p : placed)
    if (p.state == "deleted") deleted.insert(p.offset);
  std::set<std::uint64_t> found;
  for (const auto& [offset, h] : hits) found.insert(offset);
  EXPECT_EQ(found, deleted);

  // Sizes stay within the free run: the PNG, which no header sizes, ends where the live file
  // after it begins, not at the next deleted file's hit.
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Placed& p = placed[i];
    if (p.state != "deleted") continue;
    SCOPED_TRACE(p.name);
    const Json& h = hits[p.offset];
    EXPECT_EQ(h["typeName"], p.type);
    ASSERT_LT(i + 1, placed.size());
    if (p.type == "WAV") EXPECT_EQ(h["size"], p.length);
    else if (h["sizeSource"] == "nextHit") EXPECT_EQ(h["size"], placed[i + 1].offset - p.offset);
    else EXPECT_LE(h["size"], placed[i + 1].offset - p.offset);
  }

  // Written out, each carved file begins with the deleted file; the WAV is the file.
  r = Cli({"carve", iso, "--types", "all", "--free-only", "--out", out_.string(), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::map<std::string, std::string> written = Written();
  ASSERT_EQ(written.size(), deleted.size());
  const Json carved = Json::parse(r.out);
  for (const Json& f : carved["files"]) {
    const auto p = std::find_if(placed.begin(), placed.end(), [&](const Placed& q) { return q.offset == f["offset"]; });
    ASSERT_NE(p, placed.end());
    const std::string original = Slurp(test::FixturePath("carvefree/files/" + p->name));
    const std::string& got = written.at(f["outPath"]);
    if (p->type == "WAV") EXPECT_EQ(got, original);
    else EXPECT_EQ(got.substr(0, original.size()), original) << p->name;
  }
}

}  // namespace
}  // namespace mendora
