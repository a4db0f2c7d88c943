// The disk images in container formats, read through the sector reader: every format's disk is
// the raw image byte for byte, from copies of one reader on several threads at once, and the
// split image is told by the name of its first piece.
#include "device/images/image_formats.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "device/image_file.h"
#include "device/sector_reader.h"
#include "tests/support/fixture_path.h"

namespace mendora {
namespace {

namespace fs = std::filesystem;

std::vector<char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ImageContainers, CopiesOfOneReaderOnSeveralThreadsEachReadTheRawDisk) {
  MENDORA_NEED_FIXTURES("images/hfsplus.img", "images/hfsplus-overlay.qcow2");
  const std::vector<char> raw = FileBytes(test::FixturePath("images/hfsplus.img"));
  ASSERT_FALSE(raw.empty());
  for (const char* file : {"hfsplus-stream.vmdk", "hfsplus-dynamic.vhd", "hfsplus-fixed.vhd", "hfsplus.vhdx",
                           "hfsplus-compressed.qcow2", "hfsplus-overlay.qcow2", "hfsplus-multi.E01", "hfsplus.001"}) {
    DeviceList devices;
    std::string why;
    ASSERT_TRUE(OpenImageFile(test::FixturePath(std::string("images/") + file), devices, &why)) << file << ": " << why;
    DiskDevice& disk = devices.front();
    EXPECT_NE(disk.imageFormat, ImageFormat::Raw) << file;
    ASSERT_EQ(disk.sizeBytes, raw.size()) << file;
    SectorReader opened{-1, &disk};
    ASSERT_TRUE(opened.Open()) << file;
    EXPECT_FALSE(opened.CanCopyRange()) << file;  // the file's bytes are not the disk's
    // Each thread reads the whole disk in pieces of its own length, from its own end.
    std::vector<std::vector<char>> seen(4, std::vector<char>(raw.size()));
    std::vector<int> unread(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
      threads.emplace_back([&, t, reader = opened] () mutable {
        const std::uint64_t piece = std::uint64_t{4096} << (3 * t);  // 4 KiB .. 2 MiB
        const std::uint64_t pieces = (raw.size() + piece - 1) / piece;
        for (std::uint64_t i = 0; i < pieces; ++i) {
          const std::uint64_t at = (t % 2 == 0 ? i : pieces - 1 - i) * piece;
          const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(piece, raw.size() - at));
          if (!reader.Fill(seen[t].data() + at, length, at).unread.empty()) ++unread[t];
        }
      });
    }
    for (std::thread& t : threads) t.join();
    for (std::size_t t = 0; t < seen.size(); ++t) {
      EXPECT_EQ(unread[t], 0) << file << " thread " << t;
      EXPECT_TRUE(seen[t] == raw) << file << ": thread " << t << " read other bytes";
    }
    // Past the disk's end a read delivers nothing.
    char past[512];
    EXPECT_EQ(opened.Read(past, sizeof past, raw.size()), 0u) << file;
    EXPECT_EQ(opened.lastError, 0) << file;
    opened.Close();
  }
}

TEST(ImageContainers, ASplitImageIsToldByItsFirstPieceAndTheOneAfterIt) {
  MENDORA_NEED_FIXTURES("images/hfsplus.001");
  const fs::path dir = fs::temp_directory_path() / ("mendora-split-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* name : {"a.aa", "a.ab", "b.000", "b.001", "c.01", "d.001", "e.aa", "f.ab", "f.ac"})
    fs::copy_file(test::FixturePath("images/hfsplus.001"), dir / name);
  const struct {
    const char* name;
    ImageFormat format;
  } cases[] = {
      {"a.aa", ImageFormat::Split}, {"a.ab", ImageFormat::Raw},   {"b.000", ImageFormat::Split},
      {"b.001", ImageFormat::Raw},  {"c.01", ImageFormat::Raw},   // no c.02
      {"d.001", ImageFormat::Raw},  // no d.002
      {"e.aa", ImageFormat::Raw},   {"f.ab", ImageFormat::Raw},   // only a first piece counts
  };
  for (const auto& c : cases) {
    const std::string path = (dir / c.name).string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(RecogniseImage(fd, path), c.format) << c.name;
    ::close(fd);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mendora
