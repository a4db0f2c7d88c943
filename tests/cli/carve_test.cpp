// mendora-cli carve and cat --path over an image of real files (forensics samples, LibreOffice
// and zip output) written between pseudo-random data.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

struct Placed {
  std::string name;
  std::uint64_t offset;
  std::uint64_t length;
  std::string type;  // "-": carries no signature
};

class Carve : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::CliPath().empty()) << "MENDORA_CLI is not set";
    MENDORA_NEED_FIXTURES("carve/carve.img", "carve/manifest");
    image_ = test::FixturePath("carve/carve.img");
    std::istringstream lines(Slurp(test::FixturePath("carve/manifest")));
    Placed p;
    while (lines >> p.name >> p.offset >> p.length >> p.type) placed_.push_back(p);
    ASSERT_GT(placed_.size(), 10u);
    dir_ = fs::temp_directory_path() / ("mendora-carve-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  CliRun Cli(const std::vector<std::string>& args) {
    return test::RunCli(args, dir_);
  }

  std::string image_;
  std::vector<Placed> placed_;
  fs::path dir_;
};

// Header sizes: the RIFF types state their length.
bool HeaderSized(const std::string& type) { return type == "WAV" || type == "AVI"; }

// The first 29 types with the size rule alone.
TEST_F(Carve, FindsEveryRecognisedFileWithItsNameAndSizeAndCatReturnsItsBytes) {
  const fs::path saved = dir_ / "carve.mndscn";
  const CliRun r = Cli({"carve", image_, "--types", "classic", "--plain-sizes", "--json", "--save", saved.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Scan file type: " + image_ + " completed"), std::string::npos) << r.err;
  const Json doc = Json::parse(r.out);
  const Json& medium = doc["media"][0];

  std::vector<Placed> expected;
  for (const Placed& p : placed_)
    if (p.type != "-") expected.push_back(p);
  ASSERT_EQ(medium["hits"].size(), expected.size()) << medium["hits"].dump(1);
  const std::uint64_t imageSize = fs::file_size(image_);

  // The names and sizes the grouping gives: folders numbered in the order their type is first
  // met, files counted per type; a size from the header or up to the next hit.
  std::map<std::string, std::string> pathOf;  // manifest name -> carved path
  std::map<std::string, std::uint64_t> sizeOf;
  std::map<std::string, int> folderOf, countOf;
  int folders = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Placed& p = expected[i];
    const Json& hit = medium["hits"][i];
    EXPECT_EQ(hit["offset"], p.offset) << p.name;
    EXPECT_EQ(hit["typeName"], p.type) << p.name;
    if (!folderOf.count(p.type)) folderOf[p.type] = folders++;
    pathOf[p.name] = "Root/" + p.type + std::to_string(folderOf[p.type]) + "/" +
                     std::to_string(countOf[p.type]++) + "." + p.type;
    const std::uint64_t next = i + 1 < expected.size() ? expected[i + 1].offset : imageSize;
    sizeOf[p.name] = HeaderSized(p.type) ? p.length : next - p.offset;
    EXPECT_EQ(hit["size"], HeaderSized(p.type) ? p.length : 0) << p.name;
  }

  const Json* carved = nullptr;
  for (const Json& part : medium["partitions"])
    if (part["fileSystem"] == "FILETYPE") carved = &part;
  ASSERT_NE(carved, nullptr);
  EXPECT_EQ((*carved)["kind"], 16);
  EXPECT_EQ((*carved)["size"], imageSize);
  const std::string partition = (*carved)["name"];
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> files;
  for (const Json& f : (*carved)["files"]) files[f["path"]] = {f["offset"], f["size"]};
  ASSERT_EQ(files.size(), expected.size());
  // analyse lists the same files below their folders, as a second run reads them back.
  const CliRun listed = Cli({"analyse", image_, "--scan-info", saved.string(), "--partition", partition, "--json"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> analysed;
  std::set<std::string> folderPaths;
  const Json tree = Json::parse(listed.out);
  for (const Json& rec : tree["records"]) {
    if (rec["kind"] == 4) analysed[rec["path"]] = {rec["offset"], rec["size"]};
    else folderPaths.insert(rec["path"].get<std::string>());
  }
  EXPECT_EQ(analysed, files);
  for (const auto& [path, where] : files) EXPECT_EQ(folderPaths.count(path.substr(0, path.rfind('/'))), 1u) << path;

  for (const Placed& p : expected) {
    SCOPED_TRACE(p.name);
    const std::string& path = pathOf[p.name];
    ASSERT_TRUE(files.count(path)) << path;
    EXPECT_EQ(files[path].first, p.offset);
    EXPECT_EQ(files[path].second, sizeOf[p.name]);
    // A second run reads the carved file back through the saved scan information.
    const CliRun c = Cli({"cat", image_, "--scan-info", saved.string(), "--partition", partition, "--path", path});
    ASSERT_EQ(c.status, 0) << c.err;
    ASSERT_EQ(c.out.size(), sizeOf[p.name]);
    const std::string original = Slurp(test::FixturePath("carve/files/" + p.name));
    const std::size_t common = std::min<std::size_t>(original.size(), c.out.size());
    EXPECT_TRUE(c.out.compare(0, common, original, 0, common) == 0);
    if (HeaderSized(p.type)) {
      EXPECT_EQ(c.out, original);
    }
  }
}

// Every type, with the ends their structure gives: each placed file comes back byte for byte
// through the saved scan information, and no file is longer than the size rule makes it.
TEST_F(Carve, EndsFromTheStructureGiveTheFilesBackWhole) {
  const fs::path saved = dir_ / "ends.mndscn";
  const CliRun r = Cli({"carve", image_, "--types", "all", "--json", "--save", saved.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json medium = Json::parse(r.out)["media"][0];
  const CliRun rule = Cli({"carve", image_, "--types", "all", "--plain-sizes", "--json"});
  ASSERT_EQ(rule.status, 0) << rule.err;
  const Json ruled = Json::parse(rule.out)["media"][0];
  const auto filesOf = [](const Json& m) {
    std::map<std::uint64_t, std::pair<std::string, std::uint64_t>> files;  // offset -> path, size
    for (const Json& part : m["partitions"])
      if (part["fileSystem"] == "FILETYPE")
        for (const Json& f : part["files"]) files[f["offset"]] = {f["path"], f["size"]};
    return files;
  };
  const auto files = filesOf(medium);
  const auto ruleFiles = filesOf(ruled);
  // The same hits both ways; only their sizes differ.
  const auto hitsOf = [](const Json& m) {
    std::vector<std::pair<std::uint64_t, std::string>> hits;
    for (const Json& h : m["hits"]) hits.emplace_back(h["offset"], h["typeName"]);
    return hits;
  };
  EXPECT_EQ(hitsOf(medium), hitsOf(ruled));
  std::string partition;
  for (const Json& part : medium["partitions"])
    if (part["fileSystem"] == "FILETYPE") partition = part["name"];
  ASSERT_EQ(files.size(), ruleFiles.size());
  for (const auto& [offset, file] : files) {
    ASSERT_TRUE(ruleFiles.count(offset)) << offset;
    EXPECT_LE(file.second, ruleFiles.at(offset).second) << file.first;
  }
  for (const Placed& p : placed_) {
    SCOPED_TRACE(p.name);
    ASSERT_TRUE(files.count(p.offset));
    EXPECT_EQ(files.at(p.offset).second, p.length);
    const CliRun c = Cli({"cat", image_, "--scan-info", saved.string(), "--partition", partition, "--path", files.at(p.offset).first});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_TRUE(c.out == Slurp(test::FixturePath("carve/files/" + p.name)));
  }
}

TEST_F(Carve, SelectionsAndUsage) {
  // DOCX comes before ZIP in the tests, so the repacked package is never a ZIP; a type without
  // a test finds nothing but still gives the pseudo-partition with an empty Root.
  CliRun r = Cli({"carve", image_, "--types", "zip,ISO", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  Json medium = Json::parse(r.out)["media"][0];
  ASSERT_EQ(medium["hits"].size(), 1u);
  EXPECT_EQ(medium["hits"][0]["typeName"], "ZIP");
  r = Cli({"carve", image_, "--types", "iso", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  medium = Json::parse(r.out)["media"][0];
  EXPECT_TRUE(medium["hits"].empty());
  EXPECT_TRUE(medium["partitions"].back()["files"].empty());

  EXPECT_EQ(Cli({"carve", image_, "--types", "JPG,JPEG"}).status, 2);
  EXPECT_EQ(Cli({"carve", image_}).status, 2);
  EXPECT_EQ(Cli({"cat", image_, "--partition", "#0"}).status, 2);
  EXPECT_EQ(Cli({"cat", image_, "--partition", "#0", "--cnid", "16", "--path", "Root/x"}).status, 2);
  // --save never replaces a file without --force.
  const fs::path existing = dir_ / "exists.mndscn";
  std::ofstream(existing) << "keep";
  EXPECT_EQ(Cli({"carve", image_, "--types", "all", "--save", existing.string()}).status, 1);
  EXPECT_EQ(Slurp(existing), "keep");
  // A carved path that does not exist.
  const fs::path saved = dir_ / "s.mndscn";
  ASSERT_EQ(Cli({"carve", image_, "--types", "png", "--save", saved.string()}).status, 0);
  r = Cli({"cat", image_, "--scan-info", saved.string(), "--partition", "Partition1", "--path", "Root/PNG0/9.PNG"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no file Root/PNG0/9.PNG"), std::string::npos) << r.err;
}

TEST_F(Carve, CatByPathOnAnHfsPlusVolume) {
  MENDORA_NEED_FIXTURES("hfs/hfsplus.iso");
  // Every file of a unique path that analyse lists comes back by that path, as it does by its ID.
  const std::string iso = test::FixturePath("hfs/hfsplus.iso");
  const CliRun a = Cli({"analyse", iso, "--partition", "#0", "--json"});
  ASSERT_EQ(a.status, 0) << a.err;
  const Json records = Json::parse(a.out)["records"];
  std::map<std::string, int> uses;
  for (const Json& r : records) ++uses[r["path"].get<std::string>()];
  int checked = 0;
  for (const Json& r : records) {
    const std::string path = r["path"];
    if (r["kind"] != 4 || uses[path] != 1) continue;
    SCOPED_TRACE(path);
    const CliRun byPath = Cli({"cat", iso, "--partition", "#0", "--path", path});
    ASSERT_EQ(byPath.status, 0) << byPath.err;
    const CliRun byId = Cli({"cat", iso, "--partition", "#0", "--cnid", std::to_string(r["cnid"].get<int>())});
    EXPECT_EQ(byPath.out, byId.out);
    EXPECT_EQ(byPath.out.size(), r["size"].get<std::size_t>());
    if (++checked == 5) break;
  }
  EXPECT_GT(checked, 0);
  const CliRun folder = Cli({"cat", iso, "--partition", "#0", "--path", "Root"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(folder.err.find("is a folder"), std::string::npos) << folder.err;
  const CliRun missing = Cli({"cat", iso, "--partition", "#0", "--path", "Root", "--version", "1"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no file Root with version 1 (1 of that path)"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace mendora
