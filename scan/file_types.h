// The file types found by their content signatures. Everything about a type is one row of
// kFileTypes: its stored number, its name, its test, its size rule and its end rule; adding a
// signature is adding (or filling) one row here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "scan/ends/ends.h"

namespace mendora {

// The numbers are stored in scan results and saved files, so they never change.
enum class FileTypeId : std::uint32_t {
  Jpg = 0, Png = 1, Gif = 2, Tif = 3, Psd = 4, Bmp = 5, Rm = 6, Swf = 7, Rmvb = 8, Asf = 9,
  Wma = 10, Mpg = 11, Avi = 12, Mp4 = 13, ThreeGp = 14, Wav = 15, Mov = 16, Mts = 17, Mdb = 18,
  Xml = 19, Rtf = 20, Iso = 21, Pdf = 22, DocXlsPpt = 23, DocxXlsxPptx = 24, Rar = 25, Zip = 26,
  Chm = 27, Lnk = 28,
  // Types beyond the first 29: wider tests of formats above, and formats they do not cover.
  PdfAny = 29, JpgAny = 30, Docx = 31, Xlsx = 32, Pptx = 33, Odt = 34, Ods = 35, Odp = 36, Epub = 37,
  ZipAny = 38, Mp4Any = 39, Mp3 = 40, Mpeg = 41, Ogg = 42, Flac = 43, Aiff = 44, Sqlite = 45,
  Bplist = 46, Xcf = 47, SevenZip = 48, Webp = 49, BmpAny = 50, Gzip = 51,
};

// Types 0 to 28 are the first table, which `--types classic` selects.
inline constexpr std::uint32_t kFirstTableTypes = 29;

// The furthest a test looks past the tested position (the MP3 test's frames, the package
// tests' member names); the file-type scan's 4 KiB look-ahead holds it.
inline constexpr std::size_t kSignatureReach = 4094;

// A test reads the window at a tested position: kSignatureReach + 2 bytes, zeros past the data.
using SignatureTest = bool (*)(const std::uint8_t* window);
// The file's size from its header; 0 when the header does not say.
using SizeRule = std::uint64_t (*)(const std::uint8_t* window);

struct FileType {
  FileTypeId id;
  std::string_view name;  // shown to the user and used in folder and file names
  // The values the byte at leadAt must have for the test to pass, so that a position can skip
  // every test at once; leadAt is 0 or 4.
  std::size_t leadAt;
  std::string_view lead;
  SignatureTest test;  // nullptr: the type can be selected but no scan finds it
  SizeRule size;
  // Follows the file's structure to its end (scan/ends/); nullptr: the size rule alone.
  EndRule end = nullptr;
};

// The byte tests the rows are written in, and the table.
namespace signature_bytes {

inline std::uint32_t Le32(const std::uint8_t* p, std::size_t at) {
  return static_cast<std::uint32_t>(p[at]) | static_cast<std::uint32_t>(p[at + 1]) << 8 |
         static_cast<std::uint32_t>(p[at + 2]) << 16 | static_cast<std::uint32_t>(p[at + 3]) << 24;
}
inline std::uint16_t Le16(const std::uint8_t* p, std::size_t at) {
  return static_cast<std::uint16_t>(p[at] | p[at + 1] << 8);
}
inline std::uint64_t Le64(const std::uint8_t* p, std::size_t at) {
  return std::uint64_t{Le32(p, at)} | std::uint64_t{Le32(p, at + 4)} << 32;
}
inline std::uint16_t Be16(const std::uint8_t* p, std::size_t at) {
  return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]);
}
inline std::uint32_t Be32(const std::uint8_t* p, std::size_t at) {
  return static_cast<std::uint32_t>(p[at]) << 24 | static_cast<std::uint32_t>(p[at + 1]) << 16 |
         static_cast<std::uint32_t>(p[at + 2]) << 8 | static_cast<std::uint32_t>(p[at + 3]);
}
inline std::uint64_t Be64(const std::uint8_t* p, std::size_t at) {
  return std::uint64_t{Be32(p, at)} << 32 | Be32(p, at + 4);
}
template <std::size_t N>
bool At(const std::uint8_t* p, std::size_t at, const char (&text)[N]) {
  return std::memcmp(p + at, text, N - 1) == 0;
}
inline bool OneOf(std::uint8_t b, std::string_view set) { return set.find(static_cast<char>(b)) != set.npos; }
inline std::uint64_t NoSize(const std::uint8_t*) { return 0; }
inline bool Digit(std::uint8_t b) { return b >= '0' && b <= '9'; }
inline bool Printable(const std::uint8_t* p, std::size_t at, std::size_t n) {
  for (std::size_t i = at; i < at + n; ++i)
    if (p[i] < 0x20 || p[i] > 0x7E) return false;
  return true;
}

// Tests of the types beyond the first table (scan/signatures.cpp).
bool JpegSegments(const std::uint8_t* p);
bool PackageMember(const std::uint8_t* p, std::string_view namePrefix);
bool ZipLocalHeader(const std::uint8_t* p);
bool IsoMediaBrand(const std::uint8_t* p);
bool Mp3Start(const std::uint8_t* p);
bool MpegPack(const std::uint8_t* p);
std::uint64_t SqliteSize(const std::uint8_t* p);
std::uint64_t SevenZipSize(const std::uint8_t* p);
bool BmpHeader(const std::uint8_t* p);

// One row per type in number order, which is also the order the tests are tried in.
// clang-format off
inline constexpr FileType kFileTypes[] = {
  {FileTypeId::Jpg, "JPG", 0, "\xFF",
   [](const std::uint8_t* p) { return At(p, 0, "\xFF\xD8\xFF") && OneOf(p[3], "\xE0\xDB\xE1\xE2\xE8\xEB\xEE\xFE\xC4") &&
                                       (At(p, 6, "JFIF") || At(p, 6, "Exif")) && p[10] == 0; },
   NoSize, ends::Jpeg},
  {FileTypeId::Png, "PNG", 0, "\x89",
   [](const std::uint8_t* p) { return At(p, 0, "\x89PNG\r\n\x1A\n") && At(p, 12, "IHDR"); }, NoSize, ends::Png},
  {FileTypeId::Gif, "GIF", 0, "G",
   [](const std::uint8_t* p) { return At(p, 0, "GIF8") && (At(p, 4, "7a") || At(p, 4, "9a")); }, NoSize, ends::Gif},
  {FileTypeId::Tif, "TIF", 0, "IM",
   [](const std::uint8_t* p) { return At(p, 0, "II*\0") || At(p, 0, "MM\0*"); }, NoSize, ends::Tiff},
  {FileTypeId::Psd, "PSD", 0, "8",
   [](const std::uint8_t* p) { return At(p, 0, "8BPS\0\x01\0\0\0\0\0\0"); }, NoSize, ends::Psd},
  {FileTypeId::Bmp, "BMP", 0, "B",
   [](const std::uint8_t* p) {
     const std::uint16_t bits = Le16(p, 28);
     return At(p, 0, "BM") && Le32(p, 6) == 0 &&
            static_cast<std::uint64_t>(Le32(p, 14)) + 14 == Le32(p, 10) &&
            (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32) &&
            Le32(p, 30) <= 3; },
   [](const std::uint8_t* p) -> std::uint64_t { return Le32(p, 2); }},
  {FileTypeId::Rm, "RM", 0, "", nullptr, NoSize},
  {FileTypeId::Swf, "SWF", 0, "C",
   [](const std::uint8_t* p) { return At(p, 0, "CWS"); },
   [](const std::uint8_t* p) -> std::uint64_t { return Le32(p, 4); }},
  {FileTypeId::Rmvb, "RMVB", 0, "", nullptr, NoSize},
  {FileTypeId::Asf, "ASF", 0, "", nullptr, NoSize},
  {FileTypeId::Wma, "WMA", 0, "", nullptr, NoSize},
  {FileTypeId::Mpg, "MPG", 0, "", nullptr, NoSize},
  {FileTypeId::Avi, "AVI", 0, "R",
   [](const std::uint8_t* p) { return At(p, 0, "RIFF") && At(p, 8, "AVI ") && At(p, 12, "LIST") &&
                                       At(p, 20, "hdrl") && At(p, 24, "avih"); },
   [](const std::uint8_t* p) -> std::uint64_t { return std::uint64_t{Le32(p, 4)} + 8; }},
  {FileTypeId::Mp4, "MP4", 4, "f",
   [](const std::uint8_t* p) { return At(p, 4, "ftyp") && (At(p, 8, "mp42") || At(p, 8, "isom")) &&
                                       std::memcmp(p + 16, p + 8, 4) == 0; }, NoSize, ends::IsoMedia},
  {FileTypeId::ThreeGp, "3GP", 4, "f",
   [](const std::uint8_t* p) { return At(p, 4, "ftyp") && At(p, 8, "mmp4"); }, NoSize, ends::IsoMedia},
  {FileTypeId::Wav, "WAV", 0, "R",
   [](const std::uint8_t* p) { return At(p, 0, "RIFF") && At(p, 8, "WAVE") && (At(p, 12, "fmt ") || At(p, 12, "bext")); },
   [](const std::uint8_t* p) -> std::uint64_t { return std::uint64_t{Le32(p, 4)} + 8; }},
  {FileTypeId::Mov, "MOV", 4, "f",
   [](const std::uint8_t* p) { return At(p, 4, "ftyp") && At(p, 8, "qt  ") && (At(p, 16, "mp42") || At(p, 16, "qt  ")); },
   NoSize, ends::IsoMedia},
  {FileTypeId::Mts, "MTS", 4, "\x47",
   [](const std::uint8_t* p) { return At(p, 4, "\x47\x40") &&
                                       At(p, 8, "\0\0\xB0\x11\0\0\xC1\0\0\0\0\xE0\x1F\0\x01\xE1\0\x23\x5A\xAB"); },
   NoSize},
  {FileTypeId::Mdb, "MDB", 0, "", nullptr, NoSize},
  {FileTypeId::Xml, "XML", 0, "<",
   [](const std::uint8_t* p) { return At(p, 0, "<?xml version="); }, NoSize, ends::Xml},
  {FileTypeId::Rtf, "RTF", 0, "{",
   [](const std::uint8_t* p) { return At(p, 0, "{\\rtf1\\"); }, NoSize, ends::Rtf},
  {FileTypeId::Iso, "ISO", 0, "", nullptr, NoSize},
  {FileTypeId::Pdf, "PDF", 0, "%",
   [](const std::uint8_t* p) { return At(p, 0, "%PDF-1.") && At(p, 9, "\x25\xE2\xE3\xCF\xD3"); }, NoSize, ends::Pdf},
  {FileTypeId::DocXlsPpt, "DOC-XLS-PPT", 0, "\xD0",
   [](const std::uint8_t* p) { return At(p, 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"); }, NoSize, ends::Compound},
  {FileTypeId::DocxXlsxPptx, "DOCX-XLSX-PPTX", 0, "P",
   [](const std::uint8_t* p) { return At(p, 0, "PK") && At(p, 30, "[Content_Types].xm"); }, NoSize, ends::Zip},
  {FileTypeId::Rar, "RAR", 0, "R",
   [](const std::uint8_t* p) { return At(p, 0, "Rar!\x1A\x07\0"); }, NoSize},
  {FileTypeId::Zip, "ZIP", 0, "P",
   [](const std::uint8_t* p) {
     const std::uint32_t n = Le32(p, 26);
     return At(p, 0, "PK\x03\x04") && n <= 1024 && At(p, 30 + n, "PK\x03\x04"); },
   NoSize, ends::Zip},
  {FileTypeId::Chm, "CHM", 0, "I",
   [](const std::uint8_t* p) { return At(p, 0, "ITSF") && Le32(p, 4) == 3; }, NoSize},
  {FileTypeId::Lnk, "LNK", 0, "\x4C",
   [](const std::uint8_t* p) { return Le32(p, 0) == 76 && Le32(p, 4) == 0x00021401; }, NoSize},
  {FileTypeId::PdfAny, "PDF-ANY", 0, "%",
   [](const std::uint8_t* p) { return At(p, 0, "%PDF-") && Digit(p[5]) && p[6] == '.' && Digit(p[7]); }, NoSize, ends::Pdf},
  {FileTypeId::JpgAny, "JPG-ANY", 0, "\xFF", JpegSegments, NoSize, ends::Jpeg},
  {FileTypeId::Docx, "DOCX", 0, "P",
   [](const std::uint8_t* p) { return PackageMember(p, "word/"); }, NoSize, ends::Zip},
  {FileTypeId::Xlsx, "XLSX", 0, "P",
   [](const std::uint8_t* p) { return PackageMember(p, "xl/"); }, NoSize, ends::Zip},
  {FileTypeId::Pptx, "PPTX", 0, "P",
   [](const std::uint8_t* p) { return PackageMember(p, "ppt/"); }, NoSize, ends::Zip},
  {FileTypeId::Odt, "ODT", 0, "P",
   [](const std::uint8_t* p) { return At(p, 0, "PK\x03\x04") && At(p, 30, "mimetypeapplication/vnd.oasis.opendocument.text"); },
   NoSize, ends::Zip},
  {FileTypeId::Ods, "ODS", 0, "P",
   [](const std::uint8_t* p) { return At(p, 0, "PK\x03\x04") && At(p, 30, "mimetypeapplication/vnd.oasis.opendocument.spreadsheet"); },
   NoSize, ends::Zip},
  {FileTypeId::Odp, "ODP", 0, "P",
   [](const std::uint8_t* p) { return At(p, 0, "PK\x03\x04") && At(p, 30, "mimetypeapplication/vnd.oasis.opendocument.presentation"); },
   NoSize, ends::Zip},
  {FileTypeId::Epub, "EPUB", 0, "P",
   [](const std::uint8_t* p) { return At(p, 0, "PK\x03\x04") && At(p, 30, "mimetypeapplication/epub+zip"); }, NoSize, ends::Zip},
  {FileTypeId::ZipAny, "ZIP-ANY", 0, "P", ZipLocalHeader, NoSize, ends::Zip},
  {FileTypeId::Mp4Any, "MP4-ANY", 4, "f", IsoMediaBrand, NoSize, ends::IsoMedia},
  {FileTypeId::Mp3, "MP3", 0, "I\xFF", Mp3Start, NoSize, ends::Mp3},
  {FileTypeId::Mpeg, "MPEG", 0, std::string_view("\0", 1), MpegPack, NoSize, ends::MpegPs},
  {FileTypeId::Ogg, "OGG", 0, "O",
   [](const std::uint8_t* p) { return At(p, 0, "OggS\0\x02") && Le32(p, 18) == 0; }, NoSize, ends::Ogg},
  {FileTypeId::Flac, "FLAC", 0, "f",
   [](const std::uint8_t* p) { return At(p, 0, "fLaC") && (p[4] & 0x7F) == 0 && At(p, 5, "\0\0\x22"); }, NoSize, ends::Flac},
  {FileTypeId::Aiff, "AIFF", 0, "F",
   [](const std::uint8_t* p) { return At(p, 0, "FORM") && (At(p, 8, "AIFF") || At(p, 8, "AIFC")) && Printable(p, 12, 4); },
   [](const std::uint8_t* p) -> std::uint64_t { return std::uint64_t{Be32(p, 4)} + 8; }},
  {FileTypeId::Sqlite, "SQLITE", 0, "S",
   [](const std::uint8_t* p) { return At(p, 0, "SQLite format 3\0"); }, SqliteSize},
  {FileTypeId::Bplist, "BPLIST", 0, "b",
   [](const std::uint8_t* p) { return At(p, 0, "bplist00") && (p[8] >> 4) >= 0xA && (p[8] >> 4) <= 0xD; }, NoSize,
   ends::Bplist},
  {FileTypeId::Xcf, "XCF", 0, "g",
   [](const std::uint8_t* p) { return At(p, 0, "gimp xcf ") &&
                                       (At(p, 9, "file\0") || (p[9] == 'v' && Digit(p[10]) && Digit(p[11]) && Digit(p[12]) && p[13] == 0)); },
   NoSize, ends::Xcf},
  {FileTypeId::SevenZip, "7Z", 0, "7",
   [](const std::uint8_t* p) { return At(p, 0, "7z\xBC\xAF\x27\x1C\0") && p[7] <= 4; }, SevenZipSize},
  {FileTypeId::Webp, "WEBP", 0, "R",
   [](const std::uint8_t* p) { return At(p, 0, "RIFF") && At(p, 8, "WEBPVP8"); },
   [](const std::uint8_t* p) -> std::uint64_t { return std::uint64_t{Le32(p, 4)} + 8; }},
  {FileTypeId::BmpAny, "BMP-ANY", 0, "B", BmpHeader, [](const std::uint8_t* p) -> std::uint64_t { return Le32(p, 2); }},
  {FileTypeId::Gzip, "GZ", 0, "\x1F",
   [](const std::uint8_t* p) { return At(p, 0, "\x1F\x8B\x08") && (p[3] & 0xE0) == 0 && OneOf(p[8], std::string_view("\0\x02\x04", 3)) &&
                                       (p[9] <= 13 || p[9] == 255); },
   NoSize, ends::Gzip},
};
// clang-format on

}  // namespace signature_bytes

using signature_bytes::kFileTypes;

inline constexpr std::uint32_t kFileTypeCount = static_cast<std::uint32_t>(std::size(kFileTypes));

// The type's name, or an empty view for a number past the table (possible in a loaded file).
inline constexpr std::string_view FileTypeName(std::uint32_t type) {
  return type < kFileTypeCount ? kFileTypes[type].name : std::string_view{};
}

constexpr bool RowsInNumberOrder() {
  for (std::uint32_t i = 0; i < kFileTypeCount; ++i)
    if (static_cast<std::uint32_t>(kFileTypes[i].id) != i) return false;
  return true;
}
static_assert(RowsInNumberOrder(), "row i of kFileTypes describes type i");
static_assert(kFileTypeCount <= 64, "the scan keeps one bit per row");

// One flag per type number; a non-zero flag asks for that type.
using FileTypeSelection = std::array<std::uint32_t, kFileTypeCount>;

}  // namespace mendora
