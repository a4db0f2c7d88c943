// Ends found from the structure of real files (tests/fixtures/gen-ends.sh) placed between
// pseudo-random bytes and scanned in chunks, as the file-type scan reads a medium.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scan/scan_info.h"
#include "scan/signatures.h"
#include "tests/support/cli_run.h"
#include "tests/support/fixture_path.h"

namespace mendora {
namespace {

constexpr std::size_t kSector = 512;
constexpr std::size_t kLead = 2 * kSector;  // filler before the first file

std::string Filler(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

std::size_t SectorsUp(std::size_t n) { return (n + kSector - 1) / kSector * kSector; }

// The scan over the whole image in chunks of `chunk` bytes, each with a 4 KiB look-ahead.
SignatureIndex Scan(const std::string& image, HitEnds ends, std::size_t chunk) {
  SignatureIndex index;
  FileTypeSelection all;
  all.fill(1);
  SignatureScan scan(index, kSector, all, ends, image.size());
  const auto* data = reinterpret_cast<const std::uint8_t*>(image.data());
  for (std::size_t at = 0; at < image.size(); at += chunk) {
    const std::size_t length = std::min(chunk, image.size() - at);
    const std::size_t available = std::min(image.size() - at, chunk + 4096);
    scan.Examine(std::span<const std::uint8_t>(data + at, available), length, at);
  }
  return index;
}

const SignatureHit* HitAt(const SignatureIndex& index, std::uint64_t offset) {
  const auto it = index.find(offset);
  return it == index.end() ? nullptr : &*it;
}

std::uint32_t Be32(const std::string& s, std::size_t at) {
  return signature_bytes::Be32(reinterpret_cast<const std::uint8_t*>(s.data()), at);
}
void PutBe32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// A damage to a few bytes of the file that its structure cannot get past; none where the
// format's end is just where its units stop (MP3 without a tag, MPEG program streams).
std::optional<std::string> Damaged(EndRule rule, std::string f) {
  using namespace ends;
  if (rule == Jpeg) {
    f.replace(f.size() - 2, 2, std::string(2, '\0'));  // no end-of-image marker
  } else if (rule == Png) {
    PutBe32(f, 33, 0x7FFFFFF0);  // the chunk after IHDR runs past the image
  } else if (rule == Gif) {
    const auto flags = static_cast<std::uint8_t>(f[10]);
    f[13 + ((flags & 0x80) ? 3u << ((flags & 7) + 1) : 0)] = 0;  // no block introducer
  } else if (rule == Psd) {
    std::size_t at = 26;
    at += 4 + Be32(f, at);
    at += 4 + Be32(f, at);
    PutBe32(f, at, 0x7FFFFFF0);  // the layer section runs past the image
  } else if (rule == Tiff) {
    PutBe32(f, 4, 0x7FFFFFF0);  // the first directory lies past the image
  } else if (rule == IsoMedia) {
    std::size_t at = 0;
    while (at + 8 <= f.size() && f.compare(at + 4, 4, "moov") != 0) at += Be32(f, at);
    PutBe32(f, at, 0xFFFFFFF0);  // the movie box runs past the image
  } else if (rule == Zip) {
    f[f.rfind("PK\x05\x06") + 3] = 7;
  } else if (rule == Pdf) {
    ReplaceAll(f, "%%EOF", "%%EOX");
  } else if (rule == Compound) {
    f[30] = 10;  // no sector size of the format
  } else if (rule == Bplist) {
    ++f[f.size() - 1];  // the offset table's offset misses the trailer
  } else if (rule == Xml || rule == Rtf) {
    f[f.size() / 2] = 0;
  } else if (rule == Mp3 && f.compare(0, 3, "ID3") == 0) {
    const std::size_t tag = 10 + ((std::size_t{static_cast<std::uint8_t>(f[6])} << 21) |
                                  (std::size_t{static_cast<std::uint8_t>(f[7])} << 14) |
                                  (std::size_t{static_cast<std::uint8_t>(f[8])} << 7) | static_cast<std::uint8_t>(f[9]));
    f[tag] = 0;  // no frame after the tag
  } else if (rule == Flac) {
    f[f.size() / 2] = static_cast<char>(~f[f.size() / 2]);  // a frame whose CRC-16 fails
  } else if (rule == Gzip) {
    f[f.size() - 4] = static_cast<char>(f[f.size() - 4] + 1);  // a length the data does not have
  } else if (rule == Xcf) {
    PutBe32(f, 14, 0);  // an image without a width
  } else if (rule == Ogg) {
    const std::size_t second = 27 + static_cast<std::uint8_t>(f[26]) +
                               [&] {
                                 std::size_t sum = 0;
                                 for (std::size_t i = 0; i < static_cast<std::uint8_t>(f[26]); ++i) sum += static_cast<std::uint8_t>(f[27 + i]);
                                 return sum;
                               }();
    f[second + 3] = 'X';
  } else {
    return std::nullopt;
  }
  return f;
}

struct Sample {
  std::string name;
  std::uint32_t type;
  std::string bytes;
};

class StructureEnds : public ::testing::Test {
 protected:
  void SetUp() override {
    MENDORA_NEED_FIXTURES("ends/manifest");
    std::istringstream lines(test::Slurp(test::FixturePath("ends/manifest")));
    std::string name, type;
    while (lines >> name >> type) {
      const auto id = FileTypeByName(type);
      ASSERT_TRUE(id) << type;
      samples_.push_back({name, *id, test::Slurp(test::FixturePath("ends/files/" + name))});
    }
    ASSERT_GT(samples_.size(), 20u);
  }
  std::vector<Sample> samples_;
};

// Each file twice, the copy in the sector after the first one's end, between filler: a
// file whose type has an end rule ends where it does; a header's size stays; the size rule
// alone gives the header's size or none.
TEST_F(StructureEnds, WholeFilesEndWhereTheyDo) {
  for (const Sample& s : samples_) {
    SCOPED_TRACE(s.name);
    const FileType& row = kFileTypes[s.type];
    const std::size_t second = kLead + SectorsUp(s.bytes.size());
    std::string image = Filler(kLead, 1) + s.bytes;
    image += Filler(second - image.size(), 2) + s.bytes;
    image += Filler(SectorsUp(image.size()) + 4 * kSector - image.size(), 3);
    const auto header = row.size(reinterpret_cast<const std::uint8_t*>(s.bytes.data()));
    for (const std::size_t chunk : {std::size_t{8192}, std::size_t{2} << 20}) {
      const SignatureIndex index = Scan(image, HitEnds::Structure, chunk);
      for (const std::size_t at : {kLead, second}) {
        const SignatureHit* hit = HitAt(index, at);
        ASSERT_NE(hit, nullptr) << at;
        EXPECT_EQ(hit->fileType, s.type);
        if (row.end != nullptr) {
          EXPECT_EQ(hit->size, s.bytes.size()) << "chunk " << chunk;
          EXPECT_EQ(hit->sizeSource, HitSizeSource::Structure);
        } else {
          EXPECT_EQ(hit->size, header);
          EXPECT_EQ(hit->sizeSource, header != 0 ? HitSizeSource::Header : HitSizeSource::NextHit);
        }
      }
    }
    const SignatureIndex rule = Scan(image, HitEnds::HeaderOrNextHit, 2 << 20);
    ASSERT_NE(HitAt(rule, kLead), nullptr);
    EXPECT_EQ(HitAt(rule, kLead)->size, header);
    EXPECT_EQ(HitAt(rule, kLead)->sizeSource, header != 0 ? HitSizeSource::Header : HitSizeSource::NextHit);
  }
}

// A file cut by another hit inside it, or whose structure is damaged, keeps the size rule's
// size; so does one that runs to the scanned range's end without closing.
TEST_F(StructureEnds, CutOrDamagedFilesKeepTheSizeRule) {
  using namespace std::string_literals;
  const std::string png = "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s + std::string(17, '\0');
  int damaged = 0;
  for (const Sample& s : samples_) {
    const EndRule rule = kFileTypes[s.type].end;
    if (rule == nullptr) continue;
    SCOPED_TRACE(s.name);
    const std::string tail = Filler(8 * kSector, 4);
    if (s.bytes.size() > 2 * kSector) {
      // At an odd sector, so never where a unit of 1, 2 or 4 sectors would end.
      const std::size_t cut = (s.bytes.size() / 2 / kSector | 1) * kSector;
      std::string image = Filler(kLead, 1) + s.bytes + tail;
      image.replace(kLead + cut, png.size(), png);
      const SignatureIndex index = Scan(image, HitEnds::Structure, 8192);
      ASSERT_NE(HitAt(index, kLead), nullptr);
      EXPECT_EQ(HitAt(index, kLead)->size, 0u);
      EXPECT_EQ(HitAt(index, kLead)->sizeSource, HitSizeSource::NextHit);
      ASSERT_NE(HitAt(index, kLead + cut), nullptr);

      // Cut by the range's end.
      const std::string shortImage = Filler(kLead, 1) + s.bytes.substr(0, cut);
      EXPECT_EQ(HitAt(Scan(shortImage, HitEnds::Structure, 8192), kLead)->size, 0u);
    }
    const std::optional<std::string> broken = Damaged(rule, s.bytes);
    if (!broken) continue;
    ++damaged;
    const SignatureIndex index = Scan(Filler(kLead, 1) + *broken + tail, HitEnds::Structure, 8192);
    ASSERT_NE(HitAt(index, kLead), nullptr);
    EXPECT_EQ(HitAt(index, kLead)->fileType, s.type);
    EXPECT_EQ(HitAt(index, kLead)->size, 0u);
  }
  EXPECT_GT(damaged, 15);
}

// Frames of an MP3 that start on a sector boundary pass the frame test: following the file,
// the scan takes them as its own frames; by the size rule alone each is a hit of its own.
TEST_F(StructureEnds, FramesPassingTheTestInsideAnMp3AreItsOwn) {
  const auto mp3 = std::find_if(samples_.begin(), samples_.end(), [](const Sample& s) { return s.name == "aligned.mp3"; });
  ASSERT_NE(mp3, samples_.end());
  const std::string image = Filler(kLead, 1) + mp3->bytes + Filler(SectorsUp(mp3->bytes.size()) - mp3->bytes.size() + 4 * kSector, 6);
  const auto inside = [&](const SignatureIndex& index) {
    std::vector<std::uint64_t> at;
    for (const SignatureHit& h : index)
      if (h.offset > kLead && h.offset < kLead + mp3->bytes.size()) at.push_back(h.offset);
    return at;
  };
  const SignatureIndex rule = Scan(image, HitEnds::HeaderOrNextHit, 8192);
  ASSERT_GT(inside(rule).size(), 2u);
  for (const std::uint64_t at : inside(rule)) EXPECT_EQ(HitAt(rule, at)->fileType, mp3->type) << at;
  for (const std::size_t chunk : {std::size_t{4096}, std::size_t{8192}}) {
    const SignatureIndex index = Scan(image, HitEnds::Structure, chunk);
    EXPECT_TRUE(inside(index).empty());
    ASSERT_NE(HitAt(index, kLead), nullptr);
    EXPECT_EQ(HitAt(index, kLead)->size, mp3->bytes.size());
  }
}

// Saved scan information keeps sizes, not where they come from: a load gives each hit the
// source the scan gave it (structure, header or next hit).
TEST_F(StructureEnds, ALoadedScanSaysWhereEachSizeCameFrom) {
  std::string image;
  for (const Sample& s : samples_) image += Filler(kLead, image.size()) + s.bytes + Filler(SectorsUp(s.bytes.size()) - s.bytes.size(), 5);
  // The first half of a file whose structure is followed, at the end: up to the next hit.
  image += Filler(kLead, 7) + samples_.front().bytes.substr(0, samples_.front().bytes.size() / 2);
  DiskDevice scanned;
  scanned.path = scanned.displayName = "/media/ends.img";
  scanned.scanState.signatures = Scan(image, HitEnds::Structure, 2 << 20);
  std::set<HitSizeSource> sources;
  for (const SignatureHit& h : scanned.scanState.signatures) sources.insert(h.sizeSource);
  ASSERT_EQ(sources.size(), 3u);
  const std::string path = (std::filesystem::temp_directory_path() / ("mendora-ends-" + std::to_string(::getpid()) + ".mndscn")).string();
  ASSERT_TRUE(SaveScanInformation(scanned, path, nullptr, true));
  DiskDevice loaded;
  loaded.path = loaded.displayName = scanned.path;
  EXPECT_EQ(OpenScanInformation(loaded, path, nullptr), ScanInfoResult::Loaded);
  std::filesystem::remove(path);
  ASSERT_EQ(loaded.scanState.signatures.size(), scanned.scanState.signatures.size());
  auto it = loaded.scanState.signatures.begin();
  for (const SignatureHit& h : scanned.scanState.signatures) {
    EXPECT_EQ(it->size, h.size) << h.offset;
    EXPECT_EQ(it->sizeSource, h.sizeSource) << h.offset;
    ++it;
  }
}

}  // namespace
}  // namespace mendora
