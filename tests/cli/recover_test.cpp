// mendora-cli recover over volumes written by xorriso and hfsutils, checked against the files
// they were made from and what The Sleuth Kit and hfsutils extracted; refusals, selections and
// a read error in the middle of a file.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/hfsplus/plus_volume_builder.h"
#include "tests/support/cli_run.h"
#include "tests/support/fixture_path.h"

namespace mendora {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using test::CliRun;
using test::Slurp;

std::int64_t MTime(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mtime;
}

// Short enough for a failure message: size and a hash of the bytes.
std::string Digest(const std::string& content) {
  return std::to_string(content.size()) + ":" + std::to_string(std::hash<std::string>{}(content));
}

// Every plain file below root, relative path -> Digest of its content.
std::map<std::string, std::string> FilesUnder(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = Digest(Slurp(e.path()));
  return out;
}

class RecoverCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::CliPath().empty()) << "MENDORA_CLI is not set";
    MENDORA_NEED_FIXTURES("hfs/manifest");
    dir_ = fs::temp_directory_path() / ("mendora-recover-cli-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    out_ = dir_ / "out";
    fs::create_directories(out_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs mendora-cli under sh with TZ=UTC; no argument holds a quote.
  CliRun Cli(const std::vector<std::string>& args) {
    return test::RunCli(args, dir_);
  }

  fs::path dir_, out_;
};

TEST_F(RecoverCommand, EveryFileOfTheXorrisoVolumeComesBackWithPathAndTime) {
  const std::string iso = test::FixturePath("hfs/hfsplus.iso");
  const fs::path tree = test::FixturePath("hfs/tree");
  const CliRun r = Cli({"recover", iso, "--partition", "Partition0", "--out", out_.string(), "--all", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;

  // HFS Plus keeps names decomposed; they come back composed, as the fixture's tree has them,
  // and the listing names them as the disk holds them.
  const std::pair<std::string, std::string> decomposed[] = {
      {"é", "e\u0301"}, {"ü", "u\u0308"}, {"Ü", "U\u0308"}};
  auto asOnDisk = [&](std::string name) {
    for (const auto& [from, to] : decomposed)
      for (std::size_t at; (at = name.find(from)) != std::string::npos;) name.replace(at, from.size(), to);
    return name;
  };
  std::map<std::string, std::string> expected;
  std::map<std::string, fs::path> originals;
  for (const auto& [rel, digest] : FilesUnder(tree)) {
    expected["Root/" + rel] = digest;
    originals["Root/" + rel] = tree / rel;
  }
  EXPECT_EQ(FilesUnder(out_), expected);
  for (const auto& [rel, original] : originals) EXPECT_EQ(MTime(out_ / rel), MTime(original)) << rel;
  EXPECT_TRUE(fs::is_directory(out_ / "Root/Empty"));

  const Json doc = Json::parse(r.out);
  ASSERT_EQ(doc["files"].size(), expected.size());
  int renamed = 0;
  for (const Json& f : doc["files"]) {
    const std::string outPath = f["outPath"];
    EXPECT_EQ(f["status"], "ok");
    EXPECT_EQ(f["path"], asOnDisk(outPath));
    const std::string name = outPath.substr(outPath.rfind('/') + 1);
    if (asOnDisk(name) != name) {
      EXPECT_EQ(f["nameOnDisk"], asOnDisk(name)) << outPath;
      ++renamed;
    } else {
      EXPECT_FALSE(f.contains("nameOnDisk")) << outPath;
    }
    // The Sleuth Kit extracted the same bytes under the node ID.
    EXPECT_EQ(Digest(Slurp(out_ / outPath)),
              Digest(Slurp(test::FixturePath("hfs/hfsplus.iso." + std::to_string(f["cnid"].get<int>())))));
  }
  EXPECT_EQ(renamed, 3);
  EXPECT_EQ(doc["summary"]["files"], expected.size());
  EXPECT_EQ(doc["summary"]["partial"], 0);
  EXPECT_EQ(doc["summary"]["failed"], 0);
}

TEST_F(RecoverCommand, EveryFileOfTheHfsutilsVolumeComesBackAndTheDeletedOneToo) {
  const std::string img = test::FixturePath("hfs/classic.img");
  const CliRun r = Cli({"recover", img, "--partition", "#0", "--out", out_.string(), "--all", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string small = Digest(Slurp(test::FixturePath("hfs/classic.img.18")));
  const std::map<std::string, std::string> expected = {
      {"Root/Docs/a.txt", small},
      {"Root/Docs/Café résumé", Digest(Slurp(test::FixturePath("hfs/classic.img.20")))},
      {"Root/Docs/Deep/big.bin", Digest(Slurp(test::FixturePath("hfs/classic.img.19")))},
      {"Root/Docs/gone.txt", small},  // deleted by hdel; its blocks were not reused
  };
  EXPECT_EQ(FilesUnder(out_), expected);
  const Json doc = Json::parse(r.out);
  for (const Json& f : doc["files"]) {
    const fs::path extracted = test::FixturePath("hfs/classic.img." + std::to_string(f["cnid"].get<int>()));
    if (!fs::exists(extracted)) continue;
    EXPECT_EQ(Digest(Slurp(out_ / f["outPath"].get<std::string>())), Digest(Slurp(extracted)));
    // hfsutils stamped the file while copying it in, moments before hcopy extracted it.
    EXPECT_NEAR(MTime(out_ / f["outPath"].get<std::string>()), MTime(extracted), 3) << f["outPath"];
  }
}

TEST_F(RecoverCommand, SelectionsAndUsage) {
  const std::string img = test::FixturePath("hfs/classic.img");
  struct Case {
    std::vector<std::string> select;
    std::set<std::string> files;
  };
  const Case cases[] = {
      {{"--cnid", "17"}, {"Root/Docs/Deep/big.bin"}},
      {{"--path", "Root/Docs/a.txt", "--path", "Root/Docs/Deep"}, {"Root/Docs/a.txt", "Root/Docs/Deep/big.bin"}},
      {{"--cnid", "18", "--all"}, {"Root/Docs/a.txt", "Root/Docs/Café résumé", "Root/Docs/Deep/big.bin", "Root/Docs/gone.txt"}},
  };
  for (const Case& c : cases) {
    fs::remove_all(out_);
    fs::create_directory(out_);
    std::vector<std::string> args = {"recover", img, "--partition", "#0", "--out", out_.string()};
    args.insert(args.end(), c.select.begin(), c.select.end());
    const CliRun r = Cli(args);
    EXPECT_EQ(r.status, 0) << c.select.at(0) << r.err;
    std::set<std::string> got;
    for (const auto& [rel, content] : FilesUnder(out_)) got.insert(rel);
    EXPECT_EQ(got, c.files) << c.select.at(0);
  }
  const CliRun none = Cli({"recover", img, "--partition", "#0", "--out", out_.string()});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("nothing chosen"), std::string::npos) << none.err;
  const CliRun unknown = Cli({"recover", img, "--partition", "#0", "--out", out_.string(), "--path", "Root/nope"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("Root/nope"), std::string::npos) << unknown.err;
}

TEST_F(RecoverCommand, DeletedOnlyTakesWhatLiesUnderExtraFoundFiles) {
  test::PlusVolumeBuilder b(u"Orphans", 4096, 128);
  b.AddFile(test::kRootCnid, u"live", test::Pattern(30));
  b.AddFreedNode({test::CatalogFileRecord(77, u"orphan", 901, 10, {{100, 1}})});
  const test::Bytes image = b.Build();
  const fs::path img = dir_ / "orphans.img";
  std::ofstream(img, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                             static_cast<std::streamsize>(image.size()));
  const CliRun r = Cli({"recover", img.string(), "--partition", "#0", "--out", out_.string(), "--deleted-only"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string at100 = Slurp(img).substr(100 * 4096, 10);
  EXPECT_EQ(FilesUnder(out_), (std::map<std::string, std::string>{{"Extra Found Files/ChildDir77/orphan", Digest(at100)}}));
}

TEST_F(RecoverCommand, CarvedFilesComeBackAsTheImageHoldsThem) {
  MENDORA_NEED_FIXTURES("carve/carve.img");
  const std::string image = test::FixturePath("carve/carve.img");
  const fs::path saved = dir_ / "carve.mndscn";
  const CliRun c = Cli({"carve", image, "--types", "all", "--json", "--save", saved.string()});
  ASSERT_EQ(c.status, 0) << c.err;
  const Json* carved = nullptr;
  const Json doc = Json::parse(c.out);
  for (const Json& part : doc["media"][0]["partitions"])
    if (part["fileSystem"] == "FILETYPE") carved = &part;
  ASSERT_NE(carved, nullptr);
  ASSERT_FALSE((*carved)["files"].empty());

  const CliRun r = Cli({"recover", image, "--scan-info", saved.string(), "--partition", (*carved)["name"],
                        "--out", out_.string(), "--all", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string bytes = Slurp(image);
  std::map<std::string, std::string> expected;
  for (const Json& f : (*carved)["files"])
    expected[f["path"]] = Digest(bytes.substr(f["offset"].get<std::size_t>(), f["size"].get<std::size_t>()));
  EXPECT_EQ(FilesUnder(out_), expected);
  const Json got = Json::parse(r.out);
  for (const Json& f : got["files"]) {
    EXPECT_TRUE(f["cnid"].is_null());
    EXPECT_EQ(f["status"], "ok");
  }
  EXPECT_EQ(Cli({"recover", image, "--scan-info", saved.string(), "--partition", (*carved)["name"], "--out",
                 out_.string(), "--cnid", "16"}).status, 2);
}

TEST_F(RecoverCommand, ADestinationOnTheMediumIsRefusedWithNothingWritten) {
  const fs::path img = dir_ / "copy.img";
  fs::copy_file(test::FixturePath("hfs/classic.img"), img);
  fs::create_hard_link(img, dir_ / "link.img");
  const std::string before = Slurp(img);
  for (const fs::path& dest : {img, dir_ / "link.img"}) {
    const CliRun r = Cli({"recover", img.string(), "--partition", "#0", "--out", dest.string(), "--all"});
    EXPECT_EQ(r.status, 1) << dest;
    EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Slurp(img), before);
  EXPECT_TRUE(fs::is_empty(out_));

  // A folder on a file system that lives on the block device being read.
  if (::geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root";
  const fs::path ext = dir_ / "ext.img";
  const fs::path mnt = dir_ / "mnt";
  fs::create_directory(mnt);
  int status = 0;
  const std::string loop = [&] {
    if (std::system(("truncate -s 8M '" + ext.string() + "' && mkfs.ext2 -q '" + ext.string() + "' 2>/dev/null").c_str()) != 0)
      return std::string();
    FILE* p = ::popen(("losetup -f --show '" + ext.string() + "' 2>/dev/null").c_str(), "r");
    if (!p) return std::string();
    char buf[64] = {};
    const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
    status = ::pclose(p);
    std::string dev = got ? buf : "";
    if (!dev.empty() && dev.back() == '\n') dev.pop_back();
    return status == 0 ? dev : std::string();
  }();
  if (loop.empty()) GTEST_SKIP() << "no loop device";
  if (::mount(loop.c_str(), mnt.c_str(), "ext2", 0, nullptr) != 0) {
    std::system(("losetup -d " + loop).c_str());
    GTEST_SKIP() << "cannot mount";
  }
  fs::create_directory(mnt / "dest");
  const CliRun r = Cli({"recover", loop, "--partition", "#0", "--out", (mnt / "dest").string(), "--all"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("lies on the medium"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(mnt / "dest"));
  ::umount(mnt.c_str());
  std::system(("losetup -d " + loop).c_str());
}

TEST_F(RecoverCommand, AReadErrorInTheMiddleOfAFileGivesZerosAndAPartialFile) {
  // A logical volume whose range runs 2 MiB past its member's end, which cuts big.bin after
  // its first MiB (allocation block 11 of 2048 bytes, the volume at 64 KiB).
  const std::string iso = test::FixturePath("hfs/hfsplus.iso");
  const std::string whole = Slurp(iso);
  const std::size_t cut = 65536 + 11 * 2048 + (1 << 20);
  const fs::path member = dir_ / "cut.iso";
  std::ofstream(member, std::ios::binary).write(whole.data(), static_cast<std::streamsize>(cut));
  const CliRun r = Cli({"recover", "--lv", member.string() + ":0:" + std::to_string(whole.size()), "--partition",
                        "Partition0", "--out", out_.string(), "--path", "Root/Photos/big.bin", "--json"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Read error"), std::string::npos) << r.err;
  const Json doc = Json::parse(r.out);
  ASSERT_EQ(doc["files"].size(), 1u);
  EXPECT_EQ(doc["files"][0]["status"], "partial");
  EXPECT_EQ(doc["summary"]["partial"], 1);
  const std::string original = Slurp(test::FixturePath("hfs/hfsplus.iso.25"));
  const std::string got = Slurp(out_ / "Root/Photos/big.bin");
  ASSERT_EQ(got.size(), original.size());
  EXPECT_EQ(Digest(got.substr(0, 1 << 20)), Digest(original.substr(0, 1 << 20)));
  EXPECT_EQ(Digest(got.substr(1 << 20)), Digest(std::string(got.size() - (1 << 20), '\0')));
}

// A file the file system keeps compressed (its owner flag set, its data fork empty, as the
// catalog holds such files) comes back empty but is called partial, with the reason.
TEST_F(RecoverCommand, AFileKeptCompressedByTheFileSystemIsCalledPartial) {
  std::string image = Slurp(test::FixturePath("hfs/hfsplus.iso"));
  // The catalog file record of Docs/a.txt: its key's name, then the record, type 2.
  const std::string key = std::string("\0\x05\0a\0.\0t\0x\0t\0\x02", 14);
  const std::size_t at = image.find(key);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(image.find(key, at + 1), std::string::npos);
  const std::size_t record = at + 12;
  image[record + 41] = static_cast<char>(image[record + 41] | 0x20);
  std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(record + 88), 80, '\0');
  const fs::path changed = dir_ / "compressed.iso";
  std::ofstream(changed, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));

  const CliRun r = Cli({"recover", changed.string(), "--partition", "Partition0", "--out", out_.string(),
                        "--path", "Root/Docs/a.txt", "--path", "Root/Docs/Deep", "--json"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Root/Docs/a.txt: partial: the file system keeps its data compressed"), std::string::npos)
      << r.err;
  const Json doc = Json::parse(r.out);
  std::map<std::string, std::string> status;
  for (const Json& f : doc["files"]) status[f["outPath"]] = f["status"];
  EXPECT_EQ(status, (std::map<std::string, std::string>{{"Root/Docs/a.txt", "partial"},
                                                          {"Root/Docs/Deep/Er/inner.txt", "ok"}}));
  EXPECT_EQ(fs::file_size(out_ / "Root/Docs/a.txt"), 0u);
}

}  // namespace
}  // namespace mendora
