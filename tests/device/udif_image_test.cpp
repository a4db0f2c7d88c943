#include "device/images/udif_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/fixture_path.h"

namespace mendora {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The writer's chunks: 64 sectors unless a file says otherwise.
constexpr std::size_t kChunk = 64 * 512;

Bytes Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint64_t Be64(const Bytes& b, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = v << 8 | b[at + i];
  return v;
}
void PutBe64(Bytes& b, std::size_t at, std::uint64_t v) {
  for (std::size_t i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}

// The whole disk read in pieces of `piece` bytes, stopping at the first read that fails.
Bytes ReadAll(ImageSource& source, std::size_t piece, int* error = nullptr) {
  Bytes out(source.Size());
  std::uint64_t at = 0;
  while (at < out.size()) {
    int e = 0;
    const std::size_t n = std::min<std::size_t>(piece, out.size() - at);
    const std::int64_t got = source.ReadAt(out.data() + at, n, at, &e);
    if (got <= 0 || static_cast<std::size_t>(got) != n) {
      if (error) *error = e;
      out.resize(at + static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
      break;
    }
    at += n;
  }
  return out;
}

bool LooksLike(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool yes = LooksLikeUdif(fd, fs::file_size(path));
  ::close(fd);
  return yes;
}

class UdifImage : public ::testing::Test {
 protected:
  void SetUp() override {
    MENDORA_NEED_FIXTURES("udif/disk.img", "udif/zlib.dmg", "udif/lzfse.dmg", "udif/rsrc.dmg");
    disk_ = Slurp(test::FixturePath("udif/disk.img"));
    dir_ = fs::temp_directory_path() / ("mendora-udif-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // A copy of a fixture with its bytes changed by `change`, as a file of its own.
  template <typename Change>
  std::string Damaged(const std::string& fixture, const char* name, Change change) {
    Bytes b = Slurp(test::FixturePath(fixture));
    change(b);
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return path;
  }
  Bytes disk_;
  fs::path dir_;
};

// Every kind of chunk reads back as the disk it was made of and as dmg2img converts it, in
// pieces that start and end inside chunks.
TEST_F(UdifImage, EachKindOfChunkReadsAsTheDiskAndAsDmg2imgConvertsIt) {
  for (const char* name : {"raw", "zlib", "bzip2", "adc", "mixed", "rsrc", "lzma"}) {
    SCOPED_TRACE(name);
    const std::string path = test::FixturePath(std::string("udif/") + name + ".dmg");
    EXPECT_TRUE(LooksLike(path));
    ImageOpenResult r = OpenUdifImage(path);
    ASSERT_TRUE(r.source) << r.error;
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(r.source->Format(), ImageFormat::Udif);
    ASSERT_EQ(r.source->Size(), disk_.size());
    const Bytes read = ReadAll(*r.source, 12345);
    EXPECT_TRUE(read == disk_);
    if (std::string_view(name) != "lzma") {  // dmg2img converts no LZMA chunks
      EXPECT_TRUE(read == Slurp(path + ".out"));
    }
    std::uint8_t tail[600];
    int error = 0;
    EXPECT_EQ(r.source->ReadAt(tail, sizeof tail, disk_.size() - 100, &error), 100);
    EXPECT_EQ(r.source->ReadAt(tail, sizeof tail, disk_.size(), &error), 0);
  }
  EXPECT_FALSE(LooksLike(test::FixturePath("udif/disk.img")));
}

TEST_F(UdifImage, ConcurrentReadsShareTheChunkCache) {
  ImageOpenResult r = OpenUdifImage(test::FixturePath("udif/mixed.dmg"));
  ASSERT_TRUE(r.source) << r.error;
  std::vector<Bytes> got(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] { got[t] = ReadAll(*r.source, 1000 + 2000 * t); });
  for (std::thread& t : threads) t.join();
  for (const Bytes& b : got) EXPECT_TRUE(b == disk_);
}

// LZFSE chunks leave the image open: they read as ENOTSUP, the warning counts them, the rest
// of the disk reads.
TEST_F(UdifImage, LzfseChunksReadAsNotSupportedAndAreCountedInTheWarning) {
  ImageOpenResult r = OpenUdifImage(test::FixturePath("udif/lzfse.dmg"));
  ASSERT_TRUE(r.source) << r.error;
  ASSERT_EQ(r.source->Size(), disk_.size());
  std::size_t unsupported = 0, first = 0;
  for (std::size_t at = 0; at < disk_.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, disk_.size() - at);
    Bytes b(n);
    int error = 0;
    const std::int64_t got = r.source->ReadAt(b.data(), n, at, &error);
    if (got == -1 && error == ENOTSUP) {
      if (unsupported++ == 0) first = at;
    } else {
      ASSERT_EQ(got, static_cast<std::int64_t>(n)) << at;
      EXPECT_TRUE(std::equal(b.begin(), b.end(), disk_.begin() + static_cast<std::ptrdiff_t>(at)));
    }
  }
  ASSERT_GT(unsupported, 1u);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(r.warnings[0].find("LZFSE"), std::string::npos) << r.warnings[0];
  EXPECT_EQ(r.warnings[0].rfind(std::to_string(unsupported) + " chunks (" +
                                    std::to_string(unsupported * kChunk) + " bytes of the disk)",
                                0),
            0u)
      << r.warnings[0];
  // A read from the chunk before into an LZFSE chunk delivers the bytes before it.
  Bytes b(2000);
  int error = 0;
  EXPECT_EQ(r.source->ReadAt(b.data(), b.size(), first - 500, &error), 500);
  EXPECT_EQ(error, ENOTSUP);
}

// A damaged zlib or .xz stream: its chunk reads as EIO, every other chunk still reads.
TEST_F(UdifImage, ADamagedCompressedChunkReadsAsEioAndTheRestStillReads) {
  for (const char* kind : {"zlib", "lzma"}) {
    SCOPED_TRACE(kind);
    const bool xz = std::string_view(kind) == "lzma";
    // The data fork begins with the first chunk's stream (the partition map's, which shrinks).
    const std::string path =
        Damaged(std::string("udif/") + kind + ".dmg", "bad-stream.dmg", [xz](Bytes& b) {
          ASSERT_EQ(b[0], xz ? 0xFD : 0x78);
          b[xz ? 40 : 10] ^= 0xff;  // past the .xz stream's header
        });
    ImageOpenResult r = OpenUdifImage(path);
    ASSERT_TRUE(r.source) << r.error;
    std::size_t damaged = 0;
    for (std::size_t at = 0; at < disk_.size(); at += kChunk) {
      const std::size_t n = std::min(kChunk, disk_.size() - at);
      Bytes b(n);
      int error = 0;
      const std::int64_t got = r.source->ReadAt(b.data(), n, at, &error);
      if (got == -1) {
        EXPECT_EQ(error, EIO);
        ++damaged;
      } else {
        ASSERT_EQ(got, static_cast<std::int64_t>(n)) << at;
        EXPECT_TRUE(
            std::equal(b.begin(), b.end(), disk_.begin() + static_cast<std::ptrdiff_t>(at)));
      }
    }
    EXPECT_EQ(damaged, 1u);
  }
}

// Damaged trailers and tables: no image, and a reason that says what is wrong.
TEST_F(UdifImage, DamagedStructuresAreRefusedWithTheReason) {
  struct Case {
    const char* name;
    const char* fixture;
    void (*change)(Bytes&);
    const char* reason;
  };
  const Case cases[] = {
      {"truncated", "udif/zlib.dmg", [](Bytes& b) { b.resize(b.size() - 300); },
       "no \"koly\" trailer"},
      // The middle of the data fork lost, the trailer moved to point at the property list
      // still: the last chunks lie beyond the file's end.
      {"table-past-end", "udif/zlib.dmg",
       [](Bytes& b) {
         const std::size_t k = b.size() - 512;
         const std::uint64_t dataLength = Be64(b, k + 0x20), xml = Be64(b, k + 0xd8);
         const std::uint64_t cut = 200000;
         b.erase(b.begin() + static_cast<std::ptrdiff_t>(dataLength / 2),
                 b.begin() + static_cast<std::ptrdiff_t>(dataLength / 2 + cut));
         PutBe64(b, b.size() - 512 + 0x20, dataLength - cut);
         PutBe64(b, b.size() - 512 + 0xd8, xml - cut);
       },
       "points past the file's end"},
      {"plist-cut", "udif/zlib.dmg",
       [](Bytes& b) {
         const std::string end = "</plist>";
         auto at = std::search(b.begin(), b.end(), end.begin(), end.end());
         std::fill(at, at + 8, ' ');
       },
       "not well-formed"},
      // A "mish" table in the resource fork claiming more chunks than it holds.
      {"chunk-count", "udif/rsrc.dmg",
       [](Bytes& b) {
         const std::string mish = "mish";
         auto at =
             std::search(b.begin() + static_cast<std::ptrdiff_t>(Be64(b, b.size() - 512 + 0x28)),
                         b.end(), mish.begin(), mish.end());
         at[0xc8] = 0x7f;
       },
       "chunks, its"},
      {"encrypted", "udif/zlib.dmg", [](Bytes& b) { std::memcpy(b.data(), "encrcdsa", 8); },
       "encrypted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Damaged(c.fixture, c.name, c.change);
    const ImageOpenResult r = OpenUdifImage(path);
    EXPECT_FALSE(r.source);
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
  }
  const ImageOpenResult missing = OpenUdifImage((dir_ / "missing.dmg").string());
  EXPECT_EQ(missing.error, std::strerror(ENOENT));
}

}  // namespace
}  // namespace mendora
