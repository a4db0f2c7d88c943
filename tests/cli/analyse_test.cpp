// mendora-cli analyse on volumes written by real tools: every entry The Sleuth Kit or
// hfsutils list comes back with the same name, size and parent folder.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "device/text_codec.h"
#include "tests/support/fixture_path.h"

namespace mendora {
namespace {

using nlohmann::json;

std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

json Analyse(const std::string& image, const std::string& partition, int* status,
             std::string* err = nullptr) {
  const std::string errFile = std::filesystem::temp_directory_path() /
                              ("mendora-analyse-err-" + std::to_string(::getpid()));
  const std::string out = Shell(Quoted(test::CliPath()) + " analyse " + Quoted(image) +
                                  " --partition " + Quoted(partition) + " --json 2>" + errFile,
                              status);
  if (err) {
    std::ifstream in(errFile);
    *err = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(errFile);
  return json::parse(out, nullptr, false);
}

struct Listed {
  bool folder = false;
  std::uint64_t size = 0;
  std::uint64_t cnid = 0;
};

// path -> record of the analysis, and a check that each record's parent ID names the
// folder its path sits in.
std::map<std::string, json> ByPath(const json& doc) {
  std::map<std::string, json> out;
  for (const json& r : doc["records"]) out[r["path"].get<std::string>()] = r;
  for (const auto& [path, r] : out) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || path.starts_with("Extra Found Files")) continue;
    const auto parent = out.find(path.substr(0, slash));
    EXPECT_NE(parent, out.end()) << path;
    if (parent != out.end() && parent->first != "Root") {
      EXPECT_EQ(r["parentId"], parent->second["cnid"]) << path;
    }
  }
  return out;
}

TEST(AnalyseCommand, HfsPlusListsEveryEntryTheSleuthKitLists) {
  MENDORA_NEED_FIXTURES("hfs/hfsplus.iso");
  const std::string image = test::FixturePath("hfs/hfsplus.iso");
  int status = -1;
  std::string err;
  const json doc = Analyse(image, "#0", &status, &err);
  ASSERT_EQ(status, 0) << err;
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc["partition"]["fileSystem"], "HFS+");
  EXPECT_NE(err.find("File System [info] "), std::string::npos) << err;
  EXPECT_NE(err.find("Analyse and Mount completed"), std::string::npos) << err;
  const auto records = ByPath(doc);

  const std::uint64_t sector = doc["partition"]["start"].get<std::uint64_t>() / 512;
  std::istringstream fls(Shell("fls -r -p -l -o " + std::to_string(sector) + " " + Quoted(image)));
  int listed = 0;
  for (std::string line; std::getline(fls, line);) {
    std::vector<std::string> f;
    std::istringstream cols(line);
    for (std::string c; std::getline(cols, c, '\t');) f.push_back(c);
    if (f.size() < 7 || f[1].starts_with("$")) continue;
    ++listed;
    const auto r = records.find("Root/" + f[1]);
    ASSERT_NE(r, records.end()) << f[1];
    EXPECT_EQ(r->second["cnid"].get<std::uint64_t>(), std::stoull(f[0].substr(4))) << f[1];
    EXPECT_EQ(r->second["kind"], f[0][0] == 'd' ? 3 : 4) << f[1];
    EXPECT_EQ(r->second["size"].get<std::uint64_t>(), std::stoull(f[6])) << f[1];
  }
  EXPECT_GE(listed, 9);
  // The entries, Root and Extra Found Files: a real volume leaves nothing else.
  EXPECT_EQ(records.size(), static_cast<std::size_t>(listed) + 2);
  EXPECT_EQ(records.at("Extra Found Files")["cnid"], 0);
  EXPECT_EQ(records.at("Root")["cnid"], 2);
}

// hls -laRi: ":Docs:" opens a folder; then "CNID d N items DATE NAME" or
// "CNID f TYPE/CREATOR RSRC DATA DATE NAME", DATE being three words.
std::map<std::string, Listed> HlsEntries(const std::string& image) {
  const std::string home = std::filesystem::temp_directory_path() /
                           ("mendora-hls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  const std::string env = "HOME=" + Quoted(home) + " ";
  const std::string out = Shell(env + "hmount " + Quoted(image) + " >/dev/null && " + env +
                              "hls -laRi : ; " + env + "humount >/dev/null");
  std::filesystem::remove_all(home);
  std::map<std::string, Listed> entries;
  std::string folder = "Root";
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (line.front() == ':' && line.back() == ':') {
      std::string path = line.substr(1, line.size() - 2);
      for (char& c : path)
        if (c == ':') c = '/';
      folder = "Root/" + MacRomanToUtf8(path);
      continue;
    }
    std::istringstream words(line);
    std::string cnid, type, a, b, c;
    words >> cnid >> type;
    Listed e;
    e.cnid = std::stoull(cnid);
    e.folder = type == "d";
    if (e.folder) {
      words >> a >> b;
    } else {
      words >> a >> b >> c;
      e.size = std::stoull(c);
    }
    std::string d1, d2, d3;
    words >> d1 >> d2 >> d3 >> std::ws;
    std::string name;
    std::getline(words, name);
    entries[folder + "/" + MacRomanToUtf8(name)] = e;
  }
  return entries;
}

TEST(AnalyseCommand, ClassicHfsListsEveryEntryHfsutilsListsAndTheRemovedFile) {
  MENDORA_NEED_FIXTURES("hfs/manifest", "hfs/classic.img");
  const std::string image = test::FixturePath("hfs/classic.img");
  int status = -1;
  const json doc = Analyse(image, "#0", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(doc["partition"]["fileSystem"], "HFS");
  const auto records = ByPath(doc);
  const auto listed = HlsEntries(image);
  ASSERT_GE(listed.size(), 5u);
  for (const auto& [path, e] : listed) {
    const auto r = records.find(path);
    ASSERT_NE(r, records.end()) << path;
    EXPECT_EQ(r->second["cnid"].get<std::uint64_t>(), e.cnid) << path;
    EXPECT_EQ(r->second["kind"], e.folder ? 3 : 4) << path;
    EXPECT_EQ(r->second["size"].get<std::uint64_t>(), e.size) << path;
  }
  // The file hdel removed is still in the leaf node the walk reads.
  std::ifstream manifest(test::FixturePath("hfs/manifest"));
  std::uint64_t deleted = 0;
  for (std::string line; std::getline(manifest, line);)
    if (line.starts_with("classic.img deleted.cnid=")) deleted = std::stoull(line.substr(25));
  ASSERT_NE(deleted, 0u);
  bool found = false;
  for (const json& r : doc["records"])
    found = found || (r["cnid"] == deleted && r["name"] == "gone.txt" && r["kind"] == 4);
  EXPECT_TRUE(found);
}

TEST(AnalyseCommand, RefusesWhatItCannotAnalyse) {
  MENDORA_NEED_FIXTURES("hfs/hfsplus.iso", "filesystems/fat32.img");
  int status = -1;
  std::string err;
  Analyse(test::FixturePath("hfs/hfsplus.iso"), "NoSuchPartition", &status, &err);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("no partition NoSuchPartition"), std::string::npos) << err;
  Analyse(test::FixturePath("filesystems/fat32.img"), "#0", &status, &err);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("not a volume of the HFS family"), std::string::npos) << err;
  Shell(Quoted(test::CliPath()) + " analyse " + Quoted(test::FixturePath("hfs/hfsplus.iso")) +
          " 2>/dev/null",
      &status);
  EXPECT_EQ(status, 2);
}

// xorriso's volume with a few bytes of its B-trees changed: a header node that is not one
// is reported and fails the command, a leaf node's record count too large for the node
// still gives the node's records.
TEST(AnalyseCommand, DamagedTreeNodesAreReportedOrReadForWhatTheyHold) {
  MENDORA_NEED_FIXTURES("hfs/hfsplus.iso");
  const std::string iso = test::FixturePath("hfs/hfsplus.iso");
  std::ifstream in(iso, std::ios::binary);
  const std::string sound((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto be = [&sound](std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | static_cast<unsigned char>(sound[at + i]);
    return v;
  };
  // The volume at 64 KiB; block size, the catalog's and the extents file's first blocks in
  // its header; the catalog's node size in its header node.
  const std::size_t volume = 65536, header = volume + 1024;
  ASSERT_EQ(sound.substr(header, 2), "H+");
  const std::uint64_t blockSize = be(header + 40, 4);
  const std::size_t catalog = volume + be(header + 288, 4) * blockSize;
  const std::size_t extents = volume + be(header + 208, 4) * blockSize;
  const std::uint64_t nodeSize = be(catalog + 32, 2);
  std::size_t leaf = 0;
  for (std::size_t n = catalog + nodeSize; leaf == 0 && n < catalog + be(header + 292, 4) * blockSize; n += nodeSize)
    if (static_cast<unsigned char>(sound[n + 8]) == 0xFF && sound[n + 9] == 1 && be(n + 10, 2) > 1) leaf = n;
  ASSERT_NE(leaf, 0u);

  int status = -1;
  std::string err;
  const json whole = Analyse(iso, "#0", &status, &err);
  ASSERT_EQ(status, 0) << err;

  struct Case {
    const char* what;
    std::size_t at;
    std::string bytes;
    const char* tree;  // nullptr: nothing to report
    const char* why;
  };
  const Case cases[] = {
      {"catalog header node of kind 0", catalog + 8, std::string(1, '\0'), "Catalog", "node kind 0, not 1"},
      {"extents header node of 2 records", extents + 10, std::string("\0\x02", 2), "Extents overflow",
       "2 records, not 3"},
      {"leaf record count 65535", leaf + 10, std::string("\xFF\xFF", 2), nullptr, nullptr},
  };
  const std::string damaged =
      std::filesystem::temp_directory_path() / ("hfsplus-damaged-" + std::to_string(::getpid()) + ".iso");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string image = sound;
    image.replace(c.at, c.bytes.size(), c.bytes);
    std::ofstream(damaged, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
    const json doc = Analyse(damaged, "#0", &status, &err);
    if (c.tree == nullptr) {
      EXPECT_EQ(status, 0) << err;
      EXPECT_EQ(doc["records"], whole["records"]);
      continue;
    }
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("error [error] " + std::string(c.tree) + " B-tree of " + damaged +
                       ": Partition0 cannot be read: header node with " + c.why),
              std::string::npos)
        << err;
    if (c.at == catalog + 8) {
      std::set<std::string> paths;
      for (const json& r : doc["records"]) paths.insert(r["path"].get<std::string>());
      EXPECT_EQ(paths, (std::set<std::string>{"Root", "Extra Found Files"}));
    } else {
      EXPECT_EQ(doc["records"], whole["records"]);  // no file needs an overflow record
    }
  }
  std::filesystem::remove(damaged);
}

}  // namespace
}  // namespace mendora
