// Deleted files on volumes the Linux kernel's hfsplus driver wrote, under qemu: those whose
// record survives come back through mendora-cli analyse, cat and recover byte for byte; so
// does every name of a hard-linked file.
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
#include <tuple>

#include "tests/hfsplus/plus_volume_builder.h"
#include "tests/support/fixture_path.h"

namespace mendora {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int Shell(const std::string& line) {
  const int raw = std::system(line.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

struct Deleted {
  std::uint64_t size = 0;
  std::string sha256;
  std::string path;  // below the volume's root
};

class KernelWritten : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::CliPath().empty()) << "MENDORA_CLI is not set";
    dir_ = fs::temp_directory_path() / ("mendora-kernel-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Cli(const std::string& args, int* status = nullptr) {
    const std::string out = (dir_ / "cli.out").string();
    const int s = Shell("'" + test::CliPath() + "' " + args + " > '" + out + "' 2> '" +
                        (dir_ / "cli.err").string() + "' < /dev/null");
    if (status) *status = s;
    return Slurp(out);
  }

  fs::path dir_;
};

std::string Sha256(const std::string& file) {
  FILE* p = ::popen(("sha256sum '" + file + "'").c_str(), "r");
  char buf[128] = {};
  const std::size_t n = p ? std::fread(buf, 1, 64, p) : 0;
  if (p) ::pclose(p);
  return std::string(buf, n);
}

// The kernel's hfsplus driver fills an empty builder-made HFS Plus volume of 16 MiB (Debian
// has no formatter for it); its hfs driver one that hformat made.
class KernelWrittenVolumes : public KernelWritten, public ::testing::WithParamInterface<const char*> {};

TEST_P(KernelWrittenVolumes, DeletedFilesWhoseRecordSurvivedReadBackByteForByte) {
  const std::string fsType = GetParam();
  const std::string image = (dir_ / "kernel.img").string();
  if (fsType == "hfsplus") {
    test::PlusVolumeBuilder builder(u"KernelVol", 4096, 4096);
    const test::Bytes blank = builder.Build();
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(blank.data()), static_cast<std::streamsize>(blank.size()));
  } else {
    ASSERT_EQ(Shell("truncate -s 16M '" + image + "' && hformat -l KernelVol '" + image + "' >/dev/null"), 0);
  }
  const fs::path vm = dir_ / "vm";
  const int rc = Shell(std::string(MENDORA_SOURCE_DIR) + "/tests/vm/hfs-write-in-vm.sh '" + image +
                       "' " + fsType + " '" + vm.string() + "' > '" + (dir_ / "vm.log").string() + "' 2>&1");
  if (rc == 77) GTEST_SKIP() << "no kernel or qemu here: " << Slurp(dir_ / "vm.log");
  ASSERT_EQ(rc, 0) << Slurp(dir_ / "vm.log");

  std::vector<Deleted> deleted;
  std::istringstream lines(Slurp(vm / "deleted.txt"));
  for (std::string word; lines >> word;) {
    Deleted d;
    lines >> d.size >> d.sha256 >> d.path;
    deleted.push_back(d);
  }
  ASSERT_GE(deleted.size(), 8u);

  int status = -1;
  const json on = json::parse(Cli("analyse --json --partition '#0' '" + image + "'", &status));
  ASSERT_EQ(status, 0);
  const json off = json::parse(Cli("analyse --json --no-slack --partition '#0' '" + image + "'", &status));
  ASSERT_EQ(status, 0);

  // Kinds 3 and 4 are the same either way; no record appears twice.
  auto listed = [](const json& doc) {
    std::vector<std::tuple<std::uint32_t, unsigned, std::string, std::uint64_t>> out;
    for (const json& r : doc["records"])
      if (r["kind"] == 3 || r["kind"] == 4) out.emplace_back(r["cnid"], r["kind"], r["path"], r["size"]);
    return out;
  };
  EXPECT_EQ(listed(on), listed(off));
  std::set<std::string> seen;
  for (const json& r : on["records"]) {
    EXPECT_TRUE(seen.insert(r["cnid"].dump() + r["parentId"].dump() + r["name"].dump() +
                            r["size"].dump() + r["extents"].dump())
                    .second)
        << r.dump();
  }

  // Every deleted file that a kind-2 record names, at its old path, reads back whole, through
  // cat and through recover --deleted-only.
  const fs::path restored = dir_ / "restored";
  fs::create_directories(restored);
  const json recovered = json::parse(
      Cli("recover --json --deleted-only --partition '#0' --out '" + restored.string() + "' '" + image + "'"));
  auto recoveredSha = [&](const std::string& path) {
    std::set<std::string> sums;
    for (const json& f : recovered["files"])
      if (f["path"] == path && f["status"] == "ok") sums.insert(Sha256((restored / f["outPath"].get<std::string>()).string()));
    return sums;
  };
  std::size_t back = 0;
  for (const Deleted& d : deleted) {
    const std::string path = "Root/" + d.path;
    for (const json& r : on["records"]) {
      if (r["kind"] != 2 || r["path"] != path || r["size"] != d.size) continue;
      const std::string out = (dir_ / "cat.out").string();
      ASSERT_EQ(Shell("'" + test::CliPath() + "' cat --cnid " + r["cnid"].dump() + " --version " +
                      r["version"].dump() + " --partition '#0' '" + image + "' > '" + out + "' 2>/dev/null"),
                0);
      // Nothing was written after the deletions, so no block was reused.
      EXPECT_EQ(Sha256(out), d.sha256) << path;
      EXPECT_EQ(recoveredSha(path).count(d.sha256), 1u) << path << " by recover";
      ++back;
      break;
    }
  }
  std::size_t marked = 0;
  for (const json& r : on["records"]) marked += r["kind"] == 2;
  std::cerr << deleted.size() << " deleted, " << marked << " kind-2 records, " << back
            << " read back whole\n";
  // The hfs driver's shifts overwrite the final versions this workload deletes; what stays
  // are the records' earlier versions.
  EXPECT_GT(marked, 0u);
  if (fsType != "hfsplus") return;
  EXPECT_GE(back, 1u);

  // Each name of a hard link lists the linked size and recovers the linked bytes.
  std::istringstream linkLines(Slurp(vm / "links.txt"));
  std::vector<Deleted> links;
  for (std::string word; linkLines >> word;) {
    Deleted l;
    linkLines >> l.size >> l.sha256 >> l.path;
    links.push_back(l);
  }
  ASSERT_EQ(links.size(), 4u) << Slurp(vm / "console.log");
  const fs::path all = dir_ / "all";
  fs::create_directories(all);
  const json everything = json::parse(
      Cli("recover --json --all --partition '#0' --out '" + all.string() + "' '" + image + "'", &status));
  ASSERT_EQ(status, 0);
  for (const Deleted& l : links) {
    const std::string path = "Root/" + l.path;
    std::size_t listedSize = 0;
    for (const json& r : on["records"])
      if (r["path"] == path && r["kind"] == 4) listedSize = r["size"];
    EXPECT_EQ(listedSize, l.size) << path;
    std::string sha;
    for (const json& f : everything["files"])
      if (f["path"] == path && f["status"] == "ok") sha = Sha256((all / f["outPath"].get<std::string>()).string());
    EXPECT_EQ(sha, l.sha256) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, KernelWrittenVolumes, ::testing::Values("hfsplus", "hfs"));

}  // namespace
}  // namespace mendora
