#include "scan/signatures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace mendora {
namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFF;

// A sector-sized buffer with pieces of text placed at their offsets.
struct Piece {
  std::size_t at;
  std::string bytes;
};

std::vector<std::uint8_t> Sector(const std::vector<Piece>& pieces, std::size_t size = 2048) {
  std::vector<std::uint8_t> b(size, 0);
  for (const Piece& p : pieces) std::memcpy(b.data() + p.at, p.bytes.data(), p.bytes.size());
  return b;
}

std::string Le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
std::string Le16(std::uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
using namespace std::string_literals;

// The cases below are the tests of the first table's types, which later types widen.
FileTypeSelection All() { return *ParseFileTypeList("classic"); }
FileTypeSelection Only(std::initializer_list<FileTypeId> types) {
  FileTypeSelection s{};
  for (FileTypeId t : types) s[static_cast<std::uint32_t>(t)] = 1;
  return s;
}

std::vector<Piece> Bmp(std::uint16_t bits, std::uint32_t compression, std::uint32_t dataOffset = 54) {
  return {{0, "BM"}, {2, Le32(123456)}, {6, Le32(0)}, {10, Le32(dataOffset)}, {14, Le32(40)},
          {28, Le16(bits)}, {30, Le32(compression)}};
}

struct Case {
  const char* what;
  std::vector<Piece> pieces;
  std::uint32_t type;  // kNone: no hit
  std::uint64_t size = 0;
  FileTypeSelection selection = All();
};

TEST(Signatures, EachTestAndItsEdges) {
  const std::string mtsPat = "\0\0\xB0\x11\0\0\xC1\0\0\0\0\xE0\x1F\0\x01\xE1\0\x23\x5A\xAB"s;
  const std::vector<Case> cases = {
      {"JPEG JFIF", {{0, "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"s}}, 0},
      {"JPEG quantisation table first, Exif at 6", {{0, "\xFF\xD8\xFF\xDB\x00\x10" "Exif\x00"s}}, 0},
      {"JPEG without JFIF or Exif at 6", {{0, "\xFF\xD8\xFF\xDB\x00\x43\x00\x01\x02\x03\x00"s}}, kNone},
      {"JPEG starting with C0", {{0, "\xFF\xD8\xFF\xC0\x00\x10JFIF\x00"s}}, kNone},
      {"JPEG byte 10 not zero", {{0, "\xFF\xD8\xFF\xE0\x00\x10JFIF\x01"s}}, kNone},
      {"PNG", {{0, "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s}}, 1},
      {"PNG without IHDR", {{0, "\x89PNG\r\n\x1A\n\0\0\0\x0DIDAT"s}}, kNone},
      {"GIF89a", {{0, "GIF89a"}}, 2},
      {"GIF87a", {{0, "GIF87a"}}, 2},
      {"GIF88a", {{0, "GIF88a"}}, kNone},
      {"TIFF little-endian", {{0, "II*\0"s}}, 3},
      {"TIFF big-endian", {{0, "MM\0*"s}}, 3},
      {"PSD", {{0, "8BPS\0\x01\0\0\0\0\0\0"s}}, 4},
      {"PSD version 2", {{0, "8BPS\0\x02\0\0\0\0\0\0"s}}, kNone},
      {"BMP 24 bits, size from header", Bmp(24, 0), 5, 123456},
      {"BMP 32 bits, bitfields", Bmp(32, 3), 5, 123456},
      {"BMP 2 bits", Bmp(2, 0), kNone},
      {"BMP compression 4", Bmp(24, 4), kNone},
      {"BMP data offset not header + 14", Bmp(24, 0, 60), kNone},
      {"SWF compressed", {{0, "CWS\x0A"}, {4, Le32(5000)}}, 7, 5000},
      {"SWF uncompressed is not tested", {{0, "FWS\x0A"}, {4, Le32(5000)}}, kNone},
      {"AVI RIFF size 1000", {{0, "RIFF"}, {4, Le32(1000)}, {8, "AVI LIST"}, {20, "hdrlavih"}}, 12, 1008},
      {"AVI RIFF size at its largest", {{0, "RIFF"}, {4, Le32(0xFFFFFFFF)}, {8, "AVI LIST"}, {20, "hdrlavih"}}, 12,
       0x100000007ull},
      {"RIFF AVI without hdrl", {{0, "RIFF"}, {4, Le32(1000)}, {8, "AVI LIST"}, {20, "movi"}}, kNone},
      {"MP4 mp42/mp42", {{4, "ftypmp42"}, {16, "mp42"}}, 13},
      {"MP4 isom/isom", {{4, "ftypisom"}, {16, "isom"}}, 13},
      {"MP4 mp42 then isom: not recorded", {{4, "ftypmp42"}, {16, "isom"}}, kNone},
      {"3GP", {{4, "ftypmmp4"}}, 14},
      {"WAV fmt", {{0, "RIFF"}, {4, Le32(36)}, {8, "WAVEfmt "}}, 15, 44},
      {"WAV bext", {{0, "RIFF"}, {4, Le32(36)}, {8, "WAVEbext"}}, 15, 44},
      {"MOV qt/mp42", {{4, "ftypqt  "}, {16, "mp42"}}, 16},
      {"MOV qt/qt", {{4, "ftypqt  "}, {16, "qt  "}}, 16},
      {"MOV qt/isom", {{4, "ftypqt  "}, {16, "isom"}}, kNone},
      {"MTS", {{0, "\x01\x02\x03\x04\x47\x40"s}, {8, mtsPat}}, 17},
      {"MTS table byte off", {{0, "\0\0\0\0\x47\x40"s}, {8, mtsPat.substr(0, 19) + "\xAC"}}, kNone},
      {"XML", {{0, "<?xml version=\"1.0\"?>"}}, 19},
      {"XML without version", {{0, "<?xml encoding"}}, kNone},
      {"RTF", {{0, "{\\rtf1\\ansi"}}, 20},
      {"PDF", {{0, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"s}}, 22},
      {"PDF with CR LF after the version", {{0, "%PDF-1.4\r\n%\xE2\xE3\xCF\xD3"s}}, kNone},
      {"compound file", {{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s}}, 23},
      {"DOCX wins over ZIP", {{0, "PK\x03\x04"}, {26, Le32(19)}, {30, "[Content_Types].xml"}, {49, "PK\x03\x04"}}, 24},
      {"ZIP, folder first", {{0, "PK\x03\x04"}, {26, Le16(4) + Le16(0)}, {30, "dir/"}, {34, "PK\x03\x04"}}, 26},
      {"ZIP, name of 1024", {{0, "PK\x03\x04"}, {26, Le16(1024) + Le16(0)}, {1054, "PK\x03\x04"}}, 26},
      {"ZIP, name of 1025", {{0, "PK\x03\x04"}, {26, Le16(1025) + Le16(0)}, {1055, "PK\x03\x04"}}, kNone},
      {"ZIP, an extra field makes the 32-bit length huge",
       {{0, "PK\x03\x04"}, {26, Le16(4) + Le16(1)}, {34, "PK\x03\x04"}}, kNone},
      {"ZIP, first member with data", {{0, "PK\x03\x04"}, {26, Le16(5) + Le16(0)}, {30, "a.txt"}, {35, "hello"}}, kNone},
      {"RAR 4", {{0, "Rar!\x1A\x07\0"s}}, 25},
      {"RAR 5", {{0, "Rar!\x1A\x07\x01\0"s}}, kNone},
      {"CHM", {{0, "ITSF"}, {4, Le32(3)}}, 27},
      {"CHM version 2", {{0, "ITSF"}, {4, Le32(2)}}, kNone},
      {"LNK", {{0, Le32(76) + Le32(0x00021401)}}, 28},
      {"only ISO selected", {{0, "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"s}}, kNone, 0, Only({FileTypeId::Iso})},
      {"type not selected", {{0, "GIF89a"}}, kNone, 0, Only({FileTypeId::Jpg, FileTypeId::Png})},
      {"DOCX header with only ZIP selected and no second header",
       {{0, "PK\x03\x04"}, {26, Le32(19)}, {30, "[Content_Types].xml"}}, kNone, 0, Only({FileTypeId::Zip})},
      {"DOCX not selected, folder-first ZIP shape",
       {{0, "PK\x03\x04"}, {26, Le16(18)}, {30, "[Content_Types].xm"}, {48, "PK\x03\x04"}}, 26, 0, Only({FileTypeId::Zip})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bytes = Sector(c.pieces);
    const auto match = MatchSignature(bytes, c.selection);
    SignatureIndex index;
    ExamineSignatures(index, 512, bytes, 512, 4096, c.selection);
    if (c.type == kNone) {
      EXPECT_FALSE(match.has_value());
      EXPECT_TRUE(index.empty());
      continue;
    }
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->fileType, c.type);
    EXPECT_EQ(match->size, c.size);
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index.begin()->offset, 4096u);
    EXPECT_EQ(index.begin()->fileType, c.type);
    EXPECT_EQ(index.begin()->size, c.size);
  }
}

TEST(Signatures, PositionsAreSectorAlignedAndBelowTheLastWholeSector) {
  std::vector<std::uint8_t> b(8192, 0);
  for (std::size_t at : {0u, 1024u, 1100u, 3072u, 4096u}) std::memcpy(b.data() + at, "GIF89a", 6);
  SignatureIndex index;
  // 4095 bytes to examine: whole sectors 0..3, so the hit at 4096 (look-ahead) is not a position.
  EXPECT_EQ(ExamineSignatures(index, 1024, b, 4095, 0, All()), 2u);
  std::vector<std::uint64_t> offsets;
  for (const auto& h : index) offsets.push_back(h.offset);
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, 1024}));  // 3072 lies in the partial sector
}

TEST(Signatures, FirstHitAtAnOffsetStays) {
  const auto gif = Sector({{0, "GIF89a"}});
  SignatureIndex index;
  ExamineSignatures(index, 512, gif, 512, 0, All());
  // Another scan finds another type at the same offset: the first hit stays.
  const auto png = Sector({{0, "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s}});
  EXPECT_EQ(ExamineSignatures(index, 512, png, 512, 0, All()), 0u);
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index.begin()->fileType, 2u);
}

TEST(Signatures, LookAheadComesFromTheBufferAndPastItsEndCountsAsZeros) {
  // A ZIP whose second header lies beyond the examined length but inside the buffer.
  std::vector<std::uint8_t> b(2048, 0xAA);
  const std::string zip = "PK\x03\x04"s + std::string(22, '\0') + Le16(1024) + Le16(0);
  std::memcpy(b.data() + 512, zip.data(), zip.size());
  std::memcpy(b.data() + 512 + 1054, "PK\x03\x04", 4);
  SignatureIndex index;
  ExamineSignatures(index, 512, b, 1024, 0, All());
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index.begin()->offset, 512u);
  // The same header with the buffer ending before the second header: no hit, no read past it.
  SignatureIndex cut;
  ExamineSignatures(cut, 512, std::span<const std::uint8_t>(b.data(), 1024), 1024, 0, All());
  EXPECT_TRUE(cut.empty());
  // A test needing bytes past the end that would be zeros: a BMP whose fields are all 0 past
  // the end of a 512-byte buffer fails on the bit count, a CHM at the very end passes.
  std::vector<std::uint8_t> tail(512, 0);
  std::memcpy(tail.data(), "ITSF\x03", 5);
  SignatureIndex end;
  ExamineSignatures(end, 512, tail, 512, 0, All());
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end.begin()->fileType, 27u);
}

TEST(Signatures, TypeLists) {
  auto s = ParseFileTypeList("jpg, PNG,doc-xls-ppt,,3gp");
  ASSERT_TRUE(s.has_value());
  FileTypeSelection want{};
  want[0] = want[1] = want[23] = want[14] = 1;
  EXPECT_EQ(*s, want);
  auto all = ParseFileTypeList("ALL");
  ASSERT_TRUE(all.has_value());
  for (auto f : *all) EXPECT_EQ(f, 1u);
  std::string bad;
  EXPECT_FALSE(ParseFileTypeList("JPG,JPEG", &bad).has_value());
  EXPECT_EQ(bad, "JPEG");
  EXPECT_EQ(FileTypeByName("docx-xlsx-pptx"), 24u);
  EXPECT_EQ(FileTypeName(28), "LNK");
  EXPECT_EQ(FileTypeName(kFileTypeCount), "");
  // "classic" is the first table: types 0 to 28.
  const auto first = ParseFileTypeList("classic,mp3");
  ASSERT_TRUE(first.has_value());
  for (std::uint32_t t = 0; t < kFileTypeCount; ++t) EXPECT_EQ((*first)[t], t < 29 || t == 40 ? 1u : 0u) << t;
}

}  // namespace
}  // namespace mendora
