// The mendora-cli binary as users run it: output contract, exit statuses, media arguments.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
using nlohmann::json;

using Result = test::CliRun;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::CliPath().empty()) << "MENDORA_CLI is not set";
    dir_ = fs::temp_directory_path() /
           ("mendora-cli-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  pid_t Spawn(const std::vector<std::string>& args) {
    const pid_t pid = test::SpawnCli(args, dir_);
    EXPECT_GT(pid, 0);
    return pid;
  }

  Result Wait(pid_t pid) { return test::WaitCli(pid, dir_); }

  Result Run(const std::vector<std::string>& args) { return Wait(Spawn(args)); }

  static std::string Fixture(const std::string& name) {
    const std::string path = test::FixturePath(name);
    if (path.empty() || !fs::exists(path)) ADD_FAILURE() << "fixture missing: " << name;
    return path;
  }

  fs::path dir_;
};

const std::set<std::string> kPartitionKeys = {
    "name",       "label",     "fileSystem", "kind",    "start",        "size",
    "blockSize",  "sectorSize", "dataOffset", "auxSize", "auxCount",    "rootLocation",
    "metaOffset", "altOffset",  "devicePath"};
const std::set<std::string> kMediumTextKeys = {"displayName", "path",      "idText",
                                               "vendorId",    "productId", "productRevision"};
const std::set<std::string> kMediumNumberKeys = {"kind",      "sizeBytes",         "sectorSize",
                                                 "mapScheme", "cylinders",         "tracksPerCylinder",
                                                 "sectorsPerTrack"};

TEST_F(Cli, PartitionsJsonHoldsTheContractKeyForKey) {
  MENDORA_NEED_FIXTURES("cli-mbr.img");
  const std::string image = Fixture("cli-mbr.img");
  const Result r = Run({"partitions", image, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json doc = json::parse(r.out);
  ASSERT_EQ(doc.size(), 1u);
  ASSERT_EQ(doc.at("media").size(), 1u);
  const json& medium = doc["media"][0];

  for (const std::string& key : kMediumTextKeys) EXPECT_TRUE(medium.at(key).is_string()) << key;
  for (const std::string& key : kMediumNumberKeys) {
    EXPECT_TRUE(medium.at(key).is_number_integer()) << key;
  }
  EXPECT_EQ(medium["displayName"], image);
  EXPECT_EQ(medium["path"], image);
  EXPECT_EQ(medium["idText"], "vmdk");
  EXPECT_EQ(medium["kind"], 2);
  EXPECT_EQ(medium["sizeBytes"], fs::file_size(image));
  EXPECT_EQ(medium["sectorSize"], 512);
  EXPECT_EQ(medium["mapScheme"], 0);

  // The three slots gen-cli.sh writes with sfdisk: two FAT16 volumes and an empty slot.
  const json& parts = medium.at("partitions");
  ASSERT_EQ(parts.size(), 3u);
  const std::int64_t starts[] = {2048 * 512, 10240 * 512, 30720 * 512};
  const char* fileSystems[] = {"FAT16", "FAT16", "Unknown"};
  const char* labels[] = {"ALPHA", "BETA", ""};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const json& p = parts[i];
    std::set<std::string> keys;
    for (const auto& [key, value] : p.items()) {
      keys.insert(key);
      if (value.is_number()) {
        EXPECT_TRUE(value.is_number_integer()) << key;
      }
    }
    EXPECT_EQ(keys, kPartitionKeys);
    for (const char* key : {"name", "label", "fileSystem", "devicePath"}) {
      EXPECT_TRUE(p[key].is_string()) << key;
    }
    EXPECT_EQ(p["fileSystem"], fileSystems[i]);
    EXPECT_TRUE(p["label"].get<std::string>().starts_with(labels[i])) << p["label"];
    EXPECT_EQ(p["start"], starts[i]);
    EXPECT_EQ(p["devicePath"], image);
  }
  // Offsets no recogniser set stay -1.
  EXPECT_EQ(parts[2]["size"], 2048 * 512);
  EXPECT_EQ(parts[2]["metaOffset"], -1);
  EXPECT_EQ(parts[2]["altOffset"], -1);
}

TEST_F(Cli, PlainTableShowsTheSameFactsUnderAMediumHeader) {
  MENDORA_NEED_FIXTURES("cli-mbr.img");
  const std::string image = Fixture("cli-mbr.img");
  const Result plain = Run({"partitions", image});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const json doc = json::parse(Run({"partitions", image, "--json"}).out);
  EXPECT_TRUE(plain.out.starts_with(image)) << plain.out;
  for (const json& p : doc["media"][0]["partitions"]) {
    const std::string start = std::to_string(p["start"].get<std::int64_t>());
    const std::string size = std::to_string(p["size"].get<std::int64_t>());
    const auto row = plain.out.find("\n  " + p["name"].get<std::string>() + " ");
    ASSERT_NE(row, std::string::npos) << plain.out;
    const std::string line = plain.out.substr(row + 1, plain.out.find('\n', row + 1) - row - 1);
    for (const std::string& fact : {p["fileSystem"].get<std::string>(), start, size}) {
      EXPECT_NE(line.find(fact), std::string::npos) << fact << " in: " << line;
    }
  }
}

TEST_F(Cli, ExitStatuses) {
  const fs::path missing = dir_ / "no-such.img";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> inStderr;
  };
  const std::vector<Case> cases = {
      {{"partitions", missing.string()}, 1, {missing.string(), std::strerror(ENOENT)}},
      {{"partitions", dir_.string()}, 1, {dir_.string(), std::strerror(EISDIR)}},
      {{}, 2, {}},
      {{"partitions"}, 2, {"MEDIUM"}},
      {{"partitions", "--no-such-option", missing.string()}, 2, {"--no-such-option"}},
      {{"no-such-command"}, 2, {}},
      {{"--help"}, 0, {}},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    const std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.status, c.status) << shown << ": " << r.err;
    for (const std::string& text : c.inStderr) {
      EXPECT_NE(r.err.find(text), std::string::npos) << shown << ": " << r.err;
    }
  }
}

// The program's --version, and cat's own --version (which record), which needs its value.
TEST_F(Cli, VersionOfTheProgramBesideTheRecordIndexOfCat) {
  const Result version = Run({"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, "mendora-cli " MENDORA_VERSION "\n");
  const Result cat = Run({"cat", (dir_ / "no-such.img").string(), "--cnid", "16", "--version"});
  EXPECT_EQ(cat.status, 2);
  EXPECT_NE(cat.err.find("--version"), std::string::npos) << cat.err;
  EXPECT_EQ(cat.out, "");
}

TEST_F(Cli, AFailedMediumStillLeavesTheOthersListed) {
  MENDORA_NEED_FIXTURES("cli-mbr.img");
  const std::string image = Fixture("cli-mbr.img");
  const Result r = Run({"partitions", (dir_ / "gone.img").string(), image, "--json"});
  EXPECT_EQ(r.status, 1);
  const json doc = json::parse(r.out);
  ASSERT_EQ(doc["media"].size(), 1u);
  EXPECT_EQ(doc["media"][0]["path"], image);
}

// One file or device is one medium, whatever path names it; a copy is another medium.
TEST_F(Cli, TheSameMediumUnderAnotherPathIsRefusedAsAlreadyOpened) {
  MENDORA_NEED_FIXTURES("cli-mbr.img");
  const std::string image = Fixture("cli-mbr.img");
  fs::create_symlink(image, dir_ / "link.img");
  fs::copy_file(image, dir_ / "copy.img");
  const Result r = Run({"partitions", "--json", image, (dir_ / "link.img").string(), image, (dir_ / "copy.img").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  const json media = json::parse(r.out)["media"];
  ASSERT_EQ(media.size(), 2u);
  EXPECT_EQ(media[0]["path"], image);
  EXPECT_EQ(media[1]["path"], (dir_ / "copy.img").string());
  EXPECT_EQ(r.err, "mendora-cli: warning: " + (dir_ / "link.img").string() + ": This file is already opened\n" +
                       "mendora-cli: warning: " + image + ": This file is already opened\n");
}

// A medium whose first sectors cannot be read is listed, without partitions, and fails the
// command; an empty one is only empty.
TEST_F(Cli, FirstSectorsThatCannotBeReadAreAnErrorAndAnEmptyMediumIsNot) {
  MENDORA_NEED_FIXTURES("cli-mbr.img");
  const std::string image = Fixture("cli-mbr.img");  // 16 MiB: the range below lies past its end
  const Result unreadable = Run({"partitions", "--json", "--lv", image + ":32M:1M"});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_NE(unreadable.err.find("Logic Volume1: cannot read the first sectors: " + std::string(std::strerror(ENODATA))),
            std::string::npos)
      << unreadable.err;
  const json media = json::parse(unreadable.out)["media"];
  ASSERT_EQ(media.size(), 1u);
  EXPECT_TRUE(media[0]["partitions"].empty());

  std::ofstream(dir_ / "empty.img");
  const Result empty = Run({"partitions", (dir_ / "empty.img").string()});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_NE(empty.out.find("(no partitions)"), std::string::npos) << empty.out;
}

TEST_F(Cli, PartitionOptionPicksByNameOrIndex) {
  MENDORA_NEED_FIXTURES("cli-mbr.img");
  const std::string image = Fixture("cli-mbr.img");
  const json all = json::parse(Run({"partitions", image, "--json"}).out)["media"][0]["partitions"];
  ASSERT_EQ(all.size(), 3u);
  struct Case {
    std::string selector;
    int status;
    int index;  // into all, -1 when none is picked
  };
  const std::vector<Case> cases = {
      {"#1", 0, 1},
      {"#0", 0, 0},
      {all[1]["name"].get<std::string>(), 0, 1},
      {"#2", 0, 2},
      {"#3", 1, -1},
      {"NoSuchPartition", 1, -1},
  };
  for (const Case& c : cases) {
    const Result r = Run({"partitions", image, "--partition", c.selector, "--json"});
    EXPECT_EQ(r.status, c.status) << c.selector << ": " << r.err;
    const json media = json::parse(r.out)["media"];
    if (c.index < 0) {
      EXPECT_TRUE(media.empty()) << c.selector;
      EXPECT_NE(r.err.find(c.selector), std::string::npos) << r.err;
    } else {
      ASSERT_EQ(media.size(), 1u) << c.selector;
      ASSERT_EQ(media[0]["partitions"].size(), 1u) << c.selector;
      EXPECT_EQ(media[0]["partitions"][0], all[c.index]) << c.selector;
    }
  }
}

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

TEST_F(Cli, InvalidUtf8InAPathBecomesTheReplacementCharacter) {
  MENDORA_NEED_FIXTURES("cli-mbr.img");
  const fs::path odd = dir_ / "disk\xFF\xFE.img";
  fs::copy_file(Fixture("cli-mbr.img"), odd);
  const Result r = Run({"partitions", odd.string(), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json doc = json::parse(r.out);  // throws on invalid UTF-8
  const std::string name = doc["media"][0]["displayName"];
  EXPECT_NE(name.find("disk" + kReplacement), std::string::npos) << name;
  EXPECT_EQ(doc["media"][0]["partitions"][0]["devicePath"], name);
}

TEST_F(Cli, ALabelWithALoneSurrogateBecomesTheReplacementCharacter) {
  MENDORA_NEED_FIXTURES("cli-exfat.img");
  // The exFAT volume label entry: type 0x83, character count, UTF-16LE characters.
  std::string bytes = Slurp(Fixture("cli-exfat.img"));
  const std::string entry("\x83\x07M\0E\0N\0D\0O\0R\0A\0", 16);
  const auto at = bytes.find(entry);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 14] = '\x00';  // the last character becomes the lone high surrogate U+D800
  bytes[at + 15] = '\xD8';
  const fs::path image = dir_ / "surrogate.img";
  std::ofstream(image, std::ios::binary) << bytes;

  const Result r = Run({"partitions", image.string(), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc["media"][0]["partitions"][0]["label"], "MENDOR" + kReplacement);
}

bool SignalCaught(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) {
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> (signal - 1)) & 1u;
    }
  }
  return false;
}

// True while the process sleeps in an open system call, as in the open of a FIFO.
bool BlockedInOpen(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream stat(proc + "/stat");
  std::string fields;
  std::getline(stat, fields);
  const auto close = fields.rfind(')');
  if (close == std::string::npos || close + 2 >= fields.size() || fields[close + 2] != 'S') return false;
  std::ifstream syscall(proc + "/syscall");
  long number = -1;
  if (!(syscall >> number)) return false;
#ifdef SYS_open
  if (number == SYS_open) return true;
#endif
  return number == SYS_openat;
}

// Polls pred every 10 ms for up to a minute: a loaded machine may start a sanitizer build
// slowly, and the wait ends as soon as pred holds.
template <typename Pred>
bool WaitFor(Pred pred) {
  for (int i = 0; i < 6000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(Cli, SigintStopsBeforeTheNextMediumWithStatus130) {
  MENDORA_NEED_FIXTURES("cli-mbr.img");
  // The first medium is a FIFO: the tool waits in its open until the test writes to it.
  const fs::path fifo = dir_ / "medium.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string image = Fixture("cli-mbr.img");
  const pid_t pid = Spawn({"partitions", fifo.string(), image, "--json"});
  // Only once the tool waits in the FIFO's open: a slower start (a sanitizer build) would
  // otherwise take the signal before the first medium.
  ASSERT_TRUE(WaitFor([&] { return SignalCaught(pid, SIGINT) && BlockedInOpen(pid); }));
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  // The handler runs once and gives the signal back to its default.
  ASSERT_TRUE(WaitFor([&] { return !SignalCaught(pid, SIGINT); }));
  const int writer = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ::close(writer);

  const Result r = Wait(pid);
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find(image + " is canceled"), std::string::npos) << r.err;
  const json doc = json::parse(r.out);  // what it has: the FIFO medium, not the image
  ASSERT_EQ(doc["media"].size(), 1u);
  EXPECT_EQ(doc["media"][0]["path"], fifo.string());
}

TEST_F(Cli, DevicesJsonListsWhatEnumerationListsWithTheMediumKeys) {
  const Result r = Run({"devices", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json doc = json::parse(r.out);
  ASSERT_TRUE(doc.at("media").is_array());
  for (const json& medium : doc["media"]) {
    for (const std::string& key : kMediumTextKeys) EXPECT_TRUE(medium.at(key).is_string()) << key;
    for (const std::string& key : kMediumNumberKeys) {
      EXPECT_TRUE(medium.at(key).is_number_integer()) << key;
    }
    EXPECT_EQ(medium["kind"], 0);
    EXPECT_EQ(medium["path"].get<std::string>().rfind("/dev/", 0), 0u);
    struct stat st {};
    EXPECT_EQ(::stat(medium["path"].get<std::string>().c_str(), &st), 0);
    EXPECT_TRUE(S_ISBLK(st.st_mode));
  }
}

}  // namespace
}  // namespace mendora
