// Every command over the same HFS Plus image in each container format its own tool writes
// (qemu-img, ewfacquire, split): each gives exactly what it gives over the raw image. Damaged
// containers are refused with the file and the reason named.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/fixture_path.h"

namespace mendora {
namespace {

namespace fs = std::filesystem;

using test::CliRun;

struct Container {
  const char* file;    // under images/
  const char* format;  // its "imageFormat"
};

constexpr Container kContainers[] = {
    {"hfsplus-sparse.vmdk", "vmdk"},       {"hfsplus-stream.vmdk", "vmdk"},
    {"hfsplus-fixed.vhd", "vhd"},          {"hfsplus-dynamic.vhd", "vhd"},
    {"hfsplus.vhdx", "vhdx"},              {"hfsplus.qcow2", "qcow2"},
    {"hfsplus-compressed.qcow2", "qcow2"}, {"hfsplus-overlay.qcow2", "qcow2"},
    {"hfsplus.E01", "ewf"},                {"hfsplus-multi.E01", "ewf"},
    {"hfsplus.001", "split"},              {"hfsplus.sparsebundle", "sparsebundle"},
    {"damaged/plist.sparsebundle", "sparsebundle"},  // sizes from Info.bckup
};

// The runs every medium is put through; a file's bytes come from cat.
const std::vector<std::vector<std::string>> kCommands = {
    {"partitions", "MEDIUM"},
    {"partitions", "--json", "MEDIUM"},
    {"analyse", "MEDIUM", "--partition", "#0"},
    {"analyse", "MEDIUM", "--partition", "#0", "--json"},
    {"cat", "MEDIUM", "--partition", "#0", "--path", "Root/Photos/big.bin"},
    {"cat", "MEDIUM", "--partition", "#0", "--path", "Root/Docs/a.txt"},
    {"quick-scan", "MEDIUM", "--json"},
    {"deep-scan", "MEDIUM", "--partition", "#0", "--types", "all", "--json"},
    {"carve", "MEDIUM", "--types", "all", "--json"},
};

class ImageFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::CliPath().empty()) << "MENDORA_CLI is not set";
    MENDORA_NEED_FIXTURES("images/hfsplus.img", "images/damaged/truncated.vmdk");
    dir_ = fs::temp_directory_path() / ("mendora-images-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The run of command over medium, the medium's path written MEDIUM in its output and the
  // "imageFormat" line left out, so that the raw image's output can be compared.
  CliRun Run(const std::vector<std::string>& command, const std::string& medium, std::string* format = nullptr) {
    std::vector<std::string> args;
    for (const std::string& a : command) args.push_back(a == "MEDIUM" ? medium : a);
    CliRun r = test::RunCli(args, dir_);
    std::string out;
    std::size_t at = 0;
    while (at < r.out.size()) {
      std::size_t end = r.out.find('\n', at);
      end = end == std::string::npos ? r.out.size() : end + 1;
      std::string line = r.out.substr(at, end - at);
      at = end;
      if (line.find("\"imageFormat\": ") != std::string::npos) {
        if (format) *format = line;
        continue;
      }
      for (std::size_t p = 0; (p = line.find(medium, p)) != std::string::npos;) line.replace(p, medium.size(), "MEDIUM");
      out += line;
    }
    r.out = out;
    return r;
  }

  fs::path dir_;
};

TEST_F(ImageFormats, EveryCommandGivesOverEachContainerWhatItGivesOverTheRawImage) {
  const std::string raw = test::FixturePath("images/hfsplus.img");
  std::vector<CliRun> expected;
  for (const auto& command : kCommands) {
    expected.push_back(Run(command, raw));
    ASSERT_EQ(expected.back().status, 0) << command.front() << ": " << expected.back().err;
  }
  ASSERT_EQ(expected[4].out.size(), 3000000u);  // big.bin whole, which spans many chunks and grains
  for (const Container& c : kContainers) {
    const std::string medium = test::FixturePath(std::string("images/") + c.file);
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
      std::string format;
      const CliRun r = Run(kCommands[i], medium, &format);
      EXPECT_EQ(r.status, 0) << c.file << " " << kCommands[i].front() << ": " << r.err;
      EXPECT_TRUE(r.out == expected[i].out) << c.file << ": " << kCommands[i].front() << " " << kCommands[i][1]
                                            << " differs from the raw image's";
      if (kCommands[i][1] == "--json" && kCommands[i][0] == "partitions") {
        EXPECT_NE(format.find(std::string("\"") + c.format + "\""), std::string::npos) << c.file << ": " << format;
      }
    }
  }
}

// Apple disk images of another volume (written by the test writer, checked by dmg2img), in
// each kind of chunk and both table layouts, against the volume they were written from.
TEST_F(ImageFormats, AppleDiskImagesGiveWhatTheVolumeTheyHoldGives) {
  MENDORA_NEED_FIXTURES("udif/disk.img", "udif/lzfse.dmg");
  const std::vector<std::vector<std::string>> commands = {
      {"partitions", "MEDIUM"},
      {"partitions", "--json", "MEDIUM"},
      {"analyse", "MEDIUM", "--partition", "#0", "--json"},
      {"cat", "MEDIUM", "--partition", "#0", "--path", "Root/Text/numbers.txt"},
      {"cat", "MEDIUM", "--partition", "#0", "--path", "Root/Data/noise.bin"},
      {"quick-scan", "MEDIUM", "--json"},
      {"deep-scan", "MEDIUM", "--partition", "#0", "--types", "all", "--json"},
      {"carve", "MEDIUM", "--types", "all", "--json"},
  };
  const std::string raw = test::FixturePath("udif/disk.img");
  std::vector<CliRun> expected;
  for (const auto& command : commands) {
    expected.push_back(Run(command, raw));
    ASSERT_EQ(expected.back().status, 0) << command.front() << ": " << expected.back().err;
  }
  ASSERT_EQ(expected[4].out.size(), 700000u);
  for (const char* file : {"raw.dmg", "zlib.dmg", "bzip2.dmg", "adc.dmg", "mixed.dmg", "rsrc.dmg", "lzma.dmg"}) {
    const std::string medium = test::FixturePath(std::string("udif/") + file);
    for (std::size_t i = 0; i < commands.size(); ++i) {
      std::string format;
      const CliRun r = Run(commands[i], medium, &format);
      EXPECT_EQ(r.status, 0) << file << " " << commands[i].front() << ": " << r.err;
      EXPECT_TRUE(r.out == expected[i].out) << file << ": " << commands[i].front() << " differs";
      if (i == 1) {
        EXPECT_NE(format.find("\"udif\""), std::string::npos) << file << ": " << format;
      }
    }
  }
  // Chunks in a compression this program cannot decode: the image opens, stderr names it.
  const CliRun lzfse = Run({"partitions", "MEDIUM"}, test::FixturePath("udif/lzfse.dmg"));
  EXPECT_NE(lzfse.err.find("LZFSE"), std::string::npos) << lzfse.err;
}

// What recover and free-space write from each container: the same files and bytes as from the
// raw image.
TEST_F(ImageFormats, RecoveredFilesAndFreeSpaceAreTheRawImages) {
  auto written = [&](const std::string& medium, const std::string& name) {
    const fs::path out = dir_ / name;
    fs::create_directories(out);
    const CliRun recovered = test::RunCli({"recover", medium, "--partition", "#0", "--all", "--out", out.string()}, dir_);
    EXPECT_EQ(recovered.status, 0) << name << ": " << recovered.err;
    const CliRun free = test::RunCli({"free-space", medium, "--partition", "#0", "--out", (dir_ / (name + ".free")).string()}, dir_);
    EXPECT_EQ(free.status, 0) << name << ": " << free.err;
    std::map<std::string, std::string> files{{"<free space>", test::Slurp(dir_ / (name + ".free"))}};
    for (const auto& e : fs::recursive_directory_iterator(out))
      files[fs::relative(e.path(), out).string()] = e.is_regular_file() ? test::Slurp(e.path()) : "<folder>";
    return files;
  };
  const auto expected = written(test::FixturePath("images/hfsplus.img"), "raw");
  ASSERT_GT(expected.size(), 4u);
  for (const Container& c : kContainers)
    EXPECT_TRUE(written(test::FixturePath(std::string("images/") + c.file), c.file) == expected) << c.file;
  MENDORA_NEED_FIXTURES("udif/disk.img");
  const auto volume = written(test::FixturePath("udif/disk.img"), "udif-raw");
  ASSERT_GT(volume.size(), 4u);
  for (const char* file : {"zlib.dmg", "mixed.dmg", "rsrc.dmg"})
    EXPECT_TRUE(written(test::FixturePath(std::string("udif/") + file), file) == volume) << file;
}

TEST_F(ImageFormats, ADamagedContainerIsRefusedWithTheFileAndTheReason) {
  struct Case {
    const char* file;  // under images/
    const char* reason;
    std::string patch = {};  // written at 24 of a copy: a qcow header's disk size
    const char* cut = nullptr;  // a copy of this file (beside a copy of file) cut to cutAt bytes
    std::uintmax_t cutAt = 0;
  };
  const Case cases[] = {
      {"damaged/truncated.vmdk", "truncated"},
      {"damaged/hfsplus-overlay.qcow2", "backing file"},
      {"damaged/gap.E01", "gap.E02 is missing"},
      {"hfsplus.qcow2", "its header gives the disk 9223372036854775808 bytes, but its first-level table maps only 536870912",
       std::string("\x80\0\0\0\0\0\0\0", 8)},
      {"hfsplus-overlay.qcow2",
       "hfsplus-base.qcow2: the file is truncated at byte 400000: the cluster at byte 393216 lies past its end", {},
       "hfsplus-base.qcow2", 400000},
      {"damaged/garbled.sparsebundle",
       "Info.plist does not give the integers size and band-size and its Info.bckup does not"},
      {"damaged/encrypted.sparsebundle", "encrypted"},
  };
  for (const Case& c : cases) {
    std::string medium = test::FixturePath(std::string("images/") + c.file);
    if (!c.patch.empty() || c.cut) {
      const fs::path copy = dir_ / fs::path(c.file).filename();
      fs::copy_file(medium, copy, fs::copy_options::overwrite_existing);
      if (!c.patch.empty())
        std::fstream(copy, std::ios::binary | std::ios::in | std::ios::out).seekp(24).write(c.patch.data(), 8);
      if (c.cut) {
        fs::copy_file(test::FixturePath(std::string("images/") + c.cut), dir_ / c.cut, fs::copy_options::overwrite_existing);
        fs::resize_file(dir_ / c.cut, c.cutAt);
      }
      medium = copy.string();
    }
    for (const auto& command : {std::vector<std::string>{"partitions", medium},
                                std::vector<std::string>{"analyse", medium, "--partition", "#0"}}) {
      const CliRun r = test::RunCli(command, dir_);
      EXPECT_EQ(r.status, 1) << c.file << " " << command.front();
      EXPECT_NE(r.err.find("cannot open " + medium + ": "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
      EXPECT_TRUE(r.out.empty()) << r.out;
    }
  }
  // A sparse bundle whose Info.plist is cut short opens from its Info.bckup, and says so.
  const CliRun backup = test::RunCli({"partitions", test::FixturePath("images/damaged/plist.sparsebundle")}, dir_);
  EXPECT_EQ(backup.status, 0) << backup.err;
  EXPECT_NE(backup.err.find("Info.plist does not name the bundle type"), std::string::npos) << backup.err;
  EXPECT_NE(backup.err.find("the sizes are taken from Info.bckup"), std::string::npos) << backup.err;
}

TEST_F(ImageFormats, ADiskSizeBeyondWhatTheContainerHoldsIsCutToWhatItHolds) {
  // The 8 bytes at fromEnd before the file's end patched: the disk would be reads that fail
  // for ever, and a scan of it would not end.
  struct Case {
    const char* file;
    std::uintmax_t fromEnd;
    std::string patch;
    std::string warning;
  };
  const Case cases[] = {
      {"images/hfsplus-fixed.vhd", 512 - 40, std::string(8, '\xff'),  // the footer's original size: 2^64 - 1
       "the footer gives the fixed disk 18446744073709551615 bytes, but the file holds 3405824 before it"},
      {"udif/zlib.dmg", 512 - 0x1ec, std::string("\0\0\x10\0\0\0\0\0", 8),  // the trailer's sector count: 2^44
       "its trailer gives the disk 17592186044416 sectors, but its chunk tables describe 5688"},
  };
  for (const Case& c : cases) {
    const fs::path copy = dir_ / fs::path(c.file).filename();
    fs::copy_file(test::FixturePath(c.file), copy, fs::copy_options::overwrite_existing);
    {
      std::fstream f(copy, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(static_cast<std::streamoff>(fs::file_size(copy) - c.fromEnd));
      f.write(c.patch.data(), 8);
    }
    const CliRun whole = Run({"partitions", "--json", "MEDIUM"}, test::FixturePath(c.file));
    const CliRun r = Run({"partitions", "--json", "MEDIUM"}, copy.string());
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.out == whole.out) << c.file << ": " << r.out;
    EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    const CliRun scan = test::RunCli({"quick-scan", copy.string()}, dir_);
    EXPECT_EQ(scan.status, 0) << scan.err;
  }
}

TEST_F(ImageFormats, TheContentNotTheNameTellsTheFormat) {
  // Only the first piece of a split image stands for the whole: a later one is raw.
  const CliRun piece = Run({"partitions", "--json", "MEDIUM"}, test::FixturePath("images/hfsplus.002"));
  EXPECT_EQ(piece.status, 0) << piece.err;
  EXPECT_NE(piece.out.find("\"sizeBytes\": 1000000"), std::string::npos) << piece.out;
  // Renamed containers keep their format; a sparse VMDK names itself inside by its old name.
  const CliRun raw = Run({"partitions", "--json", "MEDIUM"}, test::FixturePath("images/hfsplus.img"));
  for (const auto& [from, to, format] : {std::tuple{"hfsplus.qcow2", "disk.img", "qcow2"},
                                         std::tuple{"hfsplus-sparse.vmdk", "renamed.bin", "vmdk"},
                                         std::tuple{"hfsplus-stream.vmdk", "other.vmdk", "vmdk"}}) {
    fs::copy_file(test::FixturePath(std::string("images/") + from), dir_ / to);
    std::string seen;
    const CliRun r = Run({"partitions", "--json", "MEDIUM"}, (dir_ / to).string(), &seen);
    EXPECT_EQ(r.status, 0) << to << ": " << r.err;
    EXPECT_TRUE(r.out == raw.out) << to << ": " << r.out;
    EXPECT_NE(seen.find(std::string("\"") + format + "\""), std::string::npos) << to << ": " << seen;
  }
  // A file dialog picks files: a sparse bundle's Info.plist stands for its bundle, another
  // folder is no medium.
  const std::string bundle = test::FixturePath("images/hfsplus.sparsebundle");
  const CliRun inside = test::RunCli({"partitions", "--json", bundle + "/Info.plist"}, dir_);
  EXPECT_EQ(inside.status, 0) << inside.err;
  EXPECT_TRUE(inside.out == test::RunCli({"partitions", "--json", bundle}, dir_).out) << inside.out;
  const CliRun folder = Run({"partitions", "MEDIUM"}, dir_.string());
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(folder.err.find("Is a directory"), std::string::npos) << folder.err;
}

}  // namespace
}  // namespace mendora
